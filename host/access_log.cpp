/*
 * Turns answered requests into access-log lines, and requests into short descriptions for error
 * lines, then sends the lines to the chosen destination. Both describe_request and access_line
 * pass the target through mask_query, and access_line masks the referer as well, before
 * append_escaped makes each value fit its field. AccessLog::open chooses standard output, an
 * appended file or nothing, and write hands each line with the shared file to data::log_line.
 */
#include "host/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <system_error>

#include "data/logging.h"
#include "data/text.h"
#include "host/encoding.h"

namespace corvane::host {
namespace {

// Parts of parameter names that mark a secret value. Broader than the names the pages use,
// as a name that merely resembles one costs only a masked value in the log.
inline constexpr std::array<std::string_view, 9> kSecretNameParts = {
    "password", "pwd", "pass", "secret", "token", "session", "sid", "key", "auth"};

inline constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pads with zeros on the left up to width: 7 with width 2 gives "07", 45 with width 3 gives "045";
// longer numbers are not cut.
template <class Number>
void append_number(std::string& out, Number number, int width = 0) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  for (auto length = end - digits; length < width; ++length) out += '0';
  out.append(digits, end);
}

// A value that stands in a field: escaped so that it cannot end the field or the line.
// `blank_too` escapes blanks as well, for the fields written without quotes.
void append_escaped(std::string& out, std::string_view value, bool blank_too = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // An empty value is written as "-", the log format's mark of an absent field.
  if (value.empty()) {
    out += '-';
    return;
  }
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // A quote or backslash gets a backslash before it; control bytes, bytes from 0x7F up and, with
    // blank_too, blanks become \xHH, so a line feed gives \x0A.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7f || (blank_too && c == ' ')) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

void append_time(std::string& out, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // gmtime_r gives the time in UTC, which is why the zone is written as +0000.
  gmtime_r(&seconds, &parts);
  append_number(out, parts.tm_mday, 2);
  out += '/';
  out += kMonths[static_cast<std::size_t>(parts.tm_mon) % kMonths.size()];
  out += '/';
  append_number(out, parts.tm_year + 1900, 4);
  out += ':';
  append_number(out, parts.tm_hour, 2);
  out += ':';
  append_number(out, parts.tm_min, 2);
  out += ':';
  append_number(out, parts.tm_sec, 2);
  out += " +0000";
}

}  // namespace

bool looks_secret(std::string_view parameter_name) {
  // Decoded and lower-cased before the search, so an encoded or upper-case name is caught too; the
  // test looks for substrings, so "UserPWD" and "apikey" both count.
  const std::string name = data::lower_case(percent_decode(parameter_name, true));
  for (std::string_view part : kSecretNameParts) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string mask_query(std::string_view target) {
  const auto question = target.find('?');
  // A target without '?' has no query and comes back unchanged.
  if (question == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, question + 1));
  std::string_view query = target.substr(question + 1);
  bool first = true;
  while (true) {
    const auto amp = query.find('&');
    // With no '&' left, substr takes the rest of the query as the last pair.
    const std::string_view pair = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const auto eq = pair.find('=');
    // Only the value is masked, while the name and '=' are kept: "/a?user=x&pwd=y" becomes
    // "/a?user=x&pwd=***". A pair without '=' is copied as it stands.
    if (eq != std::string_view::npos && looks_secret(pair.substr(0, eq))) {
      out += pair.substr(0, eq + 1);
      out += "***";
    } else {
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string describe_request(std::string_view method, std::string_view target, std::string_view remote_address) {
  std::string text(method);
  text += ' ';
  text += mask_query(target);
  text += " from ";
  text += remote_address;
  return text;
}

std::string access_line(const AccessEntry& entry) {
  std::string line;
  line.reserve(160 + entry.target.size() + entry.user_agent.size() + entry.referer.size());
  append_escaped(line, entry.remote_address, true);
  line += " - ";
  append_escaped(line, entry.user, true);
  line += " [";
  append_time(line, entry.received);
  line += "] \"";
  append_escaped(line, entry.method, true);
  line += ' ';
  append_escaped(line, mask_query(entry.target), true);
  line += ' ';
  line += entry.protocol;
  line += "\" ";
  append_number(line, entry.status);
  line += ' ';
  append_number(line, entry.body_bytes);
  line += " \"";
  append_escaped(line, mask_query(entry.referer));
  line += "\" \"";
  append_escaped(line, entry.user_agent);
  line += "\" ";
  // The duration goes out as milliseconds with three decimals: 1234567 ns gives 1234 µs, written
  // "1.234".
  const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(entry.duration).count();
  append_number(line, microseconds / 1000);
  line += '.';
  append_number(line, microseconds % 1000, 3);
  line += '\n';
  return line;
}

std::unique_ptr<AccessLog> AccessLog::open(const std::string& destination) {
  if (destination == "off") return nullptr;
  if (destination.empty() || destination == "-")
    return std::unique_ptr<AccessLog>(new AccessLog(std::make_shared<const data::LogFile>(STDOUT_FILENO, false)));
  // O_APPEND makes every write land at the end of the file; a new file gets mode 0640.
  const int fd = ::open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the access log " + destination);
  return std::unique_ptr<AccessLog>(new AccessLog(std::make_shared<const data::LogFile>(fd, true)));
}

void AccessLog::write(std::string line) { data::log_line(file_, std::move(line)); }

}  // namespace corvane::host
