// Stopping a runner on both backends: the run in progress may finish within the bound; one
// still open at the bound is recorded as interrupted, once, through a connection of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "data/schema.h"
#include "data/settings.h"
#include "jobs/runner.h"
#include "jobs/runs.h"
#include "tests/data/test_db.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;
using Clock = std::chrono::steady_clock;

const std::string kPerson = "{0B000000-0000-0000-0000-000000000001}";
const std::string kTask = "{0D000000-0000-0000-0000-000000000001}";

// What the runner's thread does after the stop was asked for.
enum class RunnerThread {
  finishes_its_run,      // ends the run and its loop well before the bound
  stays_in_its_run,      // is still inside the run at the bound
  stays_between_runs,    // is busy at the bound, but in no run (claiming, say)
};

struct StopCase {
  const char* name;
  RunnerThread runner;
  bool ended_in_time;
  std::string_view outcome;  // of the run record afterwards; empty for still open
  std::string_view error;
};

const StopCase kCases[] = {
    {"a run that ends within the bound keeps its own outcome", RunnerThread::finishes_its_run, true, kSucceeded, ""},
    {"a run open at the bound is recorded as interrupted", RunnerThread::stays_in_its_run, false, kFailed,
     kInterruptedText},
    {"a runner busy between runs leaves every record as it is", RunnerThread::stays_between_runs, false, "", ""},
};

class RunnerStop : public ::testing::TestWithParam<Backend> {
 protected:
  RunnerStop() : database_(GetParam()) { data::init_schema(*lease_); }

  std::string start() {
    const Claim claim{{*reports::parse_class_id("15011500"), kTask}, "{S1}", kPerson,
                      DateTime::from_parts(2027, 1, 4, 6, 30)};
    return start_run(*lease_, claim, "JOBSRV-OSL01", DateTime::from_parts(2027, 1, 4, 6, 31));
  }

  data::Record record(const std::string& run_id) {
    return *lease_->query_one("SELECT [Outcome], [Error Text], [Ended] FROM [Task Run] WHERE [Task Run ID] = ?",
                              {run_id});
  }

  DatabaseOpener opener() {
    return [this] { return data::Database::open(database_.settings(), 1); };
  }

  data::testing::TestDatabase database_;
  data::Database::Lease lease_ = database_.pool().lease();
};

TEST_P(RunnerStop, TheRunInProgressFinishesWithinTheBoundOrIsRecordedAsInterrupted) {
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string run_id = start();
    RunProgress progress;
    if (c.runner != RunnerThread::stays_between_runs) progress.begin(run_id);
    progress.request_stop();

    // A generous bound for the runner that finishes, none for the ones that do not: the
    // outcome never depends on how fast the machine is.
    Clock::time_point deadline = Clock::now();
    std::thread runner;
    if (c.runner == RunnerThread::finishes_its_run) {
      deadline += std::chrono::seconds(60);
      runner = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finish_run(*lease_, run_id, {kSucceeded, 3, "", ""}, DateTime::now());
        progress.end();
        progress.loop_ended();
      });
    }
    EXPECT_EQ(finish_or_interrupt(progress, deadline, opener()), c.ended_in_time);
    if (runner.joinable()) runner.join();

    // The runner's own end, arriving late, does not replace the interruption.
    if (c.runner == RunnerThread::stays_in_its_run)
      finish_run(*lease_, run_id, {kSucceeded, 3, "", ""}, DateTime::now());

    const data::Record row = record(run_id);
    if (c.outcome.empty()) {
      EXPECT_TRUE(row.is_null("Ended"));
      EXPECT_TRUE(row.is_null("Outcome"));
      continue;
    }
    EXPECT_FALSE(row.is_null("Ended"));
    EXPECT_EQ(row.text("Outcome"), c.outcome);
    if (c.error.empty()) EXPECT_TRUE(row.is_null("Error Text"));
    else EXPECT_EQ(row.text("Error Text"), c.error);
  }
}

// The heartbeat timeout of the configuration, and how often a run beats within it.
TEST(RunnerSettings, TheHeartbeatTimeoutIsReadWithinItsLimitsAndARunBeatsSeveralTimesWithinIt) {
  struct Case {
    const char* ini;
    std::int64_t timeout_seconds;
    std::int64_t every_milliseconds;
  };
  const Case cases[] = {
      {"", 120, 10000},                                     // the default; beats at most 10 s apart
      {"[Jobs]\nHeartbeatTimeout = 20\n", 20, 5000},
      {"[Jobs]\nHeartbeatTimeout = 2\n", 2, 500},
      {"[Jobs]\nHeartbeatTimeout = 1\n", 120, 10000},     // below the limit: the default
      {"[Jobs]\nHeartbeatTimeout = soon\n", 120, 10000},  // not a number: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    const RunnerSettings settings = runner_settings(data::Settings::from_text(c.ini), ".");
    EXPECT_EQ(settings.heartbeat_timeout.count(), c.timeout_seconds);
    EXPECT_EQ(heartbeat_interval(settings.heartbeat_timeout).count(), c.every_milliseconds);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RunnerStop, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
