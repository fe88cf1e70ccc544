/*
 * Small helpers of the page frame: indentation tabs, quoting, bit tests on a configuration's
 * characters, and counts of weekdays and weekend days in a month. All four date counters share one
 * loop, parameterised by the kind of day and the span.
 */
#include "frame/global.h"

#include "host/indentation.h"

namespace corvane::frame {
namespace {

enum class DayKind { weekday, weekend };
enum class Span { to_date, whole_month };

// Weekday names in the server's language begin with "S" on Saturday and Sunday.
inline constexpr std::string_view kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

std::int16_t count_days(const data::DateTime& date, DayKind kind, Span span) {
  std::int16_t count = 0;
  for (unsigned d = 1; d <= 31; ++d) {
    data::DateTime day = data::DateTime::from_parts(date.year(), date.month(), d);
    // Days 29 to 31 of short months roll over into the next month and are skipped.
    if (day.month() == date.month()) {
      // The name array starts at Sunday and weekday() is taken as 1 for Sunday; a name beginning
      // with 'S' marks Saturday or Sunday.
      bool weekend = kWeekdayNames[day.weekday() - 1].front() == 'S';
      if (weekend == (kind == DayKind::weekend)) ++count;
    }
    // The to-date span stops after the date's own day, so 10 March counts days 1 to 10.
    if (span == Span::to_date && d == date.day()) break;
  }
  return count;
}

}  // namespace

std::string fnIndent(std::int16_t depth, std::int16_t base) {
  std::string tabs;
  append_indent(tabs, depth, base);
  return tabs;
}


std::string fnQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// True when every bit of the mask is also set in the value. Mask 5 with value 7 gives 7 == 7,
// true; with value 6 it gives 7 != 6, false.
bool fnBitsSet(std::int32_t mask, std::int32_t value) { return (mask | value) == value; }

bool fnProfileFlag(std::int32_t position, std::int16_t mask, std::string_view configuration) {
  if (configuration.empty()) return false;
  int code = 0;
  // A position outside the configuration leaves code 0, so only a mask of 0 is met.
  if (position >= 1 && static_cast<std::size_t>(position) <= configuration.size())
    code = static_cast<unsigned char>(configuration[static_cast<std::size_t>(position) - 1]);
  return fnBitsSet(mask, code);
}

std::int16_t fnBitPosition(std::int32_t value) {
  // Only the powers of two that fit the argument can match; 2^31 and above never do.
  for (int i = 0; i < 31; ++i) {
    // For example 8 is 2^3 and gives 4.
    if ((std::int64_t{1} << i) == value) return static_cast<std::int16_t>(i + 1);
  }
  return 0;
}

std::int16_t fnWeekdaysToDate(const data::DateTime& date) {
  return count_days(date, DayKind::weekday, Span::to_date);
}
std::int16_t fnWeekdaysInMonth(const data::DateTime& date) {
  return count_days(date, DayKind::weekday, Span::whole_month);
}
std::int16_t fnWeekendDaysToDate(const data::DateTime& date) {
  return count_days(date, DayKind::weekend, Span::to_date);
}
std::int16_t fnWeekendDaysInMonth(const data::DateTime& date) {
  return count_days(date, DayKind::weekend, Span::whole_month);
}

}  // namespace corvane::frame
