/*
 * Turns Squid access.log and CUPS page_log lines into usage records. Each Squid line is checked
 * field by field and becomes one record at once, keyed by a digest of its normalised fields. CUPS
 * lines are gathered per printer into an open job. That job is emitted when a line of another job
 * id reaches the same printer, or when finish is called. Small helpers split fields, parse
 * unsigned numbers and times, and map methods, statuses and media names to stored codes. Both
 * readers turn event seconds into a DateTime through clock_, called with seconds since the epoch.
 */
#include "collect/readers_web_print.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace corvane::collect {

using data::DateTime;
using data::Value;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Runs of blanks count as one separator, and leading or trailing blanks give no empty field, so "a
// b " yields {"a", "b"}.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// A whole field of decimal digits, no sign.
std::optional<std::int64_t> whole_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  // from_chars accepts a leading '-' for a signed type and reports overflow as an error; both are
  // refused here.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  // Catches "-0", which from_chars reads as 0 with no error and so passes the check above.
  if (text.front() == '-' || text.front() == '+') return std::nullopt;
  return value;
}

// Quotes at most 60 characters of a field for a refusal message, marking a cut with "...".
std::string shown(std::string_view text) {
  std::string out = "\"";
  out.append(text.substr(0, 60));
  if (text.size() > 60) out += "...";
  out += '"';
  return out;
}

bool is_ip_address(const std::string& text) {
  unsigned char buffer[16];
  // inet_pton gives 1 only for a complete, valid address; the 16-byte buffer fits either family.
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// A digest of the line for a key: a log without identifiers still gives the same key for the
// same line, whatever machine reads it.
std::string line_digest(std::string_view line) {
  // libsodium must be initialised before hashing; the static runs it once per process, and its
  // result is not checked further.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char hash[16];
  // An unkeyed 16-byte generic hash (BLAKE2b), so equal text always yields the same 32 hex
  // characters.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(line.data()), line.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof hash);
  for (unsigned char b : hash) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// ------------------------------------------------------------------------------------------
// Squid

// The request methods as the [Operation] code stores them; others are stored as 0.
struct MethodCode {
  std::string_view method;
  std::int64_t code;
};
inline constexpr MethodCode kMethodCodes[] = {
    {"GET", 1},     {"POST", 2},    {"HEAD", 3},  {"PUT", 4},   {"DELETE", 5},
    {"CONNECT", 6}, {"OPTIONS", 7}, {"TRACE", 8}, {"PATCH", 9},
};

// Exact, case-sensitive match: "get" or an unlisted method gives 0.
std::int64_t method_code(std::string_view method) {
  for (const MethodCode& m : kMethodCodes) {
    if (m.method == method) return m.code;
  }
  return 0;
}

struct StatusText {
  std::int64_t status;
  std::string_view text;
};
inline constexpr StatusText kStatusTexts[] = {
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
};

// An unlisted status gives nothing, and the record then carries no description column.
std::optional<std::string_view> status_text(std::int64_t status) {
  for (const StatusText& s : kStatusTexts) {
    if (s.status == status) return s.text;
  }
  return std::nullopt;
}

// Where the object came from, as the cache status grouping shows it: Squid's tag names a hit
// (served from the cache, also after the origin said it had not changed), a refusal, or nothing
// served at all.
std::optional<std::string_view> object_source(std::string_view tag) {
  // The order of tests matters: "TCP_DENIED" is Denied, "TCP_REFRESH_UNMODIFIED" and "TCP_MEM_HIT"
  // are Cache, "TCP_MISS" is Internet, and a tag with both DENIED and HIT is Denied.
  if (tag.starts_with("NONE") || tag.starts_with("TAG_NONE")) return std::nullopt;
  if (tag.find("DENIED") != std::string_view::npos) return "Denied";
  if (tag.find("HIT") != std::string_view::npos || tag.find("REFRESH_UNMODIFIED") != std::string_view::npos) {
    return "Cache";
  }
  return "Internet";
}

// User names come with blanks and other awkward characters written as %XX; a control character
// stays as it was written, so that no name carries one into the database.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    // Both characters after '%' must be hex digits that from_chars consumes entirely. "john%20doe"
    // becomes "john doe", while "%0A", "%7F" and a '%' too near the end are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3 &&
        value >= 0x20 && value != 0x7F) {
      out += static_cast<char>(value);
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::int64_t> port;
};

std::optional<std::int64_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Splits "host:port" (an IPv6 address in brackets) into its parts.
void split_authority(std::string_view authority, UrlParts& parts) {
  // Any "user@" part before the last '@' is dropped before host and port are split.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // "[::1]:8080" gives host "::1" and port "8080"; without a closing ']' the rest of the text is
  // the host.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    host = authority.substr(1, close == std::string_view::npos ? authority.size() - 1 : close - 1);
    if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':') {
      port = authority.substr(close + 2);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  parts.host = std::string(host);
  // A port that is not a plain number leaves the port unset rather than failing.
  if (auto number = whole_number(port)) parts.port = *number;
}

// A proxied request names an absolute URL, a tunnel (CONNECT) its "host:port".
UrlParts url_parts(std::string_view method, std::string_view url) {
  UrlParts parts;
  // A CONNECT target such as "example.org:443" is only marked https when its port is 443; any
  // other port leaves the scheme empty.
  if (method == "CONNECT") {
    split_authority(url, parts);
    if (parts.port == 443) parts.scheme = "https";
    return parts;
  }
  auto separator = url.find("://");
  // Without "://" nothing is known, and the record gets no destination columns.
  if (separator == std::string_view::npos) return parts;
  for (char c : url.substr(0, separator))
    parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(separator + 3);
  split_authority(rest.substr(0, rest.find_first_of("/?#")), parts);
  if (!parts.port) parts.port = default_port(parts.scheme);
  return parts;
}

// "1700000000.123": seconds since the epoch with their milliseconds.
std::optional<std::int64_t> squid_time(std::string_view text) {
  auto dot = text.find('.');
  auto seconds = whole_number(text.substr(0, dot));
  if (!seconds) return std::nullopt;
  // The fraction must be digits but is dropped: "1700000000.123" gives 1700000000, while
  // "1700000000." is refused because its empty fraction is no number.
  if (dot != std::string_view::npos && !whole_number(text.substr(dot + 1))) return std::nullopt;
  return seconds;
}

// ------------------------------------------------------------------------------------------
// CUPS

// The page log's fields: blanks part them, a backslash takes the next character as it is (CUPS
// writes a job name's blanks so), and the time is one field in brackets.
std::vector<std::string> page_log_fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    std::string field;
    // A bracketed time keeps its brackets and inner blank as one field; an unclosed bracket runs
    // to the end of the line.
    if (text[i] == '[') {
      auto close = text.find(']', i);
      std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
      field = std::string(text.substr(i, end - i));
      i = end;
    } else {
      while (i < text.size() && !is_blank(text[i])) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        field += text[i++];
      }
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

inline constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "[03/Nov/2026:14:05:09 +0100]" as the instant it names, in seconds since the epoch.
std::optional<std::int64_t> page_log_time(std::string_view text) {
  // [dd/Mon/yyyy:HH:MM:SS +hhmm]
  if (text.size() != 28 || text.front() != '[' || text.back() != ']') return std::nullopt;
  // The separators must sit exactly where "[dd/Mon/yyyy:HH:MM:SS +hhmm]" puts them; the month name
  // is matched case-sensitively below.
  if (text[3] != '/' || text[7] != '/' || text[12] != ':' || text[15] != ':' || text[18] != ':' || text[21] != ' ' ||
      (text[22] != '+' && text[22] != '-')) {
    return std::nullopt;
  }
  auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(4, 3));
  if (month == kMonths.end()) return std::nullopt;
  auto day = whole_number(text.substr(1, 2));
  auto year = whole_number(text.substr(8, 4));
  auto hour = whole_number(text.substr(13, 2));
  auto minute = whole_number(text.substr(16, 2));
  auto second = whole_number(text.substr(19, 2));
  auto offset_hours = whole_number(text.substr(23, 2));
  auto offset_minutes = whole_number(text.substr(25, 2));
  if (!day || !year || !hour || !minute || !second || !offset_hours || !offset_minutes) return std::nullopt;
  // Offsets up to 14 hours and 59 minutes are accepted.
  if (*offset_hours > 14 || *offset_minutes > 59) return std::nullopt;
  char iso[80];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(*year),
                static_cast<int>(month - kMonths.begin() + 1), static_cast<int>(*day), static_cast<int>(*hour),
                static_cast<int>(*minute), static_cast<int>(*second));
  // The civil fields are rebuilt as text so that DateTime::parse decides whether the date is
  // valid; a time it does not give is refused by the caller.
  auto civil = DateTime::parse(iso);
  if (!civil) return std::nullopt;
  std::int64_t offset = (*offset_hours * 60 + *offset_minutes) * 60;
  // An eastern offset is subtracted: "14:05:09 +0100" gives the seconds of 13:05:09 UTC, and a
  // "-0500" time is moved five hours later.
  return civil->seconds() - (text[22] == '+' ? offset : -offset);
}

// The paper sizes as the [Media Size] code numbers them, by CUPS's media names (the standard
// names and the short ones of printer descriptions); a size not listed is stored as unspecified.
struct MediaCode {
  std::string_view media;
  std::int64_t code;
};
// Several names may share one code, so "a4" and "iso_a4_210x297mm" both give 9.
inline constexpr MediaCode kMediaCodes[] = {
    {"na_letter_8.5x11in", 1},
    {"letter", 1},
    {"na_legal_8.5x14in", 5},
    {"legal", 5},
    {"na_ledger_11x17in", 3},
    {"tabloid", 3},
    {"ledger", 4},
    {"na_executive_7.25x10.5in", 7},
    {"executive", 7},
    {"iso_a3_297x420mm", 8},
    {"a3", 8},
    {"iso_a4_210x297mm", 9},
    {"a4", 9},
    {"iso_a5_148x210mm", 11},
    {"a5", 11},
    {"jis_b4_257x364mm", 12},
    {"b4", 12},
    {"jis_b5_182x257mm", 13},
    {"b5", 13},
    {"na_number-10_4.125x9.5in", 20},
    {"env10", 20},
    {"iso_dl_110x220mm", 27},
    {"envdl", 27},
    {"iso_c5_162x229mm", 28},
    {"envc5", 28},
};

// Only the name before the first comma counts, lowercased, so "A4" gives 9 and an unknown size
// gives 0.
std::int64_t media_code(std::string_view media) {
  std::string name;
  for (char c : media.substr(0, media.find(',')))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const MediaCode& m : kMediaCodes) {
    if (m.media == name) return m.code;
  }
  return 0;
}

std::optional<std::string> present(const std::string& field) {
  // CUPS writes "-" for a field it has no value for; that and an empty field are treated alike as
  // absent.
  if (field.empty() || field == "-") return std::nullopt;
  return field;
}

UsageRecord job_record(const CupsPageLogReader::OpenJob& job, const WallClock& clock) {
  // Page lines tell the pages and how often each was printed; a "total" line the pages of the
  // whole job. When both are there and disagree, the total counts and the copies are not known.
  std::int64_t impressions = job.total >= 0 ? job.total : job.page_impressions;
  std::int64_t pages = impressions;
  std::int64_t copies = 1;
  // Example: three page lines each printed twice give highest_page 3 and page_impressions 6. Since
  // 6 divides evenly by 3, that is 3 pages times 2 copies; 7 impressions over 3 pages would stay 7
  // pages of 1 copy.
  bool split = job.highest_page > 0 && job.page_impressions > 0 && job.page_impressions % job.highest_page == 0;
  // A total below zero counts as none. A total of 5 against 6 impressions keeps pages 5 and copies
  // 1.
  if (split && (job.total < 0 || job.total == job.page_impressions)) {
    pages = job.highest_page;
    copies = job.page_impressions / job.highest_page;
  }
  bool duplex = job.sides.starts_with("two-sided");
  // Two-sided sheets are copies times pages rounded up to pairs: 3 pages, 2 copies gives 2 * 2 = 4
  // sheets. The Simplex and Duplex columns below count sides, not sheets.
  std::int64_t sheets = duplex ? copies * ((pages + 1) / 2) : pages * copies;

  UsageRecord r;
  // The first page's instant joins the key, so a job id that CUPS reuses later still yields a new
  // key.
  r.natural_key = job.printer + "/" + job.job_id + "/" + std::to_string(job.first_instant);
  r.when = clock(job.first_instant);
  auto& c = r.columns;
  c.emplace_back("Job Queue", job.printer);
  c.emplace_back("Device Name", job.printer);
  c.emplace_back("Job ID", job.job_id);
  c.emplace_back("Pages", pages);
  c.emplace_back("Copies", copies);
  c.emplace_back("Sheets", sheets);
  c.emplace_back("Simplex", duplex ? 0 : pages * copies);
  c.emplace_back("Duplex", duplex ? pages * copies : 0);
  c.emplace_back("Media Size", media_code(job.media));
  auto user = present(job.user);
  auto host = present(job.host);
  // A host that parses as an address fills the IP column and an identity; a host name goes only
  // into Computer Name.
  bool host_is_address = host && is_ip_address(*host);
  if (user) c.emplace_back("User Name", *user);
  if (auto billing = present(job.billing)) c.emplace_back("Account Code", *billing);
  if (host) c.emplace_back(host_is_address ? "Computer IP Address" : "Computer Name", *host);
  if (auto name = present(job.name)) c.emplace_back("Document Name", *name);
  if (user) r.identities.push_back({IdentityKind::user_name, *user});
  if (host_is_address) r.identities.push_back({IdentityKind::ip_address, *host});
  r.basis.printer = job.printer;
  r.basis.pages = pages;
  r.basis.copies = copies;
  r.basis.duplex = duplex;
  return r;
}

}  // namespace

// Adds the local offset in force at that instant (tm_gmtoff), so a UTC+1 server turns 12:00 UTC
// into 13:00; if localtime_r fails, the UTC seconds are kept.
DateTime server_local_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return DateTime::from_seconds(unix_seconds);
  return DateTime::from_seconds(unix_seconds + local.tm_gmtoff);
}

void SquidAccessLogReader::line(std::string_view text, std::int64_t number, const RecordSink& emit,
                                const RefusalSink& refuse) {
  text = trimmed(text);
  if (text.empty()) return;
  auto f = split_blanks(text);
  // log_mime_hdrs adds the request's and the reply's headers in brackets after the ten fields.
  if (f.size() < 10 || (f.size() > 10 && !f[10].starts_with('['))) {
    refuse({number, "expected the 10 fields of an access.log line, found " + std::to_string(f.size())});
    return;
  }
  auto seconds = squid_time(f[0]);
  if (!seconds) {
    refuse({number, "the time " + shown(f[0]) + " is not seconds since 1970"});
    return;
  }
  auto elapsed = whole_number(f[1]);
  if (!elapsed) {
    refuse({number, "the elapsed time " + shown(f[1]) + " is not a number of milliseconds"});
    return;
  }
  // "TCP_MISS/200" gives tag "TCP_MISS" and status 200; a missing slash or an empty tag ("/200")
  // is refused.
  auto slash = f[3].find('/');
  auto status = slash == std::string_view::npos ? std::nullopt : whole_number(f[3].substr(slash + 1));
  if (!status || slash == 0) {
    refuse({number, "the result " + shown(f[3]) + " is not code/status"});
    return;
  }
  auto bytes = whole_number(f[4]);
  if (!bytes) {
    refuse({number, "the size " + shown(f[4]) + " is not a number of bytes"});
    return;
  }

  std::string_view tag = f[3].substr(0, slash);
  std::string_view method = f[5];
  std::string_view url = f[6];
  std::optional<std::string> user;
  // Squid writes "-" when no user authenticated.
  if (f[7] != "-") user = percent_decoded(f[7]);
  std::string_view hierarchy = f[8].substr(0, f[8].find('/'));
  std::string_view peer = f[8].find('/') == std::string_view::npos ? "" : f[8].substr(f[8].find('/') + 1);
  UrlParts parts = url_parts(method, url);

  UsageRecord r;
  // The key is a digest of the fields rather than of the bytes, so that a copy of the log whose
  // blanks or line ends were changed on the way still names the same requests.
  std::string normalised;
  // Fields are rejoined with single spaces, which the key's comment relies on.
  for (std::string_view field : f) {
    if (!normalised.empty()) normalised += ' ';
    normalised.append(field);
  }
  r.natural_key = line_digest(normalised);
  r.when = clock_(*seconds);
  auto& c = r.columns;
  c.emplace_back("Bytes Received", *bytes);
  c.emplace_back("Time Taken", *elapsed);
  // Bytes times eight over milliseconds: 5000 bytes in 40 ms gives 1000. A zero elapsed time
  // stores the byte count itself instead of dividing by zero.
  c.emplace_back("Bandwidth", *elapsed > 0 ? *bytes * 8 / *elapsed : *bytes);
  c.emplace_back("Client IP Address", std::string(f[2]));
  if (user) c.emplace_back("Client User Name", *user);
  c.emplace_back("Operation", method_code(method));
  c.emplace_back("Object Name", std::string(url));
  if (!parts.host.empty()) c.emplace_back("Destination Name", parts.host);
  if (parts.port) c.emplace_back("Destination Port", *parts.port);
  if (!parts.scheme.empty()) c.emplace_back("Protocol Name", parts.scheme);
  // Only a direct fetch names the origin server, so a peer cache's address is never stored as the
  // destination.
  if ((hierarchy == "HIER_DIRECT" || hierarchy == "DIRECT") && !peer.empty() && peer != "-") {
    c.emplace_back("Destination IP Address", std::string(peer));
  }
  c.emplace_back("Result Code", *status);
  if (auto description = status_text(*status)) c.emplace_back("Result Code Description", std::string(*description));
  c.emplace_back("Cache Info", std::string(tag));
  if (auto source = object_source(tag)) c.emplace_back("Object Source", std::string(*source));
  if (tag.starts_with("TCP_")) c.emplace_back("Transport Protocol", std::string("TCP"));
  if (tag.starts_with("UDP_")) c.emplace_back("Transport Protocol", std::string("UDP"));
  if (f[9] != "-") c.emplace_back("Object MIME", std::string(f[9]));
  if (user) r.identities.push_back({IdentityKind::user_name, *user});
  // The client address is always an identity, even when a user name is also known.
  r.identities.push_back({IdentityKind::ip_address, std::string(f[2])});
  r.basis.bytes = static_cast<double>(*bytes);
  emit(std::move(r));
}

void CupsPageLogReader::line(std::string_view text, std::int64_t number, const RecordSink& emit,
                             const RefusalSink& refuse) {
  text = trimmed(text);
  if (text.empty()) return;
  auto f = page_log_fields(text);
  if (f.size() < 11) {
    refuse({number, "expected the 11 fields of a page_log line, found " + std::to_string(f.size())});
    return;
  }
  // A job name whose blanks were written without a backslash spreads over several fields: the
  // media and sides after it are single words, so what lies between the host and them is the name.
  if (f.size() > 11) {
    std::string name = f[8];
    for (std::size_t i = 9; i + 2 < f.size(); ++i) name += " " + f[i];
    f.erase(f.begin() + 9, f.end() - 2);
    f[8] = std::move(name);
  }
  auto instant = page_log_time(f[3]);
  if (!instant) {
    refuse({number, "the time " + shown(f[3]) + " is not [dd/Mon/yyyy:hh:mm:ss +hhmm]"});
    return;
  }
  auto job_number = whole_number(f[2]);
  if (!job_number) {
    refuse({number, "the job id " + shown(f[2]) + " is not a number"});
    return;
  }
  // A "total" line stands for page 0, while numbered page lines must start at 1.
  bool total = f[4] == "total";
  auto page = total ? std::optional<std::int64_t>(0) : whole_number(f[4]);
  if (!page || (!total && *page < 1)) {
    refuse({number, "the page number " + shown(f[4]) + " is neither a page nor \"total\""});
    return;
  }
  auto copies = whole_number(f[5]);
  if (!copies) {
    refuse({number, "the copies " + shown(f[5]) + " are not a number"});
    return;
  }

  std::string job_id = std::to_string(*job_number);
  // A line of another job on the same printer ends the open job: that job is emitted and forgotten
  // before the new one opens.
  auto open = open_.find(f[0]);
  if (open != open_.end() && open->second.job_id != job_id) {
    emit(job_record(open->second, clock_));
    open_.erase(open);
    open = open_.end();
  }
  if (open == open_.end()) {
    // The job's user, host, name, billing, media and sides are taken from its first line only;
    // later lines of the job only add counts.
    OpenJob job{f[0], job_id, *instant, f[1], f[6], f[7], f[8], f[9], f[10]};
    open = open_.emplace(f[0], std::move(job)).first;
  }
  OpenJob& job = open->second;
  if (total) {
    // On a total line the copies field carries the job's page total; the largest one seen is kept.
    job.total = std::max(job.total, *copies);
    return;
  }
  // Page lines "1 2", "2 2", "3 2" leave highest_page 3 and page_impressions 6, which job_record
  // later splits into pages and copies.
  job.highest_page = std::max(job.highest_page, *page);
  job.page_impressions += *copies;
}

// Each printer's last job has no following line to close it, so every job still open is emitted
// here and the table is emptied.
void CupsPageLogReader::finish(const RecordSink& emit, const RefusalSink& refuse) {
  (void)refuse;
  for (const auto& [printer, job] : open_) emit(job_record(job, clock_));
  open_.clear();
}

}  // namespace corvane::collect
