#pragma once

// The counters an operator's monitoring reads: requests by web item and status, how long
// they took, and how report runs ended. One registry per process, reachable from the page
// host and the job runner alike; counting is a few atomic additions, and only the rare
// first request of an item and status takes a lock.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::data {

// The upper bounds of the request duration buckets, in seconds, as they are written in the
// exposition; the last bucket (+Inf) is implied.
inline constexpr std::array<std::string_view, 11> kDurationBucketBounds = {
    "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10"};
inline constexpr std::array<double, 11> kDurationBucketSeconds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                                  0.5,   1,    2.5,   5,    10};
static_assert(kDurationBucketBounds.size() == kDurationBucketSeconds.size());

// A value sampled when the metrics are read (connections in use, sessions), rendered as a
// gauge beside the registry's counters.
struct Gauge {
  std::string_view name;
  std::string_view help;
  double value = 0;
};

class Metrics {
 public:
  // One answered request. `item` is a label of a bounded set (a web item's name or a
  // route's), never text taken from the request as it came.
  void count_request(std::string_view item, int status, std::chrono::nanoseconds duration);
  // One report run that ended.
  void count_job_run(bool succeeded);
  // One log line dropped because the log writer's queue was full.
  void count_log_line_dropped();

  // The Prometheus text exposition (version 0.0.4) of the counters and the given gauges.
  std::string render(std::span<const Gauge> gauges = {}) const;

 private:
  mutable std::mutex requests_mutex_;
  // By item, then by status.
  std::map<std::string, std::map<int, std::uint64_t>, std::less<>> requests_;
  // Per bucket, not cumulative: the exposition adds them up.
  std::array<std::atomic<std::uint64_t>, kDurationBucketSeconds.size() + 1> duration_buckets_{};
  std::atomic<std::uint64_t> duration_count_{0};
  std::atomic<std::uint64_t> duration_sum_ns_{0};
  std::atomic<std::uint64_t> job_runs_succeeded_{0};
  std::atomic<std::uint64_t> job_runs_failed_{0};
  std::atomic<std::uint64_t> log_lines_dropped_{0};
};

// The registry of this process.
Metrics& metrics();

// A label value with backslash, double quote and line feed escaped as the exposition wants.
std::string escape_label_value(std::string_view value);

}  // namespace corvane::data
