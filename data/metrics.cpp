/*
 * Counts requests, report runs and dropped log lines, and renders them as exposition text. Request
 * counts live in a two-level map guarded by `requests_mutex_`; durations, job runs and dropped
 * lines are relaxed atomics that `render` reads one by one while counting goes on. `render` writes
 * the counters first, then the histogram with its buckets made cumulative, and the caller's gauges
 * last.
 */
#include "data/metrics.h"

#include <algorithm>
#include <charconv>

namespace corvane::data {
namespace {

// `to_chars` gives the shortest form that reads back the same, so a sum of 1500000000 ns written
// as a double comes out as "1.5".
template <class Number>
void append_number(std::string& out, Number number) {
  char digits[32];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, end);
}

// Help text with backslash and line feed escaped.
void append_help(std::string& out, std::string_view name, std::string_view help, std::string_view type) {
  // Each metric gets its HELP line and then its TYPE line, ahead of its samples.
  out += "# HELP ";
  out += name;
  out += ' ';
  for (char c : help) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// A line such as `name{le="0.5"} 7`; with empty labels it is `name 7`.
void append_sample(std::string& out, std::string_view name, std::string_view labels, std::uint64_t value) {
  out += name;
  out += labels;
  out += ' ';
  append_number(out, value);
  out += '\n';
}

}  // namespace

// The double quote is escaped here but not in help text, because a label value sits inside quotes:
// `a"b` becomes `a\"b`.
std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void Metrics::count_request(std::string_view item, int status, std::chrono::nanoseconds duration) {
  {
    std::lock_guard lock(requests_mutex_);
    // The transparent comparator finds the key from the string_view, so a std::string is built
    // only for an item's first request.
    auto it = requests_.find(item);
    if (it == requests_.end()) it = requests_.emplace(std::string(item), std::map<int, std::uint64_t>{}).first;
    // `operator[]` starts a status not seen before at zero, so its first count becomes 1.
    ++it->second[status];
  }
  const double seconds = std::chrono::duration<double>(duration).count();
  std::size_t bucket = 0;
  while (bucket < kDurationBucketSeconds.size() && seconds > kDurationBucketSeconds[bucket]) ++bucket;
  duration_buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  // A negative duration adds nothing to the sum.
  duration_sum_ns_.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration.count())),
                             std::memory_order_relaxed);
  duration_count_.fetch_add(1, std::memory_order_relaxed);
}

void Metrics::count_job_run(bool succeeded) {
  (succeeded ? job_runs_succeeded_ : job_runs_failed_).fetch_add(1, std::memory_order_relaxed);
}

void Metrics::count_log_line_dropped() { log_lines_dropped_.fetch_add(1, std::memory_order_relaxed); }

std::string Metrics::render(std::span<const Gauge> gauges) const {
  std::string out;
  out.reserve(4096);

  append_help(out, "corvane_http_requests_total", "Requests answered, by web item and status.", "counter");
  {
    // The lock keeps the map from changing mid-walk. Both maps are ordered, so samples come out by
    // item and then by status.
    std::lock_guard lock(requests_mutex_);
    for (const auto& [item, by_status] : requests_) {
      for (const auto& [status, count] : by_status) {
        std::string labels = "{item=\"";
        labels += escape_label_value(item);
        labels += "\",status=\"";
        append_number(labels, status);
        labels += "\"}";
        append_sample(out, "corvane_http_requests_total", labels, count);
      }
    }
  }

  // The buckets are read one by one while requests go on: the count is taken as the sum of
  // what was read, so that the last bucket always equals it.
  static constexpr std::string_view kDuration = "corvane_http_request_duration_seconds";
  append_help(out, kDuration, "Time from a request's header to the last byte of its response.", "histogram");
  std::uint64_t cumulative = 0;
  const std::string bucket_name = std::string(kDuration) + "_bucket";
  for (std::size_t i = 0; i < duration_buckets_.size(); ++i) {
    cumulative += duration_buckets_[i].load(std::memory_order_relaxed);
    std::string labels = "{le=\"";
    // Indexes 0 to 10 take their written bound; index 11 takes "+Inf".
    labels += i < kDurationBucketBounds.size() ? kDurationBucketBounds[i] : "+Inf";
    labels += "\"}";
    append_sample(out, bucket_name, labels, cumulative);
  }
  out += kDuration;
  out += "_sum ";
  // The sum is kept in whole nanoseconds and written in seconds.
  append_number(out, static_cast<double>(duration_sum_ns_.load(std::memory_order_relaxed)) / 1e9);
  out += '\n';
  append_sample(out, std::string(kDuration) + "_count", "", cumulative);

  append_help(out, "corvane_job_runs_total", "Report task runs that ended, by outcome.", "counter");
  append_sample(out, "corvane_job_runs_total", "{outcome=\"Succeeded\"}",
                job_runs_succeeded_.load(std::memory_order_relaxed));
  append_sample(out, "corvane_job_runs_total", "{outcome=\"Failed\"}", job_runs_failed_.load(std::memory_order_relaxed));

  append_help(out, "corvane_log_lines_dropped_total",
              "Access and error log lines dropped because the log could not take them in time.", "counter");
  append_sample(out, "corvane_log_lines_dropped_total", "", log_lines_dropped_.load(std::memory_order_relaxed));

  for (const Gauge& gauge : gauges) {
    append_help(out, gauge.name, gauge.help, "gauge");
    out += gauge.name;
    out += ' ';
    append_number(out, gauge.value);
    out += '\n';
  }
  return out;
}

Metrics& metrics() {
  // A function-local static is built on the first call, and that construction is thread-safe.
  static Metrics registry;
  return registry;
}

}  // namespace corvane::data
