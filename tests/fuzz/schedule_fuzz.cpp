// The next run of a schedule of any shape, as a [Task Schedule] row can hold it: every
// frequency, interval, day mask, ordinal and recurrence (the ones the pages never store as
// well), start and end from year 100 to 9999, now from 1900. next_run answers without a long search, and
// what it answers is what it promises: no run, or the first moment later than now at which the
// schedule runs by a reading of its rules written apart from it, within the days this checks.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "data/datetime.h"
#include "reports/schedule.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using data::DateTime;
using namespace corvane::reports;

namespace {

constexpr std::int64_t kDay = 86400;
// The days after now within which the check looks for an earlier run than the one answered.
constexpr std::int64_t kCheckedDays = 40;

const std::int64_t kEarliest = DateTime::from_parts(100, 1, 1).seconds();
const std::int64_t kLatest = DateTime::from_parts(9999, 12, 31, 23, 59, 59).seconds();
// The server's clock is later than the date-time 0 that stands for no next run.
const std::int64_t kEarliestNow = DateTime::from_parts(1900, 1, 1).seconds();

std::int64_t day_of(std::int64_t seconds) { return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay); }
DateTime midnight(std::int64_t day) { return DateTime::from_seconds(day * kDay); }

std::int64_t fuzzed_number(FuzzedDataProvider& provider, std::int64_t low, std::int64_t high) {
  switch (provider.ConsumeIntegralInRange(0, 3)) {
    case 0: return provider.ConsumeIntegral<std::int64_t>();
    case 1: return provider.ConsumeIntegralInRange<std::int64_t>(-2, 2);
    default: return provider.ConsumeIntegralInRange<std::int64_t>(low, high);
  }
}

DateTime fuzzed_time(FuzzedDataProvider& provider, std::int64_t earliest = kEarliest) {
  return DateTime::from_seconds(provider.ConsumeIntegralInRange(earliest, kLatest));
}

Schedule fuzzed_schedule(FuzzedDataProvider& provider) {
  static constexpr std::int64_t kTypes[] = {kFrequencyOnce,    kFrequencyDaily, kFrequencyWeekly, kFrequencyMonthly,
                                            kFrequencyMonthlyRelative, 64, 128, 0};
  static constexpr std::int64_t kSubdayTypes[] = {kSubdayOnce, kSubdayMinutes, kSubdayHours, 0, 2};
  Schedule s;
  s.frequency_type = provider.ConsumeBool() ? kTypes[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)]
                                            : provider.ConsumeIntegral<std::int64_t>();
  s.frequency_interval = fuzzed_number(provider, 1, 127);
  s.subday_type = kSubdayTypes[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kSubdayTypes) - 1)];
  s.subday_interval = fuzzed_number(provider, 1, 1440);
  s.relative_interval = fuzzed_number(provider, 0, 16);
  s.recurrence_factor = fuzzed_number(provider, 1, 99);
  s.active_start = fuzzed_time(provider);
  // Mostly an end after the start, as the pages store it; sometimes any.
  s.active_end = provider.ConsumeBool() ? DateTime::from_parts(9999, 12, 31, provider.ConsumeIntegralInRange(0, 23),
                                                                provider.ConsumeIntegralInRange(0, 59))
                                        : fuzzed_time(provider);
  s.disabled = provider.ConsumeIntegralInRange(0, 7) == 0;
  return s;
}

// ---------------------------------------------------------------------------------------------
// The rules read apart from reports/schedule.cpp

int length_of_month(int year, unsigned month) {
  const DateTime first_of_next = month == 12 ? DateTime::from_parts(year + 1, 1, 1) : DateTime::from_parts(year, month + 1, 1);
  return static_cast<int>(first_of_next.add_days(-1).day());
}

bool is_weekend(const DateTime& day) { return day.weekday() == 1 || day.weekday() == 7; }

std::optional<unsigned> relative_day(const Schedule& s, const DateTime& date) {
  if (s.frequency_interval < 1 || s.frequency_interval > 10) return std::nullopt;
  unsigned matching[31];
  std::size_t count = 0;
  for (int d = 1; d <= length_of_month(date.year(), date.month()); ++d) {
    const DateTime day = DateTime::from_parts(date.year(), date.month(), static_cast<unsigned>(d));
    const bool matches = s.frequency_interval <= 7   ? day.weekday() == s.frequency_interval
                         : s.frequency_interval == 8 ? true
                         : s.frequency_interval == 9 ? !is_weekend(day)
                                                     : is_weekend(day);
    if (matches) matching[count++] = static_cast<unsigned>(d);
  }
  if (s.relative_interval == kRelativeLast) return matching[count - 1];
  for (std::size_t n = 0; n < 4; ++n) {
    if (s.relative_interval == (std::int64_t{1} << n)) return n < count ? std::optional(matching[n]) : std::nullopt;
  }
  return std::nullopt;
}

bool reference_runs_on(const Schedule& s, const DateTime& day) {
  const std::int64_t every = s.recurrence_factor < 1 ? 1 : s.recurrence_factor;
  const std::int64_t months =
      (std::int64_t{day.year()} - s.active_start.year()) * 12 + day.month() - s.active_start.month();
  switch (s.frequency_type) {
    case kFrequencyDaily:
      return (day_of(day.seconds()) - day_of(s.active_start.seconds())) % s.frequency_interval == 0;
    case kFrequencyWeekly: {
      const std::int64_t weeks = (day_of(day.seconds()) - (day.weekday() - 1) -
                                  (day_of(s.active_start.seconds()) - (s.active_start.weekday() - 1))) / 7;
      return weeks % every == 0 && ((s.frequency_interval >> (day.weekday() - 1)) & 1) == 1;
    }
    case kFrequencyMonthly:
      return months % every == 0 && static_cast<std::int64_t>(day.day()) == s.frequency_interval;
    case kFrequencyMonthlyRelative:
      return months % every == 0 && relative_day(s, day) == day.day();
    default:
      return false;
  }
}

// The seconds between runs within a day: none (only the start's time), or every n minutes or
// hours; a step of a day or more leaves the start's time alone.
std::int64_t step_of(const Schedule& s) {
  if (s.subday_interval <= 0) return 0;
  if (s.subday_type == kSubdayMinutes) return s.subday_interval < 1440 ? s.subday_interval * 60 : kDay;
  if (s.subday_type == kSubdayHours) return s.subday_interval < 24 ? s.subday_interval * 3600 : kDay;
  return 0;
}

std::int64_t time_of_day(const DateTime& t) { return t.seconds() - day_of(t.seconds()) * kDay; }

// Whether the schedule runs at that second of a day it runs on: at its start's time, and with
// a step every step after it up to the end's time.
bool runs_at_time(const Schedule& s, std::int64_t time) {
  const std::int64_t start = time_of_day(s.active_start);
  const std::int64_t step = step_of(s);
  if (step == 0) return time == start;
  return time >= start && time <= time_of_day(s.active_end) && (time - start) % step == 0;
}

bool in_period(const Schedule& s, std::int64_t day) {
  return day >= day_of(s.active_start.seconds()) && day <= day_of(s.active_end.seconds());
}

bool reference_runs_at(const Schedule& s, const DateTime& moment) {
  const std::int64_t day = day_of(moment.seconds());
  return in_period(s, day) && reference_runs_on(s, midnight(day)) && runs_at_time(s, moment.seconds() - day * kDay);
}

// The first run later than `after` on the day, by the reference; nothing when there is none.
std::optional<std::int64_t> first_reference_run(const Schedule& s, std::int64_t day, std::int64_t after) {
  if (!in_period(s, day) || !reference_runs_on(s, midnight(day))) return std::nullopt;
  const std::int64_t step = step_of(s);
  for (std::int64_t time = time_of_day(s.active_start); time < kDay; time += step) {
    if (!runs_at_time(s, time)) break;
    if (day * kDay + time > after) return day * kDay + time;
    if (step == 0) break;
  }
  return std::nullopt;
}

std::string describe(const Schedule& s, const DateTime& now) {
  return "type " + std::to_string(s.frequency_type) + " interval " + std::to_string(s.frequency_interval) +
         " subday " + std::to_string(s.subday_type) + "/" + std::to_string(s.subday_interval) + " relative " +
         std::to_string(s.relative_interval) + " every " + std::to_string(s.recurrence_factor) + " from " +
         s.active_start.iso() + " to " + s.active_end.iso() + (s.disabled ? " disabled" : "") + ", now " + now.iso();
}

void check(const Schedule& s, const DateTime& now, FuzzedDataProvider& provider) {
  (void)schedule_description(s);
  const DateTime next = next_run(s, now);
  const std::string what = describe(s, now);
  if (s.disabled || s.frequency_interval == 0) FUZZ_CHECK(!has_next_run(next), what);
  if (!has_next_run(next)) {
    FUZZ_CHECK(next == no_next_run(), what + ": " + next.iso());
  } else {
    FUZZ_CHECK(next > now, what + ": " + next.iso());
    FUZZ_CHECK(next >= s.active_start, what + ": " + next.iso());
    FUZZ_CHECK(day_of(next.seconds()) <= day_of(s.active_end.seconds()), what + ": " + next.iso());
    if (s.frequency_type == kFrequencyOnce) {
      FUZZ_CHECK(next == s.active_start, what + ": " + next.iso());
      return;
    }
    FUZZ_CHECK(reference_runs_at(s, next), what + ": " + next.iso() + " is no run");
    // From any moment before it, the same run is the next.
    FUZZ_CHECK(next_run(s, next.add_seconds(-1)) == next, what + ": " + next.iso());
    const std::int64_t gap = next.seconds() - now.seconds();
    const DateTime later = now.add_seconds(provider.ConsumeIntegralInRange<std::int64_t>(0, gap - 1));
    FUZZ_CHECK(next_run(s, later) == next, what + ": " + next.iso() + " but from " + later.iso() + " " +
                                               next_run(s, later).iso());
  }
  if (s.frequency_type == kFrequencyOnce || s.disabled || s.frequency_interval == 0) return;
  // No run of the reference comes before the answer within the checked days (nor at all
  // within them when there is no answer, while the twenty years ahead are not reached).
  const std::int64_t today = day_of(now.seconds());
  const std::int64_t until = has_next_run(next) ? std::min(day_of(next.seconds()), today + kCheckedDays) : today + kCheckedDays;
  for (std::int64_t day = today; day <= until; ++day) {
    const std::optional<std::int64_t> run = first_reference_run(s, day, now.seconds());
    if (!run) continue;
    FUZZ_CHECK(has_next_run(next) && next.seconds() <= *run,
               what + ": " + next.iso() + " but it runs at " + DateTime::from_seconds(*run).iso());
    break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const Schedule schedule = fuzzed_schedule(provider);
  // Mostly a now near the start, where the runs are.
  DateTime now = fuzzed_time(provider, kEarliestNow);
  if (provider.ConsumeBool())
    now = DateTime::from_seconds(std::clamp(schedule.active_start.seconds() +
                                                provider.ConsumeIntegralInRange<std::int64_t>(-40 * kDay, 400 * kDay),
                                            kEarliestNow, kLatest));
  check(schedule, now, provider);
  return 0;
}
