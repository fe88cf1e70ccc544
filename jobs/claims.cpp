#include "jobs/claims.h"

#include <algorithm>
#include <vector>

#include "jobs/runs.h"
#include "reports/schedule.h"
#include "reports/task_runs.h"

namespace corvane::jobs {
namespace {

using data::DateTime;

// The enabled schedules of enabled tasks without an open run whose next run has come, or
// whose one-time start has come without a run, of the runner's job server or of none.
inline constexpr std::string_view kDueSchedules =
    "SELECT [Task Schedule].*, [Task].[Person ID] AS [Owner] FROM [Task Schedule] "
    "INNER JOIN [Task] ON [Task].[Task ID] = [Task Schedule].[Task ID] "
    "AND [Task].[Person ID] = [Task Schedule].[Person ID] "
    "AND [Task].[Object Class ID] = [Task Schedule].[Object Class ID] "
    "LEFT JOIN [Target Job Server] ON [Target Job Server].[Target Job Server ID] = [Task].[Target Job Server ID] "
    "WHERE [Task Schedule].[Disable] = 0 AND COALESCE([Task].[Disable], 0) = 0 "
    "AND (? = '' OR [Target Job Server].[Common Name] IS NULL OR [Target Job Server].[Common Name] = ?) "
    "AND NOT EXISTS (SELECT 1 FROM [Task Run] WHERE [Task Run].[Task ID] = [Task Schedule].[Task ID] "
    "AND [Task Run].[Person ID] = [Task Schedule].[Person ID] AND [Task Run].[Ended] IS NULL) "
    "AND (([Task Schedule].[Next Run Date and Time] > ? AND [Task Schedule].[Next Run Date and Time] <= ?) "
    "OR ([Task Schedule].[Frequency Type] = 1 AND [Task Schedule].[Last Run Date and Time] IS NULL "
    "AND [Task Schedule].[Active Start Date and Time] <= ?)) "
    "ORDER BY CASE WHEN [Task Schedule].[Next Run Date and Time] > ? THEN [Task Schedule].[Next Run Date and Time] "
    "ELSE [Task Schedule].[Active Start Date and Time] END, [Task Schedule].[Row ID] LIMIT ?";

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
    "ORDER BY [Task Run].[Due], [Task Run].[Row ID] LIMIT ?";
// The claim of a waiting run: its start, only while no runner has written one.
inline constexpr std::string_view kClaimRequested =
    "UPDATE [Task Run] SET [Started] = ?, [Heartbeat] = ?, [Runner] = ?, [Outcome] = NULL "
    "WHERE [Task Run ID] = ? AND [Started] IS NULL";

inline constexpr std::string_view kRecoverStoppedRuns =
    "UPDATE [Task Run] SET [Ended] = ?, [Outcome] = ?, [Error Text] = ? "
    "WHERE [Ended] IS NULL AND [Started] IS NOT NULL AND COALESCE([Heartbeat], [Started]) < ?";

// Each piece of work is claimed from the oldest few of each kind, read anew for every claim:
// a poll with many occurrences due does not read all of them again for each one it runs.
// Should every one of them be taken by other runners in between, the rest wait for the
// next poll.
inline constexpr std::int64_t kCandidatesRead = 32;

// A piece of work that may be claimed, as the queries found it.
struct Candidate {
  Claim claim;
  bool requested = false;
  // Of a schedule: its next run as read (none for a one-time schedule) and its timing.
  DateTime next;
  reports::Schedule schedule;
};

std::vector<Candidate> candidates(data::Db& db, std::string_view job_server, const DateTime& now) {
  std::vector<Candidate> found;
  const std::string server(job_server);
  for (const data::Record& row : db.query(kRequestedRuns, {std::string(reports::kQueued), now, server, server, kCandidatesRead})) {
    std::optional<reports::ClassId> class_id = reports::parse_class_id(std::to_string(row.integer("Object Class ID")));
    if (!class_id) continue;
    Candidate candidate;
    candidate.claim = {{std::move(*class_id), row.text("Task ID")},
                       {},
                       row.text("Person ID"),
                       row.date("Due").value_or(now),
                       row.text("Task Run ID")};
    candidate.requested = true;
    found.push_back(std::move(candidate));
  }
  const DateTime none = reports::no_next_run();
  for (const data::Record& row : db.query(kDueSchedules, {server, server, none, now, now, none, kCandidatesRead})) {
    std::optional<reports::ClassId> class_id = reports::parse_class_id(std::to_string(row.integer("Object Class ID")));
    if (!class_id) continue;
    Candidate candidate;
    candidate.next = row.date("Next Run Date and Time").value_or(none);
    candidate.schedule = reports::schedule_of(row, DateTime());
    const bool recurring = reports::has_next_run(candidate.next);
    candidate.claim = {{std::move(*class_id), row.text("Task ID")},
                       row.text("Task Schedule ID"),
                       row.text("Owner"),
                       recurring ? candidate.next : candidate.schedule.active_start,
                       {}};
    found.push_back(std::move(candidate));
  }
  // The oldest due first; at the same moment a run a person asked for goes first.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.claim.due != b.claim.due) return a.claim.due < b.claim.due;
    return a.requested && !b.requested;
  });
  return found;
}

// Claims a schedule's occurrence and writes its run record, both or neither. False when
// another runner claimed it first, or the task gained an open run since it was read.
bool claim_occurrence(data::Db& db, Candidate& candidate, std::string_view runner, const DateTime& now) {
  const std::string& schedule_id = candidate.claim.schedule_id;
  const bool recurring = reports::has_next_run(candidate.next);
  data::Transaction transaction(db);
  // The following run is looked for after now, so that a runner that was stopped for a while
  // runs a missed occurrence once rather than once for every one it missed.
  const std::int64_t changed =
      recurring
          ? db.execute(kClaimRecurring, {reports::next_run(candidate.schedule, now), now, schedule_id, candidate.next})
          : db.execute(kClaimOnce, {now, schedule_id});
  if (changed != 1) return false;
  try {
    candidate.claim.run_id = start_run(db, candidate.claim, runner, DateTime::now());
  } catch (const data::DbError& error) {
    if (reports::is_second_open_run(error, db.backend())) return false;
    throw;
  }
  transaction.commit();
  return true;
}

}  // namespace

std::optional<Claim> claim_next(data::Db& db, std::string_view job_server, std::string_view runner,
                                const DateTime& now) {
  for (Candidate& candidate : candidates(db, job_server, now)) {
    if (candidate.requested) {
      const DateTime started = DateTime::now();
      if (db.execute(kClaimRequested, {started, started, std::string(runner), candidate.claim.run_id}) == 1)
        return std::move(candidate.claim);
      continue;
    }
    if (claim_occurrence(db, candidate, runner, now)) return std::move(candidate.claim);
  }
  return std::nullopt;
}

std::int64_t recover_stopped_runs(data::Db& db, const DateTime& now, std::chrono::seconds timeout) {
  return db.execute(kRecoverStoppedRuns,
                    {now, std::string(kFailed), std::string(kRunnerStoppedText), now.add_seconds(-timeout.count())});
}

}  // namespace corvane::jobs
