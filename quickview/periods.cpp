/*
 * Holds the table of list periods and the text forms that the QuickView pages pass between
 * requests: "mm-dd-yyyy hh:nn:ss" times, quoted date ranges and position pieces. month_first is
 * the one parser behind all of them. period_bounds turns a period and today's date into the bounds
 * of a selection.
 */
#include "quickview/periods.h"

#include <charconv>

#include "data/text.h"

namespace corvane::quickview {
namespace {

using data::DateTime;

inline constexpr PeriodDef kPeriods[] = {
    {Period::today, "Today", "Today"},
    {Period::yesterday, "Yesterday", "Yesterday"},
    {Period::this_month, "ThisMonth", "This Month"},
    {Period::last_month, "LastMonth", "Last Month"},
    {Period::this_year, "ThisYear", "This Year"},
    {Period::older, "Older", "Older"},
    {Period::range, "Range", "Specified Date Range"},
};

// Takes the whole text as a decimal int; trailing characters or an empty text give nothing.
std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// from_chars would take a leading minus sign, so each date and time field must first pass this
// plain-digit test.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "mm-dd-yyyy" and "hh:nn:ss" as the pages write them; an impossible date or time is refused
// rather than rolled over into another day.
std::optional<DateTime> month_first(std::string_view date, std::string_view time) {
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
  const std::string_view parts[] = {date.substr(0, 2), date.substr(3, 2), date.substr(6, 4),
                                    time.substr(0, 2), time.substr(3, 2), time.substr(6, 2)};
  for (std::string_view part : parts)
    if (!all_digits(part)) return std::nullopt;
  // Each part has passed all_digits and has at most four digits, so none of these reads can fail.
  const int month = *number(parts[0]), day = *number(parts[1]), year = *number(parts[2]);
  const int hour = *number(parts[3]), minute = *number(parts[4]), second = *number(parts[5]);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  const DateTime value = DateTime::from_parts(year, static_cast<unsigned>(month), static_cast<unsigned>(day), hour,
                                              minute, second);
  if (value.day() != static_cast<unsigned>(day)) return std::nullopt;  // 31 April and the like
  return value;
}

}  // namespace

std::span<const PeriodDef> periods() { return kPeriods; }

std::optional<DateTime> parse_event_time(std::string_view date, std::string_view time) {
  return month_first(date, time);
}

const PeriodDef& period_def(Period period) {
  for (const PeriodDef& def : kPeriods)
    if (def.period == period) return def;
  // An unlisted period falls back to the first entry, Today.
  return kPeriods[0];
}

// Matches the name used in events ("ThisMonth"), not the link text ("This Month").
std::optional<Period> find_period(std::string_view name) {
  for (const PeriodDef& def : kPeriods)
    if (data::same_text(def.name, name)) return def.period;
  return std::nullopt;
}

std::string format_date_range(const DateRange& range) {
  std::string text;
  // 47 = two outer quotes (2) + two 19-character times (38) + the 7-character "\" AND \""
  // separator.
  text.reserve(47);
  text += '"';
  text += range.start.format("mm-dd-yyyy hh:nn:ss");
  text += "\" AND \"";
  text += range.end.format("mm-dd-yyyy hh:nn:ss");
  text += '"';
  return text;
}

std::optional<DateRange> parse_date_range(std::string_view text) {
  // Offsets: the start date is at 1–10 and its time at 12–19, the separator at 20–26, the end date
  // at 27–36 and its time at 38–45.
  if (text.size() != 47 || text[0] != '"' || text.substr(20, 7) != "\" AND \"" || text[46] != '"')
    return std::nullopt;
  const auto start = month_first(text.substr(1, 10), text.substr(12, 8));
  const auto end = month_first(text.substr(27, 10), text.substr(38, 8));
  if (!start || !end) return std::nullopt;
  return DateRange{*start, *end};
}

// Today, This Month and This Year leave the end open. Older sets only the third value, the first
// of the year. For today 03-15-2026, Yesterday is 03-14 00:00:00 to 03-14 23:59:59, and Last Month
// is 02-01 00:00:00 to the first of March minus one second.
TimeBounds period_bounds(Period period, const DateTime& today, const std::optional<DateRange>& range) {
  const DateTime day = today.date_only();
  const DateTime first_of_month = DateTime::from_parts(day.year(), day.month(), 1);
  const DateTime first_of_year = DateTime::from_parts(day.year(), 1, 1);
  switch (period) {
    case Period::today:
      return {day, std::nullopt, std::nullopt};
    case Period::yesterday:
      return {day.add_days(-1), day.add_seconds(-1), std::nullopt};
    case Period::this_month:
      return {first_of_month, std::nullopt, std::nullopt};
    case Period::last_month: {
      const DateTime month_ago = day.add_months(-1);
      return {DateTime::from_parts(month_ago.year(), month_ago.month(), 1), first_of_month.add_seconds(-1),
              std::nullopt};
    }
    case Period::this_year:
      return {first_of_year, std::nullopt, std::nullopt};
    case Period::older:
      return {std::nullopt, std::nullopt, first_of_year};
    case Period::range:
      // A range period without a readable range gives empty bounds.
      if (!range) return {};
      return {range->start, range->end, std::nullopt};
  }
  return {};
}

// A text without "than" is not a position, so the list starts from the beginning. For example,
// "lessthan_03-15-2026_14:05:09_42" splits into four pieces and gives at_or_before, that time and
// row 42. `position` is written only when the result is valid.
PositionParse parse_position(std::string_view text, Position& position) {
  if (text.find("than") == std::string_view::npos) return PositionParse::none;
  const std::vector<std::string_view> pieces = data::split(text, '_');
  if (pieces.size() < 2) return PositionParse::none;
  if (pieces.size() != 4) return PositionParse::invalid;
  const auto time = month_first(pieces[1], pieces[2]);
  std::int64_t row = 0;
  const auto [ptr, ec] = std::from_chars(pieces[3].data(), pieces[3].data() + pieces[3].size(), row);
  if (!time || ec != std::errc{} || ptr != pieces[3].data() + pieces[3].size() || pieces[3].empty())
    return PositionParse::invalid;
  // Any valid position that does not start with "greaterthan_" is read as at_or_before.
  position.direction = text.starts_with("greaterthan_") ? Position::Direction::at_or_after
                                                          : Position::Direction::at_or_before;
  position.time = *time;
  position.row = row;
  return PositionParse::valid;
}

// Produces the form that parse_position reads; the underscore between date and time is what yields
// its four pieces.
std::string next_position(const DateTime& time, std::int64_t row) {
  return "lessthan_" + time.format("mm-dd-yyyy_hh:nn:ss") + "_" + std::to_string(row);
}

}  // namespace corvane::quickview
