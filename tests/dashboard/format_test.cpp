// The texts of the dashboard's cells and bars, the stored day, and the chart keys against the
// record codes.
#include <gtest/gtest.h>

#include "dashboard/dashboard.h"
#include "dashboard/queries.h"
#include "quickview/field_dictionary.h"

namespace corvane::dashboard {
namespace {

TEST(DurationText, HoursMinutesAndSecondsWithTwoDigitsAtLeast) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "00:00:00"},      {59, "00:00:59"},      {60, "00:01:00"},       {3599, "00:59:59"},
      {3600, "01:00:00"},   {86399, "23:59:59"},   {90061, "25:01:01"},    {360000, "100:00:00"},
      {-61, "-00:01:01"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(seconds), text) << seconds;
}

TEST(CostText, TwoDecimalsRoundedHalfAwayFromZero) {
  const std::pair<double, std::string> cases[] = {
      {0.0, "0.00"},     {12.5, "12.50"},   {0.125, "0.13"},   {1.005, "1.01"},   {1.0049, "1.00"},
      {2.675, "2.68"},   {1234.5678, "1234.57"}, {-1.5, "-1.50"}, {-0.004, "0.00"}, {0.1 + 0.2, "0.30"},
  };
  for (const auto& [cost, text] : cases) EXPECT_EQ(cost_text(cost), text) << cost;
}

TEST(BarWidth, ShareOfTheLargestTimes200AsUnroundedDecimal) {
  struct Case {
    std::int64_t count, largest;
    std::optional<std::string> width;
  };
  const Case cases[] = {
      {3, 3, "200"},
      {1, 3, "66.6666666666667"},
      {2, 3, "133.333333333333"},
      {1, 2, "100"},
      {0, 5, "0"},
      {1, 8, "25"},
      {0, 0, std::nullopt},  // no bar at all when the chart has no calls
  };
  for (const Case& c : cases) EXPECT_EQ(bar_width(c.count, c.largest), c.width) << c.count << "/" << c.largest;
}

TEST(StoredDay, OnlyAQuotedMonthFirstDayIsADay) {
  EXPECT_EQ(stored_day("\"03-05-2009\""), data::DateTime::from_parts(2009, 3, 5));
  EXPECT_EQ(stored_day("\"12-31-9999\""), data::DateTime::from_parts(9999, 12, 31));
  EXPECT_EQ(stored_day_text(data::DateTime::from_parts(2009, 3, 5, 13, 14, 15)), "\"03-05-2009\"");
  const std::string_view refused[] = {
      "",
      "03-05-2009",                     // without its quotes
      "\"3-5-2009\"",                   // not two digits each
      "\"02-30-2009\"",                 // no such day
      "\"13-01-2009\"",                 // no such month
      "\"2009-03-05\"",                 // year first
      "\"03-05-2009\" OR 1=1 --",       // anything after the date
      "\"03/05/2009\"",
      "\"ab-cd-efgh\"",
  };
  for (std::string_view text : refused) EXPECT_EQ(stored_day(text), std::nullopt) << text;
}

// The chart keys are the stored codes of the record fields they count.
TEST(ChartCategories, KeysAreTheRecordCodesTheirLabelsName) {
  using quickview::code_label;
  using quickview::RecordCode;
  EXPECT_EQ(code_label(RecordCode::calls, "Direction", 1), "1 - Outbound");
  EXPECT_EQ(code_label(RecordCode::calls, "Direction", 2), "2 - Inbound");
  EXPECT_EQ(kDirectionCategories[0].key, "1");
  EXPECT_EQ(kDirectionCategories[1].key, "2");
  // [Internal] 1 (No) is an external call.
  EXPECT_EQ(code_label(RecordCode::calls, "Internal", 1), "1 - No");
  EXPECT_EQ(code_label(RecordCode::calls, "Internal", 2), "2 - Yes");
  EXPECT_EQ(kStatusCategories[0].label, "External");
  EXPECT_EQ(kStatusCategories[0].key, "1");
  EXPECT_EQ(code_label(RecordCode::calls, "Answer Status", 2), "2 - Yes");
  EXPECT_EQ(code_label(RecordCode::calls, "Billing Network Destination Category", 5), "5 - Regional");
  EXPECT_EQ(code_label(RecordCode::calls, "Billing Network Destination Category", 10), "10 - International");
}

}  // namespace
}  // namespace corvane::dashboard
