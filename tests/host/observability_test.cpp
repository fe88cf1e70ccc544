// What an operator reads: the access-log line of a request and the metrics exposition.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
  const data::Gauge gauges[] = {{"corvane_sessions", "Live sessions.", 3}};

  const std::string text = metrics.render(gauges);
  const testing::Exposition exposition = parse_exposition(text);
  ASSERT_EQ(exposition.error, "") << text;

  EXPECT_EQ(exposition.types.at("corvane_http_requests_total"), "counter");
  EXPECT_EQ(exposition.types.at("corvane_http_request_duration_seconds"), "histogram");
  EXPECT_EQ(exposition.types.at("corvane_sessions"), "gauge");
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

}  // namespace
}  // namespace corvane::host
