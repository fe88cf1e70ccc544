#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "data/database.h"
#include "data/datetime.h"
#include "data/text.h"

namespace corvane::host {

// A session value: text, Boolean or date-time; monostate when never set.
using SessionValue = std::variant<std::monostate, std::string, bool, data::DateTime>;

using data::CaseInsensitiveLess;

using SessionValues = std::map<std::string, SessionValue, CaseInsensitiveLess>;

// The values of one browser session as a request sees them. Changes are written back to
// the store when the response has been made.
class Session {
 public:
  Session() = default;
  Session(std::string id, SessionValues values) : id_(std::move(id)), values_(std::move(values)) {}

  const SessionValue& get(std::string_view key) const;
  // The value as text: "" when never set, "True"/"False" for Booleans, dates as stored.
  std::string text(std::string_view key) const;
  // True when the value has length 0 (never set, or set to empty text).
  bool empty(std::string_view key) const { return text(key).empty(); }
  bool flag(std::string_view key) const;
  std::optional<data::DateTime> date(std::string_view key) const;

  void set(std::string_view key, SessionValue value);

  // Ends the session once the current response is sent.
  void abandon() { abandoned_ = true; }
  // Gives the session a fresh identifier (at logon), keeping its values.
  void renew_id() { renew_ = true; }

  const std::string& id() const { return id_; }
  const SessionValues& values() const { return values_; }
  bool abandoned() const { return abandoned_; }
  bool renew_requested() const { return renew_; }
  bool changed() const { return !changed_keys_.empty(); }
  // The values this request wrote, so that a request saves only its own changes and
  // keeps those that another request of the session made meanwhile.
  SessionValues changes() const;

 private:
  std::string id_;
  SessionValues values_;
  bool abandoned_ = false;
  bool renew_ = false;
  std::set<std::string, CaseInsensitiveLess> changed_keys_;
};

std::string serialize_session(const SessionValues& values);
SessionValues deserialize_session(std::string_view text);

// 128 random bits as 32 lower-case hexadecimal digits.
std::string new_session_id();

// Sessions are created once and then only updated: a request that ends after its session
// was ended (by a log-off, or by its time running out) never brings it back.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // The values of a live session; nothing when the identifier is unknown or expired.
  virtual std::optional<SessionValues> load(const std::string& id) = 0;
  // Stores a new session: the first values written, or a session under a new identifier.
  virtual void create(const std::string& id, const SessionValues& values) = 0;
  // Writes these values into a live session and restarts its inactivity time; a session
  // that has ended stays ended.
  virtual void update(const std::string& id, const SessionValues& changes) = 0;
  // Restarts the inactivity time of a live session.
  virtual void touch(const std::string& id) = 0;
  virtual void erase(const std::string& id) = 0;
  // How many sessions are live, for monitoring; nothing when the store cannot tell soon.
  virtual std::optional<std::int64_t> count() = 0;
};

// Sessions of one node, kept in memory.
class MemorySessionStore final : public SessionStore {
 public:
  explicit MemorySessionStore(std::chrono::seconds timeout) : timeout_(timeout) {}
  std::optional<SessionValues> load(const std::string& id) override;
  void create(const std::string& id, const SessionValues& values) override;
  void update(const std::string& id, const SessionValues& changes) override;
  void touch(const std::string& id) override;
  void erase(const std::string& id) override;
  std::optional<std::int64_t> count() override;

 private:
  struct Entry {
    SessionValues values;
    std::chrono::steady_clock::time_point expires;
  };
  void sweep_locked(std::chrono::steady_clock::time_point now);

  std::chrono::seconds timeout_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  std::chrono::steady_clock::time_point next_sweep_{};
};

// Sessions in the [Web Session] table, so that every node of a cluster serves every request.
// Expiry times are kept in UTC, so a change of the clocks for daylight saving neither ends
// every session nor lengthens them by an hour.
class DatabaseSessionStore final : public SessionStore {
 public:
  DatabaseSessionStore(data::Database& database, std::chrono::seconds timeout)
      : database_([&database] { return &database; }), timeout_(timeout) {}
  // The server's database, which may open only after the start.
  DatabaseSessionStore(std::function<data::Database*()> database, std::chrono::seconds timeout)
      : database_(std::move(database)), timeout_(timeout) {}
  std::optional<SessionValues> load(const std::string& id) override;
  void create(const std::string& id, const SessionValues& values) override;
  void update(const std::string& id, const SessionValues& changes) override;
  void touch(const std::string& id) override;
  void erase(const std::string& id) override;
  // Counted with a short bound on the wait for a connection, so that monitoring never
  // queues behind the pages.
  std::optional<std::int64_t> count() override;
  // Deletes the sessions whose time has run out; gives how many.
  std::int64_t sweep();

 private:
  void sweep_now_and_then();
  data::Database::Lease lease();

  std::function<data::Database*()> database_;
  std::chrono::seconds timeout_;
  std::atomic<std::int64_t> next_sweep_{0};
};

}  // namespace corvane::host
