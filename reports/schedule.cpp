/*
 * Turns a [Task Schedule] row into a Schedule, puts its timing into words, and searches forward
 * for its next run. next_run walks whole days, counted by day_number, from the later of the start
 * day and today up to the end day or the search horizon. For each day, runs_on decides whether the
 * day fits the schedule's period and pattern, and first_time_after picks the first time of day on
 * it that is still ahead of now. upcoming_run and rearms serve the schedule pages: the first reads
 * a row's due time back for the list, the second decides whether a saved one-time schedule must
 * have its last run cleared.
 */
#include "reports/schedule.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::reports {
namespace {

using data::DateTime;

constexpr std::int64_t kSecondsPerDay = 86400;
// How far ahead the next run is looked for when the schedule has no nearer end.
constexpr int kSearchMonths = 20 * 12;

// Indexed by weekday() minus 1 and by the bit position of a weekly mask, Sunday being bit 0; a
// mask of 42 (bits 1, 3 and 5) names Monday, Wednesday and Friday.
inline constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                               "Thursday", "Friday", "Saturday"};

// One [Frequency Relative Interval] bit and the words the description appends for it; a value that
// equals none of the bits adds no words.
struct Ordinal {
  std::int64_t bit;
  std::string_view words;  // in the description
};
inline constexpr Ordinal kOrdinals[] = {
    {1, " on the 1st"}, {2, " on the 2nd"}, {4, " on the 3rd"}, {8, " on the 4th"}, {kRelativeLast, " on the Last"}};

std::int64_t day_number(const DateTime& t) {
  const std::int64_t s = t.seconds();
  // Floor division, so a moment before the DateTime origin falls on the day before it: -1 second
  // gives day -1, where plain division would give day 0.
  return s >= 0 ? s / kSecondsPerDay : -((-s + kSecondsPerDay - 1) / kSecondsPerDay);
}

// Always 0 to 86399, because day_number rounds down: -1 second gives -1 - (-86400) = 86399.
std::int64_t time_of_day(const DateTime& t) { return t.seconds() - day_number(t) * kSecondsPerDay; }

DateTime at(std::int64_t day, std::int64_t seconds_in_day) {
  return DateTime::from_seconds(day * kSecondsPerDay + seconds_in_day);
}

// Months counted in one sequence so that a difference is a month count across years: March 2024 is
// 24290 and January 2025 is 24300, ten months apart.
std::int64_t month_number(const DateTime& t) { return std::int64_t{t.year()} * 12 + t.month() - 1; }

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, unsigned month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12; February 2100 gets 28 days, because a century year is leap only when it
  // divides by 400.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Saturday and Sunday: the days whose names begin with "S".
bool is_weekend(int weekday) { return weekday == 1 || weekday == 7; }

// 1 to 4 for the single bits 1, 2, 4, 8; 0 for anything else (the last is tested apart).
int ordinal_position(std::int64_t relative) {
  for (int position = 1; position <= 4; ++position) {
    // The bit 4 gives position 3, since 1 << (3 - 1) is 4; bits 16 and 3 give 0.
    if (relative == (std::int64_t{1} << (position - 1))) return position;
  }
  return 0;
}

// Whether the day is the relative day of its month that the schedule names.
bool is_relative_day(const Schedule& s, const DateTime& day) {
  const int d = static_cast<int>(day.day());
  const int length = days_in_month(day.year(), day.month());
  const int weekday = day.weekday();
  const bool last = s.relative_interval == kRelativeLast;
  const int position = ordinal_position(s.relative_interval);
  if (!last && position == 0) return false;

  // A named weekday is the last one when the same weekday a week later falls past the month's end
  // (day 25 of a 31-day month, as 32 > 31), and the n-th one when (d - 1) / 7 + 1 is n (day 15 is
  // the third).
  if (s.frequency_interval >= 1 && s.frequency_interval <= 7) {
    if (weekday != s.frequency_interval) return false;
    return last ? d + 7 > length : (d - 1) / 7 + 1 == position;
  }
  // A plain day: the n-th is day n of the month, the last is the month's length.
  if (s.frequency_interval == kRelativeDay) return last ? d == length : d == position;
  if (s.frequency_interval == kRelativeWeekday || s.frequency_interval == kRelativeWeekendDay) {
    const bool weekend = s.frequency_interval == kRelativeWeekendDay;
    if (is_weekend(weekday) != weekend) return false;
    if (last) {
      // No later day of the same kind in the month.
      for (int later = d + 1, w = weekday % 7 + 1; later <= length; ++later, w = w % 7 + 1) {
        // w steps through the weekdays after day d, wrapping 7 back to 1; Friday the 29th of a
        // 30-day month is the last weekday, because the only later day, the 30th, is a Saturday.
        if (is_weekend(w) == weekend) return false;
      }
      return true;
    }
    int count = 0;
    // The walk starts from the weekday of day 1, worked back from day d: for Tuesday (3) the 10th,
    // (3 - 9 % 7 + 6) % 7 + 1 gives 1, Sunday; the days of the kind up to and including d are then
    // counted.
    for (int earlier = 1, w = (weekday - (d - 1) % 7 + 6) % 7 + 1; earlier <= d; ++earlier, w = w % 7 + 1)
      count += is_weekend(w) == weekend;
    return count == position;
  }
  return false;
}

// Whether the schedule runs on the day at all, its period counted from the start date.
bool runs_on(const Schedule& s, const DateTime& day) {
  // A recurrence factor of 0 or less counts as 1, so the weekly and monthly modulo below never
  // divides by zero; the daily case uses frequency_interval, which next_run has already required
  // to be nonzero.
  const std::int64_t every = std::max<std::int64_t>(1, s.recurrence_factor);
  switch (s.frequency_type) {
    case kFrequencyDaily:
      // Days are counted from the start day, and next_run never passes a day before it, so the
      // difference is never negative: every 3 days from day 100 gives 100, 103, 106.
      return (day_number(day) - day_number(s.active_start)) % s.frequency_interval == 0;
    case kFrequencyWeekly: {
      // The day number of the Sunday that opens t's week, so that whole weeks are compared: a
      // Wednesday and the Saturday after it give the same Sunday.
      const auto sunday = [](const DateTime& t) { return day_number(t) - (t.weekday() - 1); };
      if ((sunday(day) - sunday(s.active_start)) / 7 % every != 0) return false;
      return (s.frequency_interval & (std::int64_t{1} << (day.weekday() - 1))) != 0;
    }
    case kFrequencyMonthly:
      if ((month_number(day) - month_number(s.active_start)) % every != 0) return false;
      // A day number that a month lacks never equals day(), so day 31 is skipped in every shorter
      // month.
      return day.day() == s.frequency_interval;
    case kFrequencyMonthlyRelative:
      if ((month_number(day) - month_number(s.active_start)) % every != 0) return false;
      return is_relative_day(s, day);
    default:
      return false;
  }
}

// The first time of the day later than now at which the schedule runs, in seconds of the
// day; -1 when there is none.
std::int64_t first_time_after(const Schedule& s, std::int64_t day, const DateTime& now) {
  const std::int64_t start = time_of_day(s.active_start);
  // Times of an earlier day never count; on a later day every time does.
  const std::int64_t after = day == day_number(now) ? time_of_day(now) : -1;
  // A step of a day or more leaves the start's time alone, and one of none or less runs at
  // the start only too, whatever the row holds: the interval is brought within a day before it
  // is turned into seconds, so that a huge one cannot overflow into a small step.
  std::int64_t step = 0;
  if (s.subday_type == kSubdayMinutes) step = std::clamp<std::int64_t>(s.subday_interval, 0, kSecondsPerDay / 60) * 60;
  if (s.subday_type == kSubdayHours) step = std::clamp<std::int64_t>(s.subday_interval, 0, kSecondsPerDay / 3600) * 3600;
  if (step <= 0) return start > after ? start : -1;

  const std::int64_t end = time_of_day(s.active_end);
  std::int64_t time = start;
  // Jumps to the first step later than now: start 06:00 (21600), now 07:10 (25800), hourly step,
  // so ((25800 - 21600) / 3600 + 1) * 3600 = 7200 is added, giving 08:00.
  if (time <= after) time += ((after - start) / step + 1) * step;
  // The end's time of day caps every day of the period, not only the last, and a step that passes
  // midnight finds nothing on this day, so the search moves on to the next.
  return time <= end && time < kSecondsPerDay ? time : -1;
}

}  // namespace

Schedule schedule_of(const data::Record& row, const DateTime& start_if_none) {
  // Each timing column is read as an integer; a missing start takes start_if_none, a missing end
  // takes open_end(), and any nonzero Disable means disabled.
  Schedule s;
  s.frequency_type = row.integer("Frequency Type");
  s.frequency_interval = row.integer("Frequency Interval");
  s.subday_type = row.integer("Frequency Subday Type");
  s.subday_interval = row.integer("Frequency Subday Interval");
  s.relative_interval = row.integer("Frequency Relative Interval");
  s.recurrence_factor = row.integer("Frequency Recurrence Factor");
  s.active_start = row.date("Active Start Date and Time").value_or(start_if_none);
  s.active_end = row.date("Active End Date and Time").value_or(open_end());
  s.disabled = row.integer("Disable") != 0;
  return s;
}

DateTime open_end() { return DateTime::from_parts(9999, 12, 31); }

DateTime no_next_run() { return DateTime::from_day_serial(0); }

// Any stored time later than serial 0 counts as a run to come; serial 0 itself and anything before
// it does not.
bool has_next_run(const DateTime& next_run) { return next_run > no_next_run(); }

// Built in two parts, the days from frequency_type and then the times from subday_type; a type
// that neither switch knows adds nothing, so a row that was never edited gives an empty text.
std::string schedule_description(const Schedule& s) {
  std::string text;
  switch (s.frequency_type) {
    case kFrequencyOnce:
      text = "Occurs once on " + s.active_start.format("dddd d mmmm yyyy");
      break;
    case kFrequencyDaily:
      text = "Occurs every " + std::to_string(s.frequency_interval) + " days(s)";
      break;
    case kFrequencyWeekly: {
      // Weekly and monthly schedules count their period with recurrence_factor, while daily ones
      // count it with frequency_interval, as runs_on does.
      text = "Occurs every " + std::to_string(s.recurrence_factor) + " week(s) on";
      bool first = true;
      for (std::size_t day = 0; day < kDayNames.size(); ++day) {
        if ((s.frequency_interval & (std::int64_t{1} << day)) == 0) continue;
        if (!first) text += ',';
        text += ' ';
        text += kDayNames[day];
        first = false;
      }
      break;
    }
    case kFrequencyMonthly:
      text = "Occurs every " + std::to_string(s.recurrence_factor) + " months(s) on day " +
             std::to_string(s.frequency_interval) + " of that month";
      break;
    case kFrequencyMonthlyRelative:
      text = "Occurs every " + std::to_string(s.recurrence_factor) + " months(s)";
      for (const Ordinal& ordinal : kOrdinals) {
        // The words are appended only for a relative interval that equals one of the five bits
        // exactly.
        if (ordinal.bit == s.relative_interval) text += ordinal.words;
      }
      if (s.frequency_interval >= 1 && s.frequency_interval <= 7) {
        text += ' ';
        text += kDayNames[static_cast<std::size_t>(s.frequency_interval - 1)];
        text += " of that month";
      } else if (s.frequency_interval == kRelativeDay) {
        text += " Day of that month";
      } else if (s.frequency_interval == kRelativeWeekday) {
        text += " WeekDay of that month";
      } else if (s.frequency_interval == kRelativeWeekendDay) {
        text += " WeekEndDay of that month";
      }
      break;
    default:
      break;
  }
  switch (s.subday_type) {
    case kSubdayOnce:
      // Only the time of day of the start, and of the end below, is shown; their dates belong to
      // the active period.
      text += ", at " + s.active_start.format("hh:nn:ss");
      break;
    case kSubdayMinutes:
    case kSubdayHours:
      text += ", every " + std::to_string(s.subday_interval) +
              (s.subday_type == kSubdayMinutes ? " minutes(s) between " : " hour(s) between ") +
              s.active_start.format("hh:nn:ss") + " and " + s.active_end.format("hh:nn:ss");
      break;
    default:
      break;
  }
  return text;
}

DateTime next_run(const Schedule& s, const DateTime& now) {
  // A zero interval also stops a one-time schedule as the edit page stores it, so such a row is
  // saved with no next run and upcoming_run supplies its start instead.
  if (s.disabled || s.frequency_interval == 0) return no_next_run();
  const std::int64_t last_day = day_number(s.active_end);
  // Once today is past the end day, no later day can match.
  if (day_number(now) > last_day) return no_next_run();
  if (s.frequency_type == kFrequencyOnce)
    return s.active_start > now && s.active_start <= s.active_end ? s.active_start : no_next_run();
  if (s.frequency_type != kFrequencyDaily && s.frequency_type != kFrequencyWeekly &&
      s.frequency_type != kFrequencyMonthly && s.frequency_type != kFrequencyMonthlyRelative)
    return no_next_run();

  // The search starts on the later of the start day and today; on today, first_time_after discards
  // the times already past.
  const std::int64_t first = std::max(day_number(s.active_start), day_number(now));
  const std::int64_t horizon = day_number(now.date_only().add_months(kSearchMonths));
  const std::int64_t last = std::min(last_day, horizon);
  for (std::int64_t day = first; day <= last; ++day) {
    // Midnight of the day, used by runs_on only for its date fields.
    const DateTime date = at(day, 0);
    if (!runs_on(s, date)) continue;
    const std::int64_t time = first_time_after(s, day, now);
    if (time >= 0) return at(day, time);
  }
  return no_next_run();
}

}  // namespace corvane::reports

namespace corvane::reports {

std::optional<DateTime> upcoming_run(const data::Record& row) {
  const std::optional<DateTime> next = row.date("Next Run Date and Time");
  if (next && has_next_run(*next)) return next;
  // The edit page saves a one-time schedule with no next run, so the list shows its start instead,
  // but only while it is enabled and has never run.
  const bool pending_once = row.integer("Frequency Type") == kFrequencyOnce && row.integer("Disable") == 0 &&
                            row.is_null("Last Run Date and Time");
  if (!pending_once) return std::nullopt;
  // Empty when the start column holds no date.
  return row.date("Active Start Date and Time");
}

bool rearms(const Schedule& stored, const Schedule& saved, const DateTime& now) {
  // Only one-time schedules are re-armed; recurring ones are left to next_run, which looks forward
  // from now.
  if (saved.frequency_type != kFrequencyOnce) return false;
  // A start still to come re-arms it even when nothing else changed.
  if (saved.active_start > now) return true;
  // Disabled is not compared, so merely enabling or disabling a one-time schedule that has run
  // does not make it run again.
  const bool same_timing =
      stored.frequency_type == saved.frequency_type && stored.frequency_interval == saved.frequency_interval &&
      stored.subday_type == saved.subday_type && stored.subday_interval == saved.subday_interval &&
      stored.relative_interval == saved.relative_interval && stored.recurrence_factor == saved.recurrence_factor &&
      stored.active_start == saved.active_start && stored.active_end == saved.active_end;
  return !same_timing;
}

}  // namespace corvane::reports
