// The pure rules of the sign-on pages: logon hours, session duration, Windows identities.
#include <gtest/gtest.h>

#include "host/dispatch.h"
#include "signon/accounts.h"
#include "signon/logoff.h"
#include "signon/logon.h"

namespace corvane::signon {
namespace {

using data::DateTime;

// 168 allowed hours with one refused hour at the given position.
std::string hours_refusing(std::size_t position) {
  std::string hours(168, '1');
  hours[position] = '0';
  return hours;
}

TEST(LogonHours, RotationFollowsTheServerZone) {
  struct Case {
    int bias_minutes;
    std::size_t refused_at;  // where the hour stored at Sunday 00:00 UTC lands in local time
  };
  const Case cases[] = {
      {0, 0},       // UTC: used as stored
      {120, 2},     // two hours east: Sunday 02:00 local
      {-300, 163},  // five hours west: Saturday 19:00 local
      {330, 5},     // half hours are dropped
      {-59, 0},     // less than an hour: unchanged
      {-60, 167},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bias_minutes);
    EXPECT_EQ(rotate_logon_hours(hours_refusing(0), c.bias_minutes), hours_refusing(c.refused_at));
  }
  // East and west rotate in opposite directions, so they undo each other.
  std::string mixed;
  for (int i = 0; i < 168; ++i) mixed += static_cast<char>('0' + i % 7);
  EXPECT_EQ(rotate_logon_hours(rotate_logon_hours(mixed, 180), -180), mixed);
  EXPECT_NE(rotate_logon_hours(mixed, 180), rotate_logon_hours(mixed, -180));
  // A text of another length is left as it is.
  EXPECT_EQ(rotate_logon_hours("101", 120), "101");
  EXPECT_EQ(rotate_logon_hours("", -120), "");
}

TEST(LogonHours, HourOfTheLocalWeekIsTested) {
  const DateTime sunday_0010 = DateTime::from_parts(2024, 1, 7, 0, 10);
  const DateTime saturday_2330 = DateTime::from_parts(2024, 1, 13, 23, 30);
  const DateTime wednesday_1459 = DateTime::from_parts(2024, 1, 10, 14, 59);
  EXPECT_FALSE(logon_hour_allowed(hours_refusing(0), sunday_0010));
  EXPECT_TRUE(logon_hour_allowed(hours_refusing(0), saturday_2330));
  EXPECT_FALSE(logon_hour_allowed(hours_refusing(167), saturday_2330));
  EXPECT_FALSE(logon_hour_allowed(hours_refusing(3 * 24 + 14), wednesday_1459));
  EXPECT_TRUE(logon_hour_allowed(hours_refusing(3 * 24 + 15), wednesday_1459));
  // Any digit other than 0 allows the hour.
  EXPECT_TRUE(logon_hour_allowed(std::string(168, '7'), wednesday_1459));
}

TEST(LogonHours, StoredUtcHoursAreReadAtTheLocalHour) {
  // Refused at Sunday 00:00-00:59 UTC. A server one hour east sees that hour at 01:00 local.
  std::string local = rotate_logon_hours(hours_refusing(0), 60);
  EXPECT_TRUE(logon_hour_allowed(local, DateTime::from_parts(2024, 1, 7, 0, 30)));
  EXPECT_FALSE(logon_hour_allowed(local, DateTime::from_parts(2024, 1, 7, 1, 30)));
  // One hour west it falls on Saturday 23:00 local.
  local = rotate_logon_hours(hours_refusing(0), -60);
  EXPECT_FALSE(logon_hour_allowed(local, DateTime::from_parts(2024, 1, 13, 23, 30)));
  EXPECT_TRUE(logon_hour_allowed(local, DateTime::from_parts(2024, 1, 7, 0, 30)));
}

TEST(LogonHours, UnsetHoursAllowEveryHourAndDamagedHoursFail) {
  const DateTime now = DateTime::from_parts(2024, 1, 10, 9, 0);
  EXPECT_TRUE(logon_hour_allowed("", now));
  for (std::string damaged : {std::string("101"), std::string(167, '1'), std::string(169, '1'),
                              std::string(84, '1') + "x" + std::string(83, '1')}) {
    SCOPED_TRACE(damaged);
    EXPECT_THROW(logon_hour_allowed(damaged, now), host::Failure);
  }
}

TEST(SessionDuration, ShowsTimeOfDayAcrossMidnightAndDays) {
  struct Case {
    DateTime from, to;
    std::string text;
  };
  const Case cases[] = {
      {DateTime::from_parts(2024, 3, 9, 23, 59, 50), DateTime::from_parts(2024, 3, 10, 0, 0, 10), "00:00:20"},
      {DateTime::from_parts(2024, 3, 9, 8, 0, 0), DateTime::from_parts(2024, 3, 9, 9, 2, 3), "01:02:03"},
      {DateTime::from_parts(2024, 3, 9, 8, 0, 0), DateTime::from_parts(2024, 3, 9, 8, 0, 0), "00:00:00"},
      // 24 hours or more: only the remainder after whole days.
      {DateTime::from_parts(2024, 3, 9, 22, 0, 0), DateTime::from_parts(2024, 3, 11, 0, 30, 5), "02:30:05"},
      {DateTime::from_parts(2024, 2, 28, 23, 0, 0), DateTime::from_parts(2024, 2, 29, 23, 0, 0), "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(session_duration_text(c.from, c.to), c.text) << c.from.iso();
}

TEST(WindowsIdentity, BothFormsSplitIntoNameAndDomain) {
  struct Case {
    std::string identity;
    bool valid;
    std::string name, domain;
  };
  const Case cases[] = {
      {"CORP\\jdoe", true, "jdoe", "CORP"},
      {"jdoe@corp.example", true, "jdoe", "corp.example"},
      {"CORP\\sub\\jdoe", true, "sub\\jdoe", "CORP"},
      {"jdoe", false, "", ""},
      {"", false, "", ""},
      {"CORP\\", false, "", ""},
      {"@corp.example", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    auto identity = split_windows_identity(c.identity);
    ASSERT_EQ(identity.has_value(), c.valid);
    if (!identity) continue;
    EXPECT_EQ(identity->name, c.name);
    EXPECT_EQ(identity->domain, c.domain);
  }
}

}  // namespace
}  // namespace corvane::signon
