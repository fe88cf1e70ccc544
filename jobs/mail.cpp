#include "jobs/mail.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>

#include "data/setting_catalogue.h"
#include "data/text.h"

namespace corvane::jobs {
namespace {

inline constexpr std::string_view kCrlf = "\r\n";
// Header lines are folded to stay within this many characters where their words allow.
inline constexpr std::size_t kHeaderLine = 78;
// Encoded body lines (quoted-printable and base64) stay within this many characters.
inline constexpr std::size_t kBodyLine = 76;
// The bytes of text in one encoded word: 42 bytes give 56 characters of base64, so that
// "Subject: " and one word still fit a header line.
inline constexpr std::size_t kEncodedWordBytes = 42;
// The relay's own words in an error text are cut at this length.
inline constexpr std::size_t kReplyShown = 200;
// The port of SMTP over TLS from the first byte, where STARTTLS is not spoken.
inline constexpr int kImplicitTlsPort = 465;
inline constexpr std::string_view kDefaultContentType = "application/octet-stream";
// Characters that delimit addresses, groups, comments or quoted text in an address header.
inline constexpr std::string_view kAddressSpecials = "<>()[]\\,;:\"";

inline constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// libcurl's global state is set up once for the process; the runner's threads all send mail.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_ascii_printable(char c) { return c > ' ' && c < 0x7F; }

// A header value on one line: every run of CR and LF becomes one blank, so that a value can
// never start a header of its own, and the other control characters are dropped.
std::string header_value(std::string_view text) {
  std::string out;
  bool in_break = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!in_break) out += ' ';
      in_break = true;
      continue;
    }
    in_break = false;
    if (static_cast<unsigned char>(c) < ' ' && c != '\t') continue;
    if (c == 0x7F) continue;
    out += c;
  }
  return std::string(data::trim(out));
}

// A value shown inside an error text: on one line, and cut when it is long.
std::string shown(std::string_view text) {
  std::string out = header_value(text);
  if (out.size() > kReplyShown) out = out.substr(0, kReplyShown) + "...";
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Digits[(n >> shift) & 0x3F];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   (two ? static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 : 0);
    out += kBase64Digits[(n >> 18) & 0x3F];
    out += kBase64Digits[(n >> 12) & 0x3F];
    out += two ? kBase64Digits[(n >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

// The bytes of one base64 line of the body's length.
inline constexpr std::size_t kBase64LineBytes = kBodyLine / 4 * 3;
// An attachment is read and encoded this many lines at a time.
inline constexpr std::size_t kBase64ChunkLines = 1024;

// Appends base64 in lines of the body's length, each ended by CRLF. Given pieces of a file
// whose sizes are multiples of a line's bytes, the lines of the pieces are those of the whole.
void append_base64_lines(std::string& out, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kBase64LineBytes) {
    out += base64(bytes.substr(at, kBase64LineBytes));
    out += kCrlf;
  }
}

// The size of a file of `bytes` bytes encoded by append_base64_lines.
std::uintmax_t base64_lines_size(std::uintmax_t bytes) {
  const std::uintmax_t lines = (bytes + kBase64LineBytes - 1) / kBase64LineBytes;
  return (bytes + 2) / 3 * 4 + lines * kCrlf.size();
}

// Plain text as quoted-printable, every line ended by CRLF. Line breaks of any convention
// become CRLF. A line starting with '.' is written as it is: libcurl doubles such a dot on
// the wire and the receiving server removes it again.
std::string quoted_printable(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      const bool last = i + 1 == line.size();
      char token[3] = {c, 0, 0};
      std::size_t length = 1;
      // Blanks at the end of a line are encoded because mail transports may strip them.
      const bool literal = (is_ascii_printable(c) && c != '=') || ((c == ' ' || c == '\t') && !last);
      if (!literal) {
        const auto byte = static_cast<unsigned char>(c);
        token[0] = '=';
        token[1] = kHexDigits[byte >> 4];
        token[2] = kHexDigits[byte & 0x0F];
        length = 3;
      }
      // A soft line break ("=" at the end) keeps encoded lines within their limit.
      if (column + length > kBodyLine - 1) {
        out += '=';
        out += kCrlf;
        column = 0;
      }
      out.append(token, length);
      column += length;
    }
    if (end == text.size()) {
      if (!line.empty()) out += kCrlf;
      break;
    }
    out += kCrlf;
    start = end + (text.substr(end, 2) == kCrlf ? 2 : 1);
  }
  return out;
}

bool needs_encoded_words(std::string_view text) {
  return text.find("=?") != std::string_view::npos ||
         std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A text as RFC 2047 encoded words separated by blanks, each word holding whole UTF-8
// characters so that a reader can decode it on its own.
std::string encoded_words(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(start + kEncodedWordBytes, text.size());
    // Back off to the start of a character: continuation bytes look like 10xxxxxx.
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?";
    out += base64(text.substr(start, end - start));
    out += "?=";
    start = end;
  }
  return out;
}

// A header text for a reader: as it is when it is plain ASCII, else as encoded words.
std::string unstructured(std::string_view text) {
  const std::string value = header_value(text);
  return needs_encoded_words(value) ? encoded_words(value) : value;
}

// Appends "Name: value" and its CRLF, folded before blanks so that lines stay within their
// limit where the words allow; a word longer than a line stays whole.
void append_header(std::string& out, std::string_view name, std::string_view value) {
  std::size_t line_start = out.size();
  out += name;
  out += ':';
  const std::string spaced = value.empty() ? std::string() : " " + std::string(value);
  std::size_t at = 0;
  while (at < spaced.size()) {
    std::size_t end = spaced.find_first_not_of(" \t", at);
    end = end == std::string::npos ? spaced.size() : spaced.find_first_of(" \t", end);
    if (end == std::string::npos) end = spaced.size();
    const std::string_view token = std::string_view(spaced).substr(at, end - at);
    const bool line_has_words = out.size() - line_start > name.size() + 1;
    if (line_has_words && out.size() - line_start + token.size() > kHeaderLine) {
      out += kCrlf;
      line_start = out.size();
    }
    out += token;
    at = end;
  }
  out += kCrlf;
}

std::string joined(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& address : addresses) {
    if (!out.empty()) out += ", ";
    out += address;
  }
  return out;
}

std::uint64_t random_number() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator();
}

std::string hex(std::uint64_t n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

// The date in the form mail headers take, in local time with its offset from UTC. The names
// of days and months are written here because strftime's depend on the process's locale.
std::string date_header(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char zone[8] = "+0000";
  std::strftime(zone, sizeof zone, "%z", &local);
  char text[48];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s",
                kDayNames[static_cast<std::size_t>(local.tm_wday)].data(), local.tm_mday,
                kMonthNames[static_cast<std::size_t>(local.tm_mon)].data(), local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec, zone);
  return text;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// The attachment's content type: "type/subtype" and any parameters after it, or the default
// when the given text is not of that form.
std::string content_type_of(std::string_view given) {
  const std::string value = header_value(given);
  const std::string_view type = data::trim(std::string_view(value).substr(0, value.find(';')));
  const std::size_t slash = type.find('/');
  const bool valid = slash != std::string_view::npos && slash > 0 && slash + 1 < type.size() &&
                     std::all_of(type.begin(), type.end(), [](char c) { return c == '/' || is_token_char(c); }) &&
                     type.find('/', slash + 1) == std::string_view::npos;
  return valid ? value : std::string(kDefaultContentType);
}

// The attachment's name as header parameters. A plain ASCII name is a quoted string; any other
// takes the RFC 2231 form for "filename" and an encoded word for "name", which older readers
// look at.
struct NameParameters {
  std::string name, filename;
};
NameParameters name_parameters(std::string_view given) {
  const std::string value = header_value(given);
  if (!needs_encoded_words(value)) {
    std::string quoted = "\"";
    for (const char c : value) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    return {"name=" + quoted, "filename=" + quoted};
  }
  std::string percent = "filename*=UTF-8''";
  for (const char c : value) {
    if (is_token_char(c) && c != '%') {
      percent += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    percent += '%';
    percent += kHexDigits[byte >> 4];
    percent += kHexDigits[byte & 0x0F];
  }
  return {"name=\"" + encoded_words(value) + "\"", percent};
}

// A message as it goes to the relay: its text, and for a message with an attachment the
// attachment's file, encoded only as it is sent, and the text that follows it.
struct BuiltMessage {
  std::string text;
  std::string error;
  std::filesystem::path attachment;  // empty for a message without one
  std::uintmax_t attachment_bytes = 0;
  std::string tail;
};

std::string_view domain_of(std::string_view address) { return address.substr(address.find('@') + 1); }

BuiltMessage build_message(const MailRelay& relay, const MailMessage& message) {
  std::uintmax_t attachment_bytes = 0;
  if (message.attachment) {
    // The file is read as the message is sent; one that cannot be opened now is refused
    // before the relay is called.
    std::error_code error;
    attachment_bytes = std::filesystem::file_size(message.attachment->file, error);
    if (error || !std::ifstream(message.attachment->file, std::ios::binary))
      return {{}, "The attachment \"" + shown(message.attachment->file.string()) + "\" could not be read.", {}, 0, {}};
  }

  std::string out;
  append_header(out, "Date", date_header(std::time(nullptr)));
  append_header(out, "From", relay.from);
  if (!message.to.empty()) append_header(out, "To", joined(message.to));
  if (!message.cc.empty()) append_header(out, "Cc", joined(message.cc));
  append_header(out, "Subject", unstructured(message.subject));
  append_header(out, "Message-ID",
                "<" + hex(static_cast<std::uint64_t>(std::time(nullptr))) + "." + hex(random_number()) + "@" +
                    std::string(domain_of(relay.from)) + ">");
  append_header(out, "MIME-Version", "1.0");
  // The notices are sent by a machine: auto-responders are asked not to answer them.
  append_header(out, "Auto-Submitted", "auto-generated");

  constexpr std::string_view kTextType = "text/plain; charset=UTF-8";
  constexpr std::string_view kQuotedPrintable = "quoted-printable";
  if (!message.attachment) {
    append_header(out, "Content-Type", kTextType);
    append_header(out, "Content-Transfer-Encoding", kQuotedPrintable);
    out += kCrlf;
    out += quoted_printable(message.body);
    return {out, {}, {}, 0, {}};
  }

  // Neither quoted-printable (which writes '=' as "=3D") nor base64 can produce "=_", so a
  // boundary that starts with it never occurs inside a part.
  const std::string boundary = "=_corvane_" + hex(random_number()) + hex(random_number());
  append_header(out, "Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
  out += kCrlf;
  out += "This is a message in MIME format.";
  out += kCrlf;

  out += "--" + boundary;
  out += kCrlf;
  append_header(out, "Content-Type", kTextType);
  append_header(out, "Content-Transfer-Encoding", kQuotedPrintable);
  out += kCrlf;
  out += quoted_printable(message.body);
  // The line break before a boundary belongs to the boundary: without this one the body's
  // last line break would be lost.
  out += kCrlf;

  const Attachment& attachment = *message.attachment;
  const NameParameters names =
      name_parameters(attachment.name.empty() ? attachment.file.filename().string() : attachment.name);
  out += "--" + boundary;
  out += kCrlf;
  append_header(out, "Content-Type", content_type_of(attachment.content_type) + "; " + names.name);
  append_header(out, "Content-Transfer-Encoding", "base64");
  append_header(out, "Content-Disposition", "attachment; " + names.filename);
  out += kCrlf;
  BuiltMessage built{out, {}, attachment.file, attachment_bytes, {}};
  built.tail = "--" + boundary + "--";
  built.tail += kCrlf;
  return built;
}

// A host name or address that can stand in a URL as it is: nothing that could start a user,
// a path or a query.
bool is_host_name(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(".-_:[]").find(c) != std::string_view::npos;
  });
}

std::string host_in_url(std::string_view host) {
  // An IPv6 address goes into brackets so that its colons are not read as the port's.
  if (host.find(':') != std::string_view::npos && host.front() != '[') return "[" + std::string(host) + "]";
  return std::string(host);
}

// The name this machine introduces itself with (EHLO): some relays refuse "localhost", which
// libcurl says when it is given none.
std::string own_host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  const std::string_view host = name;
  return is_host_name(host) && host.find_first_of(":[]") == std::string_view::npos ? std::string(host) : std::string();
}

// The message as libcurl reads it: the text, then the attachment's file encoded a piece at a
// time as it is read, then the text after it. A file of any size is never held whole, nor
// its encoding.
class Upload {
 public:
  explicit Upload(const BuiltMessage& message) : message_(message), pending_(message.text) {}

  // The size of the whole message.
  std::uintmax_t size() const {
    return message_.text.size() + base64_lines_size(message_.attachment_bytes) + message_.tail.size();
  }

  // Whether the attachment could not be read while it was sent.
  bool failed() const { return failed_; }

  std::size_t read(char* buffer, std::size_t room) {
    while (at_ == pending_.size()) {
      if (!next_piece()) return 0;
    }
    const std::size_t length = std::min(room, pending_.size() - at_);
    std::copy_n(pending_.data() + at_, length, buffer);
    at_ += length;
    return length;
  }

 private:
  // Moves on to the next piece of the message; false at its end or when the file fails.
  bool next_piece() {
    at_ = 0;
    pending_.clear();
    if (stage_ == Stage::text) {
      stage_ = message_.attachment.empty() ? Stage::done : Stage::attachment;
      if (stage_ == Stage::attachment) {
        file_.open(message_.attachment, std::ios::binary);
        if (!file_) return fail();
      }
      return stage_ != Stage::done;
    }
    if (stage_ == Stage::attachment) {
      chunk_.resize(kBase64LineBytes * kBase64ChunkLines);
      file_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
      if (file_.bad()) return fail();
      const auto got = static_cast<std::size_t>(file_.gcount());
      append_base64_lines(pending_, std::string_view(chunk_.data(), got));
      if (got < chunk_.size()) {
        stage_ = Stage::tail;
        pending_ += message_.tail;
      }
      return true;
    }
    stage_ = Stage::done;
    return false;
  }

  bool fail() {
    failed_ = true;
    stage_ = Stage::done;
    return false;
  }

  enum class Stage { text, attachment, tail, done };

  const BuiltMessage& message_;
  Stage stage_ = Stage::text;
  std::string pending_;  // the piece being sent
  std::size_t at_ = 0;   // how much of it has been sent
  std::ifstream file_;
  std::string chunk_;
  bool failed_ = false;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& upload = *static_cast<Upload*>(user);
  const std::size_t length = upload.read(buffer, size * count);
  return upload.failed() ? CURL_READFUNC_ABORT : length;
}

// libcurl hands the relay's reply lines to the header callback; the last refusal (a 4xx or
// 5xx reply) is kept so that an error text can say what the relay said.
std::size_t record_reply(char* buffer, std::size_t size, std::size_t count, void* user) {
  const std::string_view line = data::trim(std::string_view(buffer, size * count));
  if (line.size() >= 3 && (line[0] == '4' || line[0] == '5')) *static_cast<std::string*>(user) = std::string(line);
  return size * count;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

MailRelay mail_relay(const data::Settings& settings) {
  MailRelay relay;
  using enum data::Setting;
  relay.server = data::setting_text<mail_server>(settings);
  relay.port = static_cast<int>(data::setting_whole<mail_port>(settings));
  relay.from = data::setting_text<mail_from>(settings);
  relay.timeout = std::chrono::seconds(data::setting_whole<mail_timeout>(settings));
  // The account is read from the environment alone (the catalogue's rows say so): a password
  // must not sit in a file that is copied around with the rest of the configuration.
  relay.user = data::setting_text<mail_user>(settings);
  relay.password = data::setting_text<mail_password>(settings);
  return relay;
}

bool is_plain_address(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  return std::all_of(address.begin(), address.end(), [](char c) {
    return is_ascii_printable(c) && kAddressSpecials.find(c) == std::string_view::npos;
  });
}

std::vector<std::string> address_list(std::string_view text) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(";,", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = data::trim(text.substr(start, end - start));
    if (!entry.empty()) addresses.emplace_back(entry);
    start = end + 1;
  }
  return addresses;
}

std::string send_mail(const MailRelay& relay, const MailMessage& message) {
  if (relay.server.empty()) return "Mail is off: no relay server is set in the [Mail] section.";
  if (!is_host_name(relay.server)) return "The mail relay's name \"" + shown(relay.server) + "\" is not a host name.";
  if (!is_plain_address(relay.from))
    return "The sender's address \"" + shown(relay.from) + "\" is not a plain e-mail address.";
  std::vector<std::string> recipients;
  for (const std::vector<std::string>* list : {&message.to, &message.cc}) {
    for (const std::string& address : *list) {
      if (!is_plain_address(address))
        return "The address \"" + shown(address) + "\" is not a plain e-mail address; the message was not sent.";
      // An address both in To and in Cc is given to the relay once, so that it is delivered once.
      const bool seen = std::any_of(recipients.begin(), recipients.end(),
                                    [&](const std::string& known) { return data::same_text(known, address); });
      if (!seen) recipients.push_back(address);
    }
  }
  if (recipients.empty()) return "The message has no recipients.";

  const BuiltMessage built = build_message(relay, message);
  if (!built.error.empty()) return built.error;

  init_curl_once();
  const CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return "The mail library could not be started.";
  CurlList envelope(nullptr, &curl_slist_free_all);
  for (const std::string& address : recipients) {
    curl_slist* const longer = curl_slist_append(envelope.get(), ("<" + address + ">").c_str());
    if (!longer) return "Out of memory while addressing the message.";
    envelope.release();
    envelope.reset(longer);
  }

  const std::string relay_name = relay.server + ":" + std::to_string(relay.port);
  const std::string scheme = relay.port == kImplicitTlsPort ? "smtps://" : "smtp://";
  const std::string url =
      scheme + host_in_url(relay.server) + ":" + std::to_string(relay.port) + "/" + own_host_name();
  const std::string sender = "<" + relay.from + ">";
  const long timeout = std::max<long>(1, static_cast<long>(relay.timeout.count()));
  Upload upload(built);
  std::string refusal;
  char error[CURL_ERROR_SIZE] = {};

  CURL* const c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, envelope.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.size()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &record_reply);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &refusal);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
  // The relay's account goes over an encrypted connection only: with an account the relay
  // must offer TLS (STARTTLS, or the implicit TLS of port 465), so that a relay without it, or
  // a connection whose STARTTLS was stripped on the way, never sees the password. Without an
  // account the message goes encrypted where the relay offers it, and plain otherwise.
  const bool has_account = !relay.user.empty() || !relay.password.empty();
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(has_account ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  // Signals cannot time out a name lookup in a thread; the runner sends from several.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!relay.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, relay.user.c_str());
  if (!relay.password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, relay.password.c_str());

  const CURLcode result = curl_easy_perform(c);
  if (upload.failed())
    return "The attachment \"" + shown(built.attachment.string()) + "\" could not be read while it was sent.";
  if (result == CURLE_OK) return {};
  if (result == CURLE_USE_SSL_FAILED && has_account)
    return "The mail relay " + shown(relay_name) +
           " offers no encrypted connection (STARTTLS): the relay's account is never sent over a plain one, "
           "so the message was not sent.";
  std::string text = "The mail relay " + shown(relay_name) + " did not take the message: ";
  text += error[0] != '\0' ? shown(error) : std::string(curl_easy_strerror(result));
  if (!refusal.empty()) text += "; it answered \"" + shown(refusal) + "\"";
  text += '.';
  return text;
}

}  // namespace corvane::jobs
