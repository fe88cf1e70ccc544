#include "collect/readers_web_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::collect {
namespace {

using data::DateTime;
using data::Value;

// The tests read instants as UTC so that they do not depend on the machine's time zone.
DateTime utc_clock(std::int64_t seconds) { return DateTime::from_seconds(seconds); }

// Records and refusals from one pass, in the order the reader gave them.
struct Outcome {
  std::vector<UsageRecord> records;
  std::vector<Refusal> refusals;
};

// Lines are passed as given, so any '\r' a test appends reaches the reader; finish runs after the
// last line even when there are none.
Outcome read_lines(LogReader& reader, const std::vector<std::string>& lines) {
  Outcome out;
  auto emit = [&](UsageRecord&& r) { out.records.push_back(std::move(r)); };
  auto refuse = [&](Refusal&& r) { out.refusals.push_back(std::move(r)); };
  std::int64_t number = 0;
  for (const std::string& line : lines) reader.line(line, ++number, emit, refuse);
  reader.finish(emit, refuse);
  return out;
}

// Splits on '\n' in text mode; a missing file gives an empty vector, and the count checks then
// fail.
std::vector<std::string> sample(const std::string& name) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/docs/samples/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns the Value itself, or data::null when the column is absent, so integer comparisons can
// tell 0 from missing.
Value column(const UsageRecord& r, std::string_view name) {
  for (const auto& [column_name, value] : r.columns) {
    if (column_name == name) return value;
  }
  return data::null;
}

std::string text(const UsageRecord& r, std::string_view name) { return data::to_text(column(r, name)); }

// Joins the identities as "kind:value" separated by blanks; any kind other than user name or IP
// address shows as "?:", so an unexpected kind makes the comparison fail.
std::string identities(const UsageRecord& r) {
  std::string out;
  for (const Identity& i : r.identities) {
    if (!out.empty()) out += ' ';
    out += (i.kind == IdentityKind::user_name ? "user:" : i.kind == IdentityKind::ip_address ? "ip:" : "?:") + i.value;
  }
  return out;
}

// ------------------------------------------------------------------------------------------
// Squid access.log

TEST(SquidAccessLogReader, ReadsEveryLineOfTheSample) {
  struct Expected {
    const char* when;
    const char* client;
    const char* user;
    const char* domain;
    const char* port;
    const char* protocol;
    const char* operation;
    const char* status;
    const char* source;
    const char* mime;
    const char* bytes;
    const char* who;
  };
  // One row per sample line, in order. A line without a user gives only the IP identity, a user
  // qualified with a backslash is kept whole, and one line fills no destination, port or protocol
  // and has Operation and Result Code 0.
  const Expected expected[] = {
      {"2026-11-04 10:00:00", "10.1.2.15", "ada", "www.example.com", "80", "http", "1", "200", "Internet", "text/html",
       "18342", "user:ada ip:10.1.2.15"},
      {"2026-11-04 10:00:01", "10.1.2.15", "ada", "www.example.com", "80", "http", "1", "200", "Cache", "image/png",
       "4521", "user:ada ip:10.1.2.15"},
      {"2026-11-04 10:00:05", "10.1.2.16", "bo", "intranet.example.org", "443", "https", "6", "200", "Internet", "",
       "88213", "user:bo ip:10.1.2.16"},
      {"2026-11-04 10:00:10", "10.1.2.16", "bo", "static.example.net", "80", "http", "1", "304", "Cache",
       "application/javascript", "312", "user:bo ip:10.1.2.16"},
      {"2026-11-04 10:00:12", "10.1.2.17", "", "www.example.com", "80", "http", "1", "407", "Denied", "text/html",
       "3902", "ip:10.1.2.17"},
      {"2026-11-04 10:00:13", "10.1.2.17", "HAVNE\\kim", "forms.example.org", "8080", "http", "2", "200", "Internet",
       "application/json", "1204", "user:HAVNE\\kim ip:10.1.2.17"},
      {"2026-11-04 10:00:20", "10.1.2.18", "", "www.example.com", "80", "http", "1", "404", "Internet", "text/html",
       "590", "ip:10.1.2.18"},
      {"2026-11-04 10:00:25", "10.1.2.15", "ada", "downloads.example.net", "80", "http", "1", "200", "Internet",
       "application/zip", "1048576", "user:ada ip:10.1.2.15"},
      {"2026-11-04 10:00:30", "10.1.2.19", "", "www.example.com", "80", "http", "1", "304", "Cache", "text/css", "250",
       "ip:10.1.2.19"},
      {"2026-11-04 10:00:31", "10.1.2.19", "", "www.example.com", "80", "http", "3", "200", "Internet", "", "0",
       "ip:10.1.2.19"},
      {"2026-11-04 10:00:40", "10.1.2.20", "", "", "", "", "0", "0", "", "", "0", "ip:10.1.2.20"},
      {"2026-11-04 10:00:50", "2001:db8::15", "", "mail.example.org", "443", "https", "1", "200", "Internet",
       "text/html", "5120", "ip:2001:db8::15"},
  };
  // utc_clock keeps the expected times in UTC whatever zone the machine has.
  SquidAccessLogReader reader(utc_clock);
  Outcome out = read_lines(reader, sample("squid-access.log"));
  EXPECT_TRUE(out.refusals.empty());
  ASSERT_EQ(out.records.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const UsageRecord& r = out.records[i];
    const Expected& e = expected[i];
    EXPECT_EQ(r.when.iso(), e.when);
    EXPECT_EQ(text(r, "Client IP Address"), e.client);
    EXPECT_EQ(text(r, "Client User Name"), e.user);
    EXPECT_EQ(text(r, "Destination Name"), e.domain);
    EXPECT_EQ(text(r, "Destination Port"), e.port);
    EXPECT_EQ(text(r, "Protocol Name"), e.protocol);
    EXPECT_EQ(text(r, "Operation"), e.operation);
    EXPECT_EQ(text(r, "Result Code"), e.status);
    EXPECT_EQ(text(r, "Object Source"), e.source);
    EXPECT_EQ(text(r, "Object MIME"), e.mime);
    EXPECT_EQ(text(r, "Bytes Received"), e.bytes);
    // The byte basis equals the Bytes Received column.
    EXPECT_EQ(r.basis.bytes, std::stod(e.bytes));
    // When a user is present it comes before the client address.
    EXPECT_EQ(identities(r), e.who);
  }
}

TEST(SquidAccessLogReader, KeepsTheRequestAndTheServerThatAnsweredIt) {
  SquidAccessLogReader reader(utc_clock);
  Outcome out = read_lines(reader, sample("squid-access.log"));
  ASSERT_GE(out.records.size(), 12u);
  // Record 5 fills the full requested URL, the answering server's address, the elapsed time, the
  // cache part of the result field, the status's description and the transport.
  const UsageRecord& form = out.records[5];
  EXPECT_EQ(text(form, "Object Name"), "http://forms.example.org:8080/submit?id=7");
  EXPECT_EQ(text(form, "Destination IP Address"), "198.51.100.22");
  EXPECT_EQ(text(form, "Time Taken"), "402");
  EXPECT_EQ(text(form, "Cache Info"), "TCP_MISS");
  EXPECT_EQ(text(form, "Result Code Description"), "OK");
  EXPECT_EQ(text(form, "Transport Protocol"), "TCP");
  // A request answered through a parent proxy names the parent, not the site's server.
  EXPECT_EQ(text(out.records[11], "Destination IP Address"), "");
  // Record 1 came from the cache (see its Object Source), so no server is named either.
  EXPECT_EQ(text(out.records[1], "Destination IP Address"), "");
}

TEST(SquidAccessLogReader, KeysAreStableAndDistinct) {
  const std::vector<std::string> lines = sample("squid-access.log");
  // Two fresh readers over the same lines must give equal, non-empty keys, and the set proves no
  // two records share one.
  SquidAccessLogReader first(utc_clock), second(utc_clock);
  Outcome a = read_lines(first, lines);
  Outcome b = read_lines(second, lines);
  ASSERT_EQ(a.records.size(), b.records.size());
  std::set<std::string> keys;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    EXPECT_EQ(a.records[i].natural_key, b.records[i].natural_key);
    EXPECT_FALSE(a.records[i].natural_key.empty());
    keys.insert(a.records[i].natural_key);
  }
  EXPECT_EQ(keys.size(), a.records.size());

  // A file that came through a Windows copy with its line ends, or with its blanks widened,
  // still holds the same requests; a request differing in one byte count is another one.
  const std::string& line = lines[0];
  SquidAccessLogReader third(utc_clock);
  std::string widened = line;
  // Three blanks go in at the first separator; the key must not change, so it is built from the
  // parsed fields, not from the raw text.
  widened.insert(widened.find(' '), "   ");
  std::string other = line;
  // Changing the byte count from 18342 to 18343 must change the key.
  other.replace(other.find("18342"), 5, "18343");
  Outcome c = read_lines(third, {line + "\r", widened, other});
  ASSERT_EQ(c.records.size(), 3u);
  EXPECT_EQ(c.records[0].natural_key, a.records[0].natural_key);
  EXPECT_EQ(c.records[1].natural_key, a.records[0].natural_key);
  EXPECT_NE(c.records[2].natural_key, a.records[0].natural_key);
}

TEST(SquidAccessLogReader, TakesALineWithLoggedHeadersAndSkipsEmptyLines) {
  SquidAccessLogReader reader(utc_clock);
  // The empty line is skipped without a refusal. The two bracketed header fields after the MIME
  // type are accepted, and the MIME type is still read from its own place.
  Outcome out = read_lines(
      reader, {"",
               "1793786400.123 245 10.1.2.15 TCP_MISS/200 18342 GET http://www.example.com/ ada HIER_DIRECT/192.0.2.10 "
               "text/html [Host:%20www.example.com\\r\\n] [HTTP/1.1%20200%20OK\\r\\n]"});
  EXPECT_TRUE(out.refusals.empty());
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(text(out.records[0], "Object MIME"), "text/html");
}

TEST(SquidAccessLogReader, ReadsUserNamesAsSquidEscapesThem) {
  struct Case {
    const char* logged;
    const char* user;
  };
  // Well-formed %XX escapes are decoded, while a lone or incomplete '%' and bad hex digits are
  // kept as logged. Escapes for NUL and newline stay undecoded too, so a decoded name never holds
  // those characters.
  const Case cases[] = {
      {"ada", "ada"},
      {"HAVNE%5Cada", "HAVNE\\ada"},
      {"ada%20berg", "ada berg"},
      {"ada%40havne.example", "ada@havne.example"},
      {"100%", "100%"},
      {"ada%zz", "ada%zz"},
      {"ada%4", "ada%4"},
      {"ada%00", "ada%00"},
      {"ada%0A", "ada%0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    SquidAccessLogReader reader(utc_clock);
    Outcome out = read_lines(reader, {std::string("1793786400.123 245 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ") +
                                      c.logged + " HIER_DIRECT/192.0.2.10 text/html"});
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(text(out.records[0], "Client User Name"), c.user);
    ASSERT_FALSE(out.records[0].identities.empty());
    // The user identity carries the decoded name, not the logged one.
    EXPECT_EQ(out.records[0].identities[0].value, c.user);
  }
}

TEST(SquidAccessLogReader, RefusesMalformedLinesOneByOne) {
  const std::string good =
      "1793786400.123 245 10.1.2.15 TCP_MISS/200 18342 GET http://www.example.com/ ada HIER_DIRECT/192.0.2.10 "
      "text/html";
  struct Case {
    const char* name;
    std::string line;
    const char* reason;
  };
  // The reader needs exactly ten blank-separated fields. The common log format line has ten tokens
  // as well, so it gets past the count and fails on its time, while the page-log line has twelve.
  // The time must be non-negative seconds with digit-only milliseconds, and the result must be
  // code/number.
  const Case cases[] = {
      {"a field short",
       "1793786400.123 245 10.1.2.15 TCP_MISS/200 18342 GET http://www.example.com/ ada HIER_DIRECT/192.0.2.10",
       "found 9"},
      {"a field too many", good + " extra", "found 11"},
      {"a common log format line",
       "10.1.2.15 - ada [04/Nov/2026:10:00:00 +0000] \"GET http://www.example.com/ HTTP/1.1\" 200 18342", "time"},
      {"a page log line", "Laser-2 ada 101 [03/Nov/2026:14:05:09 +0100] 1 1 - 10.1.2.15 report.pdf a4 one-sided",
       "found 12"},
      {"a time that is a date",
       "2026-11-04 245 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html", "time"},
      {"a negative time",
       "-1793786400.123 245 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html", "time"},
      {"milliseconds that are not digits",
       "1793786400.1x3 245 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html", "time"},
      {"an elapsed time in words",
       "1793786400.123 long 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html",
       "elapsed"},
      {"a result without status",
       "1793786400.123 245 10.1.2.15 TCP_MISS 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html", "code/status"},
      {"a status in words",
       "1793786400.123 245 10.1.2.15 TCP_MISS/OK 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html",
       "code/status"},
      {"a negative size",
       "1793786400.123 245 10.1.2.15 TCP_MISS/200 -5 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html", "size"},
      {"a size with a unit",
       "1793786400.123 245 10.1.2.15 TCP_MISS/200 18kB GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html", "size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SquidAccessLogReader reader(utc_clock);
    // The same good line twice gives two records, since each proxy line stands alone.
    Outcome out = read_lines(reader, {good, c.line, good});
    EXPECT_EQ(out.records.size(), 2u);
    ASSERT_EQ(out.refusals.size(), 1u);
    EXPECT_EQ(out.refusals[0].line, 2);
    EXPECT_NE(out.refusals[0].reason.find(c.reason), std::string::npos) << out.refusals[0].reason;
  }
}

// ------------------------------------------------------------------------------------------
// CUPS page_log

TEST(CupsPageLogReader, ReadsTheSampleAsOneRecordPerJob) {
  struct Expected {
    const char* key;
    const char* when;
    const char* queue;
    const char* user;
    const char* document;
    std::int64_t pages;
    std::int64_t copies;
    bool duplex;
    std::int64_t sheets;
    std::int64_t media_size;
    const char* account;
    const char* computer_ip;
    const char* computer_name;
    const char* who;
  };
  // Keys are queue, job id and the instant in seconds, joined by '/'. Sheets follow from the
  // pages: two pages duplex take one sheet per copy, rounded up, so three pages and three copies
  // duplex take 2 × 3 = 6, while two pages and two copies simplex take 4. A host that is a name
  // fills Computer Name and adds no IP identity, and a job without a user has no identities.
  const Expected expected[] = {
      {"Laser-2/101/1793711109", "2026-11-03 13:05:09", "Laser-2", "ada", "Quarterly report.pdf", 3, 1, false, 3, 9, "",
       "10.1.2.15", "", "user:ada ip:10.1.2.15"},
      {"Laser-2/103/1793711250", "2026-11-03 13:07:30", "Laser-2", "kim", "minutes.odt", 3, 3, true, 6, 9, "",
       "10.1.2.17", "", "user:kim ip:10.1.2.17"},
      {"Colour-1/102/1793711160", "2026-11-03 13:06:00", "Colour-1", "bo", "Poster.png", 2, 2, false, 4, 8, "PROJ-17",
       "", "ws-bo.example.org", "user:bo"},
      {"Laser-2/104/1793716200", "2026-11-03 14:30:00", "Laser-2", "ada", "Invoice 2026-114.pdf", 12, 1, true, 6, 1, "",
       "10.1.2.15", "", "user:ada ip:10.1.2.15"},
      {"Colour-1/105/1793718000", "2026-11-03 15:00:00", "Colour-1", "", "Test Page", 1, 1, false, 1, 0, "", "",
       "localhost", ""},
      {"Laser-2/106/1793779964", "2026-11-04 08:12:44", "Laser-2", "kim", "notes.txt", 1, 1, false, 1, 9, "ACC-9",
       "10.1.2.17", "", "user:kim ip:10.1.2.17"},
  };
  CupsPageLogReader reader(utc_clock);
  Outcome out = read_lines(reader, sample("cups-page_log"));
  EXPECT_TRUE(out.refusals.empty());
  ASSERT_EQ(out.records.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const UsageRecord& r = out.records[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.key);
    EXPECT_EQ(r.natural_key, e.key);
    EXPECT_EQ(r.when.iso(), e.when);
    EXPECT_EQ(text(r, "Job Queue"), e.queue);
    EXPECT_EQ(text(r, "User Name"), e.user);
    EXPECT_EQ(text(r, "Document Name"), e.document);
    EXPECT_EQ(column(r, "Pages"), Value(e.pages));
    EXPECT_EQ(column(r, "Copies"), Value(e.copies));
    EXPECT_EQ(column(r, "Sheets"), Value(e.sheets));
    // Duplex and Simplex hold the printed sides, pages × copies, in whichever column matches the
    // job and 0 in the other.
    EXPECT_EQ(column(r, "Duplex"), Value(e.duplex ? e.pages * e.copies : 0));
    EXPECT_EQ(column(r, "Simplex"), Value(e.duplex ? 0 : e.pages * e.copies));
    EXPECT_EQ(column(r, "Media Size"), Value(e.media_size));
    EXPECT_EQ(text(r, "Account Code"), e.account);
    EXPECT_EQ(text(r, "Computer IP Address"), e.computer_ip);
    EXPECT_EQ(text(r, "Computer Name"), e.computer_name);
    EXPECT_EQ(identities(r), e.who);
    // The printer basis is the queue name.
    EXPECT_EQ(r.basis.printer, e.queue);
    EXPECT_EQ(r.basis.pages, e.pages);
    EXPECT_EQ(r.basis.copies, e.copies);
    EXPECT_EQ(r.basis.duplex, e.duplex);
  }
}

// Builds a page-log line for one user on a fixed day at offset +0000 with the given printer, job,
// time, page field and copies. At this offset 10:00:00 is the instant 1793700000 seen in the keys.
std::string page_line(const std::string& printer, int job, const std::string& time, const std::string& page,
                      int copies) {
  return printer + " ada " + std::to_string(job) + " [03/Nov/2026:" + time + " +0000] " + page + " " +
         std::to_string(copies) + " - 10.1.2.15 doc.pdf a4 one-sided";
}

TEST(CupsPageLogReader, FoldsTheLinesOfAJobIntoOneRecord) {
  struct Job {
    std::string key;
    std::int64_t pages;
    std::int64_t copies;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Job> jobs;
  };
  // Page numbers that start again count as another copy, so 1,2,1,2 is two pages twice, while
  // 1,2,1 makes no whole copies and counts as three pages once. A total line counts its copies
  // field as pages. That total wins when it exceeds pages × copies (5 over 1 × 1) and changes
  // nothing when it agrees (4 = 2 × 2). The key takes the time of a job's first line, so job 8 at
  // 10:01:00 ends in 1793700060.
  const Case cases[] = {
      {"a line per page",
       {page_line("P", 7, "10:00:00", "1", 1), page_line("P", 7, "10:00:02", "2", 1),
        page_line("P", 7, "10:00:04", "3", 1)},
       {{"P/7/1793700000", 3, 1}}},
      {"each page printed twice",
       {page_line("P", 7, "10:00:00", "1", 2), page_line("P", 7, "10:00:02", "2", 2)},
       {{"P/7/1793700000", 2, 2}}},
      {"uncollated copies repeating the pages",
       {page_line("P", 7, "10:00:00", "1", 1), page_line("P", 7, "10:00:01", "2", 1),
        page_line("P", 7, "10:00:02", "1", 1), page_line("P", 7, "10:00:03", "2", 1)},
       {{"P/7/1793700000", 2, 2}}},
      {"pages that do not make whole copies",
       {page_line("P", 7, "10:00:00", "1", 1), page_line("P", 7, "10:00:01", "2", 1),
        page_line("P", 7, "10:00:02", "1", 1)},
       {{"P/7/1793700000", 3, 1}}},
      {"a total line alone", {page_line("P", 7, "10:00:00", "total", 14)}, {{"P/7/1793700000", 14, 1}}},
      {"page lines and a total that agrees",
       {page_line("P", 7, "10:00:00", "1", 2), page_line("P", 7, "10:00:01", "2", 2),
        page_line("P", 7, "10:00:09", "total", 4)},
       {{"P/7/1793700000", 2, 2}}},
      {"page lines and a total that counts more",
       {page_line("P", 7, "10:00:00", "1", 1), page_line("P", 7, "10:00:09", "total", 5)},
       {{"P/7/1793700000", 5, 1}}},
      {"the next job on the printer closes the last",
       {page_line("P", 7, "10:00:00", "1", 1), page_line("P", 8, "10:01:00", "1", 1),
        page_line("P", 8, "10:01:01", "2", 1)},
       {{"P/7/1793700000", 1, 1}, {"P/8/1793700060", 2, 1}}},
      {"two printers printing at once",
       {page_line("A", 7, "10:00:00", "1", 1), page_line("B", 8, "10:00:01", "1", 1),
        page_line("A", 7, "10:00:02", "2", 1), page_line("B", 8, "10:00:03", "2", 1),
        page_line("B", 8, "10:00:04", "3", 1)},
       {{"A/7/1793700000", 2, 1}, {"B/8/1793700001", 3, 1}}},
      {"the same job number on two printers",
       {page_line("A", 7, "10:00:00", "1", 1), page_line("B", 7, "10:00:00", "1", 1)},
       {{"A/7/1793700000", 1, 1}, {"B/7/1793700000", 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CupsPageLogReader reader(utc_clock);
    Outcome out = read_lines(reader, c.lines);
    EXPECT_TRUE(out.refusals.empty());
    ASSERT_EQ(out.records.size(), c.jobs.size());
    for (std::size_t i = 0; i < c.jobs.size(); ++i) {
      EXPECT_EQ(out.records[i].natural_key, c.jobs[i].key);
      EXPECT_EQ(out.records[i].basis.pages, c.jobs[i].pages);
      EXPECT_EQ(out.records[i].basis.copies, c.jobs[i].copies);
      EXPECT_EQ(column(out.records[i], "Pages"), Value(c.jobs[i].pages));
    }
  }
}

TEST(CupsPageLogReader, GivesAJobAsSoonAsThePrintersNextJobStarts) {
  CupsPageLogReader reader(utc_clock);
  std::vector<std::string> given;
  // Only the keys are kept, to show when each record is given out.
  auto emit = [&](UsageRecord&& r) { given.push_back(r.natural_key); };
  auto refuse = [](Refusal&&) { ADD_FAILURE() << "refused"; };
  reader.line(page_line("P", 7, "10:00:00", "1", 1), 1, emit, refuse);
  reader.line(page_line("Q", 9, "10:00:00", "1", 1), 2, emit, refuse);
  EXPECT_TRUE(given.empty());
  // Job 7 is given out as soon as printer P starts job 8; Q's job, on another printer, stays open.
  reader.line(page_line("P", 8, "10:05:00", "1", 1), 3, emit, refuse);
  EXPECT_EQ(given, std::vector<std::string>{"P/7/1793700000"});
  reader.finish(emit, refuse);
  // finish gives out both open jobs, in this case P's before Q's.
  EXPECT_EQ(given, (std::vector<std::string>{"P/7/1793700000", "P/8/1793700300", "Q/9/1793700000"}));
  // Finished, the reader holds nothing more.
  reader.finish(emit, refuse);
  EXPECT_EQ(given.size(), 3u);
}

TEST(CupsPageLogReader, ReadsJobNamesWithBlanks) {
  const std::string front = "P ada 7 [03/Nov/2026:10:00:00 +0000] total 2 - 10.1.2.15 ";
  const std::string back = " a4 one-sided";
  struct Case {
    std::string name_as_logged;
    const char* document;
  };
  // A blank escaped with a backslash and a plain blank both stay in the name, a doubled backslash
  // becomes one, and an escaped quote is unescaped.
  const Case cases[] = {
      {"Travel\\ plan\\ 2027.pdf", "Travel plan 2027.pdf"},
      {"Travel plan 2027.pdf", "Travel plan 2027.pdf"},
      {"C:\\\\Reports\\\\May.xlsx", "C:\\Reports\\May.xlsx"},
      {"it\\'s\\ done", "it's done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_as_logged);
    CupsPageLogReader reader(utc_clock);
    Outcome out = read_lines(reader, {front + c.name_as_logged + back});
    EXPECT_TRUE(out.refusals.empty());
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(text(out.records[0], "Document Name"), c.document);
    // Media Size 9 for "a4" shows that the fields after a name with blanks are still found in
    // their right places.
    EXPECT_EQ(column(out.records[0], "Media Size"), Value(std::int64_t{9}));
  }
}

TEST(CupsPageLogReader, KeysAreStableAndDistinct) {
  const std::vector<std::string> lines = sample("cups-page_log");
  CupsPageLogReader first(utc_clock), second(utc_clock);
  Outcome a = read_lines(first, lines);
  Outcome b = read_lines(second, lines);
  ASSERT_EQ(a.records.size(), b.records.size());
  std::set<std::string> keys;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    EXPECT_EQ(a.records[i].natural_key, b.records[i].natural_key);
    keys.insert(a.records[i].natural_key);
  }
  EXPECT_EQ(keys.size(), a.records.size());
  // The key holds the instant, so the server's clock does not change it.
  CupsPageLogReader shifted([](std::int64_t s) { return DateTime::from_seconds(s + 3600); });
  Outcome c = read_lines(shifted, lines);
  ASSERT_EQ(c.records.size(), a.records.size());
  EXPECT_EQ(c.records[0].natural_key, a.records[0].natural_key);
  EXPECT_EQ(c.records[0].when, a.records[0].when.add_seconds(3600));
}

TEST(CupsPageLogReader, RefusesMalformedLinesOneByOne) {
  const std::string good = "P ada 7 [03/Nov/2026:10:00:00 +0000] 1 1 - 10.1.2.15 doc.pdf a4 one-sided";
  struct Case {
    const char* name;
    std::string line;
    const char* reason;
  };
  // A line needs twelve fields, counting the bracketed time as two, so the old short layout has
  // seven and the proxy line ten. The time must have brackets, an offset within range, an English
  // month and a real day and hour. Page numbers start at 1, copies cannot be negative, and a total
  // line's copies field must be a number.
  const Case cases[] = {
      {"the short layout of old versions", "P ada 8 [03/Nov/2026:10:00:00 +0000] 1 1 -", "found 7"},
      {"an access.log line",
       "1793786400.123 245 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html",
       "found 10"},
      {"a time without brackets", "P ada 8 03/Nov/2026:10:00:00 +0000 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "time"},
      {"a time without its offset", "P ada 8 [03/Nov/2026:10:00:00] 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "time"},
      {"a month not in English", "P ada 8 [03/Okt/2026:10:00:00 +0000] 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "time"},
      {"a day the month lacks", "P ada 8 [31/Nov/2026:10:00:00 +0000] 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "time"},
      {"an hour past the day", "P ada 8 [03/Nov/2026:24:00:00 +0000] 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "time"},
      {"an offset out of range", "P ada 8 [03/Nov/2026:10:00:00 +2500] 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "time"},
      {"a job id in words", "P ada eight [03/Nov/2026:10:00:00 +0000] 1 1 - 10.1.2.15 doc.pdf a4 one-sided", "job id"},
      {"page zero", "P ada 8 [03/Nov/2026:10:00:00 +0000] 0 1 - 10.1.2.15 doc.pdf a4 one-sided", "page number"},
      {"a page in words", "P ada 8 [03/Nov/2026:10:00:00 +0000] first 1 - 10.1.2.15 doc.pdf a4 one-sided",
       "page number"},
      {"negative copies", "P ada 8 [03/Nov/2026:10:00:00 +0000] 1 -2 - 10.1.2.15 doc.pdf a4 one-sided", "copies"},
      {"a total in words", "P ada 8 [03/Nov/2026:10:00:00 +0000] total many - 10.1.2.15 doc.pdf a4 one-sided",
       "copies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CupsPageLogReader reader(utc_clock);
    // The refused line lies among the pages of one job, which it must not split or change.
    Outcome out = read_lines(reader, {good, c.line, good});
    ASSERT_EQ(out.refusals.size(), 1u);
    EXPECT_EQ(out.refusals[0].line, 2);
    EXPECT_NE(out.refusals[0].reason.find(c.reason), std::string::npos) << out.refusals[0].reason;
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].basis.pages, 1);
    // Page 1 logged twice is the same page printed again, so the two good lines make one job of
    // one page and two copies.
    EXPECT_EQ(out.records[0].basis.copies, 2);
  }
}

// ------------------------------------------------------------------------------------------
// The server's clock

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
 public:
  // Remembers any TZ already set, then sets the new rules; tzset makes the C library's local-time
  // conversion read them.
  explicit TimeZone(const char* rules) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", rules, 1);
    tzset();
  }
  // Puts the old TZ back, or unsets it if there was none, and calls tzset again so that later
  // tests see the machine's zone.
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset before the test.
  std::optional<std::string> old_;
};

TEST(ServerLocalTime, StoresInstantsOnTheServersWallClock) {
  // Central European rules written out, so that the test needs no time-zone database.
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    std::int64_t instant;
    const char* local;
  };
  // The instants are UTC seconds; the local time is an hour ahead in winter and two in summer, and
  // instant 0 shows the zone applies at the epoch too.
  const Case cases[] = {
      {1793786400, "2026-11-04 11:00:00"},  // winter time, an hour ahead
      {1782900000, "2026-07-01 12:00:00"},  // summer time, two hours ahead
      {0, "1970-01-01 01:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(server_local_time(c.instant).iso(), c.local) << c.instant;

  // A page log written in the server's own zone keeps the times it shows; an access.log's
  // instants are brought to the same clock.
  CupsPageLogReader cups;
  Outcome printed = read_lines(cups, {"P ada 7 [03/Nov/2026:14:05:09 +0100] 1 1 - - doc.pdf a4 one-sided"});
  ASSERT_EQ(printed.records.size(), 1u);
  EXPECT_EQ(printed.records[0].when.iso(), "2026-11-03 14:05:09");
  // The default proxy reader brings the epoch seconds to the same wall clock and drops the .999
  // fraction, matching server_local_time for the same instant.
  SquidAccessLogReader squid;
  Outcome browsed = read_lines(
      squid, {"1793786400.999 245 10.1.2.15 TCP_MISS/200 18342 GET http://x/ ada HIER_DIRECT/192.0.2.10 text/html"});
  ASSERT_EQ(browsed.records.size(), 1u);
  EXPECT_EQ(browsed.records[0].when.iso(), "2026-11-04 11:00:00");
}

}  // namespace
}  // namespace corvane::collect
