#include "settings/levels.h"

#include "data/text.h"
#include "settings/settings_text.h"

namespace corvane::settings {

std::vector<LevelBlock> level_blocks(std::string_view body) {
  std::vector<LevelBlock> blocks;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    const std::string_view line = body.substr(start, end - start);
    start = end;
    std::string plain;
    for (char c : line) {
      if (c != '\t' && c != '\r' && c != '\n') plain.push_back(c);
    }
    if (data::trim(plain).empty()) continue;
    if (plain.find('=') == std::string::npos) {
      blocks.push_back({std::string(data::trim(plain)), std::string(line)});
    } else if (!blocks.empty()) {
      blocks.back().text += line;
    }
  }
  // A body cut short still gives every block a whole last line. A line that ends in a bare
  // line feed is whole already: adding a line end to it would change a block that is kept as
  // it was stored once it is written last.
  if (!blocks.empty() && !blocks.back().text.ends_with('\n')) blocks.back().text += kLineEnd;
  return blocks;
}

std::vector<const LevelBlock*> blocks_of_levels(const std::vector<GroupLevel>& levels,
                                                const std::vector<LevelBlock>& blocks) {
  std::vector<const LevelBlock*> found(levels.size(), nullptr);
  std::vector<bool> taken(blocks.size(), false);
  for (std::size_t level = 0; level < levels.size(); ++level) {
    for (std::size_t block = 0; block < blocks.size(); ++block) {
      if (taken[block] || !data::same_text(blocks[block].key, levels[level].key)) continue;
      taken[block] = true;
      found[level] = &blocks[block];
      break;
    }
  }
  return found;
}

void level_fields(frame::Writer& w, const std::vector<GroupLevel>& levels) {
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupCount\" VALUE=\"", levels.size(), "\">");
  for (std::size_t i = 0; i < levels.size(); ++i) {
    w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupKey", i, "\" VALUE=\"", levels[i].key, "\">");
    w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupCap", i, "\" VALUE=\"", levels[i].caption, "\">");
  }
}

std::optional<std::size_t> posted_level(const host::Form& form, const std::vector<GroupLevel>& levels) {
  if (levels.empty()) return std::nullopt;
  const std::optional<std::int64_t> level =
      data::whole_number(form("GroupID"), 0, static_cast<std::int64_t>(levels.size()) - 1);
  if (!level) return std::nullopt;
  return static_cast<std::size_t>(*level);
}

}  // namespace corvane::settings
