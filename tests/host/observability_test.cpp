// What an operator reads: the access-log line of a request and the metrics exposition.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/logging.h"
#include "data/metrics.h"
#include "host/access_log.h"
#include "tests/support/exposition.h"

namespace corvane::host {
namespace {

using namespace std::chrono_literals;
using testing::parse_exposition;

// 13 December 2026, 03:04:05 UTC.
constexpr std::chrono::system_clock::time_point kReceived{std::chrono::seconds(1797131045)};

struct LineCase {
  std::string_view what;
  AccessEntry entry;
  std::string_view line;
};

AccessEntry entry(std::string_view method, std::string_view target, int status, std::uint64_t bytes) {
  AccessEntry e;
  e.remote_address = "192.0.2.7";
  e.received = kReceived;
  e.method = method;
  e.target = target;
  e.status = status;
  e.body_bytes = bytes;
  e.referer = "http://corvane.example/corvane?WCI=Home";
  e.user_agent = "Mozilla/5.0";
  e.duration = 12345678ns;
  return e;
}

TEST(AccessLog, LinesInTheCombinedFormatWithTheDuration) {
  std::vector<LineCase> cases;
  cases.push_back({"a GET with its query as sent", entry("GET", "/corvane?WCI=Item&WCE=Calls+Today", 200, 5120),
                   "192.0.2.7 - - [13/Dec/2026:03:04:05 +0000] \"GET /corvane?WCI=Item&WCE=Calls+Today HTTP/1.1\" "
                   "200 5120 \"http://corvane.example/corvane?WCI=Home\" \"Mozilla/5.0\" 12.345\n"});
  {
    AccessEntry e = entry("GET", "/corvane?WCI=Logon&Password=Geheim&x=1&SessionID=abc&API%5FKEY=k&pwd", 302, 0);
    cases.push_back({"secret-looking values masked, a name without value kept", e,
                     "192.0.2.7 - - [13/Dec/2026:03:04:05 +0000] \"GET /corvane?WCI=Logon&Password=***&x=1&"
                     "SessionID=***&API%5FKEY=***&pwd HTTP/1.1\" 302 0 \"http://corvane.example/corvane?WCI=Home\" "
                     "\"Mozilla/5.0\" 12.345\n"});
  }
  {
    AccessEntry e = entry("POST", "/corvane?WCI=Logon&WCE=OnSubmit", 302, 0);
    e.referer = {};
    e.user_agent = {};
    e.user = "ada@example.org";
    e.duration = 7us;
    cases.push_back({"no referer or user agent, a signed-on person", e,
                     "192.0.2.7 - ada@example.org [13/Dec/2026:03:04:05 +0000] \"POST /corvane?WCI=Logon&WCE=OnSubmit "
                     "HTTP/1.1\" 302 0 \"-\" \"-\" 0.007\n"});
  }
  {
    AccessEntry e = entry("GET", "/", 200, 10);
    e.user_agent = "Evil \"Agent\" \\ 1.0\r\nforged line";
    e.referer = "http://x/?token=t0k&a=\"b\"";
    e.user = "Anna Berg";
    e.protocol = "HTTP/1.0";
    cases.push_back({"quotes, backslashes and line breaks escaped; a referer's secrets masked", e,
                     "192.0.2.7 - Anna\\x20Berg [13/Dec/2026:03:04:05 +0000] \"GET / HTTP/1.0\" 200 10 "
                     "\"http://x/?token=***&a=\\\"b\\\"\" \"Evil \\\"Agent\\\" \\\\ 1.0\\x0D\\x0Aforged line\" 12.345\n"});
  }
  for (const LineCase& c : cases) EXPECT_EQ(access_line(c.entry), c.line) << c.what;
}

TEST(AccessLog, SecretLookingNamesWhateverTheirCase) {
  for (std::string_view name : {"password", "NewPassword", "PWD", "token", "access_token", "session", "JSESSIONID",
                                "sid", "apiKey", "pass%77ord"})
    EXPECT_TRUE(looks_secret(name)) << name;
  for (std::string_view name : {"WCI", "WCE", "item", "event", "id", ""}) EXPECT_FALSE(looks_secret(name)) << name;
  EXPECT_EQ(mask_query("/corvane"), "/corvane");
  EXPECT_EQ(mask_query("/corvane?"), "/corvane?");
  EXPECT_EQ(mask_query("/a?token="), "/a?token=***");
}

TEST(Metrics, TheExpositionFollowsTheTextFormat) {
  data::Metrics metrics;
  metrics.count_request("Home", 200, 3ms);
  metrics.count_request("Home", 200, 40ms);
  metrics.count_request("Home", 302, 700ms);
  metrics.count_request("static", 404, 20s);
  metrics.count_request("we\"ird\\item\nname", 500, 5ms);  // a label value that must be escaped
  metrics.count_job_run(true);
  metrics.count_job_run(false);
  metrics.count_job_run(false);
  metrics.count_log_line_dropped();
  metrics.count_log_line_dropped();
  const data::Gauge gauges[] = {{"corvane_sessions", "Live sessions.", 3}};

  const std::string text = metrics.render(gauges);
  const testing::Exposition exposition = parse_exposition(text);
  ASSERT_EQ(exposition.error, "") << text;

  EXPECT_EQ(exposition.types.at("corvane_http_requests_total"), "counter");
  EXPECT_EQ(exposition.types.at("corvane_http_request_duration_seconds"), "histogram");
  EXPECT_EQ(exposition.types.at("corvane_sessions"), "gauge");
  EXPECT_EQ(exposition.types.at("corvane_log_lines_dropped_total"), "counter");
  EXPECT_EQ(exposition.value("corvane_log_lines_dropped_total"), 2);
  EXPECT_EQ(exposition.value("corvane_http_requests_total", {{"item", "Home"}, {"status", "200"}}), 2);
  EXPECT_EQ(exposition.value("corvane_http_requests_total", {{"item", "Home"}, {"status", "302"}}), 1);
  EXPECT_EQ(exposition.value("corvane_http_requests_total", {{"item", "we\"ird\\item\nname"}, {"status", "500"}}), 1);
  EXPECT_EQ(exposition.value("corvane_job_runs_total", {{"outcome", "Succeeded"}}), 1);
  EXPECT_EQ(exposition.value("corvane_job_runs_total", {{"outcome", "Failed"}}), 2);
  EXPECT_EQ(exposition.value("corvane_sessions"), 3);

  // A duration on a bound falls in that bound's bucket; one past the last only in +Inf.
  struct Bucket {
    std::string le;
    double count;
  };
  for (const Bucket& b : std::vector<Bucket>{{"0.005", 2}, {"0.01", 2}, {"0.05", 3}, {"0.5", 3}, {"1", 4}, {"10", 4}, {"+Inf", 5}})
    EXPECT_EQ(exposition.value("corvane_http_request_duration_seconds_bucket", {{"le", b.le}}), b.count) << b.le;
  EXPECT_EQ(exposition.value("corvane_http_request_duration_seconds_count"), 5);
  EXPECT_NEAR(*exposition.value("corvane_http_request_duration_seconds_sum"), 20.748, 1e-9);
}

TEST(Metrics, CountsFromManyThreadsAddUp) {
  data::Metrics metrics;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&metrics, t] {
      for (int i = 0; i < 1000; ++i) metrics.count_request(t % 2 ? "Home" : "other", 200, 1ms);
    });
  for (auto& thread : threads) thread.join();
  const testing::Exposition exposition = parse_exposition(metrics.render());
  ASSERT_EQ(exposition.error, "");
  EXPECT_EQ(exposition.value("corvane_http_requests_total", {{"item", "Home"}}), 2000);
  EXPECT_EQ(exposition.value("corvane_http_requests_total", {{"item", "other"}}), 2000);
  EXPECT_EQ(exposition.value("corvane_http_request_duration_seconds_count"), 4000);
}

// The grammar check itself must refuse what a scraper would refuse, or the tests that lean
// on it prove nothing.
TEST(Metrics, TheGrammarCheckRefusesBrokenTexts) {
  const std::string_view broken[] = {
      "up 1",                                           // no final line feed
      "9lives 1\n",                                     // a name starting with a digit
      "a-b 1\n",                                        // a character outside names
      "x{l=\"v} 1\n",                                   // an unterminated label value
      "x{l=\"a\\tb\"} 1\n",                             // an escape the format lacks
      "x{l=\"v\"}1\n",                                  // no blank before the value
      "x one\n",                                        // a value that is not a number
      "x 1\n# TYPE x counter\n",                        // TYPE after the samples
      "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_sum 1\nh_count 1\n",  // falling
      "# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_sum 1\nh_count 1\n",                          // no +Inf
      "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_sum 1\nh_count 3\n",                       // +Inf ≠ count
  };
  for (std::string_view text : broken) EXPECT_NE(parse_exposition(text).error, "") << text;
}

// A pipe whose write end the log owns, read by a thread of the test once it is told to:
// what the log wrote, up to the end the log makes by closing its end after its last line.
class LogPipe {
 public:
  LogPipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_fd_ = fds[0];
    file_ = std::make_shared<const data::LogFile>(fds[1], true);
  }
  ~LogPipe() {
    if (reader_.joinable()) reader_.join();
    close(read_fd_);
  }
  // Fills the pipe with empty lines, so that the next write blocks until it is read.
  void fill() {
    const int fd = file_->fd();
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string blank(4096, '\n');
    while (::write(fd, blank.data(), blank.size()) > 0 || errno == EINTR) {
    }
    const std::string one(1, '\n');
    while (::write(fd, one.data(), 1) > 0 || errno == EINTR) {
    }
    fcntl(fd, F_SETFL, flags);
  }
  // The log's file; the test lets go of it with `release`, so that the last line written
  // closes it.
  const std::shared_ptr<const data::LogFile>& file() const { return file_; }
  void release() { file_.reset(); }
  void start_reading() {
    reader_ = std::thread([this] {
      char buffer[65536];
      for (ssize_t n; (n = read(read_fd_, buffer, sizeof buffer)) != 0;) {
        if (n > 0) text_.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
      }
    });
  }
  // The lines read, the filler's empty ones left out, once the log's end is closed.
  std::vector<std::string> lines() {
    if (reader_.joinable()) reader_.join();
    std::vector<std::string> lines;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  int read_fd_ = -1;
  std::shared_ptr<const data::LogFile> file_;
  std::thread reader_;
  std::string text_;
};

// "<writer> <number> " and a run of x, as long as the number says: a line read back shows
// whether it came whole and where it stood.
std::string numbered_line(int writer, int number) {
  std::string line = std::to_string(writer) + " " + std::to_string(number) + " ";
  line.append(static_cast<std::size_t>(number * 997 % 9000), 'x');
  return line + '\n';
}

TEST(LogQueue, LinesFromManyThreadsComeOutWholeAndInOrderAndAllOfThemAtAStop) {
  LogPipe pipe;
  pipe.start_reading();
  data::LogQueue queue(100'000, 256 * 1024 * 1024);
  queue.start();
  constexpr int kWriters = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&queue, &pipe, w] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = numbered_line(w, i);
        EXPECT_EQ(queue.post(pipe.file(), std::move(line)), data::LogQueue::Outcome::queued);
      }
    });
  for (auto& writer : writers) writer.join();
  // The queue holds the file until its last line is out: the reader sees the end only then.
  pipe.release();
  EXPECT_TRUE(queue.stop(std::chrono::steady_clock::now() + std::chrono::seconds(30)));

  const std::vector<std::string> lines = pipe.lines();
  ASSERT_EQ(lines.size(), std::size_t{kWriters * kLines});
  std::vector<int> next(kWriters, 0);
  for (const std::string& line : lines) {
    int writer = -1;
    int number = -1;
    std::istringstream(line) >> writer >> number;
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << line.substr(0, 40);
    // Whole: exactly the line that was posted, no other line's bytes within it.
    ASSERT_EQ(line + '\n', numbered_line(writer, number)) << line.substr(0, 40);
    EXPECT_EQ(number, next[writer]++) << "out of order from writer " << writer;
  }
  EXPECT_EQ(queue.dropped(), 0u);
}

TEST(LogQueue, AFullQueueDropsAndCountsTheLineInsteadOfWaiting) {
  struct Case {
    std::string_view what;
    std::size_t max_lines;
    std::size_t max_bytes;
    std::size_t fits;  // lines of numbered_line(0, 1..) the queue holds
  };
  // numbered_line(0, n) for n = 1..8 is 1002, 1999, 2996, 3993, ... 7981 bytes long.
  const Case cases[] = {
      {"bounded by lines", 3, 1024 * 1024, 3},
      {"bounded by bytes", 1000, 7000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogPipe pipe;
    pipe.fill();
    data::LogQueue queue(c.max_lines, c.max_bytes);
    queue.start();
    // The writer takes a line and blocks in its write, as on a standard output nobody reads;
    // it may take the first before or after the others come.
    std::vector<int> queued;
    std::uint64_t dropped = 0;
    for (int i = 1; i <= 8; ++i) {
      std::string line = numbered_line(0, i);
      if (queue.post(pipe.file(), std::move(line)) == data::LogQueue::Outcome::queued) queued.push_back(i);
      else ++dropped;
    }
    EXPECT_GE(queued.size(), c.fits);
    EXPECT_LE(queued.size(), c.fits + 1);
    EXPECT_EQ(queue.dropped(), dropped);

    // Once the pipe is read the queued lines go out, in order, at the stop.
    pipe.release();
    pipe.start_reading();
    EXPECT_TRUE(queue.stop(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    std::vector<int> written;
    for (const std::string& line : pipe.lines()) {
      int writer = -1;
      int number = -1;
      std::istringstream(line) >> writer >> number;
      EXPECT_EQ(line + '\n', numbered_line(writer, number));
      written.push_back(number);
    }
    EXPECT_EQ(written, queued);
  }
}

// The process's writer, as the server runs it: lines logged before it starts and after it
// stops are written at once, those in between by the writer, and all of them in order.
TEST(LogQueue, TheProcessWriterKeepsTheOrderAcrossItsStartAndStop) {
  LogPipe pipe;
  pipe.start_reading();
  data::log_line(pipe.file(), "before\n");
  {
    const data::LogWriterScope writer;
    for (int i = 0; i < 200; ++i) data::log_line(pipe.file(), numbered_line(0, i));
  }
  data::log_line(pipe.file(), "after\n");
  pipe.release();
  std::vector<std::string> expected = {"before"};
  for (int i = 0; i < 200; ++i) {
    expected.push_back(numbered_line(0, i));
    expected.back().pop_back();  // the line feed
  }
  expected.push_back("after");
  EXPECT_EQ(pipe.lines(), expected);
}

TEST(LogQueue, TheCallerWritesBeforeTheStartAndAfterAStopAndNothingAfterAStopThatGaveUp) {
  using Outcome = data::LogQueue::Outcome;
  LogPipe pipe;
  data::LogQueue queue(100, 1024 * 1024);
  std::string line = "before\n";
  EXPECT_EQ(queue.post(pipe.file(), std::move(line)), Outcome::not_running);
  EXPECT_EQ(line, "before\n") << "a line not taken is left to the caller";
  queue.start();
  EXPECT_TRUE(queue.stop(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(queue.post(pipe.file(), std::move(line)), Outcome::not_running);

  // A stop whose writer stays stuck in a write gives up at its deadline: the lines still
  // queued and every later one are dropped, and a start does not bring the writer back.
  queue.start();
  pipe.fill();
  for (int i = 1; i <= 3; ++i) {
    std::string numbered = numbered_line(0, i);
    EXPECT_EQ(queue.post(pipe.file(), std::move(numbered)), Outcome::queued);
  }
  EXPECT_FALSE(queue.stop(std::chrono::steady_clock::now() + std::chrono::milliseconds(200)));
  EXPECT_GE(queue.dropped(), 2u);
  queue.start();
  std::string after = "after\n";
  EXPECT_EQ(queue.post(pipe.file(), std::move(after)), Outcome::dropped);
  EXPECT_GE(queue.dropped(), 3u);
  // The writer left behind finishes its write once the pipe is read, and lets go of the file.
  pipe.release();
  pipe.start_reading();
  const std::vector<std::string> lines = pipe.lines();
  ASSERT_LE(lines.size(), 1u);
  for (const std::string& written : lines) EXPECT_EQ(written + '\n', numbered_line(0, 1));
}

}  // namespace
}  // namespace corvane::host
