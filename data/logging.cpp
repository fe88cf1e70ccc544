#include "data/logging.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "data/metrics.h"

namespace corvane::data {

struct LogQueue::State {
  struct Line {
    std::shared_ptr<const LogFile> file;
    std::string text;
  };

  State(std::size_t lines, std::size_t bytes) : max_lines(lines), max_bytes(bytes) {}

  const std::size_t max_lines;
  const std::size_t max_bytes;
  std::mutex mutex;
  // Wakes the writer: a line came, or the stop.
  std::condition_variable wake;
  // Wakes stop(): the writer has ended.
  std::condition_variable ended;
  std::deque<Line> lines;
  std::size_t bytes = 0;
  // A writer thread takes lines.
  bool running = false;
  // The writer is to end once the queue is empty.
  bool stopping = false;
  bool writer_ended = false;
  // A stop passed its deadline with the writer inside a write: every line is dropped.
  bool abandoned = false;
  std::uint64_t dropped = 0;
};

// The writer thread: one line at a time, written outside the lock so that taking lines
// never waits for the file.
void LogQueue::write_lines(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    state->wake.wait(lock, [&state] { return !state->lines.empty() || state->stopping; });
    if (state->lines.empty()) break;
    State::Line line = std::move(state->lines.front());
    state->lines.pop_front();
    state->bytes -= line.text.size();
    lock.unlock();
    write_whole(line.file->fd(), line.text);
    line = {};
    lock.lock();
  }
  state->writer_ended = true;
  state->ended.notify_all();
}

namespace {

// The queue of this process. It is never destroyed: threads may log until the very end.
LogQueue& process_queue() {
  static LogQueue* const queue = new LogQueue(kLogQueueLines, kLogQueueBytes);
  return *queue;
}

// Lines written at once are written one at a time, so that lines of several threads never
// interleave even after a short write.
std::mutex direct_mutex;

}  // namespace

LogFile::~LogFile() {
  if (owned_) ::close(fd_);
}

const std::shared_ptr<const LogFile>& standard_error() {
  static const auto* const file =
      new std::shared_ptr<const LogFile>(std::make_shared<const LogFile>(STDERR_FILENO, false));
  return *file;
}

LogQueue::LogQueue(std::size_t max_lines, std::size_t max_bytes)
    : state_(std::make_shared<State>(max_lines, max_bytes)) {}

LogQueue::~LogQueue() { stop(std::chrono::steady_clock::now() + kLogDrainTime); }

void LogQueue::start() {
  std::lock_guard lock(state_->mutex);
  if (state_->running || state_->abandoned) return;
  state_->running = true;
  state_->stopping = false;
  state_->writer_ended = false;
  writer_ = std::thread([state = state_] { write_lines(state); });
}

LogQueue::Outcome LogQueue::post(const std::shared_ptr<const LogFile>& file, std::string&& line) {
  {
    std::lock_guard lock(state_->mutex);
    // Once the writer has ended at a stop, a line is written at once: after all the others.
    if ((!state_->running || state_->writer_ended) && !state_->abandoned) return Outcome::not_running;
    if (state_->abandoned || state_->lines.size() >= state_->max_lines ||
        line.size() > state_->max_bytes - state_->bytes) {
      ++state_->dropped;
      return Outcome::dropped;
    }
    state_->bytes += line.size();
    state_->lines.push_back({file, std::move(line)});
  }
  state_->wake.notify_one();
  return Outcome::queued;
}

bool LogQueue::stop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  if (!state_->running) return !state_->abandoned;
  state_->stopping = true;
  state_->wake.notify_all();
  const bool written = state_->ended.wait_until(lock, deadline, [this] { return state_->writer_ended; });
  state_->running = false;
  std::thread writer = std::move(writer_);
  std::deque<State::Line> left;
  if (!written) {
    state_->abandoned = true;
    state_->dropped += state_->lines.size();
    left.swap(state_->lines);
    state_->bytes = 0;
  }
  lock.unlock();
  if (written) writer.join();
  else writer.detach();
  return written;
}

std::uint64_t LogQueue::dropped() const {
  std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

LogWriterScope::LogWriterScope() { process_queue().start(); }

LogWriterScope::~LogWriterScope() { stop_log_writer(std::chrono::steady_clock::now() + kLogDrainTime); }

bool stop_log_writer(std::chrono::steady_clock::time_point deadline) { return process_queue().stop(deadline); }

void log_line(const std::shared_ptr<const LogFile>& file, std::string line) {
  switch (process_queue().post(file, std::move(line))) {
    case LogQueue::Outcome::queued:
      return;
    case LogQueue::Outcome::dropped:
      metrics().count_log_line_dropped();
      return;
    case LogQueue::Outcome::not_running:
      break;
  }
  std::lock_guard lock(direct_mutex);
  write_whole(file->fd(), line);
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

void write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void log_error(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  const std::size_t stamp_size = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &parts);
  std::string line;
  line.reserve(stamp_size + text.size() + 1);
  line.append(stamp, stamp_size);
  line += one_line(text);
  line += '\n';
  log_line(standard_error(), std::move(line));
}

}  // namespace corvane::data
