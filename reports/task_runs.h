#pragma once

// The runs of a report task as its pages show them: the last runs, newest first, and a run
// that the person asks for at once, which waits in the run record for a job runner. A task
// has at most one open run (waiting or running): the database holds that rule with a unique
// index over the open runs, so it holds however many requests and runners meet at once.

#include <string_view>
#include <vector>

#include "data/database.h"
#include "data/datetime.h"
#include "reports/tasks.h"

namespace corvane::reports {

// The outcome of a run that a person asked for and no runner has started yet.
inline constexpr std::string_view kQueued = "Queued";

// The task's last runs, the newest first; a waiting run counts from the moment it was asked for.
std::vector<data::Record> last_runs(data::Db& db, const TaskRef& task, std::string_view person_id, int count = 10);

// Asks for a run of the person's task at once, as a run record that waits for a runner.
// False, and nothing written, when the task has a run waiting or running already.
bool queue_run(data::Db& db, const TaskRef& task, std::string_view person_id, const data::DateTime& now);

// Whether the database refused a row because the task already has an open run.
bool is_second_open_run(const data::DbError& error, data::Backend backend);

// Removes the runs of the person's task that wait for a runner; the runs that started keep
// their records, and their files stay in the archive.
void delete_waiting_runs(data::Db& db, const TaskRef& task, std::string_view person_id);

}  // namespace corvane::reports
