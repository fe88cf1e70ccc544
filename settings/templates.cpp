#include "settings/templates.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "data/codes.h"
#include "data/text.h"
#include "definition/level_kinds.h"
#include "definition/standard_template.h"
#include "frame/global.h"

namespace corvane::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Template files

inline constexpr std::string_view kTemplateFolder = "Resources/CRpt";
inline constexpr std::string_view kTemplateExtension = ".rpt";
// The description leaves out the record type's prefix, digits 5-8 of the identifier and the
// two characters after them that order the files of one class.
inline constexpr std::size_t kDescriptionStart = 9;
// A template is a few kilobytes; anything far larger is not one, and is not read into memory.
inline constexpr std::uintmax_t kLargestTemplate = 4 * 1024 * 1024;

// The prefix of the file names of a record type, by digits 3-4 of the identifier.
struct RecordTypePrefix {
  std::string_view digits;
  std::string_view prefix;
};
inline constexpr RecordTypePrefix kRecordTypePrefixes[] = {
    {"01", "cdr"}, {"02", "fax"}, {"03", "prn"}, {"04", "duq"}, {"05", "web"}, {"07", "mmt"},
};

constexpr bool prefixes_are_well_formed() {
  for (const RecordTypePrefix& row : kRecordTypePrefixes) {
    if (row.digits.size() != 2 || row.prefix.size() != 3) return false;
  }
  return true;
}
static_assert(prefixes_are_well_formed(), "a prefix is three letters, keyed by two digits");

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The start that the names of an identifier's files share, the record type's prefix and
// digits 5-8 ("cdr1510" for 15011510); nothing for an identifier of another shape or an
// unknown record type.
std::optional<std::string> name_start(std::string_view class_id) {
  if (class_id.size() != 8 || !std::all_of(class_id.begin(), class_id.end(), is_digit)) return std::nullopt;
  if (!class_id.starts_with("15")) return std::nullopt;
  for (const RecordTypePrefix& row : kRecordTypePrefixes) {
    if (row.digits != class_id.substr(2, 2)) continue;
    std::string start(row.prefix);
    start += class_id.substr(4);
    return start;
  }
  return std::nullopt;
}

bool belongs_to_class(std::string_view file_name, std::string_view start) {
  if (file_name.size() < start.size() + kTemplateExtension.size()) return false;
  return data::same_text(file_name.substr(0, start.size()), start) &&
         data::same_text(file_name.substr(file_name.size() - kTemplateExtension.size()), kTemplateExtension);
}

std::string description_of(std::string_view file_name) {
  const std::size_t end = kDescriptionStart + kTemplateExtension.size();
  if (file_name.size() <= end) return {};
  return std::string(file_name.substr(kDescriptionStart, file_name.size() - end));
}

// Names differing only in letter case keep a fixed order between them, so that a listing is
// the same on every file system.
bool in_name_order(const TemplateFile& a, const TemplateFile& b) {
  const data::CaseInsensitiveLess less;
  if (less(a.file_name, b.file_name)) return true;
  if (less(b.file_name, a.file_name)) return false;
  return a.file_name < b.file_name;
}

// A name that stays inside the template folder: no folder part and no "." or "..".
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// Template content

static_assert(
    [] {
      for (std::size_t i = 0; i < std::size(kAreas); ++i) {
        if (kAreas[i].area != static_cast<Area>(i)) return false;
      }
      return true;
    }(),
    "the areas are listed in the order of their enumerators, which is the page order");

bool is_group_area(Area area) { return area == Area::group_header || area == Area::group_footer; }

const AreaInfo* find_area(std::string_view code) {
  for (const AreaInfo& info : kAreas) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

// The letters "a" to "z" name a group area's sections, so that many are the most it holds.
inline constexpr int kSectionsPerGroupArea = 26;

// The captions of group levels that are persons; a manager beside one of them is keyed as
// the manager of a person.
inline constexpr std::string_view kPersonCaptions[] = {"Chargee", "Owner", "User"};
inline constexpr std::string_view kManagerCaption = "Manager";

enum class Presence { required, optional };

// Reads a member into `out`. False when the member is of another type, or missing although
// required; a missing optional member leaves `out` as it was.
template <typename T>
bool read_member(const json& object, std::string_view key, Presence presence, T& out) {
  const auto member = object.find(key);
  if (member == object.end()) return presence == Presence::optional;
  if constexpr (std::is_same_v<T, bool>) {
    if (!member->is_boolean()) return false;
  } else {
    if (!member->is_string()) return false;
  }
  out = member->template get<T>();
  return true;
}

bool read_texts(const json& object, std::string_view key, std::vector<std::string>& texts) {
  const auto member = object.find(key);
  if (member == object.end()) return true;
  if (!member->is_array()) return false;
  for (const json& text : *member) {
    if (!text.is_string()) return false;
    texts.push_back(text.get<std::string>());
  }
  return true;
}

bool read_summaries(const json& object, std::vector<std::string>& summaries) {
  return read_texts(object, "summaries", summaries);
}

// The formats a detail column may name.
inline constexpr std::string_view kColumnFormats[] = {"text", "datetime", "duration", "integer", "bytes", "money"};

bool read_columns(const json& object, std::vector<TemplateColumn>& columns) {
  const auto member = object.find("columns");
  if (member == object.end()) return true;
  if (!member->is_array()) return false;
  for (const json& item : *member) {
    if (!item.is_object()) return false;
    TemplateColumn column;
    column.format = "text";
    if (!read_member(item, "field", Presence::required, column.field) ||
        !read_member(item, "caption", Presence::required, column.caption) ||
        !read_member(item, "format", Presence::optional, column.format))
      return false;
    if (column.field.size() < 3 || column.field.front() != '{' || column.field.back() != '}') return false;
    if (std::find(std::begin(kColumnFormats), std::end(kColumnFormats), column.format) == std::end(kColumnFormats))
      return false;
    if (const auto width = item.find("width"); width != item.end()) {
      if (!width->is_number_integer() || width->get<std::int64_t>() < 1 || width->get<std::int64_t>() > 200)
        return false;
      column.width = static_cast<int>(width->get<std::int64_t>());
    }
    columns.push_back(std::move(column));
  }
  return true;
}

bool is_braced_field(std::string_view field) { return field.size() >= 3 && field.front() == '{' && field.back() == '}'; }

// The kinds a chart may name. "line" is the trend's older name: a chart of a summary over
// time, which draws it per day unless the chart gives a period.
struct ChartKindName {
  std::string_view word;
  ChartKind kind;
};
inline constexpr ChartKindName kChartKinds[] = {
    {"bar", ChartKind::bar}, {"pie", ChartKind::pie}, {"trend", ChartKind::trend}, {"line", ChartKind::trend}};

struct TrendPeriodName {
  std::string_view word;
  TrendPeriod period;
};
inline constexpr TrendPeriodName kTrendPeriods[] = {
    {"day", TrendPeriod::day}, {"week", TrendPeriod::week}, {"month", TrendPeriod::month}};

// A figure member that is there must be an object; one that is missing leaves the section
// without that figure. Gives the object, or nothing when missing; `valid` false when of
// another type.
const json* figure_member(const json& item, std::string_view key, bool& valid) {
  const auto member = item.find(key);
  if (member == item.end()) return nullptr;
  valid = member->is_object();
  return valid ? &*member : nullptr;
}

bool read_chart(const json& item, std::optional<TemplateChart>& chart) {
  bool valid = true;
  const json* member = figure_member(item, "chart", valid);
  if (member == nullptr) return valid;
  TemplateChart read;
  std::string kind;
  if (!read_member(*member, "kind", Presence::required, kind) ||
      !read_member(*member, "value", Presence::required, read.value) || read.value.empty())
    return false;
  const auto named = std::find_if(std::begin(kChartKinds), std::end(kChartKinds),
                                  [&](const ChartKindName& row) { return row.word == kind; });
  if (named == std::end(kChartKinds)) return false;
  read.kind = named->kind;
  if (read.kind == ChartKind::trend) {
    std::string period = "day";
    if (!read_member(*member, "period", Presence::optional, period)) return false;
    const auto found = std::find_if(std::begin(kTrendPeriods), std::end(kTrendPeriods),
                                    [&](const TrendPeriodName& row) { return row.word == period; });
    if (found == std::end(kTrendPeriods)) return false;
    read.period = found->period;
  } else if (!read_member(*member, "category", Presence::required, read.category) ||
             !is_braced_field(read.category)) {
    return false;
  }
  chart = std::move(read);
  return true;
}

bool read_cross_tab(const json& item, std::optional<TemplateCrossTab>& cross_tab) {
  bool valid = true;
  const json* member = figure_member(item, "crossTab", valid);
  if (member == nullptr) return valid;
  TemplateCrossTab read;
  if (!read_member(*member, "rows", Presence::required, read.rows) ||
      !read_member(*member, "columns", Presence::required, read.columns) ||
      !read_member(*member, "value", Presence::required, read.value) || !is_braced_field(read.rows) ||
      !is_braced_field(read.columns) || read.value.empty())
    return false;
  cross_tab = std::move(read);
  return true;
}

bool read_map(const json& item, std::optional<TemplateMap>& map) {
  bool valid = true;
  const json* member = figure_member(item, "map", valid);
  if (member == nullptr) return valid;
  TemplateMap read;
  if (!read_member(*member, "field", Presence::required, read.field) ||
      !read_member(*member, "value", Presence::required, read.value) || !is_braced_field(read.field) ||
      read.value.empty())
    return false;
  map = std::move(read);
  return true;
}

bool is_person_caption(std::string_view caption) {
  return std::any_of(std::begin(kPersonCaptions), std::end(kPersonCaptions),
                     [caption](std::string_view person) { return data::same_text(caption, person); });
}

// A manager level is keyed by the level it qualifies: the level below it, or the level above
// when it is the last. The managers of chargees, owners and users are all managers of persons.
void key_manager_levels(std::vector<GroupLevel>& levels) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!data::same_text(levels[i].caption, kManagerCaption)) continue;
    const GroupLevel* neighbour = i + 1 < levels.size() ? &levels[i + 1] : i > 0 ? &levels[i - 1] : nullptr;
    if (neighbour == nullptr) continue;
    std::string key(kManagerCaption);
    key += " (";
    key += is_person_caption(neighbour->caption) ? std::string_view("Person") : std::string_view(neighbour->caption);
    key += ')';
    levels[i].key = std::move(key);
  }
}

// The group levels; a template without "groups" has none.
bool read_groups(const json& document, std::vector<GroupLevel>& levels) {
  const auto list = document.find("groups");
  if (list == document.end()) return true;
  if (!list->is_array()) return false;
  for (const json& item : *list) {
    if (!item.is_object()) return false;
    GroupLevel level;
    if (!read_member(item, "field", Presence::required, level.field) ||
        !read_member(item, "caption", Presence::required, level.caption) || !read_summaries(item, level.summaries))
      return false;
    if (level.field.size() < 3 || level.field.front() != '{' || level.field.back() != '}') return false;
    level.key = level.field.substr(1, level.field.size() - 2);
    levels.push_back(std::move(level));
  }
  key_manager_levels(levels);
  return true;
}

bool read_section(const json& item, std::size_t level_count, Section& section) {
  if (!item.is_object()) return false;
  std::string code;
  if (!read_member(item, "area", Presence::required, code)) return false;
  const AreaInfo* area = find_area(code);
  if (area == nullptr) return false;
  section.area = area->area;
  // A group header or footer belongs to one of the template's group levels.
  if (is_group_area(section.area)) {
    const auto group = item.find("group");
    if (group == item.end() || !group->is_number_integer()) return false;
    const auto number = group->get<std::int64_t>();
    if (number < 1 || static_cast<std::uint64_t>(number) > level_count) return false;
    section.group = static_cast<int>(number);
  }
  return read_member(item, "name", Presence::required, section.name) && !section.name.empty() &&
         read_member(item, "shown", Presence::optional, section.shown) &&
         read_member(item, "keepTogether", Presence::optional, section.keep_together) &&
         read_member(item, "newPageBefore", Presence::optional, section.new_page_before) &&
         read_member(item, "newPageAfter", Presence::optional, section.new_page_after) &&
         read_member(item, "text", Presence::optional, section.text) && read_columns(item, section.columns) &&
         read_texts(item, "totals", section.totals) && read_chart(item, section.chart) &&
         read_cross_tab(item, section.cross_tab) && read_map(item, section.map);
}

bool read_sections(const json& document, std::size_t level_count, std::vector<Section>& sections) {
  const auto list = document.find("sections");
  if (list == document.end() || !list->is_array()) return false;
  for (const json& item : *list) {
    Section section;
    if (!read_section(item, level_count, section)) return false;
    section.index_in_group = static_cast<int>(std::count_if(sections.begin(), sections.end(), [&](const Section& s) {
      return s.area == section.area && s.group == section.group;
    }));
    if (is_group_area(section.area) && section.index_in_group >= kSectionsPerGroupArea) return false;
    sections.push_back(std::move(section));
  }
  return true;
}

// Each section keeps its own settings under its key, so two sections may not share one.
bool keys_are_unique(const std::vector<Section>& sections) {
  std::set<std::string, data::CaseInsensitiveLess> keys;
  for (const Section& section : sections) {
    if (!keys.insert(section_key(section)).second) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Fixed selection

inline constexpr std::string_view kOrganisationKey = "Organisation";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Template files

std::vector<TemplateFile> template_files(const fs::path& app_folder, std::string_view class_id) {
  std::vector<TemplateFile> files;
  const std::optional<std::string> start = name_start(class_id);
  if (!start) return files;
  std::error_code error;
  fs::directory_iterator entry(app_folder / kTemplateFolder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::string name = entry->path().filename().string();
    std::error_code kind_error;
    if (!belongs_to_class(name, *start) || !entry->is_regular_file(kind_error)) continue;
    std::string description = description_of(name);
    files.push_back({std::move(name), std::move(description)});
  }
  std::sort(files.begin(), files.end(), in_name_order);
  return files;
}

std::optional<TemplateFile> find_template_file(const fs::path& app_folder, std::string_view class_id,
                                               std::string_view file_name) {
  std::vector<TemplateFile> files = template_files(app_folder, class_id);
  // The file of exactly that name comes first when another differs from it in letter case only.
  for (TemplateFile& file : files) {
    if (file.file_name == file_name) return std::move(file);
  }
  for (TemplateFile& file : files) {
    if (data::same_text(file.file_name, file_name)) return std::move(file);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Template content

Template open_template(const fs::path& app_folder, std::string_view file_name) {
  if (!is_plain_file_name(file_name)) return {};
  const fs::path path = app_folder / kTemplateFolder / fs::path(std::string(file_name));
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return {};
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kLargestTemplate) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return {};
  return parse_template(text);
}

Template parse_template(std::string_view text) {
  const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return {};
  Template report;
  if (!read_member(document, "title", Presence::optional, report.title)) return {};
  if (!read_groups(document, report.levels) || !read_sections(document, report.levels.size(), report.sections) ||
      !keys_are_unique(report.sections))
    return {};
  report.opened = true;
  return report;
}

std::vector<const Section*> sections_in_page_order(const Template& report) {
  std::vector<const Section*> ordered;
  ordered.reserve(report.sections.size());
  for (const Section& section : report.sections) ordered.push_back(&section);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Section* a, const Section* b) {
    return std::pair(a->area, a->group) < std::pair(b->area, b->group);
  });
  return ordered;
}

std::string section_key(const Section& section) {
  if (!is_group_area(section.area)) return section.name;
  std::string key = "Section";
  key += section.area == Area::group_header ? "GH" : "GF";
  key += std::to_string(section.group);
  if (section.index_in_group <= 0) return key;
  const char last = section.name.empty() ? '\0' : section.name.back();
  key += last > 'a' && last <= 'z' ? last : static_cast<char>('a' + section.index_in_group % kSectionsPerGroupArea);
  return key;
}

std::string section_field_prefix(const Section& section) {
  static constexpr std::string_view kWord = "Section";
  std::string key = section_key(section);
  std::string prefix;
  std::size_t from = 0;
  for (std::size_t at = key.find(kWord); at != std::string::npos; at = key.find(kWord, from)) {
    prefix.append(key, from, at - from);
    prefix += 'X';
    from = at + kWord.size();
  }
  prefix.append(key, from);
  return prefix;
}

std::string section_description(const Section& section) {
  static constexpr std::string_view kKinds[] = {"CHART", "MAP", "CROSS-TAB"};
  const std::string_view text = data::trim(section.text);
  for (std::string_view kind : kKinds) {
    if (text.size() < kind.size() || !data::same_text(text.substr(0, kind.size()), kind)) continue;
    // The kind is a word of its own: "MAPPING" is not a map.
    if (text.size() == kind.size()) return std::string(kind);
    const char next = data::fold_case(text[kind.size()]);
    if (!(next >= 'a' && next <= 'z') && !is_digit(next) && next != '_') return std::string(kind);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The templates a task may choose

std::vector<TemplateFile> task_templates(const fs::path& app_folder, std::string_view class_id) {
  std::vector<TemplateFile> templates;
  if (!definition::standard_template(class_id).empty())
    templates.push_back({std::string(kStandardTemplateName), std::string(kStandardTemplateDescription)});
  std::vector<TemplateFile> files = template_files(app_folder, class_id);
  templates.insert(templates.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  return templates;
}

std::optional<TemplateFile> find_task_template(const fs::path& app_folder, std::string_view class_id,
                                               std::string_view name) {
  if (!data::same_text(name, kStandardTemplateName)) return find_template_file(app_folder, class_id, name);
  if (definition::standard_template(class_id).empty()) return std::nullopt;
  return TemplateFile{std::string(kStandardTemplateName), std::string(kStandardTemplateDescription)};
}

Template open_task_template(const fs::path& app_folder, std::string_view class_id, std::string_view name) {
  if (data::same_text(name, kStandardTemplateName)) return parse_template(definition::standard_template(class_id));
  const std::optional<TemplateFile> file = find_template_file(app_folder, class_id, name);
  if (!file) return {};
  return open_template(app_folder, file->file_name);
}

// ---------------------------------------------------------------------------------------------
// Fixed selection of a restricted user

std::optional<FixedValue> fixed_selection(data::Db& db, std::string_view level_key, std::string_view level_above,
                                          const FixedSelectionUser& user) {
  if (user.app_admin) return std::nullopt;
  const definition::LevelKindRow& row = definition::level_row(definition::level_kind(level_key));
  if (row.fixed_when == definition::FixedWhen::never) return std::nullopt;
  if (row.fixed_when == definition::FixedWhen::restricted_below_organisation &&
      (!data::same_text(level_above, kOrganisationKey) ||
       !frame::fnProfileFlag(data::kProfileFlagGroupingRestriction, 1, user.profile_configuration)))
    return std::nullopt;
  // The user's own row under the aliases of the kind's expressions: the kind's identity and
  // name, or the user's own as a person.
  const bool self = row.fixed_to == definition::FixedTo::self;
  std::string sql = "SELECT ";
  sql += self ? definition::kSelfIdentity
              : row.selection_identity_sql.empty() ? row.identity_sql : row.selection_identity_sql;
  sql += " AS [ID], ";
  sql += self ? definition::kSelfName : row.selection_sql.empty() ? row.name_sql : row.selection_sql;
  sql += " AS [NAME]";
  sql += definition::kFixedFrom;
  // A failure of the look-up is not the page's failure: like a look-up that finds nothing,
  // it leaves the level without a fixed value.
  try {
    const std::optional<data::Record> found = db.query_one(sql, {user.person_id});
    if (!found || found->is_null("ID") || found->is_null("NAME")) return std::nullopt;
    return FixedValue{found->text("ID"), found->text("NAME")};
  } catch (const data::DbError&) {
    return std::nullopt;
  }
}

}  // namespace corvane::settings
