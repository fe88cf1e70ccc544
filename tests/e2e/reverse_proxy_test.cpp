// Two nodes on one PostgreSQL database behind nginx on loopback, set up as
// deploy/nginx/corvane.conf sets them up in production but over plain HTTP: requests are
// spread over both nodes, a session survives the loss of one, and only the proxy can name
// the Windows identity that the nodes believe.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/ids.h"
#include "data/password.h"
#include "host/dispatch.h"
#include "tests/data/test_db.h"
#include "tests/support/test_server.h"

namespace corvane::testing {
namespace {

using host::URLFor;

// The nginx binary: Debian installs it in /usr/sbin, which a test's PATH may lack.
std::optional<std::filesystem::path> find_nginx() {
  std::vector<std::filesystem::path> candidates = {"/usr/sbin/nginx", "/usr/local/sbin/nginx"};
  if (const char* path = std::getenv("PATH")) {
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');)
      if (!folder.empty()) candidates.push_back(std::filesystem::path(folder) / "nginx");
  }
  for (const auto& candidate : candidates)
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return std::nullopt;
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port of 127.0.0.1 that was free a moment ago; nginx binds it soon after.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// What the proxy does with the identity header on its way to a node.
enum class Identity { cleared, from_basic_authentication };

// The location of deploy/nginx/corvane.conf without TLS. The header X-Upstream tells the
// test which node answered.
std::string proxy_location(Identity identity) {
  std::string text =
      "    location / {\n"
      "      proxy_pass http://corvane;\n"
      "      proxy_http_version 1.1;\n"
      "      proxy_set_header Connection \"\";\n"
      "      proxy_set_header Host $host;\n"
      "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
      "      proxy_set_header X-Forwarded-Proto $scheme;\n";
  text += identity == Identity::cleared ? "      proxy_set_header X-Remote-User \"\";\n"
                                        : "      proxy_set_header X-Remote-User $remote_user;\n";
  text +=
      "      proxy_next_upstream error timeout;\n"
      "      add_header X-Upstream $upstream_addr always;\n"
      "    }\n";
  return text;
}

// nginx run in the foreground as a child of the test, with its configuration, pid file, logs
// and temporary files in a folder of its own, in front of the given nodes. It listens on two
// ports: one where the identity header is cleared, and one where basic authentication stands
// in for a Kerberos module and names the identity.
class Nginx {
 public:
  Nginx(const std::filesystem::path& binary, const std::vector<int>& nodes,
        const std::vector<std::pair<std::string, std::string>>& accounts) {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / ("corvane-nginx-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    // As root, nginx's workers run as nobody and read the account file themselves.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
    std::ofstream account_file(folder_ / "accounts");
    for (const auto& [name, password] : accounts) account_file << name << ":{PLAIN}" << password << "\n";
    account_file.close();
    // Another process may take a port between its choice and nginx's start: try again then.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) start(binary, nodes);
    if (pid_ <= 0) throw std::runtime_error("nginx did not start: " + error_log());
  }

  ~Nginx() {
    if (pid_ > 0) stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  int port() const { return port_; }
  int authenticating_port() const { return authenticating_port_; }

 private:
  void start(const std::filesystem::path& binary, const std::vector<int>& nodes) {
    port_ = free_port();
    authenticating_port_ = free_port();
    write_configuration(nodes);
    const std::string prefix = folder_.string() + "/";
    const std::string configuration = (folder_ / "nginx.conf").string();
    const std::string log = (folder_ / "error.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies before its destructors run takes nginx with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl(binary.c_str(), binary.c_str(), "-p", prefix.c_str(), "-c", configuration.c_str(), "-e", log.c_str(), "-g",
            "daemon off;", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      if (accepts_connections(port_) && accepts_connections(authenticating_port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    stop();
  }

  void stop() {
    // TERM is nginx's fast shutdown: the master ends its workers, then itself.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  void write_configuration(const std::vector<int>& nodes) const {
    const std::string folder = folder_.string();
    std::string text = "worker_processes 1;\npid " + folder + "/nginx.pid;\nerror_log " + folder +
                       "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      text += "  " + std::string(kind) + "_temp_path " + folder + "/" + kind + ";\n";
    text += "  upstream corvane {\n";
    // Without failure accounting a stopped node is tried and skipped at each request, so the
    // test never meets nginx's pause before it tries a failed node again.
    for (int node : nodes) text += "    server 127.0.0.1:" + std::to_string(node) + " max_fails=0;\n";
    text += "    keepalive 4;\n    keepalive_timeout 4s;\n  }\n";
    text += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n";
    text += proxy_location(Identity::cleared) + "  }\n";
    text += "  server {\n    listen 127.0.0.1:" + std::to_string(authenticating_port_) + ";\n";
    text += "    auth_basic \"Corvane\";\n    auth_basic_user_file " + folder + "/accounts;\n";
    text += proxy_location(Identity::from_basic_authentication) + "  }\n}\n";
    std::ofstream(folder_ / "nginx.conf") << text;
  }

  std::string error_log() const {
    std::ifstream in(folder_ / "error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  int authenticating_port_ = 0;
};

inline constexpr std::string_view kAda = "ada@corp.example";
inline constexpr std::string_view kAdaPassword = "Secret";

// Two nodes configured as deploy/README.md describes, one database, one person, and nginx
// in front. Members are declared in the order they start, so they stop in reverse.
class BehindNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::filesystem::path> nginx = find_nginx();
    if (!nginx) GTEST_SKIP() << "nginx is not installed";
    database_ = std::make_unique<data::testing::TestDatabase>(data::Backend::postgresql);
    for (auto& folder : folders_) {
      folder = std::make_unique<AppFolder>();
      const data::ConnectionSettings& settings = database_->settings();
      folder->set("SQL Server", "Provider", "postgresql");
      folder->set("SQL Server", "Server", settings.server);
      folder->set("SQL Server", "Port", settings.port);
      folder->set("SQL Server", "Database", settings.database);
      folder->set("SQL Server", "User ID", settings.user);
      folder->set("Web", "SessionStore", "database");
      folder->set("Web", "IdentityHeader", "X-Remote-User");
      folder->set("Web", "TrustedProxies", "127.0.0.1");
      folder->set("Jobs", "Enabled", "false");
    }
    add_ada();
    for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i] = std::make_unique<TestServer>(*folders_[i]);
    nginx_ = std::make_unique<Nginx>(*nginx, std::vector<int>{nodes_[0]->port(), nodes_[1]->port()},
                                     std::vector<std::pair<std::string, std::string>>{
                                         {std::string(kAda), "ada-at-the-proxy"}, {"eve@corp.example", "eve"}});
  }

  void add_ada() { add_person(*folders_[0], std::string(kAda), kAdaPassword, std::string(4096, '?')); }

  std::unique_ptr<data::testing::TestDatabase> database_;
  std::array<std::unique_ptr<AppFolder>, 2> folders_;
  std::array<std::unique_ptr<TestServer>, 2> nodes_;
  std::unique_ptr<Nginx> nginx_;
};

// The port of the node that answered through the proxy: the last of the addresses nginx
// tried (a stopped node comes first in the list when it was tried and skipped).
int served_by(const Browser::Page& page) {
  auto header = page.headers.find("X-Upstream");
  if (header == page.headers.end()) return 0;
  const std::string& addresses = header->second;
  return std::atoi(addresses.c_str() + addresses.rfind(':') + 1);
}

bool signed_on_home(const Browser::Page& page) {
  return page.status == 200 && page.body.find(">Dashboard</A>") != std::string::npos;
}

TEST_F(BehindNginx, RequestsReachBothNodesAndTheSessionOutlivesEither) {
  Browser browser(nginx_->port());
  auto logon = browser.post(
      URLFor("Logon", "OnSubmit"),
      {{"optAuthentication", "0"}, {"LoginName", std::string(kAda)}, {"Password", std::string(kAdaPassword)}});
  ASSERT_EQ(parse_location(logon.location).item, "Home") << logon.location;

  std::set<int> serving;
  for (int i = 0; i < 6; ++i) {
    auto home = browser.get(URLFor("Home"));
    EXPECT_TRUE(signed_on_home(home)) << home.status << " " << home.location;
    serving.insert(served_by(home));
  }
  EXPECT_EQ(serving, (std::set<int>{nodes_[0]->port(), nodes_[1]->port()}));

  // With the first node gone the second serves the session alone, whichever node made it.
  const int remaining = nodes_[1]->port();
  nodes_[0].reset();
  for (int i = 0; i < 4; ++i) {
    auto home = browser.get(URLFor("Home"));
    EXPECT_TRUE(signed_on_home(home)) << home.status << " " << home.location;
    EXPECT_EQ(served_by(home), remaining);
  }
}

// Where a request enters: the proxy that clears the identity header, the proxy that sets it
// from its own authentication, or a node directly from a trusted address (which shows that
// the header signs on when it does arrive).
enum class Door { proxy, authenticating_proxy, node };

struct IdentityCase {
  const char* what;
  Door door;
  httplib::Headers headers;
  int status;             // of the logon's answer
  std::string_view item;  // where a redirect sends the browser
};

TEST_F(BehindNginx, OnlyTheProxyNamesTheWindowsIdentity) {
  const auto as = [](const char* name, const char* password) {
    return httplib::make_basic_authentication_header(name, password);
  };
  const IdentityCase cases[] = {
      {"the header straight to a node", Door::node, {{"X-Remote-User", "ada@corp.example"}}, 302, "Home"},
      {"the client's header through the proxy", Door::proxy, {{"X-Remote-User", "ada@corp.example"}}, 302, "Logon"},
      {"its name in lower case", Door::proxy, {{"x-remote-user", "ada@corp.example"}}, 302, "Logon"},
      {"in domain form", Door::proxy, {{"X-Remote-User", "CORP\\ada"}}, 302, "Logon"},
      {"sent twice",
       Door::proxy,
       {{"X-Remote-User", "ada@corp.example"}, {"X-Remote-User", "ada@corp.example"}},
       302,
       "Logon"},
      {"the proxy's own sign-on",
       Door::authenticating_proxy,
       {as("ada@corp.example", "ada-at-the-proxy")},
       302,
       "Home"},
      {"the client's header beside the proxy's sign-on of another person",
       Door::authenticating_proxy,
       {as("eve@corp.example", "eve"), {"X-Remote-User", "ada@corp.example"}},
       302,
       "LogonUserNotFound"},
      {"the client's header without the proxy's sign-on",
       Door::authenticating_proxy,
       {{"X-Remote-User", "ada@corp.example"}},
       401,
       ""},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = c.door == Door::node                   ? nodes_[0]->port()
                     : c.door == Door::authenticating_proxy ? nginx_->authenticating_port()
                                                            : nginx_->port();
    Browser browser(port);
    auto logon = browser.post(URLFor("Logon", "OnSubmit"), {{"optAuthentication", "1"}}, c.headers);
    EXPECT_EQ(logon.status, c.status);
    EXPECT_EQ(parse_location(logon.location).item, c.item) << logon.location;
    const bool signed_on = c.item == "Home";
    EXPECT_EQ(signed_on_home(browser.get(URLFor("Home"), c.headers)), signed_on);
  }
}

}  // namespace
}  // namespace corvane::testing
