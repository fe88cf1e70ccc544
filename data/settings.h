#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::data {

// Where a value comes from.
enum class SettingSource { default_value, file, environment };

// The configuration of one process: corvane.ini, overridden per value by environment
// variables CORVANE_<SECTION>_<NAME>. Read once at start-up; a missing or unreadable file
// means that every value takes its default. The program's readers go through the typed
// accessors of data/setting_catalogue.h, which hold each default once; get() gives the text.
class Settings {
 public:
  Settings() = default;
  static Settings load(const std::filesystem::path& ini_file);
  static Settings from_text(std::string_view ini_text);

  // The stored value with trailing blanks stripped, or the default when there is none.
  std::string get(std::string_view section, std::string_view name,
                  std::string_view default_value) const;
  void set(std::string_view section, std::string_view name, std::string value);
  // Where get() takes the value from.
  SettingSource source(std::string_view section, std::string_view name) const;
  // Every section and name that holds a value, spelt as first written, in key order.
  std::vector<std::pair<std::string, std::string>> names() const;

  // The environment variable that overrides a value: CORVANE_SQL_SERVER_PASSWORD for
  // ("SQL Server", "Password").
  static std::string environment_name(std::string_view section, std::string_view name);

 private:
  struct Entry {
    std::string section, name, value;
  };
  std::map<std::string, Entry> values_;  // key: lower-case "section\nname"
};

// The process-wide settings that fnGetSetting reads; installed once at start-up.
void install_settings(Settings settings);
const Settings& installed_settings();

std::string fnGetSetting(std::string_view section, std::string_view name,
                         std::string_view default_value);

}  // namespace corvane::data
