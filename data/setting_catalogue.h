#pragma once

// The one catalogue of the settings the program reads: section, name, default, what makes a
// value usable, and one line of help. The readers (the web host, the database connection, the
// job runner, the mail relay), `corvane check-config` and the README's configuration block all
// come from this table, so that a default or a range is written once. A new setting is one new
// enumerator and one new row.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::data {

class Settings;

// One enumerator per row of kSettingCatalogue, in the same order.
enum class Setting : std::uint8_t {
  sql_provider,
  sql_server,
  sql_port,
  sql_database,
  sql_timeout,
  sql_user,
  sql_password,
  web_listen,
  web_app_folder,
  web_threads,
  web_db_pool,
  web_session_timeout,
  web_session_store,
  web_secure_cookies,
  web_trusted_proxies,
  web_identity_header,
  web_access_log,
  web_admin_from,
  web_io_threads,
  web_header_timeout,
  web_keep_alive_timeout,
  web_body_timeout,
  web_download_timeout,
  web_max_header_size,
  web_max_headers,
  web_max_body_size,
  web_max_connections,
  web_listen_backlog,
  web_queue_size,
  web_shutdown_timeout,
  jobs_enabled,
  jobs_job_server,
  jobs_poll_seconds,
  jobs_heartbeat_timeout,
  jobs_max_report_rows,
  reports_currency,
  mail_server,
  mail_port,
  mail_from,
  mail_timeout,
  mail_user,
  mail_password,
};

// How a value is written, and so which parser reads it.
enum class SettingKind : std::uint8_t {
  text,            // any text, empty included
  path,            // a file's path, relative to the configuration's folder; any text
  folder,          // a folder relative to the configuration's folder that holds Resources/
  choice,          // one of `choices` ("a|b"), letter case ignored
  flag,            // true|false, yes|no, on|off, 1|0, letter case ignored
  whole,           // a whole number from `low` to `high`
  optional_whole,  // empty, or a whole number from `low` to `high`
  seconds,         // a number of seconds above 0 and at most `high`, fractions allowed
  listen,          // host:port, the port from 0 to 65535 (0 picks a free one)
  address_list,    // IPv4 or IPv6 addresses, separated by commas or blanks
};

// Where a value may come from.
enum class SettingOrigin : std::uint8_t {
  file_or_environment,  // corvane.ini, overridden by CORVANE_<SECTION>_<NAME>
  environment_only,     // CORVANE_<SECTION>_<NAME> alone: a secret kept out of copied files
};

enum class Secrecy : std::uint8_t { shown, secret };

inline constexpr std::int64_t kIntMost = std::numeric_limits<int>::max();
inline constexpr std::int64_t kWholeMost = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kDaySeconds = 86400;

struct SettingRow {
  Setting id;
  std::string_view section;
  std::string_view name;
  std::string_view default_value;
  SettingKind kind;
  // The help line of the README's block.
  std::string_view help;
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::string_view choices = {};
  Secrecy secrecy = Secrecy::shown;
  SettingOrigin origin = SettingOrigin::file_or_environment;
  // A comment line that opens a group of rows of one section in the README's block; the rows
  // of a group have their names and help aligned.
  std::string_view group = {};
};

// Every value the program reads. The order is the order of check-config's listing and of the
// README's block.
inline constexpr SettingRow kSettingCatalogue[] = {
    {Setting::sql_provider, "SQL Server", "Provider", "sqlite3", SettingKind::choice, "sqlite3 | postgresql", 0, 0,
     "sqlite3|postgresql"},
    {Setting::sql_server, "SQL Server", "Server", "", SettingKind::text, "host or socket directory for postgresql"},
    {Setting::sql_port, "SQL Server", "Port", "", SettingKind::optional_whole,
     "postgresql's port; empty: its default (5432)", 1, 65535},
    {Setting::sql_database, "SQL Server", "Database", "Brix Talvik 2009", SettingKind::text,
     "for sqlite3 a file relative to AppFolder (\".db\" added)"},
    {Setting::sql_timeout, "SQL Server", "Timeout", "60", SettingKind::whole,
     "seconds to connect, or to wait for a busy database or pool", 1, kDaySeconds},
    {Setting::sql_user, "SQL Server", "User ID", "", SettingKind::text, "the database account"},
    {Setting::sql_password, "SQL Server", "Password", "", SettingKind::text,
     "better set as CORVANE_SQL_SERVER_PASSWORD than written here", 0, 0, "", Secrecy::secret},

    {Setting::web_listen, "Web", "Listen", "127.0.0.1:8080", SettingKind::listen, "host:port of the web server"},
    {Setting::web_app_folder, "Web", "AppFolder", ".", SettingKind::folder,
     "holds Resources/, WebRpts/ and the sqlite3 database; relative to this file's folder"},
    {Setting::web_threads, "Web", "Threads", "8", SettingKind::whole,
     "workers that run the pages (connections are not tied to them)", 1, kIntMost},
    {Setting::web_db_pool, "Web", "DbPool", "4", SettingKind::whole, "database connections held by the server", 1,
     kIntMost},
    {Setting::web_session_timeout, "Web", "SessionTimeout", "20", SettingKind::whole,
     "minutes before an idle session ends", 1, kIntMost},
    {Setting::web_session_store, "Web", "SessionStore", "memory", SettingKind::choice,
     "memory | database (several nodes on one PostgreSQL)", 0, 0, "memory|database"},
    {Setting::web_secure_cookies, "Web", "SecureCookies", "false", SettingKind::flag,
     "true behind HTTPS: the session cookie is sent over HTTPS only"},
    {Setting::web_trusted_proxies, "Web", "TrustedProxies", "", SettingKind::address_list,
     "front ends whose identity header is believed"},
    {Setting::web_identity_header, "Web", "IdentityHeader", "", SettingKind::text,
     "e.g. X-Remote-User; empty turns Windows Authentication off"},
    {Setting::web_access_log, "Web", "AccessLog", "-", SettingKind::path,
     "a line per request (combined format + milliseconds): - standard output, off, or a file (appended; "
     "relative to this file's folder)"},
    {Setting::web_admin_from, "Web", "AdminFrom", "127.0.0.1, ::1", SettingKind::address_list,
     "addresses that may read /healthz and /metrics; others get 404"},
    {Setting::web_io_threads, "Web", "IoThreads", "2", SettingKind::whole, "threads that own the sockets", 1, kIntMost,
     "", Secrecy::shown, SettingOrigin::file_or_environment,
     "Limits of the HTTP host (times in seconds, sizes in bytes)"},
    {Setting::web_header_timeout, "Web", "HeaderTimeout", "10", SettingKind::seconds,
     "a request's whole header must arrive within this", 0, kDaySeconds},
    {Setting::web_keep_alive_timeout, "Web", "KeepAliveTimeout", "5", SettingKind::seconds,
     "an open connection may wait this long for its next request", 0, kDaySeconds},
    {Setting::web_body_timeout, "Web", "BodyTimeout", "30", SettingKind::seconds,
     "to receive a request body, and to send a page", 0, kDaySeconds},
    {Setting::web_download_timeout, "Web", "DownloadTimeout", "3600", SettingKind::seconds,
     "to send the whole of one download (a CSV export, a report file)", 0, kDaySeconds},
    {Setting::web_max_header_size, "Web", "MaxHeaderSize", "16384", SettingKind::whole,
     "larger headers are answered 431", 1024, kWholeMost},
    {Setting::web_max_headers, "Web", "MaxHeaders", "100", SettingKind::whole, "more header fields are answered 431", 8,
     kWholeMost},
    {Setting::web_max_body_size, "Web", "MaxBodySize", "4194304", SettingKind::whole,
     "larger bodies, chunked or not, are answered 413", 0, kWholeMost},
    {Setting::web_max_connections, "Web", "MaxConnections", "10000", SettingKind::whole,
     "further connections wait in the listen backlog", 1, kWholeMost},
    {Setting::web_listen_backlog, "Web", "ListenBacklog", "1024", SettingKind::whole,
     "connections the system holds before accept", 1, kIntMost},
    {Setting::web_queue_size, "Web", "QueueSize", "1024", SettingKind::whole,
     "requests waiting for a worker; past it 503 with Retry-After", 0, kWholeMost},
    {Setting::web_shutdown_timeout, "Web", "ShutdownTimeout", "20", SettingKind::whole,
     "on SIGTERM/SIGINT: time for requests in progress and a report run", 0, kIntMost},

    {Setting::jobs_enabled, "Jobs", "Enabled", "true", SettingKind::flag,
     "serve runs the report tasks too; false leaves them to corvane jobs"},
    {Setting::jobs_job_server, "Jobs", "JobServer", "", SettingKind::text,
     "the [Target Job Server] name this node serves, besides the tasks of no job server; empty serves every "
     "task (a single node)"},
    {Setting::jobs_poll_seconds, "Jobs", "PollSeconds", "10", SettingKind::whole,
     "how often the runner looks for due schedules and Run now requests", 1, 3600},
    {Setting::jobs_heartbeat_timeout, "Jobs", "HeartbeatTimeout", "120", SettingKind::whole,
     "seconds (at least 2): a running run whose heartbeat is older is failed by any runner's poll", 2, kDaySeconds},
    {Setting::jobs_max_report_rows, "Jobs", "MaxReportRows", "1000000", SettingKind::whole,
     "detail rows of one report; a run past it fails", 1, 100000000},

    {Setting::reports_currency, "Reports", "Currency", "", SettingKind::text,
     "the currency reports show amounts in, for example EUR or \u20AC; empty: none"},

    {Setting::mail_server, "Mail", "Server", "", SettingKind::text,
     "the SMTP relay for mailed reports and notices; empty: mail is off"},
    {Setting::mail_port, "Mail", "Port", "25", SettingKind::whole, "the relay's port", 1, 65535},
    {Setting::mail_from, "Mail", "From", "", SettingKind::text, "the sender's address"},
    {Setting::mail_timeout, "Mail", "Timeout", "30", SettingKind::whole,
     "seconds for the connection and for the whole conversation", 1, 3600},
    {Setting::mail_user, "Mail", "User", "", SettingKind::text, "the relay's account; empty: no sign-on", 0, 0, "",
     Secrecy::secret, SettingOrigin::environment_only},
    {Setting::mail_password, "Mail", "Password", "", SettingKind::text, "the password of the relay's account", 0, 0, "",
     Secrecy::secret, SettingOrigin::environment_only},
};

inline constexpr std::size_t kSettingCount = std::size(kSettingCatalogue);

constexpr bool rows_in_enumerator_order() {
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    if (static_cast<std::size_t>(kSettingCatalogue[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_enumerator_order(), "kSettingCatalogue holds one row per Setting, in the enumerators' order");

constexpr const SettingRow& setting_row(Setting id) { return kSettingCatalogue[static_cast<std::size_t>(id)]; }

// The row of a section and name, letter case ignored; nothing for a setting not in the table.
const SettingRow* find_setting(std::string_view section, std::string_view name);

// ---------------------------------------------------------------------------------------------
// One parser per kind. Each gives nothing for a text it cannot use; the readers then take the
// default, and check-config calls the value unusable, so that both judge a value alike.

struct ListenAddress {
  std::string host;
  int port = 0;
};

std::optional<bool> parse_flag(std::string_view text);
std::optional<std::int64_t> parse_whole(const SettingRow& row, std::string_view text);
// Empty text gives an empty value; a number outside the row's range gives nothing.
std::optional<std::optional<std::int64_t>> parse_optional_whole(const SettingRow& row, std::string_view text);
std::optional<std::chrono::milliseconds> parse_seconds(const SettingRow& row, std::string_view text);
// The choice as the row spells it.
std::optional<std::string> parse_choice(const SettingRow& row, std::string_view text);
std::optional<ListenAddress> parse_listen(std::string_view text);
std::optional<std::vector<std::string>> parse_address_list(std::string_view text);

// A path as the readers take it: relative ones below the configuration's folder.
std::filesystem::path resolve_path(std::string_view text, const std::filesystem::path& config_folder);

// Why check-config calls the text unusable for the row, judged by the row's parser (and, for
// the application folder, whether it is there); empty when it is usable.
std::string setting_fault(const SettingRow& row, std::string_view text, const std::filesystem::path& config_folder);

// ---------------------------------------------------------------------------------------------
// Typed readers. A value its parser refuses is logged once per reading and replaced by the
// default; the kind of the row is checked when the program is compiled.

// The raw text in effect: the environment variable, else the file, else the default, trailing
// blanks stripped. Rows read from the environment alone never look at the file.
std::string setting_raw(const Settings& settings, const SettingRow& row);

namespace detail {
std::string read_choice(const Settings& settings, const SettingRow& row);
bool read_flag(const Settings& settings, const SettingRow& row);
std::int64_t read_whole(const Settings& settings, const SettingRow& row);
std::optional<std::int64_t> read_optional_whole(const Settings& settings, const SettingRow& row);
std::chrono::milliseconds read_seconds(const Settings& settings, const SettingRow& row);
ListenAddress read_listen(const Settings& settings, const SettingRow& row);
std::vector<std::string> read_address_list(const Settings& settings, const SettingRow& row);
}  // namespace detail

template <Setting id>
std::string setting_text(const Settings& settings) {
  constexpr SettingKind kind = setting_row(id).kind;
  static_assert(kind == SettingKind::text || kind == SettingKind::path || kind == SettingKind::folder);
  return setting_raw(settings, setting_row(id));
}

template <Setting id>
std::string setting_choice(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::choice);
  return detail::read_choice(settings, setting_row(id));
}

template <Setting id>
bool setting_flag(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::flag);
  return detail::read_flag(settings, setting_row(id));
}

template <Setting id>
std::int64_t setting_whole(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::whole);
  return detail::read_whole(settings, setting_row(id));
}

template <Setting id>
std::optional<std::int64_t> setting_optional_whole(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::optional_whole);
  return detail::read_optional_whole(settings, setting_row(id));
}

template <Setting id>
std::chrono::milliseconds setting_seconds(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::seconds);
  return detail::read_seconds(settings, setting_row(id));
}

template <Setting id>
ListenAddress setting_listen(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::listen);
  return detail::read_listen(settings, setting_row(id));
}

template <Setting id>
std::vector<std::string> setting_addresses(const Settings& settings) {
  static_assert(setting_row(id).kind == SettingKind::address_list);
  return detail::read_address_list(settings, setting_row(id));
}

// ---------------------------------------------------------------------------------------------
// The README's configuration block.

// The lines between the fences of the block, rendered from the table.
std::string settings_readme_block();
// The lines between the fences of the README's block (the first fenced block after the
// "## Configuration" heading); nothing when there is none.
std::optional<std::string> readme_settings_block(std::string_view readme);
// The README with its block replaced by the rendered one; nothing when it has no block.
std::optional<std::string> with_settings_readme_block(std::string_view readme);

}  // namespace corvane::data
