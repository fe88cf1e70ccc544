#pragma once

// The periods of QuickView, the free date range kept in the session, and the paging
// positions carried in event names. Each becomes bounds on [Date/Time Origination] that the
// queries bind as parameters.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/datetime.h"

namespace corvane::quickview {

enum class Period { today, yesterday, this_month, last_month, this_year, older, range };

struct PeriodDef {
  Period period;
  std::string_view name;       // the event piece ("ThisMonth")
  std::string_view link_text;  // "This Month"
};

// In the order of the period line.
std::span<const PeriodDef> periods();
const PeriodDef& period_def(Period period);
// The period named by an event piece (letter case ignored); nothing for another word.
std::optional<Period> find_period(std::string_view name);

// The free range of the date page, kept in the session as "QuickViewDateRange".
struct DateRange {
  data::DateTime start;
  data::DateTime end;
};

// "\"mm-dd-yyyy hh:nn:ss\" AND \"mm-dd-yyyy hh:nn:ss\"": the start at characters 2 to 20 and
// the end at characters 28 to 46 (counting from 1), where other pages read them.
std::string format_date_range(const DateRange& range);
// Reads that shape back; nothing when the text is not one.
std::optional<DateRange> parse_date_range(std::string_view text);

// Bounds on [Date/Time Origination]; each is absent when the period sets none.
struct TimeBounds {
  std::optional<data::DateTime> from;    // at or after
  std::optional<data::DateTime> to;      // at or before
  std::optional<data::DateTime> before;  // strictly before
};

// The bounds of a period on the given day. Range takes the session's range; without one it
// sets no bounds.
TimeBounds period_bounds(Period period, const data::DateTime& today, const std::optional<DateRange>& range);

// The first-page position written by every link that starts a list.
inline constexpr std::string_view kFirstPosition = "greaterthan_01-01-1900_00:00:00_0";

// A date "mm-dd-yyyy" and a time "hh:nn:ss" as event names carry them; nothing for an
// impossible date or time.
std::optional<data::DateTime> parse_event_time(std::string_view date, std::string_view time);

// A paging position "lessthan_mm-dd-yyyy_hh:nn:ss_R" (the rows at or below a row, in list
// order) or "greaterthan_..." (the rows at or above it).
struct Position {
  enum class Direction { at_or_after, at_or_before };
  Direction direction;
  data::DateTime time;
  std::int64_t row;
};

enum class PositionParse { none, valid, invalid };

// Reads the position piece of an event. A piece without "than" or without "_" is no
// position (the first page); one that names no valid date, time and row is invalid.
PositionParse parse_position(std::string_view text, Position& position);

// "lessthan_" + the row's time as "mm-dd-yyyy_hh:nn:ss" + "_" + its row identifier.
std::string next_position(const data::DateTime& time, std::int64_t row);

}  // namespace corvane::quickview
