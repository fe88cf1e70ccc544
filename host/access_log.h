#pragma once

// The access log: a line per answered request in the combined log format, followed by the
// time the request took in milliseconds. A line names the request as it was sent, but never
// a password, a session identifier, a cookie or a form body: bodies and the Cookie,
// Set-Cookie and Authorization header fields are not part of a line, and the value of any
// query parameter whose name looks secret is written as ***.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "data/logging.h"

namespace corvane::host {

// One answered request as the access log records it.
struct AccessEntry {
  std::string_view remote_address;
  // The signed-on person's logon name; empty when there is none.
  std::string_view user;
  std::chrono::system_clock::time_point received;
  std::string_view method;
  std::string_view target;
  std::string_view protocol = "HTTP/1.1";
  int status = 0;
  std::uint64_t body_bytes = 0;
  std::string_view referer;
  std::string_view user_agent;
  std::chrono::nanoseconds duration{};
};

// Whether a query parameter's name looks as if its value were a secret (a password, a
// token, a session or a key), letters compared without regard to case.
bool looks_secret(std::string_view parameter_name);

// The request target with the value of every parameter whose name looks secret replaced
// by ***; everything else as it was sent.
std::string mask_query(std::string_view target);

// "GET /path?query from 192.0.2.1", secret-looking query values masked: how an error line
// names the request it belongs to.
std::string describe_request(std::string_view method, std::string_view target, std::string_view remote_address);

// remote - user [dd/Mon/yyyy:HH:MM:SS +0000] "METHOD target HTTP/1.1" status bytes
// "referer" "user-agent" duration_ms, ended by a line feed. Quotes, backslashes, control
// characters and bytes outside ASCII in a value are escaped (\", \\, \xHH), so that a value
// can neither end its field nor start a line; an absent value is "-".
std::string access_line(const AccessEntry& entry);

// Where the lines go: standard output, a file (appended to), or nowhere. Lines come from any
// thread and go through the process's log writer (data/logging.h): whole, in order, and
// without waiting for the file.
class AccessLog {
 public:
  // "-" (or nothing) for standard output, "off" for none, otherwise the file's path. Throws
  // std::system_error when the file cannot be opened.
  static std::unique_ptr<AccessLog> open(const std::string& destination);
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void write(std::string line);

 private:
  explicit AccessLog(std::shared_ptr<const data::LogFile> file) : file_(std::move(file)) {}
  std::shared_ptr<const data::LogFile> file_;
};

}  // namespace corvane::host
