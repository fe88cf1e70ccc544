// The date range each stored date kind gives on the day a report runs.
#include "settings/date_kinds.h"

#include <gtest/gtest.h>

namespace corvane::settings {
namespace {

using data::DateTime;

// One expected range: a stored kind string and the first and last day of the range, written as
// YYYY-MM-DD.
struct Case {
  std::string_view kind;
  std::string_view from;  // dates; the range runs from 00:00:00 to 23:59:59
  std::string_view to;
};

// Resolves each kind against the given today and compares both ends through iso(). The fixed times
// are appended, so the cases list dates only. The ASSERT returns from this helper at an unresolved
// kind, before range is dereferenced, and later cases in the list are skipped.
void expect_ranges(const DateTime& today, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const std::optional<DateRange> range = resolve_date_range(c.kind, today);
    ASSERT_TRUE(range) << c.kind;
    EXPECT_EQ(range->from.iso(), std::string(c.from) + " 00:00:00") << c.kind << " on " << today.iso();
    EXPECT_EQ(range->to.iso(), std::string(c.to) + " 23:59:59") << c.kind << " on " << today.iso();
  }
}

// The 04:30 time of day does not move any range. Worked numbers: 29 days back from 1 March reaches
// 1 February, so 30 days back is 31 January, which starts "Aged 0 To 30 Days". 60 days back is 1
// January, which starts "Aged 31 To 60 Days", and that range ends on 30 January, 31 days back.
// "Last 7 Days" reaches 23 February across the leap day.
TEST(DateKinds, EveryNamedKindOnTheDayAfterALeapDay) {
  // Wednesday 1 March 2028, the day after 29 February.
  expect_ranges(DateTime::from_parts(2028, 3, 1, 4, 30),
                {{"Today", "2028-03-01", "2028-03-01"},
                 {"Yesterday", "2028-02-29", "2028-02-29"},
                 {"Week To Date From Sunday", "2028-02-27", "2028-03-01"},
                 {"Month To Date", "2028-03-01", "2028-03-01"},
                 {"Year To Date", "2028-01-01", "2028-03-01"},
                 {"Last 7 Days", "2028-02-23", "2028-03-01"},
                 {"Last 4 Weeks To Sunday", "2028-01-31", "2028-02-27"},
                 {"Last Full Week", "2028-02-20", "2028-02-26"},
                 {"Last Full Month", "2028-02-01", "2028-02-29"},
                 {"All Dates To Today", "1900-01-01", "2028-03-01"},
                 {"All Dates To Yesterday", "1900-01-01", "2028-02-29"},
                 {"Aged 0 To 30 Days", "2028-01-31", "2028-03-01"},
                 {"Aged 31 To 60 Days", "2028-01-01", "2028-01-30"},
                 {"Aged 61 To 90 Days", "2027-12-02", "2027-12-31"},
                 {"Over 90 Days", "1900-01-01", "2027-12-01"},
                 {"Calendar 1st Quarter", "2028-01-01", "2028-03-31"},
                 {"Calendar 2nd Quarter", "2028-04-01", "2028-06-30"},
                 {"Calendar 3rd Quarter", "2028-07-01", "2028-09-30"},
                 {"Calendar 4th Quarter", "2028-10-01", "2028-12-31"},
                 {"Calendar 1st Half", "2028-01-01", "2028-06-30"},
                 {"Calendar 2nd Half", "2028-07-01", "2028-12-31"},
                 {"Last Year (MTD)", "2027-03-01", "2027-03-01"},
                 {"Last Year (YTD)", "2027-01-01", "2027-03-01"}});
}

// On 29 February the one-year-back ranges end on 28 February 2027. "Last 4 Weeks To Sunday" on
// Sunday 3 January ends on the previous Sunday, 27 December, and starts 27 days earlier, on 30
// November. A time of 23:59:59 still gives ranges for that same date.
TEST(DateKinds, LeapDayMonthEndsAndASundayAtTheTurnOfTheYear) {
  // Tuesday 29 February 2028: last year has no such day.
  expect_ranges(DateTime::from_parts(2028, 2, 29),
                {{"Last Year (MTD)", "2027-02-01", "2027-02-28"},
                 {"Last Year (YTD)", "2027-01-01", "2027-02-28"},
                 {"Last Full Month", "2028-01-01", "2028-01-31"},
                 {"Month To Date", "2028-02-01", "2028-02-29"}});
  // Sunday 3 January 2027: the week to date is the day itself; the last full week and the
  // last four weeks end before it, across the new year.
  expect_ranges(DateTime::from_parts(2027, 1, 3, 23, 59, 59),
                {{"Week To Date From Sunday", "2027-01-03", "2027-01-03"},
                 {"Last Full Week", "2026-12-27", "2027-01-02"},
                 {"Last 4 Weeks To Sunday", "2026-11-30", "2026-12-27"},
                 {"Last Full Month", "2026-12-01", "2026-12-31"},
                 {"Year To Date", "2027-01-01", "2027-01-03"},
                 {"Last 7 Days", "2026-12-27", "2027-01-03"}});
}

TEST(DateKinds, ARangeAsStoredAndValuesThatAreNone) {
  const DateTime today = DateTime::from_parts(2028, 3, 1);
  // A stored range keeps its own two timestamps exactly, whatever today is.
  const auto range = resolve_date_range("Between 2009-01-31 00:00:00 and 2009-02-28 23:59:59", today);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->from.iso(), "2009-01-31 00:00:00");
  EXPECT_EQ(range->to.iso(), "2009-02-28 23:59:59");
  // Surrounding spaces and lower case are accepted for a named kind.
  EXPECT_TRUE(resolve_date_range("  today ", today));
  // Each of these gives no range: an empty string, an unknown or non-resolving kind, an impossible
  // 30 February, an end with no time, and "or" in place of "and".
  for (std::string_view bad : {"", "Tomorrow", "Specify Date Range", "Between 2009-02-30 00:00:00 and 2009-03-01 00:00:00",
                               "Between 2009-01-31 00:00:00 and 2009-02-28", "Between 2009-01-31 00:00:00 or 2009-02-28 23:59:59"})
    EXPECT_FALSE(resolve_date_range(bad, today)) << bad;
}

}  // namespace
}  // namespace corvane::settings
