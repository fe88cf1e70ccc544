/*
 * Checks every setting the program reads against the rule its reader applies, prints the value in
 * effect and where it comes from, then probes the database. check_config loads and installs the
 * settings, then walks kSettings: for each row, shown works out the printed value (masked for
 * secrets) and its source, and fault_of judges the raw value by the row's Kind and bounds, with
 * range_text wording the bounds. Settings read from the environment only are judged just by
 * whether the file also holds them. try_database then opens a one-connection pool and runs one
 * query; its outcome is printed to out and never changes the exit status.
 */
#include "app/check_config.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "data/database.h"
#include "data/settings.h"
#include "data/text.h"

namespace corvane::app {
namespace {

// Doubles as a marker: range_text treats a high bound equal to kIntMax or kLongMax as having no
// upper limit.
inline constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
inline constexpr std::int64_t kLongMax = std::numeric_limits<std::int64_t>::max();
// Replaces any non-empty secret whatever its length, so neither the value nor its length is shown.
inline constexpr std::string_view kMask = "********";

// How a value is read, and so what makes it unusable.
enum class Kind {
  text,
  secret,          // shown masked
  environment_secret,  // read from the environment alone, shown masked
  provider,        // sqlite3 | postgresql
  listen,          // host:port
  app_folder,      // an existing folder with Resources below it
  whole,           // a whole number from low to high
  optional_whole,  // empty, or a whole number from low to high
  seconds,         // a number of seconds above 0, fractions allowed
  flag,            // true | false
  session_store,   // memory | database
};

// low and high are read only for whole and optional_whole rows; the other rows leave them at zero.
struct SettingRow {
  std::string_view section;
  std::string_view name;
  std::string_view default_value;
  Kind kind;
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// Every value the program reads, with the default its reader takes and the range within
// which the reader uses the value as written (outside it, the readers quietly fall back to
// the default or to the nearest bound, which is what this command exists to point out).
inline constexpr SettingRow kSettings[] = {
    {"SQL Server", "Provider", "sqlite3", Kind::provider},
    {"SQL Server", "Server", "", Kind::text},
    {"SQL Server", "Port", "", Kind::optional_whole, 1, 65535},
    {"SQL Server", "Database", "Brix Talvik 2009", Kind::text},
    {"SQL Server", "Timeout", "60", Kind::whole, 1, 86400},
    {"SQL Server", "User ID", "", Kind::text},
    {"SQL Server", "Password", "", Kind::secret},
    {"Web", "Listen", "127.0.0.1:8080", Kind::listen},
    {"Web", "AppFolder", ".", Kind::app_folder},
    {"Web", "Threads", "8", Kind::whole, 1, kIntMax},
    {"Web", "DbPool", "4", Kind::whole, 1, kIntMax},
    {"Web", "SessionTimeout", "20", Kind::whole, 1, kIntMax},
    {"Web", "SessionStore", "memory", Kind::session_store},
    {"Web", "SecureCookies", "false", Kind::flag},
    {"Web", "TrustedProxies", "", Kind::text},
    {"Web", "IdentityHeader", "", Kind::text},
    {"Web", "IoThreads", "2", Kind::whole, 1, kIntMax},
    {"Web", "HeaderTimeout", "10", Kind::seconds},
    {"Web", "KeepAliveTimeout", "5", Kind::seconds},
    {"Web", "BodyTimeout", "30", Kind::seconds},
    {"Web", "DownloadTimeout", "3600", Kind::seconds},
    {"Web", "MaxHeaderSize", "16384", Kind::whole, 1024, kLongMax},
    {"Web", "MaxHeaders", "100", Kind::whole, 8, kLongMax},
    {"Web", "MaxBodySize", "4194304", Kind::whole, 0, kLongMax},
    {"Web", "MaxConnections", "10000", Kind::whole, 1, kLongMax},
    {"Web", "ListenBacklog", "1024", Kind::whole, 1, kIntMax},
    {"Web", "QueueSize", "1024", Kind::whole, 0, kLongMax},
    {"Web", "ShutdownTimeout", "20", Kind::whole, 0, kIntMax},
    {"Web", "AccessLog", "-", Kind::text},
    {"Web", "AdminFrom", "127.0.0.1, ::1", Kind::text},
    {"Jobs", "Enabled", "true", Kind::flag},
    {"Jobs", "JobServer", "", Kind::text},
    {"Jobs", "PollSeconds", "10", Kind::whole, 1, 3600},
    {"Mail", "Server", "", Kind::text},
    {"Mail", "Port", "25", Kind::whole, 1, 65535},
    {"Mail", "From", "", Kind::text},
    {"Mail", "Timeout", "30", Kind::whole, 1, 3600},
    {"Mail", "User", "", Kind::environment_secret},
    {"Mail", "Password", "", Kind::environment_secret},
};

// For example, low 1 and high 65535 give "a whole number from 1 to 65535", while low 1024 and high
// kLongMax give "a whole number of at least 1024".
std::string range_text(const SettingRow& row) {
  std::string text = "a whole number ";
  if (row.high == kIntMax || row.high == kLongMax) return text + "of at least " + std::to_string(row.low);
  return text + "from " + std::to_string(row.low) + " to " + std::to_string(row.high);
}

// from_chars must consume the whole text: "1.5" gives 1.5, but "1.5s" stops at 's' and gives
// nothing. A leading space or '+' is refused too, since from_chars accepts neither.
std::optional<double> decimal(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What makes the value unusable; empty when it is usable.
std::string fault_of(const SettingRow& row, const std::string& value, const std::filesystem::path& config_folder) {
  // Free text and both secret kinds are never judged, so they always count as usable.
  switch (row.kind) {
    case Kind::text:
    case Kind::secret:
    case Kind::environment_secret: return {};
    case Kind::provider:
      if (data::same_text(value, "sqlite3") || data::same_text(value, "postgresql")) return {};
      return "the provider must be sqlite3 or postgresql";
    case Kind::listen: {
      // The last colon separates the port, so "::1:8080" keeps "::1" as the host and 8080 as the
      // port. A colon at 0 means the host is empty, as in ":8080", which is refused. Port 0 is
      // accepted.
      const std::size_t colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0 || !data::whole_number(value.substr(colon + 1), 0, 65535))
        return "it must be host:port with a port from 0 to 65535";
      return {};
    }
    case Kind::app_folder: {
      // A relative folder is resolved against the folder holding the configuration file, not the
      // working directory. For example, "." with /etc/corvane/corvane.ini gives /etc/corvane.
      const std::filesystem::path folder = std::filesystem::path(value).is_absolute()
                                               ? std::filesystem::path(value)
                                               : (config_folder / value).lexically_normal();
      // Through the error_code overloads, a folder that cannot be examined reads as absent and
      // yields the message instead of throwing.
      std::error_code error;
      if (!std::filesystem::is_directory(folder, error)) return "the folder " + folder.string() + " does not exist";
      if (!std::filesystem::is_directory(folder / "Resources", error))
        return "the folder " + folder.string() + " has no Resources folder";
      return {};
    }
    case Kind::whole:
      return data::whole_number(value, row.low, row.high) ? std::string() : "it must be " + range_text(row);
    case Kind::optional_whole:
      if (value.empty() || data::whole_number(value, row.low, row.high)) return {};
      return "it must be empty or " + range_text(row);
    case Kind::seconds:
      if (auto seconds = decimal(value); seconds && *seconds > 0) return {};
      return "it must be a number of seconds above 0";
    case Kind::flag:
      // Only these four exact spellings pass, so "True" or "yes" is reported.
      if (value == "true" || value == "false" || value == "1" || value == "0") return {};
      return "it must be true or false";
    case Kind::session_store:
      if (value == "memory" || value == "database") return {};
      return "it must be memory or database";
  }
  // Reached only for a value outside the enumerators listed in the switch.
  return {};
}

struct Shown {
  std::string value;
  std::string source;
};

// Environment-only secrets bypass the settings and come straight from getenv. An unset variable
// shows as "not set", and one set to empty shows an empty value without the mask, so that the
// emptiness stays visible. Every other row is read through the settings with the row's default,
// and its source is named by the settings.
Shown shown(const data::Settings& settings, const SettingRow& row) {
  const std::string variable = data::Settings::environment_name(row.section, row.name);
  if (row.kind == Kind::environment_secret) {
    const char* set = std::getenv(variable.c_str());
    if (set == nullptr) return {"", "not set"};
    return {*set == '\0' ? "" : std::string(kMask), "environment " + variable};
  }
  std::string value = settings.get(row.section, row.name, row.default_value);
  // An empty secret is left empty so that a missing password is visible in the listing.
  if (row.kind == Kind::secret && !value.empty()) value = kMask;
  switch (settings.source(row.section, row.name)) {
    case data::SettingSource::environment: return {value, "environment " + variable};
    case data::SettingSource::file: return {value, "file"};
    case data::SettingSource::default_value: break;
  }
  return {value, "default"};
}

// Whether the database answers; a warning when it does not, since the server starts
// without it. An SQLite file that is not there yet is not created here: serve creates it.
void try_database(const std::filesystem::path& app_folder, std::ostream& out) {
  const data::ConnectionSettings connection = data::ConnectionSettings::from_settings(app_folder);
  // A non-empty unknown_provider means the provider is unusable; the settings loop has already
  // counted that fault.
  if (!connection.unknown_provider.empty()) {
    out << "Database: not tried, the provider is unusable\n";
    return;
  }
  // An in-memory SQLite database has no file to look for. For any other SQLite database,
  // connect_string is taken as the file's path.
  if (connection.backend == data::Backend::sqlite && connection.database != ":memory:") {
    const std::filesystem::path file = connection.connect_string();
    if (std::error_code error; !std::filesystem::exists(file, error)) {
      out << "Database: warning: the file " << file.string() << " does not exist yet; corvane serve creates it\n";
      return;
    }
  }
  try {
    // One connection is enough for the single probe query.
    std::unique_ptr<data::Database> database = data::Database::open(connection, 1);
    auto db = database->lease();
    db->query_one("SELECT 1");
    out << "Database: answers\n";
  } catch (const data::DbError& error) {
    out << "Database: warning: it does not answer: " << error.description() << "\n";
  } catch (const std::exception& error) {
    out << "Database: warning: it does not answer: " << error.what() << "\n";
  }
}

}  // namespace

int check_config(const std::filesystem::path& config_file, std::ostream& out, std::ostream& problems) {
  const std::filesystem::path config = std::filesystem::absolute(config_file);
  std::error_code missing;
  // A missing file is not an error here: the run goes on with defaults and environment values.
  const bool found = std::filesystem::is_regular_file(config, missing);
  out << "Configuration: " << config.string()
      << (found ? "" : " (not found: every value not in the environment takes its default)") << "\n";
  // The loaded settings are installed first, so installed_settings returns them in the next line.
  data::install_settings(data::Settings::load(config));
  const data::Settings& settings = data::installed_settings();
  const std::filesystem::path config_folder = config.parent_path();

  int unusable = 0;
  for (const SettingRow& row : kSettings) {
    const Shown value = shown(settings, row);
    // An empty value prints without a trailing space, as "Section.Name = (default)".
    out << row.section << "." << row.name << " =" << (value.value.empty() ? "" : " ") << value.value << " ("
        << value.source << ")\n";
    // The account of the mail relay is never taken from the file, so one written there is
    // pointed out rather than silently ignored.
    if (row.kind == Kind::environment_secret) {
      // For these rows, only a value written in the file is a fault; it is counted as unusable
      // because it would be ignored.
      if (settings.source(row.section, row.name) == data::SettingSource::file) {
        problems << "corvane: " << row.section << "." << row.name << " in the file is not used: it is read from "
                 << data::Settings::environment_name(row.section, row.name) << " only\n";
        ++unusable;
      }
      continue;
    }
    // The raw value, not the masked one from shown, is judged; the message below masks it again
    // for secrets.
    const std::string raw = settings.get(row.section, row.name, row.default_value);
    if (const std::string fault = fault_of(row, raw, config_folder); !fault.empty()) {
      const bool masked = row.kind == Kind::secret;
      problems << "corvane: " << row.section << "." << row.name << " = '" << (masked ? std::string(kMask) : raw)
               << "' is unusable: " << fault << "\n";
      ++unusable;
    }
  }

  // Resolved the same way as in fault_of. The probe runs even when the folder was reported
  // unusable.
  std::filesystem::path app_folder = settings.get("Web", "AppFolder", ".");
  if (!app_folder.is_absolute()) app_folder = config_folder / app_folder;
  try_database(app_folder.lexically_normal(), out);
  // Only setting faults decide the exit status; the database probe's warning never does. For
  // example, 1 prints "1 value is unusable" and 3 prints "3 values are unusable".
  if (unusable > 0) {
    problems << "corvane: " << unusable << (unusable == 1 ? " value is" : " values are") << " unusable\n";
    return 1;
  }
  return 0;
}

}  // namespace corvane::app
