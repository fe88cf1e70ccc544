// "corvane check-config" over a table of configurations: what it prints for each value and
// where it came from, the secrets it hides, the values it turns down and its exit status.
#include "app/check_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

struct ConfigCase {
  const char* name;
  std::string ini;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> printed;   // lines expected in the listing
  std::vector<std::string> problems;  // lines expected among the problems, in this order
  int status;
};

// Every case runs in a folder of its own that holds corvane.ini and a Resources folder, so
// that the default AppFolder (the configuration's folder) is usable.
class ConfigFolder {
 public:
  ConfigFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("corvane-check-" + std::to_string(random()));
    std::filesystem::create_directories(path_ / "Resources");
  }
  ~ConfigFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path write(const std::string& ini) const {
    std::ofstream(path_ / "corvane.ini") << ini;
    return path_ / "corvane.ini";
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables for one case and removes them after it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      setenv(name.c_str(), value.c_str(), 1);
      names_.push_back(name);
    }
  }
  ~ScopedEnvironment() {
    for (const std::string& name : names_) unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool contains(const std::vector<std::string>& all, const std::string& line) {
  return std::find(all.begin(), all.end(), line) != all.end();
}

// A database that always answers, so that the cases do not depend on a file.
const std::string kMemoryDatabase = "[SQL Server]\nDatabase = :memory:\n";

const ConfigCase kCases[] = {
    {"defaults only",
     "",
     {},
     {"Web.Listen = 127.0.0.1:8080 (default)", "Web.AppFolder = . (default)", "Web.ShutdownTimeout = 20 (default)",
      "SQL Server.Provider = sqlite3 (default)", "SQL Server.Database = Brix Talvik 2009 (default)",
      "SQL Server.Password = (default)", "Jobs.PollSeconds = 10 (default)", "Mail.Port = 25 (default)",
      "Mail.Password = (not set)",
      "Database: warning: the file DIR/Brix Talvik 2009.db does not exist yet; corvane serve creates it"},
     {},
     0},
    {"values from the file and the environment, secrets masked",
     kMemoryDatabase + "Password = s3cret\nUser ID = billing\n[Web]\nListen = 0.0.0.0:9090\nThreads = 16\n"
                       "[Jobs]\nPollSeconds = 30\n",
     {{"CORVANE_WEB_THREADS", "32"}, {"CORVANE_MAIL_USER", "relay"}, {"CORVANE_MAIL_PASSWORD", "hunter2"}},
     {"Web.Listen = 0.0.0.0:9090 (file)", "Web.Threads = 32 (environment CORVANE_WEB_THREADS)",
      "Jobs.PollSeconds = 30 (file)", "SQL Server.User ID = billing (file)", "SQL Server.Password = ******** (file)",
      "Mail.User = ******** (environment CORVANE_MAIL_USER)",
      "Mail.Password = ******** (environment CORVANE_MAIL_PASSWORD)", "Database: answers"},
     {},
     0},
    {"a database password from the environment is masked too",
     kMemoryDatabase,
     {{"CORVANE_SQL_SERVER_PASSWORD", "s3cret"}},
     {"SQL Server.Password = ******** (environment CORVANE_SQL_SERVER_PASSWORD)"},
     {},
     0},
    {"a database that does not answer is only a warning",
     "[SQL Server]\nProvider = postgresql\nServer = 127.0.0.1\nPort = 1\nTimeout = 2\n",
     {},
     {"SQL Server.Provider = postgresql (file)"},
     {},
     0},
    {"an unknown provider",
     "[SQL Server]\nProvider = oracle\n",
     {},
     {"Database: not tried, the provider is unusable"},
     {"corvane: SQL Server.Provider = 'oracle' is unusable: the provider must be sqlite3 or postgresql"},
     1},
    {"listen addresses that are not host:port",
     kMemoryDatabase + "[Web]\nListen = 127.0.0.1\n",
     {},
     {},
     {"corvane: Web.Listen = '127.0.0.1' is unusable: it must be host:port with a port from 0 to 65535"},
     1},
    {"a listen port out of range, from the environment",
     kMemoryDatabase,
     {{"CORVANE_WEB_LISTEN", "127.0.0.1:70000"}},
     {"Web.Listen = 127.0.0.1:70000 (environment CORVANE_WEB_LISTEN)"},
     {"corvane: Web.Listen = '127.0.0.1:70000' is unusable: it must be host:port with a port from 0 to 65535"},
     1},
    {"an application folder that does not exist",
     kMemoryDatabase + "[Web]\nAppFolder = nowhere\n",
     {},
     {},
     {"corvane: Web.AppFolder = 'nowhere' is unusable: the folder DIR/nowhere does not exist"},
     1},
    {"an application folder without Resources",
     kMemoryDatabase + "[Web]\nAppFolder = Resources\n",
     {},
     {},
     {"corvane: Web.AppFolder = 'Resources' is unusable: the folder DIR/Resources has no Resources folder"},
     1},
    {"numbers the readers would quietly replace by their defaults",
     kMemoryDatabase + "Timeout = 1m\n[Web]\nThreads = eight\nHeaderTimeout = 0\nMaxHeaderSize = 512\n",
     {},
     {"Web.Threads = eight (file)"},
     {"corvane: SQL Server.Timeout = '1m' is unusable: it must be a whole number from 1 to 86400",
      "corvane: Web.Threads = 'eight' is unusable: it must be a whole number of at least 1",
      "corvane: Web.HeaderTimeout = '0' is unusable: it must be a number of seconds above 0",
      "corvane: Web.MaxHeaderSize = '512' is unusable: it must be a whole number of at least 1024",
      "corvane: 4 values are unusable"},
     1},
    {"poll seconds and the mail port out of range",
     kMemoryDatabase + "[Jobs]\nPollSeconds = 0\n[Mail]\nPort = 65536\n",
     {{"CORVANE_JOBS_POLLSECONDS", "3601"}},
     {},
     {"corvane: Jobs.PollSeconds = '3601' is unusable: it must be a whole number from 1 to 3600",
      "corvane: Mail.Port = '65536' is unusable: it must be a whole number from 1 to 65535"},
     1},
    {"switches and choices the readers do not know",
     kMemoryDatabase + "[Web]\nSecureCookies = TRUE\nSessionStore = redis\n[Jobs]\nEnabled = off\n",
     {},
     {},
     {"corvane: Web.SessionStore = 'redis' is unusable: it must be memory or database",
      "corvane: Web.SecureCookies = 'TRUE' is unusable: it must be true or false",
      "corvane: Jobs.Enabled = 'off' is unusable: it must be true or false"},
     1},
    {"a mail password written in the file is not used",
     kMemoryDatabase + "[Mail]\nPassword = hunter2\n",
     {},
     {"Mail.Password = (not set)"},
     {"corvane: Mail.Password in the file is not used: it is read from CORVANE_MAIL_PASSWORD only"},
     1},
};

// Paths in the expected lines are written DIR for the case's folder.
std::string in_folder(std::string line, const std::filesystem::path& folder) {
  if (auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, folder.string());
  return line;
}

TEST(CheckConfig, PrintsEachValueWithItsSourceAndTurnsDownUnusableOnes) {
  for (const ConfigCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ConfigFolder folder;
    const std::filesystem::path config = folder.write(c.ini);
    ScopedEnvironment environment(c.environment);
    std::ostringstream out, problems;
    EXPECT_EQ(check_config(config, out, problems), c.status) << out.str() << problems.str();

    const std::vector<std::string> printed = lines(out.str());
    EXPECT_EQ(printed.front(), "Configuration: " + config.string());
    for (const std::string& line : c.printed) EXPECT_TRUE(contains(printed, in_folder(line, folder.path()))) << line;
    // No secret is ever printed, whatever it is called.
    for (const std::string secret : {"s3cret", "hunter2", "relay"}) {
      EXPECT_EQ(out.str().find(secret), std::string::npos) << secret;
      EXPECT_EQ(problems.str().find(secret), std::string::npos) << secret;
    }

    const std::vector<std::string> told = lines(problems.str());
    auto from = told.begin();
    for (const std::string& line : c.problems) {
      auto found = std::find(from, told.end(), in_folder(line, folder.path()));
      EXPECT_NE(found, told.end()) << line << "\n" << problems.str();
      if (found != told.end()) from = found + 1;
    }
    if (c.status == 0) EXPECT_EQ(problems.str(), "");
  }
}

TEST(CheckConfig, AMissingFileMeansEveryDefaultAndIsSaid) {
  ConfigFolder folder;
  std::ostringstream out, problems;
  const std::filesystem::path config = folder.path() / "absent.ini";
  EXPECT_EQ(check_config(config, out, problems), 0) << problems.str();
  const std::vector<std::string> printed = lines(out.str());
  EXPECT_EQ(printed.front(),
            "Configuration: " + config.string() + " (not found: every value not in the environment takes its default)");
  EXPECT_TRUE(contains(printed, "Web.Listen = 127.0.0.1:8080 (default)"));
}

}  // namespace
}  // namespace corvane::app
