/*
 * Splits a stored settings text into section bodies and a body into key and value lines, and
 * writes sections and lines back in the same layout. SettingsText keeps each body untouched so
 * that text() can rebuild the whole text. read_section and read_settings strip tabs first and
 * serve only reading, and the append functions write lines that read_settings splits again.
 */
#include "settings/settings_text.h"

#include "data/text.h"

namespace corvane::settings {
namespace {

// The pieces of a text between separators, the last one included even when empty.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  // Each search resumes after the previous separator; for example, "a\r\nb\r\n" split at CR LF
  // gives "a", "b" and an empty last piece.
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    result.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  result.push_back(text.substr(start));
  return result;
}

// The header is trimmed and compared ignoring case; the index it returns is a position in
// kSectionHeaders, which SectionId follows.
std::optional<std::size_t> section_of(std::string_view header) {
  const std::string_view trimmed = data::trim(header);
  for (std::size_t i = 0; i < kSectionHeaders.size(); ++i) {
    if (data::same_text(trimmed, kSectionHeaders[i])) return i;
  }
  return std::nullopt;
}

std::string without_tabs(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\t') result.push_back(c);
  }
  return result;
}

}  // namespace

// Only the third and fourth characters are tested; a class id shorter than four characters has no
// mapping.
bool has_mapping(std::string_view class_id) { return class_id.size() >= 4 && class_id.substr(2, 2) == "01"; }

SettingsText SettingsText::parse(std::string_view text) {
  SettingsText settings;
  std::array<bool, kSectionHeaders.size()> seen{};
  for (std::string_view piece : pieces(text, kSectionSeparator)) {
    const std::size_t split = piece.find(kHeaderSeparator);
    // The empty piece after the last section separator has no header separator and is skipped
    // here.
    if (split == std::string_view::npos) continue;
    const std::optional<std::size_t> id = section_of(piece.substr(0, split));
    if (!id || seen[*id]) continue;
    seen[*id] = true;
    settings.bodies_[*id] = std::string(piece.substr(split + kHeaderSeparator.size()));
  }
  return settings;
}

std::vector<std::string> SettingsText::unknown_headers(std::string_view text) {
  std::vector<std::string> unknown;
  for (std::string_view piece : pieces(text, kSectionSeparator)) {
    const std::size_t split = piece.find(kHeaderSeparator);
    if (split == std::string_view::npos) continue;
    // A known header that appears twice is not listed, although parse keeps only the first body.
    if (!section_of(piece.substr(0, split))) unknown.emplace_back(data::trim(piece.substr(0, split)));
  }
  return unknown;
}

std::string SettingsText::text(std::string_view class_id) const {
  std::string text;
  for (std::size_t i = 0; i < kSectionHeaders.size(); ++i) {
    // [Template] is written even with an empty body, so the text always holds at least one
    // section.
    const bool always = i == static_cast<std::size_t>(SectionId::template_style);
    if (!always && bodies_[i].empty()) continue;
    if (i == static_cast<std::size_t>(SectionId::mapping) && !has_mapping(class_id)) continue;
    text += kSectionHeaders[i];
    text += kHeaderSeparator;
    text += bodies_[i];
    text += kSectionSeparator;
  }
  return text;
}

std::vector<Setting> read_settings(std::string_view body) {
  std::vector<Setting> settings;
  const std::string text = without_tabs(body);
  for (std::string_view line : pieces(text, kLineEnd)) {
    const std::size_t equals = line.find('=');
    // The split is at the first "=", so "A=b=c" gives key A and value b=c; spaces are kept on both
    // sides.
    if (equals == std::string_view::npos) continue;
    settings.push_back({std::string(line.substr(0, equals)), std::string(line.substr(equals + 1))});
  }
  return settings;
}

std::string read_section(std::string_view text, SectionId id) {
  const std::string plain = without_tabs(text);
  for (std::string_view piece : pieces(plain, kSectionSeparator)) {
    const std::size_t split = piece.find(kHeaderSeparator);
    if (split == std::string_view::npos) continue;
    // The first matching piece is returned; an unknown header yields no index, which never
    // compares equal.
    if (section_of(piece.substr(0, split)) == static_cast<std::size_t>(id))
      return std::string(piece.substr(split + kHeaderSeparator.size()));
  }
  return {};
}

std::optional<std::string> find_setting(std::string_view body, std::string_view key) {
  for (Setting& setting : read_settings(body)) {
    if (data::same_text(setting.key, key)) return std::move(setting.value);
  }
  return std::nullopt;
}

std::string line_value(std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n' && c != '\t') clean.push_back(c);
  }
  return clean;
}

void append_setting(std::string& body, std::string_view key, std::string_view value, int depth) {
  // Depth 1 is a plain settings line; the lines under a block line use depth 2.
  body.append(static_cast<std::size_t>(depth), '\t');
  body += line_value(key);
  body += '=';
  body += line_value(value);
  body += kLineEnd;
}

void append_block_line(std::string& body, std::string_view key, int depth) {
  body.append(static_cast<std::size_t>(depth), '\t');
  body += line_value(key);
  body += kLineEnd;
}

}  // namespace corvane::settings
