// The record of a task's runs on both backends.
#include "jobs/runs.h"

#include <gtest/gtest.h>

#include "data/schema.h"
#include "tests/data/test_db.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;

const std::string kMe = "{0B000000-0000-0000-0000-000000000001}";
const std::string kOther = "{0B000000-0000-0000-0000-000000000002}";
const std::string kTask = "{0D000000-0000-0000-0000-000000000001}";

// Each test runs once per backend and gets a fresh database whose schema is created through the
// fixture's leased connection before the test body runs.
class Runs : public ::testing::TestWithParam<Backend> {
 protected:
  Runs() : database_(GetParam()) { data::init_schema(*lease_); }

  // Every claim names the same task, and its due time is the one runs[2] later reports as
  // 06:30:00; only the schedule and the person vary between calls.
  Claim claim(std::string_view schedule, const std::string& person = kMe) const {
    return Claim{{*reports::parse_class_id("15011500"), kTask}, std::string(schedule), person,
                 DateTime::from_parts(2027, 1, 4, 6, 30)};
  }

  data::testing::TestDatabase database_;
  // This initialiser uses database_, so database_ must stay declared above lease_.
  data::Database::Lease lease_ = database_.pool().lease();
};

TEST_P(Runs, ARunIsWrittenWhenItStartsAndCompletedOnceWhenItEnds) {
  data::Db& db = *lease_;
  // A task has one open run at a time: each run ends before the next of the task starts.
  const std::string failed = start_run(db, claim("{S1}"), "JOBSRV-OSL01", DateTime::from_parts(2027, 1, 4, 6, 31));
  finish_run(db, failed, {kFailed, 0, "", "The template cdr150001Calls by Chargee.rpt is missing."},
             DateTime::from_parts(2027, 1, 4, 6, 31, 5));
  const std::string done = start_run(db, claim("{S1}"), "JOBSRV-OSL01", DateTime::from_parts(2027, 1, 5, 6, 31));
  finish_run(db, done, {kSucceeded, 42, "CDR_Calls_by_Chargee_2027-01-05.pdf", ""},
             DateTime::from_parts(2027, 1, 5, 6, 31, 9));
  // A second end does not change the first.
  finish_run(db, done, {kFailed, 0, "", "late"}, DateTime::from_parts(2027, 1, 5, 7, 0));
  // This run is left open, so it is the one open run for this task and kMe, and the start on the
  // following lines is refused.
  const std::string running = start_run(db, claim("{S2}"), "JOBSRV-OSL01", DateTime::from_parts(2027, 1, 4, 6, 32));
  // A run by another person on the same task is accepted while kMe's run is still open, so the
  // one-open-run rule applies per person as well as per task.
  start_run(db, claim("{S1}", kOther), "JOBSRV-OSL01", DateTime::from_parts(2027, 1, 6, 6, 31));
  EXPECT_THROW(start_run(db, claim("{S3}"), "JOBSRV-OSL01", DateTime::from_parts(2027, 1, 4, 6, 33)), data::DbError)
      << "a second open run of the task";

  // These are kMe's runs, newest start first: done started a day after the other two, and running
  // started a minute after failed. The refused start left no row, and kOther's run is excluded.
  const std::vector<data::Record> runs = reports::last_runs(db, claim("").task, kMe);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text("Task Run ID"), done);
  EXPECT_EQ(runs[0].text("Outcome"), kSucceeded);
  EXPECT_EQ(runs[0].integer("Rows"), 42);
  EXPECT_EQ(runs[0].text("File Name"), "CDR_Calls_by_Chargee_2027-01-05.pdf");
  EXPECT_TRUE(runs[0].is_null("Error Text"));
  EXPECT_EQ(runs[1].text("Task Run ID"), running);
  EXPECT_TRUE(runs[1].is_null("Ended")) << "a run that has not ended shows as such";
  EXPECT_EQ(runs[2].text("Outcome"), kFailed);
  EXPECT_EQ(runs[2].text("Error Text"), "The template cdr150001Calls by Chargee.rpt is missing.");
  EXPECT_EQ(runs[2].date("Due")->iso(), "2027-01-04 06:30:00");
  // The optional fourth argument caps the number of runs returned.
  EXPECT_EQ(reports::last_runs(db, claim("").task, kMe, 1).size(), 1u);
  EXPECT_EQ(reports::last_runs(db, claim("").task, kOther).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Runs, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
