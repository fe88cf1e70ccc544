#pragma once

// The occurrences of report tasks' schedules that fall due, and their claiming by a runner.
// Several runners may work on one database (the nodes of a cluster, or a separate runner
// beside the web server): each occurrence is claimed by one conditional update that moves the
// schedule's next run from the value the runner read to the following one, so that no two
// runners run it and none is lost.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "data/datetime.h"
#include "reports/tasks.h"

namespace corvane::jobs {

// One occurrence a runner has claimed.
struct Claim {
  reports::TaskRef task;
  std::string schedule_id;
  std::string person_id;
  data::DateTime due;  // the moment it fell due: its next run, or a one-time schedule's start
};

// Claims the occurrences due at `now` of the enabled schedules of enabled tasks that the
// runner serves: the tasks of its job server (by its [Target Job Server] name) and those
// without one; a runner of no job server (a single node) serves every task. A schedule is due when its next run has come, or, when it is a one-time
// schedule, which is stored without a next run, when its start has come and it has not run
// yet. Each claim stores the schedule's following next run and its last run.
// A schedule of a task that is still running (a run started within the last hours that has
// not ended) is not claimed: its occurrence waits until the run ends, so a task that runs past
// its next occurrence is never started twice.
std::vector<Claim> claim_due(data::Db& db, std::string_view job_server, const data::DateTime& now);

// How long a run may stay open before it is taken for one whose runner stopped, so that such a
// run no longer holds its task's schedules back.
inline constexpr std::int64_t kAbandonedRunSeconds = 6 * 3600;

// A waiting run a runner has claimed, under its own run record.
struct RequestedRun {
  Claim claim;
  std::string run_id;
};

// Claims the waiting runs of the runner's tasks: each by one conditional update that writes
// its start, so that no two runners start it.
std::vector<RequestedRun> claim_requested(data::Db& db, std::string_view job_server, std::string_view runner,
                                          const data::DateTime& now);

}  // namespace corvane::jobs
