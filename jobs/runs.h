#pragma once

// The record of a report task's runs in [Task Run]: a run is written when it starts and
// completed when it ends, so that a run that never ended (a runner that stopped) shows as
// such, and a task's pages can list its last runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "jobs/claims.h"
#include "reports/task_runs.h"

namespace corvane::jobs {

// How a run ended.
inline constexpr std::string_view kSucceeded = "Succeeded";
inline constexpr std::string_view kFailed = "Failed";

struct RunEnd {
  std::string_view outcome;  // kSucceeded or kFailed
  std::int64_t rows = 0;
  std::string file_name;     // the report file's name in the owner's folder; empty for none
  std::string error;         // why a failed run failed
};

// Writes the start of a claimed occurrence's run, with its first heartbeat, and gives the
// run's identifier.
std::string start_run(data::Db& db, const Claim& claim, std::string_view runner, const data::DateTime& started);
// Writes the heartbeat of a run in progress; false when the run has ended (another runner
// may have taken it for one whose runner stopped).
bool beat(data::Db& db, std::string_view run_id, const data::DateTime& at);
// Completes a run; a run is completed once.
void finish_run(data::Db& db, std::string_view run_id, const RunEnd& end, const data::DateTime& ended);

}  // namespace corvane::jobs
