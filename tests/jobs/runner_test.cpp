// Report tasks built and run on both backends: what the settings do to the groups and their
// totals, the runs the runner records, the files it leaves, and the mail it sends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "data/ids.h"
#include "data/schema.h"
#include "jobs/report_builder.h"
#include "jobs/claims.h"
#include "jobs/report_walk.h"
#include "jobs/runner.h"
#include "jobs/runs.h"
#include "reports/task_runs.h"
#include "settings/group_selection.h"
#include "settings/operators.h"
#include "settings/setting_keys.h"
#include "settings/settings_text.h"
#include "settings/templates.h"
#include "tests/data/test_db.h"
#include "tests/jobs/smtp_sink.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;
using settings::SectionId;

// The organisations, locations, persons and job server the fixture inserts. kStranger belongs to
// kOtherOrg, so its call must never reach a report run for kAda, whose organisation is kOrg.
const std::string kOrg = "{0A000000-0000-0000-0000-000000000001}";
const std::string kOtherOrg = "{0A000000-0000-0000-0000-000000000002}";
const std::string kOslo = "{0E000000-0000-0000-0000-000000000001}";
const std::string kBergen = "{0E000000-0000-0000-0000-000000000002}";
const std::string kAda = "{0B000000-0000-0000-0000-000000000001}";
const std::string kCharles = "{0B000000-0000-0000-0000-000000000002}";
const std::string kGrace = "{0B000000-0000-0000-0000-000000000003}";
const std::string kStranger = "{0B000000-0000-0000-0000-000000000004}";
const std::string kServer = "{0C000000-0000-0000-0000-000000000001}";
// The report class of the tasks. It is used both as the class the settings text is rendered for
// and, once parsed, as the task's class.
constexpr std::string_view kClass = "15011500";
// The fixture writes this file under Resources/CRpt in the app folder, and the "ID:" template
// setting names it. Its prefix and the digits after it give the class, as
// EveryShippedTemplateBuildsAReport works out.
const std::string kTemplateFile = "cdr150001Calls by Location.rpt";

// The run day; "Yesterday" is 4 January 2027.
const DateTime kRunDay = DateTime::from_parts(2027, 1, 5, 6, 30);

// Calls by location and chargee, with the calls as a detail table that is hidden unless the
// sections say otherwise.
constexpr std::string_view kTemplate = R"json({
  "title": "Calls by Location",
  "source": "Call_Detail_Record",
  "sections": [
    {"area": "RH", "name": "Section1", "text": "Title"},
    {"area": "GH", "group": 1, "name": "GH1a"},
    {"area": "GH", "group": 2, "name": "GH2a"},
    {"area": "D", "name": "Section2", "shown": false, "columns": [
      {"field": "{Call_Detail_Record.Date/Time Origination}", "caption": "Date/Time", "width": 20, "format": "datetime"},
      {"field": "{Call_Detail_Record.Chargee Indicator Charge}", "caption": "Cost", "width": 10, "format": "money"}]},
    {"area": "GF", "group": 2, "name": "GF2a"},
    {"area": "GF", "group": 1, "name": "GF1a"},
    {"area": "RF", "name": "Section3", "totals": ["Sum ({Call_Detail_Record.Chargee Indicator Charge})",
                                                 "Count ({Call_Detail_Record.Row ID})"]}
  ],
  "groups": [
    {"field": "{Location}", "caption": "Location",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Location})",
                   "Count ({Call_Detail_Record.Row ID}, {Location})"]},
    {"field": "{Chargee}", "caption": "Chargee",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})",
                   "Count ({Call_Detail_Record.Row ID}, {Chargee})"]}
  ]
})json";

// The group summaries that the top-N settings rank on. Each text must match a summary in
// kTemplate's groups exactly, character for character.
constexpr std::string_view kChargeeSum = "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})";
constexpr std::string_view kLocationSum = "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Location})";

// One inserted call. The pointers refer to the namespace constants above, which live for the whole
// program, so a constant table of calls can hold them.
struct Call {
  const std::string* person;
  const std::string* org;
  DateTime when;
  double charge;
  // Stored in the Direction column. The filter case drops the calls whose direction is 1.
  int direction;
};

// Yesterday's calls, one of the day before, and one of another organisation.
const Call kCalls[] = {
    {&kAda, &kOrg, DateTime::from_parts(2027, 1, 4, 9, 0), 1.50, 1},
    {&kAda, &kOrg, DateTime::from_parts(2027, 1, 4, 10, 0), 2.25, 2},
    {&kCharles, &kOrg, DateTime::from_parts(2027, 1, 4, 11, 0), 4.00, 2},
    {&kGrace, &kOrg, DateTime::from_parts(2027, 1, 4, 12, 0), 0.75, 1},
    {&kGrace, &kOrg, DateTime::from_parts(2027, 1, 4, 13, 0), 0.25, 2},
    {&kGrace, &kOrg, DateTime::from_parts(2027, 1, 4, 14, 0), 3.00, 2},
    {&kAda, &kOrg, DateTime::from_parts(2027, 1, 3, 9, 0), 50.00, 2},
    {&kStranger, &kOtherOrg, DateTime::from_parts(2027, 1, 4, 9, 0), 70.00, 2},
};

// The groups of a document as "Location/Chargee" -> (sum, count), and the report's totals.
using Figures = std::map<std::string, std::pair<double, std::int64_t>>;
// Reads a numeric cell as a double, widening an integer count. Any other kind of cell gives -1,
// which matches none of the expected figures, so a wrong cell type fails the comparison instead of
// throwing.
double number(const Cell& cell) {
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (const auto* n = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*n);
  return -1;
}
// Flattens two levels of groups into one map: each location under its name and each chargee as
// "Location/Chargee", with the first summary as the sum and the second as the count. Two chargees
// of one name under one location would land on the same key, so the test of namesakes reads the
// groups directly instead.
Figures figures_of(const ReportDocument& document) {
  Figures figures;
  for (const Group& location : document.groups) {
    figures[location.name] = {number(location.summaries.at(0).value),
                              static_cast<std::int64_t>(number(location.summaries.at(1).value))};
    for (const Group& chargee : location.children)
      figures[location.name + "/" + chargee.name] = {number(chargee.summaries.at(0).value),
                                                     static_cast<std::int64_t>(number(chargee.summaries.at(1).value))};
  }
  return figures;
}

// The detail rows of a group as the writers read them.
std::vector<std::vector<Cell>> rows_of(const ReportDocument& document, const Group& group) {
  // Copies each row the callback receives. An empty result means the group has no detail rows in
  // the document, as when the details are hidden or a limit has used them up in another group.
  std::vector<std::vector<Cell>> rows;
  for_each_row(document, group, [&](const std::vector<Cell>& row) { rows.push_back(row); });
  return rows;
}

// Builds a section body from key/value pairs, in order, through the same appender the settings
// code uses, so the text has the form the parser reads.
std::string body_of(std::initializer_list<std::pair<std::string_view, std::string_view>> lines) {
  std::string body;
  for (const auto& [key, value] : lines) settings::append_setting(body, key, value);
  return body;
}

// Each test gets a fresh database of the parameter's backend with the schema, a temporary app
// folder that holds the template, and the organisations, persons and calls above.
class Runner : public ::testing::TestWithParam<Backend> {
 protected:
  Runner() : database_(GetParam()) {
    data::init_schema(*db());
    // The folder name takes eight characters of a new identifier, so fixtures running at the same
    // time do not share files.
    app_folder_ = std::filesystem::temp_directory_path() / ("corvane-runner-" + data::fnNewId().substr(1, 8));
    std::filesystem::create_directories(app_folder_ / "Resources" / "CRpt");
    // Writes the template where the "ID:" settings look for it. The temporary stream is flushed
    // and closed at the end of the statement, before any build reads the file.
    std::ofstream(app_folder_ / "Resources" / "CRpt" / kTemplateFile) << kTemplate;

    db()->execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?), (?, ?)",
                  {kOrg, "Brix Nordic", kOtherOrg, "Elsewhere"});
    db()->execute("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?), (?, ?, ?)",
                  {kOslo, kOrg, "Oslo", kBergen, kOrg, "Bergen"});
    add_person(kAda, kOrg, kOslo, "Ada Lovelace");
    add_person(kCharles, kOrg, kOslo, "Charles Babbage");
    add_person(kGrace, kOrg, kBergen, "Grace Hopper");
    // With no location, the person gets a null Location ID, so the inner joins of the expected
    // query leave it out.
    add_person(kStranger, kOtherOrg, "", "Stranger");
    // The only contact address. The notices of the tasks from add_due_task go here, since their
    // notice operator is kCharles; the notice-failure test renames this table so that this look-up
    // fails.
    db()->execute("INSERT INTO [Linked Contact Address] ([Object Class ID], [Object ID], [Contact Address], [Link Type]) "
                  "VALUES (12020000, ?, 'charles@brix.example', 13)",
                  {kCharles});
    // Every added task names this server, and settings_.job_server carries the same name.
    db()->execute("INSERT INTO [Target Job Server] ([Target Job Server ID], [Common Name]) VALUES (?, 'JOBSRV-OSL01')",
                  {kServer});
    // Every call of kCalls is stored, including the one of the day before and the one of the other
    // organisation, so both the date range and the organisation scope are exercised.
    for (const Call& call : kCalls)
      db()->execute("INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
                    "[Date/Time Origination], [Chargee Indicator Charge], [Direction]) VALUES (?, ?, ?, ?, ?)",
                    {*call.org, *call.person, call.when, call.charge, std::int64_t{call.direction}});

    // These runner settings are used by run_due. Tests change the mail, heartbeat and row-limit
    // fields before they run.
    settings_.app_folder = app_folder_;
    settings_.name = "test-runner";
    settings_.job_server = "JOBSRV-OSL01";
  }
  // Removes the temporary folder. The error-code overload keeps a failed removal from throwing out
  // of the destructor.
  ~Runner() override {
    std::error_code ignored;
    std::filesystem::remove_all(app_folder_, ignored);
  }

  // Each call returns a temporary lease, held only until the end of the statement that uses it.
  data::Database::Lease db() { return database_.pool().lease(); }

  // An empty location stores null rather than an empty text, so a join on Location ID finds no
  // location for that person.
  void add_person(const std::string& id, const std::string& org, const std::string& location, const std::string& name) {
    db()->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Common Name]) VALUES (?, ?, ?, ?)",
                  {id, org, location.empty() ? data::Value{data::null} : data::Value{location}, name});
  }

  // A settings text with the template, "Yesterday", and the sections given.
  static std::string settings_text(std::initializer_list<std::pair<SectionId, std::string>> sections = {}) {
    settings::SettingsText text;
    text.set_body(SectionId::template_style,
                  body_of({{"Template Style Description", "Calls by Location"}, {"Template Style", "ID:" + kTemplateFile}}));
    text.set_body(SectionId::date, body_of({{"Date/Time Origination", "Yesterday"}}));
    for (const auto& [id, body] : sections) text.set_body(id, body);
    // The text is rendered for kClass, which is also the class that request gives the task.
    return text.text(kClass);
  }

  // Builds the request of a task run owned by kAda on kRunDay. The owner is read from the
  // database, and the report is confined to kOrg's records, as the first test checks.
  ReportRequest request(std::string text) {
    ReportRequest r;
    r.task = {*reports::parse_class_id(kClass), "{0D000000-0000-0000-0000-000000000001}"};
    r.task_name = "Yesterday's calls";
    r.settings_text = std::move(text);
    // Uses its own lease, released when the statement ends.
    r.owner = load_owner(*database_.pool().lease(), kAda);
    r.run_day = kRunDay;
    r.app_folder = app_folder_;
    return r;
  }

  // Builds in-process from the pool, with no task row, schedule or run record. A build that cannot
  // meet its settings throws RunError, which the error cases catch.
  BuiltReport build(std::string text) { return build_report(database_.pool(), request(std::move(text))); }

  // A task of Ada's with a schedule due at the run day, and its identifier.
  std::string add_due_task(const std::string& text, std::string_view schedule_id, std::int64_t class_id = 15011500) {
    const std::string task_id = data::fnNewId();
    db()->execute("INSERT INTO [Task] ([Task ID], [Object Class ID], [Person ID], [Organisation ID], [Common Name], "
                  "[Disable], [Target Job Server ID], [Additional Parameters], [Notify Level E-mail], "
                  "[Notify E-mail Operator ID]) VALUES (?, ?, ?, ?, ?, 0, ?, ?, 3, ?)",
                  {task_id, class_id, kAda, kOrg, "Yesterday's calls", kServer, text, kCharles});
    db()->execute("INSERT INTO [Task Schedule] ([Task Schedule ID], [Object Class ID], [Task ID], [Person ID], "
                  "[Organisation ID], [Common Name], [Disable], [Frequency Type], [Frequency Interval], "
                  "[Frequency Subday Type], [Active Start Date and Time], [Next Run Date and Time]) "
                  "VALUES (?, ?, ?, ?, ?, 'Every morning', 0, 4, 1, 1, ?, ?)",
                  {std::string(schedule_id), class_id, task_id, kAda, kOrg,
                   DateTime::from_parts(2027, 1, 1, 6, 30), kRunDay});
    // Callers need the task ID for reports::last_runs, queue_run and the updates that change a
    // task.
    return task_id;
  }

  // Lists the files in kAda's Current folder under WebRpts for kOrg, where a run leaves its report
  // file. A missing folder means no run has written one, and the list is empty.
  std::vector<std::filesystem::path> current_files() const {
    std::vector<std::filesystem::path> files;
    const auto folder = app_folder_ / "WebRpts" / kOrg / kAda / "Current";
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }

  data::testing::TestDatabase database_;
  std::filesystem::path app_folder_;
  RunnerSettings settings_;
};

TEST_P(Runner, GroupTotalsMatchTheRecordsOfTheRangeAndTheOwnersOrganisation) {
  const BuiltReport built = build(settings_text());
  // The same figures straight from the records.
  Figures expected;
  // The expected figures come from a direct aggregation over the same day and organisation. With
  // kCalls this gives Oslo 7.75 over 3 calls (kAda 3.75 over 2, kCharles 4.00 over 1) and Bergen
  // 4.00 over kGrace's 3. The earlier call and the other organisation's call fall outside.
  const auto rows = db()->query(
      "SELECT [Location].[Common Name] AS [L], [Person].[Common Name] AS [P], SUM([Chargee Indicator Charge]) AS [S], "
      "COUNT(*) AS [N] FROM [Call Detail Record] INNER JOIN [Person] ON [Person].[Person ID] = "
      "[Call Detail Record].[Chargee Indicator Linked Person] INNER JOIN [Location] ON [Location].[Location ID] = "
      "[Person].[Location ID] WHERE [Call Detail Record].[Organisation ID] = ? AND [Date/Time Origination] BETWEEN ? AND ? "
      "GROUP BY [Location].[Common Name], [Person].[Common Name]",
      {kOrg, DateTime::from_parts(2027, 1, 4), DateTime::from_parts(2027, 1, 4, 23, 59, 59)});
  // Three chargee groups: kAda and kCharles in Oslo, and kGrace in Bergen.
  ASSERT_EQ(rows.size(), 3u);
  // Each row gives a chargee entry and adds into its location's entry. A location key not yet in
  // the map starts at a zero sum and a zero count.
  for (const data::Record& row : rows) {
    expected[row.text("L") + "/" + row.text("P")] = {row.real("S"), row.integer("N")};
    expected[row.text("L")].first += row.real("S");
    expected[row.text("L")].second += row.integer("N");
  }
  const Figures got = figures_of(built.document);
  // Equal sizes, with every expected key present, mean the report has no extra groups either.
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [name, figures] : expected) {
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_NEAR(got.at(name).first, figures.first, 1e-9) << name;
    EXPECT_EQ(got.at(name).second, figures.second) << name;
  }
  // The six calls of the day before kRunDay for kOrg. The first total is their charge sum: 1.50 +
  // 2.25 + 4.00 + 0.75 + 0.25 + 3.00 = 11.75.
  EXPECT_EQ(built.records, 6);
  ASSERT_EQ(built.document.totals.size(), 2u);
  EXPECT_NEAR(number(built.document.totals[0].value), 11.75, 1e-9);
  EXPECT_EQ(built.document.groups.front().name, "Bergen");  // groups in name order
  EXPECT_TRUE(built.document.columns.empty());              // the details are hidden
  EXPECT_EQ(built.document.title, "Calls by Location");
}

// Each setting changes the figures as its lines say.
TEST_P(Runner, SettingsChangeTheReportAsTheirLinesSay) {
  const settings::Operator* is_one_of = settings::find_operator("is one of");
  ASSERT_NE(is_one_of, nullptr);
  // A top-N block: the Location line, then the Chargee line followed by its settings at level 2.
  // It ranks on kChargeeSum and keeps one.
  std::string top_one;
  settings::append_block_line(top_one, "Location");
  settings::append_block_line(top_one, "Chargee");
  settings::append_setting(top_one, settings::kApplyKey, "1", 2);
  settings::append_setting(top_one, settings::kOperatorKey, settings::kTopN, 2);
  settings::append_setting(top_one, settings::kSortFieldKey, kChargeeSum, 2);
  settings::append_setting(top_one, settings::kSortNKey, "1", 2);
  // The same block, asking that the chargees it drops be folded into an OTHERS group.
  std::string with_others = top_one;
  settings::append_setting(with_others, settings::kOthersKey, "1", 2);
  std::string bottom_one = top_one;
  // Swaps the operator text in place. This relies on the block holding the text "Top N"; otherwise
  // find gives npos and replace throws.
  bottom_one.replace(bottom_one.find("Top N"), 5, "Bottom N");

  struct Case {
    const char* what;
    std::string text;
    Figures expected;  // the groups the report must have, exactly
  };
  // Worked from kCalls. The direction-1 filter drops kAda's 1.50 and kGrace's 0.75, leaving Oslo
  // 2.25 + 4.00 = 6.25 and Bergen 0.25 + 3.00 = 3.25. Top 1 keeps kCharles's 4.00 over kAda's
  // 3.75. The addition of 11.75 equals the whole total, so every sum doubles while the counts stay
  // the same. The days-of-week mask excludes the report's only day, so no group remains.
  const Case cases[] = {
      {"a filter drops the records that meet it",
       settings_text({{SectionId::filter, body_of({{"Direction", "{Call_Detail_Record.Direction} = 1"}})}}),
       {{"Bergen", {3.25, 2}}, {"Bergen/Grace Hopper", {3.25, 2}}, {"Oslo", {6.25, 2}},
        {"Oslo/Ada Lovelace", {2.25, 1}}, {"Oslo/Charles Babbage", {4.00, 1}}}},
      {"a group selection keeps the groups it names",
       settings_text({{SectionId::group_selection,
                       settings::selection_block("Location", {is_one_of, {"Oslo"}}) + settings::empty_block("Chargee")}}),
       {{"Oslo", {7.75, 3}}, {"Oslo/Ada Lovelace", {3.75, 2}}, {"Oslo/Charles Babbage", {4.00, 1}}}},
      {"top 1 keeps the largest chargee of each location",
       settings_text({{SectionId::top_n_sort, top_one}}),
       {{"Bergen", {4.00, 3}}, {"Bergen/Grace Hopper", {4.00, 3}}, {"Oslo", {4.00, 1}},
        {"Oslo/Charles Babbage", {4.00, 1}}}},
      {"top 1 with the others folds the rest together",
       settings_text({{SectionId::top_n_sort, with_others}}),
       {{"Bergen", {4.00, 3}}, {"Bergen/Grace Hopper", {4.00, 3}}, {"Oslo", {7.75, 3}},
        {"Oslo/Charles Babbage", {4.00, 1}}, {"Oslo/OTHERS", {3.75, 2}}}},
      {"bottom 1 keeps the smallest",
       settings_text({{SectionId::top_n_sort, bottom_one}}),
       {{"Bergen", {4.00, 3}}, {"Bergen/Grace Hopper", {4.00, 3}}, {"Oslo", {3.75, 2}},
        {"Oslo/Ada Lovelace", {3.75, 2}}}},
      {"an addition is spread in proportion",
       settings_text({{SectionId::addition_adjustment,
                       body_of({{settings::kUsingKey, "1"}, {settings::kValueKey, "11.75"}})}}),
       {{"Bergen", {8.00, 3}}, {"Bergen/Grace Hopper", {8.00, 3}}, {"Oslo", {15.50, 3}},
        {"Oslo/Ada Lovelace", {7.50, 2}}, {"Oslo/Charles Babbage", {8.00, 1}}}},
      {"the days of the week leave out a Monday",
       settings_text({{SectionId::date, body_of({{"Date/Time Origination", "Yesterday"},
                                                 {"Specify Certain Days of Week Only", "1"},
                                                 {"Days Of Week", "1011111"}})}}),
       {}},
  };
  // Each case builds from its own settings text. The sizes must match before any group is checked,
  // so a missing or extra group fails the case at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No case here expects build to throw.
    const Figures got = figures_of(build(c.text).document);
    ASSERT_EQ(got.size(), c.expected.size());
    for (const auto& [name, figures] : c.expected) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_NEAR(got.at(name).first, figures.first, 1e-9) << name;
      EXPECT_EQ(got.at(name).second, figures.second) << name;
    }
  }
}

// A manager level groups the persons under their manager; the group-selection page offers the
// persons managed, so a selection on it picks persons.
TEST_P(Runner, AManagerLevelGroupsPersonsUnderTheirManager) {
  // A second template, for class 15011510, with a Manager level over the Chargee level and no
  // sections.
  std::ofstream(app_folder_ / "Resources" / "CRpt" / "cdr151001Managers.rpt") << R"json({"sections": [],
    "groups": [
      {"field": "{Manager}", "caption": "Manager",
       "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Manager})",
                     "Count ({Call_Detail_Record.Row ID}, {Manager})"]},
      {"field": "{Chargee}", "caption": "Chargee",
       "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})",
                     "Count ({Call_Detail_Record.Row ID}, {Chargee})"]}]})json";
  // kAda and kGrace are managed by kCharles. kCharles has no manager, so he lands in the "(None)"
  // group.
  for (const std::string* managed : {&kAda, &kGrace})
    db()->execute("INSERT INTO [Managed By] ([Object Class ID], [Object ID], [Person ID]) VALUES (12020000, ?, ?)",
                  {*managed, kCharles});
  // Builds the manager report with the given group-selection body. Both the settings text and the
  // task carry class 15011510, overriding the kClass that request sets.
  auto report = [&](const std::string& selection) {
    settings::SettingsText text;
    text.set_body(SectionId::template_style, body_of({{"Template Style", "ID:cdr151001Managers.rpt"}}));
    text.set_body(SectionId::date, body_of({{"Date/Time Origination", "Yesterday"}}));
    text.set_body(SectionId::group_selection, selection);
    ReportRequest r = request(text.text("15011510"));
    r.task.class_id = *reports::parse_class_id("15011510");
    return figures_of(build_report(database_.pool(), r).document);
  };
  // With no selection, kCharles heads kAda's 3.75 over 2 calls and kGrace's 4.00 over 3, which
  // makes 7.75 over 5. His own 4.00 call goes under "(None)".
  const Figures all = report("");
  EXPECT_EQ(all, (Figures{{"Charles Babbage", {7.75, 5}},
                          {"Charles Babbage/Ada Lovelace", {3.75, 2}},
                          {"Charles Babbage/Grace Hopper", {4.00, 3}},
                          {"(None)", {4.00, 1}},
                          {"(None)/Charles Babbage", {4.00, 1}}}));
  // Selecting kAda on the Manager (Person) page keeps only her group under her manager, so the
  // selection matched a person who is managed, not a manager.
  const Figures ada = report(settings::selection_block("Manager (Person)", {settings::find_operator("is one of"),
                                                                           {"Ada Lovelace"}}));
  EXPECT_EQ(ada, (Figures{{"Charles Babbage", {3.75, 2}}, {"Charles Babbage/Ada Lovelace", {3.75, 2}}}));
}

TEST_P(Runner, DetailRowsFollowTheSortAndTheLimit) {
  std::string sort;
  // Sorts the detail rows on the charge with the value "1" and limits them to 2.
  settings::append_setting(sort, "Chargee Indicator Charge", "1");
  settings::append_setting(sort, settings::kLimitKey, "2");
  // Setting Section2, which kTemplate hides, to "1000" shows the details, so the document gets the
  // two columns of the detail section.
  const BuiltReport built = build(settings_text({{SectionId::sections, body_of({{"Section2", "1000"}})},
                                                 {SectionId::details_sort_order, sort}}));
  const ReportDocument& document = built.document;
  ASSERT_EQ(document.columns.size(), 2u);
  // Bergen comes first, and its largest call first; the limit leaves two rows in the report.
  const std::vector<std::vector<Cell>> grace = rows_of(document, document.groups.at(0).children.at(0));
  ASSERT_EQ(grace.size(), 2u);
  EXPECT_NEAR(number(grace[0][1]), 3.00, 1e-9);
  EXPECT_NEAR(number(grace[1][1]), 0.75, 1e-9);
  EXPECT_EQ(std::get<DateTime>(grace[0][0]), DateTime::from_parts(2027, 1, 4, 14, 0));
  // Bergen uses up the two rows allowed, so no Oslo chargee has any.
  for (const Group& chargee : document.groups.at(1).children) EXPECT_TRUE(rows_of(document, chargee).empty());
  // The limit shows fewer records; the totals still count them all.
  EXPECT_NEAR(number(document.groups.at(1).summaries.at(0).value), 7.75, 1e-9);
}

// Each case must throw RunError with a text that contains the given part. A build that returns
// counts as a failure.
TEST_P(Runner, SettingsTheRecordsCannotMeetFailWithAClearText) {
  struct Case {
    std::string text;
    const char* says;
  };
  // An unknown section, surrounded by a mix of \r\n, \n and a tab, must still be named in the
  // error as "[Highlights]".
  std::string unknown = settings_text() + "[Highlights]\r\n\n\r\n\tColour=1\r\n\r\n\n\n\r\n";
  std::string missing = settings_text();
  // Points the template setting at a file that does not exist in the app folder.
  missing.replace(missing.find(kTemplateFile), kTemplateFile.size(), "cdr150009Gone.rpt");
  // The remaining cases are: a filter on a column the table lacks; a filter comparing Direction
  // with a quoted text; a filter on another table; a date the settings do not know; a sort on an
  // unknown column; and an addition whose error names "Cost", the caption of kTemplate's charge
  // column.
  const Case cases[] = {
      {unknown, "[Highlights]"},
      {missing, "cdr150009Gone.rpt is missing"},
      {settings_text({{SectionId::filter, body_of({{"Colour", "{Call_Detail_Record.Colour} = 1"}})}}),
       "has no column Colour"},
      {settings_text({{SectionId::filter, body_of({{"Direction", "{Call_Detail_Record.Direction} = \"1; DROP\""}})}}),
       "another kind"},
      {settings_text({{SectionId::filter, body_of({{"Direction", "{Fax_Detail_Record.Direction} = 1"}})}}),
       "Fax_Detail_Record"},
      {settings_text({{SectionId::date, body_of({{"Date/Time Origination", "Next Tuesday"}})}}), "Next Tuesday"},
      {settings_text({{SectionId::details_sort_order, body_of({{"Colour", "1"}})}}), "Colour"},
      {settings_text({{SectionId::addition_adjustment, body_of({{settings::kUsingKey, "0"}, {settings::kValueKey, "5"}})}}),
       "Cost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      // The result is discarded; only whether the call throws matters.
      build(c.text);
      ADD_FAILURE() << "built";
    } catch (const RunError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

TEST_P(Runner, ADueTaskLeavesItsFileAndRecordAndMovesOnAFailedOneStillMovesOn) {
  // Notices go to a local SMTP sink, so the messages sent can be counted and read.
  testing::SmtpSink sink;
  settings_.mail.server = "127.0.0.1";
  settings_.mail.port = sink.port();
  settings_.mail.from = "corvane@brix.example";
  std::string csv;
  settings::append_setting(csv, settings::kDestinationKey, "1");
  // A relative path that climbs out of the folder. The file must still land in Current, with the
  // path parts dropped.
  settings::append_setting(csv, settings::kDiskFileNameKey, "../../evil/My report.txt");
  // Format "5" gives a CSV file, as the extension check below expects.
  settings::append_setting(csv, settings::kFormatTypeKey, "5");
  const std::string good = add_due_task(settings_text({{SectionId::export_options, csv}}), "{S1}");
  add_due_task(settings_text({{SectionId::filter, body_of({{"Colour", "{Call_Detail_Record.Colour} = 1"}})}}), "{S2}");

  // Both due tasks count as run, the failed one included. A poll one second later finds none due,
  // since each schedule has moved on.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(5)), 2);
  // Nothing is due twice.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(6)), 0);

  const auto files = current_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // The name must start with "CDR", the class, the disk file name with its space made an
  // underscore and its extension dropped, and kRunDay's date. The rest of the name is not checked.
  EXPECT_EQ(name.rfind("CDR15011500_My_report_2027-01-05_", 0), 0u) << name;
  EXPECT_EQ(files[0].extension(), ".csv");
  std::ifstream in(files[0]);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("Grace Hopper"), std::string::npos);
  // Nothing was written along the climbing path.
  EXPECT_FALSE(std::filesystem::exists(app_folder_ / "evil"));

  // Ordered by schedule ID, so {S1}, the CSV task, comes first and {S2} second.
  const auto runs = db()->query("SELECT * FROM [Task Run] ORDER BY [Task Schedule ID]");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text("Outcome"), "Succeeded");
  // The six calls of the day before kRunDay.
  EXPECT_EQ(runs[0].integer("Rows"), 6);
  EXPECT_EQ(runs[0].text("File Name"), name);
  EXPECT_EQ(runs[1].text("Outcome"), "Failed");
  EXPECT_NE(runs[1].text("Error Text").find("Colour"), std::string::npos);
  // The failed run left no file, so no name is recorded.
  EXPECT_TRUE(runs[1].is_null("File Name"));
  // Both schedules, the failed one too, advance by one day to 06:30.
  for (const data::Record& schedule : db()->query("SELECT [Next Run Date and Time] FROM [Task Schedule]"))
    EXPECT_EQ(*schedule.date("Next Run Date and Time"), DateTime::from_parts(2027, 1, 6, 6, 30));
  // last_runs for kAda sees exactly one run of the good task.
  EXPECT_EQ(reports::last_runs(*db(), {*reports::parse_class_id(kClass), good}, kAda).size(), 1u);

  // Charles hears of both runs, since his level is "when the task completes".
  ASSERT_TRUE(sink.wait_for(2, std::chrono::seconds(5)));
  for (const testing::SmtpMessage& message : sink.messages())
    EXPECT_EQ(message.recipients, std::vector<std::string>{"charles@brix.example"});
}

TEST_P(Runner, AMailedReportGoesToItsListAndARefusingRelayKeepsTheFile) {
  testing::SmtpSink sink;
  // The mail settings in order: server, port, sender, two empty fields, and a five-second timeout.
  settings_.mail = {"127.0.0.1", sink.port(), "corvane@brix.example", "", "", std::chrono::seconds(5)};
  std::string mail;
  settings::append_setting(mail, settings::kDestinationKey, "2");
  // Semicolon-separated addresses. The envelope must hold the To list in its order, followed by
  // the Cc address.
  settings::append_setting(mail, "Mail To List", "boss@brix.example; ada@brix.example");
  settings::append_setting(mail, "Mail Cc List", "audit@brix.example");
  settings::append_setting(mail, "Mail Subject", "Calls yesterday");
  settings::append_setting(mail, settings::kFormatTypeKey, "14");  // not written here: a PDF instead
  const std::string text = settings_text({{SectionId::export_options, mail}});
  add_due_task(text, "{S1}");
  // Runs at kRunDay exactly, when the schedule is due.
  run_due(database_.pool(), settings_, kRunDay);
  ASSERT_TRUE(sink.wait_for(1, std::chrono::seconds(5)));
  const testing::SmtpMessage report = sink.messages().front();
  EXPECT_EQ(report.recipients,
            (std::vector<std::string>{"boss@brix.example", "ada@brix.example", "audit@brix.example"}));
  EXPECT_EQ(report.header("Subject"), "Calls yesterday");
  // The attachment is a PDF. The run still succeeds, and its error text says so.
  EXPECT_NE(report.data.find(".pdf"), std::string::npos);
  const auto run = db()->query_one("SELECT * FROM [Task Run]");
  EXPECT_EQ(run->text("Outcome"), "Succeeded");
  EXPECT_NE(run->text("Error Text").find("is a PDF"), std::string::npos);

  // From here on the sink refuses recipients. The earlier run is deleted and the schedule set due
  // again, so the task runs a day later.
  sink.answer(testing::SmtpAnswer::refuse_recipients);
  db()->execute("DELETE FROM [Task Run]");
  db()->execute("UPDATE [Task Schedule] SET [Next Run Date and Time] = ?", {kRunDay.add_days(1)});
  run_due(database_.pool(), settings_, kRunDay.add_days(1));
  const auto refused = db()->query_one("SELECT * FROM [Task Run]");
  EXPECT_EQ(refused->text("Outcome"), "Failed");
  EXPECT_NE(refused->text("Error Text").find("could not be mailed"), std::string::npos);
  // Although the mail failed, the report file stays in Current under the name the run recorded.
  EXPECT_TRUE(std::filesystem::exists(app_folder_ / "WebRpts" / kOrg / kAda / "Current" / refused->text("File Name")));
}

TEST_P(Runner, ARunAskedForRunsOnceAndARunningTaskIsNotStartedAgain) {
  const std::string task = add_due_task(settings_text(), "{S1}");
  const reports::TaskRef ref{*reports::parse_class_id(kClass), task};
  // The schedule is not due yet: only the run asked for runs.
  EXPECT_TRUE(reports::queue_run(*db(), ref, kAda, kRunDay.add_seconds(-3600)));
  EXPECT_FALSE(reports::queue_run(*db(), ref, kAda, kRunDay.add_seconds(-3600)));
  // Only the queued run runs, a minute early. Thirty seconds early, nothing is left to run.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(-60)), 1);
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(-30)), 0);
  EXPECT_EQ(current_files().size(), 1u);

  // A run of the task that has not ended holds its due schedule back until it ends.
  db()->execute("INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Person ID], [Started]) "
                "VALUES ('{R1}', 15011500, ?, ?, ?)",
                {task, kAda, kRunDay.add_seconds(-10)});
  // Five seconds after kRunDay the schedule is due, but the open run holds it back.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(5)), 0);
  db()->execute("UPDATE [Task Run] SET [Ended] = ? WHERE [Task Run ID] = '{R1}'", {kRunDay.add_seconds(20)});
  // Once R1 has ended, the same schedule runs.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(30)), 1);
}

// A notice whose person's address cannot be read (the database refuses the look-up) fails
// its run, which keeps its report; the next run still runs.
TEST_P(Runner, AFailureInOneRunsNoticeFailsThatRunAloneAndTheNextRuns) {
  testing::SmtpSink sink;
  settings_.mail = {"127.0.0.1", sink.port(), "corvane@brix.example", "", "", std::chrono::seconds(5)};
  // S1 keeps the notice level that add_due_task sets. S2's level is set to 0 just below, so S2
  // sends no notice.
  add_due_task(settings_text(), "{S1}");
  const std::string quiet = add_due_task(settings_text(), "{S2}");
  db()->execute("UPDATE [Task] SET [Notify Level E-mail] = 0 WHERE [Task ID] = ?", {quiet});
  // Renaming the table makes the database refuse the address look-up for S1's notice.
  db()->execute("ALTER TABLE [Linked Contact Address] RENAME TO [Moved Contact Address]");

  // Both runs are counted. S1 failed after its report was made, and S2 succeeded.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(5)), 2);
  const auto runs = db()->query("SELECT * FROM [Task Run] ORDER BY [Task Schedule ID]");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text("Outcome"), "Failed");
  EXPECT_NE(runs[0].text("Error Text").find("The notices could not be sent"), std::string::npos)
      << runs[0].text("Error Text");
  EXPECT_NE(runs[0].text("Error Text").find("Linked Contact Address"), std::string::npos)
      << runs[0].text("Error Text");
  EXPECT_FALSE(runs[0].text("File Name").empty()) << "the report itself was made";
  EXPECT_EQ(runs[1].text("Outcome"), "Succeeded");
  EXPECT_FALSE(runs[1].is_null("Ended"));
  // Each task left its report file.
  EXPECT_EQ(current_files().size(), 2u);
}

// A database that refuses to record the end of runs does not stop the runner: each end is
// asked for a few times and then left, and the open runs, whose heartbeat has stopped, are
// recorded as stopped by a later poll.
TEST_P(Runner, ARunWhoseEndCannotBeRecordedIsLeftForTheRecoveryAndTheNextRuns) {
  add_due_task(settings_text(), "{S1}");
  add_due_task(settings_text(), "{S2}");
  // Notices are turned off for both tasks, so no mail relay is needed.
  db()->execute("UPDATE [Task] SET [Notify Level E-mail] = 0");
  // Adds a trigger that aborts any update setting Ended, written in each backend's own syntax.
  if (GetParam() == Backend::sqlite) {
    db()->execute("CREATE TRIGGER [Refuse Ends] BEFORE UPDATE OF [Ended] ON [Task Run] WHEN NEW.[Ended] IS NOT NULL "
                  "BEGIN SELECT RAISE(ABORT, 'ends refused'); END");
  } else {
    db()->execute("CREATE FUNCTION refuse_ends() RETURNS trigger LANGUAGE plpgsql AS "
                  "'BEGIN RAISE EXCEPTION ''ends refused''; END'");
    db()->execute("CREATE TRIGGER refuse_ends BEFORE UPDATE ON [Task Run] FOR EACH ROW "
                  "WHEN (NEW.[Ended] IS NOT NULL) EXECUTE FUNCTION refuse_ends()");
  }
  // Both runs count even though neither end could be recorded. Both stay open, and each left its
  // file.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(5)), 2);
  EXPECT_EQ(db()->query_one("SELECT COUNT(*) AS [N] FROM [Task Run] WHERE [Ended] IS NULL")->integer("N"), 2);
  EXPECT_EQ(current_files().size(), 2u);

  // With the trigger gone, a recovery pass at a time 300 seconds ahead, well past the heartbeat
  // timeout, records both open runs as stopped.
  db()->execute(GetParam() == Backend::sqlite ? "DROP TRIGGER [Refuse Ends]" : "DROP TRIGGER refuse_ends ON [Task Run]");
  EXPECT_EQ(recover_stopped_runs(*db(), DateTime::now().add_seconds(300), settings_.heartbeat_timeout), 2);
  for (const data::Record& run : db()->query("SELECT * FROM [Task Run]")) {
    EXPECT_EQ(run.text("Outcome"), "Failed");
    EXPECT_EQ(run.text("Error Text"), kRunnerStoppedText);
  }
}

// A runner killed in the middle of a run (its report's mail waits on a relay that never
// answers) leaves its run open; once the run's heartbeat is older than the timeout, another
// runner records it as failed and runs the task's next occurrence, which it held back.
TEST_P(Runner, ARunnerKilledMidRunIsRecordedAsStoppedAndAnotherRunsTheNextOccurrence) {
  // The sink that never answers holds the spawned runner inside its run's mail. The second sink
  // answers, and serves this test's own runner.
  testing::SmtpSink stalled;
  stalled.answer(testing::SmtpAnswer::silent);
  testing::SmtpSink relay;
  std::string mail;
  settings::append_setting(mail, settings::kDestinationKey, "2");
  settings::append_setting(mail, "Mail To List", "boss@brix.example");
  settings::append_setting(mail, settings::kFormatTypeKey, "5");
  // A task that mails a CSV. Its schedule is replaced by two one-time schedules, set two minutes
  // and one minute in the past, so S1 runs first.
  const std::string task = add_due_task(settings_text({{SectionId::export_options, mail}}), "{S0}");
  db()->execute("DELETE FROM [Task Schedule]");
  const DateTime wall = DateTime::now();
  // The schedules are placed relative to the wall clock, since the spawned runner polls in real
  // time.
  for (const auto& [id, minutes] : {std::pair{"{S1}", -2}, std::pair{"{S2}", -1}})
    db()->execute("INSERT INTO [Task Schedule] ([Task Schedule ID], [Object Class ID], [Task ID], [Person ID], "
                  "[Common Name], [Disable], [Frequency Type], [Frequency Interval], [Frequency Subday Type], "
                  "[Active Start Date and Time]) VALUES (?, 15011500, ?, ?, 'Once', 0, 1, 0, 1, ?)",
                  {std::string(id), task, kAda, wall.add_seconds(60 * minutes)});

  // The real runner, as "corvane jobs", on this database.
  const data::ConnectionSettings& connection = database_.settings();
  // The config points the spawned runner at the same app folder and database as this test.
  std::ofstream ini(app_folder_ / "corvane.ini");
  ini << "[Web]\nAppFolder = " << app_folder_.string() << "\n[SQL Server]\n";
  // SQLite is reached through its file in the test database's folder, PostgreSQL through its
  // server, port, database and user.
  if (GetParam() == Backend::sqlite) {
    ini << "Database = " << (connection.app_folder / "test.db").string() << "\n";
  } else {
    ini << "Provider = postgresql\nServer = " << connection.server << "\nPort = " << connection.port
        << "\nDatabase = " << connection.database << "\nUser ID = " << connection.user << "\n";
  }
  // A one-second poll and a two-second heartbeat timeout. The silent sink with a 600-second mail
  // timeout keeps the run inside its mail until the kill.
  ini << "[Jobs]\nJobServer = JOBSRV-OSL01\nPollSeconds = 1\nHeartbeatTimeout = 2\n"
      << "[Mail]\nServer = 127.0.0.1\nPort = " << stalled.port() << "\nFrom = corvane@brix.example\nTimeout = 600\n";
  ini.close();
  const std::string binary = CORVANE_BINARY, config = (app_folder_ / "corvane.ini").string();
  const std::string log = (app_folder_ / "runner.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to runner.log, truncated first. Duplicating descriptor 1 onto
  // 2 sends standard error there too, so the log can be shown if no run starts.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = {const_cast<char*>(binary.c_str()), const_cast<char*>("jobs"),
                             const_cast<char*>("--config"), const_cast<char*>(config.c_str()), nullptr};
  // A relay account in the environment would have the runner refuse the plain sink at once.
  std::vector<char*> environment;
  // Copies the environment, leaving out any variable whose name starts with CORVANE_MAIL_. The
  // pointers still refer to environ's strings, which outlive the spawn.
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::string_view(*variable).rfind("CORVANE_MAIL_", 0) != 0) environment.push_back(*variable);
  environment.push_back(nullptr);
  pid_t child = -1;
  // posix_spawn returns zero on success and an error number otherwise.
  ASSERT_EQ(posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environment.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Its run of the first occurrence is in progress, beating, when it is killed.
  std::optional<data::Record> run;
  // Polls for up to a minute, until S1's run has a heartbeat later than its start, which shows the
  // runner is inside the run and beating.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    run = db()->query_one("SELECT * FROM [Task Run] WHERE [Task Schedule ID] = '{S1}'");
    if (run && run->date("Heartbeat") > run->date("Started")) break;
  }
  // SIGKILL leaves the runner no chance to record anything. waitpid then reaps the child.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // The assertion comes after the kill, so a failure never leaves the child running. The runner's
  // log is printed with the failure.
  ASSERT_TRUE(run && run->date("Heartbeat") > run->date("Started"))
      << "no run beat; the runner said: " << std::ifstream(log).rdbuf();
  EXPECT_TRUE(db()->query_one("SELECT * FROM [Task Run] WHERE [Task Run ID] = ?", {run->text("Task Run ID")})
                  ->is_null("Ended"));

  // Another runner, once the heartbeat is older than the timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  // The 3.5-second sleep puts the last heartbeat past the two-second timeout. This test's runner
  // uses the same timeout and the answering relay.
  settings_.heartbeat_timeout = std::chrono::seconds(2);
  settings_.mail = {"127.0.0.1", relay.port(), "corvane@brix.example", "", "", std::chrono::seconds(5)};
  // One run: S2, which was held back while S1 was open. The same poll records S1 as stopped.
  EXPECT_EQ(run_due(database_.pool(), settings_, DateTime::now()), 1);

  const auto runs = db()->query("SELECT * FROM [Task Run] ORDER BY [Task Schedule ID]");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text("Task Schedule ID"), "{S1}");
  EXPECT_EQ(runs[0].text("Outcome"), "Failed");
  EXPECT_EQ(runs[0].text("Error Text"), kRunnerStoppedText);
  EXPECT_EQ(runs[1].text("Task Schedule ID"), "{S2}");
  EXPECT_EQ(runs[1].text("Outcome"), "Succeeded") << runs[1].text("Error Text");
  // The second run was made by this test's runner, which is named by settings_.
  EXPECT_EQ(runs[1].text("Runner"), "test-runner");
  EXPECT_TRUE(relay.wait_for(1, std::chrono::seconds(5)));
}

TEST_P(Runner, TwoRunnersRunEachDueOccurrenceOnce) {
  // Two writers at once are exercised only on PostgreSQL.
  if (GetParam() != Backend::postgresql) GTEST_SKIP() << "one writer at a time on SQLite";
  for (int i = 0; i < 12; ++i) add_due_task(settings_text(), "{S" + std::to_string(i) + "}");
  std::atomic<int> runs{0};
  std::vector<std::thread> runners;
  // Two threads call run_due on the same pool at the same instant, each under its own runner name.
  // The atomic counter adds up their results.
  for (int r = 0; r < 2; ++r)
    runners.emplace_back([&, r] {
      RunnerSettings mine = settings_;
      mine.name = "runner-" + std::to_string(r);
      runs += run_due(database_.pool(), mine, kRunDay.add_seconds(1));
    });
  for (std::thread& t : runners) t.join();
  // Together the runners ran twelve. The table holds twelve runs of twelve different schedules, so
  // no occurrence ran twice and none was missed.
  EXPECT_EQ(runs.load(), 12);
  EXPECT_EQ(db()->query_one("SELECT COUNT(DISTINCT [Task Schedule ID]) AS [N] FROM [Task Run]")->integer("N"), 12);
  EXPECT_EQ(db()->query_one("SELECT COUNT(*) AS [N] FROM [Task Run]")->integer("N"), 12);
  EXPECT_EQ(current_files().size(), 12u);
}

// Every shipped template builds a report with its details shown, for the owner of a class of
// its own: its levels, summaries and columns all name fields its table has.
TEST_P(Runner, EveryShippedTemplateBuildsAReport) {
  // Reads the templates of the source tree rather than those in the fixture's folder.
  const std::filesystem::path source = CORVANE_SOURCE_DIR;
  int built = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source / "Resources" / "CRpt")) {
    const std::string name = entry.path().filename().string();
    // Only .rpt files count; any other file in the folder is skipped.
    if (entry.path().extension() != ".rpt") continue;
    SCOPED_TRACE(name);
    // Maps a file name's three-letter prefix to the digits of its record type. An unknown prefix
    // throws from at().
    static const std::map<std::string, std::string> kTypes = {{"cdr", "01"}, {"fax", "02"}, {"prn", "03"},
                                                              {"duq", "04"}, {"web", "05"}, {"mmt", "07"}};
    // For example, "cdr151001Managers.rpt" gives "15" + "01" + "1510" = "15011510", the class the
    // manager test uses.
    const std::string class_id = "15" + kTypes.at(name.substr(0, 3)) + name.substr(3, 4);
    settings::SettingsText text;
    text.set_body(SectionId::template_style, body_of({{"Template Style", "ID:" + name}}));
    // Uses "Last Full Month"; the build must succeed whether or not any record falls in that
    // range.
    text.set_body(SectionId::date, body_of({{"Date/Time Origination", "Last Full Month"}}));
    ReportRequest r = request(text.text(class_id));
    r.task.class_id = *reports::parse_class_id(class_id);
    r.app_folder = source;
    std::string sections;
    // Gives each section of the template "1000", the value that shows Section2 in the other tests,
    // so every detail column is resolved.
    for (const settings::Section& section : settings::open_template(source, name).sections)
      settings::append_setting(sections, settings::section_key(section), "1000");
    // Parses the rendered text back, sets the sections body, and renders it again for the class.
    settings::SettingsText shown = settings::SettingsText::parse(r.settings_text);
    shown.set_body(SectionId::sections, sections);
    r.settings_text = shown.text(class_id);
    EXPECT_NO_THROW(build_report(database_.pool(), r));
    ++built;
  }
  // At least sixteen templates must have built, so an empty or missing folder fails the test.
  EXPECT_GE(built, 16);
}

// A block of the top-N page for one level: the level alone, or a top-1 or bottom-1 setting.
std::string top_n_block(std::string_view level, std::string_view op = {}, std::string_view field = {},
                        bool others = false) {
  std::string text;
  settings::append_block_line(text, level);
  // With no operator, the level appears alone, with no top-N settings under it.
  if (op.empty()) return text;
  // The settings go under the level at level 2, as in the top_one block above. N is always 1.
  settings::append_setting(text, settings::kApplyKey, "1", 2);
  settings::append_setting(text, settings::kOperatorKey, op, 2);
  settings::append_setting(text, settings::kSortFieldKey, field, 2);
  settings::append_setting(text, settings::kSortNKey, "1", 2);
  if (others) settings::append_setting(text, settings::kOthersKey, "1", 2);
  return text;
}

// What a top-N setting leaves out is left out of every figure above it, up to the grand total
// and the run's record count; what it folds into "OTHERS" is counted there. A level is ranked
// on the figures it shows once the levels below it are cut.
TEST_P(Runner, TopNTotalsAgreeWithTheGroupsShown) {
  struct Case {
    const char* what;
    std::string top_n;
    Figures expected;
    std::int64_t records;
    double total;
  };
  // Worked from kCalls. Top chargee per location keeps kGrace's 4.00 over 3 and kCharles's 4.00
  // over 1: 4 records and 8.00. With OTHERS, all 6 records and 11.75 stay. Top location keeps
  // Oslo's 7.75 over 3. With the bottom chargees, Oslo keeps kAda's 3.75, which falls below
  // Bergen's 4.00, so only Bergen is kept.
  const Case cases[] = {
      {"top chargee of each location",
       top_n_block("Location") + top_n_block("Chargee", settings::kTopN, kChargeeSum),
       {{"Bergen", {4.00, 3}}, {"Bergen/Grace Hopper", {4.00, 3}}, {"Oslo", {4.00, 1}},
        {"Oslo/Charles Babbage", {4.00, 1}}},
       4, 8.00},
      {"top chargee of each location and the others",
       top_n_block("Location") + top_n_block("Chargee", settings::kTopN, kChargeeSum, true),
       {{"Bergen", {4.00, 3}}, {"Bergen/Grace Hopper", {4.00, 3}}, {"Oslo", {7.75, 3}},
        {"Oslo/Charles Babbage", {4.00, 1}}, {"Oslo/OTHERS", {3.75, 2}}},
       6, 11.75},
      {"top location",
       top_n_block("Location", settings::kTopN, kLocationSum) + top_n_block("Chargee"),
       {{"Oslo", {7.75, 3}}, {"Oslo/Ada Lovelace", {3.75, 2}}, {"Oslo/Charles Babbage", {4.00, 1}}},
       3, 7.75},
      {"top location and the others",
       top_n_block("Location", settings::kTopN, kLocationSum, true) + top_n_block("Chargee"),
       {{"Oslo", {7.75, 3}}, {"Oslo/Ada Lovelace", {3.75, 2}}, {"Oslo/Charles Babbage", {4.00, 1}},
        {"OTHERS", {4.00, 3}}, {"OTHERS/Grace Hopper", {4.00, 3}}},
       6, 11.75},
      // Oslo's calls come to more than Bergen's, but of its bottom chargee's less.
      {"top location of the bottom chargees",
       top_n_block("Location", settings::kTopN, kLocationSum) +
           top_n_block("Chargee", settings::kBottomN, kChargeeSum),
       {{"Bergen", {4.00, 3}}, {"Bergen/Grace Hopper", {4.00, 3}}},
       3, 4.00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BuiltReport built = build(settings_text({{SectionId::top_n_sort, c.top_n}}));
    // Exact map equality, since every expected map lists all the groups.
    EXPECT_EQ(figures_of(built.document), c.expected);
    EXPECT_EQ(built.records, c.records);
    ASSERT_EQ(built.document.totals.size(), 2u);
    EXPECT_NEAR(number(built.document.totals[0].value), c.total, 1e-9);
    // The second total is the record count, so it must equal the records the build counted.
    EXPECT_EQ(number(built.document.totals[1].value), static_cast<double>(c.records));
  }
}

// The detail rows of each group come back from the spool with the figures of the group, the
// addition spread over them as over the figures.
TEST_P(Runner, TheDetailRowsOfEachGroupAddUpToItsFigures) {
  // Shows the detail rows. The second text adds 11.75, the range's whole total, which doubles
  // every figure.
  const std::string shown = body_of({{"Section2", "1000"}});
  const std::string addition = body_of({{settings::kUsingKey, "1"}, {settings::kValueKey, "11.75"}});
  // The rows' charges must double along with the sums, or the comparison below fails for the
  // second text.
  for (const std::string& text : {settings_text({{SectionId::sections, shown}}),
                                  settings_text({{SectionId::sections, shown}, {SectionId::addition_adjustment, addition}})}) {
    const BuiltReport built = build(text);
    std::int64_t rows = 0;
    for (const Group& location : built.document.groups) {
      for (const Group& chargee : location.children) {
        SCOPED_TRACE(chargee.name);
        double sum = 0;
        const auto chargee_rows = rows_of(built.document, chargee);
        for (const auto& row : chargee_rows) sum += number(row.at(1));
        // Each chargee's rows add up to its sum and number as many as its count.
        EXPECT_NEAR(sum, number(chargee.summaries.at(0).value), 1e-9);
        EXPECT_EQ(static_cast<double>(chargee_rows.size()), number(chargee.summaries.at(1).value));
        rows += static_cast<std::int64_t>(chargee_rows.size());
      }
    }
    // Six rows in all, the same as the build's record count.
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(built.records, 6);
  }
}

// Two persons of one name are two groups of that name, each with its own records.
TEST_P(Runner, PersonsOfOneNameAreGroupsOfTheirOwn) {
  // A second person with kAda's name, in Oslo, with one call of 9.00 on the same day.
  const std::string namesake = "{0B000000-0000-0000-0000-000000000005}";
  add_person(namesake, kOrg, kOslo, "Ada Lovelace");
  db()->execute("INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
                "[Date/Time Origination], [Chargee Indicator Charge], [Direction]) VALUES (?, ?, ?, ?, ?)",
                {kOrg, namesake, DateTime::from_parts(2027, 1, 4, 15, 0), 9.00, std::int64_t{1}});
  const BuiltReport built = build(settings_text({{SectionId::sections, body_of({{"Section2", "1000"}})}}));
  // Bergen sorts first, so Oslo is the second location.
  const Group& oslo = built.document.groups.at(1);
  ASSERT_EQ(oslo.name, "Oslo");
  std::vector<std::pair<double, std::size_t>> adas;
  for (const Group& chargee : oslo.children) {
    if (chargee.name == "Ada Lovelace")
      adas.emplace_back(number(chargee.summaries.at(0).value), rows_of(built.document, chargee).size());
  }
  // The order of the two same-named groups is not checked, so they are sorted first. One holds
  // kAda's 3.75 over 2 rows, the other the namesake's 9.00 over 1 row.
  std::sort(adas.begin(), adas.end());
  EXPECT_EQ(adas, (std::vector<std::pair<double, std::size_t>>{{3.75, 2}, {9.00, 1}}));
}

// A report with its details shown fails past the most detail rows a report may have; one
// without them is not held back, since it holds no rows.
TEST_P(Runner, ARunPastTheMostDetailRowsFailsWithAText) {
  // With details shown, the six calls become six detail rows.
  const std::string details = settings_text({{SectionId::sections, body_of({{"Section2", "1000"}})}});
  struct Case {
    std::string text;
    std::int64_t most;
    bool fails;
  };
  // A limit of 5 is exceeded by six rows and a limit of 6 is not. A report with its details hidden
  // builds even under a limit of 1.
  const Case cases[] = {{details, 5, true}, {details, 6, false}, {settings_text(), 1, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.most);
    // Each case starts with no run records, so query_one reads only the case's own run. Each case
    // also adds a fresh task with a new schedule ID.
    db()->execute("DELETE FROM [Task Run]");
    settings_.max_report_rows = c.most;
    add_due_task(c.text, "{S" + std::to_string(++n) + "}");
    EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(5)), 1);
    const auto run = db()->query_one("SELECT * FROM [Task Run]");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text("Outcome"), c.fails ? "Failed" : "Succeeded") << run->text("Error Text");
    if (!c.fails) continue;
    // The text must give the limit and name the setting that sets it.
    EXPECT_NE(run->text("Error Text").find("more than 5 detail rows"), std::string::npos) << run->text("Error Text");
    EXPECT_NE(run->text("Error Text").find("[Jobs] MaxReportRows"), std::string::npos) << run->text("Error Text");
    EXPECT_TRUE(run->is_null("File Name"));
  }
}

// A task whose report class names no record type fails its run with a text and leaves no file.
TEST_P(Runner, AnUnknownRecordTypeFailsTheRunWithAText) {
  // A class whose record type the runner cannot find, in place of the template's class.
  add_due_task(settings_text(), "{S1}", 15991500);
  // The failed run still counts as run.
  EXPECT_EQ(run_due(database_.pool(), settings_, kRunDay.add_seconds(5)), 1);
  const auto run = db()->query_one("SELECT * FROM [Task Run]");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->text("Outcome"), "Failed");
  EXPECT_NE(run->text("Error Text").find("15991500"), std::string::npos) << run->text("Error Text");
  EXPECT_NE(run->text("Error Text").find("record type"), std::string::npos) << run->text("Error Text");
  EXPECT_TRUE(current_files().empty());
}

// Every Runner test runs once for each backend, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, Runner, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
