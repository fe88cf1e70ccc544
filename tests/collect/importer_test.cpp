#include "collect/importer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "collect/persons.h"
#include "collect/tariff.h"
#include "data/schema.h"
#include "tests/data/test_db.h"

namespace corvane::collect {
namespace {

using data::Backend;
using data::testing::TestDatabase;

std::string sample_path(const std::string& name) { return std::string(CORVANE_SOURCE_DIR) + "/docs/samples/" + name; }

class UsageImport : public ::testing::TestWithParam<Backend> {
 protected:
  UsageImport() : database_(GetParam()) {
    data::init_schema(*db());
    std::istringstream persons(
        "logon name,common name,organisation,extensions,user names\n"
        "kari,Kari Nordmann,Nordhavn,201,ada\n");
    const PersonsImportSummary summary = import_persons(*db(), persons);
    EXPECT_EQ(summary.created, 1);
    EXPECT_TRUE(summary.refused.empty());
    TariffReading reading = read_tariff_file(sample_path("tariff.ini"));
    EXPECT_TRUE(reading.tariff.has_value());
    tariff_ = reading.tariff.value_or(Tariff{});
  }

  data::Database::Lease db() { return database_.pool().lease(); }

  UsageImportSummary import_sample(UsageKind kind, const std::string& name, std::size_t batch = 1000) {
    std::ifstream in(sample_path(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    UsageImportOptions options;
    options.kind = kind;
    options.tariff = &tariff_;
    options.batch = batch;
    return import_usage(*db(), in, options);
  }

  std::int64_t count(const std::string& sql, const std::vector<data::Value>& params = {}) {
    return db()->query_one("SELECT COUNT(*) AS [n] FROM " + sql, params)->integer("n");
  }

  std::string kari() {
    return db()
        ->query_one(
            "SELECT [Person ID] FROM [Person] WHERE [User Principle "
            "Name] = 'kari'")
        ->text("Person ID");
  }

  TestDatabase database_;
  Tariff tariff_;
};

// The calls of the extension the person was imported with are hers; the rest are stored
// without a person and counted; the outside calls are costed by the tariff.
TEST_P(UsageImport, TheCallsOfAPersonsExtensionAreHersAndCosted) {
  // A batch smaller than the file, so that records are committed across several batches.
  const UsageImportSummary summary = import_sample(UsageKind::calls, "asterisk-Master.csv", 5);
  EXPECT_TRUE(summary.file_refused.empty()) << summary.file_refused;
  EXPECT_TRUE(summary.refused.empty()) << summary.refused.front().reason;
  EXPECT_EQ(summary.lines_read, 12);
  EXPECT_EQ(summary.stored, 12);
  EXPECT_EQ(count("[Call Detail Record]"), 12);

  const std::string person = kari();
  const std::int64_t on_201 = count("[Call Detail Record] WHERE [Orig/Dest Port ID] = '201'");
  EXPECT_GT(on_201, 0);
  EXPECT_EQ(count("[Call Detail Record] WHERE [Chargee Indicator Linked Person] = ?", {person}), on_201);
  EXPECT_EQ(count("[Call Detail Record] WHERE [Chargee Indicator Linked "
                  "Person] IS NULL"),
            summary.unassigned);
  EXPECT_EQ(summary.unassigned, 12 - on_201);
  EXPECT_EQ(count("[Call Detail Record] WHERE [Organisation ID] = (SELECT "
                  "[Organisation ID] FROM [Person] "
                  "WHERE [Person ID] = ?)",
                  {person}),
            12)
      << "the only organisation holds the unassigned calls as well";

  // Hand-worked: 334 billed seconds to 22334455 are six begun minutes at 0.02, a local call;
  // 1207 seconds to 0044 20... are 21 minutes at 0.20 and a connection of 0.10.
  const struct {
    const char *number;
    double charge;
    std::int64_t category;
  } costed[] = {
      {"22334455", 0.12, 4},
      {"00442079460123", 4.30, 10},
  };
  for (const auto& call : costed) {
    SCOPED_TRACE(call.number);
    auto row = db()->query_one(
        "SELECT [Chargee Indicator Charge], [Billing Network "
        "Destination Category] FROM [Call Detail Record] "
        "WHERE [Number Dialled] = ?",
        {std::string(call.number)});
    ASSERT_TRUE(row);
    EXPECT_NEAR(row->real("Chargee Indicator Charge"), call.charge, 1e-9);
    EXPECT_EQ(row->integer("Billing Network Destination Category"), call.category);
  }
}

// Identities are matched exactly: an extension that persons of two organisations have tells
// whose a call is no better than none, and with two organisations an unassigned call is of
// neither.
TEST_P(UsageImport, AnExtensionOfTwoPersonsIsNotGuessed) {
  std::istringstream persons(
      "logon name,common name,organisation,extensions\n"
      "per,Per Olsen,Nordhavn,203\n"
      "ingrid,Ingrid Berg,Sorby,203\n");
  ASSERT_TRUE(import_persons(*db(), persons).refused.empty());
  const UsageImportSummary summary = import_sample(UsageKind::calls, "asterisk-Master.csv");
  const std::int64_t on_203 = count("[Call Detail Record] WHERE [Orig/Dest Port ID] = '203'");
  EXPECT_GT(on_203, 0);
  EXPECT_EQ(count("[Call Detail Record] WHERE [Orig/Dest Port ID] = '203' AND [Chargee Indicator Linked Person] IS "
                  "NULL AND [Organisation ID] IS NULL"),
            on_203);
  EXPECT_EQ(count("[Call Detail Record] WHERE [Orig/Dest Port ID] = '201' AND [Chargee Indicator Linked Person] = ?",
                  {kari()}),
            count("[Call Detail Record] WHERE [Orig/Dest Port ID] = '201'"));
  EXPECT_EQ(summary.unassigned, count("[Call Detail Record] WHERE [Chargee Indicator Linked Person] IS NULL"));
}

TEST_P(UsageImport, AFileImportedTwiceStoresItsRecordsOnce) {
  const UsageImportSummary first = import_sample(UsageKind::calls, "asterisk-Master.csv");
  const UsageImportSummary again = import_sample(UsageKind::calls, "asterisk-Master.csv");
  EXPECT_EQ(again.stored, 0);
  EXPECT_EQ(again.already_there, first.stored);
  EXPECT_EQ(again.unassigned, 0) << "records not stored are not counted as unassigned";
  EXPECT_EQ(count("[Call Detail Record]"), first.stored);

  // The same key in another kind is another record.
  const UsageImportSummary web = import_sample(UsageKind::web, "squid-access.log");
  EXPECT_GT(web.stored, 0);
  EXPECT_EQ(web.already_there, 0);
}

// The user name of a proxy log is matched as the web proxy's user; a print job is costed by
// its printer (the sample's web requests are too small to cost a cent).
TEST_P(UsageImport, AWebProxyLogIsStoredByUserNameAndAPrintLogCosted) {
  const UsageImportSummary summary = import_sample(UsageKind::web, "squid-access.log");
  EXPECT_TRUE(summary.file_refused.empty()) << summary.file_refused;
  EXPECT_GT(summary.stored, 0);
  EXPECT_EQ(count("[Proxy Server Log]"), summary.stored);
  EXPECT_EQ(count("[Proxy Server Log] WHERE [Chargee Indicator Linked Person] IS NULL"), summary.unassigned);
  // The user name "ada" is linked to the person as the web proxy's user.
  EXPECT_GT(count("[Proxy Server Log] WHERE [Chargee Indicator Linked Person] = ?", {kari()}), 0);

  const UsageImportSummary print = import_sample(UsageKind::print, "cups-page_log");
  EXPECT_TRUE(print.file_refused.empty()) << print.file_refused;
  EXPECT_GT(print.stored, 0);
  EXPECT_EQ(count("[Print Job Detail Record]"), print.stored);
  EXPECT_GT(count("[Print Job Detail Record] WHERE [Cost] > 0 AND [Cost] = "
                  "[Chargee Indicator Charge]"),
            0);
}

// A log given as the wrong kind is stopped with that message, and nothing of it is stored.
TEST_P(UsageImport, AFileOfAnotherKindIsStopped) {
  const struct {
    UsageKind kind;
    const char *sample;
    const char *table;
  } cases[] = {
      {UsageKind::calls, "squid-access.log", "Call Detail Record"},
      {UsageKind::web, "asterisk-Master.csv", "Proxy Server Log"},
      {UsageKind::fax, "disk-usage.csv", "Fax Detail Record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const UsageImportSummary summary = import_sample(c.kind, c.sample);
    EXPECT_NE(summary.file_refused.find("this is not"), std::string::npos) << summary.file_refused;
    EXPECT_EQ(summary.stored, 0);
    EXPECT_FALSE(summary.refused.empty()) << "the refusals say why";
    EXPECT_EQ(count("[" + std::string(c.table) + "]"), 0);
  }
}

// A malformed line among good ones is refused alone, with its number, and the file goes on.
TEST_P(UsageImport, AMalformedLineIsRefusedAndTheOthersStored) {
  std::ifstream sample(sample_path("asterisk-Master.csv"), std::ios::binary);
  std::string first, rest;
  std::getline(sample, first);
  rest.assign(std::istreambuf_iterator<char>(sample), std::istreambuf_iterator<char>());
  std::istringstream in(first + "\n\"201\",\"not a call\n" + rest);
  UsageImportOptions options;
  options.kind = UsageKind::calls;
  const UsageImportSummary summary = import_usage(*db(), in, options);
  EXPECT_TRUE(summary.file_refused.empty());
  ASSERT_EQ(summary.refused.size(), 1u);
  EXPECT_EQ(summary.refused.front().line, 2);
  EXPECT_EQ(summary.stored, 12);

  std::ostringstream printed;
  print_summary(printed, summary);
  EXPECT_NE(printed.str().find("line 2: "), std::string::npos) << printed.str();
}

INSTANTIATE_TEST_SUITE_P(Backends, UsageImport, data::testing::kBothBackends, data::testing::backend_name);

TEST(UsageImportSummaryText, ListsTheFirstRefusalsAndSaysHowManyMore) {
  UsageImportSummary summary;
  for (std::int64_t line = 1; line <= 5; ++line) summary.refused.push_back({line, "bad"});
  std::ostringstream out;
  print_summary(out, summary, 3);
  EXPECT_NE(out.str().find("line 3: bad"), std::string::npos);
  EXPECT_EQ(out.str().find("line 4: bad"), std::string::npos);
  EXPECT_NE(out.str().find("and 2 more"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace corvane::collect
