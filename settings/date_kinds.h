#pragma once

// The date kinds a report's date range is chosen from: a range of dates given on the page
// (kind 0), or a range named relative to the day the report runs, stored by its name.

#include <array>
#include <optional>
#include <string_view>

#include "data/datetime.h"

namespace corvane::settings {

struct DateKind {
  int id;
  std::string_view name;  // the page's label; the stored value for kinds 1 to 23
  std::string_view description;
};

inline constexpr std::string_view kAgedDescription =
    "Specifies a range of Date values that fall within a certain time period before the present date.";

inline constexpr std::array<DateKind, 24> kDateKinds = {{
    {0, "Specify Date Range",
     "Specifies a range of Date values between and including the days in the 'From Date' and 'To Date' specified "
     "above."},
    {1, "Today", "Specifies a range of Time values that includes every minute of Today."},
    {2, "Yesterday", "Specifies a range of Time values that includes every minute of Yesterday."},
    {3, "Week To Date From Sunday",
     "Specifies a range of Date values that includes all days from last Sunday to Today (including today)."},
    {4, "Month To Date",
     "Specifies a range of Date values that includes all dates from the first day of the month to today."},
    {5, "Year To Date",
     "Specifies a range of Date values that includes all days from the first day of the calendar year to today."},
    {6, "Last 7 Days",
     "Specifies a range of Date values that includes all dates from seven days ago to today (including today)."},
    {7, "Last 4 Weeks To Sunday",
     "Specifies a range of dates that includes the four weeks previous to last Sunday. A week begins on a Monday "
     "and ends on a Sunday."},
    {8, "Last Full Week",
     "Specifies a range of Date values that includes all dates from Sunday to Saturday of the previous week."},
    {9, "Last Full Month",
     "Specifies a range of Date values that includes all dates from the first to last day of the previous month."},
    {10, "All Dates To Today",
     "Specifies a range of Date values that includes every day up to and including the present day."},
    {11, "All Dates To Yesterday",
     "Specifies a range of Date values that includes every day up through the previous day. All Dates To "
     "Yesterday includes all dates before today, but does not include the present day."},
    {12, "Aged 0 To 30 Days", kAgedDescription},
    {13, "Aged 31 To 60 Days", kAgedDescription},
    {14, "Aged 61 To 90 Days", kAgedDescription},
    {15, "Over 90 Days",
     "Specifies a range of Date values that includes all values that are more than 90 days older than the current "
     "date."},
    {16, "Calendar 1st Quarter",
     "The first quarter of the calendar year includes all dates from January 1st through March 31st."},
    {17, "Calendar 2nd Quarter",
     "The second quarter of the calendar year includes all dates from April 1st through June 30th."},
    {18, "Calendar 3rd Quarter",
     "The third quarter of the calendar year includes all dates from July 1st through September 30th."},
    {19, "Calendar 4th Quarter",
     "The fourth quarter of the calendar year includes all dates from October 1st through December 31st."},
    {20, "Calendar 1st Half",
     "Specifies a range of Date values that includes all dates that fall within the first half of the current "
     "calendar year."},
    {21, "Calendar 2nd Half",
     "Specifies a range of Date values that includes all dates that fall within the second half of the current "
     "calendar year."},
    {22, "Last Year (MTD)",
     "Specifies a range of Date values in the previous year that matches the current month to date."},
    {23, "Last Year (YTD)",
     "Specifies a range of Date values that includes all dates in the last year, up to the current date last year."},
}};

consteval bool numbered_in_order() {
  for (std::size_t i = 0; i < kDateKinds.size(); ++i) {
    if (kDateKinds[i].id != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(numbered_in_order(), "a kind's id is its position");

// The keys of the "[Date]" section.
inline constexpr std::string_view kDateKey = "Date/Time Origination";
inline constexpr std::string_view kDateDescriptionKey = "Date Description";
inline constexpr std::string_view kSpecifyDaysKey = "Specify Certain Days of Week Only";
inline constexpr std::string_view kDaysOfWeekKey = "Days Of Week";

// The records a report covers: from the first moment to the last, both included.
struct DateRange {
  data::DateTime from;
  data::DateTime to;
};

// The date and time written "yyyy-mm-dd hh:nn:ss" at the position (from 0) of a text;
// nothing when the text is shorter or holds no real date and time there.
std::optional<data::DateTime> date_time_at(std::string_view text, std::size_t position);

// The first day any record can have, for the ranges open towards the past.
data::DateTime earliest_record_day();

// The range a stored "Date/Time Origination" value gives on the day a report runs: a named
// kind (letter case ignored) resolved against that day, whole days from 00:00:00 to 23:59:59,
// or a "Between … and …" range as it stands. Nothing for a value that is neither.
//
// Weeks: "Week To Date From Sunday" begins on the last Sunday (today on a Sunday); "Last Full
// Week" is the Sunday to Saturday before this week; "Last 4 Weeks To Sunday" is the four
// Monday-to-Sunday weeks that end on the last Sunday before today. "Last 7 Days" is seven days
// ago to today; the aged kinds count whole days back from today. A day that last year did not
// have (29 February) is read as the last day of its month.
std::optional<DateRange> resolve_date_range(std::string_view stored_value, const data::DateTime& today);

}  // namespace corvane::settings
