#include "settings/group_selection.h"

#include "data/text.h"
#include "settings/settings_text.h"

namespace corvane::settings {
namespace {

// The lines of a body, each without its CR LF.
std::vector<std::string_view> lines_of(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t end = body.find("\r\n");
    lines.push_back(body.substr(0, end));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 2);
  }
  return lines;
}

// A level line: one tab and a key without "=".
bool is_level_line(std::string_view line) {
  return line.size() > 1 && line[0] == '\t' && line[1] != '\t' && line.find('=') == std::string_view::npos;
}

std::optional<std::size_t> level_of(std::string_view key, const std::vector<GroupLevel>& levels) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (data::same_text(levels[i].key, key)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string selection_block(std::string_view level_key, const LevelSelection& selection) {
  std::string block;
  append_block_line(block, level_key);
  if (selection.op == nullptr) {
    append_setting(block, "Formula", "", 2);
    append_setting(block, "Apply Highlights", "0", 2);
    return block;
  }
  const Operator& op = *selection.op;
  append_setting(block, "Operator", op.text, 2);
  const std::vector<std::string>& values = selection.values;
  std::vector<std::string> literals;
  for (const std::string& value : values) literals.push_back(quoted_literal(line_value(value)));
  switch (op.kind) {
    case OperatorKind::comparison:
      if (!values.empty()) append_setting(block, "Value From", values[0], 2);
      break;
    case OperatorKind::list:
      for (const std::string& value : values) append_setting(block, "Values", value, 2);
      break;
    case OperatorKind::range:
      if (!values.empty()) append_setting(block, "Value From", values[0], 2);
      if (values.size() > 1) append_setting(block, "Value To", values[1], 2);
      break;
    case OperatorKind::any:
      break;
  }
  append_setting(block, "Formula", condition_formula(op, kLevelFieldPlaceholder, literals).value_or(""), 2);
  append_setting(block, "Apply Highlights", "0", 2);
  return block;
}

std::string empty_block(std::string_view level_key) {
  std::string block;
  append_block_line(block, level_key);
  append_setting(block, "Apply Highlights", "0", 2);
  return block;
}

std::vector<std::optional<std::string>> stored_blocks(std::string_view body, const std::vector<GroupLevel>& levels) {
  std::vector<std::optional<std::string>> blocks(levels.size());
  constexpr std::size_t kNoLevel = static_cast<std::size_t>(-1);
  std::size_t current = kNoLevel;
  for (std::string_view line : lines_of(body)) {
    if (is_level_line(line)) {
      current = level_of(line.substr(1), levels).value_or(kNoLevel);
      // The first block of a level counts.
      if (current != kNoLevel && blocks[current]) current = kNoLevel;
      if (current != kNoLevel) blocks[current] = std::string();
    }
    if (current == kNoLevel) continue;
    *blocks[current] += line;
    *blocks[current] += "\r\n";
  }
  return blocks;
}

std::vector<UpperSelection> stored_selections(std::string_view body, const std::vector<GroupLevel>& levels) {
  std::vector<UpperSelection> selections(levels.size());
  const std::vector<std::optional<std::string>> blocks = stored_blocks(body, levels);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    selections[i].key = levels[i].key;
    if (!blocks[i]) continue;
    for (const Setting& setting : read_settings(*blocks[i])) {
      if (data::same_text(setting.key, "Operator")) {
        selections[i].op = find_operator(setting.value);
      } else if (data::same_text(setting.key, "Value From") || data::same_text(setting.key, "Value To") ||
                 data::same_text(setting.key, "Values")) {
        selections[i].values.push_back(setting.value);
      }
    }
  }
  return selections;
}

std::string body_with_selection(std::string_view body, const std::vector<GroupLevel>& levels, std::size_t chosen,
                                const LevelSelection& selection) {
  const std::vector<std::optional<std::string>> blocks = stored_blocks(body, levels);
  std::string result;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].key.empty()) continue;
    if (i < chosen) {
      result += blocks[i] ? *blocks[i] : empty_block(levels[i].key);
    } else if (i == chosen) {
      result += selection_block(levels[i].key, selection);
    } else {
      result += empty_block(levels[i].key);
    }
  }
  return result;
}

}  // namespace corvane::settings
