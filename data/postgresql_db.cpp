// The shared-server backend, through SOCI's PostgreSQL backend; bulk loading uses COPY on the
// session's libpq connection.

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <charconv>
#include <cstring>
#include <ctime>

#include "data/backends.h"

namespace corvane::data {
namespace {

inline constexpr std::string_view kSource = "PostgreSQL";
// Used when the SQLSTATE holds letters and so cannot stand as the error number; the
// SQLSTATE itself is then part of the description.
inline constexpr long kNonNumericState = 1;
// SQLSTATE 08001: the client could not establish the connection.
inline constexpr long kCannotConnect = 8001;
// COPY data is sent in pieces of about this size.
inline constexpr std::size_t kCopyChunk = 1 << 20;

DbError to_db_error(const soci::soci_error& e) {
  if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&e)) {
    std::string state = pg->sqlstate();
    bool numeric = !state.empty() && state.find_first_not_of("0123456789") == std::string::npos;
    long number = numeric ? std::stol(state) : kNonNumericState;
    return DbError(number, std::string(kSource),
                   e.get_error_message() + " (SQLSTATE " + state + ")");
  }
  return DbError(kNonNumericState, std::string(kSource), e.get_error_message());
}

// Storage for the bound parameters of one statement; SOCI keeps references to it.
struct Bound {
  long long integer = 0;
  double real = 0;
  std::string text;
  std::tm tm{};
  soci::indicator indicator = soci::i_ok;
};

std::tm to_tm(const DateTime& d) {
  std::tm tm{};
  tm.tm_year = d.year() - 1900;
  tm.tm_mon = static_cast<int>(d.month()) - 1;
  tm.tm_mday = static_cast<int>(d.day());
  tm.tm_hour = d.hour();
  tm.tm_min = d.minute();
  tm.tm_sec = d.second();
  return tm;
}

void bind_all(soci::details::prepare_temp_type& pt, const std::vector<Value>& params,
              std::vector<Bound>& storage) {
  storage.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    Bound& b = storage[i];
    const Value& v = params[i];
    if (std::holds_alternative<Null>(v)) {
      b.indicator = soci::i_null;
      pt, soci::use(b.text, b.indicator);
    } else if (auto* x = std::get_if<std::int64_t>(&v)) {
      b.integer = *x;
      pt, soci::use(b.integer, b.indicator);
    } else if (auto* d = std::get_if<double>(&v)) {
      b.real = *d;
      pt, soci::use(b.real, b.indicator);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      b.text = *s;
      pt, soci::use(b.text, b.indicator);
    } else {
      b.tm = to_tm(std::get<DateTime>(v));
      pt, soci::use(b.tm, b.indicator);
    }
  }
}

ColumnType column_type(soci::data_type t) {
  switch (t) {
    case soci::dt_string:
    case soci::dt_xml: return ColumnType::text;
    case soci::dt_date: return ColumnType::datetime;
    case soci::dt_double: return ColumnType::real;
    case soci::dt_integer:
    case soci::dt_long_long:
    case soci::dt_unsigned_long_long: return ColumnType::integer;
    default: return ColumnType::unknown;
  }
}

Value read_value(const soci::row& row, std::size_t i) {
  if (row.get_indicator(i) == soci::i_null) return null;
  switch (row.get_properties(i).get_data_type()) {
    case soci::dt_string:
    case soci::dt_xml: return row.get<std::string>(i);
    case soci::dt_date: {
      auto tm = row.get<std::tm>(i);
      return DateTime::from_parts(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                  static_cast<unsigned>(tm.tm_mday), tm.tm_hour, tm.tm_min,
                                  tm.tm_sec);
    }
    case soci::dt_double: return row.get<double>(i);
    case soci::dt_integer: return std::int64_t{row.get<int>(i)};
    case soci::dt_long_long: return std::int64_t{row.get<long long>(i)};
    case soci::dt_unsigned_long_long:
      return static_cast<std::int64_t>(row.get<unsigned long long>(i));
    default: return null;
  }
}

std::vector<ColumnInfo> columns_of(const soci::row& row) {
  std::vector<ColumnInfo> columns;
  columns.reserve(row.size());
  for (std::size_t i = 0; i < row.size(); ++i)
    columns.push_back({row.get_properties(i).get_name(), column_type(row.get_properties(i).get_data_type())});
  return columns;
}

class PgDb final : public BackendDb {
 public:
  explicit PgDb(const ConnectionSettings& settings) : connect_(settings.connect_string()) {
    open();
  }

  Backend backend() const override { return Backend::postgresql; }

  std::vector<Record> query(std::string_view sql, const std::vector<Value>& params = {}) override {
    std::vector<Record> rows;
    run_query(sql, params, [&](soci::statement& st, const soci::row& row, bool more) {
      if (!more) return;
      auto names = std::make_shared<std::vector<std::string>>();
      auto types = std::make_shared<std::vector<ColumnType>>();
      for (ColumnInfo& column : columns_of(row)) {
        names->push_back(std::move(column.name));
        types->push_back(column.type);
      }
      while (more) {
        std::vector<Value> values;
        values.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) values.push_back(read_value(row, i));
        rows.emplace_back(names, types, std::move(values));
        more = st.fetch();
      }
    });
    return rows;
  }

  std::int64_t execute(std::string_view sql, const std::vector<Value>& params = {}) override {
    std::string rendered = render_sql(sql, Backend::postgresql);
    try {
      std::vector<Bound> storage;
      soci::details::prepare_temp_type pt = (session_.prepare << rendered);
      bind_all(pt, params, storage);
      soci::statement st(pt);
      st.execute(true);
      return st.get_affected_rows();
    } catch (const soci::soci_error& e) {
      throw to_db_error(e);
    }
  }

  std::vector<ColumnInfo> describe(std::string_view sql, const std::vector<Value>& params = {}) override {
    std::vector<ColumnInfo> columns;
    run_query(sql, params, [&](soci::statement&, const soci::row& row, bool) { columns = columns_of(row); });
    return columns;
  }

  std::unique_ptr<BulkInsert> bulk_insert(std::string_view table,
                                          const std::vector<std::string>& columns) override;

  void begin() override { run([&] { session_.begin(); }); in_transaction_ = true; }
  void commit() override {
    in_transaction_ = false;
    run([&] { session_.commit(); });
  }
  void rollback() override {
    in_transaction_ = false;
    run([&] { session_.rollback(); });
  }
  soci::session& soci() override { return session_; }

  void ensure_connected() override {
    if (session_.is_connected()) return;
    session_.close();
    in_transaction_ = false;
    open();
  }
  void end_open_transaction() override {
    if (in_transaction_) rollback();
  }

  // COPY holds the connection until it ends: one bulk insert at a time.
  bool copying = false;

  PGconn* handle() {
    return static_cast<soci::postgresql_session_backend*>(session_.get_backend())->conn_;
  }

 private:
  // Runs a query with its parameters bound into one row buffer, and hands the statement, the
  // row and whether a first row came to `use`. The row is described when the query runs,
  // whether or not a row follows.
  template <class Use>
  void run_query(std::string_view sql, const std::vector<Value>& params, Use use) {
    const std::string rendered = render_sql(sql, Backend::postgresql);
    try {
      std::vector<Bound> storage;
      soci::row row;
      soci::details::prepare_temp_type pt = (session_.prepare << rendered);
      bind_all(pt, params, storage);
      pt, soci::into(row);
      soci::statement st(pt);
      const bool more = st.execute(true);
      use(st, row, more);
    } catch (const soci::soci_error& e) {
      throw to_db_error(e);
    }
  }

  void open() {
    try {
      session_.open(soci::postgresql, connect_);
    } catch (const soci::postgresql_soci_error& e) {
      throw to_db_error(e);
    } catch (const soci::soci_error& e) {
      throw DbError(kCannotConnect, std::string(kSource), e.get_error_message());
    }
  }

  template <typename F>
  void run(F&& f) {
    try {
      f();
    } catch (const soci::soci_error& e) {
      throw to_db_error(e);
    }
  }

  std::string connect_;
  soci::session session_;
  bool in_transaction_ = false;
};

// Rows in COPY's text format: tab-separated, \N for NULL, backslash escapes.
class PgCopyInsert final : public BulkInsert {
 public:
  PgCopyInsert(PgDb& db, std::string copy_sql, std::size_t columns)
      : db_(db), copy_sql_(std::move(copy_sql)), columns_(columns) {}

  ~PgCopyInsert() override {
    if (started_) {
      db_.copying = false;
      PGconn* conn = db_.handle();
      PQputCopyEnd(conn, "bulk insert abandoned");
      while (PGresult* r = PQgetResult(conn)) PQclear(r);
    }
  }

  void add(const std::vector<Value>& row) override {
    if (row.size() != columns_)
      throw DbError(kNonNumericState, std::string(kSource),
                    "A bulk row has the wrong number of values");
    if (!started_) start();
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) buffer_ += '\t';
      append(row[i]);
    }
    buffer_ += '\n';
    if (buffer_.size() >= kCopyChunk) send();
  }

  void finish() override {
    if (!started_) return;
    send();
    PGconn* conn = db_.handle();
    started_ = false;
    db_.copying = false;
    if (PQputCopyEnd(conn, nullptr) != 1) fail(conn);
    std::string error;
    while (PGresult* r = PQgetResult(conn)) {
      if (PQresultStatus(r) != PGRES_COMMAND_OK && error.empty()) {
        error = PQresultErrorMessage(r);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        if (state) state_ = state;
      }
      PQclear(r);
    }
    if (!error.empty()) throw error_of(error);
  }

 private:
  void start() {
    if (db_.copying)
      throw DbError(kNonNumericState, std::string(kSource),
                    "Another bulk insert is still open on this connection");
    PGconn* conn = db_.handle();
    PGresult* r = PQexec(conn, copy_sql_.c_str());
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    std::string error = ok ? "" : PQresultErrorMessage(r);
    if (!ok) {
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      if (state) state_ = state;
    }
    PQclear(r);
    if (!ok) throw error_of(error);
    started_ = true;
    db_.copying = true;
  }

  void append(const Value& v) {
    if (std::holds_alternative<Null>(v)) {
      buffer_ += "\\N";
      return;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
      for (char c : *s) {
        switch (c) {
          case '\\': buffer_ += "\\\\"; break;
          case '\t': buffer_ += "\\t"; break;
          case '\n': buffer_ += "\\n"; break;
          case '\r': buffer_ += "\\r"; break;
          default: buffer_ += c;
        }
      }
      return;
    }
    buffer_ += to_text(v);
  }

  void send() {
    if (buffer_.empty()) return;
    PGconn* conn = db_.handle();
    if (PQputCopyData(conn, buffer_.data(), static_cast<int>(buffer_.size())) != 1) fail(conn);
    buffer_.clear();
  }

  [[noreturn]] void fail(PGconn* conn) { throw error_of(PQerrorMessage(conn)); }

  DbError error_of(std::string message) const {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    bool numeric = !state_.empty() && state_.find_first_not_of("0123456789") == std::string::npos;
    return DbError(numeric ? std::stol(state_) : kNonNumericState, std::string(kSource),
                   state_.empty() ? message : message + " (SQLSTATE " + state_ + ")");
  }

  PgDb& db_;
  std::string copy_sql_;
  std::size_t columns_;
  std::string buffer_;
  std::string state_;
  bool started_ = false;
};

std::unique_ptr<BulkInsert> PgDb::bulk_insert(std::string_view table,
                                              const std::vector<std::string>& columns) {
  insert_sql(table, columns);  // checks the names
  std::string sql = "COPY [" + std::string(table) + "] (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += ", ";
    sql += "[" + columns[i] + "]";
  }
  sql += ") FROM STDIN";
  return std::make_unique<PgCopyInsert>(*this, render_sql(sql, Backend::postgresql),
                                        columns.size());
}

}  // namespace

std::unique_ptr<BackendDb> open_postgresql(const ConnectionSettings& settings) {
  return std::make_unique<PgDb>(settings);
}

}  // namespace corvane::data
