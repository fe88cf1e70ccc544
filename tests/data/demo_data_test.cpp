#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/demo_data.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/schema.h"
#include "test_db.h"

namespace corvane::data {
namespace {

using testing::TestDatabase;

DemoOptions small_options(std::uint64_t seed) {
  DemoOptions o;
  o.persons = 24;
  o.days = 21;
  o.seed = seed;
  o.now = DateTime::from_parts(2024, 3, 14, 15, 30, 0);
  return o;
}

// Every row of every table as text, password hashes left out (they are salted).
std::vector<std::string> dump(Db& db) {
  std::vector<std::string> out;
  for (const std::string& table : schema_tables()) {
    if (table == "Schema Version") continue;
    for (const Record& r : db.query("SELECT * FROM [" + table + "]")) {
      std::string line = table + ":";
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (r.name(i) == "User Password") continue;
        line += to_text(r.at(i)) + "|";
      }
      out.push_back(line);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::int64_t count(Db& db, const std::string& sql, const std::vector<Value>& params = {}) {
  return db.query_one(sql, params)->integer("n");
}

class DemoDataTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DemoDataTest, BuildsABelievableOrganisation) {
  TestDatabase t(GetParam());
  auto lease = t.pool().lease();
  Db& db = *lease;
  auto users = make_demo_data(db, small_options(3), t.folder());

  // Directory kinds.
  for (std::int64_t kind : {12010000, 12020000, 12030000, 12040000}) {
    EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Person] WHERE [Object Class ID] = ?", {kind}), 0)
        << kind;
  }
  // Every sign-on name comes with a password that matches its stored hash.
  ASSERT_FALSE(users.empty());
  for (const DemoUser& u : users) {
    auto person = db.query_one("SELECT * FROM [Person] WHERE [User Principle Name] = ?", {u.logon_name});
    ASSERT_TRUE(person) << u.logon_name;
    EXPECT_TRUE(verify_password(person->text("User Password"), u.password)) << u.logon_name;
    EXPECT_FALSE(person->is_null("Profile ID"));
    EXPECT_EQ(person->text("Logon Hours").size(), 168u);
  }
  // One application administrator: a person who can sign on with an empty organisation.
  auto admins = db.query("SELECT * FROM [Person] WHERE [Organisation ID] = '' AND [Profile ID] IS NOT NULL");
  ASSERT_EQ(admins.size(), 1u);
  // A profile with every flag and one restricted.
  auto full = db.query_one("SELECT [Configuration] FROM [Profile] WHERE [Common Name] = 'Full Access'");
  auto restricted = db.query_one("SELECT [Configuration] FROM [Profile] WHERE [Common Name] = 'Restricted'");
  ASSERT_TRUE(full && restricted);
  std::string f = full->text("Configuration"), r = restricted->text("Configuration");
  EXPECT_EQ(f[3713 - 1] & 1, 1);
  EXPECT_EQ(f[1026 - 1] & 15, 15);
  EXPECT_EQ(f[2560 - 1] & 1, 0) << "grouping is not restricted";
  EXPECT_EQ(r[2560 - 1] & 1, 1);
  EXPECT_EQ(r[1281 - 1] & 1, 0) << "no disk reports";

  // Usage of every kind, within the period, charged to persons of the organisation.
  for (const char* table : {"Call Detail Record", "Fax Detail Record", "Print Job Detail Record",
                            "Disk Usage Log", "Proxy Server Log", "Mail Server Log"}) {
    std::string from = std::string(" FROM [") + table + "]";
    EXPECT_GT(count(db, "SELECT COUNT(*) AS [n]" + from), 0) << table;
    EXPECT_EQ(count(db, "SELECT COUNT(*) AS [n]" + from + " WHERE [Date/Time Origination] > ? OR "
                        "[Date/Time Origination] < ?",
                    {DateTime::from_parts(2024, 3, 14, 15, 30, 0), DateTime::from_parts(2024, 2, 23)}),
              0)
        << table;
    EXPECT_EQ(count(db, "SELECT COUNT(*) AS [n]" + from + " WHERE [Chargee Indicator Linked Person] "
                        "NOT IN (SELECT [Person ID] FROM [Person])"),
              0)
        << table;
  }
  EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Call Detail Record] WHERE [Direction] = 1 AND "
                      "[Internal] = 1 AND [Answer Status] = 2 AND [Chargee Indicator Charge] > 0"),
            0);
  EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Call Detail Record] WHERE [Direction] = 2"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(DISTINCT [Billing Network Destination Category]) AS [n] FROM "
                      "[Call Detail Record]"),
            3);
  EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Target Job Server]"), 0);

  // Report files of every kind in the users' folders, named so that the archive lists them.
  std::set<std::string> prefixes;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.folder() / "WebRpts")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string name = entry.path().filename().string();
    prefixes.insert(name.substr(0, 3));
    EXPECT_NE(name.find('_'), std::string::npos);
    std::string folder = entry.path().parent_path().filename().string();
    EXPECT_TRUE(folder == "Current" || folder == "Archive") << entry.path();
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(prefixes, (std::set<std::string>{"CDR", "DUQ", "FAX", "MMT", "PRN", "WEB"}));

  EXPECT_THROW(make_demo_data(db, small_options(3), t.folder()), std::exception)
      << "a database with persons is not filled twice";
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDataTest, testing::kBothBackends, testing::backend_name);

TEST(DemoData, TheSameSeedGivesTheSameRows) {
  TestDatabase a(Backend::sqlite), b(Backend::sqlite), c(Backend::sqlite);
  auto users_a = make_demo_data(*a.pool().lease(), small_options(11), a.folder());
  auto users_b = make_demo_data(*b.pool().lease(), small_options(11), b.folder());
  make_demo_data(*c.pool().lease(), small_options(12), c.folder());
  auto rows_a = dump(*a.pool().lease());
  EXPECT_EQ(rows_a, dump(*b.pool().lease()));
  EXPECT_NE(rows_a, dump(*c.pool().lease()));
  ASSERT_EQ(users_a.size(), users_b.size());
  for (std::size_t i = 0; i < users_a.size(); ++i) {
    EXPECT_EQ(users_a[i].logon_name, users_b[i].logon_name);
    EXPECT_EQ(users_a[i].password, users_b[i].password);
  }

  // Replacing empties the tables first and gives the same rows again.
  DemoOptions again = small_options(11);
  again.replace = true;
  make_demo_data(*b.pool().lease(), again, b.folder());
  EXPECT_EQ(dump(*b.pool().lease()), rows_a);
}

}  // namespace
}  // namespace corvane::data
