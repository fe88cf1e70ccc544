#include "frame/global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/indentation.h"

namespace corvane::frame {
namespace {

std::string configuration_with(std::size_t position, char c) {
  std::string text(position, '0');
  text[position - 1] = c;
  return text;
}

TEST(ProfileFlag, ReadsTheCharacterAtItsPositionAgainstTheMask) {
  struct Case {
    std::int32_t position;
    std::int16_t mask;
    std::string configuration;
    bool expected;
  };
  const Case cases[] = {
      {3713, 1, "", false},                             // empty configuration
      {3713, 1, configuration_with(3713, '1'), true},   // code 49 has bit 1
      {3713, 1, configuration_with(3713, '0'), false},  // code 48 has not
      {3713, 3, configuration_with(3713, '3'), true},   // code 51 has bits 1 and 2
      {3713, 3, configuration_with(3713, '1'), false},  // bit 2 missing
      {3713, 1, std::string(3712, '1'), false},         // one character too short
      {1025, 1, std::string(1025, '1'), true},
      {1, 1, "1", true},
      {0, 1, "1", false},  // no character at position 0
      {5, 0, "1", true},   // a zero mask is always met
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fnProfileFlag(c.position, c.mask, c.configuration), c.expected)
        << "position " << c.position << " mask " << c.mask << " length " << c.configuration.size();
  }
}

TEST(BitRoutines, BitsSetAndBitPosition) {
  for (std::int32_t value : {0, 1, 6, 255, -1}) EXPECT_TRUE(fnBitsSet(0, value)) << value;
  EXPECT_TRUE(fnBitsSet(6, 7));
  EXPECT_FALSE(fnBitsSet(6, 5));
  EXPECT_TRUE(fnBitsSet(-1, -1));

  struct Case {
    std::int32_t value;
    std::int16_t position;
  };
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{8, 4}, Case{1 << 30, 31}, Case{6, 0}, Case{0, 0}, Case{-8, 0},
                 Case{INT32_MIN, 0}}) {
    EXPECT_EQ(fnBitPosition(c.value), c.position) << c.value;
  }
}

TEST(CalendarRoutines, CountWeekdaysAndWeekendDays) {
  using data::DateTime;
  struct Case {
    DateTime date;
    int weekdays_to_date, weekdays_in_month, weekend_to_date, weekend_in_month;
  };
  const Case cases[] = {
      // February 2009 (not a leap year) starts on a Sunday: 28 days, 20 weekdays.
      {DateTime::from_parts(2009, 2, 1), 0, 20, 1, 8},
      {DateTime::from_parts(2009, 2, 28), 20, 20, 8, 8},
      // February 2008 (a leap year) has 29 days and starts on a Friday.
      {DateTime::from_parts(2008, 2, 29), 21, 21, 8, 8},
      {DateTime::from_parts(2008, 2, 4), 2, 21, 2, 8},
      // February 2100 is not a leap year.
      {DateTime::from_parts(2100, 2, 15), 11, 20, 4, 8},
      // 31-day month: March 2009 starts on a Sunday.
      {DateTime::from_parts(2009, 3, 31), 22, 22, 9, 9},
      // April 2009 has 30 days; day 31 must not roll into May.
      {DateTime::from_parts(2009, 4, 30), 22, 22, 8, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fnWeekdaysToDate(c.date), c.weekdays_to_date) << c.date.iso();
    EXPECT_EQ(fnWeekdaysInMonth(c.date), c.weekdays_in_month) << c.date.iso();
    EXPECT_EQ(fnWeekendDaysToDate(c.date), c.weekend_to_date) << c.date.iso();
    EXPECT_EQ(fnWeekendDaysInMonth(c.date), c.weekend_in_month) << c.date.iso();
  }
}

TEST(Quote, WrapsInDoubleQuotesWithoutEscaping) {
  EXPECT_EQ(fnQuote(""), "\"\"");
  EXPECT_EQ(fnQuote("a\"b"), "\"a\"b\"");
  const std::string quoted = fnQuote("\"");
  EXPECT_EQ(std::count(quoted.begin(), quoted.end(), '"'), 3);
}

TEST(Indent, TabsOnlyOnceTheSwitchIsOn) {
  // The switch is process-wide and starts off; this test binary never turns it on elsewhere
  // before this point because test order within the file is fixed.
  if (!host::indentation_is_on()) {
    EXPECT_EQ(fnIndent(2, 1), "");
  }
  host::switch_indentation_on();
  EXPECT_EQ(fnIndent(2, 1), "\t\t\t");
  EXPECT_EQ(fnIndent(0, 0), "");
}

}  // namespace
}  // namespace corvane::frame
