/*
 * Supports tests that run the corvane binary against a throwaway application folder. AppFolder
 * builds a temporary directory with the source tree's Resources linked in and an EULA copy. Each
 * call to set rewrites corvane.ini in full. database() opens the folder's database with its schema
 * the first time it is called, reading the ini at that moment. TestServer forks and executes the
 * binary with that ini, learns the port from the first line it prints, and stops it on
 * destruction. Browser sends requests to that port with the last session cookie it received, and
 * rebuilds redirect targets through parse_location.
 */
#include "tests/support/test_server.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "data/ids.h"
#include "data/password.h"
#include "data/schema.h"
#include "data/settings.h"
#include "host/dispatch.h"
#include "host/encoding.h"

namespace corvane::testing {

AppFolder::AppFolder() {
  std::random_device random;
  // One random_device draw in the name makes it unlikely that folders of concurrent tests share a
  // directory.
  path_ = std::filesystem::temp_directory_path() / ("corvane-test-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
  // Resources is linked, not copied, so the server reads the source tree's files directly.
  std::filesystem::create_directory_symlink(std::filesystem::path(CORVANE_SOURCE_DIR) / "Resources",
                                            path_ / "Resources");
  std::filesystem::copy_file(std::filesystem::path(CORVANE_SOURCE_DIR) / "EULA.TXT", path_ / "EULA.TXT");
  set("Web", "Listen", "127.0.0.1:0");
  set("Web", "AppFolder", path_.string());
  set("Web", "Threads", "8");
  set("SQL Server", "Database", (path_ / "corvane.db").string());
}

AppFolder::~AppFolder() {
  // The database is closed before its folder, which may hold the SQLite file, is deleted.
  database_.reset();
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void AppFolder::set(const std::string& section, const std::string& name, const std::string& value) {
  ini_[section][name] = value;
  // ini_ is a std::map, so each rewrite lists sections and names alphabetically, not in the order
  // they were set.
  write_ini();
}

void AppFolder::write_ini() const {
  std::ofstream out(config());
  for (const auto& [section, values] : ini_) {
    out << "[" << section << "]\n";
    for (const auto& [name, value] : values) out << name << " = " << value << "\n";
  }
}

void AppFolder::write_file(const std::string& relative, const std::string& content) {
  // A nested path such as "a/b/c.txt" first creates a/b.
  std::filesystem::create_directories((path_ / relative).parent_path());
  // Binary mode writes the bytes of content unchanged.
  std::ofstream out(path_ / relative, std::ios::binary);
  out << content;
}

// Removing a file that does not exist just returns false.
void AppFolder::remove_file(const std::string& relative) { std::filesystem::remove(path_ / relative); }

// These settings reach database() only if they are set before its first call, since that call
// caches the connection.
void AppFolder::use_postgresql(const data::ConnectionSettings& settings) {
  set("SQL Server", "Provider", "postgresql");
  set("SQL Server", "Server", settings.server);
  set("SQL Server", "Port", settings.port);
  set("SQL Server", "Database", settings.database);
  set("SQL Server", "User ID", settings.user);
}

data::Database& AppFolder::database() {
  if (!database_) {
    // The settings are installed from the ini before the connection is opened.
    data::install_settings(data::Settings::load(config()));
    database_ = data::Database::open(data::ConnectionSettings::from_settings(path_), 1);
    // A leased connection creates the schema on this first open only.
    auto db = database_->lease();
    data::init_schema(*db);
  }
  return *database_;
}

TestServer::TestServer(AppFolder& folder, RunAs run_as, ServerOutput standard_output) {
  // The account is looked up before the fork: the child only makes system calls.
  const passwd* nobody = run_as == RunAs::nobody ? getpwnam("nobody") : nullptr;
  // Failing here, before the fork, leaves no child process behind.
  if (run_as == RunAs::nobody && nobody == nullptr) throw std::runtime_error("there is no account nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 0;
  const gid_t gid = nobody ? nobody->pw_gid : 0;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // Once both pipe descriptors are closed, the child's standard output is the only write end.
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    // Groups are dropped and the group changed before setuid, because once the user is
    // unprivileged it can no longer change them. Exit 126 or 127 prints nothing, so the parent
    // reads end-of-file and throws.
    if (nobody != nullptr && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    execl(CORVANE_BINARY, CORVANE_BINARY, "serve", "--config", folder.config().c_str(), nullptr);
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 when the child exits without printing,
  // instead of blocking.
  close(pipe_fds[1]);
  // The server prints "... listening on http://127.0.0.1:PORT/" once it accepts connections.
  std::string output;
  char buffer[256];
  // Reads until the first newline arrives; one chunk may also carry later output.
  while (output.find('\n') == std::string::npos) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  if (standard_output == ServerOutput::held_unread) output_ = pipe_fds[0];
  else close(pipe_fds[0]);
  auto at = output.find("127.0.0.1:");
  if (at == std::string::npos) {
    // The destructor does not run when the constructor throws, so the held descriptor is closed
    // here.
    if (output_ >= 0) close(output_);
    throw std::runtime_error("corvane did not start: " + output);
  }
  port_ = std::stoi(output.substr(at + 10));
}

TestServer::~TestServer() {
  // A server stopping with its output full writes what it can within its stop time; the
  // pipe is closed only once it has ended.
  struct CloseOutput {
    // Declared first so the descriptor is closed on every return path, after the child has been
    // waited for.
    int fd;
    ~CloseOutput() {
      if (fd >= 0) close(fd);
    }
  } close_output{output_};
  // pid_ is -1 once wait_for_exit has reaped the child, so no signal goes to a reused process id.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // 100 polls 50 ms apart give the server about five seconds to stop before SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

void TestServer::signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

std::optional<int> TestServer::wait_for_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // For example, a child ended by SIGKILL gives -9.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // The deadline is checked after a poll, so a zero limit still checks once.
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Browser::Browser(int port) : client_("127.0.0.1", port) {
  // Tests see each 3xx response and its Location; follow() makes the next request.
  client_.set_follow_location(false);
  // Targets are sent as written, as a browser sends a link: URLFor has encoded them already.
  client_.set_url_encode(false);
  client_.set_read_timeout(30, 0);
}

Browser::Page Browser::finish(const httplib::Result& result) {
  // Only transport failures throw; any HTTP status comes back in the page.
  if (!result) throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
  Page page;
  page.status = result->status;
  page.body = result->body;
  page.location = result->get_header_value("Location");
  page.content_type = result->get_header_value("Content-Type");
  page.set_cookie = result->get_header_value("Set-Cookie");
  page.headers = result->headers;
  if (!page.set_cookie.empty()) {
    // "CorvaneSession=abc; Path=/" gives "abc". Only the first Set-Cookie header is read, and its
    // cookie name is not checked.
    std::string pair = page.set_cookie.substr(0, page.set_cookie.find(';'));
    std::string value = pair.substr(pair.find('=') + 1);
    bool expired = page.set_cookie.find("Max-Age=0") != std::string::npos;
    // Max-Age=0 clears the stored cookie, so later requests go without one.
    cookie_ = expired ? std::string{} : value;
  }
  return page;
}

Browser::Page Browser::get(const std::string& target, const httplib::Headers& extra) {
  httplib::Headers headers = extra;
  if (!cookie_.empty()) headers.emplace("Cookie", "CorvaneSession=" + cookie_);
  return finish(client_.Get(("/" + target).c_str(), headers));
}

Browser::Page Browser::post(const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const httplib::Headers& extra) {
  httplib::Headers headers = extra;
  if (!cookie_.empty()) headers.emplace("Cookie", "CorvaneSession=" + cookie_);
  std::string body;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    for (const std::string* part : {&name, &value}) {
      // Text is converted to Windows-1252 before escaping. "é" becomes byte 0xE9 and is sent as
      // "%E9".
      for (char ch : host::utf8_to_cp1252(*part)) {
        auto c = static_cast<unsigned char>(ch);
        // In the default C locale only ASCII letters and digits pass; bytes at 128 and above are
        // percent-encoded.
        if (std::isalnum(c)) body += ch;
        else if (c == ' ') body += '+';
        else {
          body += '%';
          body += kHex[c >> 4];
          body += kHex[c & 15];
        }
      }
      // Fields ("x","1") and ("y","a b") give "x=1&y=a+b".
      if (part == &name) body += '=';
    }
  }
  return finish(client_.Post(("/" + target).c_str(), headers, body, "application/x-www-form-urlencoded"));
}

std::string make_session(AppFolder& folder, const host::SessionValues& values) {
  host::DatabaseSessionStore store(folder.database(), std::chrono::minutes(20));
  std::string id = host::new_session_id();
  store.create(id, values);
  return id;
}

Browser::Page Browser::follow(const Page& redirect) {
  Target target = parse_location(redirect.location);
  // With no event, an empty string is passed to URLFor.
  return get(host::URLFor(target.item, target.event.value_or("")));
}

Target parse_location(const std::string& location) {
  Target target;
  auto q = location.find('?');
  std::string query = q == std::string::npos ? std::string{} : location.substr(q + 1);
  // WCE is taken as the rest of the query. head stops before it so the WCI search cannot run into
  // the event. "corvane?WCI=Home&WCE=..." gives item "Home", cut at '&'.
  auto wce = query.find("WCE=");
  std::string head = wce == std::string::npos ? query : query.substr(0, wce);
  if (wce != std::string::npos) target.event = host::decode_url_text(query.substr(wce + 4), true);
  auto wci = head.find("WCI=");
  if (wci != std::string::npos) {
    std::string item = head.substr(wci + 4);
    target.item = item.substr(0, item.find('&'));
  }
  return target;
}

void add_person(AppFolder& folder, const std::string& logon_name, std::string_view password,
                const std::string& profile_configuration) {
  auto db = folder.database().lease();
  // One profile id links the Profile row to the Person; the organisation id is fresh and gets no
  // row here.
  const std::string profile = data::fnNewId();
  db->execute("INSERT INTO [Profile] ([Profile ID], [Configuration]) VALUES (?, ?)", {profile, profile_configuration});
  db->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Profile ID], [User Principle Name], "
              "[Common Name], [User Password], [Pwd Required]) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {data::fnNewId(), data::fnNewId(), profile, logon_name, std::string("Ada"),
               data::hash_password(std::string(password)), data::value_of(true)});
}

std::pair<int, std::string> run_command(const std::string& command) {
  std::string out;
  // Standard error is merged into the captured text.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[256];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // The status is a raw wait status, so WEXITSTATUS gives the command's exit code; -1 means popen
  // failed.
  const int status = pipe == nullptr ? -1 : pclose(pipe);
  return {status, out};
}

std::vector<std::string> lines_of(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Using <= keeps a trailing empty line: "a\r\nb\r\n" gives {"a","b",""}, and an empty body gives
  // one empty line.
  while (start <= body.size()) {
    auto end = body.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(body.substr(start));
      break;
    }
    lines.push_back(body.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool has_line(const std::string& body, const std::string& line) {
  for (const std::string& l : lines_of(body)) {
    // Only leading tabs are ignored. An empty or all-tab line gives npos, so an empty line
    // argument never matches.
    std::size_t tabs = l.find_first_not_of('\t');
    if (tabs != std::string::npos && l.substr(tabs) == line) return true;
  }
  return false;
}

}  // namespace corvane::testing
