#pragma once

// Report templates: the report-definition files of a report class below the application
// folder's Resources/CRpt, their sections and group levels, and the fixed selection that a
// user whose grouping is restricted gets on a level. The files are Corvane's own JSON
// format (see Resources/CRpt/FORMAT.md); a file that is not valid in it "cannot be opened"
// and gives no sections and no levels.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"

namespace corvane::settings {

// ---------------------------------------------------------------------------------------------
// Template files

struct TemplateFile {
  std::string file_name;    // the file's name alone, for example "cdr150001Calls by Chargee.rpt"
  std::string description;  // the name without its first nine and last four characters
};

// The template files of an object-class identifier: Resources/CRpt/ + the record type's
// prefix ("cdr", "fax", "prn", "duq", "web", "mmt" for digits 3-4 "01", "02", "03", "04",
// "05", "07") + digits 5-8 of the identifier + anything + ".rpt", letter case of the prefix
// and extension ignored, in order of their names. Empty for an identifier of another shape,
// an unknown record type, or a missing folder.
std::vector<TemplateFile> template_files(const std::filesystem::path& app_folder, std::string_view class_id);

// The template file of that name among the identifier's files (letter case ignored); nothing
// for any other name, so that a posted name can never reach another file.
std::optional<TemplateFile> find_template_file(const std::filesystem::path& app_folder, std::string_view class_id,
                                               std::string_view file_name);

// ---------------------------------------------------------------------------------------------
// Template content

enum class Area { report_header, page_header, group_header, details, group_footer, report_footer };

// The areas in the order the Sections page lists them, with their short names and labels.
struct AreaInfo {
  Area area;
  std::string_view code;   // "RH", "PH", "GH", "D", "GF", "RF"
  std::string_view label;  // "RH: Report Header", ...
};
inline constexpr AreaInfo kAreas[] = {
    {Area::report_header, "RH", "RH: Report Header"}, {Area::page_header, "PH", "PH: Page Header"},
    {Area::group_header, "GH", "GH: Group Header"},   {Area::details, "D", "D: Details"},
    {Area::group_footer, "GF", "GF: Group Footer"},   {Area::report_footer, "RF", "RF: Report Footer"},
};

// A column of a details section's table, for the job runner.
struct TemplateColumn {
  std::string field;    // braces included, for example "{Call_Detail_Record.Direction}"
  std::string caption;
  int width = 12;       // in characters
  std::string format;   // "text", "datetime", "duration", "integer", "bytes" or "money"
};

// What a CHART section draws: a bar or pie of a level's largest groups by a summary, or a
// trend of a summary per day, week or month over the report's period.
enum class ChartKind { bar, pie, trend };
enum class TrendPeriod { day, week, month };

struct TemplateChart {
  ChartKind kind = ChartKind::bar;
  std::string category;  // the field of a bar or pie, braces included; empty for a trend
  std::string value;     // the summary, as the template writes it
  TrendPeriod period = TrendPeriod::day;
};

// What a CROSS-TAB section draws: a summary over the values of two fields.
struct TemplateCrossTab {
  std::string rows;     // fields, braces included
  std::string columns;
  std::string value;    // the summary
};

// What a MAP section would draw: a summary by country.
struct TemplateMap {
  std::string field;
  std::string value;
};

struct Section {
  Area area = Area::details;
  int group = 0;      // the group number of a group header or footer, from 1; 0 elsewhere
  std::string name;   // its name in the template, for example "Section3" or "GH1a"
  bool shown = true;
  bool keep_together = false;
  bool new_page_before = false;
  bool new_page_after = false;
  std::string text;   // what the section shows, for example "CHART calls by direction"
  // Its place among the sections of the same area and group number, from 0. A group's
  // sections that the template does not name by letter take their key's letter from it.
  int index_in_group = 0;
  // What the job runner reads besides: the detail table of a details section and the grand
  // totals of a report footer section.
  std::vector<TemplateColumn> columns;
  std::vector<std::string> totals;
  // The figure of a CHART, CROSS-TAB or MAP section, where the template describes it.
  std::optional<TemplateChart> chart;
  std::optional<TemplateCrossTab> cross_tab;
  std::optional<TemplateMap> map;
};

struct GroupLevel {
  std::string key;      // the group field without braces, or the manager key "Manager (...)"
  std::string caption;
  std::string field;    // the group field as the template writes it, braces included
  std::vector<std::string> summaries;  // the group's summary fields, as the template writes them
};

struct Template {
  bool opened = false;  // false: the file is missing or not a valid definition
  std::string title;    // the report's title; empty when the template gives none
  std::vector<Section> sections;  // in the order of the file
  std::vector<GroupLevel> levels; // first level first
};

// Opens one of the template files (a name from template_files) and reads it whole.
Template open_template(const std::filesystem::path& app_folder, std::string_view file_name);
// The same from the text of a file, for tests and for readers of a file already in memory.
Template parse_template(std::string_view json);

// The sections of a template in the order of the Sections page: by area (RH, PH, GH group by
// group, D, GF group by group, RF), each area's sections in file order.
std::vector<const Section*> sections_in_page_order(const Template& report);

// The key of a section in the "[Sections]" settings: its name ("Section3"), or for a group
// header or footer "SectionGH" / "SectionGF" and the group number, followed by the section's
// letter when it is not the area's first section ("SectionGH1", "SectionGH1b"). The letter is
// the last character of the section's name when that is a lower-case letter after "a", else
// the letter of its place ("b" for the second, "c" for the third).
std::string section_key(const Section& section);
// The prefix of the section's form fields: its key with "Section" replaced by "X" ("X3",
// "XGH1"); the page adds "S", "K", "B" or "A".
std::string section_field_prefix(const Section& section);
// "CHART", "MAP" or "CROSS-TAB" when the section's text begins with that word (letter case
// ignored); empty otherwise.
std::string section_description(const Section& section);

// ---------------------------------------------------------------------------------------------
// The templates a task may choose

// Every class has a standard definition made from its identifier (definition/standard_template.h).
// The Template page offers it before the class's files, under a name no file can have, and the
// settings store that name as they store a file's.
inline constexpr std::string_view kStandardTemplateName = "<Standard>";
inline constexpr std::string_view kStandardTemplateDescription = "Standard";

// What the Template page offers a class: its standard definition first, then its files. No
// standard definition for an identifier that names no class of the catalogue.
std::vector<TemplateFile> task_templates(const std::filesystem::path& app_folder, std::string_view class_id);

// The one of those of that name (letter case ignored); nothing for any other name.
std::optional<TemplateFile> find_task_template(const std::filesystem::path& app_folder, std::string_view class_id,
                                               std::string_view name);

// The definition of one of those: the class's standard definition for the standard name, the
// file otherwise. Not opened for a name that is not one of the class's templates, so that a
// stored name never reaches another file.
Template open_task_template(const std::filesystem::path& app_folder, std::string_view class_id,
                            std::string_view name);

// ---------------------------------------------------------------------------------------------
// Fixed selection of a restricted user

struct FixedSelectionUser {
  std::string person_id;
  bool app_admin = false;
  std::string profile_configuration;
};

// The value a level is fixed to for the user ("is equal to" that value): its identity,
// which the job runner compares, and its name, which the pages show.
struct FixedValue {
  std::string identity;
  std::string name;
};

// The value a level is fixed to for the user, or nothing, by the rule of the level's kind in
// the report definition: the user's organisation on an "Organisation" level for everyone
// but an application administrator; on a "Location", "Organisation Unit", "Cost Center",
// "Manager" or "Chargee" level directly below an "Organisation" level, the user's own
// location, unit, cost center or self, when the profile restricts grouping. A look-up that
// fails or finds nothing gives nothing.
std::optional<FixedValue> fixed_selection(data::Db& db, std::string_view level_key, std::string_view level_above,
                                          const FixedSelectionUser& user);

}  // namespace corvane::settings
