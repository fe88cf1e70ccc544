#pragma once

// The occurrences of report tasks' schedules that fall due, and their claiming by a runner.
// Several runners may work on one database (the nodes of a cluster, or a separate runner
// beside the web server): each occurrence is claimed by one conditional update that moves the
// schedule's next run from the value the runner read to the following one, so that no two
// runners run it and none is lost.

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
// without one. A schedule is due when its next run has come, or, when it is a one-time
// schedule, which is stored without a next run, when its start has come and it has not run
// yet. Each claim stores the schedule's following next run and its last run.
std::vector<Claim> claim_due(data::Db& db, std::string_view job_server, const data::DateTime& now);

}  // namespace corvane::jobs
