// Sessions and access over every web item, generated from the one table of web items so
// that a new item is covered the day it is added: without a session no guarded handler runs
// or changes anything, and a signed-on person cannot reach another person's tasks,
// schedules, usage rows or report files by posting that person's identifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/web_items.h"
#include "data/demo_data.h"
#include "data/schema.h"
#include "host/report_files.h"

namespace corvane::app {
namespace {

using host::Guard;
using host::URLFor;
using Fields = std::vector<std::pair<std::string, std::string>>;

enum class Handler { respond, user_event, submit };

bool has_handler(const host::WebItem& item, Handler handler) {
  switch (handler) {
    case Handler::respond: return item.respond != nullptr;
    case Handler::user_event: return item.user_event != nullptr;
    case Handler::submit: return item.on_submit != nullptr;
  }
  return false;
}

// One request as the server would hand it to the dispatcher: the item, the event (absent
// for Respond, "OnSubmit" for a post of the item's form) and the posted fields.
struct Outcome {
  std::string redirect;
  std::string body;
  bool download = false;
  bool session_written = false;
};

Outcome run(const host::Services& services, host::Session& session, std::string_view item, Handler handler,
            std::string_view event = {}, Fields fields = {}) {
  host::Request request;
  request.method = handler == Handler::submit ? "POST" : "GET";
  request.item = std::string(item);
  if (handler == Handler::user_event) request.event = std::string(event);
  if (handler == Handler::submit) request.event = "OnSubmit";
  request.form = host::Form(std::move(fields));
  host::Response response;
  const std::size_t values_before = session.values().size();
  {
    host::Context context(request, session, response, services);
    host::dispatch(context);
  }
  return {response.redirect_url().value_or(""), response.body(), response.download().has_value(),
          session.changed() || session.values().size() != values_before};
}

// Every row of a query as text, sorted, so that two snapshots compare whatever order the
// backend returns the rows in.
std::string rows_text(data::Db& db, const std::string& sql, const std::vector<data::Value>& params = {}) {
  std::vector<std::string> rows;
  for (const data::Record& record : db.query(sql, params)) {
    std::string row;
    for (std::size_t i = 0; i < record.size(); ++i) {
      row += record.name(i);
      row += '=';
      row += data::to_text(record.at(i));
      row += '|';
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  std::string text;
  for (const std::string& row : rows) text += row + '\n';
  return text;
}

// The files under a folder with their sizes and times, so that a move, a removal or a
// rewrite shows.
std::string files_text(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string line = std::filesystem::relative(it->path(), folder).string();
    line += ' ' + std::to_string(it->file_size());
    line += ' ' + std::to_string(it->last_write_time().time_since_epoch().count());
    files.push_back(std::move(line));
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) text += file + '\n';
  return text;
}

inline constexpr std::string_view kUsageTables[] = {"Call Detail Record", "Fax Detail Record",
                                                    "Print Job Detail Record", "Disk Usage Log",
                                                    "Proxy Server Log", "Mail Server Log"};

// A person's identifiers as the pages carry them: a task, one of its schedules, a usage
// row, and a report file.
struct Identifiers {
  std::string person;
  std::string organisation;
  std::string class_id;
  std::string task;
  std::string schedule;
  std::string record_event;  // "Calls mm-dd-yyyy hh:nn:ss row", as a followed link arrives
  std::string row;
  std::string report_file;
};

// A small demonstration organisation, made once for all the tests of the file: a few
// persons over two days, with tasks, schedules, usage rows and report files.
class Access : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("corvane-access-" + std::to_string(random())));
    std::filesystem::create_directories(*folder_);
    data::ConnectionSettings settings;
    settings.app_folder = *folder_;
    settings.database = (*folder_ / "access.db").string();
    database_ = data::Database::open(settings, 1).release();
    data::DemoOptions options;
    options.persons = 12;
    options.days = 2;
    options.busy_users = 2;
    options.calls_per_day = 3;
    users_ = new std::vector<data::DemoUser>(data::make_demo_data(*database_->lease(), options, *folder_));
    services_ = new host::Services;
    services_->database = database_;
    services_->app_folder = *folder_;
    host::install_web_items(web_items());
  }
  static void TearDownTestSuite() {
    delete services_;
    delete users_;
    delete database_;
    std::filesystem::remove_all(*folder_);
    delete folder_;
  }

  static data::Database::Lease db() { return database_->lease(); }

  // Every row of every table and every report file.
  static std::string everything() {
    std::string text;
    for (const std::string& table : data::schema_tables()) text += table + '\n' + rows_text(*db(), "SELECT * FROM [" + table + "]");
    return text + files_text(*folder_ / host::kReportRoot);
  }

  // What belongs to the person: their tasks, schedules, runs and person row, every usage
  // row (a post names rows by number only), and their report files.
  static std::string rows_of(const Identifiers& person) {
    std::string text;
    for (std::string_view table : {"Task", "Person"})
      text += rows_text(*db(), "SELECT * FROM [" + std::string(table) + "] WHERE [Person ID] = ?", {person.person});
    // A schedule or a run of the person's task is theirs whoever it was made for.
    for (std::string_view table : {"Task Schedule", "Task Run"})
      text += rows_text(*db(),
                        "SELECT * FROM [" + std::string(table) + "] WHERE [Person ID] = ? OR [Task ID] IN "
                        "(SELECT [Task ID] FROM [Task] WHERE [Person ID] = ?)",
                        {person.person, person.person});
    for (std::string_view table : kUsageTables) text += rows_text(*db(), "SELECT * FROM [" + std::string(table) + "]");
    return text + files_text(*folder_ / host::kReportRoot / person.organisation / person.person);
  }

  static std::filesystem::path* folder_;
  static data::Database* database_;
  static std::vector<data::DemoUser>* users_;
  static host::Services* services_;
};

std::filesystem::path* Access::folder_ = nullptr;
data::Database* Access::database_ = nullptr;
std::vector<data::DemoUser>* Access::users_ = nullptr;
host::Services* Access::services_ = nullptr;

// Events and forms that name real rows, so that a handler that ran would have something to
// change.
Identifiers some_identifiers(data::Db& db) {
  Identifiers ids;
  const auto schedule = db.query_one(
      "SELECT [Object Class ID], [Task ID], [Task Schedule ID], [Person ID], [Organisation ID] FROM [Task Schedule] "
      "WHERE [Organisation ID] IS NOT NULL ORDER BY [Task Schedule ID]");
  if (!schedule) return ids;
  ids.person = schedule->text("Person ID");
  ids.organisation = schedule->text("Organisation ID");
  ids.class_id = schedule->text("Object Class ID");
  ids.task = schedule->text("Task ID");
  ids.schedule = schedule->text("Task Schedule ID");
  return ids;
}

// Every identifier-carrying field and event the pages use, filled with these identifiers.
Fields form_naming(const Identifiers& ids) {
  Fields fields = {{"ObjectClassID", ids.class_id}, {"TaskID", ids.task}, {"TaskScheduleID", ids.schedule},
                   {"CommonName", "Taken over"},    {"btnApply", "Apply"}, {"btnYes", "Yes"}};
  if (!ids.row.empty()) {
    fields.emplace_back("chk" + ids.row, "on");
    fields.emplace_back("txtCD" + ids.row, "Taken over");
  }
  if (!ids.report_file.empty()) fields.emplace_back("chk" + ids.report_file, "on");
  return fields;
}

std::vector<std::string> events_naming(const Identifiers& ids) {
  std::vector<std::string> events = {"", "Calls", ids.class_id + "+" + ids.task, ids.class_id + " " + ids.task,
                                     ids.class_id + " " + ids.task + " " + ids.schedule};
  if (!ids.record_event.empty()) events.push_back(ids.record_event);
  return events;
}

TEST_F(Access, WithoutASessionNoGuardedHandlerRunsOrChangesAnything) {
  const Identifiers ids = some_identifiers(*db());
  ASSERT_FALSE(ids.task.empty()) << "the demonstration data holds no scheduled task";
  const std::string inactive = URLFor("Inactive");
  const std::string before = everything();
  for (const host::WebItem& item : web_items()) {
    if (item.guard == Guard::open) continue;
    for (Handler handler : {Handler::respond, Handler::user_event, Handler::submit}) {
      if (!has_handler(item, handler)) continue;
      const std::vector<std::string> events =
          handler == Handler::user_event ? events_naming(ids) : std::vector<std::string>{""};
      for (const std::string& event : events) {
        SCOPED_TRACE(std::string(item.name) + " handler " + std::to_string(static_cast<int>(handler)) + " event '" +
                     event + "'");
        host::Session nobody("id", {});
        const Outcome outcome = run(*services_, nobody, item.name, handler, event, form_naming(ids));
        EXPECT_EQ(outcome.redirect, inactive);
        EXPECT_EQ(outcome.body, "");
        EXPECT_FALSE(outcome.download);
        EXPECT_FALSE(outcome.session_written);
      }
    }
    ASSERT_TRUE(everything() == before) << item.name << " changed the database or the report files without a session";
  }
}


// How an item that carries identifiers in its event or form is tried with another
// person's: each kind names what the item's pages identify.
enum class Carries { task, schedule, usage_row, report_file };

struct IdentifierItem {
  std::string_view item;
  Carries carries;
};

inline constexpr IdentifierItem kIdentifierItems[] = {
    {"ArchiveCurrent", Carries::report_file},
    {"ArchiveLast07", Carries::report_file},
    {"ArchiveLast30", Carries::report_file},
    {"ArchiveLast60", Carries::report_file},
    {"ArchiveLast90", Carries::report_file},
    {"ArchivePlus90", Carries::report_file},
    {"ArchiveToday", Carries::report_file},
    {"QuickViewRecord", Carries::usage_row},
    {"QuickViewResults", Carries::usage_row},
    {"Report", Carries::task},
    {"ReportGroupBy", Carries::task},
    {"ReportTask", Carries::task},
    {"ReportTaskAdd", Carries::task},
    {"ReportTaskDelete", Carries::task},
    {"ReportTaskEditGeneral", Carries::task},
    {"ReportTaskRunNow", Carries::task},
    {"ReportTaskRuns", Carries::task},
    {"ReportTaskEditJobServer", Carries::task},
    {"ReportTaskEditNotifications", Carries::task},
    {"ReportTaskEditSettingsAddAdj", Carries::task},
    {"ReportTaskEditSettingsDate", Carries::task},
    {"ReportTaskEditSettingsDetailsSortOrder", Carries::task},
    {"ReportTaskEditSettingsExportOptions", Carries::task},
    {"ReportTaskEditSettingsFilter", Carries::task},
    {"ReportTaskEditSettingsFilterEdit", Carries::task},
    {"ReportTaskEditSettingsGroupSelection", Carries::task},
    {"ReportTaskEditSettingsGroupSelectionEdit", Carries::task},
    {"ReportTaskEditSettingsMapping", Carries::task},
    {"ReportTaskEditSettingsSections", Carries::task},
    {"ReportTaskEditSettingsTemplate", Carries::task},
    {"ReportTaskEditSettingsTopNSort", Carries::task},
    {"ReportTaskEditSettingsTopNSortEdit", Carries::task},
    {"ReportTaskSchedule", Carries::schedule},
    {"ReportTaskScheduleAdd", Carries::schedule},
    {"ReportTaskScheduleDelete", Carries::schedule},
    {"ReportTaskScheduleEdit", Carries::schedule},
};

// Items with events or forms that name nothing of one person: record types, periods,
// search words, the person's own sign-on and password, an error text.
inline constexpr std::string_view kItemsWithoutIdentifiers[] = {
    "Dashboard",         "DashboardResults", "Directory",          "DirectoryResults", "DirectorySearch",
    "QuickView",         "QuickViewExport",  "QuickViewSpecifyDate", "Logon",          "LogonAccountLocked",
    "LogonBadTime",      "LogonUserNotFound", "LogonPwdMustChange", "Password",        "SysError",
};

const IdentifierItem* identifier_item(std::string_view name) {
  for (const IdentifierItem& entry : kIdentifierItems)
    if (entry.item == name) return &entry;
  return nullptr;
}

bool without_identifiers(std::string_view name) {
  return std::find(std::begin(kItemsWithoutIdentifiers), std::end(kItemsWithoutIdentifiers), name) !=
         std::end(kItemsWithoutIdentifiers);
}

TEST(AccessClassification, EveryItemWithAnEventOrAFormIsClassified) {
  host::install_web_items(web_items());
  for (const host::WebItem& item : web_items()) {
    if (item.user_event == nullptr && item.on_submit == nullptr) continue;
    EXPECT_TRUE((identifier_item(item.name) != nullptr) != without_identifiers(item.name))
        << item.name << " must be listed once: with the identifiers it carries, or as carrying none";
  }
  // A renamed or removed item leaves no stale row behind.
  for (const IdentifierItem& entry : kIdentifierItems) EXPECT_NE(host::find_web_item(entry.item), nullptr) << entry.item;
  for (std::string_view name : kItemsWithoutIdentifiers) EXPECT_NE(host::find_web_item(name), nullptr) << name;
}

// One request of an item with another person's identifiers: the event it raises and the
// form it posts.
struct Attempt {
  std::string event;
  Fields fields;
};

std::vector<Attempt> attempts(Carries carries, const Identifiers& ids) {
  std::vector<Attempt> tries;
  const std::vector<std::string> task_events = {ids.class_id + "+" + ids.task, ids.class_id + " " + ids.task};
  const Fields task_form = {{"ObjectClassID", ids.class_id},
                            {"TaskID", ids.task},
                            {"CommonName", "Taken over"},
                            {"Description", "Taken over"},
                            {"txtReportComment", "Taken over"}};
  // Each page acts on the button it was posted with; every one is tried on its own.
  const std::string_view buttons[] = {"btnApply", "btnYes", "btnModify", ""};
  auto with_buttons = [&](const std::string& event, const Fields& form) {
    for (std::string_view button : buttons) {
      Fields fields = form;
      if (!button.empty()) fields.emplace_back(std::string(button), "OK");
      tries.push_back({event, std::move(fields)});
    }
  };
  switch (carries) {
    case Carries::task:
      for (const std::string& event : task_events) with_buttons(event, task_form);
      break;
    case Carries::schedule: {
      Fields form = task_form;
      form.emplace_back("TaskScheduleID", ids.schedule);
      for (const std::string& event : task_events) with_buttons(event, form);
      with_buttons(ids.class_id + " " + ids.task + " " + ids.schedule, form);
      break;
    }
    case Carries::usage_row:
      for (std::string_view period : {"Today", "Yesterday", "ThisMonth", "ThisYear"})
        tries.push_back({ids.record_event,
                         {{"CurrentURL", "Calls " + std::string(period)},
                          {"chk" + ids.row, "on"},
                          {"txtCD" + ids.row, "Taken over"},
                          {"btnApply", "Apply"}}});
      break;
    case Carries::report_file:
      tries.push_back({"Calls", {{"ArchiveTypeID", "Calls"}, {"chk" + ids.report_file, "on"}}});
      tries.push_back({ids.report_file, {{"chk" + ids.report_file, "on"}}});
      break;
  }
  return tries;
}

// Persons A and B of one organisation, A signed on through the logon form as in the
// browser, B's task and schedule names made unmistakable so that a page showing them is
// caught.
class AnotherPersonsIdentifiers : public Access {
 protected:
  void SetUp() override {
    for (const data::DemoUser& user : *users_) {
      if (user.kind != "user") continue;
      host::Session session("a", {});
      run(*services_, session, "Logon", Handler::submit, {},
          {{"LoginName", user.logon_name}, {"Password", user.password}});
      if (session.empty("PersonID") || session.flag("PwdMustChange")) continue;
      a_ = person(session.text("PersonID"), session.text("OrganisationID"));
      if (a_.schedule.empty()) continue;
      b_ = colleague_of(a_);
      if (b_.schedule.empty() || b_.row.empty() || b_.report_file.empty()) continue;
      session_ = std::move(session);
      break;
    }
    ASSERT_FALSE(session_.empty("PersonID")) << "no two persons of one organisation with tasks, usage and reports";
    db()->execute("UPDATE [Task] SET [Common Name] = 'Secret task ' || [Task ID], "
                  "[Description] = 'Secret description ' || [Task ID] WHERE [Person ID] = ?",
                  {b_.person});
    db()->execute("UPDATE [Task Schedule] SET [Common Name] = 'Secret schedule ' || [Task Schedule ID] "
                  "WHERE [Person ID] = ?",
                  {b_.person});
  }

  static Identifiers person(const std::string& id, const std::string& organisation) {
    Identifiers ids;
    ids.person = id;
    ids.organisation = organisation;
    const auto schedule = db()->query_one(
        "SELECT [Object Class ID], [Task ID], [Task Schedule ID] FROM [Task Schedule] WHERE [Person ID] = ? "
        "ORDER BY [Task Schedule ID]",
        {id});
    if (schedule) {
      ids.class_id = schedule->text("Object Class ID");
      ids.task = schedule->text("Task ID");
      ids.schedule = schedule->text("Task Schedule ID");
    }
    const auto call = db()->query_one(
        "SELECT [Row ID], [Date/Time Origination] FROM [Call Detail Record] "
        "WHERE [Chargee Indicator Linked Person] = ? ORDER BY [Row ID]",
        {id});
    if (call && call->date("Date/Time Origination")) {
      ids.row = call->text("Row ID");
      ids.record_event = "Calls ";
      call->date("Date/Time Origination")->append_format(ids.record_event, "mm-dd-yyyy hh:nn:ss");
      ids.record_event += " " + ids.row;
    }
    const std::filesystem::path current = *folder_ / host::kReportRoot / organisation / id / host::kCurrentFolder;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(current, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      if (it->is_regular_file()) {
        ids.report_file = it->path().filename().string();
        break;
      }
    return ids;
  }

  static Identifiers colleague_of(const Identifiers& a) {
    for (const data::Record& r : db()->query("SELECT DISTINCT [Person ID] FROM [Task Schedule] "
                                             "WHERE [Organisation ID] = ? AND [Person ID] <> ? ORDER BY [Person ID]",
                                             {a.organisation, a.person})) {
      Identifiers b = person(r.text("Person ID"), a.organisation);
      if (!b.row.empty() && !b.report_file.empty()) return b;
    }
    return {};
  }

  static bool shows_secret(std::string_view text) {
    return text.find("Secret task") != std::string_view::npos ||
           text.find("Secret description") != std::string_view::npos ||
           text.find("Secret schedule") != std::string_view::npos;
  }

  Identifiers a_;
  Identifiers b_;
  host::Session session_;
};

TEST_F(AnotherPersonsIdentifiers, AreRefusedByEveryItemThatCarriesThem) {
  for (const IdentifierItem& entry : kIdentifierItems) {
    const host::WebItem* item = host::find_web_item(entry.item);
    ASSERT_NE(item, nullptr) << entry.item;
    const std::string before = rows_of(b_);
    for (const Attempt& attempt : attempts(entry.carries, b_)) {
      for (Handler handler : {Handler::user_event, Handler::submit}) {
        if (!has_handler(*item, handler)) continue;
        SCOPED_TRACE(std::string(entry.item) + (handler == Handler::submit ? " OnSubmit" : " event '" + attempt.event + "'"));
        host::Session session = session_;
        const Outcome outcome = run(*services_, session, entry.item, handler, attempt.event, attempt.fields);
        EXPECT_FALSE(shows_secret(outcome.body)) << outcome.body.substr(0, 2000);
        EXPECT_FALSE(shows_secret(outcome.redirect)) << outcome.redirect;
      }
    }
    EXPECT_TRUE(rows_of(b_) == before) << entry.item << " changed another person's rows or report files";
  }
}

TEST_F(AnotherPersonsIdentifiers, AreNeverShownOnThePagesOfTheSignedOnPerson) {
  for (const host::WebItem& item : web_items()) {
    if (item.respond == nullptr || item.name == "Logoff") continue;
    host::Session session = session_;
    const Outcome outcome = run(*services_, session, item.name, Handler::respond);
    EXPECT_FALSE(shows_secret(outcome.body)) << item.name;
  }
}

// The forms above are the ones the pages post: the signed-on person's own identifiers in
// the same shape do reach the task, so a refusal above is the owner check and not a form
// the handler does not understand.
TEST_F(AnotherPersonsIdentifiers, TheSameFormWithOnesOwnTaskRunsIt) {
  const auto runs = [&] {
    return db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Run] WHERE [Person ID] = ?", {a_.person})->integer("n");
  };
  const std::int64_t before = runs();
  for (const Attempt& attempt : attempts(Carries::task, a_)) {
    host::Session session = session_;
    run(*services_, session, "ReportTaskRunNow", Handler::submit, {}, attempt.fields);
  }
  EXPECT_GT(runs(), before);
}

}  // namespace
}  // namespace corvane::app
