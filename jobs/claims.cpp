#include "jobs/claims.h"

#include "reports/schedule.h"
#include "reports/task_runs.h"

namespace corvane::jobs {
namespace {

using data::DateTime;

// The enabled schedules of enabled tasks whose next run has come, or whose one-time start
// has come without a run, of the runner's job server or of none.
inline constexpr std::string_view kDueSchedules =
    "SELECT [Task Schedule].*, [Task].[Person ID] AS [Owner] FROM [Task Schedule] "
    "INNER JOIN [Task] ON [Task].[Task ID] = [Task Schedule].[Task ID] "
    "AND [Task].[Person ID] = [Task Schedule].[Person ID] "
    "AND [Task].[Object Class ID] = [Task Schedule].[Object Class ID] "
    "LEFT JOIN [Target Job Server] ON [Target Job Server].[Target Job Server ID] = [Task].[Target Job Server ID] "
    "WHERE [Task Schedule].[Disable] = 0 AND COALESCE([Task].[Disable], 0) = 0 "
    "AND (? = '' OR [Target Job Server].[Common Name] IS NULL OR [Target Job Server].[Common Name] = ?) "
    "AND NOT EXISTS (SELECT 1 FROM [Task Run] WHERE [Task Run].[Task ID] = [Task Schedule].[Task ID] "
    "AND [Task Run].[Person ID] = [Task Schedule].[Person ID] AND [Task Run].[Ended] IS NULL "
    "AND [Task Run].[Started] > ?) "
    "AND (([Task Schedule].[Next Run Date and Time] > ? AND [Task Schedule].[Next Run Date and Time] <= ?) "
    "OR ([Task Schedule].[Frequency Type] = 1 AND [Task Schedule].[Last Run Date and Time] IS NULL "
    "AND [Task Schedule].[Active Start Date and Time] <= ?)) "
    "ORDER BY [Task Schedule].[Next Run Date and Time], [Task Schedule].[Row ID]";

// The claim of a recurring occurrence: only while the next run is still the one read.
inline constexpr std::string_view kClaimRecurring =
    "UPDATE [Task Schedule] SET [Next Run Date and Time] = ?, [Last Run Date and Time] = ? "
    "WHERE [Task Schedule ID] = ? AND [Next Run Date and Time] = ?";
// The claim of a one-time occurrence: only while it has not run.
inline constexpr std::string_view kClaimOnce =
    "UPDATE [Task Schedule] SET [Last Run Date and Time] = ? "
    "WHERE [Task Schedule ID] = ? AND [Last Run Date and Time] IS NULL";

// The waiting runs of enabled tasks of the runner's job server or of none.
inline constexpr std::string_view kRequestedRuns =
    "SELECT [Task Run].[Task Run ID], [Task Run].[Object Class ID], [Task Run].[Task ID], [Task Run].[Person ID], "
    "[Task Run].[Due] FROM [Task Run] "
    "INNER JOIN [Task] ON [Task].[Task ID] = [Task Run].[Task ID] AND [Task].[Person ID] = [Task Run].[Person ID] "
    "AND [Task].[Object Class ID] = [Task Run].[Object Class ID] "
    "LEFT JOIN [Target Job Server] ON [Target Job Server].[Target Job Server ID] = [Task].[Target Job Server ID] "
    "WHERE [Task Run].[Started] IS NULL AND [Task Run].[Outcome] = ? AND [Task Run].[Due] <= ? "
    "AND (? = '' OR [Target Job Server].[Common Name] IS NULL OR [Target Job Server].[Common Name] = ?) "
    "ORDER BY [Task Run].[Due], [Task Run].[Row ID]";
inline constexpr std::string_view kClaimRequested =
    "UPDATE [Task Run] SET [Started] = ?, [Runner] = ?, [Outcome] = NULL WHERE [Task Run ID] = ? AND [Started] IS NULL";


}  // namespace

std::vector<Claim> claim_due(data::Db& db, std::string_view job_server, const DateTime& now) {
  std::vector<Claim> claims;
  const DateTime none = reports::no_next_run();
  for (const data::Record& row : db.query(kDueSchedules, {std::string(job_server), std::string(job_server), now.add_seconds(-kAbandonedRunSeconds), none, now, now})) {
    const std::optional<reports::ClassId> class_id =
        reports::parse_class_id(std::to_string(row.integer("Object Class ID")));
    if (!class_id) continue;
    const std::string schedule_id = row.text("Task Schedule ID");
    const std::optional<DateTime> next = row.date("Next Run Date and Time");
    const bool recurring = next && reports::has_next_run(*next);
    const reports::Schedule schedule = reports::schedule_of(row, DateTime());
    Claim claim{{*class_id, row.text("Task ID")}, schedule_id, row.text("Owner"),
                recurring ? *next : schedule.active_start};
    // The following run is looked for after now, so that a runner that was stopped for a
    // while runs a missed occurrence once rather than once for every one it missed.
    const std::int64_t changed =
        recurring ? db.execute(kClaimRecurring, {reports::next_run(schedule, now), now, schedule_id, *next})
                  : db.execute(kClaimOnce, {now, schedule_id});
    if (changed == 1) claims.push_back(std::move(claim));
  }
  return claims;
}

std::vector<RequestedRun> claim_requested(data::Db& db, std::string_view job_server, std::string_view runner,
                                          const DateTime& now) {
  std::vector<RequestedRun> claimed;
  for (const data::Record& row : db.query(kRequestedRuns, {std::string(reports::kQueued), now, std::string(job_server), std::string(job_server)})) {
    const std::optional<reports::ClassId> class_id =
        reports::parse_class_id(std::to_string(row.integer("Object Class ID")));
    if (!class_id) continue;
    const std::string run_id = row.text("Task Run ID");
    if (db.execute(kClaimRequested, {now, std::string(runner), run_id}) != 1) continue;
    claimed.push_back({Claim{{*class_id, row.text("Task ID")}, {}, row.text("Person ID"), row.date("Due").value_or(now)},
                       run_id});
  }
  return claimed;
}

}  // namespace corvane::jobs
