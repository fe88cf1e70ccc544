#pragma once

// The process's logs: error lines to standard error, access lines to the access log. While
// the log writer runs (see LogWriterScope), a line is handed to a bounded queue and written
// by one thread, so that a log that cannot take it (a standard output nobody reads, a slow
// disk) never holds up the thread that logs; when the queue is full the line is dropped and
// counted. Before the writer starts and after it stopped, a line is written at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::data {

// How much the queue holds before lines are dropped: enough for a burst of several seconds
// of a busy server, little enough that a stalled log costs bounded memory.
inline constexpr std::size_t kLogQueueLines = 10'000;
inline constexpr std::size_t kLogQueueBytes = 8 * 1024 * 1024;
// How long a normal stop waits for the queued lines to be written.
inline constexpr std::chrono::seconds kLogDrainTime{2};

// Writes one line of the error log to standard error: the UTC time to the second, a blank,
// and the text with its line breaks turned into blanks, so that a line stays one line for
// the tools that read the log. The line goes out in one write: lines of several threads
// never interleave.
void log_error(std::string_view text);

// Writes the whole text to a file descriptor, going on after a short write (a full pipe) or
// an interrupted one. A log that cannot be written (a full disk, a closed pipe) gives up
// quietly: logging never stops the work it records.
void write_whole(int fd, std::string_view text);

// The text as it is logged: control characters (line breaks, tabs, escapes) as blanks.
std::string one_line(std::string_view text);

// A file descriptor lines are written to. One the log opened itself is closed when the last
// line queued for it has been written, whoever let go of it first.
class LogFile {
 public:
  LogFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Standard error, where the error lines go.
const std::shared_ptr<const LogFile>& standard_error();

// Logs one whole line (its line feed included) to the file: queued while the process's log
// writer runs, written at once otherwise.
void log_line(const std::shared_ptr<const LogFile>& file, std::string line);

// A bounded queue of lines and the one thread that writes them, whole and in the order they
// came. Taking a line never waits for the file.
class LogQueue {
 public:
  enum class Outcome {
    queued,
    // The queue was full (or its writer gave up at a stop): the line is counted and dropped.
    dropped,
    // The writer is not running: the caller writes the line itself.
    not_running,
  };

  LogQueue(std::size_t max_lines, std::size_t max_bytes);
  // Stops the writer as stop() does, within kLogDrainTime.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Starts the writer thread; a queue whose writer is running is left as it is.
  void start();
  // The line is moved from only when it is queued.
  Outcome post(const std::shared_ptr<const LogFile>& file, std::string&& line);
  // Lets the writer write what is queued until the deadline, then ends it; true when
  // everything was written. A writer stuck in a write past the deadline is left to end on
  // its own, the lines still queued are dropped, and so is every later line: a log that
  // cannot take them must not hold up the end of the process.
  bool stop(std::chrono::steady_clock::time_point deadline);
  // The lines dropped so far.
  std::uint64_t dropped() const;

 private:
  struct State;
  static void write_lines(const std::shared_ptr<State>& state);
  // Shared with the writer thread, which may outlive the queue when it was left stuck.
  std::shared_ptr<State> state_;
  std::thread writer_;
};

// Runs the process's log writer while it lives, and stops it within kLogDrainTime when it
// ends, so that the last lines of a normal stop are written.
class LogWriterScope {
 public:
  LogWriterScope();
  ~LogWriterScope();
  LogWriterScope(const LogWriterScope&) = delete;
  LogWriterScope& operator=(const LogWriterScope&) = delete;
};

// Stops the process's log writer by the deadline (see LogQueue::stop); for an end of the
// process that does not wait for its threads.
bool stop_log_writer(std::chrono::steady_clock::time_point deadline);

}  // namespace corvane::data
