#pragma once

// A small SMTP server for tests of whatever sends mail: it listens on 127.0.0.1 at a free
// port, answers one connection at a time from its own thread, and keeps every message it
// took. It can be told to refuse recipients or a message, or to never greet, so that the
// sender's handling of a relay that says no or says nothing can be checked.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::jobs::testing {

// A message as the sink took it.
struct SmtpMessage {
  std::string sender;                   // of MAIL FROM, without the angle brackets
  std::vector<std::string> recipients;  // of RCPT TO, in their order, without the angle brackets
  // The message as the client sent it, with the dots it doubled removed again and without the
  // line "." that ended it; lines end with CRLF.
  std::string data;
  std::string user, password;  // of AUTH PLAIN; empty when the client did not sign on

  // The header lines of the top level, each unfolded to one line, in their order.
  std::vector<std::string> header_lines() const;
  // The value of the first top-level header of that name (any letter case), unfolded; empty
  // when there is none.
  std::string header(std::string_view name) const;
  // What follows the blank line after the top-level headers.
  std::string body() const;
};

// How the sink answers.
enum class SmtpAnswer {
  accept,             // takes every message
  refuse_recipients,  // 550 to every RCPT TO
  refuse_data,        // takes the data, then refuses the message with 550
  silent,             // never accepts a connection, so a client waits for a greeting
};

class SmtpSink {
 public:
  SmtpSink();
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  void answer(SmtpAnswer answer) { answer_ = answer; }

  std::vector<SmtpMessage> messages() const;
  // The connections the sink has accepted so far.
  std::size_t connections() const;
  // Waits until the sink has taken at least that many messages; false when the time ran out.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void run();
  void serve(int client);
  void keep(SmtpMessage message);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<SmtpAnswer> answer_{SmtpAnswer::accept};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable taken_;
  std::vector<SmtpMessage> messages_;
  std::size_t connections_ = 0;
  std::thread thread_;
};

// Decoders for checking what arrived: base64 (line breaks ignored) and quoted-printable.
std::string decode_base64(std::string_view text);
std::string decode_quoted_printable(std::string_view text);

}  // namespace corvane::jobs::testing
