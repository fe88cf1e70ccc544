/*
 * Opens the server's database through the opener, once at construction and then, after a failure,
 * on a background thread every retry_every until an attempt succeeds or the destructor runs.
 * try_open publishes the new database through an atomic pointer, so get reads it without the lock.
 * The error of the latest failure is kept under the mutex for error().
 */
#include "host/database_source.h"

#include "data/logging.h"

namespace corvane::host {

DatabaseSource::DatabaseSource(Opener opener, std::chrono::milliseconds retry_every) : opener_(std::move(opener)) {
  // When the first attempt succeeds no thread is started.
  if (try_open()) return;
  retrying_ = std::thread([this, retry_every] { keep_trying(retry_every); });
}

DatabaseSource::~DatabaseSource() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the waiting thread's predicate cannot miss it.
    stopping_ = true;
  }
  stop_.notify_all();
  if (retrying_.joinable()) retrying_.join();
}

std::optional<data::DbError> DatabaseSource::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool DatabaseSource::try_open() {
  try {
    // The opener runs outside the lock, so a slow open does not hold up error().
    std::unique_ptr<data::Database> database = opener_();
    std::lock_guard lock(mutex_);
    owned_ = std::move(database);
    error_.reset();
    // The release store pairs with the acquire load in get, so a reader sees the opened database
    // whole.
    current_.store(owned_.get(), std::memory_order_release);
    return true;
  } catch (const data::DbError& error) {
    std::lock_guard lock(mutex_);
    // The first failure is reported; a retry that fails the same way is not repeated.
    if (!error_ || error_->description() != error.description())
      data::log_error("corvane: the database could not be opened: " + std::to_string(error.number()) + " " +
                      error.source() + ": " + error.description());
    error_ = error;
    return false;
  }
}

void DatabaseSource::keep_trying(std::chrono::milliseconds retry_every) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Returns only when stopping_ is set; a timeout falls through to the next attempt.
      if (stop_.wait_for(lock, retry_every, [this] { return stopping_; })) return;
    }
    if (try_open()) {
      data::log_error("corvane: the database is open now");
      return;
    }
  }
}

}  // namespace corvane::host
