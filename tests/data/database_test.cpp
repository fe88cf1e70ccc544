/*
 * Checks the data layer's connection pool, leased connections, Record rows and ConnectionSettings
 * against every backend in testing::kBothBackends. Each parameterised test gets a fresh
 * TestDatabase for its backend and holds one lease from that pool for the whole test. Tests that
 * need a second connection lease another from the same pool, and the waiting tests open a
 * one-connection pool of their own. SQL is written with bracketed identifiers and ? placeholders
 * on both backends. The final tests read configuration installed with install_settings and install
 * empty Settings again before they end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "data/database.h"
#include "data/settings.h"
#include "test_db.h"

namespace corvane::data {
namespace {

using testing::TestDatabase;

// Member order matters: db_ is declared before lease_, so it is built first and destroyed last,
// and the lease taken from its pool is always returned before the database goes away.
class DatabaseTest : public ::testing::TestWithParam<Backend> {
 protected:
  TestDatabase db_{GetParam()};
  // Held for the whole test, so every db() call reaches the same connection; the transaction and
  // uncommitted-row checks rely on that.
  Database::Lease lease_ = db_.pool().lease();
  Db& db() { return *lease_; }
};

TEST_P(DatabaseTest, EveryValueTypeRoundTripsWithItsColumnType) {
  // The date column's type is chosen per backend, DATETIME for SQLite and TIMESTAMP(0) for
  // PostgreSQL, and both must read back as ColumnType::datetime.
  db().execute(
      "CREATE TABLE [Round Trip] ([Row ID] INTEGER PRIMARY KEY, [Small] SMALLINT, [Big] BIGINT, "
      "[Money] NUMERIC(19,4), [Ratio] REAL, [Name] VARCHAR(64), [Note] TEXT, [When] " +
      std::string(GetParam() == Backend::sqlite ? "DATETIME" : "TIMESTAMP(0)") + ")");
  DateTime when = DateTime::from_parts(2009, 3, 5, 23, 59, 58);
  db().execute("INSERT INTO [Round Trip] VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {std::int64_t{1}, std::int64_t{2}, std::int64_t{5'000'000'000}, 12.5, 0.25,
                std::string("Anna Berg"), std::string(), when});
  // The second row binds null for every column but the key, so each of its seven value columns
  // must read back as NULL.
  db().execute("INSERT INTO [Round Trip] VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {std::int64_t{2}, null, null, null, null, null, null, null});

  auto rows = db().query("SELECT * FROM [Round Trip] ORDER BY [Row ID]");
  ASSERT_EQ(rows.size(), 2u);
  const Record& r = rows[0];
  EXPECT_EQ(r["Small"], Value(std::int64_t{2}));
  EXPECT_EQ(r["Big"], Value(std::int64_t{5'000'000'000}));
  // NUMERIC(19,4) reads back as a double and is typed real, so 12.5 compares equal to Value(12.5)
  // rather than to a decimal text.
  EXPECT_EQ(r["Money"], Value(12.5));
  EXPECT_EQ(r["Ratio"], Value(0.25));
  EXPECT_EQ(r["Name"], Value(std::string("Anna Berg")));
  EXPECT_EQ(r["Note"], Value(std::string()));  // empty text is not NULL
  EXPECT_EQ(r["When"], Value(when));
  EXPECT_EQ(r.type("Small"), ColumnType::integer);
  EXPECT_EQ(r.type("Big"), ColumnType::integer);
  EXPECT_EQ(r.type("Money"), ColumnType::real);
  EXPECT_EQ(r.type("Name"), ColumnType::text);
  EXPECT_EQ(r.type("When"), ColumnType::datetime);
  EXPECT_EQ(r.text("name"), "Anna Berg") << "column names ignore letter case";

  const Record& empty = rows[1];
  for (const char* column : {"Small", "Big", "Money", "Ratio", "Name", "Note", "When"}) {
    EXPECT_TRUE(empty.is_null(column)) << column;
  }
  // For a NULL column the defaulted accessors return the fallback given, here -7 and "none",
  // rather than zero, empty text or an error.
  EXPECT_EQ(empty.integer("Big", -7), -7);
  EXPECT_EQ(empty.text("Name", "none"), "none");
  EXPECT_FALSE(empty.date("When").has_value());

  // A bound date finds its row, and dates compare in time order.
  EXPECT_EQ(db().query("SELECT [Row ID] FROM [Round Trip] WHERE [When] = ?", {when}).size(), 1u);
  // The bound time is one second after the stored 23:59:58, so a comparison in time order finds no
  // row.
  EXPECT_EQ(db().query("SELECT [Row ID] FROM [Round Trip] WHERE [When] > ?",
                       {DateTime::from_parts(2009, 3, 5, 23, 59, 59)})
                .size(),
            0u);
}

TEST_P(DatabaseTest, AQueryThatFindsNothingStillDescribesItsColumns) {
  db().execute(
      "CREATE TABLE [Shape] ([Small] SMALLINT, [Big] BIGINT, [Money] NUMERIC(19,4), [Ratio] REAL, "
      "[Name] VARCHAR(64), [Note] TEXT, [When] " +
      std::string(GetParam() == Backend::sqlite ? "DATETIME" : "TIMESTAMP(0)") + ")");
  // WHERE 1 = 0 returns no rows, yet describe still reports every column in CREATE TABLE order
  // with its type.
  const std::vector<ColumnInfo> columns = db().describe("SELECT * FROM [Shape] WHERE 1 = 0");
  const std::vector<std::pair<std::string, ColumnType>> expected = {
      {"Small", ColumnType::integer}, {"Big", ColumnType::integer}, {"Money", ColumnType::real},
      {"Ratio", ColumnType::real},    {"Name", ColumnType::text},   {"Note", ColumnType::text},
      {"When", ColumnType::datetime}};
  ASSERT_EQ(columns.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(columns[i].name, expected[i].first);
    EXPECT_EQ(columns[i].type, expected[i].second) << expected[i].first;
  }
  // With bound parameters, and the statement still usable afterwards.
  EXPECT_EQ(db().describe("SELECT [Name] FROM [Shape] WHERE [Name] = ?", {"x"}).size(), 1u);
  db().execute("INSERT INTO [Shape] ([Name]) VALUES (?)", {"x"});
  EXPECT_EQ(db().query("SELECT [Name] FROM [Shape] WHERE [Name] = ?", {"x"}).size(), 1u);
  // describe of a statement naming a missing table throws DbError instead of returning an empty
  // list.
  EXPECT_THROW(db().describe("SELECT * FROM [No Such Table]"), DbError);

  // A column whose type changed is described as it now is.
  db().execute("ALTER TABLE [Shape] DROP COLUMN [Small]");
  // Dropping and re-adding moves Small to the end with a date type, so the count stays seven and
  // the last column must now be datetime, not the integer it was first described as.
  db().execute(std::string("ALTER TABLE [Shape] ADD COLUMN [Small] ") +
               (GetParam() == Backend::sqlite ? "DATETIME" : "TIMESTAMP(0)"));
  const std::vector<ColumnInfo> changed = db().describe("SELECT * FROM [Shape] WHERE 1 = 0");
  ASSERT_EQ(changed.size(), expected.size());
  EXPECT_EQ(changed.back().name, "Small");
  EXPECT_EQ(changed.back().type, ColumnType::datetime);
}

TEST_P(DatabaseTest, ExpressionsReadAsNumbers) {
  db().execute("CREATE TABLE [T] ([N] INTEGER, [C] NUMERIC(19,4))");
  for (int i = 1; i <= 4; ++i)
    db().execute("INSERT INTO [T] ([N], [C]) VALUES (?, ?)", {std::int64_t{i}, i * 0.5});
  // Values 1 to 4 give COUNT 4 and SUM 10; costs 0.5, 1.0, 1.5 and 2.0 average to 5 / 4 = 1.25;
  // concatenating '' makes MAX a text '4' that integer() must still convert.
  auto r = db().query_one(
      "SELECT COUNT(*) AS [VOLUME], SUM([N]) AS [TOTAL], AVG([C]) AS [AVGCOST], "
      "MAX([N]) || '' AS [TEXTUAL] FROM [T]");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->integer("VOLUME"), 4);
  EXPECT_EQ(r->type("VOLUME"), ColumnType::integer);
  EXPECT_EQ(r->integer("TOTAL"), 10);
  EXPECT_DOUBLE_EQ(r->real("AVGCOST"), 1.25);
  EXPECT_EQ(r->integer("TEXTUAL"), 4) << "text holding a number converts";
  // An unknown column name throws DbError; only a NULL value falls back to a default.
  EXPECT_THROW(r->integer("NO SUCH COLUMN"), DbError);
}

TEST_P(DatabaseTest, TypedTextIsStoredAndFoundLiterally) {
  db().execute("CREATE TABLE [Person] ([Row ID] INTEGER PRIMARY KEY, [Surname] VARCHAR(64))");
  // Each value is paired with a decoy that a wildcard or an unescaped pattern would match.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"O'Brien", "OBrien"},       {"100%", "1000"},      {"a_b", "axb"},
      {"[ab]c", "ac"},             {"x; DROP TABLE [Person]; --", "x"},
      {"back\\slash", "backslash"}, {"say \"hi\"", "say hi"}, {"?", "!"},
  };
  // Two inserts per case, so the eight cases take ids 1 to 16 and the final count is 16.
  std::int64_t id = 0;
  for (const auto& [value, decoy] : cases) {
    db().execute("INSERT INTO [Person] VALUES (?, ?)", {++id, value});
    db().execute("INSERT INTO [Person] VALUES (?, ?)", {++id, decoy});
  }
  for (const auto& [value, decoy] : cases) {
    SCOPED_TRACE(value);
    auto equal = db().query("SELECT [Surname] FROM [Person] WHERE [Surname] = ?", {value});
    ASSERT_EQ(equal.size(), 1u);
    EXPECT_EQ(equal[0].text("Surname"), value);
    // With ESCAPE '\\' each escaped pattern must match the value alone: unescaped, "100%" plus "%"
    // would be the pattern 100%%, which also matches the decoy "1000".
    const std::string escaped = like_escape(value);
    for (const std::string& pattern : {escaped + "%", "%" + escaped + "%", "%" + escaped}) {
      auto like = db().query(
          "SELECT [Surname] FROM [Person] WHERE [Surname] LIKE ? ESCAPE '\\'", {pattern});
      ASSERT_EQ(like.size(), 1u) << pattern;
      EXPECT_EQ(like[0].text("Surname"), value);
    }
  }
  // A count of 16 shows the text holding DROP TABLE was stored as data and never run.
  EXPECT_EQ(db().query("SELECT COUNT(*) AS [n] FROM [Person]")[0].integer("n"),
            static_cast<std::int64_t>(cases.size() * 2))
      << "the table survived every value";
}

TEST_P(DatabaseTest, LikeIgnoresLetterCaseOnBothBackends) {
  db().execute("CREATE TABLE [Web] ([Object MIME] VARCHAR(64))");
  db().execute("INSERT INTO [Web] VALUES ('image/png'), ('text/html')");
  // The upper-case pattern must still match the lower-case 'image/png', so NOT LIKE leaves only
  // 'text/html'.
  auto rows = db().query("SELECT * FROM [Web] WHERE NOT [Object MIME] LIKE ?", {"%IMAGE%"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("Object MIME"), "text/html");
}

TEST_P(DatabaseTest, UpdateWritesOnlyTheChangedColumns) {
  db().execute(
      "CREATE TABLE [Person] ([Person ID] VARCHAR(38) PRIMARY KEY, [Logon Count] INTEGER, "
      "[Bad Password Count] INTEGER, [Last Logon] TIMESTAMP)");
  db().execute("INSERT INTO [Person] VALUES ('{A}', 4, 2, NULL)");
  Record person = *db().query_one("SELECT * FROM [Person] WHERE [Person ID] = ?", {"{A}"});

  // Another request changes a column that this one does not touch.
  db_.pool().lease()->execute("UPDATE [Person] SET [Bad Password Count] = 3");

  DateTime now = DateTime::from_parts(2024, 2, 29, 8, 30, 0);
  // Only the columns set here are marked changed; the stale Bad Password Count of 2 still held in
  // person must not overwrite the 3 written by the other connection.
  person.set("Logon Count", person.integer("Logon Count") + 1);
  person.set("Last Logon", now);
  db().update("Person", "Person ID", person);
  // A successful update clears the record's set of changed columns.
  EXPECT_TRUE(person.changed().empty());

  auto stored = db().query_one("SELECT * FROM [Person]");
  EXPECT_EQ(stored->integer("Logon Count"), 5);
  EXPECT_EQ(stored->integer("Bad Password Count"), 3);
  EXPECT_EQ(stored->date("Last Logon"), now);

  db().execute("DELETE FROM [Person]");
  person.set("Logon Count", 9);
  // Updating a row that no longer exists throws DbError rather than silently changing nothing.
  EXPECT_THROW(db().update("Person", "Person ID", person), DbError) << "the row is gone";
}

TEST_P(DatabaseTest, TransactionsRollBackAndCommit) {
  db().execute("CREATE TABLE [T] ([N] INTEGER)");
  {
    // A Transaction destroyed without commit() rolls back, so row 1 disappears and only row 2,
    // which was committed, remains.
    Transaction tx(db());
    db().execute("INSERT INTO [T] VALUES (1)");
  }
  {
    Transaction tx(db());
    db().execute("INSERT INTO [T] VALUES (2)");
    tx.commit();
  }
  auto rows = db().query("SELECT [N] FROM [T]");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer("N"), 2);
}

TEST_P(DatabaseTest, AFailedStatementGivesTheBackendsCodeAndMessage) {
  try {
    db().query("SELECT * FROM [No Such Table]");
    FAIL() << "no error";
  } catch (const DbError& e) {
    if (GetParam() == Backend::sqlite) {
      EXPECT_EQ(e.source(), "SQLite");
      EXPECT_EQ(e.number(), 1);  // SQLITE_ERROR
    } else {
      EXPECT_EQ(e.source(), "PostgreSQL");
      // 42P01 is the SQLSTATE for an undefined table, carried in the description.
      EXPECT_NE(e.description().find("42P01"), std::string::npos) << e.description();
    }
    EXPECT_NE(e.description().find("No Such Table"), std::string::npos) << e.description();
    // what() joins the parts of the error with this separator before the source.
    EXPECT_NE(std::string(e.what()).find("<BR>Source: "), std::string::npos);
  }
  // The connection stays usable, also after a failure inside a transaction.
  {
    // On PostgreSQL a failed statement aborts the transaction; the rollback at the end of this
    // scope must leave the connection able to run the next query.
    Transaction tx(db());
    EXPECT_THROW(db().execute("INSERT INTO [No Such Table] VALUES (1)"), DbError);
  }
  EXPECT_EQ(db().query("SELECT 1 AS [one]")[0].integer("one"), 1);
}

TEST_P(DatabaseTest, BulkInsertWritesEveryRow) {
  db().execute("CREATE TABLE [T] ([N] BIGINT, [S] TEXT, [D] " +
               std::string(GetParam() == Backend::sqlite ? "DATETIME" : "TIMESTAMP(0)") + ")");
  // The bulk insert runs inside a transaction, and finish() must be called before commit() for the
  // rows to be written.
  Transaction tx(db());
  auto bulk = db().bulk_insert("T", {"N", "S", "D"});
  DateTime d = DateTime::from_parts(2020, 1, 2, 3, 4, 5);
  // Odd i get text full of tabs, backslashes, quotes and a newline; even i get NULL. So COUNT([S])
  // is 2500 / 2 = 1250 and MAX([N]) is 2499.
  for (int i = 0; i < 2500; ++i)
    bulk->add({std::int64_t{i}, i % 2 ? Value(std::string("tab\there\\ \"q\" 'x'\nline")) : Value(null), d});
  bulk->finish();
  tx.commit();
  auto r = db().query_one("SELECT COUNT(*) AS [n], COUNT([S]) AS [s], MAX([N]) AS [m] FROM [T]");
  EXPECT_EQ(r->integer("n"), 2500);
  EXPECT_EQ(r->integer("s"), 1250);
  EXPECT_EQ(r->integer("m"), 2499);
  auto one = db().query_one("SELECT [S], [D] FROM [T] WHERE [N] = 1");
  EXPECT_EQ(one->text("S"), "tab\there\\ \"q\" 'x'\nline");
  EXPECT_EQ(one->date("D"), d);
}

TEST_P(DatabaseTest, ALeaseWaitsForAFreeConnection) {
  // A pool of one connection, so a second lease can only be served once the first is released.
  auto pool = Database::open(db_.settings(), 1);
  auto first = std::make_unique<Database::Lease>(pool->lease());
  auto second = std::async(std::launch::async, [&] {
    auto lease = pool->lease();
    return lease->query("SELECT 2 AS [n]")[0].integer("n");
  });
  // After 200 ms the second lease must still be blocked, not failing and not served.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Destroying the lease returns the connection to the pool, which lets the waiting lease proceed.
  first.reset();
  EXPECT_EQ(second.get(), 2);
}

TEST_P(DatabaseTest, ALeaseWaitsNoLongerThanTheTimeoutThenFails) {
  ConnectionSettings settings = db_.settings();
  settings.timeout_seconds = 1;
  // timeout_seconds, here 1, bounds how long a lease waits on an exhausted pool before throwing.
  auto pool = Database::open(settings, 1);
  auto held = pool->lease();
  try {
    pool->lease();
    FAIL() << "a second lease was given out of a pool of one";
  } catch (const DbError& error) {
    EXPECT_EQ(error.number(), -2147217871);
    EXPECT_NE(error.description().find("Timeout expired"), std::string::npos) << error.description();
  }
}

// ---------------------------------------------------------------------------------------------
// Reading row by row

// [Numbers] with [N] = 1 ... count, written in one go.
void fill_numbers(Db& db, int count) {
  db.execute("CREATE TABLE [Numbers] ([N] INTEGER, [Label] VARCHAR(32))");
  // Inserts N = 1 to count with Label "row N" through one bulk insert inside a committed
  // transaction.
  Transaction tx(db);
  auto bulk = db.bulk_insert("Numbers", {"N", "Label"});
  for (int i = 1; i <= count; ++i) bulk->add({std::int64_t{i}, "row " + std::to_string(i)});
  bulk->finish();
  tx.commit();
}

// Copies every Record that for_each hands over; returning true asks for the next row.
std::vector<Record> read_each(Db& db, std::string_view sql, const std::vector<Value>& params = {}) {
  std::vector<Record> rows;
  db.for_each(sql, params, [&](const Record& r) {
    rows.push_back(r);
    return true;
  });
  return rows;
}

// Formats a Value for failure messages, marking NULL without quotes so it cannot be confused with
// the text 'NULL'.
std::string shown(const Value& v) {
  return std::holds_alternative<Null>(v) ? "NULL" : "'" + to_text(v) + "'";
}

TEST_P(DatabaseTest, ForEachReadsTheSameRowsAndValuesAsQuery) {
  const bool pg = GetParam() == Backend::postgresql;
  // Every kind of column of the catalogue, as each backend declares it, with NULLs.
  struct Column {
    const char* name;
    const char* sqlite;
    const char* postgresql;
    std::vector<Value> values;
  };
  const DateTime when = DateTime::from_parts(2009, 3, 5, 23, 59, 58);
  // Each column lists three values, one per row, with the NULLs placed in different rows so that
  // each row mixes present and absent values.
  const std::vector<Column> columns = {
      {"Row ID", "INTEGER PRIMARY KEY", "BIGINT PRIMARY KEY",
       {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}},
      {"Id", "VARCHAR(38)", "VARCHAR(38)", {std::string("{0A1B-2C}"), null, std::string("")}},
      {"Text", "VARCHAR(255)", "VARCHAR(255)",
       {std::string("Åsa Öberg, \"quoted\""), std::string("tab\there"), null}},
      {"Long Text", "TEXT", "TEXT", {std::string(5000, 'x'), null, std::string("line\nbreak")}},
      {"Flag", "SMALLINT NOT NULL", "SMALLINT NOT NULL", {std::int64_t{1}, std::int64_t{0}, std::int64_t{1}}},
      {"Code", "SMALLINT", "SMALLINT", {std::int64_t{-3}, null, std::int64_t{32767}}},
      {"Count", "INTEGER", "INTEGER", {std::int64_t{2'000'000'000}, std::int64_t{0}, null}},
      {"Big", "BIGINT", "BIGINT",
       {std::int64_t{5'000'000'000}, null, std::int64_t{-9'223'372'036'854'775'807}}},
      {"Cost", "NUMERIC(19,4)", "NUMERIC(19,4)", {12.5, null, 0.1234}},
      {"Ratio", "REAL", "DOUBLE PRECISION", {1.0 / 3, -2.5e-300, null}},
      {"When", "DATETIME", "TIMESTAMP(0)", {when, null, DateTime::from_parts(1999, 12, 31)}},
  };
  std::string create = "CREATE TABLE [Kinds] (";
  std::string insert = "INSERT INTO [Kinds] VALUES (";
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Eleven columns give eleven ? placeholders, and each column's declared type is chosen per
    // backend.
    create += (c ? ", [" : "[") + std::string(columns[c].name) + "] " + (pg ? columns[c].postgresql : columns[c].sqlite);
    insert += c ? ", ?" : "?";
  }
  db().execute(create + ")");
  // Row r takes the r-th value of every column, so three rows are inserted.
  for (std::size_t r = 0; r < columns.front().values.size(); ++r) {
    std::vector<Value> row;
    for (const Column& column : columns) row.push_back(column.values[r]);
    db().execute(insert + ")", row);
  }

  struct Statement {
    std::string sql;
    std::vector<Value> params;
  };
  const Statement statements[] = {
      {"SELECT * FROM [Kinds] ORDER BY [Row ID]", {}},
      // Expressions: a comparison (a boolean on PostgreSQL), text, arithmetic, a bound date.
      {"SELECT [Code] > 0 AS [Positive], [Text] || '!' AS [Shout], [Cost] * 2 AS [Twice], "
       "? AS [Given] FROM [Kinds] ORDER BY [Row ID]",
       {when}},
      {"SELECT COUNT(*) AS [Rows], SUM([Cost]) AS [Total], MAX([Big]) AS [Most] FROM [Kinds]", {}},
      // Parameters of every type find their rows; a double must go with all its digits.
      {"SELECT [Row ID] FROM [Kinds] WHERE [Ratio] = ? OR [Ratio] = ? OR [When] = ? OR [Big] = ? "
       "OR [Id] = ? OR [Code] = ? ORDER BY [Row ID]",
       {1.0 / 3, -2.5e-300, DateTime::from_parts(1999, 12, 31), std::int64_t{5'000'000'000}, std::string(""), null}},
      {"SELECT * FROM [Kinds] WHERE 1 = 0", {}},
  };
  for (const Statement& statement : statements) {
    SCOPED_TRACE(statement.sql);
    // The same statement is read whole and row by row, then compared name by name, type by type
    // and value by value.
    const std::vector<Record> whole = db().query(statement.sql, statement.params);
    const std::vector<Record> each = read_each(db(), statement.sql, statement.params);
    ASSERT_EQ(each.size(), whole.size());
    for (std::size_t r = 0; r < whole.size(); ++r) {
      ASSERT_EQ(each[r].size(), whole[r].size());
      for (std::size_t c = 0; c < whole[r].size(); ++c) {
        SCOPED_TRACE("row " + std::to_string(r) + ", column " + whole[r].name(c));
        EXPECT_EQ(each[r].name(c), whole[r].name(c));
        EXPECT_EQ(each[r].type(c), whole[r].type(c));
        EXPECT_EQ(each[r].at(c), whole[r].at(c)) << shown(each[r].at(c)) << " vs " << shown(whole[r].at(c));
      }
    }
  }
  // The values are those that were stored, not merely the same wrong ones both ways.
  const std::vector<Record> stored = read_each(db(), "SELECT * FROM [Kinds] ORDER BY [Row ID]");
  ASSERT_EQ(stored.size(), columns.front().values.size());
  // Checked against the source values, so a conversion wrong in the same way on both paths still
  // fails.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    for (std::size_t r = 0; r < stored.size(); ++r)
      EXPECT_EQ(stored[r][columns[c].name], columns[c].values[r]) << columns[c].name << " row " << r;
  }
  // Row 1 matches on 1/3 and 5,000,000,000, row 2 on -2.5e-300, and row 3 on the date and the
  // empty Id; Code = NULL matches nothing, so three rows.
  const auto found = read_each(db(), statements[3].sql, statements[3].params);
  ASSERT_EQ(found.size(), 3u) << "each parameter found its row, a NULL none";
}

// A callback's own exception, to tell it from anything the data layer throws.
struct StopReading {};

TEST_P(DatabaseTest, ForEachStoppedEarlyLeavesTheConnectionAndTransactionUsable) {
  fill_numbers(db(), 10'000);
  enum class Stop { by_returning_false, by_throwing };
  enum class Within { autocommit, transaction };
  const std::pair<Stop, Within> cases[] = {
      {Stop::by_returning_false, Within::autocommit},
      {Stop::by_throwing, Within::autocommit},
      {Stop::by_returning_false, Within::transaction},
      {Stop::by_throwing, Within::transaction},
  };
  // A cross join far too large to read whole: stopping must end the statement rather than
  // read the rest of it.
  // Unsorted, so that its first rows come at once.
  const std::string huge = "SELECT a.[N], b.[Label] FROM [Numbers] a CROSS JOIN [Numbers] b";
  // Counts the transaction cases; each inserts one 'written' row keyed 100,000 plus this counter.
  std::int64_t written = 0;
  for (const auto& [stop, within] : cases) {
    SCOPED_TRACE(std::string(stop == Stop::by_throwing ? "throwing" : "returning false") +
                 (within == Within::transaction ? " in a transaction" : ""));
    std::optional<Transaction> tx;
    if (within == Within::transaction) {
      tx.emplace(db());
      db().execute("INSERT INTO [Numbers] VALUES (?, 'written')", {++written + 100'000});
    }
    const std::pair<std::string, std::vector<std::int64_t>> statements[] = {
        {"SELECT [N] FROM [Numbers] ORDER BY [N]", {1, 2, 3}},
        {huge, {}},
    };
    for (const auto& [sql, first_three] : statements) {
      std::vector<std::int64_t> seen;
      const auto started = std::chrono::steady_clock::now();
      // The structured bindings are captured through init-captures, since a lambda cannot always
      // capture a binding directly.
      auto read = [&, &sql = sql, stop = stop] {
        db().for_each(sql, {}, [&](const Record& r) {
          seen.push_back(r.integer_at(0));
          // Rows one and two continue; the third stops reading, so seen must hold exactly three
          // entries.
          if (seen.size() < 3) return true;
          if (stop == Stop::by_throwing) throw StopReading{};
          return false;
        });
      };
      if (stop == Stop::by_throwing) EXPECT_THROW(read(), StopReading);
      else EXPECT_NO_THROW(read());
      // The cross join has at least 10,000 × 10,000 = 100,000,000 rows, so staying within the
      // limit shows stopping ended the statement instead of reading it to the end.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
      if (first_three.empty()) EXPECT_EQ(seen.size(), 3u) << "three rows, then no more";
      else EXPECT_EQ(seen, first_three) << "three rows, then no more";
      // The same statement runs again from its start, and another runs beside it.
      EXPECT_EQ(read_each(db(), "SELECT [N] FROM [Numbers] WHERE [N] <= 5 ORDER BY [N]").size(), 5u);
      // Inside a transaction the row just inserted is visible on the same connection, hence 10,000
      // plus written.
      EXPECT_EQ(db().query_one("SELECT COUNT(*) AS [n] FROM [Numbers]")->integer("n"), 10'000 + written);
    }
    // The autocommit cases leave tx empty; the transaction cases commit here, after both
    // statements were stopped inside them.
    if (tx) tx->commit();
  }
  // Another lease must see both committed 'written' rows.
  EXPECT_EQ(db_.pool().lease()->query_one("SELECT COUNT(*) AS [n] FROM [Numbers] WHERE [Label] = 'written'")->integer("n"),
            written)
      << "the transactions' rows were committed";
}

TEST_P(DatabaseTest, ForEachSeesTheUncommittedRowsOfTheOpenTransaction) {
  fill_numbers(db(), 3);
  {
    Transaction tx(db());
    db().execute("INSERT INTO [Numbers] VALUES (4, 'uncommitted')");
    // N > 2 gives rows 3 and 4, and the second is the row not yet committed.
    const auto rows = read_each(db(), "SELECT [Label] FROM [Numbers] WHERE [N] > ? ORDER BY [N]", {std::int64_t{2}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text("Label"), "uncommitted");
    // Another connection does not see it yet.
    EXPECT_EQ(read_each(*db_.pool().lease(), "SELECT [N] FROM [Numbers]").size(), 3u);
  }
  // Leaving the scope without commit rolled row 4 back.
  EXPECT_EQ(read_each(db(), "SELECT [N] FROM [Numbers]").size(), 3u) << "rolled back";
}

TEST_P(DatabaseTest, ForEachOfABadStatementRaisesTheBackendsError) {
  fill_numbers(db(), 10);
  struct Case {
    const char* what;
    std::string sql;
    std::vector<Value> params;
    std::size_t rows_before;
  };
  // From N = 5 the CASE computes N - N - 9223372036854775807 - 1, the lowest 64-bit integer, whose
  // abs overflows and fails the statement.
  const Case cases[] = {
      {"no such table", "SELECT * FROM [No Such Table]", {}, 0},
      {"syntax", "SELEKT [N] FROM [Numbers]", {}, 0},
      {"too few parameters", "SELECT [N] FROM [Numbers] WHERE [N] = ? AND [Label] = ?", {std::int64_t{1}}, 0},
      // An overflow at the fifth row, after four rows were handed over.
      {"failing mid-way",
       "SELECT CASE WHEN [N] < 5 THEN [N] ELSE abs([N] - [N] - 9223372036854775807 - 1) END AS [V] "
       "FROM [Numbers]",
       {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t rows = 0;
    try {
      // The callback counts rows and always asks for more.
      db().for_each(c.sql, c.params, [&](const Record&) { return ++rows > 0; });
      ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
      EXPECT_EQ(e.source(), GetParam() == Backend::sqlite ? "SQLite" : "PostgreSQL");
    }
    // Only an upper bound is checked, so a backend that reports the error before handing over any
    // row also passes.
    EXPECT_LE(rows, c.rows_before);
    EXPECT_EQ(read_each(db(), "SELECT [N] FROM [Numbers]").size(), 10u) << "the connection still works";
  }
}

// The connection is busy with the query while the rows come: SQLite can run the same
// statement again meanwhile (it gets a statement of its own), PostgreSQL refuses any other
// and says so. Either way the outer reading is never cut short without a word.
TEST_P(DatabaseTest, ForEachWithAStatementRunFromItsCallback) {
  fill_numbers(db(), 10);
  const std::string sql = "SELECT [N] FROM [Numbers] WHERE [N] <= ? ORDER BY [N]";
  std::vector<std::int64_t> outer;
  auto read = [&] {
    db().for_each(sql, {std::int64_t{10}}, [&](const Record& r) {
      outer.push_back(r.integer_at(0));
      // Runs a second query on the same connection while the outer for_each is still delivering
      // rows.
      EXPECT_EQ(db().query(sql, {std::int64_t{3}}).size(), 3u);
      return true;
    });
  };
  if (GetParam() == Backend::sqlite) {
    read();
    EXPECT_EQ(outer, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  } else {
    EXPECT_THROW(read(), DbError);
    // On PostgreSQL the nested query throws from within the first callback, and the error leaves
    // for_each after one row.
    EXPECT_EQ(outer.size(), 1u);
  }
  EXPECT_EQ(read_each(db(), sql, {std::int64_t{4}}).size(), 4u) << "the connection still works";
}

// Runs each TEST_P once per backend, naming the instances with backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, testing::kBothBackends, testing::backend_name);

TEST(OpenDatabase, AnSqliteFileInAMissingFolderGivesTheBackendError) {
  ConnectionSettings s;
  // The backend stays at its default, SQLite as the defaults test shows, so opening a file in this
  // folder must fail.
  s.app_folder = "/nonexistent-corvane-folder/deeper";
  try {
    Database::open(s, 1);
    FAIL() << "opened";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 14);  // SQLITE_CANTOPEN
    EXPECT_EQ(e.source(), "SQLite");
    EXPECT_NE(e.description().find("unable to open database file"), std::string::npos);
  }
}

TEST(OpenDatabase, APostgresqlServerThatIsNotThereGivesTheBackendError) {
  ConnectionSettings s;
  s.backend = Backend::postgresql;
  // The server is a directory that does not exist and the port is 1, so the connection fails;
  // timeout_seconds of 2 bounds the wait.
  s.server = "/nonexistent-corvane-socket-dir";
  s.port = "1";
  s.timeout_seconds = 2;
  try {
    Database::open(s, 1);
    FAIL() << "opened";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 8001);  // SQLSTATE 08001
    EXPECT_EQ(e.source(), "PostgreSQL");
    // The description names the server that could not be reached.
    EXPECT_NE(e.description().find("nonexistent-corvane-socket-dir"), std::string::npos)
        << e.description();
  }
}

TEST(OpenDatabase, AnUnknownProviderIsNamedInTheError) {
  ConnectionSettings s;
  // An unrecognised provider is kept in unknown_provider, and opening with it throws an error that
  // names it.
  s.unknown_provider = "SQLOLEDB.1";
  try {
    Database::open(s, 1);
    FAIL() << "opened";
  } catch (const DbError& e) {
    EXPECT_NE(e.description().find("SQLOLEDB.1"), std::string::npos);
  }
}

TEST(ConnectionSettings, MissingConfigurationGivesTheDefaults) {
  install_settings(Settings());
  auto s = ConnectionSettings::from_settings("/srv/corvane");
  EXPECT_EQ(s.backend, Backend::sqlite);
  EXPECT_EQ(s.database, "Brix Talvik 2009");
  EXPECT_EQ(s.timeout_seconds, 60);
  EXPECT_EQ(s.server, "");
  EXPECT_EQ(s.user, "");
  EXPECT_EQ(s.password, "");
  EXPECT_TRUE(s.unknown_provider.empty());
  // The SQLite connect string joins the app folder, the database name and ".db".
  EXPECT_EQ(s.connect_string(), "/srv/corvane/Brix Talvik 2009.db");
}

TEST(ConnectionSettings, ValuesFromTheConfiguration) {
  // The trailing spaces after db1 are trimmed, as host='db1' in the connect string shows.
  install_settings(Settings::from_text("[SQL Server]\nProvider = PostgreSQL\nServer = db1   \n"
                                       "Database = talvik\nTimeout = soon\nUser ID = corvane\n"));
  auto s = ConnectionSettings::from_settings(".");
  EXPECT_EQ(s.backend, Backend::postgresql);
  EXPECT_EQ(s.timeout_seconds, 60) << "a timeout that is not a number gives the default";
  EXPECT_EQ(s.connect_string(),
            "dbname='talvik' host='db1' user='corvane' connect_timeout=60 "
            "application_name='corvane'");

  // A provider name the code does not recognise is kept in unknown_provider and not mapped to a
  // backend.
  install_settings(Settings::from_text("[SQL Server]\nProvider = SQLOLEDB.1\nTimeout = 15\n"
                                       "Database = data/corvane.sqlite\n"));
  s = ConnectionSettings::from_settings("/app");
  EXPECT_EQ(s.unknown_provider, "SQLOLEDB.1");
  EXPECT_EQ(s.timeout_seconds, 15);
  // The backend is forced to SQLite to inspect the file path, which keeps its own extension with
  // no ".db" added.
  s.backend = Backend::sqlite;
  EXPECT_EQ(s.connect_string(), "/app/data/corvane.sqlite") << "a name with an extension keeps it";
  // Installs empty Settings again so that later tests start from the defaults.
  install_settings(Settings());
}

}  // namespace
}  // namespace corvane::data
