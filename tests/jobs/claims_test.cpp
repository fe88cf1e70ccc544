// The claiming of due schedule occurrences on both backends, by one runner and by two at once.
#include "jobs/claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "data/ids.h"
#include "data/schema.h"
#include "reports/schedule.h"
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

  static std::set<std::string> ids(const std::vector<Claim>& claims) {
    std::set<std::string> result;
    for (const Claim& claim : claims) result.insert(claim.schedule_id);
    return result;
  }

  TestDatabase database_;
};

TEST_P(Claims, OnlyDueOccurrencesOfTheRunnersTasksAreClaimedAndOnlyOnce) {
  const std::string oslo = task(kOslo), bergen = task(kBergen), anyone = task(data::null);
  const std::string due = schedule(oslo, DateTime::from_parts(2027, 1, 4, 6, 30));
  const std::string later = schedule(oslo, DateTime::from_parts(2027, 1, 4, 8, 0));
  schedule(oslo, DateTime::from_parts(2027, 1, 4, 6, 30), 4, true);               // disabled
  schedule(task(kOslo, true), DateTime::from_parts(2027, 1, 4, 6, 30));           // its task disabled
  const std::string other = schedule(bergen, DateTime::from_parts(2027, 1, 4, 6, 30));
  const std::string shared = schedule(anyone, DateTime::from_parts(2027, 1, 3, 6, 30));
  const std::string once = schedule(oslo, reports::no_next_run(), 1, false, DateTime::from_parts(2027, 1, 4, 6, 0));
  const std::string once_later = schedule(oslo, reports::no_next_run(), 1, false, DateTime::from_parts(2027, 1, 5));
  schedule(oslo, reports::no_next_run());  // a recurring schedule without a next run

  const std::vector<Claim> claims = claim_due(*db(), "JOBSRV-OSL01", kNow);
  EXPECT_EQ(ids(claims), (std::set<std::string>{due, shared, once}));
  for (const Claim& claim : claims) {
    EXPECT_EQ(claim.person_id, kMe);
    EXPECT_EQ(claim.task.class_id.digits, "15040614");
    if (claim.schedule_id == once) {
      EXPECT_EQ(claim.due.iso(), "2027-01-04 06:00:00");
    }
    if (claim.schedule_id == due) {
      EXPECT_EQ(claim.due.iso(), "2027-01-04 06:30:00");
    }
  }
  // Each claim stored the following next run and the last run; a missed occurrence of the
  // day before is run once and continues from now.
  EXPECT_EQ(row(due).date("Next Run Date and Time")->iso(), "2027-01-05 06:30:00");
  EXPECT_EQ(row(due).date("Last Run Date and Time")->iso(), kNow.iso());
  EXPECT_EQ(row(shared).date("Next Run Date and Time")->iso(), "2027-01-05 06:30:00");
  EXPECT_EQ(row(once).date("Last Run Date and Time")->iso(), kNow.iso());
  EXPECT_TRUE(row(later).is_null("Last Run Date and Time"));
  EXPECT_TRUE(row(once_later).is_null("Last Run Date and Time"));

  EXPECT_TRUE(claim_due(*db(), "JOBSRV-OSL01", kNow).empty()) << "nothing is claimed twice";
  EXPECT_EQ(ids(claim_due(*db(), "JOBSRV-BGO01", kNow)), std::set<std::string>{other});
}

TEST_P(Claims, TwoRunnersAtOnceClaimEveryOccurrenceOnce) {
  std::set<std::string> scheduled;
  const std::string server_task = task(kOslo);
  for (int i = 0; i < 40; ++i) scheduled.insert(schedule(server_task, DateTime::from_parts(2027, 1, 4, 6, i)));
  std::vector<Claim> first, second;
  std::thread a([&] { first = claim_due(*db(), "JOBSRV-OSL01", kNow); });
  std::thread b([&] { second = claim_due(*db(), "JOBSRV-OSL01", kNow); });
  a.join();
  b.join();
  std::vector<std::string> all;
  for (const auto* claims : {&first, &second})
    for (const Claim& claim : *claims) all.push_back(claim.schedule_id);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an occurrence was claimed twice";
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), scheduled) << "an occurrence was lost";
}

INSTANTIATE_TEST_SUITE_P(Backends, Claims, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
