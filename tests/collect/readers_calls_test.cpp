/*
 * Tests the readers that turn Asterisk and FreeSWITCH call-record CSV lines into usage records,
 * and the shared CSV splitter and extension check. read_lines drives a reader through every line
 * and then finish, gathering what its two callbacks emit. Whole sample files are compared row by
 * row with ExpectedCall tables by expect_calls. check_refusals places each bad line between two
 * good ones. Further tests pin how natural keys are built, how header rows and trailing carriage
 * returns are handled, and where the Asterisk unique id is found.
 */
#include "collect/readers_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace corvane::collect {
namespace {

using data::DateTime;
using data::Value;

// Everything a reader emitted, in emission order, with records and refusals apart so each can be
// counted.
struct ReadResult {
  std::vector<UsageRecord> records;
  std::vector<Refusal> refusals;
};

// Feeds lines the way a collector would: each with a 1-based number, then finish, so that anything
// the reader holds back until the end is gathered too. Three lines get numbers 1, 2 and 3, which
// is why check_refusals expects the middle line's refusal to carry 2.
ReadResult read_lines(LogReader& reader, const std::vector<std::string>& lines) {
  ReadResult out;
  std::int64_t number = 0;
  for (const auto& text : lines)
    reader.line(text, ++number, [&](UsageRecord&& r) { out.records.push_back(std::move(r)); },
                [&](Refusal&& r) { out.refusals.push_back(std::move(r)); });
  // finish comes after the last line, so records it yields land after those from line.
  reader.finish([&](UsageRecord&& r) { out.records.push_back(std::move(r)); },
                [&](Refusal&& r) { out.refusals.push_back(std::move(r)); });
  return out;
}

// Reads a sample from the source tree, one entry per line with the newline dropped by getline. A
// file that cannot be opened gives an empty vector, not an error.
std::vector<std::string> sample_lines(const std::string& name) {
  // Rooting the path at CORVANE_SOURCE_DIR keeps the test independent of its working directory.
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/docs/samples/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Linear scan of the record's columns that returns the first one with that name. A missing column
// records a non-fatal failure and hands back a placeholder text, so the test goes on and the
// comparison that follows also fails visibly.
const Value& column(const UsageRecord& r, const std::string& name) {
  for (const auto& [n, v] : r.columns)
    if (n == name) return v;
  // Static, so the returned reference stays valid after the function returns.
  static const Value missing = std::string("<missing column>");
  ADD_FAILURE() << "no column [" << name << "]";
  return missing;
}

// Null becomes "", so an absent connect time matches the empty strings in the tables. Times go
// through iso(), and integers are written in decimal. Any other alternative gives "<other>", which
// no expected value here contains.
std::string text(const Value& v) {
  if (std::holds_alternative<data::Null>(v)) return "";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<DateTime>(&v)) return d->iso();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return "<other>";
}

// -1 marks a value that is not an integer. Every expected integer in the tables is zero or more,
// so a column of the wrong type fails.
std::int64_t integer(const Value& v) {
  const auto* i = std::get_if<std::int64_t>(&v);
  return i ? *i : -1;
}

// What a sample line must become. The key is the line's own id, or begins with it where the key
// is followed by the line's hash (an empty key: the line has no id, so the key is the hash alone); an identity of kind phone_number is a call to a number nobody answered.
struct ExpectedCall {
  // An empty key, a key ending in '/', or any other key; the three forms are told apart in
  // expect_calls.
  std::string key;
  IdentityKind identity_kind;
  std::string identity;
  // In the tables, direction 1 rows carry a dialled number and direction 2 rows a received caller
  // ID. Internal is 2 for extension-to-extension calls and 1 otherwise. Answered is 2 where talk
  // time is positive and 1 where it is zero.
  std::int64_t direction, internal, answered;
  std::string dialled, caller;
  std::int64_t total, talk;
  std::string start, connect, disconnect;
  std::string account;
  // The number the cost basis is keyed on. In the tables it equals the dialled number for outgoing
  // calls that leave the exchange, and is empty for incoming and internal calls.
  std::string cost_number;
};

void expect_calls(const ReadResult& got, const std::vector<ExpectedCall>& want) {
  EXPECT_TRUE(got.refusals.empty()) << got.refusals.front().line << ": " << got.refusals.front().reason;
  // Fatal, so the indexed loop never reads past the records.
  ASSERT_EQ(got.records.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("sample line " + std::to_string(i + 1));
    const UsageRecord& r = got.records[i];
    const ExpectedCall& w = want[i];
    // An empty key only requires the "line-" prefix. A key ending in '/' must be followed by
    // "line-": "1793610843.1/" needs a natural key starting "1793610843.1/line-". Any other key
    // must match exactly.
    if (w.key.empty())
      EXPECT_EQ(r.natural_key.rfind("line-", 0), 0u) << r.natural_key;
    else if (w.key.back() == '/')
      EXPECT_EQ(r.natural_key.rfind(w.key + "line-", 0), 0u) << r.natural_key;
    else
      EXPECT_EQ(r.natural_key, w.key);
    // Fatal, because identities[0] is read next.
    ASSERT_EQ(r.identities.size(), 1u);
    EXPECT_EQ(r.identities[0].kind, w.identity_kind);
    EXPECT_EQ(r.identities[0].value, w.identity);
    EXPECT_EQ(r.when.iso(), w.start);
    EXPECT_EQ(integer(column(r, "Direction")), w.direction);
    EXPECT_EQ(integer(column(r, "Internal")), w.internal);
    EXPECT_EQ(integer(column(r, "Answer Status")), w.answered);
    EXPECT_EQ(text(column(r, "Number Dialled")), w.dialled);
    EXPECT_EQ(text(column(r, "Caller ID Received")), w.caller);
    EXPECT_EQ(integer(column(r, "Total Duration")), w.total);
    EXPECT_EQ(integer(column(r, "Talk Duration")), w.talk);
    EXPECT_EQ(text(column(r, "Date/Time Connect")), w.connect);
    EXPECT_EQ(text(column(r, "Date/Time Disconnect")), w.disconnect);
    EXPECT_EQ(text(column(r, "Account Code")), w.account);
    // The port column holds the extension only when the identity is one. Unanswered calls kept
    // under a direct number expect it empty.
    EXPECT_EQ(text(column(r, "Orig/Dest Port ID")),
              w.identity_kind == IdentityKind::extension ? w.identity : std::string());
    EXPECT_EQ(r.basis.number, w.cost_number);
    // Seconds follow talk time, not total duration. The first Asterisk row expects 334, not 342.
    EXPECT_EQ(r.basis.seconds, static_cast<double>(w.talk));
  }
}

// Short aliases keep each table row compact.
constexpr auto kExt = IdentityKind::extension;
constexpr auto kNumber = IdentityKind::phone_number;

TEST(ReadersCalls, AsteriskSampleGivesEveryCall) {
  auto reader = make_asterisk_cdr_reader();
  // Twelve sample lines, twelve records, and no refusals. Each key is the line's unique id
  // followed by the line marker.
  const auto got = read_lines(*reader, sample_lines("asterisk-Master.csv"));
  // clang-format off
  expect_calls(got, {
    {"1793610843.1/", kExt, "201", 1, 1, 2, "22334455", "", 342, 334,
     "2026-11-02 09:14:03", "2026-11-02 09:14:11", "2026-11-02 09:19:45", "sales", "22334455"},
    {"1793611900.3/", kExt, "202", 1, 1, 2, "00442079460123", "", 1221, 1207,
     "2026-11-02 09:31:40", "2026-11-02 09:31:54", "2026-11-02 09:52:01", "", "00442079460123"},
    {"1793613737.5/", kExt, "201", 1, 1, 1, "91234567", "", 31, 0,
     "2026-11-02 10:02:17", "", "2026-11-02 10:02:48", "", "91234567"},
    {"1793614855.7/", kExt, "203", 1, 1, 1, "55512345", "", 3, 0,
     "2026-11-02 10:20:55", "", "2026-11-02 10:20:58", "", "55512345"},
    {"1793617512.9/", kExt, "201", 2, 1, 2, "", "4791234567", 101, 95,
     "2026-11-02 11:05:12", "2026-11-02 11:05:18", "2026-11-02 11:06:53", "", ""},
    // A call to a direct number: the extension comes from the channel that answered it.
    {"1793619600.11/", kExt, "202", 2, 1, 2, "", "4722445566", 423, 412,
     "2026-11-02 11:40:00", "2026-11-02 11:40:11", "2026-11-02 11:47:03", "", ""},
    // Nobody answered the reception queue: the call is the direct number's.
    {"1793621730.13/", kNumber, "22990200", 2, 1, 1, "", "4790011223", 42, 0,
     "2026-11-02 12:15:30", "", "2026-11-02 12:16:12", "", ""},
    {"1793624401.14/", kExt, "201", 1, 2, 2, "202", "", 67, 63,
     "2026-11-02 13:00:01", "2026-11-02 13:00:05", "2026-11-02 13:01:08", "", ""},
    {"1793627120.16/", kExt, "203", 1, 2, 1, "201", "", 30, 0,
     "2026-11-02 13:45:20", "", "2026-11-02 13:45:50", "", ""},
    {"1793628645.18/", kExt, "203", 2, 1, 2, "", "442079460999", 549, 540,
     "2026-11-02 14:10:45", "2026-11-02 14:10:54", "2026-11-02 14:19:54", "", ""},
    // Without the unique id (16 fields), and with only the user field (17 fields).
    {"", kExt, "202", 1, 1, 2, "21998877", "", 185, 180,
     "2026-11-02 15:30:00", "2026-11-02 15:30:05", "2026-11-02 15:33:05", "project-7", "21998877"},
    {"", kExt, "203", 1, 1, 2, "33112233", "", 51, 44,
     "2026-11-02 16:05:09", "2026-11-02 16:05:16", "2026-11-02 16:06:00", "", "33112233"},
  });
  // clang-format on
}

TEST(ReadersCalls, FreeswitchSampleGivesEveryCall) {
  auto reader = make_freeswitch_cdr_reader();
  const auto got = read_lines(*reader, sample_lines("freeswitch-cdr.csv"));
  // Common stem of the sample's uuids. Each row appends two digits, and the key must equal the
  // full uuid exactly.
  const std::string u = "0b6e2f1c-6a4d-4c2e-9f1a-1d2c3b4a5e";
  // clang-format off
  expect_calls(got, {
    {u + "01", kExt, "1001", 1, 1, 2, "22334455", "", 427, 421,
     "2026-11-03 08:55:10", "2026-11-03 08:55:16", "2026-11-03 09:02:17", "sales", "22334455"},
    {u + "02", kExt, "1002", 1, 1, 2, "00442079460456", "", 107, 95,
     "2026-11-03 09:12:00", "2026-11-03 09:12:12", "2026-11-03 09:13:47", "", "00442079460456"},
    {u + "03", kExt, "1001", 1, 1, 1, "91234567", "", 30, 0,
     "2026-11-03 09:40:33", "", "2026-11-03 09:41:03", "", "91234567"},
    {u + "04", kExt, "1003", 1, 1, 1, "55512345", "", 2, 0,
     "2026-11-03 10:01:02", "", "2026-11-03 10:01:04", "", "55512345"},
    {u + "05", kExt, "1001", 2, 1, 2, "", "4791234567", 257, 250,
     "2026-11-03 10:30:00", "2026-11-03 10:30:07", "2026-11-03 10:34:17", "", ""},
    {u + "06", kNumber, "22990200", 2, 1, 1, "", "4790011223", 18, 0,
     "2026-11-03 11:11:11", "", "2026-11-03 11:11:29", "", ""},
    {u + "07", kExt, "1001", 1, 2, 2, "1002", "", 80, 77,
     "2026-11-03 12:00:00", "2026-11-03 12:00:03", "2026-11-03 12:01:20", "", ""},
    {u + "08", kExt, "1003", 1, 2, 1, "1001", "", 25, 0,
     "2026-11-03 12:30:45", "", "2026-11-03 12:31:10", "", ""},
    {u + "09", kExt, "1003", 2, 1, 2, "", "442079460999", 615, 610,
     "2026-11-03 13:20:00", "2026-11-03 13:20:05", "2026-11-03 13:30:15", "", ""},
    {u + "10", kExt, "1002", 2, 1, 2, "", "4755443322", 142, 133,
     "2026-11-03 14:02:30", "2026-11-03 14:02:39", "2026-11-03 14:04:52", "", ""},
    {u + "11", kExt, "1002", 1, 1, 2, "21998877", "", 304, 300,
     "2026-11-03 15:45:00", "2026-11-03 15:45:04", "2026-11-03 15:50:04", "project-7", "21998877"},
    {u + "12", kExt, "1003", 1, 1, 2, "33112233", "", 53, 45,
     "2026-11-03 16:10:20", "2026-11-03 16:10:28", "2026-11-03 16:11:13", "", "33112233"},
  });
  // clang-format on
}

// Two fresh readers read the same lines. Keys must match index by index (stable), and the set must
// grow to one entry per line (distinct). Requiring one record per line also shows that no sample
// line is taken for a header.
TEST(ReadersCalls, NaturalKeysAreStableAndDistinct) {
  // Pairs each sample's file name with the factory for its reader, as plain function pointers.
  for (const auto& [name, make] : std::vector<std::pair<std::string, std::unique_ptr<LogReader> (*)()>>{
           {"asterisk-Master.csv", make_asterisk_cdr_reader}, {"freeswitch-cdr.csv", make_freeswitch_cdr_reader}}) {
    SCOPED_TRACE(name);
    const auto lines = sample_lines(name);
    // Separate readers, so that state held by one cannot make the two runs agree.
    auto first_reader = make();
    auto second_reader = make();
    const auto first = read_lines(*first_reader, lines);
    const auto second = read_lines(*second_reader, lines);
    ASSERT_EQ(first.records.size(), lines.size());
    ASSERT_EQ(second.records.size(), lines.size());
    std::set<std::string> keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(first.records[i].natural_key, second.records[i].natural_key);
      keys.insert(first.records[i].natural_key);
    }
    EXPECT_EQ(keys.size(), lines.size());
  }
  // A line without an id of its own keys on all of it: one changed character gives another key.
  auto reader = make_asterisk_cdr_reader();
  // These lines have 16 fields and no unique id, and differ only in the last digit of the dialled
  // number.
  const auto got = read_lines(*reader, {
      R"("","201","22334455","from-internal","","","","Dial","","2026-11-02 09:00:00","","2026-11-02 09:00:10",10,0,"NO ANSWER","DOCUMENTATION")",
      R"("","201","22334456","from-internal","","","","Dial","","2026-11-02 09:00:00","","2026-11-02 09:00:10",10,0,"NO ANSWER","DOCUMENTATION")"});
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_NE(got.records[0].natural_key, got.records[1].natural_key);

  // A ring group writes one line per phone it rang, all under the caller's unique id.
  auto forks = make_asterisk_cdr_reader();
  // Both lines share one unique id, yet their keys must differ. Each identity is the extension
  // taken from the destination channel: "PJSIP/201-2" gives 201.
  const auto rung = read_lines(*forks, {
      R"("","4790011223","22990200","from-trunk","","PJSIP/t-1","PJSIP/201-2","Dial","","2026-11-02 12:00:00","","2026-11-02 12:00:20",20,0,"NO ANSWER","DOCUMENTATION","1793620000.5","")",
      R"("","4790011223","22990200","from-trunk","","PJSIP/t-1","PJSIP/202-3","Dial","","2026-11-02 12:00:00","2026-11-02 12:00:06","2026-11-02 12:00:20",20,14,"ANSWERED","DOCUMENTATION","1793620000.5","")"});
  ASSERT_EQ(rung.records.size(), 2u);
  EXPECT_NE(rung.records[0].natural_key, rung.records[1].natural_key);
  EXPECT_EQ(rung.records[0].identities[0].value, "201");
  EXPECT_EQ(rung.records[1].identities[0].value, "202");
}

TEST(ReadersCalls, FreeswitchPublicContextIsAnOutsideCaller) {
  // A call from a short service number through the carriers' context still came in.
  auto reader = make_freeswitch_cdr_reader();
  // The context "public" with the short caller number makes the call incoming (direction 2) and
  // not internal (1). The identity is the destination extension. Being incoming, it carries no
  // cost number.
  const auto got = read_lines(*reader, {
      R"("Directory","1881","1002","public","2026-11-03 09:00:00","2026-11-03 09:00:04","2026-11-03 09:01:04","64","60","NORMAL_CLEARING","cc-01","","","PCMA","PCMA")"});
  ASSERT_EQ(got.records.size(), 1u);
  const UsageRecord& r = got.records[0];
  EXPECT_EQ(integer(column(r, "Direction")), 2);
  EXPECT_EQ(integer(column(r, "Internal")), 1);
  EXPECT_EQ(text(column(r, "Caller ID Received")), "1881");
  ASSERT_EQ(r.identities.size(), 1u);
  EXPECT_EQ(r.identities[0].value, "1002");
  EXPECT_TRUE(r.basis.number.empty());
}

// Each malformed line sits between two good ones, so that a refusal is seen not to stop the rest.
struct MalformedCase {
  std::string label;
  std::string line;
  std::string reason_part;
};

// 18 fields with the unique id and an empty user field. The caller-ID field holds doubled quotes,
// which the CSV splitter must undo.
const std::string kGoodAsterisk =
    R"("","201","22334455","from-internal","""Kari"" <201>","PJSIP/201-1","PJSIP/t-2","Dial","x","2026-11-02 09:00:00","2026-11-02 09:00:05","2026-11-02 09:01:05",65,60,"ANSWERED","DOCUMENTATION","1793610000.1","")";
// 15 fields, the count the FreeSWITCH reader demands.
const std::string kGoodFreeswitch =
    R"("Kari","1001","22334455","default","2026-11-03 09:00:00","2026-11-03 09:00:05","2026-11-03 09:01:05","65","60","NORMAL_CLEARING","aa-01","","","PCMA","PCMA")";

void check_refusals(std::unique_ptr<LogReader> (*make)(), const std::string& good,
                    const std::vector<MalformedCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto reader = make();
    const auto got = read_lines(*reader, {good, c.line, good});
    EXPECT_EQ(got.records.size(), 2u);
    ASSERT_EQ(got.refusals.size(), 1u);
    EXPECT_EQ(got.refusals[0].line, 2);
    EXPECT_NE(got.refusals[0].reason.find(c.reason_part), std::string::npos) << got.refusals[0].reason;
  }
}

TEST(ReadersCalls, AsteriskRefusesMalformedLinesOneByOne) {
  // The first nine Asterisk fields with a trailing comma. Each case appends the seven fields from
  // start to amaflags, giving the 16-field form.
  const std::string head = R"("","201","22334455","ctx","","","","Dial","",)";
  // clang-format off
  check_refusals(make_asterisk_cdr_reader, kGoodAsterisk, {
    {"too few fields", R"("","201","22334455","ctx")", "4 fields where it has 16 to 18"},
    {"too many fields", kGoodAsterisk + R"(,"a","b")", "20 fields"},
    {"unreadable start", head + R"("02/11/2026 09:00","","2026-11-02 09:01:00",60,0,"NO ANSWER","DOCUMENTATION")", "start time"},
    {"start with trailing text", head + R"("2026-11-02 09:00:00Z","","2026-11-02 09:01:00",60,0,"NO ANSWER","DOCUMENTATION")", "start time"},
    {"impossible date", head + R"("2026-02-30 09:00:00","","2026-02-30 09:01:00",60,0,"NO ANSWER","DOCUMENTATION")", "start time"},
    {"unreadable end", head + R"("2026-11-02 09:00:00","","soon",60,0,"NO ANSWER","DOCUMENTATION")", "end time"},
    {"unreadable answer", head + R"("2026-11-02 09:00:00","?","2026-11-02 09:01:00",60,55,"ANSWERED","DOCUMENTATION")", "answer time"},
    {"negative duration", head + R"("2026-11-02 09:00:00","","2026-11-02 09:01:00",-60,0,"NO ANSWER","DOCUMENTATION")", "negative"},
    {"duration not a number", head + R"("2026-11-02 09:00:00","","2026-11-02 09:01:00",1m,0,"NO ANSWER","DOCUMENTATION")", "duration"},
    {"billed longer than call", head + R"("2026-11-02 09:00:00","2026-11-02 09:00:01","2026-11-02 09:01:00",60,90,"ANSWERED","DOCUMENTATION")", "longer than the call"},
    {"ends before it starts", head + R"("2026-11-02 09:00:00","","2026-11-02 08:00:00",0,0,"NO ANSWER","DOCUMENTATION")", "ends before"},
    {"quote never closed", R"("","201","22334455)", "quotes"},
    {"freeswitch line", kGoodFreeswitch, "it is a line of FreeSWITCH"},
    {"freeswitch header", R"("caller_id_name","caller_id_number","destination_number","context","start_stamp","answer_stamp","end_stamp","duration","billsec","hangup_cause","uuid","bleg_uuid","accountcode","read_codec","write_codec")", "it is a line of FreeSWITCH"},
    {"squid access log", "1793610000.123    120 10.0.0.5 TCP_MISS/200 5120 GET http://example.org/ - HIER_DIRECT/192.0.2.1 text/html", "not a line of Asterisk"},
  });
  // clang-format on
}

TEST(ReadersCalls, FreeswitchRefusesMalformedLinesOneByOne) {
  // Four leading fields plus the five timing fields each case supplies, plus this six-field tail,
  // make the required 15.
  const std::string head = R"("Kari","1001","22334455","default",)";
  const std::string tail = R"("NORMAL_CLEARING","bb-01","","","PCMA","PCMA")";
  // clang-format off
  check_refusals(make_freeswitch_cdr_reader, kGoodFreeswitch, {
    {"too few fields", R"("Kari","1001")", "2 fields where it has 15"},
    {"unreadable start", head + R"("1793610000","","2026-11-03 09:01:00","60","0",)" + tail, "start time"},
    {"unreadable end", head + R"("2026-11-03 09:00:00","","","60","0",)" + tail, "end time"},
    {"negative billsec", head + R"("2026-11-03 09:00:00","","2026-11-03 09:01:00","60","-1",)" + tail, "negative"},
    {"asterisk line", kGoodAsterisk, "it is a line of Asterisk"},
    {"asterisk header", R"("accountcode","src","dst","dcontext","clid","channel","dstchannel","lastapp","lastdata","start","answer","end","duration","billsec","disposition","amaflags")", "it is a line of Asterisk"},
  });
  // clang-format on
}

// Each reader's own header names, unquoted, are skipped with no refusal, so only the data line
// yields a record.
TEST(ReadersCalls, OwnHeaderRowIsSkipped) {
  auto asterisk = make_asterisk_cdr_reader();
  auto got = read_lines(*asterisk, {R"(accountcode,src,dst,dcontext,clid,channel,dstchannel,lastapp,lastdata,start,answer,end,duration,billsec,disposition,amaflags,uniqueid,userfield)", kGoodAsterisk});
  EXPECT_TRUE(got.refusals.empty());
  EXPECT_EQ(got.records.size(), 1u);
  auto freeswitch = make_freeswitch_cdr_reader();
  got = read_lines(*freeswitch, {R"(caller_id_name,caller_id_number,destination_number,context,start_stamp,answer_stamp,end_stamp,duration,billsec,hangup_cause,uuid,bleg_uuid,accountcode,read_codec,write_codec)", kGoodFreeswitch});
  EXPECT_TRUE(got.refusals.empty());
  EXPECT_EQ(got.records.size(), 1u);
}

// The 16 fixed fields are followed by the unique id, the user field, both, or neither. A value
// shaped like an id, even with a prefix before the digits, becomes the key's prefix. Free text or
// an empty field in 17th place counts as no id, so the key falls back to the line form.
TEST(ReadersCalls, AsteriskUniqueIdIsFoundWhicheverOptionalFieldsAreOn) {
  const std::string fixed =
      R"("","201","202","from-internal","","PJSIP/201-1","PJSIP/202-2","Dial","","2026-11-02 09:00:00","2026-11-02 09:00:02","2026-11-02 09:00:12",12,10,"ANSWERED","DOCUMENTATION")";
  struct Case {
    std::string optional_fields;
    std::string key_prefix;  // the unique id and a slash, or "line-" where the line has none
  };
  // clang-format off
  const std::vector<Case> cases = {
    {R"(,"1793610000.7","")", "1793610000.7/"},
    {R"(,"1793610000.7","1793610000.9")", "1793610000.7/"},
    {R"(,"pbx1-1793610000.7","")", "pbx1-1793610000.7/"},
    {R"(,"1793610000.7")", "1793610000.7/"},
    {R"(,"pbx1-1793610000.7")", "pbx1-1793610000.7/"},
    {R"(,"customer call")", "line-"},
    {R"(,"")", "line-"},
    {"", "line-"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.optional_fields);
    auto reader = make_asterisk_cdr_reader();
    const auto got = read_lines(*reader, {fixed + c.optional_fields});
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].natural_key.rfind(c.key_prefix, 0), 0u) << got.records[0].natural_key;
  }
}

// A trailing carriage return is dropped before the key is built. The Asterisk key equals the one
// from the same line without it.
TEST(ReadersCalls, CarriageReturnAtLineEndIsIgnored) {
  auto asterisk = make_asterisk_cdr_reader();
  auto got = read_lines(*asterisk, {kGoodAsterisk + "\r"});
  EXPECT_TRUE(got.refusals.empty());
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].natural_key, read_lines(*asterisk, {kGoodAsterisk}).records.at(0).natural_key);
  auto freeswitch = make_freeswitch_cdr_reader();
  got = read_lines(*freeswitch, {kGoodFreeswitch + "\r"});
  EXPECT_TRUE(got.refusals.empty());
  EXPECT_EQ(got.records.size(), 1u);
}

// Doubled quotes are undone in every mode. Backslash-escaped quotes are undone only when the flag
// is set, and a backslash before any other character is kept. Bare fields are allowed, and a
// trailing comma yields an empty last field.
TEST(ReadersCalls, QuotedFieldsKeepCommasAndQuotes) {
  struct Case {
    std::string line;
    bool backslash;
    std::vector<std::string> fields;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {R"("a","b,c","")", false, {"a", "b,c", ""}},
    {R"("""Smith, John"" <4722>",60,"x")", false, {"\"Smith, John\" <4722>", "60", "x"}},
    {R"(bare,"quoted",,)", false, {"bare", "quoted", "", ""}},
    {R"("The \"Old\" Mill","1")", true, {"The \"Old\" Mill", "1"}},
    {R"("C:\dir","1")", true, {"C:\\dir", "1"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = split_csv_line(c.line, c.backslash);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.fields);
  }
  // A quote that never closes, text after a closing quote, or a quote inside a bare field all give
  // no result.
  for (const std::string broken : {R"("open)", R"("a"b,"c")", R"(a"b,c)"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(split_csv_line(broken).has_value());
  }
}

TEST(ReadersCalls, ExtensionsAreShortDigitStrings) {
  // One to six digits count as an extension. Seven or more digits, an empty string, a plus sign,
  // or any letter do not.
  for (const std::string_view ext : {"1", "201", "1001", "123456"}) EXPECT_TRUE(is_extension(ext)) << ext;
  for (const std::string_view other : {"", "1234567", "22334455", "+4722334455", "s", "20a", "anonymous"})
    EXPECT_FALSE(is_extension(other)) << other;
}

}  // namespace
}  // namespace corvane::collect
