// The standard definition of every report class: the group field of each grouping, the levels
// an identifier gives, and every class of the catalogue rendered with it from a small
// organisation, on SQLite, and a few classes with each part of a record's time on PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "data/codes.h"
#include "data/ids.h"
#include "data/schema.h"
#include "definition/level_kinds.h"
#include "definition/standard_template.h"
#include "jobs/report_builder.h"
#include "reports/catalogue.h"
#include "settings/group_selection.h"
#include "settings/operators.h"
#include "settings/settings_text.h"
#include "settings/task_settings.h"
#include "settings/templates.h"
#include "tests/data/test_db.h"

namespace corvane::definition {
namespace {

using data::Backend;
using data::DateTime;
using settings::SectionId;

// Scans every column definition of the schema for an exact, case-sensitive match of table and
// column name, and returns a pointer to the matching definition, or nullptr when the table lacks
// that column.
const data::ColumnDef* column_def(std::string_view table, std::string_view column) {
  for (const data::ColumnDef& def : data::schema_column_defs()) {
    if (def.table == table && def.column == column) return &def;
  }
  return nullptr;
}

// Every class a user can meet: the identifiers the trees offer, and the groupings only the
// look-ups know.
std::vector<std::string> every_class() {
  // A grouping offered on a tree comes in through offered_identifiers; every other grouping has
  // its class identifier built here, so each grouping of each record type yields at least one
  // identifier.
  std::vector<std::string> ids;
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    for (std::string& id : reports::offered_identifiers(type)) ids.push_back(std::move(id));
    for (const reports::Grouping& grouping : type.groupings) {
      if (grouping.offer != reports::Offer::tree) ids.push_back(reports::class_id(type, grouping));
    }
  }
  return ids;
}

// ---------------------------------------------------------------------------------------------
// The tables

TEST(StandardTemplate, EveryGroupingOfEveryRecordTypeGroupsByAFieldItsRecordsHave) {
  // Each grouping of each record type must have a row in the grouping-field table, and that row
  // must name something the type's table can group by.
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    for (const reports::Grouping& grouping : type.groupings) {
      SCOPED_TRACE(std::string(type.code) + " " + std::string(grouping.name));
      const GroupingField* row = find_grouping_field(grouping.name);
      ASSERT_NE(row, nullptr);
      // The ungrouped row groups by nothing, so its field must be empty and no caption is
      // required.
      if (grouping.name == "Ungrouped") {
        EXPECT_TRUE(row->field.empty());
        continue;
      }
      EXPECT_FALSE(row->caption.empty());
      // A field in braces is not a column of the table, and only the two braced names listed here
      // are accepted.
      if (row->field.starts_with("{")) {
        EXPECT_TRUE(row->field == "{Chargee}" || row->field == "{Location}") << row->field;
        continue;
      }
      // A data source grouping is checked through its level kind and the table's Data Source ID
      // column, not through a column named Data Source.
      if (row->field == "Data Source") {
        EXPECT_EQ(level_kind(std::string(type.alias) + ".Data Source"), LevelKind::data_source);
        EXPECT_NE(column_def(type.table, "Data Source ID"), nullptr);
        continue;
      }
      // A derived field names a column and a part of its time, so the column must exist in this
      // table and hold date-times.
      if (const std::optional<DerivedField> derived = derived_field(row->field)) {
        const data::ColumnDef* def = column_def(type.table, derived->column);
        ASSERT_NE(def, nullptr) << derived->column;
        EXPECT_EQ(def->kind, data::ColumnKind::datetime);
        continue;
      }
      // Any other field must be a column of the record type's own table, spelled exactly as the
      // schema has it.
      EXPECT_NE(column_def(type.table, row->field), nullptr) << row->field;
    }
  }
}

// The suffix in parentheses is matched regardless of case, while the column keeps the case of the
// field as given. A field with no suffix, with a suffix that is not a part of time, or with
// nothing before the suffix is not derived.
TEST(StandardTemplate, DerivedFieldsNameAColumnAndAPartOfItsTime) {
  struct Case {
    std::string_view field;
    std::string_view column;  // empty: not a derived field
    DatePart part;
  };
  const Case cases[] = {
      {"Date/Time Origination (Date)", "Date/Time Origination", DatePart::date},
      {"Date/Time Origination (Hour)", "Date/Time Origination", DatePart::hour},
      {"Date/Time Origination (Monthday)", "Date/Time Origination", DatePart::monthday},
      {"date/time origination (weekday)", "date/time origination", DatePart::weekday},
      {"Date/Time Origination", "", DatePart::date},
      {"Calling Number (Canonical)", "", DatePart::date},
      {" (Hour)", "", DatePart::date},
      {"(Hour)", "", DatePart::date},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::optional<DerivedField> derived = derived_field(c.field);
    if (c.column.empty()) {
      EXPECT_FALSE(derived);
      continue;
    }
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->column, c.column);
    // The test reads part through the returned value, so a derived field must always carry one.
    EXPECT_EQ(derived->part->part, c.part);
  }
}

// The levels of an identifier, by the keys the settings know them by, and its title.
TEST(StandardTemplate, LevelsFollowTheGroupingAndItsBreakdown) {
  // Organisation is always the first level. A manager sits directly above the item it manages, as
  // in 15010211, where Manager (Person) comes between the access code and the chargee. The manager
  // key also changes with the item it manages: Person, Extension or Channel ID.
  struct Case {
    std::string_view class_id;
    std::string_view title;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"15010100", "All Calls", {"Organisation"}},
      {"15010200", "Calls by Access Code", {"Organisation", "Call_Detail_Record.Access Code Dialled"}},
      {"15010210", "Calls by Access Code, by Chargee",
       {"Organisation", "Call_Detail_Record.Access Code Dialled", "Chargee"}},
      {"15010211", "Calls by Access Code, by Chargee, & by Manager",
       {"Organisation", "Call_Detail_Record.Access Code Dialled", "Manager (Person)", "Chargee"}},
      {"15010214", "Calls by Access Code, by Chargee, & by Cost Center",
       {"Organisation", "Call_Detail_Record.Access Code Dialled", "Cost Center", "Chargee"}},
      {"15010220", "Calls by Access Code, by Location",
       {"Organisation", "Call_Detail_Record.Access Code Dialled", "Location"}},
      {"15011500", "Calls by Chargee", {"Organisation", "Chargee"}},
      {"15011510", "Calls by Chargee, by Manager", {"Organisation", "Manager (Person)", "Chargee"}},
      {"15011512", "Calls by Chargee, by Manager, & by Location",
       {"Organisation", "Location", "Manager (Person)", "Chargee"}},
      {"15011630", "Calls by Cost Center Code, by Organisation Unit",
       {"Organisation", "Organisation Unit", "Call_Detail_Record.Cost Center Code"}},
      {"15012410", "Calls by Extension, by Manager",
       {"Organisation", "Manager (Extension)", "Call_Detail_Record.Orig/Dest Port ID"}},
      {"15013000", "Calls by Location", {"Organisation", "Location"}},
      {"15014510", "Calls by Weekday, by Chargee",
       {"Organisation", "Call_Detail_Record.Date/Time Origination (Weekday)", "Chargee"}},
      {"15021113", "FAX by Channel ID, by Manager, and by Organisation Unit",
       {"Organisation", "Organisation Unit", "Manager (Channel ID)", "Fax_Detail_Record.Channel ID"}},
      {"15031700", "Print by Location", {"Organisation", "Location"}},
      {"15041200", "Disk by Data Source", {"Organisation", "Disk_Usage_Log.Data Source"}},
      {"15042200", "Disk by User Name", {"Organisation", "Disk_Usage_Log.User Name"}},
      {"15052400", "Web by Requested URL", {"Organisation", "Proxy_Server_Log.Object Name"}},
      {"15072300", "Mail by User ID", {"Organisation", "Mail_Server_Log.User ID"}},
      {"15012600", "Calls by Guest ID", {"Organisation", "Call_Detail_Record.Guest ID"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_id);
    // The standard definition is text in the settings format, and parsing it back shows what a
    // user would see. The opened flag is false when the text could not be read as a template.
    const settings::Template report = settings::parse_template(standard_template(c.class_id));
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.title, c.title);
    std::vector<std::string> keys;
    for (const settings::GroupLevel& level : report.levels) keys.push_back(level.key);
    EXPECT_EQ(keys, c.keys);
    // The details are hidden, the first level and the cost over time are charted, and every
    // level has its figures.
    int charts = 0;
    for (const settings::Section& section : report.sections) {
      if (section.area == settings::Area::details) {
        EXPECT_FALSE(section.shown);
      }
      // Exactly two sections are charts: one for the first level and one for the cost over time.
      if (settings::section_description(section) == "CHART") ++charts;
    }
    EXPECT_EQ(charts, 2);
    // Two figures per level are the minimum because the later tests read the cost at index 0 and
    // the record count at index 1.
    for (const settings::GroupLevel& level : report.levels) EXPECT_GE(level.summaries.size(), 2u) << level.key;
  }
}

// The list covers an empty identifier, identifiers that are too short or too long, one with a
// letter in it, and eight-digit identifiers that name no class. For every one of them the standard
// definition is an empty string.
TEST(StandardTemplate, IdentifiersOfNoClassHaveNone) {
  for (std::string_view id : {"", "1501", "150101000", "1501010A", "16010100", "15060100", "15019900", "15010110",
                              "15010230", "15011511", "15013010"})
    EXPECT_EQ(standard_template(id), "") << id;
}

// ---------------------------------------------------------------------------------------------
// Rendered from a small organisation

const std::string kOrgA = "{3A000000-0000-0000-0000-000000000001}";
const std::string kOrgB = "{3A000000-0000-0000-0000-000000000002}";
const std::string kOslo = "{3B000000-0000-0000-0000-000000000001}";
const std::string kBergen = "{3B000000-0000-0000-0000-000000000002}";
const std::string kUnit = "{3C000000-0000-0000-0000-000000000001}";
const std::string kCenter = "{3D000000-0000-0000-0000-000000000001}";
const std::string kAda = "{3E000000-0000-0000-0000-000000000001}";
const std::string kBo = "{3E000000-0000-0000-0000-000000000002}";
const std::string kCy = "{3E000000-0000-0000-0000-000000000003}";
const std::string kDi = "{3E000000-0000-0000-0000-000000000004}";
// "Last Full Month" of the run day is December 2026.
const DateTime kRunDay = DateTime::from_parts(2027, 1, 5, 6, 30);

// The person and the organisation are held as pointers to the constants above, so reported() can
// compare them by address.
struct Usage {
  const std::string* person;
  const std::string* organisation;
  DateTime when;
  double cost;
};
// December's records of the first organisation, at hours and on days that fall apart, and
// one of January and one of the other organisation that no report of the owner shows.
const Usage kUsage[] = {
    {&kAda, &kOrgA, DateTime::from_parts(2026, 12, 1, 9, 15), 1.25},
    {&kAda, &kOrgA, DateTime::from_parts(2026, 12, 1, 14, 0), 2.50},
    {&kBo, &kOrgA, DateTime::from_parts(2026, 12, 6, 23, 59, 59), 4.00},
    {&kBo, &kOrgA, DateTime::from_parts(2026, 12, 7, 0, 0), 0.75},
    {&kCy, &kOrgA, DateTime::from_parts(2026, 12, 19, 8, 30), 3.00},
    {&kCy, &kOrgA, DateTime::from_parts(2026, 12, 31, 17, 45), 5.00},
    {&kAda, &kOrgA, DateTime::from_parts(2027, 1, 2, 10, 0), 50.00},
    {&kDi, &kOrgB, DateTime::from_parts(2026, 12, 1, 9, 15), 70.00},
};
bool reported(const Usage& usage) {
  // This matches what Bo, the owner in build(), should see with Last Full Month: records of his
  // organisation in December 2026. Of the eight usages, six pass, with a cost of 1.25 + 2.50 +
  // 4.00 + 0.75 + 3.00 + 5.00 = 16.5.
  return usage.organisation == &kOrgA && usage.when < DateTime::from_parts(2027, 1, 1);
}

class StandardReports : public ::testing::TestWithParam<Backend> {
 protected:
  // Each instance makes its own schema and a temporary folder. The folder's name takes eight
  // characters of a new identifier, skipping the leading brace, so runs do not share a folder.
  StandardReports() : database_(GetParam()) {
    data::init_schema(*db());
    folder_ = std::filesystem::temp_directory_path() / ("corvane-standard-" + data::fnNewId().substr(1, 8));
    std::filesystem::create_directories(folder_ / "Resources" / "CRpt");
    add("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?), (?, ?)",
        {kOrgA, "Havnekontoret", kOrgB, "Partner AS"});
    add("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?), (?, ?, ?)",
        {kOslo, kOrgA, "Oslo", kBergen, kOrgA, "Bergen"});
    add("INSERT INTO [Organisation Unit] ([Organisation Unit ID], [Organisation ID], [Common Name], [Hierarchy]) "
        "VALUES (?, ?, 'Operations', 'Havnekontoret\\')",
        {kUnit, kOrgA});
    add("INSERT INTO [Cost Center] ([Cost Center ID], [Organisation ID], [Common Name], [Hierarchy]) "
        "VALUES (?, ?, '100', 'Havnekontoret\\')",
        {kCenter, kOrgA});
    const std::pair<const std::string*, const char*> persons[] = {
        {&kAda, "Ada Lovelace"}, {&kBo, "Bo Ek"}, {&kCy, "Cy Young"}, {&kDi, "Di Moor"}};
    // Di belongs to the second organisation and Bo works in Bergen. Everyone else is in the first
    // organisation and in Oslo.
    for (const auto& [id, name] : persons)
      add("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Common Name], [Person Type]) "
          "VALUES (?, ?, ?, ?, ?)",
          {*id, id == &kDi ? kOrgB : kOrgA, id == &kBo ? kBergen : kOslo, std::string(name), data::kUserClass});
    // Ada is in a unit and a cost center and managed by Bo; Cy is in neither and managed by no one.
    add("INSERT INTO [Linked OU] ([Organisation Unit ID], [Object Class ID], [Object ID], [Link Type]) "
        "VALUES (?, ?, ?, 1)",
        {kUnit, data::kUserClass, kAda});
    add("INSERT INTO [Linked CC] ([Cost Center ID], [Object Class ID], [Object ID], [Link Type]) VALUES (?, ?, ?, 1)",
        {kCenter, data::kUserClass, kAda});
    add("INSERT INTO [Managed By] ([Object Class ID], [Object ID], [Person ID], [Link Type]) VALUES (?, ?, ?, 0)",
        {data::kUserClass, kAda, kBo});
    // Every record type's table gets the same eight usages, so each class can be checked against
    // the same counts and cost. The PBX table keeps its cost in a differently named column.
    for (const reports::RecordTypeRow& type : reports::report_record_types()) {
      const std::string cost = type.code == "PBX" ? "Chargee Indicator Charge" : "Cost";
      for (const Usage& usage : kUsage)
        add("INSERT INTO [" + std::string(type.table) +
                "] ([Organisation ID], [Chargee Indicator Linked Person], [Date/Time Origination], [" + cost +
                "]) VALUES (?, ?, ?, ?)",
            {*usage.organisation, *usage.person, usage.when, usage.cost});
    }
  }
  // The error_code overload is used so that a failed clean-up cannot throw from the destructor.
  ~StandardReports() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A connection is leased from the pool on each call, and each statement in add() runs on its own
  // lease.
  data::Database::Lease db() { return database_.pool().lease(); }
  void add(const std::string& sql, std::vector<data::Value> values) { db()->execute(sql, values); }

  // The report of a class with its standard definition over December, for Bo.
  jobs::BuiltReport build(std::string_view class_id, std::string group_selection = {}) {
    // The optional group selection, the standard template style and the Last Full Month period are
    // written into the settings text of the class.
    settings::SettingsText text;
    if (!group_selection.empty()) text.set_body(SectionId::group_selection, std::move(group_selection));
    std::string style;
    settings::append_setting(style, "Template Style Description", settings::kStandardTemplateDescription);
    std::string name(settings::kTemplateStylePrefix);
    name += settings::kStandardTemplateName;
    settings::append_setting(style, settings::kTemplateStyleKey, name);
    text.set_body(SectionId::template_style, style);
    std::string date;
    settings::append_setting(date, "Date/Time Origination", "Last Full Month");
    text.set_body(SectionId::date, date);
    jobs::ReportRequest request;
    // The class identifier is parsed and dereferenced, so only identifiers that parse may be
    // passed here.
    request.task = {*reports::parse_class_id(class_id), "{3F000000-0000-0000-0000-000000000001}"};
    request.task_name = "Standard";
    request.settings_text = text.text(class_id);
    // The owner is loaded from the database, which makes Bo's organisation decide which records
    // are reported.
    request.owner = jobs::load_owner(*db(), kBo);
    request.run_day = kRunDay;
    request.app_folder = folder_;
    request.spool_folder = folder_;
    return jobs::build_report(database_.pool(), request);
  }

  data::testing::TestDatabase database_;
  std::filesystem::path folder_;
};

// A cell that holds neither kind of number yields -1, which can never equal a count or a positive
// cost the tests expect.
double number(const jobs::Cell& cell) {
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (const auto* n = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*n);
  return -1;
}

// The classes tried on PostgreSQL: each part of a record's time, a manager above an item, the
// organisation's parts and a data source.
const std::string_view kFewClasses[] = {"15011800", "15012710", "15013100", "15014512", "15010100", "15011512",
                                        "15012414", "15021330", "15041200", "15050840", "15071100", "15072400"};

// SQLite renders every class a user can meet, while the other backend renders only the short list
// above.
TEST_P(StandardReports, EveryClassRendersEveryRecordOfItsPeriodOnce) {
  std::vector<std::string> classes;
  if (GetParam() == Backend::sqlite) {
    classes = every_class();
  } else {
    classes.assign(std::begin(kFewClasses), std::end(kFewClasses));
  }
  // The expected count and cost come from the fixture itself, through the same filter that build()
  // should apply: six records and 16.5 in cost.
  std::int64_t records = 0;
  double cost = 0;
  for (const Usage& usage : kUsage) {
    if (!reported(usage)) continue;
    ++records;
    cost += usage.cost;
  }
  // One file is overwritten for each class, and the test only checks that writing it produced some
  // bytes.
  const std::filesystem::path file = folder_ / "report.csv";
  for (const std::string& class_id : classes) {
    SCOPED_TRACE(class_id);
    jobs::BuiltReport built;
    ASSERT_NO_THROW(built = build(class_id));
    EXPECT_EQ(built.records, records);
    ASSERT_GE(built.document.totals.size(), 2u);
    EXPECT_NEAR(number(built.document.totals[0].value), cost, 1e-9);
    EXPECT_EQ(number(built.document.totals[1].value), static_cast<double>(records));
    // The second organisation's record must not surface, so the single top group is the first
    // organisation.
    ASSERT_EQ(built.document.groups.size(), 1u);
    EXPECT_EQ(built.document.groups.front().name, "Havnekontoret");
    EXPECT_TRUE(built.document.columns.empty());
    jobs::write_delimited(built.document, jobs::FileFormat::csv, jobs::FormatOptions{}, file);
    EXPECT_GT(std::filesystem::file_size(file), 0u);
  }
}

// The groups below the organisation of a report by a part of the records' time, with their
// counts, against the same counted from the fixture's times.
TEST_P(StandardReports, PartsOfTheTimeGroupTheRecordsAsTheirTimesSay) {
  // The names are indexed by weekday(), where 1 is Sunday, matching the checks of weekday()
  // against 2 and 3 for Monday and Tuesday in the selection test. Index 0 is left unused.
  static constexpr std::string_view kDays[] = {"", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                               "Friday", "Saturday"};
  struct Case {
    std::string_view class_id;
    std::string (*name)(const DateTime&);
  };
  // Each class is paired with the name its groups should show. Date, hour and day of the month are
  // cut from the ISO text, and weekdays come from the table above.
  const Case cases[] = {
      {"15011800", [](const DateTime& t) { return t.iso().substr(0, 10); }},
      {"15012700", [](const DateTime& t) { return t.iso().substr(11, 2); }},
      {"15013100", [](const DateTime& t) { return t.iso().substr(8, 2); }},
      {"15014500", [](const DateTime& t) { return std::string(kDays[t.weekday()]); }},
      {"15021500", [](const DateTime& t) { return t.iso().substr(0, 10); }},
      {"15072500", [](const DateTime& t) { return std::string(kDays[t.weekday()]); }},
  };
  // Monday first, as the weeks of a calendar.
  const auto order = [](const std::string& name) {
    // Day 0 gives index (0+1)%7+1 = 2, Monday, and day 6 gives index 1, Sunday, so Monday sorts as
    // "0" and Sunday as "6". Any other name is returned unchanged; zero-padded dates, hours and
    // days already sort in time order.
    for (int day = 0; day < 7; ++day) {
      if (kDays[(day + 1) % 7 + 1] == name) return std::to_string(day);
    }
    return name;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_id);
    // The ordered map yields the groups in the expected display order. Hours, for example, come
    // out as 00, 08, 09, 14, 17 and 23, one record each; 23:59:59 on the 6th and midnight on the
    // 7th fall into different days and hours.
    std::map<std::string, std::pair<std::string, std::int64_t>> expected;  // by order: name, count
    for (const Usage& usage : kUsage) {
      if (!reported(usage)) continue;
      const std::string name = c.name(usage.when);
      auto& [shown, count] = expected[order(name)];
      shown = name;
      ++count;
    }
    const jobs::BuiltReport built = build(c.class_id);
    ASSERT_EQ(built.document.groups.size(), 1u);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const jobs::Group& group : built.document.groups.front().children)
      got.emplace_back(group.name, static_cast<std::int64_t>(number(group.summaries.at(1).value)));
    std::vector<std::pair<std::string, std::int64_t>> want;
    for (const auto& [key, group] : expected) want.push_back(group);
    EXPECT_EQ(got, want);
  }
}

// A group selection on a part of the time compares the names its groups show.
TEST_P(StandardReports, ASelectionOnAPartOfTheTimeComparesTheNamesItsGroupsShow) {
  struct Case {
    std::string_view class_id;
    std::string_view key;
    const char* op;
    std::vector<std::string> values;
    bool (*keeps)(const DateTime&);
  };
  const Case cases[] = {
      {"15014500", "Call_Detail_Record.Date/Time Origination (Weekday)", "is one of", {"Monday", "Tuesday"},
       [](const DateTime& t) { return t.weekday() == 2 || t.weekday() == 3; }},
      {"15022000", "Fax_Detail_Record.Date/Time Origination (Hour)", "is equal to", {"09"},
       [](const DateTime& t) { return t.hour() == 9; }},
      {"15071100", "Mail_Server_Log.Date/Time Origination (Date)", "is equal to", {"2026-12-01"},
       [](const DateTime& t) { return t.day() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_id);
    std::int64_t expected = 0;
    // Monday or Tuesday keeps the two records of 1 December and the one of the 7th, so 3. Hour 09
    // keeps only the first organisation's 09:15, so 1. The date 2026-12-01 keeps 2.
    for (const Usage& usage : kUsage) expected += reported(usage) && c.keeps(usage.when) ? 1 : 0;
    // A case that keeps nothing would pass even if the selection were ignored, so each case must
    // keep at least one record.
    ASSERT_GT(expected, 0);
    const settings::Operator* op = settings::find_operator(c.op);
    ASSERT_NE(op, nullptr);
    // The selection holds an empty block for the organisation level followed by the condition on
    // the part of the time.
    const jobs::BuiltReport built =
        build(c.class_id, settings::empty_block("Organisation") + settings::selection_block(c.key, {op, c.values}));
    EXPECT_EQ(built.records, expected);
  }
}

// Every test of the fixture runs once for each backend, named after that backend.
INSTANTIATE_TEST_SUITE_P(Backends, StandardReports, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::definition
