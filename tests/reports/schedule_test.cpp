// The schedule description and the next run. The next run is checked against a reference
// that walks the calendar day by day and minute by minute and asks, of each minute, whether
// the schedule runs then, with its own reading of every rule.
#include "reports/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "data/ids.h"

namespace corvane::reports {
namespace {

using data::DateTime;

// Hours, minutes and seconds default to zero, so t(2026, 11, 3) is midnight at the start of that
// day.
DateTime t(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return DateTime::from_parts(y, mo, d, h, mi, s);
}

// ---------------------------------------------------------------------------------------------
// The reference

int reference_days_in_month(int year, unsigned month) {
  // The day before the first of the next month.
  const DateTime next = month == 12 ? t(year + 1, 1, 1) : t(year, month + 1, 1);
  // Leap years come from DateTime's own calendar: for February 2028 the next first is 1 March
  // 2028, and one day back is the 29th, so the length is 29.
  return static_cast<int>(next.add_days(-1).day());
}

// Both ends are cut to midnight first, so 3 November 23:59 to 4 November 00:01 counts as one day;
// the result is negative when b falls before a, which callers avoid by skipping days before the
// start.
std::int64_t days_between(const DateTime& a, const DateTime& b) {
  return (b.date_only().seconds() - a.date_only().seconds()) / 86400;
}

// Decides weekends from the formatted weekday name rather than from weekday(), so the reference
// does not share the number scheme it checks; a full name starting with S counts as a weekend day.
bool reference_is_weekend(const DateTime& day) {
  const std::string name = day.format("dddd");
  return name[0] == 'S';
}

// The days of the date's month of the kind a monthly-relative schedule names.
std::vector<unsigned> days_of_kind(const DateTime& date, std::int64_t kind) {
  std::vector<unsigned> days;
  const int length = reference_days_in_month(date.year(), date.month());
  for (int d = 1; d <= length; ++d) {
    const DateTime day = t(date.year(), date.month(), static_cast<unsigned>(d));
    // Kinds 1 to 7 are weekday() numbers, where the weekly masks below show 1 is Sunday and 7
    // Saturday; 8 accepts any day, 9 only weekdays, and anything above 9 weekend days, though
    // reference_runs_on lets only 1 to 10 reach here.
    const bool matches = kind <= 7 ? day.weekday() == kind
                         : kind == 8 ? true
                         : kind == 9 ? !reference_is_weekend(day)
                                     : reference_is_weekend(day);
    // Days are pushed in calendar order, so days[0] is the first of the kind and back() the last.
    if (matches) days.push_back(static_cast<unsigned>(d));
  }
  return days;
}

bool reference_runs_on(const Schedule& s, const DateTime& day) {
  // A recurrence factor below 1 counts as 1, so the daily shapes, which store 0, never take a
  // modulo by zero below.
  const std::int64_t every = s.recurrence_factor < 1 ? 1 : s.recurrence_factor;
  // Calendar months from the start's month to the day's, ignoring the day of month: a start in
  // November 2026 and a day in February 2027 give 12 + 2 - 11 = 3.
  const std::int64_t months =
      (std::int64_t{day.year()} - s.active_start.year()) * 12 + day.month() - s.active_start.month();
  switch (s.frequency_type) {
    case kFrequencyDaily:
      // Counts every frequency_interval days from the start's date, so every 3 days from 3
      // November runs on the 6th, the 9th and so on; an interval of 0 never reaches here because
      // reference_next returns first.
      return days_between(s.active_start, day) % s.frequency_interval == 0;
    case kFrequencyWeekly: {
      // Both dates move back to the Sunday of their week, so weeks count whole whatever the
      // start's weekday, and bit weekday()-1 of the interval picks days. Mask 42 (bits 1, 3, 5:
      // Monday, Wednesday, Friday) every 2 weeks from Tuesday 3 November 2026: that week starts
      // Sunday 1 November, Monday 16 November is two weeks on with bit 1 set, so it runs, while
      // Monday 9 November is one week on and does not. Masks 0 and 128 match no weekday.
      DateTime a = s.active_start.date_only(), b = day.date_only();
      while (a.weekday() != 1) a = a.add_days(-1);
      while (b.weekday() != 1) b = b.add_days(-1);
      return (days_between(a, b) / 7) % every == 0 && ((s.frequency_interval >> (day.weekday() - 1)) & 1) == 1;
    }
    case kFrequencyMonthly:
      // Only a day whose number equals the interval matches, so day 31 skips shorter months and
      // day 32 matches none; with factor 12 from February 2027 only Februaries count, and only a
      // leap February has a 29th, so the first is 29 February 2028.
      return months % every == 0 && static_cast<std::int64_t>(day.day()) == s.frequency_interval;
    case kFrequencyMonthlyRelative: {
      // The month filter comes first, and a kind outside 1 to 10 never runs.
      if (months % every != 0 || s.frequency_interval < 1 || s.frequency_interval > 10) return false;
      const std::vector<unsigned> days = days_of_kind(day, s.frequency_interval);
      std::optional<unsigned> chosen;
      // Relative interval 16 picks the last day of the kind.
      if (s.relative_interval == 16) chosen = days.back();
      for (std::size_t n = 0; n < 4; ++n) {
        // Values 1, 2, 4 and 8 pick the 1st to the 4th through bit n; the size check keeps a short
        // list from being read past its end.
        if (s.relative_interval == (1 << n) && n < days.size()) chosen = days[n];
      }
      // An empty chosen, as for the two-bit value 3, compares unequal to every day, so such a
      // schedule never runs.
      return chosen == day.day();
    }
    default:
      return false;
  }
}

bool reference_runs_at(const Schedule& s, const DateTime& moment) {
  const DateTime day = moment.date_only();
  // Bounds are checked by date only; the times of day of the start and end shape the daily window
  // below instead.
  if (day < s.active_start.date_only() || day > s.active_end.date_only()) return false;
  if (!reference_runs_on(s, day)) return false;
  // tod, start and end are seconds after midnight, so only the time of day of active_start and
  // active_end matters from here on.
  const std::int64_t tod = moment.seconds() - day.seconds();
  const std::int64_t start = s.active_start.seconds() - s.active_start.date_only().seconds();
  const std::int64_t end = s.active_end.seconds() - s.active_end.date_only().seconds();
  // Subday types other than minutes and hours give a step of 0, which means a single run at the
  // start's time of day.
  const std::int64_t step = s.subday_type == kSubdayMinutes ? s.subday_interval * 60
                            : s.subday_type == kSubdayHours ? s.subday_interval * 3600
                                                            : 0;
  if (step == 0) return tod == start;
  // Both ends are inclusive: every 30 minutes from 08:00 to 17:00 has start 28800 and step 1800,
  // and at 17:00 tod is 61200, so (61200 - 28800) % 1800 is 0 and 17:00 runs, while 17:30 lies
  // past the end.
  return tod >= start && tod <= end && (tod - start) % step == 0;
}

// The first whole minute later than now, within the window, at which the schedule runs.
std::optional<DateTime> reference_next(const Schedule& s, const DateTime& now, int window_days) {
  // A zero interval means no run for every type, one-time rows included, so "one time as the form
  // stores it" has none while "one time with an interval" runs once.
  if (s.disabled || s.frequency_interval == 0) return std::nullopt;
  if (s.frequency_type == kFrequencyOnce) {
    // A one-time schedule runs at its start, only if that is strictly later than now and not after
    // the end.
    if (s.active_start > now && s.active_start <= s.active_end) return s.active_start;
    return std::nullopt;
  }
  // Day 0 is now's own date and window_days further days are walked inclusively; days outside the
  // active dates or not run days are skipped before any minute is tried.
  for (int d = 0; d <= window_days; ++d) {
    const DateTime day = now.date_only().add_days(d);
    if (day < s.active_start.date_only() || day > s.active_end.date_only() || !reference_runs_on(s, day)) continue;
    // Only whole minutes from midnight are tried; a now with seconds such as 08:29:30 is handled
    // by the strict comparison below.
    for (int minute = 0; minute < 24 * 60; ++minute) {
      const DateTime moment = day.add_seconds(minute * 60);
      // Strictly later than now: from 2026-11-03 06:30 exactly, the daily 06:30 shape's next run
      // is the following day.
      if (moment > now && reference_runs_at(s, moment)) return moment;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Schedules of every shape

struct Shape {
  // Used as the failure message and matched by exact text in
  // SchedulesThatCanNeverRunHaveNoNextRun, so renaming a shape needs that list changed too.
  const char* name;
  Schedule schedule;
};

// Arguments are type, interval, recurrence factor, subday type, subday interval, start, end and
// relative interval, which is 0 unless given; disabled keeps Schedule's default.
Schedule make(std::int64_t type, std::int64_t interval, std::int64_t factor, std::int64_t subday, std::int64_t every,
              DateTime start, DateTime end, std::int64_t relative = 0) {
  Schedule s;
  s.frequency_type = type;
  s.frequency_interval = interval;
  s.recurrence_factor = factor;
  s.subday_type = subday;
  s.subday_interval = every;
  s.relative_interval = relative;
  s.active_start = start;
  s.active_end = end;
  return s;
}

std::vector<Shape> shapes() {
  // Shapes with a sub-day step give an explicit end in 9999 whose time of day closes the daily
  // window; the others use open_end, whose time of day reference_runs_at ignores when the step is
  // 0.
  const DateTime open = open_end();
  const DateTime start = t(2026, 11, 3, 6, 30);  // a Tuesday
  std::vector<Shape> list = {
      {"daily at 06:30", make(kFrequencyDaily, 1, 0, kSubdayOnce, 0, start, open)},
      {"every 3 days at 23:59", make(kFrequencyDaily, 3, 0, kSubdayOnce, 0, t(2026, 11, 3, 23, 59), open)},
      {"every 2 weeks Mon Wed Fri", make(kFrequencyWeekly, 42, 2, kSubdayOnce, 0, start, open)},
      {"weekly weekend every 2 hours", make(kFrequencyWeekly, 65, 1, kSubdayHours, 2, t(2026, 11, 3, 8, 0),
                                            t(9999, 12, 31, 17, 0))},
      {"weekly without a day", make(kFrequencyWeekly, 0, 1, kSubdayOnce, 0, start, open)},
      {"weekly mask beyond the days", make(kFrequencyWeekly, 128, 1, kSubdayOnce, 0, start, open)},
      {"monthly on the 31st", make(kFrequencyMonthly, 31, 1, kSubdayOnce, 0, start, open)},
      {"monthly on the 30th", make(kFrequencyMonthly, 30, 1, kSubdayOnce, 0, start, open)},
      {"yearly on 29 February", make(kFrequencyMonthly, 29, 12, kSubdayOnce, 0, t(2027, 2, 1, 9, 0), open)},
      {"every 3 months on the 15th", make(kFrequencyMonthly, 15, 3, kSubdayOnce, 0, start, open)},
      {"monthly on day 32", make(kFrequencyMonthly, 32, 1, kSubdayOnce, 0, start, open)},
      {"last weekend day", make(kFrequencyMonthlyRelative, 10, 1, kSubdayOnce, 0, start, open, 16)},
      {"last weekday", make(kFrequencyMonthlyRelative, 9, 1, kSubdayOnce, 0, start, open, 16)},
      {"2nd weekday", make(kFrequencyMonthlyRelative, 9, 1, kSubdayOnce, 0, start, open, 2)},
      {"3rd weekend day", make(kFrequencyMonthlyRelative, 10, 1, kSubdayOnce, 0, start, open, 4)},
      {"4th Sunday", make(kFrequencyMonthlyRelative, 1, 1, kSubdayOnce, 0, start, open, 8)},
      {"last Sunday", make(kFrequencyMonthlyRelative, 1, 1, kSubdayOnce, 0, start, open, 16)},
      {"last Saturday", make(kFrequencyMonthlyRelative, 7, 1, kSubdayOnce, 0, start, open, 16)},
      {"1st day", make(kFrequencyMonthlyRelative, 8, 1, kSubdayOnce, 0, start, open, 1)},
      {"last day", make(kFrequencyMonthlyRelative, 8, 1, kSubdayOnce, 0, start, open, 16)},
      {"1st Monday every 2 months", make(kFrequencyMonthlyRelative, 2, 2, kSubdayOnce, 0, start, open, 1)},
      {"ordinal of two bits", make(kFrequencyMonthlyRelative, 2, 1, kSubdayOnce, 0, start, open, 3)},
      {"every 30 minutes 08:00-17:00", make(kFrequencyDaily, 1, 0, kSubdayMinutes, 30, t(2026, 11, 3, 8, 0),
                                            t(9999, 12, 31, 17, 0))},
      {"every 7 minutes 08:00-08:30", make(kFrequencyWeekly, 62, 1, kSubdayMinutes, 7, t(2026, 11, 3, 8, 0),
                                           t(9999, 12, 31, 8, 30))},
      {"every 5 hours 01:00-23:00", make(kFrequencyDaily, 2, 0, kSubdayHours, 5, t(2026, 11, 3, 1, 0),
                                         t(9999, 12, 31, 23, 0))},
      {"ending 10 January 2027", make(kFrequencyDaily, 1, 0, kSubdayOnce, 0, start, t(2027, 1, 10))},
      {"end before the start", make(kFrequencyDaily, 1, 0, kSubdayOnce, 0, start, t(2026, 10, 1))},
      {"one time as the form stores it", make(kFrequencyOnce, 0, 0, kSubdayOnce, 0, t(2027, 3, 1, 9, 0), open)},
      {"one time with an interval", make(kFrequencyOnce, 1, 0, kSubdayOnce, 0, t(2027, 3, 1, 9, 0), open)},
      {"type 64", make(64, 1, 1, kSubdayOnce, 0, start, open)},
  };
  // The disabled shape copies the first, so it differs only by the flag and would otherwise run
  // daily at 06:30.
  Schedule disabled = list[0].schedule;
  disabled.disabled = true;
  list.push_back({"disabled", disabled});
  return list;
}

// The moments include one before any start, a shape's start exactly and a minute after it, the
// last day of "ending 10 January 2027", times with seconds, and the end of February and 29
// February 2028 for the monthly and yearly shapes.
const DateTime kNows[] = {
    t(2026, 10, 1, 12, 0),      t(2026, 11, 3, 6, 30),  t(2026, 11, 3, 6, 31),  t(2027, 1, 10, 23, 0),
    t(2027, 2, 27, 12, 34, 56), t(2027, 3, 28, 2, 15),  t(2027, 5, 30, 16, 59), t(2027, 8, 29, 8, 29, 30),
    t(2027, 12, 31, 17, 0),     t(2028, 2, 28, 23, 59), t(2028, 2, 29, 9, 0),   t(2029, 4, 30, 0, 0),
};

TEST(ScheduleNextRun, AgreesWithTheMinuteByMinuteReferenceForEveryShape) {
  // 800 days is more than two years, long enough for the every-3-months and yearly shapes; a run
  // further out, such as a 29 February after 2028, is checked only by the else branch.
  constexpr int kWindowDays = 800;
  for (const Shape& shape : shapes()) {
    for (const DateTime& now : kNows) {
      const DateTime next = next_run(shape.schedule, now);
      const std::optional<DateTime> expected = reference_next(shape.schedule, now, kWindowDays);
      // When the reference finds no run in the window, next_run may report none or a run past the
      // window, and only the latter is checked.
      if (expected) {
        EXPECT_EQ(next.iso(), expected->iso()) << shape.name << " from " << now.iso();
      } else if (has_next_run(next)) {
        // Found beyond the window, which the reference does not walk.
        EXPECT_GT(next, now.add_days(kWindowDays)) << shape.name << " from " << now.iso();
      }
    }
  }
}

TEST(ScheduleNextRun, SchedulesThatCanNeverRunHaveNoNextRun) {
  const DateTime now = t(2027, 1, 1);
  for (const Shape& shape : shapes()) {
    const std::string name = shape.name;
    // These names must match shapes() exactly; a misspelling would silently expect that shape to
    // run.
    const bool never = name == "weekly without a day" || name == "weekly mask beyond the days" ||
                       name == "monthly on day 32" || name == "ordinal of two bits" || name == "end before the start" ||
                       name == "one time as the form stores it" || name == "type 64" || name == "disabled";
    EXPECT_EQ(has_next_run(next_run(shape.schedule, now)), !never) << name;
  }
  // Day 29 every 12 months from a February that is followed by no leap year at that
  // distance: searched up to twenty years ahead, then given up.
  const Schedule every_eight_years = make(kFrequencyMonthly, 29, 96, kSubdayOnce, 0, t(2027, 2, 1, 9, 0), open_end());
  EXPECT_FALSE(has_next_run(next_run(every_eight_years, now)));
  // The value next_run gives for no run is pinned to this exact text.
  EXPECT_EQ(no_next_run().iso(), "1899-12-30 00:00:00");
}

TEST(ScheduleNextRun, TheFifthWeekAndTheLastDaysOfAMonth) {
  // May 2027 has five Sundays (2, 9, 16, 23, 30) and ends on a Monday.
  const DateTime now = t(2027, 5, 1);
  // Starting 1 January 2027 at 07:00 with factor 1, every month qualifies, so each result is the
  // chosen May day at 07:00.
  const auto next = [&](std::int64_t kind, std::int64_t relative) {
    return next_run(make(kFrequencyMonthlyRelative, kind, 1, kSubdayOnce, 0, t(2027, 1, 1, 7, 0), open_end(), relative),
                    now)
        .iso();
  };
  EXPECT_EQ(next(1, 8), "2027-05-23 07:00:00");   // the 4th Sunday
  EXPECT_EQ(next(1, 16), "2027-05-30 07:00:00");  // the last Sunday is the fifth
  EXPECT_EQ(next(9, 16), "2027-05-31 07:00:00");  // the last weekday
  EXPECT_EQ(next(10, 16), "2027-05-30 07:00:00"); // the last weekend day
  EXPECT_EQ(next(10, 4), "2027-05-08 07:00:00");  // the 3rd weekend day: 1, 2, 8
  EXPECT_EQ(next(8, 16), "2027-05-31 07:00:00");  // the last day
}

// A row may hold any interval, not only the ones the schedule page lets through. One whose
// steps in seconds would not fit in 64 bits is a step of more than a day (or of less than none),
// which leaves one run a day at the start's time: it must not wrap round to a step of a few
// seconds (the first two would give 44 s and 3,584 s).
TEST(ScheduleNextRun, HugeIntervalsWithinADayLeaveTheStartTimeOnly) {
  const DateTime start = t(2027, 1, 4, 8, 0);
  const DateTime until = t(9999, 12, 31, 23, 0);
  const std::pair<std::int64_t, std::int64_t> intervals[] = {{kSubdayMinutes, 307445734561825861},
                                                             {kSubdayHours, 5124095576030432},
                                                             {kSubdayMinutes, INT64_MAX},
                                                             {kSubdayHours, INT64_MAX},
                                                             {kSubdayMinutes, 1440},
                                                             {kSubdayMinutes, INT64_MIN},
                                                             {kSubdayHours, -8648947380342059077},
                                                             {kSubdayMinutes, 0}};
  for (const auto& [subday, every] : intervals) {
    const Schedule s = make(kFrequencyDaily, 1, 0, subday, every, start, until);
    // At 08:00:10 the day's only run has passed by ten seconds, so the next is the following day;
    // at 07:59 it is still ahead on the same day. every is printed to name a failing interval.
    EXPECT_EQ(next_run(s, t(2027, 1, 5, 8, 0, 10)).iso(), "2027-01-06 08:00:00") << every;
    EXPECT_EQ(next_run(s, t(2027, 1, 5, 7, 59)).iso(), "2027-01-05 08:00:00") << every;
  }
}

// The job runner runs a schedule when the wall clock reaches its next run and then looks
// for the next one after the wall clock. Walked minute by minute through the days the
// clocks change in Oslo.
std::vector<std::string> runs_on_change_day(const Schedule& s, std::time_t from_utc, std::time_t to_utc) {
  std::vector<std::string> runs;
  // Wall-clock time is UTC shifted by the zone's bias in minutes at that instant, so a wall time
  // can occur twice in autumn and not at all in spring.
  const auto wall_clock = [](std::time_t utc) {
    return DateTime::from_seconds(utc + std::int64_t{data::time_zone_bias_at(utc)} * 60);
  };
  // The first next run is looked up from the wall clock at from_utc.
  DateTime next = next_run(s, wall_clock(from_utc));
  for (std::time_t utc = from_utc; utc <= to_utc; utc += 60) {
    const DateTime now = wall_clock(utc);
    // A run is taken when the wall clock first reaches next, and next is then sought after that
    // moment, so a wall time that recurs after the clocks go back is not run again unless next_run
    // returns it again.
    if (!has_next_run(next) || now < next) continue;
    // The label treats any bias other than 120 minutes as +1.
    runs.push_back(now.format("hh:nn") + " UTC" + (data::time_zone_bias_at(utc) == 120 ? "+2" : "+1"));
    next = next_run(s, now);
  }
  return runs;
}

TEST(ScheduleNextRun, OnTheDaysTheClocksChangeEveryRunHappensOnce) {
  // TZ is saved, set to Oslo and tzset called so the process's local time follows Oslo's changes;
  // the checks below are EXPECTs, which do not return early, so the restore at the end is reached.
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved ? saved : "";
  setenv("TZ", "Europe/Oslo", 1);
  tzset();
  // 28 March 2027: 02:00 becomes 03:00. 31 October 2027: 03:00 becomes 02:00.
  const std::time_t spring = DateTime::from_parts(2027, 3, 27, 22, 0).seconds();
  const std::time_t autumn = DateTime::from_parts(2027, 10, 30, 21, 0).seconds();
  const Schedule at_0230 = make(kFrequencyDaily, 1, 0, kSubdayOnce, 0, t(2027, 1, 1, 2, 30), open_end());
  const Schedule half_hourly =
      make(kFrequencyDaily, 1, 0, kSubdayMinutes, 30, t(2027, 1, 1, 1, 0), t(9999, 12, 31, 4, 0));

  // 02:30 does not exist in spring: the run comes at the change, at 03:00 summer time. In
  // autumn 02:30 comes twice: the run is at the first, in summer time.
  EXPECT_EQ(runs_on_change_day(at_0230, spring, spring + 8 * 3600), (std::vector<std::string>{"03:00 UTC+2"}));
  EXPECT_EQ(runs_on_change_day(at_0230, autumn, autumn + 9 * 3600), (std::vector<std::string>{"02:30 UTC+2"}));
  // In spring 02:00 and 02:30 do not exist, so the half-hourly runs resume at 03:00; in autumn the
  // hour from 02:00 is lived twice, yet 02:00 and 02:30 run only in summer time, and the runs go
  // on at 03:00 winter time.
  EXPECT_EQ(runs_on_change_day(half_hourly, spring, spring + 8 * 3600),
            (std::vector<std::string>{"01:00 UTC+1", "01:30 UTC+1", "03:00 UTC+2", "03:30 UTC+2", "04:00 UTC+2"}));
  EXPECT_EQ(runs_on_change_day(half_hourly, autumn, autumn + 9 * 3600),
            (std::vector<std::string>{"01:00 UTC+2", "01:30 UTC+2", "02:00 UTC+2", "02:30 UTC+2", "03:00 UTC+1",
                                      "03:30 UTC+1", "04:00 UTC+1"}));

  if (saved) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// ---------------------------------------------------------------------------------------------
// Description

TEST(ScheduleDescription, SaysWhenTheScheduleRuns) {
  const DateTime open = open_end();
  // Expected texts are pinned as the code writes them, "days(s)" and "months(s)" included; a
  // subday type of 0 leaves out the time clause, and a weekly mask of 0 ends the text at "on".
  const std::pair<Schedule, std::string> cases[] = {
      {make(kFrequencyWeekly, 42, 2, kSubdayOnce, 0, t(2027, 1, 4, 6, 30), open),
       "Occurs every 2 week(s) on Monday, Wednesday, Friday, at 06:30:00"},
      {make(kFrequencyDaily, 1, 0, kSubdayMinutes, 30, t(2027, 1, 4, 8, 0), t(9999, 12, 31, 17, 0)),
       "Occurs every 1 days(s), every 30 minutes(s) between 08:00:00 and 17:00:00"},
      {make(kFrequencyWeekly, 0, 1, 0, 0, t(2027, 1, 4), open), "Occurs every 1 week(s) on"},
      {make(kFrequencyOnce, 0, 0, kSubdayOnce, 0, t(2027, 3, 1, 9, 5, 7), open),
       "Occurs once on Monday 1 March 2027, at 09:05:07"},
      {make(kFrequencyMonthly, 15, 3, kSubdayHours, 4, t(2027, 1, 4, 6, 0), t(9999, 12, 31, 22, 0)),
       "Occurs every 3 months(s) on day 15 of that month, every 4 hour(s) between 06:00:00 and 22:00:00"},
      {make(kFrequencyMonthlyRelative, 10, 1, kSubdayOnce, 0, t(2027, 1, 4, 18, 0), open, 16),
       "Occurs every 1 months(s) on the Last WeekEndDay of that month, at 18:00:00"},
      {make(kFrequencyMonthlyRelative, 3, 2, kSubdayOnce, 0, t(2027, 1, 4, 18, 0), open, 4),
       "Occurs every 2 months(s) on the 3rd Tuesday of that month, at 18:00:00"},
      {make(kFrequencyMonthlyRelative, 8, 1, 0, 0, t(2027, 1, 4), open, 1), "Occurs every 1 months(s) on the 1st Day of that month"},
      {make(kFrequencyMonthlyRelative, 9, 1, 0, 0, t(2027, 1, 4), open, 2),
       "Occurs every 1 months(s) on the 2nd WeekDay of that month"},
      {make(kFrequencyWeekly, 65, 1, 0, 0, t(2027, 1, 4), open), "Occurs every 1 week(s) on Sunday, Saturday"},
      {make(0, 0, 0, 0, 0, DateTime(), DateTime()), ""},
  };
  for (const auto& [schedule, text] : cases) EXPECT_EQ(schedule_description(schedule), text);
}

}  // namespace
}  // namespace corvane::reports
