#pragma once

// The settings text of a report task: the text in [Task].[Additional Parameters] that holds
// every report setting, shared with the job server. It is made of named sections in a fixed
// order; each is a bracketed header, the header separator, the body and the section
// separator. A body's lines are a tab, a key, "=" and the value; sections that describe
// several groups or destinations also hold block lines (a tab and a key) followed by lines
// with two tabs. Readers remove the tabs before they look at a body.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings {

inline constexpr std::string_view kHeaderSeparator = "\r\n\n\r\n";
inline constexpr std::string_view kSectionSeparator = "\r\n\n\n\r\n";
inline constexpr std::string_view kLineEnd = "\r\n";

// The sections, in the order in which they are always written.
enum class SectionId : std::size_t {
  template_style,
  sections,
  date,
  group_selection,
  top_n_sort,
  group_highlights,
  filter,
  details_sort_order,
  details_highlights,
  mapping,
  addition_adjustment,
  export_options,
};

inline constexpr std::array<std::string_view, 12> kSectionHeaders = {
    "[Template]",          "[Sections]",        "[Date]",          "[Group Selection]",
    "[Top [N] Sort]",      "[Group Highlights]", "[Filter]",        "[Details Sort Order]",
    "[Details Highlights]", "[Mapping]",         "[Addition/Adjustment]", "[Export Options]",
};

// Whether the report class keeps a "[Mapping]" section: call reports only.
bool has_mapping(std::string_view class_id);

// The twelve section bodies of a settings text, as they were stored (tabs and line ends
// kept), so that the sections a page does not change are written back byte for byte.
class SettingsText {
 public:
  SettingsText() = default;
  // Splits a stored text. A piece whose header is none of the twelve is dropped; of two
  // pieces with the same header the first counts.
  static SettingsText parse(std::string_view text);
  // The headers of the pieces that parse drops because they are none of the twelve, so that
  // a reader that must not ignore them (the job runner) can say which they are.
  static std::vector<std::string> unknown_headers(std::string_view text);

  const std::string& body(SectionId id) const { return bodies_[static_cast<std::size_t>(id)]; }
  void set_body(SectionId id, std::string body) { bodies_[static_cast<std::size_t>(id)] = std::move(body); }

  // The whole text in the fixed order: "[Template]" always, the others only with a body,
  // "[Mapping]" only for a call report.
  std::string text(std::string_view class_id) const;

 private:
  std::array<std::string, kSectionHeaders.size()> bodies_;
};

// One key and value of a body, tabs removed.
struct Setting {
  std::string key;
  std::string value;
};

// The lines of a body with every tab removed, split at their first "="; a line without "="
// (a block line) is skipped.
std::vector<Setting> read_settings(std::string_view body);

// The body of a section as the pages read it: tabs removed from the whole text, the header
// compared without regard to letter case; empty when the text has no such section.
std::string read_section(std::string_view text, SectionId id);

// The value of the first line with that key (letter case ignored).
std::optional<std::string> find_setting(std::string_view body, std::string_view key);

// A value as it may stand in a line: without carriage returns, line feeds and tabs, which
// would end the line or change its depth.
std::string line_value(std::string_view value);

// Appends one settings line: depth tabs, the key, "=", the cleaned value and CR LF. A block
// line (no value) is written by append_block_line.
void append_setting(std::string& body, std::string_view key, std::string_view value, int depth = 1);
void append_block_line(std::string& body, std::string_view key, int depth = 1);

}  // namespace corvane::settings
