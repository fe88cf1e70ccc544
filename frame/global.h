#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/datetime.h"
#include "host/indentation.h"

namespace corvane::frame {

// depth + base tabs while the indentation switch is on, nothing before.
std::string fnIndent(std::int16_t depth, std::int16_t base);
// The same tabs appended to a page, without a string of their own. Every line of a page
// starts with it, so it is inline and copies its tabs from a constant.
inline void append_indent(std::string& out, int depth, int base) {
  static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  if (!host::indentation_is_on()) return;
  const int tabs = depth + base;
  if (tabs <= 0) return;
  if (static_cast<std::size_t>(tabs) <= kTabs.size()) {
    out.append(kTabs.data(), static_cast<std::size_t>(tabs));
    return;
  }
  out.append(static_cast<std::size_t>(tabs), '\t');
}
// The text between double quotes, nothing inside escaped (callers escape values first).
std::string fnQuote(std::string_view text);
// True when every bit of the mask is set in the code of the configuration's character at
// the 1-based position; false for an empty configuration.
bool fnProfileFlag(std::int32_t position, std::int16_t mask, std::string_view configuration);
bool fnBitsSet(std::int32_t mask, std::int32_t value);
// 1 + i for the power of two 2^i equal to the value (0 <= i <= 63), 0 for anything else.
std::int16_t fnBitPosition(std::int32_t value);

// Days of the date's month up to and including its day (…ToDate) or in the whole month
// (…InMonth) whose weekday name does not (Weekdays) or does (WeekendDays) begin with "S".
std::int16_t fnWeekdaysToDate(const data::DateTime& date);
std::int16_t fnWeekdaysInMonth(const data::DateTime& date);
std::int16_t fnWeekendDaysToDate(const data::DateTime& date);
std::int16_t fnWeekendDaysInMonth(const data::DateTime& date);

}  // namespace corvane::frame
