// The job runner of the real binary: "corvane jobs --once" runs a task that a schedule made
// due, and leaves its report in the owner's archive with a record of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/datetime.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

// These fixed IDs let the test find the archive folder and the rows the run writes.
const std::string kOrg = "{0A000000-0000-0000-0000-000000000001}";
const std::string kAda = "{0B000000-0000-0000-0000-000000000001}";
const std::string kTask = "{0D000000-0000-0000-0000-000000000001}";

TEST(Jobs, OnceRunsWhatIsDueAndEnds) {
  AppFolder folder;
  folder.set("Jobs", "JobServer", "JOBSRV-OSL01");
  data::Database& database = folder.database();
  auto db = database.lease();
  const data::DateTime now = data::DateTime::now();
  db->execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, 'Brix Nordic')", {kOrg});
  db->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Common Name]) VALUES (?, ?, 'Ada Lovelace')",
              {kAda, kOrg});
  // Two call records, one minute and two minutes after today's midnight, both charged to Ada. A
  // report limited to Today therefore has two rows, matching the Rows checked later.
  db->execute("INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
              "[Date/Time Origination], [Chargee Indicator Charge]) VALUES (?, ?, ?, 1.25), (?, ?, ?, 2.50)",
              {kOrg, kAda, now.date_only().add_seconds(60), kOrg, kAda, now.date_only().add_seconds(120)});
  // The task settings are in sections, with mixed CR LF and LF line ends, blank lines and tab
  // indents. The date filter is Today, and the export is expected to produce a .csv file.
  const std::string settings =
      "[Template]\r\n\n\r\n\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n\r\n\n\n\r\n"
      "[Date]\r\n\n\r\n\tDate/Time Origination=Today\r\n\r\n\n\n\r\n"
      "[Export Options]\r\n\n\r\n\tDestination=1\r\n\t\tDisk File Name=@Corvane\r\n\tFormat Type=5\r\n\r\n\n\n\r\n";
  db->execute("INSERT INTO [Task] ([Task ID], [Object Class ID], [Person ID], [Organisation ID], [Common Name], "
              "[Disable], [Additional Parameters]) VALUES (?, 15011500, ?, ?, 'Today''s calls', 0, ?)",
              {kTask, kAda, kOrg, settings});
  // The next run time is five seconds in the past, so the schedule is due as soon as the runner
  // starts.
  db->execute("INSERT INTO [Task Schedule] ([Task Schedule ID], [Object Class ID], [Task ID], [Person ID], "
              "[Organisation ID], [Common Name], [Disable], [Frequency Type], [Frequency Interval], "
              "[Frequency Subday Type], [Active Start Date and Time], [Next Run Date and Time]) "
              "VALUES ('{S1}', 15011500, ?, ?, ?, 'Hourly', 0, 4, 1, 8, ?, ?)",
              {kTask, kAda, kOrg, now.date_only(), now.add_seconds(-5)});

  // With --once, the runner makes the runs that are due and then exits, so run_command returns.
  const std::string command = std::string(CORVANE_BINARY) + " jobs --once --config '" + folder.config().string() + "'";
  auto [status, out] = run_command(command);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("1 run made."), std::string::npos) << out;
  const auto current = folder.path() / "WebRpts" / kOrg / kAda / "Current";
  ASSERT_TRUE(std::filesystem::exists(current));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(current)) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".csv");
    // rfind with position 0 is a prefix test. The spaces and apostrophe of "Today's calls" appear
    // as underscores in the file name.
    EXPECT_EQ(entry.path().filename().string().rfind("CDR15011500_Today_s_calls_", 0), 0u) << entry.path();
  }
  EXPECT_EQ(files, 1);
  const auto record = db->query_one("SELECT * FROM [Task Run]");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text("Outcome"), "Succeeded");
  // Two rows, one for each call record inserted above.
  EXPECT_EQ(record->integer("Rows"), 2);

  // Nothing is due any more.
  std::tie(status, out) = run_command(command);
  // The first run moved the schedule past now, so the same command finds nothing due.
  EXPECT_NE(out.find("0 runs made."), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane::testing
