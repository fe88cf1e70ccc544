#pragma once

// The work of the job runners: the runs persons asked for and the occurrences of report
// tasks' schedules that fall due. Several runners may work on one database (the nodes of a
// cluster, or a separate runner beside the web server). A runner claims one piece of work at
// a time, the oldest due first, runs it and then claims the next, so that the runners share
// the work. Claiming a piece of work and writing its run record are one transaction: a
// claimed occurrence always has a record, and a runner that stops leaves an open record that
// another runner ends (see recover_stopped_runs) rather than an occurrence that vanished.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "data/database.h"
#include "data/datetime.h"
#include "reports/tasks.h"

namespace corvane::jobs {

// One piece of work a runner has claimed, under its run record.
struct Claim {
  reports::TaskRef task;
  std::string schedule_id;  // empty for a run a person asked for
  std::string person_id;
  data::DateTime due;  // the moment it fell due: a schedule's next run or a one-time start, or the request
  std::string run_id;
};

// Claims the oldest piece of work due at `now` of the tasks the runner serves: the tasks of
// its job server (by its [Target Job Server] name) and those without one; a runner of no job
// server (a single node) serves every task. Nothing when none is due.
//
// A waiting run is claimed by writing its start. A schedule is due when its next run has
// come, or, when it is a one-time schedule, which is stored without a next run, when its start
// has come and it has not run yet; it is claimed by storing its following next run (or the
// one-time schedule's last run) and writing its run record, in one transaction. A schedule of
// a task that has an open run, waiting or running, is not claimed: its occurrence waits until
// that run ends, so a task is never run twice at once.
std::optional<Claim> claim_next(data::Db& db, std::string_view job_server, std::string_view runner,
                                const data::DateTime& now);

// The error text of a run whose runner stopped while it ran.
inline constexpr std::string_view kRunnerStoppedText = "The runner stopped before the run ended.";

// Records as failed every started run whose heartbeat (or, before its first, its start) is
// older than `timeout` at `now`: its runner stopped (the process was killed, the machine lost)
// and the run holds its task's schedules back. Gives the number of runs ended.
std::int64_t recover_stopped_runs(data::Db& db, const data::DateTime& now, std::chrono::seconds timeout);

}  // namespace corvane::jobs
