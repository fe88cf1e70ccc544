#pragma once

// Mail sent through the SMTP relay of the configuration: the notices a report task sends to
// persons when it runs, and a report mailed as an attachment. A message is built here in full
// (headers, MIME parts, encodings) and handed to the relay by libcurl; the relay does the
// delivery.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings.h"

namespace corvane::jobs {

// The relay of the [Mail] section of the configuration.
struct MailRelay {
  std::string server;  // a host name or address; empty when mail is off
  int port = 25;
  std::string from;  // the sender's address
  // The relay's account, when it asks for one. Secrets, so they come from the environment
  // (CORVANE_MAIL_USER, CORVANE_MAIL_PASSWORD) and never from the file.
  std::string user, password;
  // The longest a connection attempt, and then the whole conversation with the relay, may take.
  std::chrono::seconds timeout{30};
};

// Reads [Mail] Server, Port, From and Timeout (seconds); a port or time-out that is not a
// number within its limits takes its default.
MailRelay mail_relay(const data::Settings& settings);

struct Attachment {
  std::filesystem::path file;
  std::string name;          // the name the reader sees; the file's own name when empty
  std::string content_type;  // "application/octet-stream" when empty or not a MIME type
};

struct MailMessage {
  std::vector<std::string> to, cc;
  std::string subject;
  std::string body;  // plain text, UTF-8
  std::optional<Attachment> attachment;
};

// Sends the message through the relay. Empty when the relay took it; otherwise what went wrong:
// a bad address (then nothing was sent), a file that could not be read, a connection that
// failed or timed out, or the relay's refusal in its own words. Never throws for what the
// relay answers, and never shows the relay's password.
std::string send_mail(const MailRelay& relay, const MailMessage& message);

// The addresses of a list as a user types it into a "To:" box: separated by ';' or ',', blanks
// around each trimmed, empty entries dropped. The addresses are not checked here; send_mail
// refuses a bad one.
std::vector<std::string> address_list(std::string_view text);

// Whether a text is a plain address that can go into the envelope and a header as it is:
// printable ASCII, no blanks, none of the characters that delimit addresses or comments in a
// header, and one '@' with text on both sides.
bool is_plain_address(std::string_view address);

}  // namespace corvane::jobs
