#pragma once

// The "[Group Selection]" section: a block per group level of the report, the level's line
// followed by its selection (operator, values, formula) and "Apply Highlights=0".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/group_candidates.h"
#include "settings/operators.h"
#include "settings/templates.h"

namespace corvane::settings {

// The placeholder of the level's field in a selection's formula; the job server puts the
// level's real group field in its place.
inline constexpr std::string_view kLevelFieldPlaceholder = "{Table_Name.Field Name}";

// One level's selection as posted or stored.
struct LevelSelection {
  const Operator* op = nullptr;  // nullptr: any value
  std::vector<std::string> values;
};

// The block of one level: its line, the selection's lines and the formula, then
// "Apply Highlights=0". Values are written on one line each, whatever they hold.
std::string selection_block(std::string_view level_key, const LevelSelection& selection);
// The block of a level without a selection.
std::string empty_block(std::string_view level_key);

// The stored blocks of a body by the levels of the report: the raw block of each level
// (tabs kept), or nothing for a level the body does not hold. Level lines are found by
// their key without regard to letter case.
std::vector<std::optional<std::string>> stored_blocks(std::string_view body, const std::vector<GroupLevel>& levels);

// The stored selection of each level (tabs removed): its operator and values; an operator
// text "is any value." or none at all is no selection.
std::vector<UpperSelection> stored_selections(std::string_view body, const std::vector<GroupLevel>& levels);

// The body after a new selection of one level: the levels above keep their blocks (a
// missing one is written empty), the chosen level gets its new block, and the levels below
// are cleared, since what they can be limited to depends on it.
std::string body_with_selection(std::string_view body, const std::vector<GroupLevel>& levels, std::size_t chosen,
                                const LevelSelection& selection);

}  // namespace corvane::settings
