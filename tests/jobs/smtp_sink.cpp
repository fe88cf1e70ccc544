#include "tests/jobs/smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "data/text.h"

namespace corvane::jobs::testing {
namespace {

// How long the sink's thread waits on a socket before it looks whether it should stop.
inline constexpr int kPollMilliseconds = 50;
// The continuation form "250-" makes this a two-line reply, and AUTH PLAIN is the only mechanism
// offered because it is the only one serve() handles.
inline constexpr std::string_view kEhloReply = "250-sink.test\r\n250 AUTH PLAIN\r\n";

// Loops because send may write only part of the text, and gives up without an error when the peer
// fails or closes. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
void send_all(int socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Only ASCII letters are changed, which is enough for matching command verbs in any case.
std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The address between the angle brackets of "MAIL FROM:<a@b> SIZE=10".
std::string bracketed(std::string_view line) {
  const std::size_t open = line.find('<');
  const std::size_t close = line.find('>', open);
  // When either bracket is missing, the whole trimmed argument is used as the address. The search
  // for '>' starts at '<', so a '>' that comes before '<' is ignored.
  if (open == std::string_view::npos || close == std::string_view::npos) return std::string(data::trim(line));
  return std::string(line.substr(open + 1, close - open - 1));
}

// AUTH PLAIN's credentials: base64 of "authzid NUL user NUL password".
void read_plain_credentials(std::string_view encoded, SmtpMessage& into) {
  const std::string decoded = decode_base64(encoded);
  const std::size_t first = decoded.find('\0');
  const std::size_t second = decoded.find('\0', first + 1);
  // With fewer than two NULs the message keeps its earlier user and password. For "\0bob\0pw",
  // first is 0 and second is 4, which gives user "bob" and password "pw".
  if (first == std::string::npos || second == std::string::npos) return;
  into.user = decoded.substr(first + 1, second - first - 1);
  into.password = decoded.substr(second + 1);
}

// Without a blank line, the whole of data counts as headers.
std::string_view header_block(std::string_view data) { return data.substr(0, data.find("\r\n\r\n")); }

}  // namespace

// A line that starts with a space or tab is folded onto the previous header with its leading
// whitespace kept. At the last line, end is block.size(), so start moves past the end and the loop
// stops.
std::vector<std::string> SmtpMessage::header_lines() const {
  std::vector<std::string> lines;
  const std::string_view block = header_block(data);
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(start, end - start);
    if (!lines.empty() && !line.empty() && (line.front() == ' ' || line.front() == '\t'))
      lines.back() += line;
    else
      lines.emplace_back(line);
    start = end + 2;
  }
  return lines;
}

// The name is matched with data::same_text, and the first matching header wins. A missing header
// and an empty one both return an empty string.
std::string SmtpMessage::header(std::string_view name) const {
  for (const std::string& line : header_lines()) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && data::same_text(std::string_view(line).substr(0, colon), name))
      return std::string(data::trim(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

std::string SmtpMessage::body() const {
  const std::size_t blank = data.find("\r\n\r\n");
  return blank == std::string::npos ? std::string() : data.substr(blank + 4);
}

// Port 0 lets the system pick a free port, which getsockname then reads back into port_. The
// thread starts last, so run() only ever sees a listening socket.
SmtpSink::SmtpSink() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("The SMTP sink could not open a socket.");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("The SMTP sink could not listen on 127.0.0.1.");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

SmtpSink::~SmtpSink() {
  // Both loops poll with a short timeout and check stopping_ between waits, so join returns soon
  // after this. The listener is closed only after the join, so the thread never polls a closed
  // descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<SmtpMessage> SmtpSink::messages() const {
  const std::lock_guard lock(mutex_);
  return messages_;
}

std::size_t SmtpSink::connections() const {
  const std::lock_guard lock(mutex_);
  return connections_;
}

bool SmtpSink::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns false when the timeout passes before count messages have been kept. The predicate also
  // covers spurious wakeups.
  return taken_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

void SmtpSink::keep(SmtpMessage message) {
  {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  taken_.notify_all();
}

void SmtpSink::run() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, kPollMilliseconds) <= 0) continue;
    // A silent sink leaves connections waiting in the listen queue: the client is connected
    // but never hears a greeting. The answer is looked at after the wait, so that a connection
    // made after the sink was told to be silent is never served.
    if (answer_ == SmtpAnswer::silent) {
      // An unaccepted connection keeps the listener readable, so without this sleep poll would
      // return at once and the loop would spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
      continue;
    }
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    {
      const std::lock_guard lock(mutex_);
      ++connections_;
    }
    // Serving happens on this same thread, so a second client waits in the listen queue until this
    // session ends.
    serve(client);
    ::close(client);
  }
}

// received buffers the bytes of partial lines between reads. in_data is set between DATA and the
// lone dot, and awaiting_credentials is set when AUTH PLAIN arrives without its initial response.
void SmtpSink::serve(int client) {
  send_all(client, "220 sink.test ESMTP\r\n");
  SmtpMessage current;
  bool in_data = false;
  bool awaiting_credentials = false;
  std::string received;
  while (!stopping_) {
    pollfd ready{client, POLLIN, 0};
    if (::poll(&ready, 1, kPollMilliseconds) <= 0) continue;
    char chunk[4096];
    const ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
    // When the peer closes or the read fails, the session ends and any unfinished message is
    // dropped.
    if (count <= 0) return;
    received.append(chunk, static_cast<std::size_t>(count));
    for (std::size_t end; (end = received.find("\r\n")) != std::string::npos;) {
      std::string line = received.substr(0, end);
      received.erase(0, end + 2);
      if (in_data) {
        if (line != ".") {
          // The client doubled a leading dot so that the line could not end the data.
          if (!line.empty() && line.front() == '.') line.erase(0, 1);
          current.data += line + "\r\n";
          continue;
        }
        in_data = false;
        // With refuse_data, the message is read in full and then discarded.
        if (answer_ == SmtpAnswer::refuse_data) {
          send_all(client, "550 5.7.1 Message refused by policy\r\n");
        } else {
          keep(current);
          send_all(client, "250 2.0.0 Queued\r\n");
        }
        // The credentials carry over, so later messages on the same connection still show the user
        // who logged in.
        current = SmtpMessage{{}, {}, {}, current.user, current.password};
        continue;
      }
      if (awaiting_credentials) {
        awaiting_credentials = false;
        read_plain_credentials(line, current);
        // Any credentials are accepted, including ones that could not be read.
        send_all(client, "235 2.7.0 Authentication successful\r\n");
        continue;
      }
      // verb is the text up to the first space. upper is used for commands whose fixed text
      // includes a space or colon, such as "MAIL FROM:".
      const std::string verb = upper_case(line.substr(0, line.find(' ')));
      const std::string upper = upper_case(line);
      if (verb == "EHLO") {
        send_all(client, kEhloReply);
      } else if (verb == "HELO") {
        send_all(client, "250 sink.test\r\n");
      } else if (upper.rfind("AUTH PLAIN", 0) == 0) {
        // 10 is the length of "AUTH PLAIN".
        const std::string_view initial = data::trim(std::string_view(line).substr(10));
        if (initial.empty()) {
          awaiting_credentials = true;
          send_all(client, "334 \r\n");
          continue;
        }
        read_plain_credentials(initial, current);
        send_all(client, "235 2.7.0 Authentication successful\r\n");
      } else if (upper.rfind("MAIL FROM:", 0) == 0) {
        // 10 is the length of "MAIL FROM:". A new MAIL command starts a fresh recipient list.
        current.sender = bracketed(std::string_view(line).substr(10));
        current.recipients.clear();
        send_all(client, "250 2.1.0 OK\r\n");
      } else if (upper.rfind("RCPT TO:", 0) == 0) {
        // A refused recipient is not recorded, so a later DATA with no accepted recipients gets
        // the 503 reply.
        if (answer_ == SmtpAnswer::refuse_recipients) {
          send_all(client, "550 5.1.1 Mailbox unavailable\r\n");
          continue;
        }
        current.recipients.push_back(bracketed(std::string_view(line).substr(8)));
        send_all(client, "250 2.1.5 OK\r\n");
      } else if (verb == "DATA") {
        if (current.recipients.empty()) {
          send_all(client, "503 5.5.1 No valid recipients\r\n");
          continue;
        }
        in_data = true;
        send_all(client, "354 End data with <CR><LF>.<CR><LF>\r\n");
      } else if (verb == "RSET") {
        current.sender.clear();
        current.recipients.clear();
        current.data.clear();
        send_all(client, "250 2.0.0 OK\r\n");
      } else if (verb == "NOOP") {
        send_all(client, "250 2.0.0 OK\r\n");
      } else if (verb == "QUIT") {
        send_all(client, "221 2.0.0 Bye\r\n");
        return;
      } else {
        send_all(client, "502 5.5.2 Command not recognised\r\n");
      }
    }
  }
}

// Characters outside the alphabet are skipped, including '=' padding and line breaks. Each symbol
// adds 6 bits, and a byte is output whenever 8 are ready: four symbols give 24 bits and three
// bytes, while two give one byte and drop the 4 leftover bits.
std::string decode_base64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (value < 0) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// "=" followed by CRLF is a soft break and is removed. "=" followed by two hex digits becomes that
// byte, so "=3D" becomes 3*16+13, which is 61. Any other "=" is kept as it is.
std::string decode_quoted_printable(std::string_view text) {
  auto hex_value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    if (text.substr(i + 1, 2) == "\r\n") {  // a soft line break
      i += 2;
      continue;
    }
    // Both digits have to exist, so an "=" in the last or second-to-last position is kept as a
    // literal.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      out += '=';
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace corvane::jobs::testing
