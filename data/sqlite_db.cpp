// The embedded backend. The session is opened through SOCI (so that bulk work can use SOCI
// statements), but queries run on the SQLite handle directly: that gives 64-bit integers for
// INTEGER columns (SOCI reads them as 32-bit), real types for expressions (SOCI reports them
// as text), and prepared statements kept per connection and reused by their SQL text.

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "data/backends.h"

namespace corvane::data {
namespace {

// SOCI's header declares the SQLite interface inside this namespace.
using namespace sqlite_api;

inline constexpr std::string_view kSource = "SQLite";
// Statements kept per connection; the application has far fewer distinct statements.
inline constexpr std::size_t kStatementCacheSize = 512;

void configure_library_once() {
  static std::once_flag once;
  // Memory statistics take a global lock on every allocation; nobody reads them here.
  // A connection is leased to one request at a time, so it needs no lock of its own either
  // (multi-thread mode: SQLite's own locks on every call and column read are left out).
  // The calls only work before the library initialises, hence before the first open.
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  });
}

ColumnType declared_type(const char* declared) {
  if (!declared) return ColumnType::unknown;
  std::string t(declared);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (t.find("INT") != std::string::npos) return ColumnType::integer;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return ColumnType::text;
  if (t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos)
    return ColumnType::datetime;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos || t.find("NUM") != std::string::npos ||
      t.find("DEC") != std::string::npos || t.find("MONEY") != std::string::npos)
    return ColumnType::real;
  return ColumnType::unknown;
}

ColumnType storage_type(int storage) {
  switch (storage) {
    case SQLITE_INTEGER: return ColumnType::integer;
    case SQLITE_FLOAT: return ColumnType::real;
    case SQLITE_TEXT: return ColumnType::text;
    default: return ColumnType::unknown;
  }
}

Value read_value(sqlite3_stmt* st, int i, ColumnType declared) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return null;
    case SQLITE_INTEGER: {
      std::int64_t v = sqlite3_column_int64(st, i);
      if (declared == ColumnType::real) return static_cast<double>(v);
      return v;
    }
    case SQLITE_FLOAT: return sqlite3_column_double(st, i);
    default: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      if (declared == ColumnType::datetime) {
        if (auto d = DateTime::parse(text)) return *d;
      }
      return text;
    }
  }
}

class SqliteBulkInsert;

class SqliteDb final : public BackendDb {
 public:
  explicit SqliteDb(const ConnectionSettings& settings) {
    configure_library_once();
    std::string path = settings.connect_string();
    try {
      session_.open(soci::sqlite3, "db=\"" + path + "\" timeout=" +
                                       std::to_string(settings.timeout_seconds));
    } catch (const soci::sqlite3_soci_error& e) {
      throw DbError(e.result(), std::string(kSource), e.get_error_message() + " (" + path + ")");
    } catch (const soci::soci_error& e) {
      throw DbError(SQLITE_CANTOPEN, std::string(kSource), e.get_error_message() + " (" + path + ")");
    }
    conn_ = static_cast<soci::sqlite3_session_backend*>(session_.get_backend())->conn_;
    // SQLite opens a file it may read but not write read-only, without an error. Such a
    // connection would stay read-only for the life of the pool, refusing every save even
    // after the file's permissions are mended; refusing to open it instead lets the server
    // keep trying and take the database up once it can be written.
    if (sqlite3_db_readonly(conn_, "main") == 1)
      throw DbError(SQLITE_READONLY, std::string(kSource),
                    "The database file can be read but not written (" + path + ")");
    sqlite3_extended_result_codes(conn_, 1);
    sqlite3_busy_timeout(conn_, settings.timeout_seconds * 1000);
    // Readers and the writer do not block each other in WAL mode; NORMAL synchronisation is
    // safe with WAL (a power cut can lose the last commits, never corrupt the file).
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=NORMAL");
  }

  ~SqliteDb() override {
    for (auto& [sql, p] : cache_) sqlite3_finalize(p.statement);
  }

  Backend backend() const override { return Backend::sqlite; }

  std::vector<Record> query(std::string_view sql, const std::vector<Value>& params = {}) override {
    std::vector<Record> rows;
    Statement st(*this, render_sql(sql, Backend::sqlite));
    bind(st->statement, params);
    step_rows(*st, [&](Record&& record) {
      rows.push_back(std::move(record));
      return true;
    });
    return rows;
  }

  void for_each(std::string_view sql, const std::vector<Value>& params,
                const std::function<bool(const Record&)>& row) override {
    Statement st(*this, render_sql(sql, Backend::sqlite));
    bind(st->statement, params);
    step_rows(*st, [&](Record&& record) { return row(record); });
  }

  std::int64_t execute(std::string_view sql, const std::vector<Value>& params = {}) override {
    Statement st(*this, render_sql(sql, Backend::sqlite));
    sqlite3_stmt* statement = st->statement;
    bind(statement, params);
    for (;;) {
      int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail();
    }
    return sqlite3_changes64(conn_);
  }

  std::vector<ColumnInfo> describe(std::string_view sql, const std::vector<Value>& params = {}) override {
    Statement st(*this, render_sql(sql, Backend::sqlite));
    sqlite3_stmt* statement = st->statement;
    bind(statement, params);
    // The first step prepares a kept statement again when its tables have changed since, so
    // the columns are read from the statement as it now stands.
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail();
    std::vector<ColumnInfo> columns;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
      columns.push_back({sqlite3_column_name(statement, i), declared_type(sqlite3_column_decltype(statement, i))});
    return columns;
  }

  std::unique_ptr<BulkInsert> bulk_insert(std::string_view table,
                                          const std::vector<std::string>& columns) override;

  void begin() override { execute("BEGIN"); }
  void commit() override { execute("COMMIT"); }
  void rollback() override { execute("ROLLBACK"); }
  soci::session& soci() override { return session_; }

  void ensure_connected() override {}
  void end_open_transaction() override {
    if (!sqlite3_get_autocommit(conn_)) execute("ROLLBACK");
  }

  [[noreturn]] void fail() const {
    throw DbError(sqlite3_extended_errcode(conn_), std::string(kSource), sqlite3_errmsg(conn_));
  }

  sqlite3* handle() const { return conn_; }

  void bind(sqlite3_stmt* st, const std::vector<Value>& params) const {
    int expected = sqlite3_bind_parameter_count(st);
    if (expected != static_cast<int>(params.size()))
      throw DbError(SQLITE_RANGE, std::string(kSource),
                    "The statement takes " + std::to_string(expected) + " parameters, " +
                        std::to_string(params.size()) + " were given");
    for (std::size_t i = 0; i < params.size(); ++i) {
      int n = static_cast<int>(i) + 1;
      const Value& v = params[i];
      int rc = SQLITE_OK;
      if (std::holds_alternative<Null>(v)) {
        rc = sqlite3_bind_null(st, n);
      } else if (auto* x = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(st, n, *x);
      } else if (auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(st, n, *d);
      } else if (auto* s = std::get_if<std::string>(&v)) {
        // The parameters outlive the statement's use, so SQLite need not copy them.
        rc = sqlite3_bind_text64(st, n, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        std::string iso = std::get<DateTime>(v).iso();
        rc = sqlite3_bind_text64(st, n, iso.data(), iso.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) fail();
    }
  }

 private:
  struct Prepared {
    sqlite3_stmt* statement = nullptr;
    std::shared_ptr<const std::vector<std::string>> names;
    std::vector<ColumnType> declared;
  };

  // One use of a statement. The kept statement of that SQL is used and left reset for its
  // next use, whatever happened during this one; while the kept one is still stepping (a
  // query run from inside a for_each callback with the same SQL, a recursive walk of a
  // tree), this use gets a statement of its own, so that the outer one is not reset under
  // its caller.
  class Statement {
   public:
    Statement(SqliteDb& db, const std::string& sql) {
      Prepared& kept = db.prepare(sql);
      if (!sqlite3_stmt_busy(kept.statement)) {
        used_ = &kept;
        return;
      }
      own_ = db.compile(sql);
      used_ = &own_;
    }
    ~Statement() {
      if (own_.statement) {
        sqlite3_finalize(own_.statement);
        return;
      }
      sqlite3_reset(used_->statement);
      sqlite3_clear_bindings(used_->statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Prepared& operator*() const { return *used_; }
    Prepared* operator->() const { return used_; }

   private:
    Prepared* used_ = nullptr;
    Prepared own_;
  };

  // Steps a bound statement and hands each row to `each` until it returns false. The names
  // and types are shared by all the rows; a column without a declared type takes the type
  // of its first row's value.
  template <class Each>
  void step_rows(const Prepared& p, Each each) {
    const int count = sqlite3_column_count(p.statement);
    std::vector<ColumnType> types = p.declared;
    std::shared_ptr<const std::vector<ColumnType>> shared_types;
    for (;;) {
      int rc = sqlite3_step(p.statement);
      if (rc == SQLITE_DONE) return;
      if (rc != SQLITE_ROW) fail();
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        auto& type = types[static_cast<std::size_t>(i)];
        if (type == ColumnType::unknown) type = storage_type(sqlite3_column_type(p.statement, i));
        values.push_back(read_value(p.statement, i, p.declared[static_cast<std::size_t>(i)]));
      }
      if (!shared_types) shared_types = std::make_shared<const std::vector<ColumnType>>(types);
      if (!each(Record(p.names, shared_types, std::move(values)))) return;
    }
  }

  Prepared& prepare(const std::string& sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second;
    if (cache_.size() >= kStatementCacheSize) clear_cache();
    return cache_.emplace(sql, compile(sql)).first->second;
  }

  Prepared compile(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(conn_, sql.c_str(), static_cast<int>(sql.size() + 1),
                           SQLITE_PREPARE_PERSISTENT, &st, &tail) != SQLITE_OK)
      fail();
    if (!st) throw DbError(SQLITE_MISUSE, std::string(kSource), "Empty statement");
    for (; tail && *tail; ++tail) {
      if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') {
        sqlite3_finalize(st);
        throw DbError(SQLITE_MISUSE, std::string(kSource),
                      "Only one statement may be run at a time");
      }
    }
    Prepared p;
    p.statement = st;
    int count = sqlite3_column_count(st);
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < count; ++i) {
      names->emplace_back(sqlite3_column_name(st, i));
      p.declared.push_back(declared_type(sqlite3_column_decltype(st, i)));
    }
    p.names = std::move(names);
    return p;
  }

  // Statements still stepping (a for_each whose callback filled the cache) are kept: their
  // callers hold them.
  void clear_cache() {
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (sqlite3_stmt_busy(it->second.statement)) {
        ++it;
        continue;
      }
      sqlite3_finalize(it->second.statement);
      it = cache_.erase(it);
    }
  }

  soci::session session_;
  sqlite3* conn_ = nullptr;
  std::unordered_map<std::string, Prepared> cache_;
};

class SqliteBulkInsert final : public BulkInsert {
 public:
  SqliteBulkInsert(SqliteDb& db, const std::string& sql, std::size_t columns)
      : db_(db), columns_(columns) {
    if (sqlite3_prepare_v3(db.handle(), sql.c_str(), static_cast<int>(sql.size() + 1),
                           SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
      db.fail();
  }
  ~SqliteBulkInsert() override { sqlite3_finalize(statement_); }

  void add(const std::vector<Value>& row) override {
    if (row.size() != columns_)
      throw DbError(SQLITE_RANGE, std::string(kSource), "A bulk row has the wrong number of values");
    db_.bind(statement_, row);
    int rc = sqlite3_step(statement_);
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE) db_.fail();
  }
  void finish() override {}

 private:
  SqliteDb& db_;
  std::size_t columns_;
  sqlite3_stmt* statement_ = nullptr;
};

std::unique_ptr<BulkInsert> SqliteDb::bulk_insert(std::string_view table,
                                                  const std::vector<std::string>& columns) {
  return std::make_unique<SqliteBulkInsert>(
      *this, render_sql(insert_sql(table, columns), Backend::sqlite), columns.size());
}

}  // namespace

std::unique_ptr<BackendDb> open_sqlite(const ConnectionSettings& settings) {
  return std::make_unique<SqliteDb>(settings);
}

}  // namespace corvane::data
