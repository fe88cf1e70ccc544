/*
 * Turns the catalogue's rows into typed values, and renders the catalogue as the README's
 * configuration block. setting_raw picks the text in effect, one parser per kind judges it, and
 * read_parsed falls back to the parsed default with a logged line when the parser refuses it.
 * setting_fault runs the same parsers, so check-config and the readers judge a value alike. The
 * second half writes each section's rows with names aligned per group and help wrapped, then
 * splices that text between the fences found after the Configuration heading.
 */
#include "data/setting_catalogue.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>

#include "data/logging.h"
#include "data/settings.h"
#include "data/text.h"

namespace corvane::data {
namespace {

// The spellings of a switch; letter case is ignored.
struct FlagSpelling {
  std::string_view text;
  bool value;
};
// Compared after trimming, by same_text; any other spelling, the empty text included, gives
// nothing.
inline constexpr FlagSpelling kFlagSpellings[] = {
    {"true", true},   {"yes", true}, {"on", true},   {"1", true},
    {"false", false}, {"no", false}, {"off", false}, {"0", false},
};

bool is_address(const std::string& text) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// An upper bound of either maximum is treated as no limit: low 1 with high kIntMost gives "a whole
// number of at least 1", low 1 with high 65535 gives "a whole number from 1 to 65535".
std::string range_text(const SettingRow& row) {
  std::string text = "a whole number ";
  if (row.high == kIntMost || row.high == kWholeMost) return text + "of at least " + std::to_string(row.low);
  return text + "from " + std::to_string(row.low) + " to " + std::to_string(row.high);
}

// Joins the choices with commas and " or " before the last: "memory|database" gives "memory or
// database", "a|b|c" gives "a, b or c".
std::string choices_text(const SettingRow& row) {
  std::string text;
  const std::vector<std::string_view> choices = split(row.choices, '|');
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i];
  }
  return text;
}

// A value the parser refused: said in the error log, since the program goes on with the
// default rather than refusing to start.
void log_refused(const SettingRow& row, std::string_view text) {
  std::string line = "corvane: [";
  line += row.section;
  line += "] ";
  line += row.name;
  line += " = '";
  // A secret row's text is masked, so a refused password never reaches the log.
  line += row.secrecy == Secrecy::secret ? std::string_view("********") : text;
  line += "' is unusable; the default '";
  line += row.default_value;
  line += "' is used (see corvane check-config)";
  log_error(line);
}

// The parsed value in effect, or the parsed default when the value is refused. A default that
// its own parser refuses is a fault of the table, which the catalogue test rules out.
template <typename Parse>
auto read_parsed(const Settings& settings, const SettingRow& row, Parse parse) {
  // The return type is deduced from both returns, so the parser's value and the dereferenced
  // default must be of one type.
  const std::string raw = setting_raw(settings, row);
  if (auto value = parse(raw)) return *value;
  log_refused(row, raw);
  return *parse(row.default_value);
}

}  // namespace

// A linear scan in table order that returns the first match; the pointer refers to the static
// table, so it stays valid for the whole run.
const SettingRow* find_setting(std::string_view section, std::string_view name) {
  for (const SettingRow& row : kSettingCatalogue) {
    if (same_text(row.section, section) && same_text(row.name, name)) return &row;
  }
  return nullptr;
}

std::optional<bool> parse_flag(std::string_view text) {
  const std::string_view value = trim(text);
  for (const FlagSpelling& spelling : kFlagSpellings) {
    if (same_text(spelling.text, value)) return spelling.value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_whole(const SettingRow& row, std::string_view text) {
  return whole_number(text, row.low, row.high);
}

// The outer optional says whether the text is usable, the inner whether a number was given: blank
// text is usable and empty, "0" for Port (low 1) is refused, and "5432" gives 5432.
std::optional<std::optional<std::int64_t>> parse_optional_whole(const SettingRow& row, std::string_view text) {
  using Parsed = std::optional<std::optional<std::int64_t>>;
  if (trim(text).empty()) return Parsed(std::in_place, std::nullopt);
  const std::optional<std::int64_t> value = whole_number(text, row.low, row.high);
  if (!value) return std::nullopt;
  return Parsed(std::in_place, *value);
}

std::optional<std::chrono::milliseconds> parse_seconds(const SettingRow& row, std::string_view text) {
  const std::string_view value = trim(text);
  double seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The end test refuses trailing text: "10s" stops at 's' and gives nothing, while "2.5" gives
  // 2500 ms.
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  // The negated test also turns down "nan".
  if (!(seconds > 0 && seconds <= static_cast<double>(row.high))) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// Returns the row's spelling, so "PostgreSQL" yields "postgresql" and callers can compare it
// exactly.
std::optional<std::string> parse_choice(const SettingRow& row, std::string_view text) {
  const std::string_view value = trim(text);
  for (std::string_view choice : split(row.choices, '|')) {
    if (same_text(choice, value)) return std::string(choice);
  }
  return std::nullopt;
}

std::optional<ListenAddress> parse_listen(std::string_view text) {
  const std::string_view value = trim(text);
  // The last colon splits host from port, so "::1:8080" gives host "::1" and port 8080; a leading
  // colon means an empty host and is refused, and the host text itself is not checked.
  const std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::optional<std::int64_t> port = whole_number(value.substr(colon + 1), 0, 65535);
  if (!port) return std::nullopt;
  return ListenAddress{std::string(value.substr(0, colon)), static_cast<int>(*port)};
}

std::optional<std::vector<std::string>> parse_address_list(std::string_view text) {
  std::vector<std::string> addresses;
  std::string current;
  for (char c : std::string(text) + ",") {
    if (c != ',' && c != ';' && c != ' ' && c != '\t') {
      current += c;
      continue;
    }
    if (current.empty()) continue;
    if (!is_address(current)) return std::nullopt;
    addresses.push_back(std::move(current));
    current.clear();
  }
  return addresses;
}

std::filesystem::path resolve_path(std::string_view text, const std::filesystem::path& config_folder) {
  const std::filesystem::path path{std::string(text)};
  // An absolute path is kept as written; a relative one is joined below the configuration's
  // folder.
  return path.is_absolute() ? path : config_folder / path;
}

std::string setting_fault(const SettingRow& row, std::string_view text, const std::filesystem::path& config_folder) {
  switch (row.kind) {
    case SettingKind::text:
    case SettingKind::path:
      return {};
    case SettingKind::folder: {
      // The error_code overloads make a missing or unreadable folder test false instead of
      // throwing.
      const std::filesystem::path folder = resolve_path(text, config_folder).lexically_normal();
      std::error_code error;
      if (!std::filesystem::is_directory(folder, error)) return "the folder " + folder.string() + " does not exist";
      if (!std::filesystem::is_directory(folder / "Resources", error))
        return "the folder " + folder.string() + " has no Resources folder";
      return {};
    }
    case SettingKind::choice:
      if (parse_choice(row, text)) return {};
      return "it must be " + choices_text(row);
    case SettingKind::flag:
      if (parse_flag(text)) return {};
      return "it must be true or false (or yes/no, on/off, 1/0)";
    case SettingKind::whole:
      if (parse_whole(row, text)) return {};
      return "it must be " + range_text(row);
    case SettingKind::optional_whole:
      if (parse_optional_whole(row, text)) return {};
      return "it must be empty or " + range_text(row);
    case SettingKind::seconds:
      if (parse_seconds(row, text)) return {};
      return "it must be a number of seconds above 0 and at most " + std::to_string(row.high);
    case SettingKind::listen:
      if (parse_listen(text)) return {};
      return "it must be host:port with a port from 0 to 65535";
    case SettingKind::address_list:
      if (parse_address_list(text)) return {};
      return "it must be IPv4 or IPv6 addresses separated by commas";
  }
  // Reached only for a value outside the enumerators the switch names.
  return {};
}

std::string setting_raw(const Settings& settings, const SettingRow& row) {
  // Settings::get applies the environment override and the default for rows that may come from the
  // file.
  if (row.origin == SettingOrigin::file_or_environment) return settings.get(row.section, row.name, row.default_value);
  const char* set = std::getenv(Settings::environment_name(row.section, row.name).c_str());
  // A variable that is set but empty gives empty text, not the default.
  return set == nullptr ? std::string(row.default_value) : std::string(set);
}

namespace detail {

std::string read_choice(const Settings& settings, const SettingRow& row) {
  // The lambdas bind the row for parsers that need its range or choices; parsers taking only text
  // are passed directly.
  return read_parsed(settings, row, [&row](std::string_view text) { return parse_choice(row, text); });
}

bool read_flag(const Settings& settings, const SettingRow& row) { return read_parsed(settings, row, parse_flag); }

std::int64_t read_whole(const Settings& settings, const SettingRow& row) {
  return read_parsed(settings, row, [&row](std::string_view text) { return parse_whole(row, text); });
}

std::optional<std::int64_t> read_optional_whole(const Settings& settings, const SettingRow& row) {
  return read_parsed(settings, row, [&row](std::string_view text) { return parse_optional_whole(row, text); });
}

std::chrono::milliseconds read_seconds(const Settings& settings, const SettingRow& row) {
  return read_parsed(settings, row, [&row](std::string_view text) { return parse_seconds(row, text); });
}

ListenAddress read_listen(const Settings& settings, const SettingRow& row) {
  return read_parsed(settings, row, parse_listen);
}

std::vector<std::string> read_address_list(const Settings& settings, const SettingRow& row) {
  return read_parsed(settings, row, parse_address_list);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The README's configuration block

namespace {

// The column at which the help of every row begins, and the width its lines wrap at.
inline constexpr std::size_t kHelpColumn = 32;
inline constexpr std::size_t kLineWidth = 100;
inline constexpr std::string_view kReadmeHeading = "## Configuration";
inline constexpr std::string_view kFence = "```";

// "; help" from `start` on the line, wrapped by words at kLineWidth onto lines that begin at
// kHelpColumn.
void append_help(std::string& out, std::size_t start, std::string_view help, std::string_view lead = ";") {
  std::size_t column = start + lead.size();
  out += lead;
  for (std::string_view word : split(help, ' ')) {
    if (word.empty()) continue;
    if (column + 1 + word.size() > kLineWidth && column > kHelpColumn + 1) {
      out += '\n';
      out.append(kHelpColumn, ' ');
      out += ';';
      column = kHelpColumn + 1;
    }
    out += ' ';
    out += word;
    column += 1 + word.size();
  }
}

// The rows of a section from `first` up to the next group or section: they share one width.
std::size_t group_name_width(std::size_t first) {
  std::size_t width = 0;
  for (std::size_t i = first; i < kSettingCount; ++i) {
    const SettingRow& row = kSettingCatalogue[i];
    if (i > first && (row.section != kSettingCatalogue[first].section || !row.group.empty())) break;
    if (row.origin == SettingOrigin::file_or_environment) width = std::max(width, row.name.size());
  }
  return width;
}

}  // namespace

// Environment-only rows are held back and listed after their section's file rows by close_section,
// inside comments, so the block never offers to set them in the file.
std::string settings_readme_block() {
  std::string out;
  std::size_t width = 0;
  std::vector<const SettingRow*> environment_only;
  auto close_section = [&] {
    if (environment_only.empty()) return;
    out += "; From the environment only, never from this file:\n";
    for (const SettingRow* row : environment_only) {
      std::string line = ";   " + Settings::environment_name(row->section, row->name);
      // Padding to kHelpColumn - 1 and an empty lead let append_help's leading space put the help
      // at the same column as the other rows' "; ".
      line.resize(std::max(line.size(), kHelpColumn - 1), ' ');
      out += line;
      append_help(out, line.size(), row->help, "");
      out += '\n';
    }
    environment_only.clear();
  };
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettingCatalogue[i];
    const bool new_section = i == 0 || row.section != kSettingCatalogue[i - 1].section;
    if (new_section) {
      close_section();
      if (i > 0) out += '\n';
      out += '[';
      out += row.section;
      out += "]\n";
    }
    // Width is recomputed at each section and each group, so names align only within their run.
    if (new_section || !row.group.empty()) width = group_name_width(i);
    if (!row.group.empty()) {
      out += "; ";
      out += row.group;
      out += '\n';
    }
    if (row.origin == SettingOrigin::environment_only) {
      environment_only.push_back(&row);
      continue;
    }
    std::string line(row.name);
    line.resize(width, ' ');
    line += " =";
    if (!row.default_value.empty()) {
      line += ' ';
      line += row.default_value;
    }
    if (!row.help.empty()) {
      // Pads to kHelpColumn with at least one blank: "Provider = sqlite3" (18 characters) is
      // padded to 32, then "; sqlite3 | postgresql" follows.
      line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
      out += line;
      append_help(out, line.size(), row.help);
    } else {
      out += line;
    }
    out += '\n';
  }
  close_section();
  return out;
}

namespace {

struct BlockSpan {
  std::size_t begin;  // the first byte after the opening fence's line
  std::size_t end;    // the first byte of the closing fence
};

std::optional<BlockSpan> find_block(std::string_view readme) {
  std::size_t heading = readme.find(std::string(kReadmeHeading) + "\n");
  // Matches in the middle of a line are skipped, so only a heading that begins a line counts.
  while (heading != std::string_view::npos && heading > 0 && readme[heading - 1] != '\n')
    heading = readme.find(std::string(kReadmeHeading) + "\n", heading + 1);
  if (heading == std::string_view::npos) return std::nullopt;
  const std::size_t next_heading = readme.find("\n## ", heading + 1);
  const std::size_t open = readme.find(std::string("\n") + std::string(kFence), heading);
  // A fence past the next heading belongs to another section; with no later heading, next_heading
  // is npos and any fence is accepted.
  if (open == std::string_view::npos || open > next_heading) return std::nullopt;
  const std::size_t begin = readme.find('\n', open + 1);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t close = readme.find(std::string("\n") + std::string(kFence), begin);
  if (close == std::string_view::npos) return std::nullopt;
  // The span holds neither fence line and ends with the newline before the closing fence.
  return BlockSpan{begin + 1, close + 1};
}

}  // namespace

std::optional<std::string> readme_settings_block(std::string_view readme) {
  const std::optional<BlockSpan> block = find_block(readme);
  if (!block) return std::nullopt;
  return std::string(readme.substr(block->begin, block->end - block->begin));
}

std::optional<std::string> with_settings_readme_block(std::string_view readme) {
  const std::optional<BlockSpan> block = find_block(readme);
  if (!block) return std::nullopt;
  // Everything up to the end of the opening fence's line is kept, and everything from the closing
  // fence on; the rendered text ends with a newline, so the closing fence still begins its line.
  std::string out(readme.substr(0, block->begin));
  out += settings_readme_block();
  out += readme.substr(block->end);
  return out;
}

}  // namespace corvane::data
