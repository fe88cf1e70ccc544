#include "app/check_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "data/database.h"
#include "data/setting_catalogue.h"
#include "data/settings.h"

namespace corvane::app {
namespace {

inline constexpr std::string_view kMask = "********";

struct Shown {
  std::string value;
  std::string source;
};

Shown shown(const data::Settings& settings, const data::SettingRow& row) {
  const std::string variable = data::Settings::environment_name(row.section, row.name);
  if (row.origin == data::SettingOrigin::environment_only) {
    const char* set = std::getenv(variable.c_str());
    if (set == nullptr) return {"", "not set"};
    return {*set == '\0' ? "" : std::string(kMask), "environment " + variable};
  }
  std::string value = data::setting_raw(settings, row);
  if (row.secrecy == data::Secrecy::secret && !value.empty()) value = kMask;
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
  if (!connection.unknown_provider.empty()) {
    out << "Database: not tried, the provider is unusable\n";
    return;
  }
  if (connection.backend == data::Backend::sqlite && connection.database != ":memory:") {
    const std::filesystem::path file = connection.connect_string();
    if (std::error_code error; !std::filesystem::exists(file, error)) {
      out << "Database: warning: the file " << file.string() << " does not exist yet; corvane serve creates it\n";
      return;
    }
  }
  try {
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
  const bool found = std::filesystem::is_regular_file(config, missing);
  out << "Configuration: " << config.string()
      << (found ? "" : " (not found: every value not in the environment takes its default)") << "\n";
  data::install_settings(data::Settings::load(config));
  const data::Settings& settings = data::installed_settings();
  const std::filesystem::path config_folder = config.parent_path();

  int unusable = 0;
  for (const data::SettingRow& row : data::kSettingCatalogue) {
    const Shown value = shown(settings, row);
    out << row.section << "." << row.name << " =" << (value.value.empty() ? "" : " ") << value.value << " ("
        << value.source << ")\n";
    // The account of the mail relay is never taken from the file, so one written there is
    // pointed out rather than silently ignored.
    if (row.origin == data::SettingOrigin::environment_only) {
      if (settings.source(row.section, row.name) == data::SettingSource::file) {
        problems << "corvane: " << row.section << "." << row.name << " in the file is not used: it is read from "
                 << data::Settings::environment_name(row.section, row.name) << " only\n";
        ++unusable;
      }
      continue;
    }
    // Judged by the parser that the reader uses, so that what is called unusable here is
    // exactly what the reader would replace by its default.
    const std::string raw = data::setting_raw(settings, row);
    if (const std::string fault = data::setting_fault(row, raw, config_folder); !fault.empty()) {
      const bool masked = row.secrecy == data::Secrecy::secret;
      problems << "corvane: " << row.section << "." << row.name << " = '" << (masked ? std::string(kMask) : raw)
               << "' is unusable: " << fault << "\n";
      ++unusable;
    }
  }

  // A name the program does not read (a misspelling, a setting of another version) would be
  // ignored without a word, leaving in effect a value other than the one written.
  for (const auto& [section, name] : settings.names()) {
    if (data::find_setting(section, name) != nullptr) continue;
    problems << "corvane: " << section << "." << name << " in the file is not a setting the program reads\n";
    ++unusable;
  }

  const std::filesystem::path app_folder =
      data::resolve_path(data::setting_text<data::Setting::web_app_folder>(settings), config_folder);
  try_database(app_folder.lexically_normal(), out);
  if (unusable > 0) {
    problems << "corvane: " << unusable << (unusable == 1 ? " value is" : " values are") << " unusable\n";
    return 1;
  }
  return 0;
}

int write_readme_block(const std::filesystem::path& readme, std::ostream& problems) {
  std::ifstream in(readme, std::ios::binary);
  if (!in) {
    problems << "corvane: " << readme.string() << " cannot be read\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const std::optional<std::string> rewritten = data::with_settings_readme_block(text.str());
  if (!rewritten) {
    problems << "corvane: " << readme.string() << " has no fenced block under \"## Configuration\"\n";
    return 1;
  }
  if (*rewritten == text.str()) return 0;
  std::ofstream(readme, std::ios::binary | std::ios::trunc) << *rewritten;
  return 0;
}

}  // namespace corvane::app
