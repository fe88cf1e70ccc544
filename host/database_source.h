#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "data/database.h"

namespace corvane::host {

// The server's database. A database that cannot be opened when the server starts (its
// server is still starting, a volume is not mounted yet) does not stop the server: a
// background thread keeps trying, pages that need the database show why meanwhile, and
// they work as soon as it opens, without a restart.
class DatabaseSource {
 public:
  // Opens (and prepares) the database; throws data::DbError when it cannot.
  using Opener = std::function<std::unique_ptr<data::Database>()>;

  DatabaseSource(Opener opener, std::chrono::milliseconds retry_every);
  ~DatabaseSource();
  DatabaseSource(const DatabaseSource&) = delete;
  DatabaseSource& operator=(const DatabaseSource&) = delete;

  // The open database; null while it is not open.
  data::Database* get() const { return current_.load(std::memory_order_acquire); }
  // Why the database is not open: the error of the last attempt.
  std::optional<data::DbError> error() const;

 private:
  bool try_open();
  void keep_trying(std::chrono::milliseconds retry_every);

  Opener opener_;
  std::unique_ptr<data::Database> owned_;
  std::atomic<data::Database*> current_{nullptr};
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::optional<data::DbError> error_;
  std::thread retrying_;
};

}  // namespace corvane::host
