/*
 * Writes [Task Run] rows with three statements: start_run inserts a run whose heartbeat equals its
 * start time, beat refreshes that heartbeat, and finish_run sets the outcome. Beat and finish_run
 * change only a row whose [Ended] is still null, so a finished run is never changed again.
 */
#include "jobs/runs.h"

#include "data/ids.h"

namespace corvane::jobs {
namespace {

inline constexpr std::string_view kStartRun =
    "INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Task Schedule ID], [Person ID], [Runner], "
    "[Due], [Started], [Heartbeat]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
inline constexpr std::string_view kBeat =
    "UPDATE [Task Run] SET [Heartbeat] = ? WHERE [Task Run ID] = ? AND [Ended] IS NULL";
inline constexpr std::string_view kFinishRun =
    "UPDATE [Task Run] SET [Ended] = ?, [Outcome] = ?, [Rows] = ?, [File Name] = ?, [Error Text] = ? "
    "WHERE [Task Run ID] = ? AND [Ended] IS NULL";

data::Value text_or_null(std::string_view text) {
  // An empty file name or error text is stored as null, not as an empty string.
  if (text.empty()) return data::null;
  return std::string(text);
}

}  // namespace

std::string start_run(data::Db& db, const Claim& claim, std::string_view runner, const data::DateTime& started) {
  std::string id = data::fnNewId();
  db.execute(kStartRun, {id, claim.task.class_id.number(), claim.task.task_id, claim.schedule_id, claim.person_id,
                         std::string(runner), claim.due, started, started});
  return id;
}

bool beat(data::Db& db, std::string_view run_id, const data::DateTime& at) {
  // One changed row means the run is still open; zero means it has ended or no run has this
  // identifier.
  return db.execute(kBeat, {at, std::string(run_id)}) == 1;
}

void finish_run(data::Db& db, std::string_view run_id, const RunEnd& end, const data::DateTime& ended) {
  db.execute(kFinishRun, {ended, std::string(end.outcome), end.rows, text_or_null(end.file_name),
                          text_or_null(end.error), std::string(run_id)});
}

}  // namespace corvane::jobs
