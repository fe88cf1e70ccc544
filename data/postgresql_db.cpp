// The shared-server backend, through SOCI's PostgreSQL backend; bulk loading uses COPY on the
// session's libpq connection.

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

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

// ---------------------------------------------------------------------------------------------
// Reading row by row on the libpq connection itself: SOCI's backend fetches a whole result
// before it hands over the first row.

// Built-in type numbers of pg_type, for the types that SOCI reads; a row read here gets the
// same Value and ColumnType as one read through SOCI.
enum class TypeOid : Oid {
  boolean = 16,
  name = 19,
  int8 = 20,
  int2 = 21,
  int4 = 23,
  text = 25,
  oid = 26,
  character = 18,
  json = 114,
  xml = 142,
  float4 = 700,
  float8 = 701,
  bpchar = 1042,
  varchar = 1043,
  date = 1082,
  timestamp = 1114,
  timestamptz = 1184,
  numeric = 1700,
  cstring = 2275,
};

ColumnType type_of(Oid oid) {
  switch (static_cast<TypeOid>(oid)) {
    case TypeOid::character:
    case TypeOid::name:
    case TypeOid::text:
    case TypeOid::json:
    case TypeOid::xml:
    case TypeOid::bpchar:
    case TypeOid::varchar:
    case TypeOid::cstring: return ColumnType::text;
    case TypeOid::date:
    case TypeOid::timestamp:
    case TypeOid::timestamptz: return ColumnType::datetime;
    case TypeOid::float4:
    case TypeOid::float8:
    case TypeOid::numeric: return ColumnType::real;
    case TypeOid::boolean:
    case TypeOid::int2:
    case TypeOid::int4:
    case TypeOid::int8:
    case TypeOid::oid: return ColumnType::integer;
  }
  return ColumnType::unknown;
}

// A value in PostgreSQL's text output. A type that SOCI cannot read stays the text the
// server sent, which is more use to a download than nothing.
Value value_of_text(std::string_view text, Oid oid, ColumnType type) {
  switch (type) {
    case ColumnType::integer: {
      if (static_cast<TypeOid>(oid) == TypeOid::boolean) return std::int64_t{text == "t" ? 1 : 0};
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return value;
      break;
    }
    case ColumnType::real: {
      double value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return value;
      break;
    }
    case ColumnType::datetime: {
      // Fractions of a second and a time zone are dropped, as SOCI drops them: the pages
      // work to the second on the server's wall clock.
      constexpr std::size_t kToTheSecond = std::string_view("YYYY-MM-DD HH:MM:SS").size();
      if (auto d = DateTime::parse(text.substr(0, std::min(text.size(), kToTheSecond)))) return *d;
      break;
    }
    default: break;
  }
  return std::string(text);
}

// The statement with libpq's numbered placeholders ($1) for the named ones that the dialect
// layer writes for SOCI (:p1). Quoted literals and identifiers are copied as they stand, and
// a cast (::type) is no placeholder.
std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = std::min(sql.find(c, i + 1), sql.size() - 1);
      out.append(sql.substr(i, end - i + 1));
      i = end;
      continue;
    }
    const bool placeholder = c == ':' && i + 2 < sql.size() && sql[i + 1] == 'p' &&
                             std::isdigit(static_cast<unsigned char>(sql[i + 2])) &&
                             (i == 0 || sql[i - 1] != ':');
    if (!placeholder) {
      out += c;
      continue;
    }
    out += '$';
    for (i += 2; i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i])); ++i) out += sql[i];
    --i;
  }
  return out;
}

// A parameter in the text form that the server reads for any type, as SOCI sends it.
std::string parameter_text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* d = std::get_if<double>(&v)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", *d);
    return buffer;
  }
  return to_text(v);
}

struct ClearResult {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

DbError error_of(std::string message, const char* sqlstate) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const std::string state = sqlstate ? sqlstate : "";
  const bool numeric = !state.empty() && state.find_first_not_of("0123456789") == std::string::npos;
  return DbError(numeric ? std::stol(state) : kNonNumericState, std::string(kSource),
                 state.empty() ? message : message + " (SQLSTATE " + state + ")");
}

DbError error_of(const PGresult* r) {
  return error_of(PQresultErrorMessage(r), PQresultErrorField(r, PG_DIAG_SQLSTATE));
}

DbError error_of(PGconn* conn) { return error_of(PQerrorMessage(conn), nullptr); }

// Runs a statement without rows on the connection; DbError when it fails.
void command(PGconn* conn, const char* sql) {
  Result r(PQexec(conn, sql));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw r ? error_of(r.get()) : error_of(conn);
}

// Asks the server to stop the running statement. When the request cannot be sent, the
// rest of the result is read and dropped instead, which takes longer but ends the same.
void cancel(PGconn* conn) {
  PGcancel* request = PQgetCancel(conn);
  if (!request) return;
  char error[256];
  PQcancel(request, error, sizeof error);
  PQfreeCancel(request);
}

// The column names and types of a result, shared by all the records made from it.
struct Shape {
  std::shared_ptr<const std::vector<std::string>> names;
  std::shared_ptr<const std::vector<ColumnType>> types;
  std::vector<Oid> oids;

  void describe(const PGresult* r) {
    const int count = PQnfields(r);
    auto n = std::make_shared<std::vector<std::string>>();
    auto t = std::make_shared<std::vector<ColumnType>>();
    for (int i = 0; i < count; ++i) {
      n->emplace_back(PQfname(r, i));
      oids.push_back(PQftype(r, i));
      t->push_back(type_of(oids.back()));
    }
    names = std::move(n);
    types = std::move(t);
  }

  Record record(const PGresult* r, int tuple) const {
    std::vector<Value> values;
    values.reserve(oids.size());
    for (int i = 0; i < static_cast<int>(oids.size()); ++i) {
      if (PQgetisnull(r, tuple, i)) {
        values.emplace_back(null);
        continue;
      }
      const std::string_view text(PQgetvalue(r, tuple, i), static_cast<std::size_t>(PQgetlength(r, tuple, i)));
      const auto index = static_cast<std::size_t>(i);
      values.push_back(value_of_text(text, oids[index], (*types)[index]));
    }
    return Record(names, types, std::move(values));
  }
};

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

  void for_each(std::string_view sql, const std::vector<Value>& params,
                const std::function<bool(const Record&)>& row) override;

  std::int64_t execute(std::string_view sql, const std::vector<Value>& params = {}) override {
    refuse_while_reading();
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
  // True while for_each reads its rows, which hold the connection as COPY does.
  bool reading = false;

  // libpq would run another statement on a connection that is still receiving rows by
  // silently dropping the rest of them, so that a for_each callback running a statement on
  // its own connection would end the reading early without a word.
  void refuse_while_reading() const {
    if (reading)
      throw DbError(kNonNumericState, std::string(kSource),
                    "The connection is still reading the rows of a query; another statement "
                    "must use a connection of its own");
  }

  PGconn* handle() {
    return static_cast<soci::postgresql_session_backend*>(session_.get_backend())->conn_;
  }

 private:
  // Runs a query with its parameters bound into one row buffer, and hands the statement, the
  // row and whether a first row came to `use`. The row is described when the query runs,
  // whether or not a row follows.
  template <class Use>
  void run_query(std::string_view sql, const std::vector<Value>& params, Use use) {
    refuse_while_reading();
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
    refuse_while_reading();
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

// What became of a statement whose rows were handed over one at a time.
struct Outcome {
  bool stopped = false;           // the callback returned false or threw
  std::exception_ptr thrown;      // what it threw
  std::optional<DbError> failed;  // the statement's own error
};

// Hands the rows of the statement just sent to `row`, one result per row in single-row
// mode. A callback that stops early (or throws) has the server cancel the statement; the
// results still on their way are read and dropped either way, so that the connection is
// idle again afterwards.
Outcome hand_over_rows(PGconn* conn, const std::function<bool(const Record&)>& row) {
  Outcome outcome;
  Shape shape;
  bool ended = false;
  // Hands over the rows of one result; in single-row mode the final result holds none.
  auto hand_over = [&](const PGresult* r) {
    for (int tuple = 0; tuple < PQntuples(r) && !outcome.stopped && !outcome.failed; ++tuple) {
      try {
        if (!shape.names) shape.describe(r);
        outcome.stopped = !row(shape.record(r, tuple));
      } catch (...) {
        outcome.thrown = std::current_exception();
        outcome.stopped = true;
      }
      if (outcome.stopped) cancel(conn);
    }
  };
  while (Result r{PQgetResult(conn)}) {
    switch (PQresultStatus(r.get())) {
      case PGRES_SINGLE_TUPLE: hand_over(r.get()); break;
      case PGRES_TUPLES_OK:
        hand_over(r.get());
        ended = true;
        break;
      case PGRES_COMMAND_OK: ended = true; break;
      default:
        ended = true;
        // After a cancel the statement ends with the cancel's own error, which is expected.
        if (!outcome.stopped && !outcome.failed) outcome.failed = error_of(r.get());
    }
  }
  // Whatever took the results away (a statement that the callback ran on the connection
  // through SOCI) must not pass for the end of the rows.
  if (!ended && !outcome.stopped && !outcome.failed)
    outcome.failed = DbError(kNonNumericState, std::string(kSource),
                             "The rows of a query ended before the query did: another statement "
                             "ran on the connection while they were read");
  return outcome;
}

// Inside a transaction a cancelled statement would abort the whole transaction, so there
// the statement runs under a savepoint that is rolled back when it was cancelled: a
// statement stopped early counts as not run, and the transaction goes on.
void PgDb::for_each(std::string_view sql, const std::vector<Value>& params,
                    const std::function<bool(const Record&)>& row) {
  refuse_while_reading();
  if (copying)
    throw DbError(kNonNumericState, std::string(kSource),
                  "A bulk insert is still open on this connection");
  PGconn* conn = handle();
  const std::string rendered = numbered_placeholders(render_sql(sql, Backend::postgresql));
  std::vector<std::string> texts;
  std::vector<const char*> values;
  texts.reserve(params.size());
  for (const Value& v : params) {
    const bool is_null = std::holds_alternative<Null>(v);
    texts.push_back(is_null ? std::string() : parameter_text(v));
    values.push_back(is_null ? nullptr : texts.back().c_str());
  }

  const bool in_transaction = PQtransactionStatus(conn) == PQTRANS_INTRANS;
  if (in_transaction) command(conn, "SAVEPOINT corvane_for_each");
  if (!PQsendQueryParams(conn, rendered.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0))
    throw error_of(conn);
  PQsetSingleRowMode(conn);
  Outcome outcome;
  {
    struct Reading {
      bool& flag;
      explicit Reading(bool& f) : flag(f) { flag = true; }
      ~Reading() { flag = false; }
    } holding(reading);
    outcome = hand_over_rows(conn, row);
  }

  // A failed statement leaves the transaction failed, as it does through query().
  if (in_transaction && !outcome.failed) {
    if (outcome.stopped) command(conn, "ROLLBACK TO SAVEPOINT corvane_for_each");
    command(conn, "RELEASE SAVEPOINT corvane_for_each");
  }
  if (outcome.thrown) std::rethrow_exception(outcome.thrown);
  if (outcome.failed) throw *outcome.failed;
}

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
  refuse_while_reading();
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
