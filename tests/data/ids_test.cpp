/*
 * Checks the identifier, time-zone and password helpers. New ids must be braced upper-case GUID
 * text, unique over many calls, and format_id writes sixteen bytes in that shape. fnIsEmptyId
 * counts null, empty text and the null id as empty. The zone bias is checked under several TZ
 * settings, and password hashes are checked for salting and case-blind matching.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "data/ids.h"
#include "data/password.h"

namespace corvane::data {
namespace {

TEST(NewId, IsABracedUpperCaseGuidAndNewEachTime) {
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  // Each id is 38 characters, 32 hex digits plus four dashes and two braces, and all 1000 must
  // differ.
  for (int i = 0; i < 1000; ++i) {
    std::string id = fnNewId();
    ASSERT_EQ(id.size(), 38u);
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    ASSERT_FALSE(fnIsEmptyId(id));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(FormatId, WritesTwoDigitsForEveryByte) {
  const unsigned char bytes[16] = {0x00, 0x01, 0x0A, 0xFF, 0x0B, 0x0C, 0x00, 0x0D,
                                   0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0F};
  // Bytes are written in the order given, each as two upper-case hex digits, so 0x00 gives "00"
  // and 0x0A gives "0A".
  EXPECT_EQ(format_id(bytes), "{00010AFF-0B0C-000D-0102-03040506070F}");
  const unsigned char zero[16] = {};
  EXPECT_EQ(format_id(zero), fnNullId());
}

TEST(IsEmptyId, TableOfValues) {
  EXPECT_TRUE(fnIsEmptyId(Value(null)));
  EXPECT_TRUE(fnIsEmptyId(Value(std::string())));
  EXPECT_TRUE(fnIsEmptyId(Value(fnNullId())));
  EXPECT_TRUE(fnIsEmptyId(""));
  EXPECT_TRUE(fnIsEmptyId(std::string("{00000000-0000-0000-0000-000000000000}")));
  EXPECT_FALSE(fnIsEmptyId("{00000000-0000-0000-0000-000000000001}"));
  EXPECT_FALSE(fnIsEmptyId(Value(std::string("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"))));
  // An integer zero is not an empty id.
  EXPECT_FALSE(fnIsEmptyId(Value(std::int64_t{0})));
}

// Sets TZ for one test and restores it afterwards.
class TimeZone {
 public:
  // The old TZ is saved before it is overwritten so the destructor can put it back; tzset makes
  // the C library read the new zone.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    // TZ is unset again when it had no value before, so later tests see the environment unchanged.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

std::time_t utc(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  // timegm reads tm as UTC whatever TZ is set, so the instants stay the same across the cases.
  return timegm(&tm);
}

// The bias is in minutes east of UTC at the given instant, daylight saving included: Berlin 60 in
// January but 120 in July, and Kolkata 330.
TEST(TimeZoneBias, IsTheOffsetEastOfUtcWithDaylightSaving) {
  struct Case {
    const char* zone;
    std::time_t when;
    int bias;
  };
  const Case cases[] = {
      {"UTC", utc(2024, 1, 15, 12), 0},
      {"EST5", utc(2024, 7, 15, 12), -300},
      {"Europe/Berlin", utc(2024, 1, 15, 12), 60},
      {"Europe/Berlin", utc(2024, 7, 15, 12), 120},
      {"America/New_York", utc(2024, 7, 15, 12), -240},
      {"Asia/Kolkata", utc(2024, 7, 15, 12), 330},
      {"Australia/Sydney", utc(2024, 1, 15, 12), 660},
  };
  for (const Case& c : cases) {
    TimeZone zone(c.zone);
    EXPECT_EQ(time_zone_bias_at(c.when), c.bias) << c.zone;
  }
  TimeZone zone("UTC");
  EXPECT_EQ(fnTimeZoneBias(), 0);
}

// Hashes are salted, so hashing the same text twice gives different results. Text that is not a
// hash never verifies, even against itself.
TEST(Password, HashesIgnoreLetterCase) {
  std::string hash = hash_password("Correct Horse 9");
  EXPECT_TRUE(is_password_hash(hash));
  EXPECT_EQ(hash.find("Correct"), std::string::npos);
  EXPECT_TRUE(verify_password(hash, "Correct Horse 9"));
  EXPECT_TRUE(verify_password(hash, "cORRECT hORSE 9"));
  EXPECT_FALSE(verify_password(hash, "Correct Horse 8"));
  EXPECT_FALSE(verify_password(hash, ""));
  EXPECT_NE(hash_password("Correct Horse 9"), hash) << "each hash has its own salt";
  EXPECT_FALSE(is_password_hash("secret"));
  EXPECT_FALSE(verify_password("secret", "secret")) << "clear text is not a hash";
  EXPECT_TRUE(verify_password(hash_password(""), ""));
}

}  // namespace
}  // namespace corvane::data
