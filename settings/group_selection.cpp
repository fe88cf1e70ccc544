/*
 * Writes and rewrites the group selection body of a report's settings, one block per group level.
 * selection_block and empty_block produce a single level's block; stored_blocks matches the blocks
 * parsed from a body to the report's levels by index, and stored_selections reads operators and
 * values back out of them. body_with_selection rebuilds the whole body in level order from those
 * stored blocks and one new selection, so any block whose key matches no level is dropped.
 */
#include "settings/group_selection.h"

#include "data/text.h"
#include "settings/levels.h"
#include "settings/settings_text.h"

namespace corvane::settings {

std::string selection_block(std::string_view level_key, const LevelSelection& selection) {
  std::string block;
  append_block_line(block, level_key);
  // With no operator, the block still carries an empty Formula line, unlike empty_block, which
  // writes only Apply Highlights.
  if (selection.op == nullptr) {
    append_setting(block, "Formula", "", 2);
    append_setting(block, "Apply Highlights", "0", 2);
    return block;
  }
  const Operator& op = *selection.op;
  append_setting(block, "Operator", op.text, 2);
  const std::vector<std::string>& values = selection.values;
  std::vector<std::string> literals;
  // Only the formula gets the values passed through line_value and quoted; the Value lines below
  // carry them as posted.
  for (const std::string& value : values) literals.push_back(quoted_literal(line_value(value)));
  switch (op.kind) {
    case OperatorKind::comparison:
      if (!values.empty()) append_setting(block, "Value From", values[0], 2);
      break;
    case OperatorKind::list:
      // One Values line per value, in order, which stored_selections reads back into the same
      // order.
      for (const std::string& value : values) append_setting(block, "Values", value, 2);
      break;
    case OperatorKind::range:
      // A range with a single value writes only Value From; append_condition then skips it, since
      // it needs two values.
      if (!values.empty()) append_setting(block, "Value From", values[0], 2);
      if (values.size() > 1) append_setting(block, "Value To", values[1], 2);
      break;
    case OperatorKind::any:
      break;
  }
  // The placeholder stands in for the level's field; when condition_formula yields nothing,
  // Formula is written empty.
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
  const std::vector<LevelBlock> blocks = level_blocks(body);
  // One entry per level at the same index. blocks_of_levels gives each block to at most one level,
  // so a second level with the same key gets the next block with that key, or nothing.
  std::vector<std::optional<std::string>> stored(levels.size());
  const std::vector<const LevelBlock*> found = blocks_of_levels(levels, blocks);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (found[i] != nullptr) stored[i] = found[i]->text;
  }
  return stored;
}

std::vector<UpperSelection> stored_selections(std::string_view body, const std::vector<GroupLevel>& levels) {
  std::vector<UpperSelection> selections(levels.size());
  const std::vector<std::optional<std::string>> blocks = stored_blocks(body, levels);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    selections[i].key = levels[i].key;
    if (!blocks[i]) continue;
    // Values are collected in line order, so a range's Value From and Value To land at [0] and
    // [1].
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
    // A level with an empty key gets no block at all.
    if (levels[i].key.empty()) continue;
    // For levels A, B and C with chosen = 1, A keeps its stored block (or an empty one), B gets
    // the new block, and C is written empty.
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
