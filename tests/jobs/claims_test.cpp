// The claiming of due work on both backends: one piece at a time, the oldest due first, each
// with its run record in the same transaction, once across runners, and the recovery of the
// runs whose runner stopped.
#include "jobs/claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "data/ids.h"
#include "data/schema.h"
#include "jobs/runs.h"
#include "reports/schedule.h"
#include "reports/task_runs.h"
#include "tests/data/test_db.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;
using data::testing::TestDatabase;

const std::string kMe = "{0B000000-0000-0000-0000-000000000001}";
const std::string kOslo = "{0C000000-0000-0000-0000-000000000001}";
const std::string kBergen = "{0C000000-0000-0000-0000-000000000002}";
const DateTime kNow = DateTime::from_parts(2027, 1, 4, 7, 0);

class Claims : public ::testing::TestWithParam<Backend> {
 protected:
  Claims() : database_(GetParam()) {
    data::init_schema(*db());
    db()->execute("INSERT INTO [Target Job Server] ([Target Job Server ID], [Common Name]) VALUES (?, ?), (?, ?)",
                  {kOslo, "JOBSRV-OSL01", kBergen, "JOBSRV-BGO01"});
  }

  data::Database::Lease db() { return database_.pool().lease(); }

  std::string task(const data::Value& server, bool disabled = false) {
    const std::string id = data::fnNewId();
    db()->execute(
        "INSERT INTO [Task] ([Task ID], [Object Class ID], [Person ID], [Common Name], [Disable], "
        "[Target Job Server ID]) VALUES (?, 15040614, ?, 'Task', ?, ?)",
        {id, kMe, std::int64_t{disabled ? 1 : 0}, server});
    return id;
  }

  // A daily schedule at 06:30 whose next run is stored as given (the date-time 0 for none).
  std::string schedule(const std::string& task_id, const DateTime& next, std::int64_t type = 4, bool disabled = false,
                       const DateTime& start = DateTime::from_parts(2027, 1, 1, 6, 30)) {
    const std::string id = data::fnNewId();
    db()->execute(
        "INSERT INTO [Task Schedule] ([Task Schedule ID], [Object Class ID], [Task ID], [Person ID], [Common Name], "
        "[Disable], [Frequency Type], [Frequency Interval], [Frequency Subday Type], [Active Start Date and Time], "
        "[Active End Date and Time], [Next Run Date and Time]) VALUES (?, 15040614, ?, ?, 'S', ?, ?, ?, 1, ?, ?, ?)",
        {id, task_id, kMe, std::int64_t{disabled ? 1 : 0}, type, std::int64_t{type == 1 ? 0 : 1}, start,
         reports::open_end(), next});
    return id;
  }

  data::Record row(const std::string& schedule_id) {
    return *db()->query_one("SELECT * FROM [Task Schedule] WHERE [Task Schedule ID] = ?", {schedule_id});
  }

  std::optional<Claim> claim(std::string_view server = "JOBSRV-OSL01") {
    return claim_next(*db(), server, "runner-1", kNow);
  }

  void finish(const Claim& claim) { finish_run(*db(), claim.run_id, {kSucceeded, 0, "", ""}, DateTime::now()); }

  // Everything the runner can claim, in the order it claims it, each run ended before the
  // next is claimed.
  std::vector<Claim> claim_all(std::string_view server = "JOBSRV-OSL01") {
    std::vector<Claim> claims;
    while (std::optional<Claim> next = claim(server)) {
      finish(*next);
      claims.push_back(std::move(*next));
    }
    return claims;
  }

  std::int64_t count(std::string_view sql) { return db()->query_one(sql)->integer("N"); }

  TestDatabase database_;
};

std::vector<std::string> ids(const std::vector<Claim>& claims) {
  std::vector<std::string> result;
  for (const Claim& claim : claims) result.push_back(claim.schedule_id.empty() ? claim.run_id : claim.schedule_id);
  return result;
}

TEST_P(Claims, OnlyDueWorkOfTheRunnersTasksIsClaimedOnceAndTheOldestFirst) {
  const std::string oslo = task(kOslo), bergen = task(kBergen), anyone = task(data::null);
  const std::string due = schedule(oslo, DateTime::from_parts(2027, 1, 4, 6, 30));
  const std::string later = schedule(oslo, DateTime::from_parts(2027, 1, 4, 8, 0));
  schedule(oslo, DateTime::from_parts(2027, 1, 4, 6, 30), 4, true);      // disabled
  schedule(task(kOslo, true), DateTime::from_parts(2027, 1, 4, 6, 30));  // its task disabled
  const std::string other = schedule(bergen, DateTime::from_parts(2027, 1, 4, 6, 30));
  const std::string shared = schedule(anyone, DateTime::from_parts(2027, 1, 3, 6, 30));
  const std::string once = schedule(oslo, reports::no_next_run(), 1, false, DateTime::from_parts(2027, 1, 4, 6, 0));
  const std::string once_later = schedule(oslo, reports::no_next_run(), 1, false, DateTime::from_parts(2027, 1, 5));
  schedule(oslo, reports::no_next_run());  // a recurring schedule without a next run
  // A run asked for at 06:10 comes between the one-time start and the daily occurrence.
  ASSERT_TRUE(reports::queue_run(*db(), {*reports::parse_class_id("15040614"), task(kOslo)}, kMe,
                                 DateTime::from_parts(2027, 1, 4, 6, 10)));

  const std::vector<Claim> claims = claim_all();
  ASSERT_EQ(claims.size(), 4u);
  EXPECT_EQ(ids(claims), (std::vector<std::string>{shared, once, claims[2].run_id, due}));
  EXPECT_TRUE(claims[2].schedule_id.empty()) << "the run asked for";
  EXPECT_EQ(claims[1].due.iso(), "2027-01-04 06:00:00");
  EXPECT_EQ(claims[3].due.iso(), "2027-01-04 06:30:00");
  for (const Claim& claim : claims) {
    EXPECT_EQ(claim.person_id, kMe);
    EXPECT_EQ(claim.task.class_id.digits, "15040614");
    // Every claim has its run record, started by the runner, with a first heartbeat.
    const auto run = db()->query_one("SELECT * FROM [Task Run] WHERE [Task Run ID] = ?", {claim.run_id});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text("Runner"), "runner-1");
    EXPECT_FALSE(run->is_null("Started"));
    EXPECT_FALSE(run->is_null("Heartbeat"));
    EXPECT_EQ(run->text("Task Schedule ID"), claim.schedule_id);
  }
  // Each claim stored the following next run and the last run; a missed occurrence of the
  // day before is run once and continues from now.
  EXPECT_EQ(row(due).date("Next Run Date and Time")->iso(), "2027-01-05 06:30:00");
  EXPECT_EQ(row(due).date("Last Run Date and Time")->iso(), kNow.iso());
  EXPECT_EQ(row(shared).date("Next Run Date and Time")->iso(), "2027-01-05 06:30:00");
  EXPECT_EQ(row(once).date("Last Run Date and Time")->iso(), kNow.iso());
  EXPECT_TRUE(row(later).is_null("Last Run Date and Time"));
  EXPECT_TRUE(row(once_later).is_null("Last Run Date and Time"));

  EXPECT_FALSE(claim()) << "nothing is claimed twice";
  EXPECT_EQ(ids(claim_all("JOBSRV-BGO01")), std::vector<std::string>{other});
}

TEST_P(Claims, ATaskWithAnOpenRunHoldsItsSchedulesBackUntilTheRunEnds) {
  const std::string busy = task(kOslo), idle = task(kOslo);
  const std::string first = schedule(busy, DateTime::from_parts(2027, 1, 4, 6, 0));
  const std::string second = schedule(busy, DateTime::from_parts(2027, 1, 4, 6, 10));
  const std::string elsewhere = schedule(idle, DateTime::from_parts(2027, 1, 4, 6, 20));
  const std::optional<Claim> running = claim();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->schedule_id, first);
  // The busy task's second occurrence waits; the other task's is next.
  const std::optional<Claim> next = claim();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->schedule_id, elsewhere);
  EXPECT_FALSE(claim());
  EXPECT_FALSE(reports::queue_run(*db(), running->task, kMe, kNow)) << "a running task queues no second run";
  finish(*running);
  const std::optional<Claim> after = claim();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->schedule_id, second);
}

// The claim of an occurrence and its run record are one transaction: when the record cannot
// be written, the schedule is left as it was, and the occurrence is claimed once the
// database takes records again.
TEST_P(Claims, AClaimWhoseRunRecordFailsLeavesTheScheduleDue) {
  const std::string recurring = schedule(task(kOslo), DateTime::from_parts(2027, 1, 4, 6, 30));
  const std::string once = schedule(task(kOslo), reports::no_next_run(), 1, false, DateTime::from_parts(2027, 1, 4, 6));
  if (GetParam() == Backend::sqlite) {
    db()->execute(
        "CREATE TRIGGER [Refuse Runs] BEFORE INSERT ON [Task Run] "
        "BEGIN SELECT RAISE(ABORT, 'run records refused'); END");
  } else {
    db()->execute(
        "CREATE FUNCTION refuse_runs() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN RAISE EXCEPTION ''run records refused''; END'");
    db()->execute("CREATE TRIGGER refuse_runs BEFORE INSERT ON [Task Run] FOR EACH ROW EXECUTE FUNCTION refuse_runs()");
  }
  EXPECT_THROW(claim(), data::DbError);
  EXPECT_THROW(claim(), data::DbError);
  EXPECT_EQ(row(recurring).date("Next Run Date and Time")->iso(), "2027-01-04 06:30:00");
  EXPECT_TRUE(row(recurring).is_null("Last Run Date and Time"));
  EXPECT_TRUE(row(once).is_null("Last Run Date and Time"));
  EXPECT_EQ(count("SELECT COUNT(*) AS [N] FROM [Task Run]"), 0);

  db()->execute(GetParam() == Backend::sqlite ? "DROP TRIGGER [Refuse Runs]"
                                              : "DROP TRIGGER refuse_runs ON [Task Run]");
  EXPECT_EQ(ids(claim_all()), (std::vector<std::string>{once, recurring}));
  EXPECT_EQ(count("SELECT COUNT(*) AS [N] FROM [Task Run]"), 2);
}

TEST_P(Claims, TwoRunnersAtOnceClaimEveryOccurrenceOnceWithItsRecord) {
  std::set<std::string> scheduled;
  for (int t = 0; t < 8; ++t) {
    const std::string server_task = task(kOslo);
    for (int i = 0; i < 5; ++i) scheduled.insert(schedule(server_task, DateTime::from_parts(2027, 1, 4, 6, t * 5 + i)));
  }
  std::atomic<std::size_t> claimed{0};
  std::vector<Claim> first, second;
  auto runner = [&](std::vector<Claim>& mine, std::string_view name) {
    // A runner that finds nothing while the other's runs hold every task back looks again,
    // as its next poll would.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (claimed < scheduled.size() && std::chrono::steady_clock::now() < give_up) {
      std::optional<Claim> next = claim_next(*db(), "JOBSRV-OSL01", name, kNow);
      if (!next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      finish(*next);
      ++claimed;
      mine.push_back(std::move(*next));
    }
  };
  std::thread a([&] { runner(first, "runner-a"); });
  std::thread b([&] { runner(second, "runner-b"); });
  a.join();
  b.join();
  std::vector<std::string> all = ids(first);
  for (const std::string& id : ids(second)) all.push_back(id);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an occurrence was claimed twice";
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), scheduled) << "an occurrence was lost";
  EXPECT_EQ(count("SELECT COUNT(*) AS [N] FROM [Task Run]"), static_cast<std::int64_t>(scheduled.size()));
}

TEST_P(Claims, ARunWhoseHeartbeatStoppedIsRecordedAsFailedAndFreesItsTask) {
  const std::string stuck = task(kOslo);
  schedule(stuck, DateTime::from_parts(2027, 1, 4, 6, 0));
  const std::string next_occurrence = schedule(stuck, DateTime::from_parts(2027, 1, 4, 6, 30));
  const std::string asked = task(kOslo);
  ASSERT_TRUE(reports::queue_run(*db(), {*reports::parse_class_id("15040614"), asked}, kMe,
                                 DateTime::from_parts(2027, 1, 4, 6, 5)));
  const std::optional<Claim> scheduled_run = claim();
  const std::optional<Claim> asked_run = claim();
  ASSERT_TRUE(scheduled_run && asked_run);
  ASSERT_TRUE(asked_run->schedule_id.empty());

  // Both runs beat a minute ago and then stopped; a run that still beats is left alone.
  const DateTime wall = DateTime::now();
  for (const Claim* run : {&*scheduled_run, &*asked_run})
    db()->execute("UPDATE [Task Run] SET [Heartbeat] = ? WHERE [Task Run ID] = ?",
                  {wall.add_seconds(-60), run->run_id});
  const std::string alive = task(kOslo);
  schedule(alive, DateTime::from_parts(2027, 1, 4, 6, 45));
  const std::optional<Claim> beating = claim();
  ASSERT_TRUE(beating);

  EXPECT_EQ(recover_stopped_runs(*db(), wall, std::chrono::seconds(120)), 0) << "within the timeout";
  EXPECT_EQ(recover_stopped_runs(*db(), wall, std::chrono::seconds(30)), 2);
  for (const Claim* run : {&*scheduled_run, &*asked_run}) {
    const auto record = db()->query_one("SELECT * FROM [Task Run] WHERE [Task Run ID] = ?", {run->run_id});
    EXPECT_EQ(record->text("Outcome"), kFailed);
    EXPECT_EQ(record->text("Error Text"), kRunnerStoppedText);
    EXPECT_FALSE(record->is_null("Ended"));
  }
  EXPECT_TRUE(
      db()->query_one("SELECT [Ended] FROM [Task Run] WHERE [Task Run ID] = ?", {beating->run_id})->is_null("Ended"));
  // The stopped run's task runs its next occurrence.
  const std::optional<Claim> after = claim();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->schedule_id, next_occurrence);
}

INSTANTIATE_TEST_SUITE_P(Backends, Claims, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
