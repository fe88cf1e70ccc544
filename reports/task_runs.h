#pragma once

// The runs of a report task as its pages show them: the last runs, newest first, and a run
// that the person asks for at once, which waits in the run record for a job runner.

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
// False, and nothing written, when one is already waiting.
bool queue_run(data::Db& db, const TaskRef& task, std::string_view person_id, const data::DateTime& now);

}  // namespace corvane::reports
