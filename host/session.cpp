/*
 * Keeps one request's view of a browser session and stores sessions either in this process's
 * memory or in the [Web Session] table. A Session converts its stored variant values to text,
 * flags and dates, and set() records each key written so that changes() hands the store only this
 * request's writes. Values travel to the database as one escaped line per value, written by
 * serialize_session and read back by deserialize_session. The memory store guards a map of
 * steady-clock expiries with a mutex. The database store merges changes with a conditional update
 * that is retried when another request changed the row in between.
 */
#include "host/session.h"

#include <sodium.h>

#include "data/password.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvane::host {

// Unknown keys get a reference to one static monostate, so the returned reference outlives the
// call; lookups ignore case because the map uses CaseInsensitiveLess.
const SessionValue& Session::get(std::string_view key) const {
  static const SessionValue kNever;
  auto it = values_.find(key);
  return it == values_.end() ? kNever : it->second;
}

std::string Session::text(std::string_view key) const {
  const SessionValue& value = get(key);
  if (auto s = std::get_if<std::string>(&value)) return *s;
  // Booleans come out as "True"/"False", which flag() reads back as the same Boolean.
  if (auto b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (auto d = std::get_if<data::DateTime>(&value)) return d->iso();
  return {};
}

bool Session::flag(std::string_view key) const {
  const SessionValue& value = get(key);
  if (auto b = std::get_if<bool>(&value)) return *b;
  // Only these three spellings count: "TRUE" or "yes" give false, as do dates and unset keys.
  if (auto s = std::get_if<std::string>(&value)) return *s == "True" || *s == "true" || *s == "1";
  return false;
}

std::optional<data::DateTime> Session::date(std::string_view key) const {
  const SessionValue& value = get(key);
  if (auto d = std::get_if<data::DateTime>(&value)) return *d;
  if (auto s = std::get_if<std::string>(&value)) return data::DateTime::parse(*s);
  return std::nullopt;
}

void Session::set(std::string_view key, SessionValue value) {
  values_[std::string(key)] = std::move(value);
  // The key is recorded even when the value is unchanged; the set ignores case, so "Name" and
  // "name" count as one change.
  changed_keys_.emplace(key);
}

SessionValues Session::changes() const {
  SessionValues out;
  // Values are read at call time, so a key set twice yields its last value.
  for (const std::string& key : changed_keys_) out.emplace(key, get(key));
  return out;
}

// One value per line: kind letter, key, a tab, the value. Keys and values hold no tab or
// line break (session keys are fixed names; text values are escaped).
namespace {

// Removes tabs and line breaks, which delimit the serialized format: "a<tab>b" becomes "a\tb" as
// two characters, and a backslash is doubled so it cannot start a false escape.
std::string escape_line(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string unescape_line(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end is kept as it is, and an unknown escape such as "\x" yields just
    // "x".
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

}  // namespace

std::string serialize_session(const SessionValues& values) {
  std::string out;
  // The key is always escaped here, but the text is written as given: callers escape strings,
  // while Booleans and second counts contain no tab or line break.
  auto add = [&out](char kind, std::string_view key, std::string_view text) {
    out += kind;
    out += escape_line(key);
    out += '\t';
    out += text;
    out += '\n';
  };
  for (const auto& [key, value] : values) {
    // Unset (monostate) values produce no line, so they are absent after a round trip.
    if (auto s = std::get_if<std::string>(&value)) add('s', key, escape_line(*s));
    else if (auto b = std::get_if<bool>(&value)) add('b', key, *b ? "1" : "0");
    else if (auto d = std::get_if<data::DateTime>(&value)) add('d', key, std::to_string(d->seconds()));
  }
  return out;
}

SessionValues deserialize_session(std::string_view text) {
  SessionValues values;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final line with no trailing newline is still read, and then the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    auto tab = line.find('\t');
    // Lines too short or lacking a tab are skipped rather than failing the whole session.
    if (line.size() < 2 || tab == std::string_view::npos) continue;
    std::string key = unescape_line(line.substr(1, tab - 1));
    std::string value = unescape_line(line.substr(tab + 1));
    switch (line[0]) {
      case 's': values[key] = value; break;
      // Any text other than "1" reads as false.
      case 'b': values[key] = (value == "1"); break;
      case 'd':
        try {
          // A date that is not a number makes stoll throw, and that one value is dropped silently.
          values[key] = data::DateTime::from_seconds(std::stoll(value));
        } catch (const std::exception&) {
        }
        break;
      default: break;
    }
  }
  return values;
}

std::string new_session_id() {
  if (!data::sodium_ready()) throw std::runtime_error("The random number source cannot be started: no session identifier");
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // Each byte gives two digits, high nibble first, so 16 bytes make the 32 characters.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::optional<SessionValues> MemorySessionStore::load(const std::string& id) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // The sweep runs at most once a minute; an entry that expired since then is removed just below.
  sweep_locked(now);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  if (it->second.expires <= now) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return it->second.values;
}

void MemorySessionStore::create(const std::string& id, const SessionValues& values) {
  std::lock_guard lock(mutex_);
  // An existing identifier is overwritten with these values and a fresh expiry.
  sessions_[id] = Entry{values, std::chrono::steady_clock::now() + timeout_};
}

void MemorySessionStore::update(const std::string& id, const SessionValues& changes) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  // An unknown or expired session is left alone, so a late request cannot bring it back.
  if (it == sessions_.end() || it->second.expires <= now) return;
  for (const auto& [key, value] : changes) it->second.values[key] = value;
  it->second.expires = now + timeout_;
}

void MemorySessionStore::touch(const std::string& id) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it != sessions_.end() && it->second.expires > now) it->second.expires = now + timeout_;
}

void MemorySessionStore::erase(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

// Expired sessions are dropped at most once a minute, so that browsers that never come
// back do not accumulate.
std::optional<std::int64_t> MemorySessionStore::count() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Counting does not sweep; entries that have expired but are not yet removed are simply
  // excluded.
  return static_cast<std::int64_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                 [now](const auto& entry) { return entry.second.expires > now; }));
}

void MemorySessionStore::sweep_locked(std::chrono::steady_clock::time_point now) {
  // next_sweep_ starts at the clock's epoch, so the first load always sweeps.
  if (now < next_sweep_) return;
  next_sweep_ = now + std::chrono::minutes(1);
  std::erase_if(sessions_, [now](const auto& entry) { return entry.second.expires <= now; });
}

namespace {

inline constexpr std::string_view kSelectSession = "SELECT [Data], [Expires] FROM [Web Session] WHERE [Session ID] = ?";
inline constexpr std::string_view kInsertSession =
    "INSERT INTO [Web Session] ([Session ID], [Data], [Expires]) VALUES (?, ?, ?)";
// Written only over the text that was read, so that two requests of one session that end
// together each keep their own values: the later one reads again and merges again.
inline constexpr std::string_view kUpdateSessionData =
    "UPDATE [Web Session] SET [Data] = ?, [Expires] = ? WHERE [Session ID] = ? AND [Data] = ? AND [Expires] > ?";
inline constexpr std::string_view kTouchSession =
    "UPDATE [Web Session] SET [Expires] = ? WHERE [Session ID] = ? AND [Expires] > ?";
inline constexpr std::string_view kDeleteSession = "DELETE FROM [Web Session] WHERE [Session ID] = ?";
inline constexpr std::string_view kDeleteExpiredSessions = "DELETE FROM [Web Session] WHERE [Expires] <= ?";
inline constexpr std::string_view kCountLiveSessions = "SELECT COUNT(*) AS [Sessions] FROM [Web Session] WHERE [Expires] > ?";

// How long a count for monitoring waits for a free connection.
constexpr auto kCountWait = std::chrono::seconds(2);

// Expired rows are swept at most this often by each node.
constexpr std::int64_t kSweepSeconds = 60;
// Attempts at merging changes into a session that other requests keep changing.
constexpr int kMergeAttempts = 8;

}  // namespace

data::Database::Lease DatabaseSessionStore::lease() {
  // The callback may still return null before the database is open; such calls throw rather than
  // dereference it.
  data::Database* database = database_();
  if (database == nullptr) throw std::runtime_error("the database of the session store is not open");
  return database->lease();
}

std::optional<SessionValues> DatabaseSessionStore::load(const std::string& id) {
  sweep_now_and_then();
  auto db = lease();
  auto row = db->query_one(kSelectSession, {id});
  if (!row) return std::nullopt;
  auto expires = row->date("Expires");
  // An expired row counts as missing here even though it stays in the table until a sweep deletes
  // it.
  if (!expires || *expires <= data::DateTime::utc_now()) return std::nullopt;
  return deserialize_session(row->text("Data"));
}

void DatabaseSessionStore::create(const std::string& id, const SessionValues& values) {
  auto db = lease();
  db->execute(kInsertSession, {id, serialize_session(values), data::DateTime::utc_now().add_seconds(timeout_.count())});
}

void DatabaseSessionStore::update(const std::string& id, const SessionValues& changes) {
  auto db = lease();
  // Each attempt reads the row, merges these changes into it, and writes only if [Data] still
  // holds the text that was read. For example, if requests A and B both read "X" and A writes
  // first, B's update matches 0 rows, so B rereads A's text, merges its own keys and writes again.
  for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
    const data::DateTime now = data::DateTime::utc_now();
    auto row = db->query_one(kSelectSession, {id});
    if (!row) return;
    auto expires = row->date("Expires");
    // A session that was erased or has expired is left unwritten, without an error.
    if (!expires || *expires <= now) return;
    const std::string stored = row->text("Data");
    SessionValues values = deserialize_session(stored);
    for (const auto& [key, value] : changes) values[key] = value;
    if (db->execute(kUpdateSessionData, {serialize_session(values), now.add_seconds(timeout_.count()), id, stored, now}) > 0)
      return;
  }
  // The identifier is not named: it is a credential, and the text ends up in the error log.
  throw std::runtime_error("a session changed too often to be saved");
}

void DatabaseSessionStore::touch(const std::string& id) {
  auto db = lease();
  const data::DateTime now = data::DateTime::utc_now();
  // The condition on [Expires] means an ended session is not extended.
  db->execute(kTouchSession, {now.add_seconds(timeout_.count()), id, now});
}

void DatabaseSessionStore::erase(const std::string& id) {
  auto db = lease();
  db->execute(kDeleteSession, {id});
}

std::optional<std::int64_t> DatabaseSessionStore::count() {
  data::Database* database = database_();
  if (database == nullptr) return std::nullopt;
  // This waits at most kCountWait (2 seconds) for a connection and reports nothing if none frees
  // up.
  std::optional<data::Database::Lease> db = database->try_lease(kCountWait);
  if (!db) return std::nullopt;
  std::optional<data::Record> row = (*db)->query_one(kCountLiveSessions, {data::DateTime::utc_now()});
  if (!row) return std::nullopt;
  return row->integer("Sessions");
}

std::int64_t DatabaseSessionStore::sweep() {
  auto db = lease();
  return db->execute(kDeleteExpiredSessions, {data::DateTime::utc_now()});
}

void DatabaseSessionStore::sweep_now_and_then() {
  const std::int64_t now = data::DateTime::utc_now().seconds();
  std::int64_t due = next_sweep_.load();
  // The compare-exchange lets only one thread per interval move next_sweep_ on and sweep; a thread
  // that loses the race skips. Because next_sweep_ starts at 0, the first load sweeps.
  if (now < due || !next_sweep_.compare_exchange_strong(due, now + kSweepSeconds)) return;
  try {
    sweep();
  } catch (const std::exception&) {
    // A sweep that fails is tried again at the next turn; the request goes on.
  }
}

}  // namespace corvane::host
