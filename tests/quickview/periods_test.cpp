/*
 * Checks the period rules the QuickView lists use: the time bounds each period gives on a given
 * day, the text form a picked date range takes in the session and how it parses back, period name
 * lookup, and the position text that paging links carry. Each check calls the functions directly
 * with fixed dates, so no database or session is involved.
 */
#include "quickview/periods.h"

#include <gtest/gtest.h>

namespace corvane::quickview {
namespace {

using data::DateTime;

// An absent bound prints as "-", so the expected tables can compare every bound as text.
std::string text(const std::optional<DateTime>& value) { return value ? value->iso() : "-"; }

TEST(PeriodBounds, EachPeriodGivesItsBoundsOnTheDay) {
  struct Case {
    Period period;
    DateTime today;
    const char* from;
    const char* to;
    const char* before;
  };
  const DateTime mid_march = DateTime::from_parts(2009, 3, 15, 10, 30, 0);
  const DateTime end_march = DateTime::from_parts(2008, 3, 31, 23, 0, 0);  // a leap year
  // Today, This Month and This Year set only a lower bound; Older sets only before, at the start
  // of the year; a January day's last month is December of the year before.
  const Case cases[] = {
      {Period::today, mid_march, "2009-03-15 00:00:00", "-", "-"},  // no upper bound
      {Period::yesterday, mid_march, "2009-03-14 00:00:00", "2009-03-14 23:59:59", "-"},
      {Period::this_month, mid_march, "2009-03-01 00:00:00", "-", "-"},
      {Period::last_month, mid_march, "2009-02-01 00:00:00", "2009-02-28 23:59:59", "-"},
      {Period::last_month, end_march, "2008-02-01 00:00:00", "2008-02-29 23:59:59", "-"},
      {Period::last_month, DateTime::from_parts(2009, 1, 10), "2008-12-01 00:00:00", "2008-12-31 23:59:59", "-"},
      {Period::this_year, mid_march, "2009-01-01 00:00:00", "-", "-"},
      {Period::older, mid_march, "-", "-", "2009-01-01 00:00:00"},
      {Period::range, mid_march, "-", "-", "-"},  // no range picked yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(period_def(c.period).name) + " on " + c.today.iso());
    // No picked range is passed, so Range gets no bounds at all.
    const TimeBounds bounds = period_bounds(c.period, c.today, std::nullopt);
    EXPECT_EQ(text(bounds.from), c.from);
    EXPECT_EQ(text(bounds.to), c.to);
    EXPECT_EQ(text(bounds.before), c.before);
  }
}

TEST(PeriodBounds, RangeComesFromTheSessionText) {
  const DateRange picked{DateTime::from_parts(2009, 3, 5, 8, 0, 0), DateTime::from_parts(2009, 3, 6, 17, 30, 0)};
  const std::string stored = format_date_range(picked);
  EXPECT_EQ(stored, "\"03-05-2009 08:00:00\" AND \"03-06-2009 17:30:00\"");
  // The offsets follow from the layout: a quote at 0, the 19 characters of date and time at 1 to
  // 19, then the closing quote, " AND " and the opening quote at 20 to 26, so the second value
  // starts at 27.
  EXPECT_EQ(stored.substr(1, 19), "03-05-2009 08:00:00");
  EXPECT_EQ(stored.substr(27, 19), "03-06-2009 17:30:00");
  const auto range = parse_date_range(stored);
  ASSERT_TRUE(range.has_value());
  // The day passed in has no effect for Range; only the parsed range sets the bounds.
  const TimeBounds bounds = period_bounds(Period::range, DateTime::from_parts(2010, 1, 1), range);
  EXPECT_EQ(text(bounds.from), "2009-03-05 08:00:00");
  EXPECT_EQ(text(bounds.to), "2009-03-06 17:30:00");

  // Refused: empty text, a short seconds field, 30 February, OR in place of AND, and anything
  // after the closing quote.
  for (const char* bad : {"", "\"03-05-2009 08:00:00\" AND \"03-06-2009 17:30:0\"",
                          "\"02-30-2009 08:00:00\" AND \"03-06-2009 17:30:00\"",
                          "\"03-05-2009 08:00:00\" OR  \"03-06-2009 17:30:00\"",
                          "\"03-05-2009 08:00:00\" AND \"03-06-2009 17:30:00\"; DROP"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_date_range(bad).has_value());
  }
}

TEST(PeriodNames, MatchWithoutRegardToCaseAndKeepTheLineOrder) {
  EXPECT_EQ(find_period("thismonth"), Period::this_month);
  EXPECT_EQ(find_period("Range"), Period::range);
  EXPECT_FALSE(find_period("Tomorrow").has_value());
  std::string line;
  // The link texts come in the order periods() returns them.
  for (const PeriodDef& p : periods()) line += std::string(p.link_text) + "|";
  EXPECT_EQ(line, "Today|Yesterday|This Month|Last Month|This Year|Older|Specified Date Range|");
}

TEST(PagingPosition, ReadsTheLinksPositionsAndRefusesOthers) {
  Position p{};
  // The first-page position reads forward from row 0.
  EXPECT_EQ(parse_position(kFirstPosition, p), PositionParse::valid);
  EXPECT_EQ(p.direction, Position::Direction::at_or_after);
  EXPECT_EQ(p.row, 0);

  const std::string next = next_position(DateTime::from_parts(2009, 3, 5, 17, 4, 9), 1234);
  EXPECT_EQ(next, "lessthan_03-05-2009_17:04:09_1234");
  ASSERT_EQ(parse_position(next, p), PositionParse::valid);
  EXPECT_EQ(p.direction, Position::Direction::at_or_before);
  EXPECT_EQ(p.time, DateTime::from_parts(2009, 3, 5, 17, 4, 9));
  EXPECT_EQ(p.row, 1234);

  // Empty text or a bare direction word counts as no position, not as a bad one.
  EXPECT_EQ(parse_position("", p), PositionParse::none);
  EXPECT_EQ(parse_position("lessthan", p), PositionParse::none);
  // Trailing text, a non-numeric row, month 13, hour 25 and a missing part are each invalid.
  for (const char* bad : {"lessthan_03-05-2009_17:04:09_1 OR 1=1", "lessthan_03-05-2009_17:04:09_x",
                          "lessthan_13-05-2009_17:04:09_1", "lessthan_03-05-2009_25:04:09_1", "lessthan_03-05-2009_1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_position(bad, p), PositionParse::invalid);
  }
}

}  // namespace
}  // namespace corvane::quickview
