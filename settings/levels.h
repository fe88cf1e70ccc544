#pragma once

// What the pages about a report's group levels share: the blocks a settings section keeps
// per level, the level fields the forms carry, and the level a form names.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/writer.h"
#include "host/context.h"
#include "settings/templates.h"

namespace corvane::settings {

// One level's block of a section: its key and its lines as stored, line ends included.
struct LevelBlock {
  std::string key;
  std::string text;
};

// The blocks of a body: a line without "=" begins a block, the lines with "=" belong to the
// block above them; lines before the first block belong to no level and are left behind.
std::vector<LevelBlock> level_blocks(std::string_view body);

// The stored block of each level of the template, or none. Levels are matched by key
// (letter case ignored); when two levels share a key, the first takes the first block of
// that key, the second the second.
std::vector<const LevelBlock*> blocks_of_levels(const std::vector<GroupLevel>& levels,
                                                const std::vector<LevelBlock>& blocks);

// The levels travel with the forms as hidden fields (GroupCount, GroupKey n, GroupCap n); the
// server reads the levels from the template again and does not rely on these.
void level_fields(frame::Writer& w, const std::vector<GroupLevel>& levels);

// The level a form's GroupID names by its position in the template's list; nothing for any
// other.
std::optional<std::size_t> posted_level(const host::Form& form, const std::vector<GroupLevel>& levels);

}  // namespace corvane::settings
