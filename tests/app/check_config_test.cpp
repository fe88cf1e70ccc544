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

#include "data/database.h"
#include "data/settings.h"
#include "host/server.h"
#include "jobs/mail.h"
#include "jobs/runner.h"

namespace corvane::app {
namespace {

// One row of the table: the test writes ini as corvane.ini, sets environment for the run, calls
// check_config and compares. Expected lines may hold DIR for the case's folder. Each printed line
// must equal some whole line of the listing. The problems must appear as an ordered subsequence,
// so other lines may sit between them.
struct ConfigCase {
  const char* name;
  std::string ini;
  // Variable name and value pairs, set only while the case runs and unset by ScopedEnvironment
  // when the iteration ends.
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> printed;   // lines expected in the listing
  std::vector<std::string> problems;  // lines expected among the problems, in this order
  // The expected return of check_config. The cases use 0 when nothing is unusable and 1 otherwise.
  // A 0 here also requires the problems stream to be completely empty.
  int status;
};

// Every case runs in a folder of its own that holds corvane.ini and a Resources folder, so
// that the default AppFolder (the configuration's folder) is usable.
class ConfigFolder {
 public:
  // The random suffix keeps each case in a folder of its own. Resources is created up front so
  // that the default AppFolder, the configuration's own folder, passes its check.
  ConfigFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("corvane-check-" + std::to_string(random()));
    std::filesystem::create_directories(path_ / "Resources");
  }
  // Uses the error_code overload of remove_all so that a failed cleanup cannot throw out of a
  // destructor.
  ~ConfigFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Overwrites corvane.ini on each call. The temporary ofstream is closed at the end of the full
  // expression, so the file is complete before the returned path reaches check_config.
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
  // The third argument 1 makes setenv replace a value the variable may already have. Every name is
  // recorded so the destructor can remove it.
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      setenv(name.c_str(), value.c_str(), 1);
      names_.push_back(name);
    }
  }
  // Unsets every recorded name, so the next case sees none of this case's variables.
  ~ScopedEnvironment() {
    for (const std::string& name : names_) unsetenv(name.c_str());
  }

 private:
  std::vector<std::string> names_;
};

// Splits on newlines with getline. A trailing newline adds no empty last element, and empty text
// gives an empty vector.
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

// Lines added after kMemoryDatabase without a new [Section] header belong to SQL Server. That is
// why "Password = s3cret" becomes SQL Server.Password and "Timeout = 1m" becomes SQL
// Server.Timeout. An environment value overrides the file: Threads 16 in the file and 32 from
// CORVANE_WEB_THREADS print as 32 with the environment source. When several values are unusable, a
// count line such as "4 values are unusable" follows the individual problems.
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
     {"corvane: SQL Server.Provider = 'oracle' is unusable: it must be sqlite3 or postgresql"},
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
      "corvane: Web.HeaderTimeout = '0' is unusable: it must be a number of seconds above 0 and at most 86400",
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
    {"switches and choices in the spellings the readers take",
     kMemoryDatabase + "[Web]\nSecureCookies = yes\nSessionStore = Database\n[Jobs]\nEnabled = False\n",
     {{"CORVANE_WEB_SECURECOOKIES", "TRUE"}},
     {"Web.SecureCookies = TRUE (environment CORVANE_WEB_SECURECOOKIES)", "Web.SessionStore = Database (file)",
      "Jobs.Enabled = False (file)"},
     {},
     0},
    {"switches and choices the readers do not know",
     kMemoryDatabase + "[Web]\nSecureCookies = maybe\nSessionStore = redis\n[Jobs]\nEnabled = sometimes\n",
     {},
     {},
     {"corvane: Web.SessionStore = 'redis' is unusable: it must be memory or database",
      "corvane: Web.SecureCookies = 'maybe' is unusable: it must be true or false (or yes/no, on/off, 1/0)",
      "corvane: Jobs.Enabled = 'sometimes' is unusable: it must be true or false (or yes/no, on/off, 1/0)"},
     1},
    {"addresses that are not addresses",
     kMemoryDatabase + "[Web]\nAdminFrom = 127.0.0.1, localhost\nTrustedProxies = 10.0.0.0/8\n",
     {},
     {},
     {"corvane: Web.TrustedProxies = '10.0.0.0/8' is unusable: it must be IPv4 or IPv6 addresses separated by "
      "commas",
      "corvane: Web.AdminFrom = '127.0.0.1, localhost' is unusable: it must be IPv4 or IPv6 addresses separated by "
      "commas"},
     1},
    {"the settings added for the report engine",
     kMemoryDatabase + "[Jobs]\nHeartbeatTimeout = 1\nMaxReportRows = 250000\n[Web]\nDownloadTimeout = 7200\n",
     {},
     {"Jobs.MaxReportRows = 250000 (file)", "Web.DownloadTimeout = 7200 (file)"},
     {"corvane: Jobs.HeartbeatTimeout = '1' is unusable: it must be a whole number from 2 to 86400"},
     1},
    {"names the program does not read",
     kMemoryDatabase + "[Web]\nSecureCookie = true\n[Jobs]\nHeartbeat = 60\n",
     {},
     {},
     {"corvane: Jobs.Heartbeat in the file is not a setting the program reads",
      "corvane: Web.SecureCookie in the file is not a setting the program reads", "corvane: 2 values are unusable"},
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
  // Replaces only the first DIR, which is enough because each expected line holds at most one. For
  // example "the folder DIR/nowhere" becomes the case's temporary folder followed by /nowhere.
  if (auto at = line.find("DIR"); at != std::string::npos) line.replace(at, 3, folder.string());
  return line;
}

// Each case gets a fresh folder and environment, so no file or variable carries over from one row
// to the next.
TEST(CheckConfig, PrintsEachValueWithItsSourceAndTurnsDownUnusableOnes) {
  for (const ConfigCase& c : kCases) {
    // Labels every failure in this iteration with the case's name, since all rows share one test.
    SCOPED_TRACE(c.name);
    ConfigFolder folder;
    const std::filesystem::path config = folder.write(c.ini);
    ScopedEnvironment environment(c.environment);
    std::ostringstream out, problems;
    // On a wrong status, the whole listing and problems text are attached to the failure message
    // to show why.
    EXPECT_EQ(check_config(config, out, problems), c.status) << out.str() << problems.str();

    const std::vector<std::string> printed = lines(out.str());
    // Every case writes its file, so the first line is the bare path, without the not-found suffix
    // tested further down.
    EXPECT_EQ(printed.front(), "Configuration: " + config.string());
    for (const std::string& line : c.printed) EXPECT_TRUE(contains(printed, in_folder(line, folder.path()))) << line;
    // No secret is ever printed, whatever it is called.
    for (const std::string secret : {"s3cret", "hunter2", "relay"}) {
      EXPECT_EQ(out.str().find(secret), std::string::npos) << secret;
      EXPECT_EQ(problems.str().find(secret), std::string::npos) << secret;
    }

    // The problem lines are matched as an ordered subsequence.
    const std::vector<std::string> told = lines(problems.str());
    // from marks where the search for the next expected problem starts.
    auto from = told.begin();
    for (const std::string& line : c.problems) {
      auto found = std::find(from, told.end(), in_folder(line, folder.path()));
      EXPECT_NE(found, told.end()) << line << "\n" << problems.str();
      // Advances past a found line so the next expected line must come later. On a miss, from
      // stays put, so the remaining lines are still searched from the same point and report their
      // own failures.
      if (found != told.end()) from = found + 1;
    }
    // A passing configuration must write nothing to problems. Warnings such as the database file
    // not existing yet, or a server that does not answer, therefore belong in the listing.
    if (c.status == 0) {
      EXPECT_EQ(problems.str(), "");
    }
  }
}

// No file is ever written into the folder, so absent.ini does not exist. check_config must still
// return 0, note the absence in the header line and list the defaults.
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

// What the program would run with, for one value: the reader's own result as text.
using ReadValue = std::string (*)(const std::filesystem::path& folder);

// The readers take their input from data::installed_settings(). The table test calls check_config
// on the file first and then expects that file's values here, so each read follows a check of the
// same file. The boolean is turned into a word so every reader can be compared as text.
std::string secure_cookies(const std::filesystem::path& folder) {
  return host::WebSettings::from(data::installed_settings(), folder).secure_cookies ? "secure" : "plain";
}
// Returned as the reader stores it. "Database" reads as "database" and an unknown store as
// "memory", as the table shows.
std::string session_store(const std::filesystem::path& folder) {
  return host::WebSettings::from(data::installed_settings(), folder).session_store;
}
// The default comes out as "8" when the configured count is unusable, for example Threads = 0.
std::string threads(const std::filesystem::path& folder) {
  return std::to_string(host::WebSettings::from(data::installed_settings(), folder).threads);
}
// The count is in milliseconds: HeaderTimeout = 0.5 seconds reads as "500", and the rejected 1e300
// reads as the default "10000".
std::string header_timeout(const std::filesystem::path& folder) {
  return std::to_string(host::WebSettings::from(data::installed_settings(), folder).limits.header_timeout.count());
}
// Mapped to words so that an enabled runner ("runs") and a disabled one ("leaves") compare as
// text.
std::string jobs_enabled(const std::filesystem::path& folder) {
  return jobs::runner_settings(data::installed_settings(), folder).enabled ? "runs" : "leaves";
}
// mail_relay takes only the settings, so the folder argument goes unused.
std::string mail_port(const std::filesystem::path&) {
  return std::to_string(jobs::mail_relay(data::installed_settings()).port);
}
// from_settings takes only the folder. A rejected "1m" reads as the default 60 seconds.
std::string database_timeout(const std::filesystem::path& folder) {
  return std::to_string(data::ConnectionSettings::from_settings(folder).timeout_seconds);
}

// check-config and the reader judge a value alike: what check-config passes, the reader uses
// as written; what it calls unusable, the reader replaces by the default. The first cases
// are spellings that worked in the readers while check-config turned them down, or that
// check-config passed while the readers quietly did otherwise.
TEST(CheckConfig, JudgesEachValueAsItsReaderDoes) {
  // Each row gives the ini lines to add after kMemoryDatabase, the expected status of
  // check_config, the reader to call afterwards and the text that reader must return. Status 0
  // rows expect the written value to be used. Status 1 rows expect the reader's default, e.g.
  // Enabled = sometimes reads as "runs".
  const struct {
    const char* ini;
    int status;
    ReadValue read;
    std::string read_as;
  } cases[] = {
      {"[Web]\nSecureCookies = yes\n", 0, secure_cookies, "secure"},
      {"[Web]\nSecureCookies = TRUE\n", 0, secure_cookies, "secure"},
      {"[Web]\nSecureCookies = off\n", 0, secure_cookies, "plain"},
      {"[Jobs]\nEnabled = False\n", 0, jobs_enabled, "leaves"},
      {"[Jobs]\nEnabled = off\n", 0, jobs_enabled, "leaves"},
      {"[Jobs]\nEnabled = 0\n", 0, jobs_enabled, "leaves"},
      {"[Web]\nSessionStore = Database\n", 0, session_store, "database"},
      {"[Web]\nHeaderTimeout = 0.5\n", 0, header_timeout, "500"},
      {"[Web]\nSecureCookies = maybe\n", 1, secure_cookies, "plain"},
      {"[Jobs]\nEnabled = sometimes\n", 1, jobs_enabled, "runs"},
      {"[Web]\nSessionStore = redis\n", 1, session_store, "memory"},
      {"[Web]\nThreads = 0\n", 1, threads, "8"},
      {"[Web]\nHeaderTimeout = 1e300\n", 1, header_timeout, "10000"},
      {"[Mail]\nPort = 0\n", 1, mail_port, "25"},
      {"[SQL Server]\nTimeout = 1m\n", 1, database_timeout, "60"},
  };
  // A new folder per row, so each check_config and reader pair sees only that row's file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    ConfigFolder folder;
    // The values of every case come after the in-memory database, so the section of the
    // last case line is the one the value belongs to.
    const std::filesystem::path config = folder.write(kMemoryDatabase + c.ini);
    std::ostringstream out, problems;
    // The problems text is attached so that a wrong verdict shows which value check_config turned
    // down.
    EXPECT_EQ(check_config(config, out, problems), c.status) << problems.str();
    // Checked after check_config, whose verdict the reader must agree with, as described above.
    EXPECT_EQ(c.read(folder.path()), c.read_as);
  }
}

// The structures the readers fill start from the defaults of the catalogue, so that code that
// builds one without reading the settings (the tests, the benchmarks) runs as a default
// configuration does.
TEST(CheckConfig, TheReadersStructuresStartFromTheCataloguesDefaults) {
  // Compares each reader's result for empty settings with a default-constructed structure, field
  // by field.
  ConfigFolder folder;
  // Installs an empty Settings so that earlier tests' values cannot reach
  // ConnectionSettings::from_settings, which takes no settings argument.
  data::install_settings(data::Settings{});
  // An empty Settings gives every field the reader's default. built uses only the structure's own
  // member initializers, and the two must agree field by field.
  const host::WebSettings read = host::WebSettings::from(data::Settings{}, folder.path());
  const host::WebSettings built;
  EXPECT_EQ(read.listen_host, built.listen_host);
  EXPECT_EQ(read.listen_port, built.listen_port);
  EXPECT_EQ(read.threads, built.threads);
  EXPECT_EQ(read.db_pool, built.db_pool);
  EXPECT_EQ(read.session_timeout_minutes, built.session_timeout_minutes);
  EXPECT_EQ(read.session_store, built.session_store);
  EXPECT_EQ(read.secure_cookies, built.secure_cookies);
  EXPECT_EQ(read.trusted_proxies, built.trusted_proxies);
  EXPECT_EQ(read.identity_header, built.identity_header);
  EXPECT_EQ(read.access_log, built.access_log);
  EXPECT_EQ(read.admin_from, built.admin_from);
  EXPECT_EQ(read.shutdown_timeout, built.shutdown_timeout);
  EXPECT_EQ(read.limits.workers, built.limits.workers);
  EXPECT_EQ(read.limits.io_threads, built.limits.io_threads);
  EXPECT_EQ(read.limits.header_timeout, built.limits.header_timeout);
  EXPECT_EQ(read.limits.keep_alive_timeout, built.limits.keep_alive_timeout);
  EXPECT_EQ(read.limits.body_timeout, built.limits.body_timeout);
  EXPECT_EQ(read.limits.max_header_bytes, built.limits.max_header_bytes);
  EXPECT_EQ(read.limits.max_header_fields, built.limits.max_header_fields);
  EXPECT_EQ(read.limits.max_body_bytes, built.limits.max_body_bytes);
  EXPECT_EQ(read.limits.max_connections, built.limits.max_connections);
  EXPECT_EQ(read.limits.listen_backlog, built.limits.listen_backlog);
  EXPECT_EQ(read.limits.queue_size, built.limits.queue_size);

  // The runner's embedded mail relay is compared with a default MailRelay as well, since
  // runner_settings fills it too.
  const jobs::RunnerSettings runner = jobs::runner_settings(data::Settings{}, folder.path());
  EXPECT_EQ(runner.enabled, jobs::RunnerSettings{}.enabled);
  EXPECT_EQ(runner.job_server, jobs::RunnerSettings{}.job_server);
  EXPECT_EQ(runner.every, jobs::RunnerSettings{}.every);
  EXPECT_EQ(runner.mail.port, jobs::MailRelay{}.port);
  EXPECT_EQ(runner.mail.timeout, jobs::MailRelay{}.timeout);
  EXPECT_EQ(runner.mail.server, jobs::MailRelay{}.server);

  // Read from the empty settings installed above, so every connection field should equal the
  // struct's initializer.
  const data::ConnectionSettings connection = data::ConnectionSettings::from_settings(folder.path());
  EXPECT_EQ(connection.backend, data::ConnectionSettings{}.backend);
  EXPECT_EQ(connection.database, data::ConnectionSettings{}.database);
  EXPECT_EQ(connection.port, data::ConnectionSettings{}.port);
  EXPECT_EQ(connection.timeout_seconds, data::ConnectionSettings{}.timeout_seconds);
}

}  // namespace
}  // namespace corvane::app
