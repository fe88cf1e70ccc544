#include "collect/readers_calls.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::collect {
namespace {

using data::DateTime;
using data::Value;

// Asterisk's cdr_csv writes these sixteen fields, then the channel's unique id when
// `loguniqueid` is on and the user field when `loguserfield` is on (both on by default), so a
// line has 16, 17 or 18 fields. Text fields are quoted with inner quotes doubled; the durations
// may come bare or quoted.
enum AsteriskField : std::size_t {
  a_accountcode, a_src, a_dst, a_dcontext, a_clid, a_channel, a_dstchannel, a_lastapp, a_lastdata,
  a_start, a_answer, a_end, a_duration, a_billsec, a_disposition, a_amaflags, a_fixed_count
};
inline constexpr std::string_view kAsteriskHeader[] = {
    "accountcode", "src", "dst", "dcontext", "clid", "channel", "dstchannel", "lastapp",
    "lastdata", "start", "answer", "end", "duration", "billsec", "disposition", "amaflags"};

// FreeSWITCH's mod_cdr_csv writes its default template ("example") as these fifteen quoted
// fields:
//   "${caller_id_name}","${caller_id_number}","${destination_number}","${context}",
//   "${start_stamp}","${answer_stamp}","${end_stamp}","${duration}","${billsec}",
//   "${hangup_cause}","${uuid}","${bleg_uuid}","${accountcode}","${read_codec}","${write_codec}"
// An unanswered call has an empty answer stamp. A quote inside a value may be doubled or, as
// the module's escaping writes it, preceded by a backslash.
enum FreeswitchField : std::size_t {
  f_caller_id_name, f_caller_id_number, f_destination_number, f_context, f_start_stamp,
  f_answer_stamp, f_end_stamp, f_duration, f_billsec, f_hangup_cause, f_uuid, f_bleg_uuid,
  f_accountcode, f_read_codec, f_write_codec, f_count
};
inline constexpr std::string_view kFreeswitchHeader[] = {
    "caller_id_name", "caller_id_number", "destination_number", "context", "start_stamp",
    "answer_stamp", "end_stamp", "duration", "billsec", "hangup_cause", "uuid", "bleg_uuid",
    "accountcode", "read_codec", "write_codec"};

// An extension is at most this many digits; Norwegian and UK outside numbers have eight or more.
inline constexpr std::size_t kLongestExtension = 6;

// Answer Status, Direction and Internal as the call tables code them.
inline constexpr std::int64_t kNotAnswered = 1, kAnswered = 2;
inline constexpr std::int64_t kOutbound = 1, kInbound = 2;
inline constexpr std::int64_t kExternal = 1, kInternalCall = 2;

std::string_view format_name(CallFormat format) {
  return format == CallFormat::asterisk ? "Asterisk's Master.csv" : "FreeSWITCH's CDR CSV";
}

// The times both PBXs write: exactly "YYYY-MM-DD HH:MM:SS".
std::optional<DateTime> parse_stamp(std::string_view text) {
  if (text.size() != 19) return std::nullopt;
  return DateTime::parse(text);
}

std::optional<std::int64_t> parse_count(std::string_view text) {
  std::int64_t n = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return n;
}

// FNV-1a over the whole line: the same line always has the same key, on every machine.
std::string line_hash(std::string_view line) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : line) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = "line-";
  for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(h >> shift) & 0xF];
  return key;
}

template <std::size_t N>
bool is_header(const std::vector<std::string>& fields, const std::string_view (&names)[N]) {
  if (fields.size() < N) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i] != names[i]) return false;
  return true;
}

// The peer name of an Asterisk channel ("PJSIP/201-0000002a" gives "201") when it is an extension.
std::string channel_extension(std::string_view channel) {
  const auto slash = channel.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view peer = channel.substr(slash + 1);
  peer = peer.substr(0, peer.rfind('-'));
  return is_extension(peer) ? std::string(peer) : std::string();
}

// A file copied from Windows ends its lines with a carriage return as well.
std::string_view without_carriage_return(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// What both layouts give of a call, before it is turned into a record.
struct CallFields {
  std::string src, dst;            // the calling and the called number
  std::string src_channel_ext;     // the extensions the channels name, where the layout has them
  std::string dst_channel_ext;
  std::string account, call_id;
  DateTime start, end;
  std::optional<DateTime> answer;
  std::int64_t duration = 0, billsec = 0;
  bool answered = false;
  bool from_outside = false;  // the PBX says the call came in, whatever the caller's number looks like
};

UsageRecord call_record(CallFields&& c, std::string natural_key) {
  const std::string caller_ext = c.from_outside ? std::string() : is_extension(c.src) ? c.src : c.src_channel_ext;
  const std::string callee_ext = is_extension(c.dst) ? c.dst : c.dst_channel_ext;
  // A call from an extension is outgoing (to a colleague when the other end is an extension as
  // well); any other call came in, to an extension or, where none is known, to the number dialled.
  const bool outbound = !caller_ext.empty();
  const bool internal = outbound && !callee_ext.empty();
  const std::string& extension = outbound ? caller_ext : callee_ext;

  UsageRecord r;
  r.natural_key = std::move(natural_key);
  r.when = c.start;
  if (!extension.empty()) r.identities.push_back({IdentityKind::extension, extension});
  if (!outbound && extension.empty() && !c.dst.empty())
    r.identities.push_back({IdentityKind::phone_number, c.dst});

  auto text_or_null = [](const std::string& s) { return s.empty() ? Value(data::null) : Value(s); };
  auto& cols = r.columns;
  cols.emplace_back("Direction", outbound ? kOutbound : kInbound);
  cols.emplace_back("Internal", internal ? kInternalCall : kExternal);
  cols.emplace_back("Answer Status", c.answered ? kAnswered : kNotAnswered);
  cols.emplace_back("Total Duration", c.duration);
  cols.emplace_back("Talk Duration", c.billsec);
  cols.emplace_back("Connected Duration", c.billsec);
  cols.emplace_back("Ring Time", c.answered ? c.duration - c.billsec : c.duration);
  cols.emplace_back("Date/Time Connect", c.answer ? Value(*c.answer) : Value(data::null));
  cols.emplace_back("Date/Time Disconnect", c.end);
  cols.emplace_back("Number Dialled", outbound ? text_or_null(c.dst) : Value(data::null));
  cols.emplace_back("Caller ID Received", outbound ? Value(data::null) : text_or_null(c.src));
  cols.emplace_back("Contact Number", text_or_null(outbound ? c.dst : c.src));
  cols.emplace_back("Account Code", text_or_null(c.account));
  cols.emplace_back("Orig/Dest Port ID", text_or_null(extension));
  cols.emplace_back("Dest/Orig Port ID", internal ? Value(callee_ext) : Value(data::null));
  cols.emplace_back("Call ID", text_or_null(c.call_id));

  // Only outside calls made from here cost anything; the tariff reckons them by the number.
  if (outbound && !internal) r.basis.number = c.dst;
  r.basis.seconds = static_cast<double>(c.billsec);
  return r;
}

// Reads the times and durations shared by both layouts; the reason why not otherwise.
std::optional<std::string> read_times(CallFields& c, std::string_view start, std::string_view answer,
                                      std::string_view end, std::string_view duration,
                                      std::string_view billsec) {
  const auto s = parse_stamp(start);
  if (!s) return "the start time \"" + std::string(start) + "\" is not YYYY-MM-DD HH:MM:SS";
  const auto e = parse_stamp(end);
  if (!e) return "the end time \"" + std::string(end) + "\" is not YYYY-MM-DD HH:MM:SS";
  if (!answer.empty()) {
    const auto a = parse_stamp(answer);
    if (!a) return "the answer time \"" + std::string(answer) + "\" is not YYYY-MM-DD HH:MM:SS";
    c.answer = *a;
  }
  if (*e < *s) return "the call ends before it starts";
  const auto d = parse_count(duration);
  if (!d) return "the duration \"" + std::string(duration) + "\" is not a whole number of seconds";
  const auto b = parse_count(billsec);
  if (!b) return "the billed seconds \"" + std::string(billsec) + "\" are not a whole number";
  if (*d < 0 || *b < 0) return "a duration is negative";
  if (*b > *d) return "the billed seconds are longer than the call";
  c.start = *s;
  c.end = *e;
  c.duration = *d;
  c.billsec = *b;
  return std::nullopt;
}

// Why a line with the wrong number of fields is refused: plainly another format, or just broken.
std::string wrong_shape(CallFormat own, std::string_view line, std::size_t fields, std::string_view expected) {
  const CallFormat other = own == CallFormat::asterisk ? CallFormat::freeswitch : CallFormat::asterisk;
  std::string why = "not a line of " + std::string(format_name(own)) + ": ";
  if (looks_like(other, line)) return why + "it is a line of " + std::string(format_name(other));
  return why + std::to_string(fields) + (fields == 1 ? " field" : " fields") + " where it has " + std::string(expected);
}

class AsteriskCdrReader final : public LogReader {
 public:
  void line(std::string_view text, std::int64_t number, const RecordSink& emit,
            const RefusalSink& refuse) override {
    text = without_carriage_return(text);
    if (text.empty()) return;
    auto fields = split_csv_line(text);
    if (!fields) return refuse({number, "its quotes are not closed as CSV closes them"});
    auto& f = *fields;
    if (is_header(f, kAsteriskHeader)) return;
    if (f.size() < a_fixed_count || f.size() > a_fixed_count + 2)
      return refuse({number, wrong_shape(CallFormat::asterisk, text, f.size(), "16 to 18")});

    CallFields c;
    if (auto why = read_times(c, f[a_start], f[a_answer], f[a_end], f[a_duration], f[a_billsec]))
      return refuse({number, *why});
    c.src = std::move(f[a_src]);
    c.dst = std::move(f[a_dst]);
    c.src_channel_ext = channel_extension(f[a_channel]);
    c.dst_channel_ext = channel_extension(f[a_dstchannel]);
    c.account = std::move(f[a_accountcode]);
    c.answered = f[a_disposition] == "ANSWERED";
    if (!c.answered) c.answer.reset();
    // With both optional fields on, the first is the unique id; with one, it is the unique id
    // when it reads as one ("1700000000.42", or "pbx1-1700000000.42" with a system name), and
    // the user field otherwise.
    if (f.size() == a_fixed_count + 2 || (f.size() == a_fixed_count + 1 && is_unique_id(f[a_fixed_count])))
      c.call_id = f[a_fixed_count];
    // One call can write several lines under the calling channel's unique id (a ring group rings
    // several phones, a transfer adds a party), so the id is followed by the hash of the line.
    std::string key = line_hash(text);
    if (!c.call_id.empty()) key = c.call_id + "/" + key;
    emit(call_record(std::move(c), std::move(key)));
  }

 private:
  static bool is_unique_id(std::string_view s) {
    if (const auto dash = s.rfind('-'); dash != std::string_view::npos) s = s.substr(dash + 1);
    const auto dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == s.size()) return false;
    return s.find_first_not_of("0123456789.") == std::string_view::npos;
  }
};

class FreeswitchCdrReader final : public LogReader {
 public:
  void line(std::string_view text, std::int64_t number, const RecordSink& emit,
            const RefusalSink& refuse) override {
    text = without_carriage_return(text);
    if (text.empty()) return;
    auto fields = split_csv_line(text, true);
    if (!fields) return refuse({number, "its quotes are not closed as CSV closes them"});
    auto& f = *fields;
    if (is_header(f, kFreeswitchHeader)) return;
    if (f.size() != f_count) return refuse({number, wrong_shape(CallFormat::freeswitch, text, f.size(), "15")});

    CallFields c;
    if (auto why = read_times(c, f[f_start_stamp], f[f_answer_stamp], f[f_end_stamp], f[f_duration], f[f_billsec]))
      return refuse({number, *why});
    c.src = std::move(f[f_caller_id_number]);
    c.dst = std::move(f[f_destination_number]);
    c.account = std::move(f[f_accountcode]);
    c.call_id = std::move(f[f_uuid]);
    // The default dial plan takes calls from the carriers in the "public" context, so a short
    // caller number there (a service number, say) is still an outside caller.
    c.from_outside = f[f_context] == "public";
    // A call was answered when it has an answer stamp; a hang-up cause of NO_ANSWER, USER_BUSY
    // or ORIGINATOR_CANCEL comes without one.
    c.answered = c.answer.has_value();
    std::string key = c.call_id.empty() ? line_hash(text) : c.call_id;
    emit(call_record(std::move(c), std::move(key)));
  }
};

}  // namespace

std::optional<std::vector<std::string>> split_csv_line(std::string_view line, bool backslash_escapes) {
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  while (true) {
    field.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char ch = line[i];
        if (backslash_escapes && ch == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        if (ch == '"') {
          closed = true;
          ++i;
          break;
        }
        field += ch;
        ++i;
      }
      if (!closed) return std::nullopt;
      if (i < line.size() && line[i] != ',') return std::nullopt;
    } else {
      const auto comma = line.find(',', i);
      const std::size_t stop = comma == std::string_view::npos ? line.size() : comma;
      field.assign(line.substr(i, stop - i));
      if (field.find('"') != std::string::npos) return std::nullopt;
      i = stop;
    }
    fields.push_back(field);
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

bool is_extension(std::string_view number) {
  return !number.empty() && number.size() <= kLongestExtension &&
         number.find_first_not_of("0123456789") == std::string_view::npos;
}

bool looks_like(CallFormat format, std::string_view line) {
  const auto fields = split_csv_line(line, format == CallFormat::freeswitch);
  if (!fields) return false;
  const auto& f = *fields;
  if (format == CallFormat::asterisk) {
    if (is_header(f, kAsteriskHeader)) return true;
    if (f.size() < a_fixed_count || f.size() > a_fixed_count + 2) return false;
    return parse_stamp(f[a_start]).has_value() && parse_stamp(f[a_end]).has_value();
  }
  if (is_header(f, kFreeswitchHeader)) return true;
  if (f.size() != f_count) return false;
  return parse_stamp(f[f_start_stamp]).has_value() && parse_stamp(f[f_end_stamp]).has_value();
}

std::unique_ptr<LogReader> make_asterisk_cdr_reader() { return std::make_unique<AsteriskCdrReader>(); }
std::unique_ptr<LogReader> make_freeswitch_cdr_reader() { return std::make_unique<FreeswitchCdrReader>(); }

}  // namespace corvane::collect
