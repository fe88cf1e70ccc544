/*
 * Checks three line-by-line readers: the mail server's log joined by queue id, the fax server's
 * transfer log, and a disk-usage CSV list. Each test feeds a sample file or a built string through
 * read_text, which calls line once per line and then finish, and collects whatever the reader
 * emits or refuses. The collected records are then compared, column by column, with expected
 * tables, along with their natural keys, basis amounts and identities. Every refusal test follows
 * one pattern: a bad line sits between two good ones and must give exactly one refusal, numbered
 * 2, while both good lines still give records.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "collect/readers_mail_fax_disk.h"

namespace corvane::collect {
namespace {

using data::DateTime;

// Everything one pass over a reader produced, kept in the order the reader handed it out.
struct Read {
  std::vector<UsageRecord> records;
  std::vector<Refusal> refusals;
};

// Feeds the text to the reader line by line, numbered from 1, as the importer does.
Read read_text(LogReader& reader, std::string_view text) {
  // The sinks capture out by reference, so they must not outlive this call.
  Read out;
  RecordSink emit = [&](UsageRecord&& r) { out.records.push_back(std::move(r)); };
  RefusalSink refuse = [&](Refusal&& r) { out.refusals.push_back(std::move(r)); };
  std::int64_t number = 0;
  // A text ending in a newline stops once the remaining view is empty, so no empty trailing line
  // is fed; an empty text feeds no line at all but still reaches finish.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // substr up to npos takes the rest of the text when there is no final newline; a '\r' before
    // the newline stays part of the line for the reader to deal with.
    reader.line(text.substr(0, end), ++number, emit, refuse);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // finish runs after the last line so that a reader holding state across lines can give out or
  // drop what it still holds.
  reader.finish(emit, refuse);
  return out;
}

// Reads the whole file in binary mode, so carriage returns survive; a missing or empty file fails
// the current test but still returns an empty string, and the count checks that follow then fail
// too.
std::string sample(std::string_view name) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/docs/samples/" + std::string(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// A column's value as text ("" when the record does not fill it).
std::string column(const UsageRecord& r, std::string_view name) {
  // The first column with the name wins, and its value is turned to text with data::to_text.
  for (const auto& [n, v] : r.columns)
    if (n == name) return data::to_text(v);
  return "";
}

// Tells a column that is absent from one that is present but empty, which column cannot do because
// both give "".
bool has_column(const UsageRecord& r, std::string_view name) {
  for (const auto& c : r.columns)
    if (c.first == name) return true;
  return false;
}

// Parses a literal timestamp for options and expected times.
DateTime at(std::string_view iso) { return *DateTime::parse(iso); }

// One "number: reason" line per refusal, streamed after a failed expectation so that the failure
// shows what was refused.
std::string refusals_text(const Read& read) {
  std::string out;
  for (const auto& r : read.refusals) out += std::to_string(r.line) + ": " + r.reason + "\n";
  return out;
}

// ------------------------------------------------------------------------------------------
// The mail server's log.

PostfixLogOptions mail_options(std::string_view written = "2026-12-10 00:00:00") {
  PostfixLogOptions o;
  o.written = at(written);
  o.local_domains = {"example.org", "Example.NET"};
  return o;
}

// Records come out in the order of their delivery lines, and each key is queue id, recipient and
// time joined by '|'. The single identity is the recipient for inbound mail (Direction 2) and the
// sender for outbound mail, as the fifth row shows with its empty sender. One queue id turns up
// again for a later recipient with the same sender and size, so the message stayed known between
// its deliveries.
TEST(PostfixLogReader, JoinsTheSampleByQueueIdIntoOneRecordPerDeliveredOrBouncedRecipient) {
  PostfixLogReader reader(mail_options());
  Read read = read_text(reader, sample("postfix-mail.log"));
  EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);

  struct Expected {
    std::string key, sender, recipient, size, direction, internal, status, identity;
  };
  // Direction 1 out, 2 in; Internal 2 when both ends are ours; Delivery Status 2 sent, 1 bounced.
  const std::vector<Expected> expected = {
      {"4C1A2B3D5E|bjorn.dahl@example.org|2026-12-09 08:01:13", "anna.berg@example.org",
       "bjorn.dahl@example.org", "4210", "2", "2", "2", "bjorn.dahl@example.org"},
      {"4C1A2B3D5E|post@fjordline.example|2026-12-09 08:01:14", "anna.berg@example.org",
       "post@fjordline.example", "4210", "1", "1", "2", "anna.berg@example.org"},
      {"5D2E3F4A6B|carl.falk@example.org|2026-12-09 08:15:41", "booking@fjordline.example",
       "carl.falk@example.org", "18830", "2", "1", "2", "carl.falk@example.org"},
      {"6E3F4A5B7C|lars@nordkapp-bygg.example|2026-12-09 08:15:44", "dina.eide@example.org",
       "lars@nordkapp-bygg.example", "2048000", "1", "1", "1", "dina.eide@example.org"},
      {"7F4A5B6C8D|dina.eide@example.org|2026-12-09 08:15:45", "", "dina.eide@example.org", "4411", "2",
       "1", "2", "dina.eide@example.org"},
      {"8A5B6C7D9E|invoice@kystfrakt.example|2026-12-09 09:30:12", "erik.gran@example.org",
       "invoice@kystfrakt.example", "60512", "1", "1", "2", "erik.gran@example.org"},
      {"8A5B6C7D9E|anna.berg@example.org|2026-12-09 09:30:12", "erik.gran@example.org",
       "anna.berg@example.org", "60512", "2", "2", "2", "anna.berg@example.org"},
      {"9B6C7D8EAF|erik.gran@example.org|2026-12-09 09:45:01", "post@fjordline.example",
       "erik.gran@example.org", "7320", "2", "1", "2", "erik.gran@example.org"},
      {"8A5B6C7D9E|info@havbris.example|2026-12-09 10:00:44", "erik.gran@example.org",
       "info@havbris.example", "60512", "1", "1", "2", "erik.gran@example.org"},
      {"AB7C8D9EB0|post@fjordline.example|2026-12-09 11:12:31", "carl.falk@example.org",
       "post@fjordline.example", "125044", "1", "1", "2", "carl.falk@example.org"},
      {"AB7C8D9EB0|booking@Havbris.example|2026-12-09 11:12:32", "carl.falk@example.org",
       "booking@Havbris.example", "125044", "1", "1", "2", "carl.falk@example.org"},
  };
  // ASSERT stops the test on a count mismatch before the loop indexes past the records.
  ASSERT_EQ(read.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const UsageRecord& r = read.records[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.key);
    EXPECT_EQ(r.natural_key, e.key);
    // The record's time must equal the part of the key after its last '|'.
    EXPECT_EQ(r.when.iso(), e.key.substr(e.key.rfind('|') + 1));
    EXPECT_EQ(column(r, "Sender Address"), e.sender);
    EXPECT_EQ(column(r, "Recipient Address"), e.recipient);
    EXPECT_EQ(column(r, "Size"), e.size);
    // The byte basis is the logged size as a number, so the sizes must be numeric text for
    // std::stod.
    EXPECT_EQ(r.basis.bytes, std::stod(e.size));
    EXPECT_EQ(column(r, "Direction"), e.direction);
    EXPECT_EQ(column(r, "Internal"), e.internal);
    EXPECT_EQ(column(r, "Delivery Status"), e.status);
    ASSERT_EQ(r.identities.size(), 1u);
    EXPECT_EQ(r.identities[0].kind, IdentityKind::mail_address);
    EXPECT_EQ(r.identities[0].value, e.identity);
    // Every record of the sample names the same server.
    EXPECT_EQ(column(r, "Server Name"), "mail01");
  }
  // Every message of the sample was removed from the queue, so nothing is kept.
  EXPECT_EQ(reader.open_messages(), 0u);
}

// Record 3 is the bounce of the expected table (Delivery Status 1), and the reader carries the
// message id, delay and queue id over from the message's other lines.
TEST(PostfixLogReader, KeepsTheRelayMessageIdAndDelayOfADelivery) {
  PostfixLogReader reader(mail_options());
  Read read = read_text(reader, sample("postfix-mail.log"));
  ASSERT_GE(read.records.size(), 4u);
  const UsageRecord& bounce = read.records[3];
  EXPECT_EQ(column(bounce, "Message ID"), "20261209081541.7@example.org");
  EXPECT_EQ(column(bounce, "Time Taken"), "3");
  EXPECT_EQ(column(bounce, "Mail Server Log ID"), "6E3F4A5B7C");
  // The rest of the delivery line lands here as one text, so the test searches it for fragments
  // instead of comparing the whole of it.
  std::string info = column(bounce, "Additional Data Source Info");
  EXPECT_NE(info.find("relay=mx.nordkapp-bygg.example[198.51.100.7]:25"), std::string::npos) << info;
  EXPECT_NE(info.find("dsn=5.1.1"), std::string::npos) << info;
  // The bounce's explanation holds commas and brackets of its own and is kept whole.
  EXPECT_NE(info.find("(in reply to RCPT TO command))"), std::string::npos) << info;
}

// The reader takes the year from the written time; a stamp that would otherwise fall after that
// time belongs to the year before. The June case shows a few hours ahead is tolerated, and the
// February case shows the year chosen must also have that day.
TEST(PostfixLogReader, GivesEachLineTheYearItWasWrittenIn) {
  struct Case {
    std::string written, stamp, expected;
  };
  const std::vector<Case> cases = {
      // A log begun in December and last written in January.
      {"2027-01-01 00:30:00", "Dec 31 23:59:58", "2026-12-31 23:59:58"},
      {"2027-01-01 00:30:00", "Jan  1 00:00:03", "2027-01-01 00:00:03"},
      {"2027-01-20 10:00:00", "Dec  2 07:00:00", "2026-12-02 07:00:00"},
      {"2026-12-31 23:00:00", "Dec 31 22:59:00", "2026-12-31 22:59:00"},
      // A clock a few hours ahead of the file's stays in the same year.
      {"2026-06-10 08:00:00", "Jun 10 11:00:00", "2026-06-10 11:00:00"},
      // 29 February exists only in the year before.
      {"2025-03-01 12:00:00", "Feb 29 09:15:00", "2024-02-29 09:15:00"},
      // The full stamp of newer syslog daemons carries its own year.
      {"2027-01-01 00:30:00", "2026-12-31T23:59:58.123456+01:00", "2026-12-31 23:59:58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written + " / " + c.stamp);
    // Each case needs its own reader because the written time is fixed when the reader is built.
    PostfixLogReader reader(mail_options(c.written));
    // The qmgr line opens the message; the smtp line with a final status emits the one record
    // whose time is checked.
    std::string text = c.stamp + " mx postfix/qmgr[9]: 1A2B3C4D5E: from=<a@example.org>, size=10, nrcpt=1 (queue active)\n" +
                       c.stamp + " mx postfix/smtp[8]: 1A2B3C4D5E: to=<b@far.example>, relay=none, delay=1, dsn=2.0.0, status=sent (ok)\n";
    Read read = read_text(reader, text);
    EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].when.iso(), c.expected);
  }
}

// With max_open at 3, five messages are opened and none is ever removed, so two must be forgotten.
TEST(PostfixLogReader, ForgetsTheOldestOpenMessagesBeyondItsBound) {
  PostfixLogOptions options = mail_options();
  options.max_open = 3;
  PostfixLogReader reader(options);
  std::string text;
  for (std::string id : {"1111100001", "1111100002", "1111100003", "1111100004", "1111100005"})
    text += "Dec  9 10:00:00 mx postfix/qmgr[9]: " + id + ": from=<s" + id.substr(9) + "@example.org>, size=100, nrcpt=1 (queue active)\n";
  Read read = read_text(reader, text);
  // LE rather than EQ: only the bound is required, not exactly how many are kept.
  EXPECT_LE(reader.open_messages(), 3u);

  // The newest message is still known; the oldest is delivered without its sender and size.
  read = read_text(reader,
                   "Dec  9 10:00:01 mx postfix/smtp[8]: 1111100005: to=<x@far.example>, relay=none, dsn=2.0.0, status=sent (ok)\n"
                   "Dec  9 10:00:02 mx postfix/smtp[8]: 1111100001: to=<y@far.example>, relay=none, dsn=2.0.0, status=sent (ok)\n");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(column(read.records[0], "Sender Address"), "s5@example.org");
  EXPECT_EQ(column(read.records[0], "Size"), "100");
  // The forgotten message still gives a record for its delivery, only without the sender and size
  // from the lost qmgr line, so its byte basis is 0.
  EXPECT_EQ(column(read.records[1], "Sender Address"), "");
  EXPECT_EQ(column(read.records[1], "Size"), "");
  EXPECT_EQ(read.records[1].basis.bytes, 0);
  EXPECT_LE(reader.open_messages(), 3u);

  // Messages that come and go leave nothing behind, however many there are.
  PostfixLogReader steady(options);
  std::string many;
  for (int i = 0; i < 500; ++i) {
    std::string id = "F" + std::to_string(100000 + i);
    many += "Dec  9 10:00:00 mx postfix/qmgr[9]: " + id + ": from=<a@example.org>, size=1, nrcpt=1 (queue active)\n";
    many += "Dec  9 10:00:00 mx postfix/qmgr[9]: " + id + ": removed\n";
  }
  read_text(steady, many);
  EXPECT_EQ(steady.open_messages(), 0u);

  // A short queue id is used again once its message is gone; the new message is not forgotten
  // in place of the old one.
  PostfixLogReader reused(options);
  // Trace: 01 is opened and removed, 02 opened, 01 opened again, then 03 and 04 push the count to
  // four. The one forgotten must be 02, the oldest still open, because 01 counts from its
  // reopening.
  read = read_text(reused,
                   "Dec  9 10:00:00 mx postfix/qmgr[9]: 2222200001: from=<old@example.org>, size=1, nrcpt=1\n"
                   "Dec  9 10:00:00 mx postfix/qmgr[9]: 2222200001: removed\n"
                   "Dec  9 10:00:01 mx postfix/qmgr[9]: 2222200002: from=<b@example.org>, size=2, nrcpt=1\n"
                   "Dec  9 10:00:02 mx postfix/qmgr[9]: 2222200001: from=<new@example.org>, size=3, nrcpt=1\n"
                   "Dec  9 10:00:03 mx postfix/qmgr[9]: 2222200003: from=<c@example.org>, size=4, nrcpt=1\n"
                   "Dec  9 10:00:04 mx postfix/qmgr[9]: 2222200004: from=<d@example.org>, size=5, nrcpt=1\n"
                   "Dec  9 10:00:05 mx postfix/smtp[8]: 2222200001: to=<x@far.example>, relay=none, dsn=2.0.0, status=sent (ok)\n");
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(column(read.records[0], "Sender Address"), "new@example.org");
}

// These lines are passed over silently: an empty line, other programs, smtpd lines with no queued
// message, and a deferred delivery, which is not yet an outcome. None gives a record or a refusal.
TEST(PostfixLogReader, PassesOverLinesThatAreNotADeliveryOutcome) {
  const std::vector<std::string> lines = {
      "",
      "Dec  9 09:02:03 mail01 CRON[2201]: (root) CMD (run-parts /etc/cron.hourly)",
      "Dec  9 09:02:03 mail01 dovecot: imap-login: Login: user=<anna>",
      "Dec  9 09:02:03 mail01 postfix/smtpd[10]: connect from unknown[192.0.2.1]",
      "Dec  9 09:02:03 mail01 postfix/smtpd[10]: NOQUEUE: reject: RCPT from unknown[192.0.2.1]: 554 5.7.1 Relay access denied; from=<a@b.example> to=<c@d.example>",
      "Dec  9 09:02:03 mail01 postfix/smtpd[10]: warning: hostname unknown does not resolve to address 192.0.2.1",
      "Dec  9 09:02:03 mail01 postfix/smtp[11]: 1A2B3C4D5E: to=<c@d.example>, relay=none, delay=30, dsn=4.4.1, status=deferred (connect timed out)",
      "Dec  9 09:02:03 mail01 postfix/anvil[12]: statistics: max connection rate 1/60s",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    PostfixLogReader reader(mail_options());
    // Each line goes alone into a fresh reader, with no trailing newline.
    Read read = read_text(reader, line);
    EXPECT_TRUE(read.records.empty());
    EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);
  }
}

TEST(PostfixLogReader, RefusesMalformedLinesOneByOneWithTheirNumberAndWhy) {
  struct Case {
    std::string line, why;
  };
  // why is only a fragment the reason must contain. The quoted stamp in the second case has a
  // single blank where the line has two, so the reason shows the stamp in a rewritten form.
  const std::vector<Case> cases = {
      {"this is not a log line", "cannot be read"},
      {"Dez  9 08:01:12 mail01 postfix/qmgr[1]: 1A2B3C4D5E: removed", "\"Dez 9 08:01:12\" cannot be read"},
      {"Feb 30 08:01:12 mail01 postfix/qmgr[1]: 1A2B3C4D5E: removed", "cannot be read"},
      {"Dec  9 25:01:12 mail01 postfix/qmgr[1]: 1A2B3C4D5E: removed", "cannot be read"},
      {"2026-13-09T08:01:12+01:00 mail01 postfix/qmgr[1]: 1A2B3C4D5E: removed", "cannot be read"},
      {"Dec  9 08:01:12", "no host and program"},
      {"Dec  9 08:01:12 mail01 postfix/qmgr[1]: 1A2B3C4D5E: from=<a@example.org>, size=12kB, nrcpt=1", "size \"12kB\""},
      {"Dec  9 08:01:12 mail01 postfix/qmgr[1]: 1A2B3C4D5E: from=<a@example.org, size=12, nrcpt=1", "no closing '>'"},
      {"Dec  9 08:01:12 mail01 postfix/smtp[1]: 1A2B3C4D5E: to=<b@far.example, relay=none, status=sent (ok)", "recipient"},
      {"Dec  9 08:01:12 mail01 postfix/smtp[1]: 1A2B3C4D5E: to=<b@far.example>, relay=none, dsn=2.0.0", "no status"},
  };
  // Each bad line sits between two good deliveries, which are read all the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PostfixLogReader reader(mail_options());
    std::string good = "Dec  9 08:00:00 mx postfix/smtp[8]: 1A2B3C4D5E: to=<b@far.example>, relay=none, dsn=2.0.0, status=sent (ok)";
    // The third line is the good one with "X" after its closing parenthesis and is still read.
    // There is no qmgr line before either good line, so neither record has a sender.
    Read read = read_text(reader, good + "\n" + c.line + "\n" + good + "X\n");
    ASSERT_EQ(read.refusals.size(), 1u) << refusals_text(read);
    // The refusal carries the number read_text gave its line, not a count of refusals.
    EXPECT_EQ(read.refusals[0].line, 2);
    EXPECT_NE(read.refusals[0].reason.find(c.why), std::string::npos) << read.refusals[0].reason;
    EXPECT_EQ(read.records.size(), 2u);
  }
}

// ------------------------------------------------------------------------------------------
// The fax server's transfer log.

TEST(HylafaxXferLogReader, ReadsEverySendAndReceptionOfTheSample) {
  // Takes no options, so times come from the log alone.
  HylafaxXferLogReader reader;
  Read read = read_text(reader, sample("hylafax-xferfaxlog"));
  EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);

  struct Expected {
    std::string key, when, direction, pages, number_column, number, status, connected;
    IdentityKind kind;
    std::string identity;
  };
  // Keys are communication id and type. Sends have Direction 1, fill Number Dialled and name a
  // user first; receptions have Direction 2, fill DNIS and name the number called first. In this
  // table each row with 0 pages has Answer Status 1 and every other row has 2.
  const std::vector<Expected> expected = {
      {"000000101|SEND", "2026-12-07 08:14:00", "1", "3", "Number Dialled", "+4755501234", "2", "58", IdentityKind::user_name, "anna"},
      {"000000102|RECV", "2026-12-07 08:40:00", "2", "2", "DNIS", "+4722990100", "2", "41", IdentityKind::phone_number, "+4722990100"},
      {"000000103|SEND", "2026-12-07 09:05:00", "1", "7", "Number Dialled", "+4673411200", "2", "132", IdentityKind::user_name, "bjorn"},
      {"000000104|SEND", "2026-12-07 09:30:00", "1", "0", "Number Dialled", "+4755501234", "1", "0", IdentityKind::user_name, "carl"},
      {"000000105|SEND", "2026-12-07 09:41:00", "1", "4", "Number Dialled", "+4755501234", "2", "81", IdentityKind::user_name, "carl"},
      {"000000106|RECV", "2026-12-07 10:12:00", "2", "1", "DNIS", "+4722990101", "2", "28", IdentityKind::phone_number, "+4722990101"},
      {"000000107|SEND", "2026-12-07 11:03:00", "1", "12", "Number Dialled", "004940555123", "2", "284", IdentityKind::user_name, "dina"},
      {"000000108|RECV", "2026-12-07 11:20:00", "2", "0", "DNIS", "+4722990100", "1", "31", IdentityKind::phone_number, "+4722990100"},
      {"000000109|SEND", "2026-12-07 13:47:00", "1", "2", "Number Dialled", "+4773804500", "2", "47", IdentityKind::user_name, "erik"},
      {"000000111|RECV", "2026-12-07 14:30:00", "2", "5", "DNIS", "+4722990101", "2", "112", IdentityKind::phone_number, "+4722990101"},
      {"000000112|SEND", "2026-12-07 15:58:00", "1", "1", "Number Dialled", "+4673411200", "2", "33", IdentityKind::user_name, "anna"},
      {"000000113|SEND", "2026-12-07 16:20:00", "1", "0", "Number Dialled", "+4755501234", "1", "0", IdentityKind::user_name, "bjorn"},
  };
  ASSERT_EQ(read.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const UsageRecord& r = read.records[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.key);
    EXPECT_EQ(r.natural_key, e.key);
    EXPECT_EQ(r.when.iso(), e.when);
    EXPECT_EQ(column(r, "Direction"), e.direction);
    EXPECT_EQ(column(r, "Pages"), e.pages);
    // The page basis is the Pages column read as an integer.
    EXPECT_EQ(r.basis.pages, std::stoll(e.pages));
    EXPECT_EQ(column(r, e.number_column), e.number);
    EXPECT_EQ(column(r, "Answer Status"), e.status);
    EXPECT_EQ(column(r, "Connected Duration"), e.connected);
    ASSERT_FALSE(r.identities.empty());
    EXPECT_EQ(r.identities[0].kind, e.kind);
    EXPECT_EQ(r.identities[0].value, e.identity);
    // The modem is the line it went over, named after the person.
    EXPECT_EQ(r.identities.back().kind, IdentityKind::extension);
  }
  // Record 3 is the first unanswered send; Total Duration and Connected Duration are separate
  // columns, with 302 against 284 for record 6.
  EXPECT_EQ(column(read.records[3], "Hangup Status Message"), "No answer (T.30 T1 timeout)");
  EXPECT_EQ(column(read.records[6], "Total Duration"), "302");
  EXPECT_EQ(column(read.records[0], "Remote ID"), "+47 55 50 12 34");
  EXPECT_EQ(column(read.records[0], "Job Name"), "offer-fjordline");
}

TEST(HylafaxXferLogReader, ReadsALogWithCarriageReturnsAsItsLinesEnd) {
  // read_text leaves the '\r' on every line, so the reader itself must drop it.
  std::string text = sample("hylafax-xferfaxlog");
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  HylafaxXferLogReader plain, windows;
  Read expected = read_text(plain, text);
  Read read = read_text(windows, crlf);
  EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);
  ASSERT_EQ(read.records.size(), expected.records.size());
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    // The last field of a line is a quoted text (see the line helper below), which is where a
    // stray '\r' would sit, after its closing quote.
    EXPECT_EQ(column(read.records[i], "Answer Status"), column(expected.records[i], "Answer Status"));
    EXPECT_EQ(column(read.records[i], "Hangup Status Message"), column(expected.records[i], "Hangup Status Message"));
  }
}

TEST(HylafaxXferLogReader, RefusesMalformedLinesOneByOneWithTheirNumberAndWhy) {
  // Builds one 14-field tab-separated line in which only the date, type, communication id, pages
  // and the two durations vary; the other fields are fixed.
  auto line = [](std::string date, std::string type, std::string commid, std::string pages,
                 std::string jobtime, std::string conntime) {
    return date + "\t" + type + "\t" + commid + "\tttyS0\t41\t\tanna\t\"+4755501234\"\t\"\"\t4208\t" + pages +
           "\t" + jobtime + "\t" + conntime + "\t\"\"";
  };
  struct Case {
    std::string line, why;
  };
  // The date must be MM/DD/YY HH:MM, so a day of 32 and a date in another order are both refused.
  // The last case has only three fields and an unknown type, and is refused as not a transfer log
  // line rather than for its field count.
  const std::vector<Case> cases = {
      {"a fax went out at nine", "no tab-separated fields"},
      {line("12/32/26 09:00", "SEND", "000000201", "1", "0:01:00", "0:00:50"), "date \"12/32/26 09:00\""},
      {line("2026-12-07 09:00", "SEND", "000000201", "1", "0:01:00", "0:00:50"), "cannot be read (MM/DD/YY HH:MM)"},
      {line("12/07/26 09:00", "SEND", "", "1", "0:01:00", "0:00:50"), "no communication id"},
      {line("12/07/26 09:00", "RECV", "000000201", "three", "0:01:00", "0:00:50"), "page count \"three\""},
      {line("12/07/26 09:00", "SEND", "000000201", "-1", "0:01:00", "0:00:50"), "page count \"-1\""},
      {line("12/07/26 09:00", "SEND", "000000201", "1", "0:01:xx", "0:00:50"), "durations"},
      {line("12/07/26 09:00", "SEND", "000000201", "1", "0:01:00", "1:2:3:4"), "durations"},
      {"12/07/26 09:00\tSEND\t000000201\tttyS0\t41", "5 fields, 14 are needed"},
      {"yesterday\tPOLL\t000000201", "not a transfer log line"},
  };
  const std::string good = line("12/07/26 08:00", "SEND", "000000200", "2", "0:01:00", "0:00:50");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HylafaxXferLogReader reader;
    // Unlike the mail test, the text ends in a newline, which read_text does not pass on as an
    // extra empty line.
    Read read = read_text(reader, good + "\n" + c.line + "\n" + good + "\n");
    ASSERT_EQ(read.refusals.size(), 1u) << refusals_text(read);
    EXPECT_EQ(read.refusals[0].line, 2);
    EXPECT_NE(read.refusals[0].reason.find(c.why), std::string::npos) << read.refusals[0].reason;
    EXPECT_EQ(read.records.size(), 2u);
  }
}

// ------------------------------------------------------------------------------------------
// The disk usage list.

TEST(DiskUsageCsvReader, ReadsTheSampleWithTheTakenMomentForLinesWithoutTheirOwn) {
  // The reader is given the moment the list was taken, which is used for each line that has no
  // time of its own.
  DiskUsageCsvReader reader({at("2026-12-07 03:00:00")});
  Read read = read_text(reader, sample("disk-usage.csv"));
  EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);

  struct Expected {
    std::string user, path, bytes, when;
  };
  // Keys are user, path and time joined by '|'. A path that holds a comma survives, so quoted
  // fields are read, and a size of 0 is accepted. The last row has no time of its own and takes
  // the taken moment.
  const std::vector<Expected> expected = {
      {"anna", "/srv/home/anna", "3221225472", "2026-11-30 02:10:00"},
      {"bjorn", "/srv/home/bjorn", "1073741824", "2026-11-30 02:10:00"},
      {"carl", "/srv/home/carl", "5368709120", "2026-11-30 02:10:05"},
      {"dina", "/srv/home/dina", "268435456", "2026-11-30 02:10:05"},
      {"erik", "/srv/home/erik", "7516192768", "2026-11-30 02:11:30"},
      {"anna", "/srv/projects/offers", "1610612736", "2026-11-30 02:12:00"},
      {"fiona", "/srv/shares/Sales, Nordic", "824633720", "2026-11-30 02:12:40"},
      {"anna", "/srv/home/anna", "3254779904", "2026-12-07 02:10:00"},
      {"bjorn", "/srv/home/bjorn", "1107296256", "2026-12-07 02:10:00"},
      {"carl", "/srv/home/carl", "5402263552", "2026-12-07 02:10:05"},
      {"dina", "/srv/home/dina", "0", "2026-12-07 02:10:05"},
      {"erik", "/srv/home/erik", "7549747200", "2026-12-07 03:00:00"},
  };
  ASSERT_EQ(read.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const UsageRecord& r = read.records[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.user + " " + e.path);
    EXPECT_EQ(r.natural_key, e.user + "|" + e.path + "|" + e.when);
    EXPECT_EQ(r.when.iso(), e.when);
    EXPECT_EQ(column(r, "Usage Amount"), e.bytes);
    // The byte basis equals Usage Amount read as a number.
    EXPECT_EQ(r.basis.bytes, std::stod(e.bytes));
    EXPECT_EQ(column(r, "Container Name"), e.path);
    EXPECT_EQ(column(r, "Logon Name"), e.user);
    ASSERT_EQ(r.identities.size(), 1u);
    EXPECT_EQ(r.identities[0].kind, IdentityKind::user_name);
    EXPECT_EQ(r.identities[0].value, e.user);
  }
}

TEST(DiskUsageCsvReader, ReadsAListWithoutAHeader) {
  DiskUsageCsvReader reader({at("2026-12-07 03:00:00")});
  // The first line is a record, not a header; the '\r' is dropped, the comment and empty lines are
  // skipped, and the blanks around fields are trimmed.
  Read read = read_text(reader, "anna,/srv/home/anna,10\r\n# a comment\n\nbjorn, /srv/home/bjorn , 20\n");
  EXPECT_TRUE(read.refusals.empty()) << refusals_text(read);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(column(read.records[0], "Usage Amount"), "10");
  EXPECT_EQ(column(read.records[1], "Container Name"), "/srv/home/bjorn");
  // A three-field line leaves Usage Limit out altogether rather than filling it with an empty
  // value.
  EXPECT_FALSE(has_column(read.records[1], "Usage Limit"));
}

TEST(DiskUsageCsvReader, RefusesMalformedLinesOneByOneWithTheirNumberAndWhy) {
  struct Case {
    std::string line, why;
  };
  // Three or four fields are accepted, as the other tests show, while two or five are refused. A
  // size must be a whole number of bytes with no sign or unit, and an opening quote must be
  // closed.
  const std::vector<Case> cases = {
      {"anna,/srv/home/anna", "2 fields"},
      {"anna,/srv/home/anna,10,2026-12-07 02:00:00,extra", "5 fields"},
      {",/srv/home/anna,10", "no user name"},
      {"anna,,10", "no path"},
      {"anna,/srv/home/anna,-5", "size \"-5\""},
      {"anna,/srv/home/anna,12GB", "size \"12GB\""},
      {"anna,/srv/home/anna,1.5", "size \"1.5\""},
      {"anna,/srv/home/anna,10,last monday", "time \"last monday\""},
      {"anna,\"/srv/home/anna,10", "not closed"},
      // A header is only the first line; further down it is a bad record.
      {"user,path,bytes,time", "size \"bytes\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DiskUsageCsvReader reader({at("2026-12-07 03:00:00")});
    Read read = read_text(reader, "bjorn,/srv/home/bjorn,20\n" + c.line + "\ncarl,/srv/home/carl,30\n");
    ASSERT_EQ(read.refusals.size(), 1u) << refusals_text(read);
    EXPECT_EQ(read.refusals[0].line, 2);
    EXPECT_NE(read.refusals[0].reason.find(c.why), std::string::npos) << read.refusals[0].reason;
    EXPECT_EQ(read.records.size(), 2u);
  }
}

}  // namespace
}  // namespace corvane::collect
