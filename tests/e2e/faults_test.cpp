// The real server when things around it fail: its database goes away and comes back, the
// process is killed in the middle of a burst of writes, and the disk under the report
// archive or under the database fills up. Each failure must show as a failure, lose
// nothing that was confirmed, leave no half-written file, and pass without a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/schema.h"
#include "frame/date_picker.h"
#include "host/dispatch.h"
#include "tests/e2e/fault_fixture.h"
#include "tests/support/test_server.h"

namespace corvane::testing::faults {
namespace {

using Clock = std::chrono::steady_clock;
using host::URLFor;

const std::string kTaskEvent = std::string(kCallsClass) + "+" + kTask;

// The error page a failed page redirects to, and its text.
struct ErrorPage {
  bool shown = false;
  std::string text;
};

ErrorPage error_page_of(const Browser::Page& page) {
  if (page.status != 302) return {};
  Target target = parse_location(page.location);
  return {target.item == "SysError", target.event.value_or("")};
}

// Polls until `works` gives true or `limit` passes; gives the seconds it took, or nothing.
template <class Works>
std::optional<double> within(std::chrono::seconds limit, Works works) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    if (works()) return seconds_since(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::string integrity(data::Db& db) { return db.query_one("PRAGMA integrity_check")->text("integrity_check"); }

void give_to_nobody(const std::filesystem::path& folder) {
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
}

// ---------------------------------------------------------------------------------------------
// The database away and back

// The server runs as "nobody", so that the file's permissions apply to it (root reads any
// file). A file it cannot open, or can only read, when it starts keeps its pages on the
// error page; once the file may be written, the same process serves and saves.
TEST(DatabaseAway, AnSqliteFileTheServerCannotWriteAtItsStartIsUsedOnceItCan) {
  if (geteuid() != 0) GTEST_SKIP() << "the server is started as another account, which needs root";
  struct Case {
    const char* name;
    std::filesystem::perms perms;
    const char* error;  // in the error text while the file is refused
  };
  const Case cases[] = {
      {"unreadable", std::filesystem::perms::none, "unable to open database file"},
      {"read only", std::filesystem::perms::owner_read, "can be read but not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFolder folder;
    const std::filesystem::path data = folder.path() / "data";
    const std::filesystem::path file = data / "corvane.db";
    std::filesystem::create_directories(data);
    folder.set("SQL Server", "Database", file.string());
    folder.set("Jobs", "Enabled", "false");
    {
      auto database = open_database(folder);
      auto db = database->lease();
      data::init_schema(*db);
      seed(*db, 3);
    }
    give_to_nobody(data);
    std::filesystem::permissions(file, c.perms);

    TestServer server(folder, RunAs::nobody);
    Browser browser(server.port());
    const auto start = Clock::now();
    const ErrorPage refused = error_page_of(browser.post(
        URLFor("Logon", "OnSubmit"),
        {{"optAuthentication", "0"}, {"LoginName", std::string(kLogonName)}, {"Password", "secret"}}));
    const double answered = seconds_since(start);
    EXPECT_TRUE(refused.shown);
    EXPECT_NE(refused.text.find("Source: SQLite"), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find(c.error), std::string::npos) << refused.text;
    const Browser::Page health = browser.get("healthz");
    EXPECT_EQ(health.status, 503);
    EXPECT_TRUE(health.body.starts_with("database not open: ")) << health.body;

    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::optional<double> recovered = within(std::chrono::seconds(30), [&] { return sign_on(browser) == "Home"; });
    ASSERT_TRUE(recovered) << "the server did not take the database up again";
    const Browser::Page saved = apply_date_kind(browser, "9");
    EXPECT_EQ(parse_location(saved.location).item, "ReportTaskEditSettingsGroupSelection") << saved.location;
    EXPECT_EQ(browser.get("healthz").status, 200);

    // Once open, the server's connections hold the file: taking its permissions away again
    // does not reach them, and the server goes on serving and saving.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_EQ(browser.get(URLFor("Home")).status, 200);
    EXPECT_EQ(parse_location(apply_date_kind(browser, "1").location).item, "ReportTaskEditSettingsGroupSelection");
    EXPECT_FALSE(server.wait_for_exit(std::chrono::milliseconds(0))) << "the server ended";
    std::cout << "[ measure ] " << c.name << ": the error page in " << answered << " s, served again "
              << *recovered << " s after the file could be written\n";
  }
}

// A PostgreSQL server stopped under a running Corvane: every page that needs the database
// shows the error page at once, the health check says why, and once the database server is
// back the same process serves the same session and new sign-ons. With the sessions kept in
// the database every signed-on page needs it; with the sessions in memory the home page,
// which reads nothing else, goes on working.
TEST(DatabaseAway, AStoppedPostgresqlServerShowsOnTheErrorPageUntilItIsBack) {
  ThrowawayCluster cluster;
  if (!cluster.available()) GTEST_SKIP() << "no PostgreSQL cluster of its own could start: " << cluster.why();
  struct Case {
    const char* session_store;
    bool home_needs_database;
  };
  const Case cases[] = {{"memory", false}, {"database", true}};
  bool seeded = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session_store);
    AppFolder folder;
    cluster.configure(folder);
    // The job runner inside the server looks for due tasks every second through the outage.
    folder.set("Jobs", "PollSeconds", "1");
    folder.set("Web", "SessionStore", c.session_store);
    if (!std::exchange(seeded, true)) {
      auto database = open_database(folder);
      auto db = database->lease();
      data::init_schema(*db);
      seed(*db, 3);
    }
    TestServer server(folder);
    const pid_t pid = server.pid();
    Browser browser(server.port());
    ASSERT_EQ(sign_on(browser), "Home");

    std::vector<std::string> pages = {URLFor("QuickViewResults", "Calls Today"),
                                      URLFor("ReportTaskEditSettingsDate", kTaskEvent)};
    if (c.home_needs_database) pages.push_back(URLFor("Home"));
    for (const std::string& page : pages) ASSERT_EQ(browser.get(page).status, 200) << page;
    ASSERT_EQ(browser.get("healthz").status, 200);

    auto stopping = Clock::now();
    ASSERT_TRUE(cluster.stop());
    std::cout << "[ measure ] pg_ctl stop -m fast took " << seconds_since(stopping) << " s\n";

    for (const std::string& page : pages) {
      const auto start = Clock::now();
      const ErrorPage error = error_page_of(browser.get(page));
      EXPECT_TRUE(error.shown) << page;
      EXPECT_NE(error.text.find("Source: PostgreSQL"), std::string::npos) << page << ": " << error.text;
      std::cout << "[ measure ] " << page << " answered the error page in " << seconds_since(start) << " s\n";
    }
    if (!c.home_needs_database) {
      EXPECT_EQ(browser.get(URLFor("Home")).status, 200);
    }
    {
      const auto start = Clock::now();
      const ErrorPage saved = error_page_of(apply_date_kind(browser, "9"));
      EXPECT_TRUE(saved.shown);
      EXPECT_NE(saved.text.find("Source: PostgreSQL"), std::string::npos) << saved.text;
      Browser newcomer(server.port());
      EXPECT_EQ(newcomer.get(URLFor("Logon")).status, 200) << "the sign-on form needs no database";
      const ErrorPage refused = error_page_of(newcomer.post(
          URLFor("Logon", "OnSubmit"),
          {{"optAuthentication", "0"}, {"LoginName", std::string(kLogonName)}, {"Password", "secret"}}));
      EXPECT_TRUE(refused.shown);
      EXPECT_NE(refused.text.find("Source: PostgreSQL"), std::string::npos) << refused.text;
      std::cout << "[ measure ] a save and a sign-on answered the error page in " << seconds_since(start) << " s\n";
    }
    const Browser::Page health = browser.get("healthz");
    EXPECT_EQ(health.status, 503);
    EXPECT_TRUE(health.body.starts_with("database: ")) << health.body;

    ASSERT_TRUE(cluster.start());
    const std::optional<double> back =
        within(std::chrono::seconds(30), [&] { return browser.get(pages.front()).status == 200; });
    ASSERT_TRUE(back) << "the signed-on session did not get its pages back";
    std::cout << "[ measure ] the pages worked again " << *back << " s after PostgreSQL had started\n";
    for (const std::string& page : pages) EXPECT_EQ(browser.get(page).status, 200) << page;
    EXPECT_EQ(parse_location(apply_date_kind(browser, "9").location).item, "ReportTaskEditSettingsGroupSelection");
    Browser newcomer(server.port());
    EXPECT_EQ(sign_on(newcomer), "Home");
    EXPECT_EQ(browser.get("healthz").status, 200);
    EXPECT_FALSE(server.wait_for_exit(std::chrono::milliseconds(0))) << "the server ended";
    EXPECT_EQ(server.pid(), pid);
  }
}

// ---------------------------------------------------------------------------------------------
// kill -9 in the middle of writes

// One writer's record: every call it marked and was told so, and the one it was marking
// when the server went.
struct Marks {
  std::vector<std::int64_t> confirmed;
  std::optional<std::int64_t> open;
};

std::string description_of(std::int64_t row) { return "Marked " + std::to_string(row); }
std::int64_t business_of(std::int64_t row) { return row % 2 == 0 ? 1 : 2; }

// Marks each of `rows` business or personal with a description of its own, one post each,
// as the QuickView list's Apply does, until a post fails or the server is gone.
Marks mark_calls(int port, const std::vector<std::int64_t>& rows, std::atomic<int>& confirmed) {
  Marks marks;
  try {
    Browser browser(port);
    if (sign_on(browser) != "Home") return marks;
    for (std::int64_t row : rows) {
      marks.open = row;
      const Browser::Page page = browser.post(URLFor("QuickViewResults", "OnSubmit"),
                                              {{"CurrentURL", "Calls Today"},
                                               {"comboBusinessStatus", business_of(row) == 1 ? "B" : "P"},
                                               {"chk" + std::to_string(row), "on"},
                                               {"txtCD" + std::to_string(row), description_of(row)},
                                               {"btnApply", "Apply"}});
      if (page.status != 302 || parse_location(page.location).item != "QuickViewResults") return marks;
      marks.confirmed.push_back(row);
      marks.open.reset();
      ++confirmed;
    }
  } catch (const std::runtime_error&) {
    // The server went: what was confirmed so far is the record.
  }
  return marks;
}

// The settings of the task saved again and again through the Date page's Apply, each time
// with a range that starts a day later; gives the last day confirmed and the one open.
struct Saves {
  int confirmed = -1;
  int open = -1;
};

std::string range_start(int day) {
  return data::DateTime::from_parts(2000, 1, 1).add_days(day).iso().substr(0, 10) + " 00:00:00";
}

Saves save_settings(int port, const std::atomic<bool>& stop, std::atomic<int>& confirmed) {
  const auto date = [](int d) {
    return frame::serial_text(frame::PickerKind::date, data::DateTime::from_parts(2000, 1, 1).add_days(d));
  };
  const std::string midnight = frame::serial_text(frame::PickerKind::time, data::DateTime::from_parts(2000, 1, 1));
  Saves saves;
  try {
    Browser browser(port);
    if (sign_on(browser) != "Home") return saves;
    for (int day = 0; !stop; ++day) {
      saves.open = day;
      const Browser::Page page = browser.post(
          URLFor("ReportTaskEditSettingsDate", "OnSubmit"),
          {{"ObjectClassID", std::string(kCallsClass)}, {"TaskID", kTask}, {"DateTypeID", "0"},
           {"DTPickerDate0Value", date(day)}, {"DTPickerTime0Value", midnight},
           {"DTPickerDate1Value", date(day + 1)}, {"DTPickerTime1Value", midnight}, {"btnApply", "Apply"}});
      if (parse_location(page.location).item != "ReportTaskEditSettingsGroupSelection") return saves;
      saves.confirmed = day;
      saves.open = -1;
      ++confirmed;
    }
  } catch (const std::runtime_error&) {
    // The server went: what was confirmed so far is the record.
  }
  return saves;
}

class KillDuringWrites : public ::testing::TestWithParam<data::Backend> {};

TEST_P(KillDuringWrites, EveryConfirmedWriteIsThereAfterKill9AndTheServerStartsOnIt) {
  std::optional<ThrowawayCluster> cluster;
  AppFolder folder;
  folder.set("Jobs", "Enabled", "false");
  if (GetParam() == data::Backend::postgresql) {
    cluster.emplace();
    if (!cluster->available()) GTEST_SKIP() << "no PostgreSQL cluster of its own could start: " << cluster->why();
    cluster->configure(folder);
  }
  std::vector<std::int64_t> rows;
  {
    auto database = open_database(folder);
    auto db = database->lease();
    data::init_schema(*db);
    rows = seed(*db, 4000);
  }

  auto server = std::make_unique<TestServer>(folder);
  constexpr int kMarkers = 4;
  std::atomic<int> confirmed{0};
  std::atomic<bool> stop{false};
  std::vector<Marks> marks(kMarkers);
  Saves saves;
  std::vector<std::thread> writers;
  for (int t = 0; t < kMarkers; ++t) {
    std::vector<std::int64_t> own;
    for (std::size_t i = static_cast<std::size_t>(t); i < rows.size(); i += kMarkers) own.push_back(rows[i]);
    writers.emplace_back([&, t, own] { marks[t] = mark_calls(server->port(), own, confirmed); });
  }
  writers.emplace_back([&] { saves = save_settings(server->port(), stop, confirmed); });

  // The kill lands while every writer is busy: after a few hundred confirmed writes.
  const auto start = Clock::now();
  while (confirmed < 400 && Clock::now() - start < std::chrono::seconds(40))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double burst = seconds_since(start);
  const int at_kill = confirmed;
  server->signal(SIGKILL);
  EXPECT_EQ(server->wait_for_exit(std::chrono::seconds(10)), -SIGKILL);
  stop = true;
  for (std::thread& writer : writers) writer.join();
  ASSERT_GE(at_kill, 400) << "the writes were too slow to reach the kill";
  std::size_t marks_confirmed = 0;
  for (const Marks& m : marks) marks_confirmed += m.confirmed.size();
  std::cout << "[ measure ] " << at_kill << " writes confirmed in " << burst << " s before kill -9 (" << marks_confirmed
            << " markings, " << saves.confirmed + 1 << " settings saves in all)\n";

  const std::filesystem::path wal = folder.path() / "corvane.db-wal";
  if (GetParam() == data::Backend::sqlite) {
    ASSERT_TRUE(std::filesystem::exists(wal)) << "the write-ahead log is part of what a kill leaves";
    std::cout << "[ measure ] the write-ahead log held " << std::filesystem::file_size(wal) << " bytes\n";
  }
  {
    auto database = open_database(folder);
    auto db = database->lease();
    if (GetParam() == data::Backend::sqlite) {
      EXPECT_EQ(integrity(*db), "ok");
    }
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> stored;
    for (const data::Record& r : db->query("SELECT [Row ID], [Business], [Contact Description] FROM [Call Detail Record]"))
      stored[r.integer("Row ID")] = {r.integer("Business"), r.text("Contact Description")};
    std::size_t checked = 0;
    for (const Marks& m : marks) {
      for (std::int64_t row : m.confirmed) {
        EXPECT_EQ(stored[row], std::pair(business_of(row), description_of(row))) << "confirmed row " << row;
        ++checked;
      }
      // The one in progress when the server went is there whole or not at all.
      if (m.open) {
        EXPECT_TRUE(stored[*m.open] == std::pair(business_of(*m.open), description_of(*m.open)) ||
                    stored[*m.open] == std::pair(std::int64_t{0}, std::string()))
            << "row " << *m.open << " half written";
      }
    }
    // Nothing that was never posted changed.
    std::size_t marked = 0;
    for (const auto& [row, value] : stored)
      if (value != std::pair(std::int64_t{0}, std::string())) ++marked;
    std::size_t open = 0;
    for (const Marks& m : marks) open += m.open ? 1 : 0;
    EXPECT_GE(marked, checked);
    EXPECT_LE(marked, checked + open);
    ASSERT_GE(saves.confirmed, 0);
    const std::string text = stored_settings(*db);
    const bool last_confirmed = text.find("Between " + range_start(saves.confirmed) + " and") != std::string::npos;
    const bool open_one = saves.open >= 0 && text.find("Between " + range_start(saves.open) + " and") != std::string::npos;
    EXPECT_TRUE(last_confirmed || open_one) << "last confirmed day " << saves.confirmed << ", stored:\n" << text;
  }

  // The server starts on what the kill left and serves and saves.
  const auto restart = Clock::now();
  server = std::make_unique<TestServer>(folder);
  Browser browser(server->port());
  ASSERT_EQ(sign_on(browser), "Home");
  std::cout << "[ measure ] started again and signed on in " << seconds_since(restart) << " s\n";
  EXPECT_EQ(browser.get(URLFor("QuickViewResults", "Calls Today")).status, 200);
  EXPECT_EQ(parse_location(apply_date_kind(browser, "9").location).item, "ReportTaskEditSettingsGroupSelection");
}

INSTANTIATE_TEST_SUITE_P(Backends, KillDuringWrites, ::testing::Values(data::Backend::sqlite, data::Backend::postgresql),
                         [](const auto& info) { return info.param == data::Backend::sqlite ? "sqlite" : "postgresql"; });

// An hourly schedule of the task whose next run is due now.
void make_due(AppFolder& folder) {
  auto database = open_database(folder);
  auto db = database->lease();
  const data::DateTime now = data::DateTime::now();
  db->execute("DELETE FROM [Task Schedule]");
  db->execute("INSERT INTO [Task Schedule] ([Task Schedule ID], [Object Class ID], [Task ID], [Person ID], "
              "[Organisation ID], [Common Name], [Disable], [Frequency Type], [Frequency Interval], "
              "[Frequency Subday Type], [Active Start Date and Time], [Next Run Date and Time]) "
              "VALUES (?, 15011500, ?, ?, ?, 'Hourly', 0, 4, 1, 8, ?, ?)",
              {data::fnNewId(), kTask, kAda, kOrg, now.date_only(), now.add_seconds(-5)});
}

std::string jobs_once(AppFolder& folder) {
  return std::string(CORVANE_BINARY) + " jobs --once --config '" + folder.config().string() + "'";
}

// A run killed while it wrote its report leaves its hidden temporary file in the owner's
// folder. The next report stored there removes it; a fresh one, which may be another node's
// run in progress, stays.
TEST(KilledReportRun, ItsTemporaryFileIsRemovedByTheNextReportInTheFolder) {
  AppFolder folder;
  {
    auto database = open_database(folder);
    auto db = database->lease();
    data::init_schema(*db);
    seed(*db, 3);
  }
  const std::filesystem::path current = folder.path() / "WebRpts" / kOrg / kAda / "Current";
  std::filesystem::create_directories(current);
  const std::filesystem::path abandoned = current / ".CDR15011500_Today_s_calls_2026-01-05_101500.1A2B3C4D.partial";
  const std::filesystem::path in_progress = current / ".CDR15011500_Today_s_calls_2026-01-05_101500.5E6F7A8B.partial";
  std::ofstream(abandoned, std::ios::binary) << std::string(5000, 'x');
  std::ofstream(in_progress, std::ios::binary) << std::string(5000, 'y');
  std::filesystem::last_write_time(abandoned, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  make_due(folder);

  const auto [status, out] = run_command(jobs_once(folder));
  EXPECT_NE(out.find("1 run made."), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(in_progress));
  auto database = open_database(folder);
  auto db = database->lease();
  const auto run = db->query_one("SELECT * FROM [Task Run]");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->text("Outcome"), "Succeeded") << run->text("Error Text");
  EXPECT_TRUE(std::filesystem::exists(current / run->text("File Name")));
}

// ---------------------------------------------------------------------------------------------
// A full disk

std::vector<std::string> names_under(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The report of a run that meets a full archive disk: the run is recorded failed with the
// system's reason, no partial file stays, the reports already there are untouched, and the
// next run once there is room writes its report. The disk is full either before the first
// byte or part way through the report (the detailed report of 3,000 calls is far larger
// than the room left).
TEST(FullDisk, AReportRunOnAFullArchiveDiskFailsCleanlyAndTheNextOneSucceeds) {
  struct Case {
    const char* name;
    std::size_t room;
  };
  const Case cases[] = {{"no room at all", 0}, {"room for part of the report", 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFolder folder;
    SmallDisk disk(folder.path() / "WebRpts", "1m");
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs can be mounted only by root";
    {
      auto database = open_database(folder);
      auto db = database->lease();
      data::init_schema(*db);
      seed(*db, 3000);
      std::string detailed = kTaskSettings;
      const std::string_view summary = "cdr150001Calls by Chargee.rpt";
      detailed.replace(detailed.find(summary), summary.size(), "cdr150002Calls by Chargee (Detail).rpt");
      db->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {detailed, kTask});
    }
    const std::filesystem::path current = folder.path() / "WebRpts" / kOrg / kAda / "Current";
    std::filesystem::create_directories(current);
    const std::map<std::string, std::string> earlier = {
        {"CDR15011500_Earlier_report.csv", std::string(40000, 'a') + "\r\n"},
        {"CDR15011500_Another_report.csv", "Chargee,Cost\r\nAda Lovelace,1.25\r\n"}};
    for (const auto& [name, bytes] : earlier) std::ofstream(current / name, std::ios::binary) << bytes;
    make_due(folder);
    disk.fill(c.room);

    const std::string command = jobs_once(folder);
    auto start = Clock::now();
    auto [status, out] = run_command(command);
    std::cout << "[ measure ] " << c.name << ": the run on the full disk took " << seconds_since(start) << " s\n";
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("1 run made."), std::string::npos) << out;
    {
      auto database = open_database(folder);
      auto db = database->lease();
      const auto run = db->query_one("SELECT * FROM [Task Run]");
      ASSERT_TRUE(run);
      EXPECT_EQ(run->text("Outcome"), "Failed");
      const std::string error = run->text("Error Text");
      EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
      // The error names the owner's folder (the report's own file, or the folder of the rows
      // spooled beside it), never a temporary name.
      EXPECT_NE(error.find("/Current"), std::string::npos) << error;
      EXPECT_EQ(error.find(".partial"), std::string::npos) << error;
      EXPECT_TRUE(run->text("File Name").empty()) << run->text("File Name");
      std::cout << "[ measure ] " << c.name << ": the failed run says: " << run->text("Error Text") << "\n";
    }
    EXPECT_EQ(names_under(folder.path() / "WebRpts"),
              (std::vector<std::string>{"filler", kOrg + "/" + kAda + "/Current/CDR15011500_Another_report.csv",
                                        kOrg + "/" + kAda + "/Current/CDR15011500_Earlier_report.csv"}));
    for (const auto& [name, bytes] : earlier) EXPECT_EQ(file_bytes(current / name), bytes) << name;

    disk.free_space();
    make_due(folder);
    std::tie(status, out) = run_command(command);
    EXPECT_NE(out.find("1 run made."), std::string::npos) << out;
    auto database = open_database(folder);
    auto db = database->lease();
    const auto run = db->query_one("SELECT * FROM [Task Run] WHERE [Outcome] = 'Succeeded'");
    ASSERT_TRUE(run) << "the run after the space was freed did not succeed";
    const std::filesystem::path report = current / run->text("File Name");
    ASSERT_TRUE(std::filesystem::exists(report)) << report;
    EXPECT_GT(std::filesystem::file_size(report), c.room);
    std::cout << "[ measure ] " << c.name << ": the report written afterwards has "
              << std::filesystem::file_size(report) << " bytes\n";
    EXPECT_EQ(names_under(current).size(), 3u);
    for (const auto& [name, bytes] : earlier) EXPECT_EQ(file_bytes(current / name), bytes) << name;
  }
}

// A settings save on a full database disk: the error page says so, the stored text is the
// one before, the database is whole, and the same save works once there is room.
TEST(FullDisk, ASettingsSaveOnAFullDatabaseDiskShowsTheErrorAndKeepsTheStoredText) {
  AppFolder folder;
  const std::filesystem::path disk_folder = folder.path() / "database disk";
  SmallDisk disk(disk_folder, "8m");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs can be mounted only by root";
  folder.set("SQL Server", "Database", (disk_folder / "corvane.db").string());
  folder.set("Jobs", "Enabled", "false");
  {
    auto database = open_database(folder);
    auto db = database->lease();
    data::init_schema(*db);
    seed(*db, 3);
  }
  TestServer server(folder);
  Browser browser(server.port());
  ASSERT_EQ(sign_on(browser), "Home");
  ASSERT_EQ(parse_location(apply_date_kind(browser, "9").location).item, "ReportTaskEditSettingsGroupSelection");

  auto database = open_database(folder);
  std::string before;
  {
    auto db = database->lease();
    before = stored_settings(*db);
    ASSERT_NE(before.find("Last Full Month"), std::string::npos);
    // The log is emptied into the database file, so that the next commit needs new space.
    db->query("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  disk.fill(0);

  const auto start = Clock::now();
  const ErrorPage error = error_page_of(apply_date_kind(browser, "1"));
  std::cout << "[ measure ] the save on the full disk answered in " << seconds_since(start) << " s: " << error.text
            << "\n";
  EXPECT_TRUE(error.shown);
  EXPECT_NE(error.text.find("Source: SQLite"), std::string::npos) << error.text;
  EXPECT_NE(error.text.find("disk is full"), std::string::npos) << error.text;
  EXPECT_EQ(browser.get(URLFor("ReportTaskEditSettingsDate", kTaskEvent)).status, 200) << "reading still works";
  {
    auto db = database->lease();
    EXPECT_EQ(stored_settings(*db), before);
    EXPECT_EQ(integrity(*db), "ok");
  }

  disk.free_space();
  EXPECT_EQ(parse_location(apply_date_kind(browser, "1").location).item, "ReportTaskEditSettingsGroupSelection");
  auto db = database->lease();
  EXPECT_NE(stored_settings(*db).find("\tDate/Time Origination=Today\r\n"), std::string::npos) << stored_settings(*db);
  EXPECT_EQ(integrity(*db), "ok");
}

}  // namespace
}  // namespace corvane::testing::faults
