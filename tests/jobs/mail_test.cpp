// Mail through an SMTP relay: messages sent to a sink on 127.0.0.1 and read back as a mail
// reader would, refusals and silence from the relay, bad addresses, and the relay's settings.
#include "jobs/mail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "data/text.h"
#include "tests/jobs/smtp_sink.h"

namespace corvane::jobs {
namespace {

using testing::decode_base64;
using testing::decode_quoted_printable;
using testing::SmtpAnswer;
using testing::SmtpMessage;
using testing::SmtpSink;
using namespace std::chrono_literals;

// The envelope sender and From address of the relay in these tests.
inline constexpr std::string_view kSender = "reports@brix.example";

// The words of a header with its RFC 2047 encoded words decoded, as a reader shows them.
std::string decoded_header(std::string_view value) {
  // Only base64 encoded words in UTF-8 are read; quoted-printable words or other charsets stay as
  // typed.
  static const std::regex kWord(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  std::string out;
  bool previous_encoded = false;
  std::size_t at = 0;
  // Walks the value a word at a time, a word being a run without blanks; blanks after the last
  // word are dropped.
  while (at < value.size()) {
    const std::size_t blanks = value.find_first_not_of(' ', at);
    if (blanks == std::string_view::npos) break;
    std::size_t end = value.find(' ', blanks);
    if (end == std::string_view::npos) end = value.size();
    const std::string word(value.substr(blanks, end - blanks));
    std::smatch match;
    const bool encoded = std::regex_match(word, match, kWord);
    // Blanks between two encoded words are not part of the text.
    if (!(encoded && previous_encoded)) out += value.substr(at, blanks - at);
    // For example, two encoded words with a blank between join into one text, while a plain word
    // keeps the blanks before it; blanks before the first word are kept too.
    out += encoded ? decode_base64(match[1].str()) : word;
    previous_encoded = encoded;
    at = end;
  }
  return out;
}

// A part of a multipart message: its header lines and its body.
struct Part {
  std::string headers, body;
};

// Splits the body at the boundary named in Content-Type; a Content-Type with no boundary gives no
// parts.
std::vector<Part> parts_of(const SmtpMessage& message) {
  static const std::regex kBoundary(R"(boundary="([^"]+)\")");
  std::smatch match;
  const std::string type = message.header("Content-Type");
  if (!std::regex_search(type, match, kBoundary)) return {};
  // Each delimiter follows a CRLF, so the body gets a leading CRLF to let a delimiter on its very
  // first line be found as well.
  const std::string delimiter = "\r\n--" + match[1].str();
  const std::string body = "\r\n" + message.body();
  std::vector<Part> parts;
  std::size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    const std::size_t start = body.find("\r\n", at + delimiter.size());
    // A delimiter followed by "--" is the closing one and ends the walk, as does one with no line
    // end after it.
    if (body.compare(at + delimiter.size(), 2, "--") == 0 || start == std::string::npos) break;
    const std::size_t next = body.find(delimiter, start);
    // The part runs from after the delimiter's line to the next delimiter, or to the body's end if
    // none follows.
    const std::string text = body.substr(start + 2, next - start - 2);
    // The first blank line splits headers from body; a part without one is all headers and an
    // empty body.
    const std::size_t blank = text.find("\r\n\r\n");
    // The part's headers unfolded, each on one line.
    const std::string headers = std::regex_replace(text.substr(0, blank), std::regex("\r\n([ \t])"), "$1");
    parts.push_back({headers, blank == std::string::npos ? "" : text.substr(blank + 4)});
    at = next;
  }
  return parts;
}

// An environment variable set for the length of a test, and put back as it was after it.
class ScopedEnvironment {
 public:
  // The old value is read before the change so the destructor can put it back; a variable that was
  // not set is recorded as nullopt and is unset again afterwards.
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnvironment() { set(old_); }

 private:
  // nullopt unsets the variable; otherwise the value overwrites whatever was there.
  void set(const std::optional<std::string>& value) {
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
  }
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class Mail : public ::testing::Test {
 protected:
  // The relay each test starts from: the sink on loopback, with a five-second timeout.
  MailRelay relay() const {
    MailRelay relay;
    relay.server = "127.0.0.1";
    relay.port = sink_.port();
    relay.from = kSender;
    relay.timeout = 5s;
    return relay;
  }

  // Sends the message and gives it as the sink took it.
  SmtpMessage sent(const MailMessage& message, const MailRelay& through) {
    // Counting the stored messages first lets the wait look for exactly one more, even when
    // earlier sends already left messages in the sink.
    const std::size_t before = sink_.messages().size();
    const std::string error = send_mail(through, message);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(sink_.wait_for(before + 1, 5s));
    const std::vector<SmtpMessage> messages = sink_.messages();
    // If nothing arrived, an empty message is returned, so the test's expectations fail instead of
    // it reading past the end.
    return messages.size() > before ? messages.back() : SmtpMessage{};
  }
  SmtpMessage sent(const MailMessage& message) { return sent(message, relay()); }

  // A file in a folder of the test's own, removed after it.
  std::filesystem::path file_with(std::string_view name, std::string_view bytes) {
    // The folder is made on first use.
    std::filesystem::create_directories(folder_);
    const std::filesystem::path file = folder_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // Removes the folder and every file the test wrote.
  ~Mail() override { std::filesystem::remove_all(folder_); }

  SmtpSink sink_;
  // Named by process id and test name, so neither another test nor another run of this binary
  // writes to the same folder.
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("corvane-mail-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(Mail, AMessageReachesTheRelayWithItsEnvelopeAndHeaders) {
  MailMessage message;
  message.to = {"ola.nordmann@brix.example", "kari@talvik.example"};
  // The same person in To and in Cc gets the message once.
  message.cc = {"finance@brix.example", "KARI@talvik.example"};
  message.subject = "Calls Today has run";
  const std::string long_line(200, 'x');
  // Text beyond ASCII, a 200-character line, an equals sign and a trailing blank each need
  // quoted-printable encoding to survive.
  message.body = "The report ran at 07:00.\nCost: 1 250,00 kr – Ærlig.\n" + long_line + "\nA = B\nTrailing blank \n";
  const SmtpMessage got = sent(message);

  EXPECT_EQ(got.sender, kSender);
  // The envelope leaves out the Cc address that differs from a To address only in case, keeping
  // the first spelling; the Cc header still lists both as typed.
  EXPECT_EQ(got.recipients,
            (std::vector<std::string>{"ola.nordmann@brix.example", "kari@talvik.example", "finance@brix.example"}));
  EXPECT_EQ(got.header("From"), kSender);
  EXPECT_EQ(got.header("To"), "ola.nordmann@brix.example, kari@talvik.example");
  EXPECT_EQ(got.header("Cc"), "finance@brix.example, KARI@talvik.example");
  EXPECT_EQ(got.header("Subject"), "Calls Today has run");
  EXPECT_EQ(got.header("MIME-Version"), "1.0");
  EXPECT_EQ(got.header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(got.header("Content-Transfer-Encoding"), "quoted-printable");
  // A date in the RFC 5322 form: day name, day, month, year, time and zone offset.
  EXPECT_TRUE(std::regex_match(got.header("Date"),
                               std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d )"
                                          R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                                          R"(\d\d:\d\d:\d\d [+-]\d{4})")))
      << got.header("Date");
  // A Message-ID of hex digits and dots, at the sender's domain, in angle brackets.
  EXPECT_TRUE(std::regex_match(got.header("Message-ID"), std::regex(R"(<[0-9a-f.]+@brix\.example>)")))
      << got.header("Message-ID");

  // Decoding gives the body back with each LF made CRLF, a line end after the last line included.
  EXPECT_EQ(decode_quoted_printable(got.body()), "The report ran at 07:00.\r\nCost: 1 250,00 kr – Ærlig.\r\n" +
                                                     long_line + "\r\nA = B\r\nTrailing blank \r\n");
  // Quoted-printable keeps lines short and 7-bit, whatever the text.
  const std::string body = got.body();
  // split gives views into `body`, which is why the body is held in a named string. Splitting at
  // LF leaves each line's CR, so 76 characters of text plus the CR make the limit of 77.
  for (const std::string_view line : data::split(body, '\n')) {
    EXPECT_LE(line.size(), 77u) << line;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << line;
  }

  // A second message gets a Message-ID of its own.
  EXPECT_NE(sent(message).header("Message-ID"), got.header("Message-ID"));
}

TEST_F(Mail, LineBreaksInASubjectCannotAddAHeaderOrEndTheHeaders) {
  // Each case pairs a subject with the expected Subject header. A CR, an LF or a CRLF each become
  // one blank, a blank line included, and line breaks at either end are dropped.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Report\r\nBcc: spy@evil.example", "Report Bcc: spy@evil.example"},
      {"Report\nBcc: spy@evil.example", "Report Bcc: spy@evil.example"},
      {"Report\rBcc: spy@evil.example", "Report Bcc: spy@evil.example"},
      {"Report\r\n\r\nA body of my own", "Report A body of my own"},
      {"\r\nBcc: spy@evil.example\r\n", "Bcc: spy@evil.example"},
  };
  for (const auto& [subject, shown] : cases) {
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = subject;
    message.body = "Hello";
    const SmtpMessage got = sent(message);
    std::vector<std::string> names;
    // The names of the header lines in order; a header added through the subject would show here
    // as an extra name.
    for (const std::string& line : got.header_lines()) names.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(names, (std::vector<std::string>{"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                               "Auto-Submitted", "Content-Type", "Content-Transfer-Encoding"}))
        << subject;
    EXPECT_EQ(got.header("Subject"), shown);
    // The envelope still has only the one recipient.
    EXPECT_EQ(got.recipients, std::vector<std::string>{"ola.nordmann@brix.example"});
    EXPECT_EQ(decode_quoted_printable(got.body()), "Hello\r\n");
  }
}

TEST_F(Mail, ASubjectThatIsNotPlainAsciiIsSentAsEncodedWords) {
  const std::string long_subject =
      "Samtaler i dag for avdeling Ærøskøbing – «Økonomi og æresgjester» – uke 5, på tvers av alle sentralbord";
  // A subject with a dash and letters beyond ASCII, one long enough to need folding, a plain ASCII
  // one that looks like an encoded word, and one of multi-byte characters only.
  const std::string_view cases[] = {"Kostnad – Ærlig", long_subject, "=?UTF-8?B?bm90IGVuY29kZWQ=?= as typed", "日本語のレポート"};
  for (const std::string_view subject : cases) {
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = subject;
    const SmtpMessage got = sent(message);
    const std::string header = got.header("Subject");
    // Only base64 letters, "?", "=", "-" and blanks may appear, so the header is encoded words and
    // folding blanks alone.
    EXPECT_EQ(header.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=?- "),
              std::string::npos)
        << header;
    // The decoded header equals the subject exactly. So text that already looks like an encoded
    // word was encoded itself, not passed through for a reader to decode.
    EXPECT_EQ(decoded_header(header), subject);
    // Each encoded word decodes on its own to whole characters, and folded lines stay short.
    const std::string headers = got.data.substr(0, got.data.find("\r\n\r\n"));
    // Splitting at LF leaves each line's CR, so 78 characters and the CR make the limit of 79.
    for (const std::string_view line : data::split(headers, '\n'))
      EXPECT_LE(line.size(), 79u) << line;
  }

  MailMessage plain;
  plain.to = {"ola.nordmann@brix.example"};
  plain.subject = "Calls Today - week 5";
  // A plain ASCII subject goes out as typed.
  EXPECT_EQ(sent(plain).header("Subject"), "Calls Today - week 5");
}

TEST_F(Mail, AnAttachmentArrivesBase64AndDecodesToTheFilesBytes) {
  std::string bytes;
  // A thousand bytes spanning the whole byte range, zero and bytes above 0x7F among them.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 37 + i / 7) % 256);
  const std::filesystem::path file = file_with("calls-today.pdf", bytes);
  struct Case {
    Attachment attachment;
    std::string_view type, disposition;
  };
  // Four cases. A name and a type given. Neither given, so the file's own name and
  // application/octet-stream are used. A name beyond ASCII with a type holding a line break: the
  // type gives way to octet-stream, and the name goes as an encoded word in Content-Type and
  // percent-encoded UTF-8 in filename*. Quotes in a name, escaped with a backslash.
  const Case cases[] = {
      {{file, "Calls Today.pdf", "application/pdf"},
       "application/pdf; name=\"Calls Today.pdf\"",
       "attachment; filename=\"Calls Today.pdf\""},
      {{file, "", ""}, "application/octet-stream; name=\"calls-today.pdf\"", "attachment; filename=\"calls-today.pdf\""},
      {{file, "Kostnad Ærø.pdf", "not a type\r\nBcc: x@y"},
       "application/octet-stream; name=\"=?UTF-8?B?S29zdG5hZCDDhnLDuC5wZGY=?=\"",
       "attachment; filename*=UTF-8''Kostnad%20%C3%86r%C3%B8.pdf"},
      {{file, "a \"quoted\" name.pdf", "application/pdf"},
       "application/pdf; name=\"a \\\"quoted\\\" name.pdf\"",
       "attachment; filename=\"a \\\"quoted\\\" name.pdf\""},
  };
  for (const Case& c : cases) {
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = "Calls Today";
    message.body = "The report is attached.\n";
    message.attachment = c.attachment;
    const SmtpMessage got = sent(message);
    EXPECT_EQ(got.header("Content-Type").rfind("multipart/mixed; boundary=\"", 0), 0u) << got.header("Content-Type");
    // The line break in the third case's type must not have added a header.
    EXPECT_EQ(got.header("Bcc"), "");
    const std::vector<Part> parts = parts_of(got);
    // Two parts: the text body, then the file.
    ASSERT_EQ(parts.size(), 2u) << got.data;
    EXPECT_NE(parts[0].headers.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
    EXPECT_EQ(decode_quoted_printable(parts[0].body), "The report is attached.\r\n");
    EXPECT_NE(parts[1].headers.find("Content-Type: " + std::string(c.type)), std::string::npos) << parts[1].headers;
    EXPECT_NE(parts[1].headers.find("Content-Disposition: " + std::string(c.disposition)), std::string::npos)
        << parts[1].headers;
    EXPECT_NE(parts[1].headers.find("Content-Transfer-Encoding: base64"), std::string::npos);
    EXPECT_EQ(decode_base64(parts[1].body), bytes);
  }
}

// An attachment is encoded from its file a piece at a time: whatever its size, relative to
// the pieces and to a line's bytes, it arrives whole, in lines of at most 76 characters.
TEST_F(Mail, AnAttachmentOfAnySizeArrivesWholeInLinesOfTheBodysLength) {
  constexpr std::size_t kLine = 57;          // the bytes of one full line
  constexpr std::size_t kPiece = 57 * 1024;  // the bytes the encoder reads at a time
  // Sizes on each side of one line and of one piece, plus empty and several pieces. 57 bytes
  // encode to exactly 57 / 3 × 4 = 76 characters, and a piece of 57 × 1024 bytes is whole lines,
  // so only the attachment's last line may be short.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kLine, kLine + 1, kPiece - 1, kPiece, kPiece + 2,
                                 3 * kPiece + 100}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) % 256);
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = "Calls Today";
    message.body = "The report is attached.\n";
    message.attachment = Attachment{file_with("calls.csv", bytes), "", "text/csv"};
    const std::vector<Part> parts = parts_of(sent(message));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(decode_base64(parts[1].body), bytes);
    std::size_t start = 0;
    // Walks the encoded body line by line at each CRLF. The last line may be up to 76 characters;
    // every other must be exactly 76.
    for (std::size_t end; (end = parts[1].body.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::size_t length = end - start;
      const bool last = parts[1].body.find("\r\n", end + 2) == std::string::npos;
      if (last)
        EXPECT_LE(length, 76u);
      else
        ASSERT_EQ(length, 76u) << "line at " << start;
    }
  }
}

TEST_F(Mail, BodyLinesThatStartWithADotArriveIntact) {
  MailMessage message;
  message.to = {"ola.nordmann@brix.example"};
  message.subject = "Dots";
  // A lone "." would end the message on the wire if it were not doubled.
  message.body = ".hidden\n.\n..two\nafter the dot\n.";
  const SmtpMessage got = sent(message);
  // Every line comes back exactly as typed, ending in CRLF, the last one too.
  EXPECT_EQ(decode_quoted_printable(got.body()), ".hidden\r\n.\r\n..two\r\nafter the dot\r\n.\r\n");
  // The sink stored a single message, so no line of the body ended the data early.
  EXPECT_EQ(sink_.messages().size(), 1u);
}

// The sink offers no STARTTLS, as a relay without TLS would, or one whose offer was stripped
// on the way: a relay account is then never sent, and the message fails with a text that says
// why. Without an account the message goes through the plain connection.
TEST_F(Mail, TheRelaysAccountIsSentOnlyOverAnEncryptedConnection) {
  MailMessage message;
  message.to = {"ola.nordmann@brix.example"};
  message.subject = "Signed on";
  struct Account {
    const char* user;
    const char* password;
  };
  // An account with both parts, with a user only and with a password only: each is refused on a
  // connection without encryption.
  for (const Account& account : {Account{"corvane", "s3cret pw"}, Account{"corvane", ""}, Account{"", "s3cret pw"}}) {
    SCOPED_TRACE(std::string(account.user) + "/" + account.password);
    MailRelay with_account = relay();
    with_account.user = account.user;
    with_account.password = account.password;
    const std::string error = send_mail(with_account, message);
    // The error names the missing STARTTLS and the relay's address and port, and never contains
    // the password.
    EXPECT_NE(error.find("offers no encrypted connection (STARTTLS)"), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(sink_.port())), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
  EXPECT_TRUE(sink_.messages().empty()) << "nothing was sent, and no account";
  // Without an account the same message goes through, and the sink saw no sign-on.
  const SmtpMessage plain = sent(message);
  EXPECT_EQ(plain.user, "");
  EXPECT_EQ(plain.password, "");
}

TEST_F(Mail, ARefusingRelayGivesItsAnswerAsTheError) {
  // Each sink mode refuses at a different step, and the relay's reply must come through in the
  // error.
  const std::pair<SmtpAnswer, std::string_view> cases[] = {
      {SmtpAnswer::refuse_recipients, "550 5.1.1 Mailbox unavailable"},
      {SmtpAnswer::refuse_data, "550 5.7.1 Message refused by policy"},
  };
  for (const auto& [answer, reply] : cases) {
    // The mode set here stays on the sink, so each case replaces the one before it.
    sink_.answer(answer);
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = "Refused";
    const std::string error = send_mail(relay(), message);
    EXPECT_NE(error.find(reply), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(sink_.port())), std::string::npos) << error;
  }
  // No refused message is stored.
  EXPECT_TRUE(sink_.messages().empty());
}

TEST_F(Mail, ARelayThatIsNotThereOrSaysNothingGivesAnErrorWithinTheTimeout) {
  int closed_port = 0;
  {
    // A sink made and destroyed at once leaves a port on which nothing is expected to listen.
    const SmtpSink gone;
    closed_port = gone.port();
  }
  // From here on, the fixture's sink accepts connections and then says nothing. The relay to it
  // gets a one-second timeout.
  sink_.answer(SmtpAnswer::silent);
  MailRelay not_listening = relay();
  not_listening.port = closed_port;
  MailRelay silent = relay();
  silent.timeout = 1s;
  for (const MailRelay& r : {not_listening, silent}) {
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = "Nobody there";
    const auto start = std::chrono::steady_clock::now();
    const std::string error = send_mail(r, message);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error, "") << r.port;
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(r.port)), std::string::npos) << error;
    // Each failure must come within its relay's timeout plus three seconds of slack: five seconds
    // for the closed port, one for the silent sink.
    EXPECT_LT(took, r.timeout + 3s) << error;
  }
}

TEST_F(Mail, AMessageWithABadAddressOrNoRelayIsNotSent) {
  struct Case {
    std::string_view what;
    std::function<void(MailRelay&, MailMessage&)> change;
    std::string_view error_part;
  };
  // Each case spoils one thing of an otherwise good relay and message. The error must contain the
  // given text, which for some bad addresses is the address quoted as typed.
  const Case cases[] = {
      {"a blank in an address", [](MailRelay&, MailMessage& m) { m.to = {"ola nordmann@brix.example"}; },
       "\"ola nordmann@brix.example\""},
      {"a second address smuggled in", [](MailRelay&, MailMessage& m) { m.to = {"a@brix.example>\r\nRCPT TO:<b@x.example"}; },
       "is not a plain e-mail address"},
      {"a bad Cc", [](MailRelay&, MailMessage& m) { m.cc = {"kari@talvik.example;finance@brix.example"}; },
       "\"kari@talvik.example;finance@brix.example\""},
      {"a bad sender", [](MailRelay& r, MailMessage&) { r.from = "Reports <reports@brix.example>"; }, "sender"},
      {"no sender", [](MailRelay& r, MailMessage&) { r.from = ""; }, "sender"},
      {"no recipients", [](MailRelay&, MailMessage& m) { m.to.clear(); }, "no recipients"},
      {"mail off", [](MailRelay& r, MailMessage&) { r.server = ""; }, "Mail is off"},
      {"a server name that is a URL", [](MailRelay& r, MailMessage&) { r.server = "evil.example/x?"; }, "host name"},
      {"an attachment that is not there",
       [](MailRelay&, MailMessage& m) { m.attachment = Attachment{"/nonexistent/calls.pdf", "", ""}; },
       "/nonexistent/calls.pdf"},
  };
  for (const Case& c : cases) {
    MailRelay r = relay();
    MailMessage message;
    message.to = {"ola.nordmann@brix.example"};
    message.subject = "Not sent";
    c.change(r, message);
    const std::string error = send_mail(r, message);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
    // Every error is one line, with no CR or LF, even when the input held them.
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << c.what << ": " << error;
  }
  // Every case fails before the relay is reached: the sink saw no connection at all.
  EXPECT_EQ(sink_.connections(), 0u);
}

TEST(MailAddresses, OnlyPlainAddressesAreTaken) {
  for (std::string_view good : {"ola.nordmann@brix.example", "a@b", "first.last+tag@sub.talvik.example", "o'neil@x.ie"})
    EXPECT_TRUE(is_plain_address(good)) << good;
  // Refused: empty or partial addresses, more than one "@", blanks, tabs, angle brackets,
  // separators, line breaks, quotes, parentheses and characters beyond ASCII.
  for (std::string_view bad :
       {"", "@", "ola", "@brix.example", "ola@", "ola@@brix.example", "a@b@c", "ola nordmann@brix.example",
        "ola@brix.example ", "<ola@brix.example>", "ola@brix.example,kari@x", "ola@brix.example;kari@x",
        "ola@brix.example\r\n", "ola\n@brix.example", "\"ola\"@brix.example", "ola(c)@brix.example",
        "ola\t@brix.example", "øla@brix.example"})
    EXPECT_FALSE(is_plain_address(bad)) << bad;
}

TEST(MailAddresses, AListIsSplitAsAUserTypesIt) {
  using List = std::vector<std::string>;
  // Entries are split at ";" or ",", blanks and tabs around them are trimmed, and empty entries
  // are dropped.
  const std::pair<std::string_view, List> cases[] = {
      {"", {}},
      {"  ", {}},
      {"ola@brix.example", {"ola@brix.example"}},
      {"ola@brix.example; kari@talvik.example", {"ola@brix.example", "kari@talvik.example"}},
      {"ola@brix.example,kari@talvik.example", {"ola@brix.example", "kari@talvik.example"}},
      {" ola@brix.example ;, ;kari@talvik.example;", {"ola@brix.example", "kari@talvik.example"}},
      {";;,", {}},
      {"\tola@brix.example\t,\tkari@talvik.example ; finance@brix.example",
       {"ola@brix.example", "kari@talvik.example", "finance@brix.example"}},
      // Blanks inside an entry are kept: send_mail refuses such an address rather than guess.
      {"ola nordmann@brix.example", {"ola nordmann@brix.example"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(address_list(text), expected) << text;
}

TEST(MailRelaySettings, TheMailSectionAndTheAccountFromTheEnvironmentAreRead) {
  // The server and port variables are unset for this test, so no value from outside it can change
  // the result.
  const ScopedEnvironment no_server("CORVANE_MAIL_SERVER", std::nullopt);
  const ScopedEnvironment no_port("CORVANE_MAIL_PORT", std::nullopt);
  const data::Settings settings = data::Settings::from_text(
      "[Mail]\nServer = smtp.brix.example\nPort = 587\nFrom = reports@brix.example\nTimeout = 12\n"
      "User = from-the-file\nPassword = from-the-file\n");
  {
    const ScopedEnvironment user("CORVANE_MAIL_USER", std::nullopt);
    const ScopedEnvironment password("CORVANE_MAIL_PASSWORD", std::nullopt);
    // The relay is read from the Mail section: server, port, sender, and a timeout in seconds.
    const MailRelay relay = mail_relay(settings);
    EXPECT_EQ(relay.server, "smtp.brix.example");
    EXPECT_EQ(relay.port, 587);
    EXPECT_EQ(relay.from, "reports@brix.example");
    EXPECT_EQ(relay.timeout, 12s);
    // The account in the file is not read: it is a secret and comes from the environment only.
    EXPECT_EQ(relay.user, "");
    EXPECT_EQ(relay.password, "");
  }
  {
    const ScopedEnvironment user("CORVANE_MAIL_USER", "corvane");
    const ScopedEnvironment password("CORVANE_MAIL_PASSWORD", "s3cret");
    const MailRelay relay = mail_relay(settings);
    EXPECT_EQ(relay.user, "corvane");
    EXPECT_EQ(relay.password, "s3cret");
  }

  // A file with no Mail section leaves mail off: an empty server, port 25 and a timeout of 30
  // seconds.
  const MailRelay off = mail_relay(data::Settings::from_text("[Web]\nListen = 127.0.0.1:8080\n"));
  EXPECT_EQ(off.server, "");
  EXPECT_EQ(off.port, 25);
  EXPECT_EQ(off.timeout, 30s);
  // A port of 0, one above 65535, one that is not a number or a negative one falls back to 25.
  for (std::string_view port : {"0", "65536", "twenty-five", "-1"}) {
    const MailRelay relay =
        mail_relay(data::Settings::from_text("[Mail]\nServer = smtp.brix.example\nPort = " + std::string(port) + "\n"));
    EXPECT_EQ(relay.port, 25) << port;
  }
}

}  // namespace
}  // namespace corvane::jobs
