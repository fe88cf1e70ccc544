#include "reports/task_runs.h"

#include "data/ids.h"

namespace corvane::reports {
namespace {

inline constexpr std::string_view kLastRuns =
    "SELECT * FROM [Task Run] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? "
    "ORDER BY COALESCE([Started], [Due]) DESC, [Row ID] DESC LIMIT ?";
inline constexpr std::string_view kWaitingRuns =
    "SELECT COUNT(*) AS [COUNT] FROM [Task Run] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? "
    "AND [Started] IS NULL";
inline constexpr std::string_view kQueueRun =
    "INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Person ID], [Due], [Outcome]) "
    "VALUES (?, ?, ?, ?, ?, ?)";

}  // namespace

std::vector<data::Record> last_runs(data::Db& db, const TaskRef& task, std::string_view person_id, int count) {
  return db.query(kLastRuns, {task.class_id.number(), task.task_id, std::string(person_id), std::int64_t{count}});
}

bool queue_run(data::Db& db, const TaskRef& task, std::string_view person_id, const data::DateTime& now) {
  const std::optional<data::Record> waiting =
      db.query_one(kWaitingRuns, {task.class_id.number(), task.task_id, std::string(person_id)});
  if (waiting && waiting->integer("COUNT") > 0) return false;
  db.execute(kQueueRun, {data::fnNewId(), task.class_id.number(), task.task_id, std::string(person_id), now,
                         std::string(kQueued)});
  return true;
}

}  // namespace corvane::reports
