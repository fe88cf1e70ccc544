#include "collect/readers_mail_fax_disk.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace corvane::collect {
namespace {

using data::DateTime;
using data::Value;

// The Direction and status codes the record tables hold, as the pages read them.
inline constexpr std::int64_t kOutbound = 1;
inline constexpr std::int64_t kInbound = 2;
inline constexpr std::int64_t kFailed = 1;
inline constexpr std::int64_t kSucceeded = 2;
inline constexpr std::int64_t kExternal = 1;
inline constexpr std::int64_t kInternal = 2;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> whole_number(std::string_view s) {
  std::int64_t n = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size() || n < 0) return std::nullopt;
  return n;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A date checked against the calendar: from_parts would carry 31 April into May.
std::optional<DateTime> civil(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return std::nullopt;
  DateTime t = DateTime::from_parts(year, month, day, hour, minute, second);
  if (t.month() != month || t.day() != day) return std::nullopt;
  return t;
}

// "HH:MM:SS" into its parts.
std::optional<std::array<int, 3>> clock_time(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  auto h = whole_number(s.substr(0, 2)), m = whole_number(s.substr(3, 2)), sec = whole_number(s.substr(6, 2));
  if (!h || !m || !sec) return std::nullopt;
  return std::array<int, 3>{static_cast<int>(*h), static_cast<int>(*m), static_cast<int>(*sec)};
}

// ------------------------------------------------------------------------------------------
// The mail server's log.

inline constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct SyslogLine {
  DateTime when;
  std::string_view host;
  std::string_view program;  // without its "[pid]"
  std::string_view message;
};

// Splits off the next blank-separated word; several blanks count as one (syslog pads the day).
std::string_view next_word(std::string_view& rest) {
  rest = trim(rest);
  std::size_t end = rest.find(' ');
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return word;
}

// The moment of a syslog stamp "Mmm dd HH:MM:SS", in the year the file was written in, or the
// year before when it would otherwise lie after the file was last written (a day's leeway for
// clocks that disagree).
std::optional<DateTime> syslog_moment(std::string_view month, std::string_view day, std::string_view time,
                                      const DateTime& written) {
  auto m = std::find(kMonths.begin(), kMonths.end(), month);
  auto d = whole_number(day);
  auto t = clock_time(time);
  if (m == kMonths.end() || !d || !t) return std::nullopt;
  auto month_number = static_cast<unsigned>(m - kMonths.begin() + 1);
  auto when = civil(written.year(), month_number, static_cast<unsigned>(*d), (*t)[0], (*t)[1], (*t)[2]);
  if (when && *when <= written.add_days(1)) return when;
  // 29 February read in a year without one belongs to the year before as well.
  return civil(written.year() - 1, month_number, static_cast<unsigned>(*d), (*t)[0], (*t)[1], (*t)[2]);
}

// Reads the stamp, host and program of a syslog line; the stamp may also be the full
// "YYYY-MM-DDTHH:MM:SS[.fff][+zone]" that newer syslog daemons write, taken at its wall clock.
std::optional<SyslogLine> syslog_line(std::string_view text, const DateTime& written, std::string& why) {
  std::string_view rest = text;
  SyslogLine out;
  std::string_view first = next_word(rest);
  if (first.size() >= 19 && first[4] == '-' && first[10] == 'T') {
    auto when = DateTime::parse(first.substr(0, 19));
    if (!when) {
      why = "its time \"" + std::string(first) + "\" cannot be read";
      return std::nullopt;
    }
    out.when = *when;
  } else {
    std::string_view day = next_word(rest), time = next_word(rest);
    auto when = syslog_moment(first, day, time, written);
    if (!when) {
      why = "its time \"" + std::string(first) + " " + std::string(day) + " " + std::string(time) +
            "\" cannot be read";
      return std::nullopt;
    }
    out.when = *when;
  }
  out.host = next_word(rest);
  std::string_view tag = next_word(rest);
  if (out.host.empty() || tag.size() < 2 || tag.back() != ':') {
    why = "it has no host and program after its time";
    return std::nullopt;
  }
  tag.remove_suffix(1);
  out.program = tag.substr(0, tag.find('['));
  out.message = rest;
  return out;
}

// The value of "name=" in a Postfix message: up to the next ", " (or a closing '>' for an
// address in angle brackets), without the brackets. Absent gives nullopt.
std::optional<std::string_view> field(std::string_view message, std::string_view name) {
  std::size_t at = 0;
  while (true) {
    at = message.find(name, at);
    if (at == std::string_view::npos) return std::nullopt;
    bool starts_field = at == 0 || message[at - 1] == ' ';
    if (starts_field && message.substr(at + name.size()).starts_with('=')) break;
    at += name.size();
  }
  std::string_view value = message.substr(at + name.size() + 1);
  if (value.starts_with('<')) {
    std::size_t close = value.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    return value.substr(1, close - 1);
  }
  // The status is the last field and its explanation in brackets may hold commas.
  if (name == "status") return value;
  return value.substr(0, value.find(", "));
}

std::string_view domain_of(std::string_view address) {
  std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string_view{} : address.substr(at + 1);
}

bool is_local(std::string_view address, const std::vector<std::string>& local_domains) {
  std::string domain = lower(domain_of(address));
  if (domain.empty()) return false;
  return std::any_of(local_domains.begin(), local_domains.end(),
                     [&](const std::string& d) { return lower(d) == domain; });
}

// A queue id is letters and digits: the short hexadecimal form or the long form.
bool is_queue_id(std::string_view word) {
  if (word.size() < 5) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// ------------------------------------------------------------------------------------------
// The fax server's transfer log.

// Fields are separated by tabs; text fields are written in double quotes.
std::vector<std::string_view> tab_fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = text.find('\t', start);
    std::string_view f = text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    out.push_back(f);
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// "MM/DD/YY HH:MM" with the century of the years a fax server has run in.
std::optional<DateTime> fax_date(std::string_view s) {
  if (s.size() != 14 || s[2] != '/' || s[5] != '/' || s[8] != ' ' || s[11] != ':') return std::nullopt;
  auto mo = whole_number(s.substr(0, 2)), d = whole_number(s.substr(3, 2)), y = whole_number(s.substr(6, 2));
  auto h = whole_number(s.substr(9, 2)), mi = whole_number(s.substr(12, 2));
  if (!mo || !d || !y || !h || !mi) return std::nullopt;
  int year = static_cast<int>(*y) + (*y < 70 ? 2000 : 1900);
  return civil(year, static_cast<unsigned>(*mo), static_cast<unsigned>(*d), static_cast<int>(*h),
               static_cast<int>(*mi), 0);
}

// A duration "H:MM:SS", "MM:SS" or plain seconds.
std::optional<std::int64_t> fax_duration(std::string_view s) {
  std::int64_t total = 0;
  int parts = 0;
  while (true) {
    std::size_t colon = s.find(':');
    auto n = whole_number(s.substr(0, colon));
    if (!n || ++parts > 3) return std::nullopt;
    total = total * 60 + *n;
    if (colon == std::string_view::npos) return total;
    s.remove_prefix(colon + 1);
  }
}

// ------------------------------------------------------------------------------------------
// The disk usage list.

// A comma-separated line; a field in double quotes may hold commas and doubled quotes.
std::optional<std::vector<std::string>> csv_fields(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') {
        current += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && trim(current).empty()) {
      quoted = was_quoted = true;
      current.clear();
    } else if (c == ',') {
      out.push_back(was_quoted ? current : std::string(trim(current)));
      current.clear();
      was_quoted = false;
    } else {
      current += c;
    }
  }
  if (quoted) return std::nullopt;
  out.push_back(was_quoted ? current : std::string(trim(current)));
  return out;
}

}  // namespace

// ------------------------------------------------------------------------------------------

PostfixLogReader::PostfixLogReader(PostfixLogOptions options) : options_(std::move(options)) {}

PostfixLogReader::Message& PostfixLogReader::open(const std::string& queue_id) {
  auto found = open_.find(queue_id);
  if (found != open_.end()) return found->second;
  auto still_open = [&](const std::pair<std::string, std::uint64_t>& entry) {
    auto m = open_.find(entry.first);
    return m != open_.end() && m->second.opened == entry.second;
  };
  // Forget the oldest open messages when too many wait.
  const std::size_t bound = std::max<std::size_t>(options_.max_open, 1);
  while (open_.size() >= bound && !opened_order_.empty()) {
    if (still_open(opened_order_.front())) open_.erase(opened_order_.front().first);
    opened_order_.pop_front();
  }
  // The order list also holds removed ids; keep it within twice the bound.
  if (opened_order_.size() > 2 * bound)
    std::erase_if(opened_order_, [&](const auto& entry) { return !still_open(entry); });
  Message& m = open_[queue_id];
  m.opened = ++opened_count_;
  opened_order_.emplace_back(queue_id, m.opened);
  return m;
}

void PostfixLogReader::close(const std::string& queue_id) { open_.erase(queue_id); }

void PostfixLogReader::line(std::string_view text, std::int64_t number, const RecordSink& emit,
                            const RefusalSink& refuse) {
  if (trim(text).empty()) return;
  std::string why;
  auto parsed = syslog_line(text, options_.written, why);
  if (!parsed) {
    refuse({number, "not a syslog line: " + why});
    return;
  }
  // Lines of other programs share the log; they are not ours to read.
  if (!parsed->program.starts_with("postfix")) return;
  std::string_view rest = parsed->message;
  std::string_view head = next_word(rest);
  if (head.size() < 2 || head.back() != ':' || !is_queue_id(head.substr(0, head.size() - 1))) return;
  std::string queue_id(head.substr(0, head.size() - 1));
  std::string_view message = trim(rest);

  if (message == "removed") {
    close(queue_id);
    return;
  }
  if (message.starts_with("message-id=")) {
    auto id = field(message, "message-id");
    open(queue_id).message_id = id ? std::string(*id) : std::string();
    return;
  }
  if (message.starts_with("from=")) {
    // The queue manager's line: sender, size and number of recipients. A "from=" with
    // "status=expired" is the queue giving up, which its recipients' own lines report.
    auto from = field(message, "from");
    auto size_text = field(message, "size");
    if (!from) {
      refuse({number, "the sender of queue id " + queue_id + " has no closing '>'"});
      return;
    }
    Message& m = open(queue_id);
    m.sender = std::string(*from);
    if (!size_text) return;
    auto size = whole_number(*size_text);
    if (!size) {
      refuse({number, "the size \"" + std::string(*size_text) + "\" of queue id " + queue_id + " is not a number"});
      return;
    }
    m.size = *size;
    return;
  }
  if (!message.starts_with("to=")) return;

  auto status = field(message, "status");
  if (!status) {
    refuse({number, "the delivery line of queue id " + queue_id + " has no status"});
    return;
  }
  std::string_view status_word = status->substr(0, status->find(' '));
  // A deferred delivery is tried again and logged again; only the outcome is a record.
  if (status_word != "sent" && status_word != "bounced") return;
  auto to = field(message, "to");
  if (!to || to->empty()) {
    refuse({number, "the recipient of queue id " + queue_id + " cannot be read"});
    return;
  }

  const Message& m = open(queue_id);
  std::string recipient(*to);
  bool inbound = is_local(recipient, options_.local_domains);
  bool internal = inbound && is_local(m.sender, options_.local_domains);
  const std::string& local_party = inbound ? recipient : m.sender;
  const std::string& remote_party = inbound ? m.sender : recipient;

  UsageRecord r;
  r.natural_key = queue_id + "|" + recipient + "|" + parsed->when.iso();
  r.when = parsed->when;
  if (!local_party.empty()) r.identities.push_back({IdentityKind::mail_address, local_party});
  Value size = m.size >= 0 ? Value(m.size) : Value(data::Null{});
  std::int64_t bytes = std::max<std::int64_t>(m.size, 0);
  auto& c = r.columns;
  c.emplace_back("Sender Address", m.sender);
  c.emplace_back("Recipient Address", recipient);
  c.emplace_back("Mail Address", local_party);
  c.emplace_back("Mail Address Domain", std::string(domain_of(local_party)));
  c.emplace_back("Remote Address", remote_party);
  c.emplace_back("Size", size);
  c.emplace_back("Bytes Sent", inbound ? std::int64_t{0} : bytes);
  c.emplace_back("Bytes Received", inbound ? bytes : std::int64_t{0});
  c.emplace_back("Direction", inbound ? kInbound : kOutbound);
  c.emplace_back("Internal", internal ? kInternal : kExternal);
  c.emplace_back("Delivery Status", status_word == "sent" ? kSucceeded : kFailed);
  c.emplace_back("Mail Server Log ID", queue_id);
  c.emplace_back("Server Name", std::string(parsed->host));
  if (!m.message_id.empty()) c.emplace_back("Message ID", m.message_id);
  if (auto delay = field(message, "delay")) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(delay->data(), delay->data() + delay->size(), seconds);
    if (ec == std::errc{} && end == delay->data() + delay->size())
      c.emplace_back("Time Taken", static_cast<std::int64_t>(std::llround(seconds)));
  }
  // The relay and the server's own words on the outcome are kept for the operator to read.
  std::string info = "relay=" + std::string(field(message, "relay").value_or(""));
  if (auto dsn = field(message, "dsn")) info += ", dsn=" + std::string(*dsn);
  info += ", status=" + std::string(*status);
  c.emplace_back("Additional Data Source Info", std::move(info));
  r.basis.bytes = static_cast<double>(bytes);
  emit(std::move(r));
}

// ------------------------------------------------------------------------------------------

// The transfer log writes one line per fax session, its fields separated by tabs and its text
// fields in double quotes. The records read here are
//
//   date SEND commid modem jobid   jobtag sender "dest-number"  "CSI" params #pages jobtime conntime "reason" ...
//   date RECV commid modem qfile   ""     fax    "local-number" "TSI" params #pages jobtime conntime "reason" ...
//
// date is "MM/DD/YY HH:MM"; commid the session's number, unique on the server; modem the
// device; sender the user who sent the job (for a reception, the fax user that owns it);
// the number is the one dialled (SEND) or the server's own (RECV); CSI/TSI the remote
// station's identification; params the session's encoded parameters; #pages the pages that
// went across; jobtime and conntime durations as "H:MM:SS" or "MM:SS"; reason empty when the
// session ended well, else why it failed. Later versions add further fields (caller id,
// owner, encoding, job information), which this reader does not need.
namespace {
enum FaxField : std::size_t {
  kDate, kType, kCommId, kModem, kJobId, kJobTag, kSender, kNumber, kRemoteId, kParams,
  kPages, kJobTime, kConnTime, kReason, kFaxFieldCount
};
}  // namespace

void HylafaxXferLogReader::line(std::string_view text, std::int64_t number, const RecordSink& emit,
                                const RefusalSink& refuse) {
  if (trim(text).empty()) return;
  // A log copied from another system may end its lines with a carriage return as well.
  if (text.ends_with('\r')) text.remove_suffix(1);
  auto f = tab_fields(text);
  if (f.size() < 2) {
    refuse({number, "not a transfer log line: it has no tab-separated fields"});
    return;
  }
  std::string_view type = f[kType];
  if (type != "SEND" && type != "RECV") {
    // Polls, pages, submissions and jobs given up are not fax transfers of a person's.
    if (fax_date(f[kDate])) return;
    refuse({number, "not a transfer log line: its date \"" + std::string(f[kDate]) + "\" cannot be read"});
    return;
  }
  if (f.size() < kFaxFieldCount) {
    refuse({number, "the " + std::string(type) + " line has " + std::to_string(f.size()) + " fields, " +
                        std::to_string(kFaxFieldCount) + " are needed"});
    return;
  }
  auto when = fax_date(f[kDate]);
  if (!when) {
    refuse({number, "its date \"" + std::string(f[kDate]) + "\" cannot be read (MM/DD/YY HH:MM)"});
    return;
  }
  if (f[kCommId].empty()) {
    refuse({number, "it has no communication id"});
    return;
  }
  auto pages = whole_number(f[kPages]);
  if (!pages) {
    refuse({number, "its page count \"" + std::string(f[kPages]) + "\" is not a number"});
    return;
  }
  auto job_time = fax_duration(f[kJobTime]);
  auto conn_time = fax_duration(f[kConnTime]);
  if (!job_time || !conn_time) {
    refuse({number, "its durations \"" + std::string(f[kJobTime]) + "\" and \"" + std::string(f[kConnTime]) +
                        "\" cannot be read"});
    return;
  }

  bool sent = type == "SEND";
  bool ok = f[kReason].empty();
  UsageRecord r;
  r.natural_key = std::string(f[kCommId]) + "|" + std::string(type);
  r.when = *when;
  if (sent && !f[kSender].empty()) r.identities.push_back({IdentityKind::user_name, std::string(f[kSender])});
  if (!sent && !f[kNumber].empty()) r.identities.push_back({IdentityKind::phone_number, std::string(f[kNumber])});
  if (!f[kModem].empty()) r.identities.push_back({IdentityKind::extension, std::string(f[kModem])});
  auto& c = r.columns;
  c.emplace_back("Direction", sent ? kOutbound : kInbound);
  c.emplace_back("Fax Detail Record ID", std::string(f[kCommId]));
  c.emplace_back("Device Name", std::string(f[kModem]));
  c.emplace_back("Job ID", std::string(f[kJobId]));
  c.emplace_back("Job Name", std::string(f[kJobTag]));
  c.emplace_back("User Name", std::string(f[kSender]));
  if (sent) {
    c.emplace_back("Number Dialled", std::string(f[kNumber]));
    c.emplace_back("Contact Number", std::string(f[kNumber]));
  } else {
    c.emplace_back("DNIS", std::string(f[kNumber]));
  }
  c.emplace_back("Remote ID", std::string(f[kRemoteId]));
  c.emplace_back("Pages", *pages);
  c.emplace_back("Pages Sent", *pages);
  c.emplace_back("Total Duration", *job_time);
  c.emplace_back("Connected Duration", *conn_time);
  c.emplace_back("Fax Duration", *conn_time);
  c.emplace_back("Answer Status", ok ? kSucceeded : kFailed);
  c.emplace_back("Hangup Status Message", ok ? std::string("Normal call clearing") : std::string(f[kReason]));
  r.basis.pages = *pages;
  emit(std::move(r));
}

// ------------------------------------------------------------------------------------------

void DiskUsageCsvReader::line(std::string_view text, std::int64_t number, const RecordSink& emit,
                              const RefusalSink& refuse) {
  if (trim(text).empty() || trim(text).starts_with('#')) return;
  bool first = std::exchange(first_line_, false);
  auto fields = csv_fields(text);
  if (!fields) {
    refuse({number, "a quoted field is not closed"});
    return;
  }
  auto& f = *fields;
  if (f.size() < 3 || f.size() > 4) {
    refuse({number, "it has " + std::to_string(f.size()) + " fields; user name, path, bytes and an optional time are read"});
    return;
  }
  auto bytes = whole_number(f[2]);
  // The header names its columns where a record has its number of bytes.
  if (first && !bytes && !f[2].empty() && !(f[2][0] >= '0' && f[2][0] <= '9') && f[2][0] != '-') return;
  if (f[0].empty()) {
    refuse({number, "it has no user name"});
    return;
  }
  if (f[1].empty()) {
    refuse({number, "it has no path"});
    return;
  }
  if (!bytes) {
    refuse({number, "its size \"" + f[2] + "\" is not a whole number of bytes"});
    return;
  }
  DateTime when = options_.taken;
  if (f.size() == 4 && !f[3].empty()) {
    auto parsed = DateTime::parse(f[3]);
    if (!parsed) {
      refuse({number, "its time \"" + f[3] + "\" cannot be read (YYYY-MM-DD HH:MM:SS)"});
      return;
    }
    when = *parsed;
  }

  UsageRecord r;
  r.natural_key = f[0] + "|" + f[1] + "|" + when.iso();
  r.when = when;
  r.identities.push_back({IdentityKind::user_name, f[0]});
  r.columns.emplace_back("Usage Amount", *bytes);
  r.columns.emplace_back("Container Name", f[1]);
  r.columns.emplace_back("Logon Name", f[0]);
  r.columns.emplace_back("User Name", f[0]);
  r.basis.bytes = static_cast<double>(*bytes);
  emit(std::move(r));
}

}  // namespace corvane::collect
