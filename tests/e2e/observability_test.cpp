// What an operator sees of the real server: its access log, /healthz and /metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/ids.h"
#include "data/password.h"
#include "host/dispatch.h"
#include "tests/support/exposition.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kOldPassword = "Harbour-Lamp-41";
constexpr std::string_view kNewPassword = "Quiet-Orchard-93";

// The lines of the access log once it holds at least `count`: a line is written when its
// response has gone out, which may be just after the client has read it.
std::vector<std::string> log_lines(const std::filesystem::path& file, std::size_t count) {
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 100; ++attempt) {
    lines.clear();
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Operator, TheAccessLogHasALinePerRequestAndNoSecrets) {
  AppFolder folder;
  const std::filesystem::path log = folder.path() / "access.log";
  folder.set("Web", "AccessLog", log.string());
  add_person(folder, "ada@example.org", kOldPassword);
  TestServer server(folder);
  Browser browser(server.port());

  auto logon = browser.post(host::URLFor("Logon", "OnSubmit"), {{"optAuthentication", "0"},
                                                                {"LoginName", "ada@example.org"},
                                                                {"Password", std::string(kOldPassword)}});
  ASSERT_EQ(logon.status, 302);
  ASSERT_EQ(parse_location(logon.location).item, "Home");
  const std::string first_session = browser.session_cookie();
  ASSERT_FALSE(first_session.empty());

  EXPECT_EQ(browser.get(host::URLFor("Password")).status, 200);
  auto change = browser.post(host::URLFor("Password", "OnSubmit"), {{"txtOldPassword", std::string(kOldPassword)},
                                                                    {"txtNewPassword", std::string(kNewPassword)},
                                                                    {"txtchkPassword", std::string(kNewPassword)},
                                                                    {"btnApply", "Apply"}});
  ASSERT_EQ(change.status, 302);
  ASSERT_EQ(parse_location(change.location).item, "Home") << "the password was not changed";
  const std::string second_session = browser.session_cookie();
  ASSERT_NE(second_session, first_session);

  // A query parameter that looks secret, and a user agent that tries to end its field.
  EXPECT_EQ(browser.get("corvane?WCI=Home&token=t0k3n-value", {{"User-Agent", "Probe \"quoted\" 1.0"}}).status, 200);

  struct Expected {
    std::string request;
    int status;
  };
  const std::vector<Expected> expected = {
      {"POST /corvane?WCI=Logon&WCE=OnSubmit HTTP/1.1", 302},
      {"GET /corvane?WCI=Password HTTP/1.1", 200},
      {"POST /corvane?WCI=Password&WCE=OnSubmit HTTP/1.1", 302},
      {"GET /corvane?WCI=Home&token=*** HTTP/1.1", 200},
  };
  const std::vector<std::string> lines = log_lines(log, expected.size());
  ASSERT_EQ(lines.size(), expected.size()) << file_text(log);
  // remote - user [time] "request" status bytes "referer" "user-agent" milliseconds
  static const std::regex kLine(
      R"re(^127\.0\.0\.1 - (\S+) \[\d\d/[A-Z][a-z][a-z]/\d{4}:\d\d:\d\d:\d\d \+0000\] "([^"]*)" (\d{3}) (\d+) "((?:[^"\\]|\\.)*)" "((?:[^"\\]|\\.)*)" (\d+\.\d{3})$)re");
  // A line is written when its response has gone out: the lines of requests that overlap
  // (the client opens a connection for each) may come in either order.
  std::map<std::string, int> status_of;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLine)) << line;
    EXPECT_TRUE(status_of.emplace(match[2], std::stoi(match[3])).second) << "twice: " << line;
    // Every request, the logon itself included, ends signed on.
    EXPECT_EQ(match[1], "ada@example.org") << line;
    if (match[2] == expected.back().request) EXPECT_EQ(match[6], "Probe \\\"quoted\\\" 1.0") << line;
  }
  for (const Expected& e : expected) EXPECT_EQ(status_of[e.request], e.status) << e.request;

  const std::string text = file_text(log);
  for (std::string_view secret : {kOldPassword, kNewPassword, std::string_view(first_session),
                                   std::string_view(second_session), std::string_view("t0k3n-value")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // Nothing of the cookies or of the posted forms.
  for (std::string_view word : {"Cookie", "CorvaneSession", "LoginName", "txtOldPassword", "txtNewPassword", "btnApply"})
    EXPECT_EQ(text.find(word), std::string::npos) << word;
}

TEST(Operator, HealthAndMetricsAnswerOnlyTheAdminAddresses) {
  struct Case {
    std::string_view admin_from;  // empty: the default
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"", {}, 200},
      {"192.0.2.1, ::1", {}, 404},
      // The client's IPv4 address in its IPv6 form is the same address.
      {"192.0.2.1 ::ffff:127.0.0.1", {}, 200},
      // A list with an entry that is no address is unusable as a whole and gives the default.
      {"192.0.2.1 not-an-address", {}, 200},
      // Through a front end on this machine the request comes from 127.0.0.1, but it is not
      // the operator's.
      {"", {{"X-Forwarded-For", "203.0.113.9"}}, 404},
  };
  for (const Case& c : cases) {
    AppFolder folder;
    folder.set("Web", "AccessLog", "off");
    if (!c.admin_from.empty()) folder.set("Web", "AdminFrom", std::string(c.admin_from));
    TestServer server(folder);
    Browser browser(server.port());
    for (const char* target : {"healthz", "metrics"}) {
      auto page = browser.get(target, c.headers);
      EXPECT_EQ(page.status, c.status) << c.admin_from << " " << target;
      EXPECT_EQ(page.set_cookie, "") << target;
      if (c.status != 200) continue;
      if (std::string_view(target) == "healthz") {
        EXPECT_EQ(page.body, "ok\n");
      } else {
        EXPECT_EQ(page.content_type, "text/plain; version=0.0.4; charset=utf-8");
        EXPECT_EQ(parse_exposition(page.body).error, "") << page.body;
      }
    }
  }
}

TEST(Operator, MetricsCountTheRequestsJustMade) {
  AppFolder folder;
  folder.set("Web", "AccessLog", "off");
  TestServer server(folder);
  Browser browser(server.port());
  ASSERT_EQ(browser.get(host::URLFor("About")).status, 200);
  ASSERT_EQ(browser.get(host::URLFor("About")).status, 200);
  ASSERT_EQ(browser.get("Resources/no-such-file.png").status, 404);
  // An item that does not exist is counted as "other", not under the name it was given.
  ASSERT_EQ(browser.get("corvane?WCI=Made-Up-Item").status, 200);
  ASSERT_EQ(browser.get("healthz").status, 200);

  struct Count {
    std::string item, status;
    double value;
  };
  const std::vector<Count> counts = {
      {"About", "200", 2}, {"static", "404", 1}, {"other", "200", 1}, {"healthz", "200", 1}};
  auto counted = [&counts](const Exposition& exposition) {
    return std::all_of(counts.begin(), counts.end(), [&exposition](const Count& c) {
      return exposition.value("corvane_http_requests_total", {{"item", c.item}, {"status", c.status}}) == c.value;
    });
  };
  Exposition exposition;
  std::string body;
  // Each request is counted once its response is out, which may be just after the client
  // read it.
  for (int attempt = 0; attempt < 50; ++attempt) {
    body = browser.get("metrics").body;
    exposition = parse_exposition(body);
    if (counted(exposition)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(exposition.error, "") << body;
  for (const Count& c : counts)
    EXPECT_EQ(exposition.value("corvane_http_requests_total", {{"item", c.item}, {"status", c.status}}), c.value)
        << c.item << " " << c.status << "\n" << body;
  EXPECT_FALSE(exposition.value("corvane_http_requests_total", {{"item", "Made-Up-Item"}})) << body;
  EXPECT_GE(exposition.value("corvane_http_request_duration_seconds_count").value_or(0), 5) << body;
  // The job runner may hold a connection at this moment.
  EXPECT_LE(exposition.value("corvane_db_pool_connections_in_use").value_or(-1), 1) << body;
  EXPECT_GE(exposition.value("corvane_db_pool_connections_in_use").value_or(-1), 0) << body;
  EXPECT_EQ(exposition.value("corvane_db_pool_waiting"), 0) << body;
  EXPECT_TRUE(exposition.value("corvane_sessions")) << body;
  EXPECT_TRUE(exposition.value("corvane_job_runs_total", {{"outcome", "Failed"}})) << body;
}

// The access log goes to standard output, and here nobody reads it: once the pipe is full,
// its lines wait in the log writer's queue and then are dropped, while every request is
// answered as before.
TEST(Operator, AStandardOutputNobodyReadsDoesNotStopTheServer) {
  AppFolder folder;
  TestServer server(folder, RunAs::self, ServerOutput::held_unread);
  httplib::Client client("127.0.0.1", server.port());
  // A server that waited for its log would not answer within this time once the pipe is full.
  client.set_read_timeout(5, 0);
  client.set_write_timeout(5, 0);
  client.set_keep_alive(true);
  // Every byte of this agent is written as \xE9 in a line, so that each line takes some 40 KB
  // and a few hundred of them fill the pipe and the queue behind it.
  const httplib::Headers agent = {{"User-Agent", std::string(10'000, '\xE9')}};
  constexpr int kRequests = 400;
  for (int i = 0; i < kRequests; ++i) {
    auto result = client.Get(("/Resources/no-such-file-" + std::to_string(i) + ".png").c_str(), agent);
    ASSERT_TRUE(result) << "request " << i << ": " << httplib::to_string(result.error());
    ASSERT_EQ(result->status, 404) << "request " << i;
  }

  // The lines that could not wait are counted; the counter is one the scraper accepts.
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics) << httplib::to_string(metrics.error());
  const Exposition exposition = parse_exposition(metrics->body);
  ASSERT_EQ(exposition.error, "") << metrics->body;
  EXPECT_EQ(exposition.types.at("corvane_log_lines_dropped_total"), "counter");
  EXPECT_GT(exposition.value("corvane_log_lines_dropped_total").value_or(0), 0) << metrics->body;

  // It still stops when asked, within its stop time, though its last lines cannot be written.
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(std::chrono::seconds(20)), 0);
}

TEST(Operator, HealthzIs503WhileTheDatabaseCannotBeOpened) {
  AppFolder folder;
  folder.set("Web", "AccessLog", "off");
  folder.set("SQL Server", "Database", (folder.path() / "no such folder" / "corvane.db").string());
  TestServer server(folder);
  Browser browser(server.port());
  auto page = browser.get("healthz");
  EXPECT_EQ(page.status, 503);
  EXPECT_TRUE(page.body.starts_with("database not open: ")) << page.body;
  EXPECT_EQ(page.body.find('\n'), page.body.size() - 1) << page.body;
  // The metrics still answer, and say the pool is idle.
  auto metrics = browser.get("metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(parse_exposition(metrics.body).error, "") << metrics.body;
}

}  // namespace
}  // namespace corvane::testing
