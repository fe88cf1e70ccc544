/*
 * Reads and writes the Task Run rows of one person's report task. last_runs lists the newest runs,
 * queue_run adds a waiting run whose outcome is kQueued, and delete_waiting_runs removes the runs
 * that have not started. queue_run first counts the open runs and then relies on the database
 * refusing a second open run; is_second_open_run tells that refusal apart from other database
 * errors, which are thrown on.
 */
#include "reports/task_runs.h"

#include "data/ids.h"

namespace corvane::reports {
namespace {

// COALESCE sorts a run that has not started by its Due moment. Row ID breaks ties between runs of
// the same moment, and LIMIT takes the count, 10 by default.
inline constexpr std::string_view kLastRuns =
    "SELECT * FROM [Task Run] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? "
    "ORDER BY COALESCE([Started], [Due]) DESC, [Row ID] DESC LIMIT ?";
inline constexpr std::string_view kOpenRuns =
    "SELECT COUNT(*) AS [COUNT] FROM [Task Run] WHERE [Task ID] = ? AND [Person ID] = ? AND [Ended] IS NULL";
inline constexpr std::string_view kQueueRun =
    "INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Person ID], [Due], [Outcome]) "
    "VALUES (?, ?, ?, ?, ?, ?)";
inline constexpr std::string_view kDeleteWaitingRuns =
    "DELETE FROM [Task Run] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? AND [Started] IS NULL";

// The codes of a unique index's refusal: SQLite's extended SQLITE_CONSTRAINT_UNIQUE and
// PostgreSQL's unique_violation.
inline constexpr long kSqliteUniqueViolation = 2067;
inline constexpr long kPostgresqlUniqueViolation = 23505;

}  // namespace

std::vector<data::Record> last_runs(data::Db& db, const TaskRef& task, std::string_view person_id, int count) {
  return db.query(kLastRuns, {task.class_id.number(), task.task_id, std::string(person_id), std::int64_t{count}});
}

bool queue_run(data::Db& db, const TaskRef& task, std::string_view person_id, const data::DateTime& now) {
  const std::string person(person_id);
  const std::optional<data::Record> open = db.query_one(kOpenRuns, {task.task_id, person});
  // A missing row or a COUNT of zero lets the insert go ahead.
  if (open && open->integer("COUNT") > 0) return false;
  // Two requests at the same moment may both have found none: the unique index over the open
  // runs then refuses the second.
  try {
    // Due holds the moment of the request; Started and Ended are left out of the insert.
    db.execute(kQueueRun, {data::fnNewId(), task.class_id.number(), task.task_id, person, now, std::string(kQueued)});
    return true;
  } catch (const data::DbError& error) {
    // Only the code of the backend in use counts: 2067 returns false on SQLite, while the same
    // number on PostgreSQL is thrown on.
    if (is_second_open_run(error, db.backend())) return false;
    throw;
  }
}

bool is_second_open_run(const data::DbError& error, data::Backend backend) {
  return error.number() == (backend == data::Backend::sqlite ? kSqliteUniqueViolation : kPostgresqlUniqueViolation);
}

void delete_waiting_runs(data::Db& db, const TaskRef& task, std::string_view person_id) {
  // Started IS NULL keeps a run that has started but not ended.
  db.execute(kDeleteWaitingRuns, {task.class_id.number(), task.task_id, std::string(person_id)});
}

}  // namespace corvane::reports
