// The real server stopped with SIGTERM: a request in progress is answered whole, new
// connections are refused, idle ones are closed, and the process ends with status 0 within
// the shutdown time, or at it when a request cannot finish.
//
// The slow request is a signed-on page whose session is kept in the database: after the
// page is made, the server writes the session's new expiry, and that write waits while the
// test holds a write transaction on the SQLite file. The test decides when the request may
// finish, so nothing depends on how fast the machine is.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// A connection of its own, to see what the server does to it.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }

  void send_text(const std::string& text) { ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

  // Everything until the server closes the connection, or until `end` has come.
  std::string read_until(std::string_view end = {}) {
    std::string received;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = n == 0;
        return received;
      }
      received.append(buffer, static_cast<std::size_t>(n));
      if (!end.empty() && received.find(end) != std::string::npos) return received;
    }
  }
  // Whether the last read_until ended because the server closed the connection (rather
  // than because nothing came within the read time).
  bool closed_by_server() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

class Shutdown : public ::testing::Test {
 protected:
  Shutdown() {
    folder.set("Web", "SessionStore", "database");
    // Long enough that an idle connection closed during the test was closed by the stop,
    // not by its own time running out.
    folder.set("Web", "KeepAliveTimeout", "60");
    folder.set("SQL Server", "Timeout", "60");
    cookie = make_session(folder, {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")},
                                   {"ProfileConfiguration", std::string()}});
  }

  std::string home_request() const {
    return "GET /" + host::URLFor("Home") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: CorvaneSession=" + cookie +
           "\r\n\r\n";
  }

  // Holds the database's write lock until release() (or the end of the test).
  void lock_database() {
    lock.emplace(folder.database().lease());
    (*lock)->begin();
    (*lock)->execute("UPDATE [Web Session] SET [Expires] = [Expires]");
  }
  void release_database() {
    (*lock)->commit();
    lock.reset();
  }

  AppFolder folder;
  std::string cookie;
  std::optional<data::Database::Lease> lock;
};

bool refuses_connections(int port) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    if (!RawConnection(port).connected()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(Shutdown, ARequestInProgressIsAnsweredWholeWhileNewAndIdleConnectionsAreTurnedAway) {
  folder.set("Web", "ShutdownTimeout", "60");
  TestServer server(folder);

  RawConnection idle(server.port());
  idle.send_text(home_request());
  const std::string first = idle.read_until("</HTML>");
  ASSERT_NE(first.find("HTTP/1.1 200"), std::string::npos) << first;
  ASSERT_NE(first.find("Connection: keep-alive"), std::string::npos);

  lock_database();
  RawConnection slow(server.port());
  slow.send_text(home_request());
  auto answer = std::async(std::launch::async, [&slow] { return slow.read_until(); });
  // The request is read and its page made at once; its session write then waits.
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout) << "the page did not wait for the database";

  server.signal(SIGTERM);
  EXPECT_TRUE(refuses_connections(server.port()));
  EXPECT_EQ(idle.read_until(), "");
  EXPECT_TRUE(idle.closed_by_server()) << "the idle keep-alive connection was left open";
  EXPECT_FALSE(server.wait_for_exit(0ms)) << "the server ended before its request was answered";

  release_database();
  const std::string response = answer.get();
  EXPECT_TRUE(slow.closed_by_server());
  EXPECT_NE(response.find("HTTP/1.1 200"), std::string::npos) << response;
  EXPECT_NE(response.find("Connection: close"), std::string::npos);
  EXPECT_NE(response.find("Please select the Section you would like to view."), std::string::npos);
  EXPECT_NE(response.find("</HTML>"), std::string::npos) << "the page was cut short";
  EXPECT_EQ(server.wait_for_exit(30s), 0);
}

TEST_F(Shutdown, ARequestThatCannotFinishIsCutOffAtTheShutdownTime) {
  folder.set("Web", "ShutdownTimeout", "1");
  TestServer server(folder);
  lock_database();
  RawConnection slow(server.port());
  slow.send_text(home_request());
  std::this_thread::sleep_for(500ms);

  const auto signalled = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_for_exit(20s), 0);
  // Well before the database would have given up on the lock (60 seconds).
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 20s);
  EXPECT_EQ(slow.read_until(), "") << "nothing of the response should have been sent";
  EXPECT_TRUE(slow.closed_by_server());
}

}  // namespace
}  // namespace corvane::testing
