#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/database.h"
#include "host/session.h"

namespace corvane::testing {

// A temporary application folder: corvane.ini, the Resources folder of the source tree,
// and an embedded database.
class AppFolder {
 public:
  AppFolder();
  ~AppFolder();
  const std::filesystem::path& path() const { return path_; }
  // Adds or replaces settings of corvane.ini ("Section", "Name", "value").
  void set(const std::string& section, const std::string& name, const std::string& value);
  void write_file(const std::string& relative, const std::string& content);
  void remove_file(const std::string& relative);
  std::filesystem::path config() const { return path_ / "corvane.ini"; }
  // The database of this folder, created with the schema on first use.
  data::Database& database();
  // Points the folder at a PostgreSQL database (the tests' throwaway cluster) instead of the
  // SQLite file of its own.
  void use_postgresql(const data::ConnectionSettings& settings);

 private:
  void write_ini() const;
  std::filesystem::path path_;
  std::map<std::string, std::map<std::string, std::string>> ini_;
  std::unique_ptr<data::Database> database_;
};

// Who the server process runs as. A test run as root may start it as the unprivileged
// account "nobody", so that the permissions of its files apply to it as they do in service.
enum class RunAs { self, nobody };

// What becomes of the server's standard output once it has said where it listens: closed
// (its writes then fail at once), or held open and never read, so that it fills and blocks
// whoever writes to it.
enum class ServerOutput { closed, held_unread };

// The corvane binary serving an application folder on a free port of 127.0.0.1.
class TestServer {
 public:
  explicit TestServer(AppFolder& folder, RunAs run_as = RunAs::self, ServerOutput output = ServerOutput::closed);
  ~TestServer();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends the process a signal (SIGTERM asks for a graceful stop).
  void signal(int signal_number);
  // Waits up to `limit` for the process to end; gives its exit status, or -N when signal N
  // ended it, or nothing when it is still running.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  // The read end of a standard output held unread; -1 when closed.
  int output_ = -1;
};

// A browser: keeps the session cookie between requests and does not follow redirects.
class Browser {
 public:
  explicit Browser(int port);
  struct Page {
    int status = 0;
    std::string body;  // as sent (Windows-1252)
    std::string location;
    std::string content_type;
    std::string set_cookie;
    httplib::Headers headers;  // every header of the response
  };
  // target is relative to the server root, e.g. "corvane?WCI=Home". Extra headers are sent
  // as given (for example the identity header of a trusted front end).
  Page get(const std::string& target, const httplib::Headers& extra = {});
  Page post(const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields,
            const httplib::Headers& extra = {});
  // Follows a redirect. The HTTP client hands the Location header back decoded, so the URL
  // is made again from its item and event, as the page that redirected made it.
  Page follow(const Page& redirect);
  const std::string& session_cookie() const { return cookie_; }
  void set_session_cookie(std::string cookie) { cookie_ = std::move(cookie); }

 private:
  Page finish(const httplib::Result& result);
  httplib::Client client_;
  std::string cookie_;
};

// The item and decoded event of a redirect's Location (corvane?WCI=...&WCE=...).
struct Target {
  std::string item;
  std::optional<std::string> event;
};
Target parse_location(const std::string& location);

// Stores a session with these values in the folder's database (for servers configured with
// SessionStore = database) and returns its identifier for the cookie.
std::string make_session(AppFolder& folder, const host::SessionValues& values);

// Adds a person named Ada who signs on with this logon name and password, in an
// organisation and with a profile of her own (its configuration as given).
void add_person(AppFolder& folder, const std::string& logon_name, std::string_view password,
                const std::string& profile_configuration = "1");

// Runs a shell command; gives its exit status (as pclose gives it) and what it printed on
// either stream.
std::pair<int, std::string> run_command(const std::string& command);

// Lines of a page split at CR LF.
std::vector<std::string> lines_of(const std::string& body);
bool has_line(const std::string& body, const std::string& line);

}  // namespace corvane::testing
