#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "data/database.h"
#include "data/datetime.h"

namespace corvane::host {

// A session value: text, Boolean or date-time; monostate when never set.
using SessionValue = std::variant<std::monostate, std::string, bool, data::DateTime>;

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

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
  bool changed() const { return changed_; }

 private:
  std::string id_;
  SessionValues values_;
  bool abandoned_ = false;
  bool renew_ = false;
  bool changed_ = false;
};

std::string serialize_session(const SessionValues& values);
SessionValues deserialize_session(std::string_view text);

// 128 random bits as 32 lower-case hexadecimal digits.
std::string new_session_id();

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // The values of a live session; nothing when the identifier is unknown or expired.
  virtual std::optional<SessionValues> load(const std::string& id) = 0;
  // Stores the values and restarts the session's inactivity time.
  virtual void save(const std::string& id, const SessionValues& values) = 0;
  // Restarts the inactivity time of a session whose values did not change.
  virtual void touch(const std::string& id) = 0;
  virtual void erase(const std::string& id) = 0;
};

// Sessions of one node, kept in memory.
class MemorySessionStore final : public SessionStore {
 public:
  explicit MemorySessionStore(std::chrono::seconds timeout) : timeout_(timeout) {}
  std::optional<SessionValues> load(const std::string& id) override;
  void save(const std::string& id, const SessionValues& values) override;
  void touch(const std::string& id) override;
  void erase(const std::string& id) override;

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
class DatabaseSessionStore final : public SessionStore {
 public:
  DatabaseSessionStore(data::Database& database, std::chrono::seconds timeout)
      : database_(database), timeout_(timeout) {}
  std::optional<SessionValues> load(const std::string& id) override;
  void save(const std::string& id, const SessionValues& values) override;
  void touch(const std::string& id) override;
  void erase(const std::string& id) override;

 private:
  data::Database& database_;
  std::chrono::seconds timeout_;
};

}  // namespace corvane::host
