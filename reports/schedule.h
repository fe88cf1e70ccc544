#pragma once

// The timing of a report task's schedule, as the [Task Schedule] row holds it: its text
// for people and the moment it next falls due. Both are pure functions of the row, so the
// pages that store a schedule and the job runner that runs it compute the same thing.

#include <cstdint>
#include <optional>
#include <string>

#include "data/database.h"
#include "data/datetime.h"

namespace corvane::reports {

// [Frequency Type]. Types 64 and 128 are known to the job server and never fall due here.
inline constexpr std::int64_t kFrequencyOnce = 1;
inline constexpr std::int64_t kFrequencyDaily = 4;
inline constexpr std::int64_t kFrequencyWeekly = 8;
inline constexpr std::int64_t kFrequencyMonthly = 16;
inline constexpr std::int64_t kFrequencyMonthlyRelative = 32;

// [Frequency Subday Type].
inline constexpr std::int64_t kSubdayOnce = 1;
inline constexpr std::int64_t kSubdayMinutes = 4;
inline constexpr std::int64_t kSubdayHours = 8;

// [Frequency Relative Interval]: one bit each for the first to fourth, and the last.
inline constexpr std::int64_t kRelativeLast = 16;

// [Frequency Interval] of a monthly-relative schedule: 1 Sunday ... 7 Saturday, then these.
inline constexpr std::int64_t kRelativeDay = 8;
inline constexpr std::int64_t kRelativeWeekday = 9;
inline constexpr std::int64_t kRelativeWeekendDay = 10;

// The day serial of an open end: 31 December 9999.
inline constexpr std::int64_t kOpenEndSerial = 2958465;

struct Schedule {
  std::int64_t frequency_type = 0;
  std::int64_t frequency_interval = 0;
  std::int64_t subday_type = 0;
  std::int64_t subday_interval = 0;
  std::int64_t relative_interval = 0;
  std::int64_t recurrence_factor = 0;
  data::DateTime active_start;
  data::DateTime active_end;
  bool disabled = false;
};

// The timing of a [Task Schedule] row. A schedule that was never edited has no start: it
// takes the one given, and an open end.
Schedule schedule_of(const data::Record& row, const data::DateTime& start_if_none);

// 31 December 9999, the end of a schedule without an end date.
data::DateTime open_end();
// The date-time 0 (30 December 1899) that stands for "no next run" in the row.
data::DateTime no_next_run();
bool has_next_run(const data::DateTime& next_run);

// One line that says when the schedule runs, for example "Occurs every 2 week(s) on Monday,
// Wednesday, Friday, at 06:30:00".
std::string schedule_description(const Schedule& schedule);

// The first moment later than now at which the schedule falls due, or no_next_run().
//
// A schedule runs on the days of its active period, from the start date to the end date
// (both included), that its frequency names, counted from the start date: every n-th day;
// the ticked weekdays of every n-th week (weeks begin on Sunday); the day of the month, or
// the first to fourth or last day of a kind, of every n-th month. On each such day it runs
// once at the start's time of day, or every n minutes or hours from the start's time of day
// up to the end's. A one-time schedule falls due at its start.
//
// Times are the server's wall-clock times, as the rows store them. A run whose time of day
// does not exist on the day the clocks go forward is due as soon as the wall clock has
// passed it, at the change; on the day they go back, a time that occurs twice is due at its
// first occurrence only, since after a run the next one is looked for later than the wall
// clock shows.
//
// Nothing is due while the schedule is disabled, when its frequency interval is 0 (a one-time
// schedule as the edit page stores it, or a week without a day), or when no day matches up
// to the end date or twenty years ahead, whichever comes first: a day of the month that no
// month has, a week mask without a weekday bit, or an ordinal that is not a single one of
// the five bits never match.
data::DateTime next_run(const Schedule& schedule, const data::DateTime& now);

// When a [Task Schedule] row runs next, as its list shows it: the next run it stores, or, for
// an enabled one-time schedule that has not run (stored without a next run), its start.
// Nothing when it will not run.
std::optional<data::DateTime> upcoming_run(const data::Record& row);

// Whether saving a schedule as `saved` over the row's `stored` timing arms a one-time schedule
// again, so that it runs once more: when its start is still to come, or when its timing
// changed. A one-time schedule that has run and is saved unchanged stays run.
bool rearms(const Schedule& stored, const Schedule& saved, const data::DateTime& now);

}  // namespace corvane::reports
