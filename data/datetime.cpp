/*
 * Holds a civil date and time as a count of seconds from 1970-01-01 00:00:00, and converts it to
 * and from calendar parts, day serials and text. The helpers split a count into a calendar day and
 * a second of that day with flooring division, so times before 1970 still give proper dates and
 * clock times. from_parts is the shared constructor behind parse, now, utc_now and add_months. The
 * ISO and pattern output is built with append_number.
 */
#include "data/datetime.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace corvane::data {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kSecondsPerDay = 86400;
// Day serial 0 is 30 December 1899, which lies this many days before 1 January 1970.
constexpr std::int64_t kSerialEpochOffset = 25569;

// Indexed by month() - 1 when a pattern asks for the month's name.
inline constexpr std::string_view kMonthNames[] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first so that weekday() - 1 indexes it.
inline constexpr std::string_view kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Rounds towards minus infinity rather than zero. For example, -1 / 86400 gives 0 with a nonzero
// remainder and opposite signs, so it becomes -1, the day before 1970-01-01.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

year_month_day ymd_of(std::int64_t seconds) {
  return year_month_day{sys_days{days{floor_div(seconds, kSecondsPerDay)}}};
}

// Always in [0, 86399]. For example, -1 gives -1 - (-1 × 86400) = 86399, which is 23:59:59 of the
// previous day.
std::int64_t second_of_day(std::int64_t seconds) {
  return seconds - floor_div(seconds, kSecondsPerDay) * kSecondsPerDay;
}

// The number in decimal, padded with zeros to the width (the sign counts towards it), as
// printf's "%0*ld" writes it.
void append_number(std::string& out, long value, int width) {
  const bool negative = value < 0;
  // The negation is done in unsigned arithmetic, so the most negative long still yields its
  // magnitude.
  const unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
  // The sign counts towards the width. For example, -5 at width 3 gives length 2, one pad zero and
  // the text "-05".
  const auto length = static_cast<int>(end - digits) + (negative ? 1 : 0);
  if (negative) out += '-';
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(digits, end);
}

// Reads exactly count decimal digits with no sign. It fails, leaving out untouched, if the text is
// too short or holds a non-digit.
bool parse_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

}  // namespace

DateTime DateTime::from_parts(int year, unsigned month, unsigned day, int hour, int minute,
                              int second) {
  // Months and days out of range roll over the way the date functions of the pages expect.
  int y = year + static_cast<int>(floor_div(static_cast<std::int64_t>(month) - 1, 12));
  // Month 14 gives floor_div(13, 12) = 1, so the year moves up by one and m = 13 % 12 + 1 = 2.
  unsigned m = static_cast<unsigned>((static_cast<std::int64_t>(month) - 1) % 12 + 1);
  sys_days first = sys_days{std::chrono::year{y} / std::chrono::month{m} / 1};
  // The day is added to the first of the month, so it can overflow the month. For example, day 31
  // of February 2024 is 1 February + 30 days = 2 March.
  std::int64_t day_number = first.time_since_epoch().count() + static_cast<std::int64_t>(day) - 1;
  // The clock parts are not range-checked either: hour 25 lands at 01:00 of the next day.
  return DateTime(day_number * kSecondsPerDay + hour * 3600LL + minute * 60LL + second);
}

DateTime DateTime::from_day_serial(double serial) {
  // Flooring keeps the fraction non-negative for serials before day 0. For example, 25569.5 gives
  // day 0 plus 43200 s, which is 1970-01-01 12:00. A fraction that rounds up to 86400 s lands on
  // the next midnight.
  double whole = std::floor(serial);
  auto seconds_in_day = static_cast<std::int64_t>(std::llround((serial - whole) * kSecondsPerDay));
  auto day_number = static_cast<std::int64_t>(whole) - kSerialEpochOffset;
  return DateTime(day_number * kSecondsPerDay + seconds_in_day);
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  // Fields sit at fixed offsets: a four-digit year, with dashes at offsets 4 and 7.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!parse_digits(text, 0, 4, y) || !parse_digits(text, 5, 2, mo) || !parse_digits(text, 8, 2, d))
    return std::nullopt;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || text.size() < 16 || text[13] != ':') return std::nullopt;
    if (!parse_digits(text, 11, 2, h) || !parse_digits(text, 14, 2, mi)) return std::nullopt;
    if (text.size() >= 19) {
      if (text[16] != ':' || !parse_digits(text, 17, 2, s)) return std::nullopt;
    }
  }
  year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                     std::chrono::day{static_cast<unsigned>(d)}};
  // Unlike from_parts, parsing rejects days that do not exist, such as 2023-02-30, and
  // out-of-range clock values.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return from_parts(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), h, mi, s);
}

DateTime DateTime::now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form, filling a caller-owned tm.
  localtime_r(&t, &local);
  return from_parts(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min, local.tm_sec);
}

DateTime DateTime::utc_now() {
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return from_parts(utc.tm_year + 1900, static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday),
                    utc.tm_hour, utc.tm_min, utc.tm_sec);
}

double DateTime::day_serial() const {
  // This is the inverse of from_day_serial: seconds 0 give 25569.0.
  return static_cast<double>(seconds_) / kSecondsPerDay + kSerialEpochOffset;
}

int DateTime::year() const { return static_cast<int>(ymd_of(seconds_).year()); }
unsigned DateTime::month() const { return static_cast<unsigned>(ymd_of(seconds_).month()); }
unsigned DateTime::day() const { return static_cast<unsigned>(ymd_of(seconds_).day()); }
// Built on second_of_day, so negative counts still give hours 0 to 23.
int DateTime::hour() const { return static_cast<int>(second_of_day(seconds_) / 3600); }
int DateTime::minute() const { return static_cast<int>(second_of_day(seconds_) % 3600 / 60); }
int DateTime::second() const { return static_cast<int>(second_of_day(seconds_) % 60); }

int DateTime::weekday() const {
  std::chrono::weekday wd{sys_days{days{floor_div(seconds_, kSecondsPerDay)}}};
  // c_encoding counts Sunday as 0, so adding 1 gives the 1-to-7 numbering.
  return static_cast<int>(wd.c_encoding()) + 1;
}

DateTime DateTime::date_only() const {
  // Floors to midnight, including for times before 1970.
  return DateTime(floor_div(seconds_, kSecondsPerDay) * kSecondsPerDay);
}

DateTime DateTime::add_months(int months) const {
  year_month_day ymd = ymd_of(seconds_);
  // year_month arithmetic carries into the year: December plus one month is January of the next
  // year.
  auto target = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{months};
  auto last = std::chrono::year_month_day_last{target.year(), std::chrono::month_day_last{target.month()}};
  // Clips to the target month's length. For example, 2023-01-31 plus one month is 2023-02-28,
  // keeping the time of day.
  unsigned day = std::min(static_cast<unsigned>(ymd.day()), static_cast<unsigned>(last.day()));
  return from_parts(static_cast<int>(target.year()), static_cast<unsigned>(target.month()), day,
                    hour(), minute(), second());
}

std::string DateTime::iso() const {
  std::string out;
  append_iso(out);
  return out;
}

void DateTime::append_iso(std::string& out) const {
  // The calendar day is worked out once for the three fields that need it.
  const year_month_day ymd = ymd_of(seconds_);
  const std::int64_t second = second_of_day(seconds_);
  // Width 4 includes any minus sign of a year before year 0.
  append_number(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  append_number(out, static_cast<long>(static_cast<unsigned>(ymd.month())), 2);
  out += '-';
  append_number(out, static_cast<long>(static_cast<unsigned>(ymd.day())), 2);
  out += ' ';
  append_number(out, static_cast<long>(second / 3600), 2);
  out += ':';
  append_number(out, static_cast<long>(second % 3600 / 60), 2);
  out += ':';
  append_number(out, static_cast<long>(second % 60), 2);
}

std::string DateTime::format(std::string_view pattern) const {
  std::string out;
  append_format(out, pattern);
  return out;
}

void DateTime::append_format(std::string& out, std::string_view pattern) const {
  std::size_t i = 0;
  // OR-ing with 0x20 lowercases ASCII letters, so a run such as "Dd" counts as two d's.
  auto run_of = [&](char c) {
    std::size_t n = 0;
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    // Matched only in capitals and before the letter cases, so its M is not read as a month.
    if (pattern.substr(i, 4) == "AMPM") {
      out += hour() < 12 ? "AM" : "PM";
      i += 4;
      continue;
    }
    char c = static_cast<char>(pattern[i] | 0x20);
    std::size_t n = 0;
    switch (c) {
      case 'd':
        n = run_of('d');
        // Four or more letters give the full name, three give its first three letters, and one or
        // two give the padded number.
        if (n >= 4) out += kWeekdayNames[weekday() - 1];
        else if (n == 3) out += kWeekdayNames[weekday() - 1].substr(0, 3);
        else append_number(out, day(), static_cast<int>(n));
        break;
      case 'm':
        n = run_of('m');
        if (n >= 4) out += kMonthNames[month() - 1];
        else if (n == 3) out += kMonthNames[month() - 1].substr(0, 3);
        else append_number(out, month(), static_cast<int>(n));
        break;
      case 'y':
        n = run_of('y');
        // Fewer than four letters always give two digits: 2024 prints as "24".
        if (n >= 4) append_number(out, year(), 4);
        else append_number(out, year() % 100, 2);
        break;
      case 'h': {
        n = run_of('h');
        // The 12-hour clock applies when the pattern ends in AMPM.
        int h = hour();
        // An AMPM anywhere in the pattern switches every hour field to the 12-hour clock, where 0
        // and 12 print as 12 and 13 prints as 1.
        if (pattern.find("AMPM") != std::string_view::npos) h = (h % 12 == 0) ? 12 : h % 12;
        append_number(out, h, n >= 2 ? 2 : 1);
        break;
      }
      case 'n':
        n = run_of('n');
        append_number(out, minute(), n >= 2 ? 2 : 1);
        break;
      case 's':
        n = run_of('s');
        append_number(out, second(), n >= 2 ? 2 : 1);
        break;
      default:
        // Any other character is copied unchanged, one at a time.
        out += pattern[i];
        n = 1;
    }
    // Skips the whole run, so "yyyy" is written once rather than four times.
    i += n;
  }
}

}  // namespace corvane::data
