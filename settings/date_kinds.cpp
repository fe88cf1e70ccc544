/*
 * Turns a stored "Date/Time Origination" value into a range of moments on the day a report runs. A
 * kind name from kDateKinds (not kind 0) is matched without regard to letter case and resolved by
 * named_range against today; any other value is parsed as a fixed "Between … and …" text.
 * digits_at and date_time_at read the fixed-width "yyyy-mm-dd hh:nn:ss" fields, and days widens a
 * pair of days to whole days. No state is shared: each range comes from today's date, or from
 * earliest_record_day for the open ones.
 */
#include "settings/date_kinds.h"

#include "data/text.h"

namespace corvane::settings {
namespace {

using data::DateTime;

// The seconds of a day less one (24 × 60 × 60 − 1), so adding it to a midnight gives 23:59:59 of
// that same day.
constexpr std::int64_t kLastSecond = 86399;

// The number of `count` digits at the 0-based position; nothing when anything else stands there.
std::optional<int> digits_at(std::string_view text, std::size_t position, std::size_t count) {
  // Checking the end against the size first keeps substr inside the text: position 2 and count 4
  // in a 4-character text give nothing.
  if (position + count > text.size()) return std::nullopt;
  int value = 0;
  for (char c : text.substr(position, count)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Decimal accumulation: "0420" gives 420; with the counts of 2 and 4 used here the value stays
    // at most 9999.
    value = value * 10 + (c - '0');
  }
  return value;
}

DateRange days(const DateTime& first, const DateTime& last) {
  // The times of both arguments are dropped: the range runs from the first day's 00:00:00 to the
  // last day's 23:59:59, so both days are included.
  return {first.date_only(), last.date_only().add_seconds(kLastSecond)};
}

DateTime first_of_month(const DateTime& day) { return DateTime::from_parts(day.year(), day.month(), 1); }

DateTime first_of_year(const DateTime& day, int years_back = 0) { return DateTime::from_parts(day.year() - years_back, 1, 1); }

// "Between yyyy-mm-dd hh:nn:ss and yyyy-mm-dd hh:nn:ss".
std::optional<DateRange> between(std::string_view value) {
  static constexpr std::string_view kBetween = "Between ";
  static constexpr std::string_view kAnd = " and ";
  // The length must be exact: 8 + 19 + 5 + 19 = 51 characters. "Between " is compared ignoring
  // letter case, but " and " must match exactly.
  if (value.size() != kBetween.size() + 19 + kAnd.size() + 19 ||
      !data::same_text(value.substr(0, kBetween.size()), kBetween) ||
      value.substr(kBetween.size() + 19, kAnd.size()) != kAnd)
    return std::nullopt;
  const auto from = date_time_at(value, kBetween.size());
  // The second moment starts at 32, which is 8 + 19 + 5; date_time_at rejects either end if it is
  // not a real date and time.
  const auto to = date_time_at(value, kBetween.size() + 19 + kAnd.size());
  if (!from || !to) return std::nullopt;
  return DateRange{*from, *to};
}

DateRange named_range(int kind, const DateTime& today) {
  const DateTime day = today.date_only();
  const int weekday = day.weekday();  // Sunday = 1
  // Goes back weekday − 1 days: on a Wednesday (4) that is 3 days back, and on a Sunday it is
  // today itself.
  const DateTime last_sunday = day.add_days(-(weekday - 1));
  // Always strictly before today: on a Sunday it is the Sunday a week earlier.
  const DateTime sunday_before_today = weekday == 1 ? day.add_days(-7) : last_sunday;
  const DateTime this_month = first_of_month(day);
  const int quarter_month[] = {1, 4, 7, 10};
  switch (kind) {
    case 1: return days(day, day);
    case 2: return days(day.add_days(-1), day.add_days(-1));
    case 3: return days(last_sunday, day);
    case 4: return days(this_month, day);
    case 5: return days(first_of_year(day), day);
    case 6: return days(day.add_days(-7), day);
    // 28 days ending on sunday_before_today, the first being the Monday 27 days before it.
    case 7: return days(sunday_before_today.add_days(-27), sunday_before_today);
    case 8: return days(last_sunday.add_days(-7), last_sunday.add_days(-1));
    case 9: return days(this_month.add_months(-1), this_month.add_days(-1));
    case 10: return days(earliest_record_day(), day);
    case 11: return days(earliest_record_day(), day.add_days(-1));
    // Kinds 12 to 15 do not overlap: 0–30, 31–60 and 61–90 days back, then everything from 91 days
    // back to the earliest day.
    case 12: return days(day.add_days(-30), day);
    case 13: return days(day.add_days(-60), day.add_days(-31));
    case 14: return days(day.add_days(-90), day.add_days(-61));
    case 15: return days(earliest_record_day(), day.add_days(-91));
    case 16:
    case 17:
    case 18:
    case 19: {
      // Kinds 16 to 19 index quarter_month from 0 to 3: kind 18 starts in July, and adding 3
      // months then subtracting a day ends the range on 30 September.
      const DateTime first = DateTime::from_parts(day.year(), static_cast<unsigned>(quarter_month[kind - 16]), 1);
      return days(first, first.add_months(3).add_days(-1));
    }
    case 20: return days(first_of_year(day), DateTime::from_parts(day.year(), 6, 30));
    case 21: return days(DateTime::from_parts(day.year(), 7, 1), DateTime::from_parts(day.year(), 12, 31));
    // add_months(-12) gives the same day a year back, so kinds 22 and 23 end on last year's today.
    case 22: return days(this_month.add_months(-12), day.add_months(-12));
    case 23: return days(first_of_year(day, 1), day.add_months(-12));
    default: return days(day, day);
  }
}

}  // namespace

std::optional<DateTime> date_time_at(std::string_view text, std::size_t p) {
  // Only the digit fields are read, at fixed offsets from p; the separator positions between them
  // are skipped over.
  const auto y = digits_at(text, p, 4), mo = digits_at(text, p + 5, 2), d = digits_at(text, p + 8, 2);
  const auto h = digits_at(text, p + 11, 2), mi = digits_at(text, p + 14, 2), s = digits_at(text, p + 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const DateTime first = DateTime::from_parts(*y, static_cast<unsigned>(*mo), 1);
  // The month's last day is found as the first of the next month minus a day, so a 30 in February
  // is refused.
  if (first.add_months(1).add_days(-1).day() < static_cast<unsigned>(*d)) return std::nullopt;
  return DateTime::from_parts(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d), *h, *mi, *s);
}

DateTime earliest_record_day() { return DateTime::from_parts(1900, 1, 1); }

std::optional<DateRange> resolve_date_range(std::string_view stored_value, const DateTime& today) {
  const std::string_view value = data::trim(stored_value);
  for (const DateKind& kind : kDateKinds) {
    // Kind 0 is skipped because its name is a page label, never a stored value. A value that
    // matches no name falls through to between, which gives nothing if it fails too.
    if (kind.id > 0 && data::same_text(value, kind.name)) return named_range(kind.id, today);
  }
  return between(value);
}

}  // namespace corvane::settings
