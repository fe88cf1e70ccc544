/*
 * Checks init_schema on each backend. A fresh database gets every catalogued table with its
 * columns in order, the current version, and the chargee index of each usage table. A second run
 * leaves the listing unchanged, and older databases are upgraded in place with their rows kept.
 * Column defaults let another program insert only the columns it knows. Each parameterised test
 * leases one connection from its own fresh TestDatabase, so no test sees another's rows. The
 * catalogue test needs no database: it checks column names for duplicates and brackets, and that
 * both backends give as many DDL statements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "data/schema.h"
#include "test_db.h"

namespace corvane::data {
namespace {

using testing::TestDatabase;

class SchemaTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Members are built in declaration order, so the database exists before lease_ takes a
  // connection from its pool, and the lease is released before the database is torn down.
  TestDatabase db_{GetParam()};
  Database::Lease lease_ = db_.pool().lease();
  // Every call returns the connection held by the one lease, so the statements of one test see
  // each other's effects.
  Db& db() { return *lease_; }
};

TEST_P(SchemaTest, CreatesEveryTableWithItsColumnsInOrder) {
  init_schema(db());
  for (const std::string& table : schema_tables()) {
    // Streaming the table name makes a failure say which table's column list differs.
    EXPECT_EQ(database_columns(db(), table), schema_columns(table)) << table;
  }
  EXPECT_EQ(schema_version(db()), kSchemaVersion);
  auto listing = schema_listing(db());
  for (const char* table : {"Call Detail Record", "Fax Detail Record", "Print Job Detail Record",
                            "Disk Usage Log", "Proxy Server Log", "Mail Server Log"}) {
    // For example "IX_Call Detail Record_Chargee Indicator Linked Person"; it is matched as a
    // substring of any listing line, so the test does not depend on how each backend formats the
    // rest of the line.
    std::string index = std::string("IX_") + table + "_Chargee Indicator Linked Person";
    EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [&](const std::string& line) {
      return line.find(index) != std::string::npos;
    })) << index;
  }
}

TEST_P(SchemaTest, RunningItAgainChangesNothing) {
  init_schema(db());
  // The whole listing is compared, so a second run that adds, drops or alters anything fails.
  auto before = schema_listing(db());
  init_schema(db());
  EXPECT_EQ(schema_listing(db()), before);
}

TEST_P(SchemaTest, AnOlderDatabaseGainsTheMissingColumns) {
  // A Profile table with only its key column, so init_schema must add the missing columns to the
  // existing table; the row count afterwards shows the table was not recreated.
  db().execute("CREATE TABLE [Profile] ([Profile ID] VARCHAR(38) PRIMARY KEY)");
  db().execute("INSERT INTO [Profile] ([Profile ID]) VALUES ('{P}')");
  init_schema(db());
  EXPECT_EQ(database_columns(db(), "Profile"), schema_columns("Profile"));
  EXPECT_EQ(db().query("SELECT * FROM [Profile]").size(), 1u) << "rows are kept";
}

// A database of version 2 may hold several open runs of one task, which version 3 forbids:
// the upgrade ends all but the newest before it makes the index, and the rows stay.
TEST_P(SchemaTest, AnUpgradeEndsTheOpenRunsThatALaterOpenRunOfTheTaskSupersedes) {
  init_schema(db());
  // Dropping the index and the version rows from 3 up makes init_schema run the version-3 step
  // again, on rows that index would have refused.
  db().execute("DROP INDEX [IX_Task Run_Open]");
  db().execute("DELETE FROM [Schema Version] WHERE [Version] >= 3");
  for (const char* run : {"{R1}", "{R2}", "{R3}"})
    db().execute("INSERT INTO [Task Run] ([Task Run ID], [Task ID], [Person ID], [Started]) VALUES (?, '{T}', '{P}', ?)",
                 {std::string(run), DateTime::from_parts(2026, 1, 4, 6, 30)});
  // An open run of another task, with no start time, which the upgrade must leave open.
  db().execute("INSERT INTO [Task Run] ([Task Run ID], [Task ID], [Person ID]) VALUES ('{Q}', '{Other}', '{P}')");
  init_schema(db());
  EXPECT_EQ(schema_version(db()), kSchemaVersion);
  const auto runs = db().query("SELECT * FROM [Task Run] ORDER BY [Row ID]");
  ASSERT_EQ(runs.size(), 4u);
  // The first two rows by Row ID are {R1} and {R2}, the runs the upgrade ends.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(runs[i].is_null("Ended")) << i;
    EXPECT_EQ(runs[i].text("Outcome"), "Failed") << i;
    EXPECT_NE(runs[i].text("Error Text").find("upgraded"), std::string::npos) << i;
  }
  EXPECT_TRUE(runs[2].is_null("Ended")) << "the newest open run of the task";
  EXPECT_TRUE(runs[3].is_null("Ended")) << "the only open run of another task";
  // Once the upgrade has made the index, a second open run of {T} is refused while {R3} is still
  // open.
  EXPECT_THROW(db().execute("INSERT INTO [Task Run] ([Task Run ID], [Task ID], [Person ID]) VALUES ('{R4}', '{T}', '{P}')"),
               DbError)
      << "the index forbids a second open run";
}

// A database of version 3 has no table of the records' source keys: the upgrade makes it with
// its unique index, and the usage records already stored stay.
TEST_P(SchemaTest, AnUpgradeAddsTheKeysOfCollectedRecords) {
  init_schema(db());
  // Removing the table and the version-4 row makes the database look like version 3 to
  // init_schema.
  db().execute("DROP TABLE [Collected Record]");
  db().execute("DELETE FROM [Schema Version] WHERE [Version] = 4");
  db().execute("INSERT INTO [Call Detail Record] ([Organisation ID]) VALUES ('{O}')");
  init_schema(db());
  EXPECT_EQ(schema_version(db()), kSchemaVersion);
  EXPECT_EQ(database_columns(db(), "Collected Record"), schema_columns("Collected Record"));
  EXPECT_EQ(db().query("SELECT * FROM [Call Detail Record]").size(), 1u);
  db().execute("INSERT INTO [Collected Record] ([Kind], [Source Key]) VALUES (1, 'k')");
  // A second row with the same Kind and Source Key is refused.
  EXPECT_THROW(db().execute("INSERT INTO [Collected Record] ([Kind], [Source Key]) VALUES (1, 'k')"), DbError);
  // The same key under another Kind is accepted, so uniqueness covers the pair, not the key alone.
  db().execute("INSERT INTO [Collected Record] ([Kind], [Source Key]) VALUES (2, 'k')");
}

TEST_P(SchemaTest, AnotherProgramInsertsWithOnlyTheColumnsItKnows) {
  init_schema(db());
  db().execute("INSERT INTO [Person] ([Person ID], [Common Name]) VALUES (?, ?)",
               {"{11111111-2222-3333-4444-555555555555}", "Ola Nordmann"});
  auto person = db().query_one("SELECT * FROM [Person]");
  // The fallback differs from the expected value, so the check passes only if the column itself
  // yields 0.
  EXPECT_EQ(person->integer("Bad Password Count", -1), 0);
  EXPECT_EQ(person->integer("Logon Count", -1), 0);
  EXPECT_FALSE(person->boolean("Locked Out", true));
  EXPECT_TRUE(person->is_null("Profile ID"));

  for (const char* table : {"Call Detail Record", "Mail Server Log"}) {
    // Row ID is not given, so the database must number both rows itself.
    db().execute(std::string("INSERT INTO [") + table + "] ([Organisation ID]) VALUES (?)", {"{O}"});
    db().execute(std::string("INSERT INTO [") + table + "] ([Organisation ID]) VALUES (?)", {"{O}"});
    auto rows = db().query(std::string("SELECT [Row ID], [Business] FROM [") + table +
                           "] ORDER BY [Row ID]");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_LT(rows[0].integer("Row ID"), rows[1].integer("Row ID")) << "the database numbers rows";
    EXPECT_GT(rows[0].integer("Row ID"), 0);
    EXPECT_EQ(rows[0].integer("Business", -1), 0);
  }
  db().execute("INSERT INTO [Task] ([Task ID], [Object Class ID]) VALUES (?, ?)",
               {"{T}", std::int64_t{15010100}});
  // No row numbered 0 shows that the Task's Row ID was generated, not left at a zero default.
  EXPECT_EQ(db().query("SELECT * FROM [Task] WHERE [Row ID] = 0").size(), 0u);
  EXPECT_EQ(db().query_one("SELECT [Disable] FROM [Task]")->integer("Disable", -1), 0);
}

// Runs every TEST_P of the suite once on SQLite and once on PostgreSQL, with backend_name giving
// each instance a readable suffix.
INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, testing::kBothBackends, testing::backend_name);

TEST(SchemaCatalogue, NamesAreUniqueAndTheDdlMatchesOnBothBackends) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const ColumnDef& c : schema_column_defs()) {
    // insert reports false when the table and column pair is already in the set, which marks a
    // duplicate column.
    EXPECT_TRUE(seen.insert({c.table, c.column}).second) << c.table << "." << c.column;
    // Names are written inside square brackets in the SQL, where a ']' would end the quoted name.
    EXPECT_EQ(c.column.find(']'), std::string_view::npos);
  }
  // Only the statement counts are compared, not the statements' text.
  EXPECT_EQ(schema_ddl(Backend::sqlite).size(), schema_ddl(Backend::postgresql).size());
  // Columns that the pages name exactly as written.
  const std::pair<const char*, const char*> named[] = {
      {"Person", "User Principle Name"},       {"Person", "Pwd Must Change at Next Logon"},
      {"Person", "E-mail-Addresses"},          {"Call Detail Record", "Date/Time Origination"},
      {"Call Detail Record", "Number Sent (Canonical)"},
      {"Call Detail Record", "Metered Pulses / Advice of Charge"},
      {"Call Detail Record", "Apportioned Cost %"},
      {"Print Job Detail Record", "Toner/Ink Used (%) Black"},
      {"Proxy Server Log", "Rule #1"},         {"Fax Detail Record", "Cover Page: To Name"},
      {"Task Schedule", "Last Run Date and Time"},
      {"Task", "Notify E-mail Operator ID"},   {"Web Session", "Expires"},
  };
  for (const auto& [table, column] : named) {
    auto columns = schema_columns(table);
    // Each listed column must appear with its punctuation and spelling exactly as written, not in
    // a normalised form.
    EXPECT_NE(std::find(columns.begin(), columns.end(), column), columns.end())
        << table << "." << column;
  }
}

}  // namespace
}  // namespace corvane::data
