#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/datetime.h"

namespace soci {
class session;
}

namespace corvane::data {

enum class Backend { sqlite, postgresql };

// A failure of the database or of the data layer, with the three parts of the error text
// that the error page shows.
class DbError : public std::runtime_error {
 public:
  DbError(long number, std::string source, std::string description);
  long number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

 private:
  long number_;
  std::string source_;
  std::string description_;
};

struct Null {
  bool operator==(const Null&) const = default;
};
inline constexpr Null null{};

// One column value as read from or bound to a statement. Booleans are stored as 0/1.
using Value = std::variant<Null, std::int64_t, double, std::string, DateTime>;

inline Value value_of(bool b) { return std::int64_t{b ? 1 : 0}; }

enum class ColumnType { text, integer, real, datetime, unknown };

// A column of a result, as a statement describes it.
struct ColumnInfo {
  std::string name;
  ColumnType type;
};

// One row of a result, read by column name (letter case ignored). Values can be changed
// and written back with Db::update, which writes only the changed columns.
class Record {
 public:
  Record() = default;
  Record(std::shared_ptr<const std::vector<std::string>> names,
         std::shared_ptr<const std::vector<ColumnType>> types, std::vector<Value> values);

  std::size_t size() const { return values_.size(); }
  const std::string& name(std::size_t i) const { return (*names_)[i]; }
  const Value& at(std::size_t i) const { return values_[i]; }
  ColumnType type(std::size_t i) const { return (*types_)[i]; }

  bool has(std::string_view column) const;
  // The value of a column; DbError when the result has no such column.
  const Value& operator[](std::string_view column) const;
  ColumnType type(std::string_view column) const;
  bool is_null(std::string_view column) const;

  // Conversions that read what a page needs; a Null column gives the fallback, and text
  // holding a number (SQLite reports expressions as text) is converted.
  std::string text(std::string_view column, std::string_view if_null = "") const;
  std::int64_t integer(std::string_view column, std::int64_t if_null = 0) const;
  double real(std::string_view column, double if_null = 0.0) const;
  bool boolean(std::string_view column, bool if_null = false) const;
  std::optional<DateTime> date(std::string_view column) const;
  // The same conversions by the column's position, for pages that know the order of the
  // columns they selected and read many rows.
  std::int64_t integer_at(std::size_t i, std::int64_t if_null = 0) const;
  std::optional<DateTime> date_at(std::size_t i) const;

  void set(std::string_view column, Value value);
  const std::vector<std::size_t>& changed() const { return changed_; }
  void clear_changes() { changed_.clear(); }

 private:
  std::size_t index_of(std::string_view column) const;

  std::shared_ptr<const std::vector<std::string>> names_;
  std::shared_ptr<const std::vector<ColumnType>> types_;
  std::vector<Value> values_;
  std::vector<std::size_t> changed_;
};

// Text conversions of a Value for pages: Null → "", dates as "YYYY-MM-DD HH:MM:SS". The
// append form writes the text straight into a page.
std::string to_text(const Value& value);
void append_text(std::string& out, const Value& value);

// Escapes %, _ and the escape character itself so that typed text matches literally in a
// LIKE pattern written with ESCAPE '\'.
std::string like_escape(std::string_view text);

// The SQL of the application is written once: identifiers in brackets ([Person ID]),
// parameters as '?', standard LIMIT/OFFSET, || for concatenation. render() turns it into
// the text a backend takes (quoted identifiers for PostgreSQL, numbered placeholders).
std::string render_sql(std::string_view sql, Backend backend);

class Transaction;

// Writes many rows into one table quickly (bulk loading, demonstration data): a statement
// prepared once and reused on SQLite, COPY on PostgreSQL. Rows may be buffered until
// finish(), which must be called for the rows to be written. A connection serves one bulk
// insert at a time and runs no other statement until it has finished.
class BulkInsert {
 public:
  virtual ~BulkInsert() = default;
  // One value per column, in the order the columns were given.
  virtual void add(const std::vector<Value>& row) = 0;
  virtual void finish() = 0;
};

// A database session leased from the pool for one request.
class Db {
 public:
  virtual ~Db() = default;
  virtual Backend backend() const = 0;

  // Runs a statement with bound parameters and returns every row.
  virtual std::vector<Record> query(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  std::optional<Record> query_one(std::string_view sql, const std::vector<Value>& params = {});
  // Runs a query and hands its rows to `row` one at a time, as the backend reads them, until
  // `row` returns false: a result of any size is never held whole. The record passed is
  // valid only during the call. What `row` throws ends the query and reaches the caller;
  // either way the connection is ready for the next statement, and an open transaction
  // goes on. While the rows come the connection is busy with them: `row` runs no other
  // statement on it (PostgreSQL refuses with DbError); it takes a second lease for that.
  virtual void for_each(std::string_view sql, const std::vector<Value>& params,
                        const std::function<bool(const Record&)>& row);
  // Runs a statement that returns no rows; gives the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, const std::vector<Value>& params = {}) = 0;

  // The columns of a query's result with the types the backend declares for them, also when
  // it returns no rows: the shape of a table, asked with a query that finds nothing. A
  // table's columns are typed alike on both backends; an expression that SQLite declares
  // no type for is unknown.
  virtual std::vector<ColumnInfo> describe(std::string_view sql, const std::vector<Value>& params = {}) = 0;

  // Writes the changed columns of a record back to its row of the table, found by the
  // key column's value in the record. DbError when no row was updated.
  void update(std::string_view table, std::string_view key_column, Record& record);

  // Rows for one table, written with the backend's fastest means.
  virtual std::unique_ptr<BulkInsert> bulk_insert(std::string_view table,
                                                  const std::vector<std::string>& columns);

  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // The underlying session, for bulk work (schema, demo data) that needs prepared statements.
  virtual soci::session& soci() = 0;
};

class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) { db_.begin(); }
  ~Transaction() {
    if (!done_) try { db_.rollback(); } catch (...) {}
  }
  void commit() { db_.commit(); done_ = true; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Db& db_;
  bool done_ = false;
};

// Connection settings, read with fnGetSetting from the "SQL Server" section.
struct ConnectionSettings {
  Backend backend = Backend::sqlite;
  std::string server;
  std::string port;  // PostgreSQL only; empty for the default
  std::string database = "Brix Talvik 2009";
  int timeout_seconds = 60;
  std::string user;
  std::string password;
  std::filesystem::path app_folder = ".";  // an SQLite database name is relative to this
  // The configured provider when it names neither backend; opening then fails and says so.
  std::string unknown_provider;

  static ConnectionSettings from_settings(const std::filesystem::path& app_folder);
  // The SQLite file, or the PostgreSQL connection string.
  std::string connect_string() const;
};

// The connection pool. A lease waits for a free connection and returns it on destruction.
class Database {
 public:
  class Lease {
   public:
    Lease(Database* owner, std::size_t slot, Db* db) : owner_(owner), slot_(slot), db_(db) {}
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Db& operator*() const { return *db_; }
    Db* operator->() const { return db_; }

   private:
    Database* owner_;
    std::size_t slot_;
    Db* db_;
  };

  virtual ~Database() = default;
  // Opens `size` connections; DbError with the backend's code and message when it cannot.
  static std::unique_ptr<Database> open(const ConnectionSettings& settings, std::size_t size);
  virtual Lease lease() = 0;
  // A lease when a connection becomes free within `wait`, nothing otherwise: for callers
  // that must answer soon (a health check) rather than wait as long as a page would.
  virtual std::optional<Lease> try_lease(std::chrono::milliseconds wait) = 0;
  virtual Backend backend() const = 0;

  // How the pool is used at this moment, for monitoring.
  struct Use {
    std::size_t size = 0;
    std::size_t in_use = 0;
    std::size_t waiting = 0;
  };
  virtual Use use() const = 0;

 protected:
  virtual void give_back(std::size_t slot) = 0;
};

}  // namespace corvane::data
