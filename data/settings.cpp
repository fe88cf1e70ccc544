/*
 * Parses INI text into a map keyed by trimmed, lower-cased section and name, and answers lookups
 * with an environment variable first, then the file value, then the caller's default. from_text
 * walks the lines while tracking the current section and hands each pair to set. One process-wide
 * instance, replaced by install_settings, serves fnGetSetting and installed_settings.
 */
#include "data/settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/text.h"

namespace corvane::data {
namespace {

std::string key_of(std::string_view section, std::string_view name) {
  // A line never holds '\n', so the separator keeps pairs apart: ("SQL Server", " Port") gives
  // "sql server\nport".
  return lower_case(trim(section)) + "\n" + lower_case(trim(name));
}

// The value text ends at a ';' comment that follows a blank, so "Listen = x ; note" reads "x".
std::string_view strip_comment(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A ';' inside a word is kept: "a;b" stays "a;b". A ';' right after '=' gives an empty value.
    if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t'))
      return value.substr(0, i);
  }
  return value;
}

Settings& process_settings() {
  // The function-local static is built on first use.
  static Settings settings;
  return settings;
}

}  // namespace

Settings Settings::from_text(std::string_view text) {
  Settings settings;
  std::string section;
  std::istringstream in{std::string(text)};
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      auto close = line.find(']');
      // "[Net] x" sets the section "Net". A line with no ']' leaves the previous section in force.
      if (close != std::string_view::npos) section = std::string(line.substr(1, close - 1));
      continue;
    }
    auto eq = line.find('=');
    // The split is at the first '=', so "a=b=c" stores "b=c". A repeated key later in the text
    // overwrites the earlier value.
    if (eq == std::string_view::npos) continue;
    std::string_view value = trim(strip_comment(line.substr(eq + 1)));
    settings.set(section, line.substr(0, eq), std::string(value));
  }
  return settings;
}

Settings Settings::load(const std::filesystem::path& ini_file) {
  std::ifstream in(ini_file, std::ios::binary);
  if (!in) return Settings{};
  std::stringstream buffer;
  buffer << in.rdbuf();
  return from_text(buffer.str());
}

std::string Settings::environment_name(std::string_view section, std::string_view name) {
  std::string out = "CORVANE_";
  auto add = [&](std::string_view part) {
    for (char c : part) {
      // Any non-alphanumeric byte becomes '_', so "a-b" and "a b" map to the same variable.
      out += std::isalnum(static_cast<unsigned char>(c))
                 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                 : '_';
    }
  };
  add(section);
  out += '_';
  add(name);
  return out;
}

std::string Settings::get(std::string_view section, std::string_view name,
                          std::string_view default_value) const {
  std::string value;
  // A variable set to an empty string still overrides the file.
  if (const char* env = std::getenv(environment_name(section, name).c_str())) {
    value = env;
  } else {
    auto it = values_.find(key_of(section, name));
    if (it == values_.end()) return std::string(default_value);
    value = it->second.value;
  }
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

SettingSource Settings::source(std::string_view section, std::string_view name) const {
  if (std::getenv(environment_name(section, name).c_str())) return SettingSource::environment;
  // Follows the same precedence as get().
  return values_.contains(key_of(section, name)) ? SettingSource::file : SettingSource::default_value;
}

void Settings::set(std::string_view section, std::string_view name, std::string value) {
  auto [it, added] = values_.try_emplace(key_of(section, name));
  // The spelling from the first set is kept; later calls replace only the value.
  if (added) it->second = {std::string(trim(section)), std::string(trim(name)), {}};
  it->second.value = std::move(value);
}

std::vector<std::pair<std::string, std::string>> Settings::names() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, entry] : values_) out.emplace_back(entry.section, entry.name);
  return out;
}

void install_settings(Settings settings) { process_settings() = std::move(settings); }
const Settings& installed_settings() { return process_settings(); }

std::string fnGetSetting(std::string_view section, std::string_view name,
                         std::string_view default_value) {
  return process_settings().get(section, name, default_value);
}

}  // namespace corvane::data
