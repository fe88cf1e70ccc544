// Large CSV exports read slowly by many browsers at once, through the real corvane binary: the
// readers hold neither a worker nor a database connection while they read, so a signed-on
// person's pages keep answering; each reader gets the whole file, or is cut off at the one
// deadline for the whole download, and the server lets go of every spooled file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/datetime.h"
#include "host/dispatch.h"
#include "tests/data/test_db.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPassword = "Reader-1";
constexpr auto kDownloadTimeout = 15s;
constexpr std::size_t kCalls = 100'000;

// The unnamed temporary files that the process holds open: its spooled downloads.
int open_spool_files(pid_t pid) {
  int count = 0;
  const std::string folder = std::filesystem::temp_directory_path().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
    if (!unreadable && target.starts_with(folder) && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

// Calls of today for the person, enough of them for an export of about 20 MB.
void add_calls(AppFolder& folder, const std::string& logon_name) {
  auto db = folder.database().lease();
  const auto person = db->query_one("SELECT [Person ID], [Organisation ID] FROM [Person] WHERE [User Principle Name] = ?",
                                    {logon_name});
  ASSERT_TRUE(person);
  const std::string person_id = person->text("Person ID");
  const std::string organisation_id = person->text("Organisation ID");
  const data::DateTime today = data::DateTime::now().date_only();
  const std::string description(70, 'd');
  auto insert = db->bulk_insert("Call Detail Record",
                                {"Row ID", "Organisation ID", "Chargee Indicator Linked Person", "Date/Time Origination",
                                 "Contact Number", "Contact Description", "Direction", "Answer Status", "Internal",
                                 "Connected Duration", "Chargee Indicator Charge"});
  for (std::size_t i = 1; i <= kCalls; ++i) {
    insert->add({static_cast<std::int64_t>(i), organisation_id, person_id,
                 today.add_seconds(static_cast<std::int64_t>(i % 86'000)), "+47223" + std::to_string(10'000 + i),
                 description + std::to_string(i), std::int64_t{1 + static_cast<std::int64_t>(i % 2)}, std::int64_t{2},
                 std::int64_t{1}, static_cast<std::int64_t>(i % 3600), 0.25});
  }
  insert->finish();
}

std::string export_request(const std::string& cookie) {
  const std::string form = "QuickViewTypeID=Calls&cboPeriod=Today&btnDownload=Download+CSV";
  return "POST /" + host::URLFor("QuickViewExport", "OnSubmit") +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: CorvaneSession=" + cookie +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
         "\r\n\r\n" + form;
}

// What one slow reader saw.
struct Reading {
  std::string head;
  std::size_t body_bytes = 0;
  bool same_bytes = true;  // every byte that came matched the whole file at its place
  bool closed = false;     // the server ended the connection
  Clock::duration head_after{};
  Clock::duration cut_after_head{};
};

// Reads an export a piece at a time with a pause after each piece, through a small receive
// buffer so that the server's sending waits for it; once past the deadline (and some) it
// takes whatever the server still sends at full speed, so that a server that did not cut it
// off gives the whole file.
Reading read_slowly(int port, const std::string& request, std::chrono::milliseconds pause, const std::string& whole,
                    std::atomic<int>& heads) {
  Reading reading;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int receive_buffer = 32 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto asked = Clock::now();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    reading.same_bytes = false;
    return reading;
  }
  // Body bytes are compared with the whole file at their place as they come.
  auto take = [&reading, &whole](std::string_view body) {
    if (reading.body_bytes + body.size() > whole.size() ||
        std::memcmp(whole.data() + reading.body_bytes, body.data(), body.size()) != 0)
      reading.same_bytes = false;
    reading.body_bytes += body.size();
  };
  char buffer[8 * 1024];
  bool in_body = false;
  Clock::time_point head_at{};
  const auto give_up = asked + 120s;
  while (Clock::now() < give_up && !(in_body && reading.body_bytes >= whole.size())) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      reading.closed = true;
      break;
    }
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    if (in_body) {
      take(got);
      if (Clock::now() - head_at < kDownloadTimeout + 500ms) std::this_thread::sleep_for(pause);
      continue;
    }
    reading.head.append(got);
    const std::size_t end = reading.head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    in_body = true;
    head_at = Clock::now();
    reading.head_after = head_at - asked;
    ++heads;
    take(std::string_view(reading.head).substr(end + 4));
    reading.head.resize(end + 4);
  }
  if (in_body) reading.cut_after_head = Clock::now() - head_at;
  ::close(fd);
  return reading;
}

std::string header_value(const std::string& head, const std::string& name) {
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

class QuickViewDownloads : public ::testing::TestWithParam<data::Backend> {};

TEST_P(QuickViewDownloads, EightSlowReadersOfALargeExportDoNotStarveThePages) {
  AppFolder folder;
  std::optional<data::testing::TestDatabase> shared;
  if (GetParam() == data::Backend::postgresql) {
    shared.emplace(data::Backend::postgresql);
    folder.use_postgresql(shared->settings());
  }
  // Fewer connections than readers, as many workers as readers: a reader that held either
  // while it read, or an export that held one while it waited to be written, would leave the
  // pages nothing.
  folder.set("Web", "DbPool", "2");
  folder.set("Web", "Threads", "8");
  folder.set("Web", "DownloadTimeout", std::to_string(kDownloadTimeout.count()));
  folder.set("Web", "AccessLog", "off");
  add_person(folder, "reader@example.org", kPassword);
  add_calls(folder, "reader@example.org");
  TestServer server(folder);

  Browser browser(server.port());
  const auto logon = browser.post(host::URLFor("Logon", "OnSubmit"), {{"optAuthentication", "0"},
                                                                      {"LoginName", "reader@example.org"},
                                                                      {"Password", std::string(kPassword)}});
  ASSERT_EQ(parse_location(logon.location).item, "Home");
  const std::string list_target = host::URLFor("QuickViewResults", "Calls+Today+greaterthan_01-01-1900_00:00:00_0");
  ASSERT_EQ(browser.get(host::URLFor("Home")).status, 200);
  ASSERT_EQ(browser.get(list_target).status, 200);

  // The whole file, read at once, to compare the slow readers' bytes with.
  const auto whole = browser.post(host::URLFor("QuickViewExport", "OnSubmit"),
                                  {{"QuickViewTypeID", "Calls"}, {"cboPeriod", "Today"}, {"btnDownload", "Download CSV"}});
  ASSERT_EQ(whole.status, 200);
  ASSERT_GT(whole.body.size(), 18'000'000u);
  ASSERT_TRUE(whole.body.starts_with("\xEF\xBB\xBFRow ID,Date/Time Origination"));
  EXPECT_EQ(open_spool_files(server.pid()), 0);

  // Four readers that finish well within the deadline (8 KB every 2 ms at most), four that
  // cannot and are cut off (8 KB every 20 ms at most: 6 MB before the deadline).
  const std::string request = export_request(browser.session_cookie());
  constexpr int kReaders = 8;
  std::atomic<int> heads{0};
  std::atomic<int> finished{0};
  std::vector<Reading> readings(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    const auto pause = i % 2 == 0 ? 2ms : 20ms;
    readers.emplace_back([&, i, pause] {
      readings[i] = read_slowly(server.port(), request, pause, whole.body, heads);
      ++finished;
    });
  }

  // The pages, one after the other, while the readers read: first while the exports are
  // written (one at a time, on one connection of the two), then while every reader is
  // reading and the exports' files are all that is left of them.
  std::vector<double> while_written, while_read;
  int files_while_read = -1;
  const auto started = Clock::now();
  while (finished < kReaders && Clock::now() - started < kDownloadTimeout + 60s) {
    const bool all_reading = heads == kReaders;
    if (all_reading && files_while_read < 0) files_while_read = open_spool_files(server.pid());
    for (const std::string& target : {host::URLFor("Home"), list_target}) {
      const auto asked = Clock::now();
      const auto page = browser.get(target);
      const double took = milliseconds(Clock::now() - asked);
      EXPECT_EQ(page.status, 200) << target;
      (all_reading ? while_read : while_written).push_back(took);
    }
    std::this_thread::sleep_for(200ms);
  }
  for (auto& reader : readers) reader.join();

  ASSERT_FALSE(while_read.empty()) << "the readers never all got their heads";
  const double slowest_read = *std::max_element(while_read.begin(), while_read.end());
  const double slowest_written = while_written.empty() ? 0 : *std::max_element(while_written.begin(), while_written.end());
  std::printf("pages: %zu while the exports were written (slowest %.0f ms), %zu while all %d readers read (slowest "
              "%.0f ms); %d spooled files while read\n",
              while_written.size(), slowest_written, while_read.size(), kReaders, slowest_read, files_while_read);
  for (double took : while_written) EXPECT_LT(took, 1000.0);
  for (double took : while_read) EXPECT_LT(took, 1000.0);
  // One file for each download not yet whole (a quick reader may be done already).
  EXPECT_GE(files_while_read, 1);
  EXPECT_LE(files_while_read, kReaders);

  for (int i = 0; i < kReaders; ++i) {
    const Reading& r = readings[i];
    SCOPED_TRACE("reader " + std::to_string(i));
    std::printf("reader %d: head after %.0f ms, %zu of %zu bytes, ended %.1f s after its head\n", i,
                milliseconds(r.head_after), r.body_bytes, whole.body.size(), milliseconds(r.cut_after_head) / 1000);
    EXPECT_TRUE(r.head.starts_with("HTTP/1.1 200 ")) << r.head;
    EXPECT_EQ(header_value(r.head, "Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(header_value(r.head, "Content-Length"), std::to_string(whole.body.size()));
    EXPECT_EQ(header_value(r.head, "Content-Disposition"), whole.headers.find("Content-Disposition")->second);
    EXPECT_EQ(header_value(r.head, "X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(r.same_bytes);
    if (i % 2 == 0) {
      EXPECT_EQ(r.body_bytes, whole.body.size());
    } else {
      // Cut at the deadline, not before it and not long after.
      EXPECT_TRUE(r.closed);
      EXPECT_LT(r.body_bytes, whole.body.size());
      EXPECT_GE(r.cut_after_head, kDownloadTimeout - 1s);
      EXPECT_LT(r.cut_after_head, kDownloadTimeout + 5s);
    }
  }
  // Every spooled file has gone with its download.
  const auto until = Clock::now() + 3s;
  while (open_spool_files(server.pid()) > 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(open_spool_files(server.pid()), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, QuickViewDownloads,
                         ::testing::Values(data::Backend::sqlite, data::Backend::postgresql),
                         [](const auto& info) {
                           return info.param == data::Backend::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace corvane::testing
