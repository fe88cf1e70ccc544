#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::data {

// A civil date and time on the server's wall clock, to the second. The database stores
// local times (as the rest of the suite does), so no time zone travels with a value.
class DateTime {
 public:
  constexpr DateTime() = default;
  static DateTime from_parts(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                             int second = 0);
  static DateTime from_seconds(std::int64_t seconds) { return DateTime(seconds); }
  // Days since 30 December 1899 with the time as the fraction: the day serial that the
  // date pickers of the pages post.
  static DateTime from_day_serial(double serial);
  // Reads "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM", "YYYY-MM-DD" (a 'T' may stand for the blank).
  static std::optional<DateTime> parse(std::string_view text);
  // The server's local time now.
  static DateTime now();
  // Coordinated universal time now: for times the server keeps for itself (session expiry),
  // which must not move when the clocks change for daylight saving.
  static DateTime utc_now();

  std::int64_t seconds() const { return seconds_; }
  double day_serial() const;
  int year() const;
  unsigned month() const;
  unsigned day() const;
  int hour() const;
  int minute() const;
  int second() const;
  // Sunday = 1 ... Saturday = 7.
  int weekday() const;
  DateTime date_only() const;
  DateTime add_seconds(std::int64_t s) const { return DateTime(seconds_ + s); }
  DateTime add_days(std::int64_t d) const { return DateTime(seconds_ + d * 86400); }
  // Calendar months, with the day clipped to the end of the target month.
  DateTime add_months(int months) const;

  // "YYYY-MM-DD HH:MM:SS".
  std::string iso() const;
  // VB-style formats used by the pages: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss
  // AMPM (12-hour clock with "AM"/"PM"); other characters are copied.
  std::string format(std::string_view pattern) const;
  // The same texts appended to a buffer, for pages that write them straight into the page.
  void append_iso(std::string& out) const;
  void append_format(std::string& out, std::string_view pattern) const;

  auto operator<=>(const DateTime&) const = default;

 private:
  explicit constexpr DateTime(std::int64_t seconds) : seconds_(seconds) {}
  std::int64_t seconds_ = 0;  // seconds since 1970-01-01 00:00:00 civil time
};

}  // namespace corvane::data
