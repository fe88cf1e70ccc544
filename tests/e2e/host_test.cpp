// The real server under connections that send nothing, and started twice on one address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/ids.h"
#include "data/password.h"
#include "host/dispatch.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

// Open connections that never send a byte, as a browser's preconnect or a small script
// holds them.
class IdleConnections {
 public:
  // The soft file-descriptor limit is raised to the hard limit so that a thousand sockets can be
  // opened. The loop stops at the first socket or connect that fails, so size() can fall short of
  // count, and callers must check it.
  IdleConnections(int port, int count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        break;
      }
      fds_.push_back(fd);
    }
  }
  // Each connection is closed only here, so all of them stay open for the whole test.
  ~IdleConnections() {
    for (int fd : fds_) ::close(fd);
  }
  std::size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

TEST(Host, AThousandIdleConnectionsDoNotStopASignedOnClient) {
  AppFolder folder;
  folder.set("Web", "SessionStore", "database");
  // Idle connections are kept far longer than the client waits for its pages, so a host
  // that gave each connection a thread would leave the client unanswered.
  folder.set("Web", "HeaderTimeout", "120");
  TestServer server(folder);
  IdleConnections idle(server.port(), 1000);
  // Requiring all 1000 connections ensures the client is tested under the full idle load, not a
  // reduced one.
  ASSERT_EQ(idle.size(), 1000u);

  Browser browser(server.port());
  browser.set_session_cookie(
      make_session(folder, {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")},
                            {"ProfileConfiguration", std::string()}}));
  // All twenty Home requests must succeed while the thousand idle connections are still open.
  for (int i = 0; i < 20; ++i) {
    auto home = browser.get(host::URLFor("Home"));
    ASSERT_EQ(home.status, 200);
    EXPECT_NE(home.body.find("Please select the Section you would like to view."), std::string::npos);
  }
}

TEST(Host, ASecondServerOnABusyAddressExitsWithTheReason) {
  AppFolder folder;
  TestServer first(folder);

  AppFolder second_folder;
  // The second server is told to listen on the exact port the first server already holds.
  second_folder.set("Web", "Listen", "127.0.0.1:" + std::to_string(first.port()));
  // The 2>&1 sends the error output into the pipe, so the reason for the failure can be read.
  std::string command = std::string(CORVANE_BINARY) + " serve --config '" + second_folder.config().string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  int status = ::pclose(pipe);
  // pclose returns a wait status. WIFEXITED rules out death by a signal, and the exit code must
  // then be 1.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find("address already in use"), std::string::npos) << output;

  // The first server goes on serving its own clients.
  Browser browser(first.port());
  EXPECT_EQ(browser.get(host::URLFor("About")).status, 200);
}

TEST(Host, ResponseHeadersOfPagesCookiesAndResources) {
  AppFolder folder;
  folder.set("Web", "SecureCookies", "true");
  add_person(folder, "ada@example.org", "Secret");
  TestServer server(folder);
  httplib::Client client("127.0.0.1", server.port());

  // The body is form-encoded, so %40 reaches the server as '@' in the login name.
  auto logon = client.Post("/corvane?WCI=Logon&WCE=OnSubmit", "LoginName=ada%40example.org&Password=secret",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(logon);
  EXPECT_EQ(logon->status, 302);
  EXPECT_EQ(logon->get_header_value("Location"), "corvane?WCI=Home");
  const std::string cookie = logon->get_header_value("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("CorvaneSession=")) << cookie;
  // Because SecureCookies is true, Secure follows the fixed attributes Path, HttpOnly and
  // SameSite.
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; Path=/; HttpOnly; SameSite=Lax; Secure");
  // The cookie value between "CorvaneSession=" and the first ';' must be 32 characters.
  EXPECT_EQ(cookie.find(';') - std::string("CorvaneSession=").size(), 32u);
  EXPECT_EQ(logon->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(logon->get_header_value("Expires"), "0");

  // Only the name=value part of the cookie is sent back, as a browser would send it.
  auto home = client.Get("/corvane?WCI=Home", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  EXPECT_EQ(home->get_header_value("Content-Type"), "text/html; charset=windows-1252");
  EXPECT_EQ(home->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(home->get_header_value("Expires"), "0");
  // A session that goes on is not sent again.
  EXPECT_FALSE(home->has_header("Set-Cookie"));

  auto logoff = client.Get("/corvane?WCI=Logoff", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(logoff);
  // Logoff clears the cookie with an empty value and Max-Age=0, keeping the same attributes as
  // when it was set.
  EXPECT_EQ(logoff->get_header_value("Set-Cookie"), "CorvaneSession=; Path=/; HttpOnly; SameSite=Lax; Secure; Max-Age=0");

  // A ".." in Resources gets 404 whether written raw, with encoded dots, or with encoded slashes,
  // just like a missing file or a path outside Resources.
  const std::pair<const char*, int> resources[] = {
      {"/Resources/IMGS/WAB.PNG", 200},
      {"/Resources/../corvane.ini", 404},
      {"/Resources/%2e%2e/corvane.ini", 404},
      {"/Resources/IMGS/%2e%2e%2f%2e%2e%2fcorvane.ini", 404},
      {"/Resources/IMGS/NO SUCH.PNG", 404},
      {"/elsewhere", 404},
      {"/favicon.ico", 204},  // asked for by every browser; answered without content or a length
  };
  for (const auto& [path, status] : resources) {
    auto answer = client.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, status) << path;
    // Content-Type is checked only for the one image that exists.
    if (status == 200) {
      EXPECT_EQ(answer->get_header_value("Content-Type"), "image/png");
    }
    if (status == 204) {
      EXPECT_FALSE(answer->has_header("Content-Length")) << path;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
