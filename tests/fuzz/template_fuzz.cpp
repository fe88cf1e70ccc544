// Report-definition files as the settings pages and the job runner read them. A file that is
// not a valid definition opens as nothing; one that opens keeps what the pages rely on: group
// sections within the template's levels, a key of its own for every section, and the page
// order a reordering of the file's sections.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/text.h"
#include "settings/templates.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using corvane::fuzz::printable;
using settings::Area;

namespace {

bool is_group_area(Area area) { return area == Area::group_header || area == Area::group_footer; }

void check_template(std::string_view json) {
  const settings::Template report = settings::parse_template(json);
  if (!report.opened) {
    FUZZ_CHECK(report.sections.empty() && report.levels.empty() && report.title.empty(), printable(json));
    return;
  }
  for (const settings::GroupLevel& level : report.levels) {
    FUZZ_CHECK(level.field.size() >= 3 && level.field.front() == '{' && level.field.back() == '}', printable(json));
    FUZZ_CHECK(!level.key.empty(), printable(json));
  }

  std::set<std::string, data::CaseInsensitiveLess> keys;
  for (const settings::Section& section : report.sections) {
    FUZZ_CHECK(!section.name.empty(), printable(json));
    if (is_group_area(section.area)) {
      FUZZ_CHECK(section.group >= 1 && static_cast<std::size_t>(section.group) <= report.levels.size(), printable(json));
      FUZZ_CHECK(section.index_in_group >= 0 && section.index_in_group < 26, printable(json));
    } else {
      FUZZ_CHECK(section.group == 0, printable(json));
    }
    for (const settings::TemplateColumn& column : section.columns)
      FUZZ_CHECK(column.width >= 1 && column.width <= 200 && column.field.size() >= 3, printable(json));
    const std::string key = settings::section_key(section);
    FUZZ_CHECK(keys.insert(key).second, printable(json) + " key " + printable(key));
    const std::string prefix = settings::section_field_prefix(section);
    FUZZ_CHECK(prefix.find("Section") == std::string::npos, printable(prefix));
    const std::string description = settings::section_description(section);
    FUZZ_CHECK(description.empty() || description == "CHART" || description == "MAP" || description == "CROSS-TAB",
               printable(description));
  }

  const std::vector<const settings::Section*> ordered = settings::sections_in_page_order(report);
  FUZZ_CHECK(ordered.size() == report.sections.size(), printable(json));
  std::set<const settings::Section*> distinct(ordered.begin(), ordered.end());
  FUZZ_CHECK(distinct.size() == ordered.size(), printable(json));
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    const auto before = std::pair(ordered[i - 1]->area, ordered[i - 1]->group);
    const auto after = std::pair(ordered[i]->area, ordered[i]->group);
    FUZZ_CHECK(before <= after, printable(json));
    // Within an area and group, the file's order.
    if (before == after) FUZZ_CHECK(ordered[i - 1] < ordered[i], printable(json));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_template(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
