/*
 * Implements the data layer's shared parts: reading and converting a result row's values, turning
 * the application's single SQL dialect into each backend's text, the generic Db helpers built on
 * the backend's query and execute, connection settings, and the connection pool. Database::open
 * creates a fixed set of backend sessions and hands them to a Pool. lease takes a free slot,
 * reconnects that session if needed and wraps it in a Lease, whose destructor gives the slot back
 * after rolling back any transaction left open. Records come from a backend's query; Record::set
 * marks columns as changed, and Db::update writes only those columns through execute.
 */
#include "data/database.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "data/backends.h"
#include "data/codes.h"
#include "data/setting_catalogue.h"
#include "data/settings.h"
#include "data/text.h"

namespace corvane::data {

// The full text that what() returns puts the three parts on separate lines with HTML breaks, for
// example "Error Code: 13<BR>Source: ...<BR><BR>Description: ...".
DbError::DbError(long number, std::string source, std::string description)
    : std::runtime_error("Error Code: " + std::to_string(number) + "<BR>Source: " + source +
                         "<BR><BR>Description: " + description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

namespace {

// The number Visual Basic gives a failed conversion; pages show it on the error page.
inline constexpr std::string_view kLayerSource = "Corvane";

// Only a text that is whole after trimming is accepted. " 42 " gives 42; "2.5", "" and a value out
// of the int64 range give nullopt, because from_chars must consume every character and must report
// no error.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = trim(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  return std::nullopt;
}

// Accepts any text that from_chars reads whole as a double, so "7" gives 7.0 and "2.5" gives 2.5.
std::optional<double> parse_real(std::string_view text) {
  text = trim(text);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  return std::nullopt;
}

[[noreturn]] void type_mismatch(std::string_view column, const Value& value) {
  throw DbError(kTypeMismatch, std::string(kLayerSource),
                "Type mismatch: column [" + std::string(column) + "] holds '" + to_text(value) + "'");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Record

Record::Record(std::shared_ptr<const std::vector<std::string>> names,
               std::shared_ptr<const std::vector<ColumnType>> types, std::vector<Value> values)
    : names_(std::move(names)), types_(std::move(types)), values_(std::move(values)) {}

// Searches linearly and returns the first name that same_text matches, so a duplicated column name
// always resolves to its first position. A default-constructed Record has no names and throws for
// any column.
std::size_t Record::index_of(std::string_view column) const {
  if (names_) {
    for (std::size_t i = 0; i < names_->size(); ++i) {
      if (same_text((*names_)[i], column)) return i;
    }
  }
  throw DbError(3265, std::string(kLayerSource),
                "Item cannot be found in the collection: no column [" + std::string(column) + "]");
}

// Unlike operator[], this never throws, so callers can probe for optional columns.
bool Record::has(std::string_view column) const {
  if (!names_) return false;
  return std::any_of(names_->begin(), names_->end(),
                     [&](const std::string& n) { return same_text(n, column); });
}

const Value& Record::operator[](std::string_view column) const { return values_[index_of(column)]; }

ColumnType Record::type(std::string_view column) const { return (*types_)[index_of(column)]; }

bool Record::is_null(std::string_view column) const {
  return std::holds_alternative<Null>((*this)[column]);
}

std::string Record::text(std::string_view column, std::string_view if_null) const {
  const Value& v = (*this)[column];
  if (std::holds_alternative<Null>(v)) return std::string(if_null);
  return to_text(v);
}

std::int64_t Record::integer(std::string_view column, std::int64_t if_null) const {
  return integer_at(index_of(column), if_null);
}

// The index is not range-checked and must be below size(). Conversions are tried in this order:
// Null gives the fallback, an integer is returned as is, and a double is rounded half away from
// zero (2.5 gives 3). Text is parsed first as an integer and then as a real, so "2.5" also gives
// 3. A DateTime or unparsable text throws a type mismatch.
std::int64_t Record::integer_at(std::size_t index, std::int64_t if_null) const {
  const Value& v = values_[index];
  if (std::holds_alternative<Null>(v)) return if_null;
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return std::llround(*d);
  if (auto* s = std::get_if<std::string>(&v)) {
    if (auto i = parse_integer(*s)) return *i;
    if (auto d = parse_real(*s)) return std::llround(*d);
  }
  type_mismatch(name(index), v);
}

// Text is read only through parse_real, which also accepts integer text. A DateTime or unparsable
// text throws a type mismatch.
double Record::real(std::string_view column, double if_null) const {
  const Value& v = (*this)[column];
  if (std::holds_alternative<Null>(v)) return if_null;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (auto d = parse_real(*s)) return *d;
  }
  type_mismatch(column, v);
}

// "true" and "false" are recognised in any letter case after trimming. Every other value goes
// through integer(), so "1" gives true, "0.4" rounds to 0 and gives false, and "yes" throws a type
// mismatch.
bool Record::boolean(std::string_view column, bool if_null) const {
  const Value& v = (*this)[column];
  if (std::holds_alternative<Null>(v)) return if_null;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (same_text(trim(*s), "true")) return true;
    if (same_text(trim(*s), "false")) return false;
  }
  return integer(column) != 0;
}

std::optional<DateTime> Record::date(std::string_view column) const { return date_at(index_of(column)); }

// Unlike the numeric readers, this never throws. Null, numbers and text that DateTime::parse
// rejects all give nullopt.
std::optional<DateTime> Record::date_at(std::size_t index) const {
  const Value& v = values_[index];
  if (auto* d = std::get_if<DateTime>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) return DateTime::parse(*s);
  return std::nullopt;
}

// Each column's index is recorded once, in the order of its first change, however often it is set.
// Db::update writes the SET clause in that order.
void Record::set(std::string_view column, Value value) {
  std::size_t i = index_of(column);
  values_[i] = std::move(value);
  if (std::find(changed_.begin(), changed_.end(), i) == changed_.end()) changed_.push_back(i);
}

// ---------------------------------------------------------------------------------------------
// Text helpers and the dialect layer

std::string to_text(const Value& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  std::string out;
  append_text(out, value);
  return out;
}

// Null appends nothing and text is appended unchanged. Numbers use to_chars, which writes a double
// in its shortest round-trip form (0.1 becomes "0.1"); if to_chars fails, nothing is appended.
void append_text(std::string& out, const Value& value) {
  if (std::holds_alternative<Null>(value)) return;
  if (auto* s = std::get_if<std::string>(&value)) {
    out += *s;
    return;
  }
  if (auto* d = std::get_if<DateTime>(&value)) {
    d->append_iso(out);
    return;
  }
  char buf[64];
  const auto [end, ec] = std::holds_alternative<std::int64_t>(value)
                             ? std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(value))
                             : std::to_chars(buf, buf + sizeof buf, std::get<double>(value));
  if (ec == std::errc()) out.append(buf, end);
}

// Prefixes each backslash, percent sign and underscore with a backslash, so 50%_off becomes
// 50\%\_off. Letter case is left alone.
std::string like_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

namespace {

bool is_word_char(char c) {
  // The argument is cast to unsigned char because passing a negative char to std::isalnum is
  // undefined.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// LIKE compares without regard to letter case on SQLite; PostgreSQL needs ILIKE for the
// same result, so that a search finds the same rows on both backends.
bool is_like_keyword(std::string_view sql, std::size_t i) {
  // Matches "like" in any letter case only as a whole word: "LIKE" and "Like" match, while
  // "unlike" and "likes" do not.
  if (i + 4 > sql.size() || !same_text(sql.substr(i, 4), "like")) return false;
  if (i > 0 && is_word_char(sql[i - 1])) return false;
  return i + 4 == sql.size() || !is_word_char(sql[i + 4]);
}

}  // namespace

// Works in one pass over the text. Quoted literals and identifiers are copied untouched, so a '?'
// or the word LIKE inside them is never rewritten. Bracketed names become double-quoted for
// PostgreSQL and stay bracketed for SQLite. Each '?' becomes :p1, :p2 and so on from left to right
// on both backends. For example, "WHERE [Name] LIKE ? AND [Id] = ?" becomes WHERE "Name" ILIKE :p1
// AND "Id" = :p2 for PostgreSQL.
std::string render_sql(std::string_view sql, Backend backend) {
  std::string out;
  out.reserve(sql.size() + 16);
  int parameter = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // A quoted literal or identifier is copied as it stands; a doubled quote stays inside.
      std::size_t end = i + 1;
      // A doubled quote such as 'O''Brien' is skipped as a pair. An unterminated quote runs to the
      // end of the text; substr clamps the length, and setting i to end stops the loop.
      while (end < sql.size()) {
        if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      out.append(sql.substr(i, end - i + 1));
      i = end;
      continue;
    }
    if (c == '[') {
      std::size_t end = sql.find(']', i + 1);
      // When there is no closing bracket, the rest of the text is taken as the name. PostgreSQL
      // still gets a closing quote, while SQLite gets the rest copied as it stands.
      if (end == std::string_view::npos) end = sql.size();
      std::string_view name = sql.substr(i + 1, end - i - 1);
      if (backend == Backend::postgresql) {
        out += '"';
        for (char n : name) {
          // Doubles an embedded double quote so that it stays inside the PostgreSQL identifier.
          if (n == '"') out += '"';
          out += n;
        }
        out += '"';
      } else {
        out.append(sql.substr(i, end - i + 1));
      }
      i = end;
      continue;
    }
    if (c == '?') {
      out += ":p";
      out += std::to_string(++parameter);
      continue;
    }
    if (backend == Backend::postgresql && (c == 'l' || c == 'L') && is_like_keyword(sql, i)) {
      out += "ILIKE";
      // Together with the loop's increment, this skips all four letters of the keyword that ILIKE
      // replaced.
      i += 3;
      continue;
    }
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Db

std::optional<Record> Db::query_one(std::string_view sql, const std::vector<Value>& params) {
  // Reads the whole result and keeps only its first row, so the SQL itself should limit the rows.
  // An empty result gives nullopt.
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Backends that can read a result row by row override this; this one reads it whole first.
void Db::for_each(std::string_view sql, const std::vector<Value>& params,
                  const std::function<bool(const Record&)>& row) {
  // The whole result is in memory before the first call to row. Returning false stops the loop
  // early, and an exception from row reaches the caller.
  for (const Record& record : query(sql, params)) {
    if (!row(record)) return;
  }
}

namespace {

// Names are written inside brackets, and render_sql ends a name at the first ']' and quotes it
// with '"' for PostgreSQL. A name holding either character, or an empty name, is rejected before
// any SQL is built.
void check_name(std::string_view name) {
  if (name.empty() || name.find(']') != std::string_view::npos ||
      name.find('"') != std::string_view::npos)
    throw DbError(3265, std::string(kLayerSource),
                  "Invalid table or column name '" + std::string(name) + "'");
}

}  // namespace

// With no changed columns, nothing is checked or run. Otherwise this builds "UPDATE [t] SET [a] =
// ?, [b] = ? WHERE [k] = ?" and binds the changed values in changed() order, followed by the key.
// The key is read from the record's current values, so if the key column was itself set, the WHERE
// clause looks for its new value.
void Db::update(std::string_view table, std::string_view key_column, Record& record) {
  if (record.changed().empty()) return;
  check_name(table);
  check_name(key_column);
  std::string sql = "UPDATE [";
  sql += table;
  sql += "] SET ";
  std::vector<Value> params;
  bool first = true;
  for (std::size_t i : record.changed()) {
    check_name(record.name(i));
    if (!first) sql += ", ";
    first = false;
    sql += '[';
    sql += record.name(i);
    sql += "] = ?";
    params.push_back(record.at(i));
  }
  sql += " WHERE [";
  sql += key_column;
  sql += "] = ?";
  params.push_back(record[key_column]);
  // When no row is changed, the record keeps its change list because clear_changes is never
  // reached.
  if (execute(sql, params) == 0)
    throw DbError(-2147217864, std::string(kLayerSource),
                  "Row cannot be located for updating: no row of [" + std::string(table) +
                      "] with [" + std::string(key_column) + "] = '" +
                      record.text(key_column) + "'");
  record.clear_changes();
}

// Table "Call" with columns {"A", "B"} gives INSERT INTO [Call] ([A], [B]) VALUES (?, ?). An empty
// column list gives "() VALUES ()".
std::string insert_sql(std::string_view table, const std::vector<std::string>& columns) {
  check_name(table);
  std::string sql = "INSERT INTO [";
  sql += table;
  sql += "] (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    check_name(columns[i]);
    if (i) sql += ", ";
    sql += '[' + columns[i] + ']';
  }
  sql += ") VALUES (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
  sql += ')';
  return sql;
}

namespace {

// Each add runs the complete INSERT at once, so a row is written when add returns and finish has
// nothing left to do.
class StatementBulkInsert final : public BulkInsert {
 public:
  StatementBulkInsert(Db& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  void add(const std::vector<Value>& row) override { db_.execute(sql_, row); }
  void finish() override {}

 private:
  Db& db_;
  std::string sql_;
};

}  // namespace

std::unique_ptr<BulkInsert> make_statement_bulk_insert(Db& db, std::string_view table,
                                                       const std::vector<std::string>& columns) {
  return std::make_unique<StatementBulkInsert>(db, insert_sql(table, columns));
}

// This is the portable default; a backend may override it with a faster means.
std::unique_ptr<BulkInsert> Db::bulk_insert(std::string_view table,
                                            const std::vector<std::string>& columns) {
  return make_statement_bulk_insert(*this, table, columns);
}

// ---------------------------------------------------------------------------------------------
// Connection settings

ConnectionSettings ConnectionSettings::from_settings(const std::filesystem::path& app_folder) {
  using enum Setting;
  const Settings& settings = installed_settings();
  ConnectionSettings s;
  s.app_folder = app_folder;
  // The provider is read as written, so that one the catalogue does not know is named when
  // opening fails, rather than quietly replaced by the default.
  const std::string provider = setting_raw(settings, setting_row(sql_provider));
  // A choice the catalogue knows selects PostgreSQL only when it is "postgresql"; every other
  // known choice gives SQLite. An unknown text leaves the SQLite default in place and is kept so
  // that Database::open can refuse it.
  if (const std::optional<std::string> known = parse_choice(setting_row(sql_provider), provider))
    s.backend = *known == "postgresql" ? Backend::postgresql : Backend::sqlite;
  else
    s.unknown_provider = provider;
  s.server = setting_text<sql_server>(settings);
  const std::optional<std::int64_t> port = setting_optional_whole<sql_port>(settings);
  // An absent port becomes an empty string, which connect_string then leaves out.
  s.port = port ? std::to_string(*port) : std::string();
  s.database = setting_text<sql_database>(settings);
  s.timeout_seconds = static_cast<int>(setting_whole<sql_timeout>(settings));
  s.user = setting_text<sql_user>(settings);
  s.password = setting_text<sql_password>(settings);
  return s;
}

namespace {

// A libpq connection-string value in single quotes, with quote and backslash escaped.
std::string pq_value(std::string_view v) {
  // It's becomes 'it\'s'. These are the quoting rules of libpq keyword/value connection strings.
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

// For SQLite, ":memory:" passes through unchanged. Otherwise ".db" is added when the name has no
// extension, and a relative name is joined to app_folder, so "calls" becomes app_folder/calls.db.
// For PostgreSQL, empty fields are left out so that libpq's defaults apply, while connect_timeout
// and application_name are always written.
std::string ConnectionSettings::connect_string() const {
  if (backend == Backend::sqlite) {
    if (database == ":memory:") return database;
    std::filesystem::path file = database;
    if (!file.has_extension()) file += ".db";
    if (file.is_relative()) file = app_folder / file;
    return file.string();
  }
  std::string s = "dbname=" + pq_value(database);
  if (!server.empty()) s += " host=" + pq_value(server);
  if (!port.empty()) s += " port=" + pq_value(port);
  if (!user.empty()) s += " user=" + pq_value(user);
  if (!password.empty()) s += " password=" + pq_value(password);
  s += " connect_timeout=" + std::to_string(timeout_seconds);
  s += " application_name='corvane'";
  return s;
}

// ---------------------------------------------------------------------------------------------
// The pool

Database::Lease::Lease(Lease&& other) noexcept
    : owner_(other.owner_), slot_(other.slot_), db_(other.db_) {
  // Clearing the moved-from lease's owner means only the new lease gives the slot back.
  other.owner_ = nullptr;
  other.db_ = nullptr;
}

Database::Lease::~Lease() {
  if (owner_) owner_->give_back(slot_);
}

namespace {

class Pool final : public Database {
 public:
  Pool(Backend backend, std::vector<std::unique_ptr<BackendDb>> sessions, std::chrono::seconds wait)
      : backend_(backend), sessions_(std::move(sessions)), wait_(wait) {
    // The free list is pushed in reverse, so slot 0 ends up on top and is taken first. For a pool
    // of 3, free_ is {2, 1, 0}.
    for (std::size_t i = sessions_.size(); i-- > 0;) free_.push_back(i);
  }

  Lease lease() override {
    // A request waits for a free connection as long as for the database itself, then fails
    // instead of queueing without end behind slow ones.
    std::optional<std::size_t> slot = take(wait_);
    if (!slot)
      throw DbError(kTimeoutExpired, std::string(kLayerSource),
                    "Timeout expired: no database connection became free within " + std::to_string(wait_.count()) +
                        " seconds");
    return connect(*slot);
  }

  // Unlike lease(), a timeout gives nullopt rather than DbError. A failed reconnect in connect()
  // still throws.
  std::optional<Lease> try_lease(std::chrono::milliseconds wait) override {
    std::optional<std::size_t> slot = take(wait);
    if (!slot) return std::nullopt;
    return connect(*slot);
  }

  Use use() const override {
    // The three counts are read separately without the lock, so together they may not describe a
    // single instant.
    return {sessions_.size(), in_use_.load(std::memory_order_relaxed), waiting_.load(std::memory_order_relaxed)};
  }

  Backend backend() const override { return backend_; }

 protected:
  // This is reached from a Lease's destructor and from a failed connect. Failures of the rollback
  // are swallowed so that the slot is always returned. The waiter is notified after the lock is
  // released.
  void give_back(std::size_t slot) override {
    // A handler that failed inside a transaction must not hand its open transaction on.
    try {
      sessions_[slot]->end_open_transaction();
    } catch (...) {
    }
    {
      std::lock_guard lock(mutex_);
      free_.push_back(slot);
    }
    in_use_.fetch_sub(1, std::memory_order_relaxed);
    available_.notify_one();
  }

 private:
  // A free slot within the time, counted as in use; the waiting are counted while they wait.
  template <class Duration>
  std::optional<std::size_t> take(Duration wait) {
    std::unique_lock lock(mutex_);
    if (free_.empty()) {
      waiting_.fetch_add(1, std::memory_order_relaxed);
      const bool freed = available_.wait_for(lock, wait, [&] { return !free_.empty(); });
      waiting_.fetch_sub(1, std::memory_order_relaxed);
      if (!freed) return std::nullopt;
    }
    std::size_t slot = free_.back();
    free_.pop_back();
    in_use_.fetch_add(1, std::memory_order_relaxed);
    return slot;
  }

  // When reconnecting throws, the slot is returned before the exception is rethrown, so a failed
  // reconnect does not shrink the pool.
  Lease connect(std::size_t slot) {
    try {
      sessions_[slot]->ensure_connected();
    } catch (...) {
      give_back(slot);
      throw;
    }
    return Lease(this, slot, sessions_[slot].get());
  }

  Backend backend_;
  std::vector<std::unique_ptr<BackendDb>> sessions_;
  std::chrono::seconds wait_;
  // Indices of idle sessions, used as a stack; guarded by mutex_.
  std::vector<std::size_t> free_;
  std::mutex mutex_;
  std::condition_variable available_;
  // Read by monitoring without the lock.
  std::atomic<std::size_t> in_use_{0};
  std::atomic<std::size_t> waiting_{0};
};

}  // namespace

// An unknown provider fails before any connection is opened, and a size of 0 is raised to 1.
// Sessions are opened one after another; when one fails, its exception propagates and the vector
// closes those already opened. The connection timeout also bounds how long lease() waits for a
// free slot.
std::unique_ptr<Database> Database::open(const ConnectionSettings& settings, std::size_t size) {
  if (!settings.unknown_provider.empty())
    throw DbError(3706, std::string(kLayerSource),
                  "Provider cannot be found: '" + settings.unknown_provider +
                      "' (the providers are sqlite3 and postgresql)");
  if (size == 0) size = 1;
  std::vector<std::unique_ptr<BackendDb>> sessions;
  for (std::size_t i = 0; i < size; ++i) {
    sessions.push_back(settings.backend == Backend::sqlite ? open_sqlite(settings)
                                                           : open_postgresql(settings));
  }
  return std::make_unique<Pool>(settings.backend, std::move(sessions), std::chrono::seconds(settings.timeout_seconds));
}

}  // namespace corvane::data
