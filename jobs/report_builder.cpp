#include "jobs/report_builder.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <regex>

#include "data/codes.h"
#include "data/ids.h"
#include "data/schema.h"
#include "data/text.h"
#include "definition/level_kinds.h"
#include "definition/standard_template.h"
#include "definition/summaries.h"
#include "frame/global.h"
#include "jobs/conditions.h"
#include "jobs/row_spool.h"
#include "quickview/field_dictionary.h"
#include "reports/catalogue.h"
#include "settings/date_kinds.h"
#include "settings/export_options.h"
#include "settings/group_candidates.h"
#include "settings/group_selection.h"
#include "settings/levels.h"
#include "settings/setting_keys.h"
#include "settings/settings_text.h"
#include "settings/task_settings.h"
#include "settings/templates.h"

namespace corvane::jobs {
namespace {

using data::DateTime;
using data::Value;
using definition::LevelKind;
using settings::SectionId;

// ---------------------------------------------------------------------------------------------
// The owner

inline constexpr std::string_view kOwner =
    "SELECT [Person].[Person ID], [Person].[Common Name], [Person].[Organisation ID], "
    "[Organisation].[Common Name] AS [Organisation Name], [Profile].[Configuration] "
    "FROM [Person] LEFT JOIN [Organisation] ON [Organisation].[Organisation ID] = [Person].[Organisation ID] "
    "LEFT JOIN [Profile] ON [Profile].[Profile ID] = [Person].[Profile ID] WHERE [Person].[Person ID] = ?";

// ---------------------------------------------------------------------------------------------
// The pieces of the report query. The record table keeps its own name, so that the
// conditions the filter settings give ("[Call Detail Record].[Direction]") apply as they are.
// Every value is a bound parameter.

inline constexpr std::string_view kHierarchyJoins =
    " LEFT JOIN [Organisation] ON [Organisation].[Organisation ID] = {T}.[Organisation ID]"
    " LEFT JOIN [Person] ON [Person].[Person ID] = {T}.[Chargee Indicator Linked Person]"
    " LEFT JOIN [Location] ON [Location].[Location ID] = [Person].[Location ID]";

// What each level kind groups by and compares is the report definition's row of the kind
// (definition/level_kinds.h), written over the aliases these joins give.
inline constexpr std::string_view kOwnOrganisation = "{T}.[Organisation ID] = ?";
inline constexpr std::string_view kOwnRecords = "{T}.[Chargee Indicator Linked Person] = ?";

// The name of a group whose field is empty.
inline constexpr std::string_view kNoName = "(None)";
inline constexpr std::string_view kOthers = "OTHERS";

std::string with_table(std::string_view sql, std::string_view table) {
  std::string result;
  const std::string bracketed = "[" + std::string(table) + "]";
  std::size_t start = 0;
  for (std::size_t at = sql.find("{T}"); at != std::string_view::npos; at = sql.find("{T}", start)) {
    result.append(sql.substr(start, at - start));
    result += bracketed;
    start = at + 3;
  }
  result.append(sql.substr(start));
  return result;
}

const data::ColumnDef* column_def(std::string_view table, std::string_view column) {
  for (const data::ColumnDef& def : data::schema_column_defs()) {
    if (def.table == table && data::same_text(def.column, column)) return &def;
  }
  return nullptr;
}

bool is_numeric(data::ColumnKind kind) {
  switch (kind) {
    case data::ColumnKind::row_id:
    case data::ColumnKind::boolean:
    case data::ColumnKind::small_int:
    case data::ColumnKind::integer:
    case data::ColumnKind::big_int:
    case data::ColumnKind::money:
    case data::ColumnKind::real: return true;
    default: return false;
  }
}

double number_of(const Value& value) {
  if (const auto* n = std::get_if<std::int64_t>(&value)) return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* s = std::get_if<std::string>(&value)) {
    double parsed = 0;
    std::from_chars(s->data(), s->data() + s->size(), parsed);
    return parsed;
  }
  return 0;
}

bool is_null(const Value& value) { return std::holds_alternative<data::Null>(value); }

// A value of a record column as the database returned it, in the column's kind: SQLite gives
// expressions and decimals as text or as numbers of either kind.
Value typed(const Value& value, data::ColumnKind kind) {
  if (is_null(value)) return value;
  switch (kind) {
    case data::ColumnKind::money:
    case data::ColumnKind::real: return number_of(value);
    case data::ColumnKind::datetime:
      if (const auto* s = std::get_if<std::string>(&value)) {
        if (std::optional<DateTime> d = DateTime::parse(*s)) return *d;
      }
      return value;
    default:
      if (is_numeric(kind) && !std::holds_alternative<std::int64_t>(value))
        return static_cast<std::int64_t>(std::llround(number_of(value)));
      return value;
  }
}

std::string name_of(const Value& value) {
  if (is_null(value)) return std::string(kNoName);
  if (const auto* s = std::get_if<std::string>(&value)) return s->empty() ? std::string(kNoName) : *s;
  if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
  if (const auto* d = std::get_if<DateTime>(&value)) return d->iso();
  return cell_text(value, CellFormat::decimal);
}

// ---------------------------------------------------------------------------------------------
// The plan of the query: what the report's levels, summaries and columns take from the records.

// "{Alias.Field}" or "Alias.Field" read as the alias and the field.
struct FieldRef {
  std::string alias;
  std::string field;
};
std::optional<FieldRef> field_ref(std::string_view text) {
  text = data::trim(text);
  if (text.starts_with("{") && text.ends_with("}")) text = text.substr(1, text.size() - 2);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  return FieldRef{std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

// The part of a record's time that a level's key names ("Call_Detail_Record.Date/Time
// Origination (Hour)"); nothing for a key of another kind.
std::optional<definition::DerivedField> derived_of(std::string_view key) {
  const std::optional<FieldRef> ref = field_ref(key);
  if (!ref) return std::nullopt;
  return definition::derived_field(ref->field);
}

using Function = definition::SummaryFunction;

struct Measure {
  std::string column;  // the record table's column
  data::ColumnKind kind;
  CellFormat format;
};

struct SummaryPlan {
  std::string text;  // as the template writes it
  Function function = Function::count;
  int measure = -1;  // -1: the records themselves
  std::string caption;
  CellFormat format = CellFormat::integer;
};

struct LevelPlan {
  std::string key;
  std::string caption;
  std::string sql;            // the name of a record's group
  // What tells the level's groups apart: two groups of one name (two persons of one name, say)
  // stay two groups. Empty: the groups are told apart by their names.
  std::string key_sql;
  // What the level's selections compare: its groups' names, except on a level of the managers
  // of persons, where the pages offer the persons managed; and the identity a fixed selection
  // compares, which is never a name.
  std::string selection_sql;
  std::string selection_key_sql;
  definition::LevelKind kind = definition::LevelKind::other;
  std::string coded_field;  // the record field whose code texts name the groups
  // Whether the groups are listed in the order of their identity rather than of their names
  // (the weekdays, Monday first).
  bool ordered_by_key = false;
  std::vector<SummaryPlan> summaries;
};

struct ColumnPlan {
  std::string column;
  data::ColumnKind kind;
  Column shown;
};

// A field that a chart or a cross-tab groups the records by, named as a level names its
// groups: the name of a record's group, what tells groups of one name apart (empty: the
// name does), and the record field whose code texts name the groups.
struct Dimension {
  std::string caption;
  std::string name_sql;
  std::string key_sql;
  std::string coded_field;
};

// A chart, cross-tab or map of the report header or footer, as the query gives its figures.
enum class FigureKind {
  level_chart,  // a bar or pie of a level's groups, from the report's own groups
  field_chart,  // a bar or pie of a field that is no level, from a query of its own
  trend,        // a summary per day, week or month, from a query by day
  cross_tab,    // a summary over two fields, from a query of its own
  note,         // a line in place of what is not drawn
};

struct FigurePlan {
  FigureKind kind = FigureKind::note;
  ChartKind chart = ChartKind::bar;
  SummaryPlan summary;
  std::size_t level = 0;  // of a level chart
  Dimension rows;         // the category of a field chart, the rows of a cross-tab
  Dimension columns;
  settings::TrendPeriod period = settings::TrendPeriod::day;
  std::string title;
  std::string note;
  bool new_page_before = false;
  bool new_page_after = false;
};

struct Plan {
  const reports::RecordTypeRow* type = nullptr;
  quickview::RecordCode code{};
  std::string table;
  settings::Template report;
  std::vector<LevelPlan> levels;
  std::vector<Measure> measures;
  std::vector<ColumnPlan> columns;  // empty: the details are not shown
  std::vector<SummaryPlan> totals;
  std::vector<std::string> where;
  std::vector<Value> params;
  std::vector<std::string> order;  // the detail sort
  std::int64_t limit = 0;          // detail records shown; 0 for all
  std::vector<std::string> header_lines;
  // The template's sections with the task's Sections settings applied over their own flags.
  std::vector<settings::Section> sections;
  settings::DateRange period;  // the report's date range
  std::vector<FigurePlan> header_figures;
  std::vector<FigurePlan> footer_figures;
};

CellFormat format_named(std::string_view name) {
  static constexpr std::pair<std::string_view, CellFormat> kFormats[] = {
      {"datetime", CellFormat::datetime}, {"duration", CellFormat::duration}, {"integer", CellFormat::integer},
      {"bytes", CellFormat::bytes},       {"money", CellFormat::money}};
  for (const auto& [word, format] : kFormats) {
    if (name == word) return format;
  }
  return CellFormat::text;
}

CellFormat format_of_kind(data::ColumnKind kind) {
  switch (kind) {
    case data::ColumnKind::money: return CellFormat::money;
    case data::ColumnKind::real: return CellFormat::decimal;
    case data::ColumnKind::datetime: return CellFormat::datetime;
    default: return is_numeric(kind) ? CellFormat::integer : CellFormat::text;
  }
}

// The template's sections as the task shows them: the Sections page stores four flags per
// section ("1000": shown, keep together, new page before, new page after) that take the place
// of the template's own; a section without a line keeps the template's.
std::vector<settings::Section> settled_sections(const settings::Template& report, const std::string& settings_text) {
  const std::vector<settings::Setting> stored =
      settings::read_settings(settings::read_section(settings_text, SectionId::sections));
  std::vector<settings::Section> sections = report.sections;
  for (settings::Section& section : sections) {
    const std::string key = settings::section_key(section);
    const auto line = std::find_if(stored.begin(), stored.end(),
                                   [&](const settings::Setting& setting) { return data::same_text(setting.key, key); });
    if (line == stored.end() || line->value.empty()) continue;
    const auto flag = [&](std::size_t at) { return at < line->value.size() && line->value[at] == '1'; };
    section.shown = flag(0);
    section.keep_together = flag(1);
    section.new_page_before = flag(2);
    section.new_page_after = flag(3);
  }
  return sections;
}

// How a value of a condition reads in the report's header: a coded field's code text, a date
// without a time of midnight, a number as it is written.
std::string date_words(const DateTime& when) {
  const std::string iso = when.iso();
  return iso.ends_with(" 00:00:00") || iso.ends_with(" 23:59:59") ? iso.substr(0, 10) : iso;
}

// A condition in words, as the header states a selection: "Oslo", "Oslo, Bergen", "not
// Oslo", "from 10 to 20", "more than 5".
struct ConditionWords {
  std::string_view op;      // the operator's text, as the settings store it
  std::string_view before;  // put before the values
  std::string_view joiner;  // between two values
};
inline constexpr ConditionWords kConditionWords[] = {
    {"is equal to", "", ", "},
    {"is not equal to", "not ", ", "},
    {"is greater than", "more than ", ", "},
    {"is greater than or equal to", "at least ", ", "},
    {"is less than", "less than ", ", "},
    {"is less than or equal to", "at most ", ", "},
    {"is one of", "", ", "},
    {"is not one of", "all but ", ", "},
    {"is between", "from ", " to "},
    {"is not between", "outside ", " to "},
};

static_assert(
    [] {
      for (const settings::Operator& op : settings::kOperators) {
        if (std::none_of(std::begin(kConditionWords), std::end(kConditionWords),
                         [&](const ConditionWords& words) { return words.op == op.text; }))
          return false;
      }
      return true;
    }(),
    "every operator of the settings pages has its words");

// A filter keeps the records that do not meet it, so the header states the opposite of its
// condition: what the report shows.
inline constexpr std::pair<std::string_view, std::string_view> kOppositeOperators[] = {
    {"is equal to", "is not equal to"},
    {"is greater than", "is less than or equal to"},
    {"is greater than or equal to", "is less than"},
    {"is one of", "is not one of"},
    {"is between", "is not between"},
};

std::string_view opposite_operator(std::string_view op) {
  for (const auto& [a, b] : kOppositeOperators) {
    if (data::same_text(op, a)) return b;
    if (data::same_text(op, b)) return a;
  }
  return op;
}

std::string condition_words(std::string_view op, const std::vector<std::string>& values) {
  const auto row = std::find_if(std::begin(kConditionWords), std::end(kConditionWords),
                                [&](const ConditionWords& words) { return data::same_text(words.op, op); });
  const ConditionWords words = row == std::end(kConditionWords) ? ConditionWords{op, "", ", "} : *row;
  std::string text(words.before);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += words.joiner;
    text += values[i];
  }
  return text;
}

class Planner {
 public:
  Planner(data::Db& db, const ReportRequest& request) : db_(db), request_(request) {}

  Plan plan();

 private:
  // The record table's column that a template or setting names; RunError for another table or
  // a column the table does not have.
  const data::ColumnDef& record_column(std::string_view text, std::string_view what) const {
    const std::optional<FieldRef> ref = field_ref(text);
    if (!ref) throw RunError(std::string(what) + " names \"" + std::string(text) + "\", which is not a record field.");
    if (!data::same_text(ref->alias, plan_.type->alias))
      throw RunError(std::string(what) + " names the table " + ref->alias + ", but the report is on " +
                     std::string(plan_.type->alias) + ".");
    const data::ColumnDef* def = column_def(plan_.table, ref->field);
    if (def == nullptr) throw RunError(std::string(what) + " names the field " + ref->field + ", which the table " +
                                       plan_.table + " does not have.");
    return *def;
  }
  std::string column_sql(std::string_view column) const { return "[" + plan_.table + "].[" + std::string(column) + "]"; }

  int measure_of(const data::ColumnDef& def) {
    for (std::size_t i = 0; i < plan_.measures.size(); ++i) {
      if (plan_.measures[i].column == def.column) return static_cast<int>(i);
    }
    CellFormat format = format_of_kind(def.kind);
    for (const settings::Section& section : plan_.report.sections) {
      for (const settings::TemplateColumn& column : section.columns) {
        const std::optional<FieldRef> ref = field_ref(column.field);
        if (ref && data::same_text(ref->field, def.column)) format = format_named(column.format);
      }
    }
    plan_.measures.push_back({std::string(def.column), def.kind, format});
    return static_cast<int>(plan_.measures.size() - 1);
  }

  std::string caption_of(std::string_view column) const {
    for (const settings::Section& section : plan_.report.sections) {
      for (const settings::TemplateColumn& c : section.columns) {
        const std::optional<FieldRef> ref = field_ref(c.field);
        if (ref && data::same_text(ref->field, column)) return c.caption;
      }
    }
    return std::string(column);
  }

  SummaryPlan summary(const std::string& text);
  void plan_levels();
  void plan_columns();
  void plan_date_range();
  void plan_filter();
  void plan_selections();
  void check_stored_names(std::size_t level, const settings::UpperSelection& stored,
                          const settings::CandidateScope& scope);
  void plan_sort();
  std::string value_words(const Value& value, const data::ColumnDef* def) const;
  Dimension dimension(const std::string& field);
  std::optional<FigurePlan> figure(const settings::Section& section);
  void plan_figures();

  data::Db& db_;
  const ReportRequest& request_;
  Plan plan_;
};

SummaryPlan Planner::summary(const std::string& text) {
  static const std::regex kSummary(R"(^\s*([A-Za-z]+)\s*\(\s*(\{[^}]+\})\s*(,\s*\{[^}]*\}\s*)?\)\s*$)");
  std::smatch match;
  const definition::SummaryRow* row =
      std::regex_match(text, match, kSummary) ? definition::find_summary(match[1].str()) : nullptr;
  if (row == nullptr) throw RunError("The template's summary \"" + text + "\" is not one the job runner knows.");
  SummaryPlan plan;
  plan.text = text;
  plan.function = row->function;
  const data::ColumnDef& def = record_column(match[2].str(), "A summary of the template");
  const bool records = plan.function == Function::count && def.kind == data::ColumnKind::row_id;
  if (records) {
    plan.caption = definition::kRecordsCaption;
    plan.format = CellFormat::integer;
    return plan;
  }
  if (plan.function != Function::count && !is_numeric(def.kind) && def.kind != data::ColumnKind::datetime)
    throw RunError("The template's summary \"" + text + "\" adds up a field that is not a number.");
  plan.measure = measure_of(def);
  plan.caption = std::string(row->caption) + caption_of(def.column);
  const Measure& measure = plan_.measures[static_cast<std::size_t>(plan.measure)];
  switch (plan.function) {
    case Function::count: plan.format = CellFormat::integer; break;
    case Function::average:
      plan.format = measure.format == CellFormat::integer || measure.format == CellFormat::bytes ? CellFormat::decimal
                                                                                                : measure.format;
      break;
    case Function::sum:
    case Function::maximum:
    case Function::minimum: plan.format = measure.format; break;
  }
  return plan;
}

void Planner::plan_levels() {
  for (const settings::GroupLevel& level : plan_.report.levels) {
    LevelPlan planned;
    planned.key = level.key;
    planned.caption = level.caption;
    planned.kind = definition::level_kind(level.key);
    const definition::LevelKindRow& row = definition::level_row(planned.kind);
    // A data source is the record's own only where the record table holds one; elsewhere
    // the level is the record field its key names, like every other record-field kind.
    const bool expressed = !row.name_sql.empty() && (planned.kind != LevelKind::data_source ||
                                                     column_def(plan_.table, "Data Source ID") != nullptr);
    if (expressed) {
      planned.sql = with_table(row.name_sql, plan_.table);
      planned.key_sql = with_table(row.identity_sql, plan_.table);
      planned.selection_sql = with_table(row.selection_sql.empty() ? row.name_sql : row.selection_sql, plan_.table);
      planned.selection_key_sql = with_table(
          row.selection_identity_sql.empty() ? row.identity_sql : row.selection_identity_sql, plan_.table);
    } else if (const std::optional<definition::DerivedField> derived = derived_of(level.key)) {
      // A part of a record's time: its groups are named by the part, and listed in its order.
      const std::string column = level.key.substr(0, level.key.find('.') + 1) + derived->column;
      const data::ColumnDef& def = record_column(column, "A group level of the template");
      if (def.kind != data::ColumnKind::datetime)
        throw RunError("A group level of the template takes the " + std::string(derived->part->word) + " of " +
                       std::string(def.column) + ", which is not a date and time.");
      planned.sql = definition::date_part_name_sql(*derived->part, db_.backend(), column_sql(def.column));
      planned.key_sql = definition::date_part_order_sql(*derived->part, db_.backend(), column_sql(def.column));
      planned.ordered_by_key = !planned.key_sql.empty();
      planned.selection_sql = planned.sql;
      planned.selection_key_sql = planned.sql;
    } else {
      const data::ColumnDef& def = record_column(level.key, "A group level of the template");
      planned.sql = column_sql(def.column);
      planned.selection_sql = planned.sql;
      planned.selection_key_sql = planned.sql;
      if (!quickview::field_codes(plan_.code, def.column).empty()) planned.coded_field = def.column;
    }
    for (const std::string& text : level.summaries) planned.summaries.push_back(summary(text));
    plan_.levels.push_back(std::move(planned));
  }
}

void Planner::plan_columns() {
  for (const settings::Section& section : plan_.sections) {
    if (!section.shown) continue;
    if (section.area == settings::Area::details) {
      for (const settings::TemplateColumn& column : section.columns) {
        const data::ColumnDef& def = record_column(column.field, "A detail column of the template");
        plan_.columns.push_back({std::string(def.column), def.kind, {column.caption, column.width, format_named(column.format)}});
      }
    }
    if (section.area == settings::Area::report_footer) {
      for (const std::string& total : section.totals) plan_.totals.push_back(summary(total));
    }
  }
  if (plan_.totals.empty()) plan_.totals.push_back(summary("Count ({" + std::string(plan_.type->alias) + ".Row ID})"));
}

void Planner::plan_date_range() {
  const std::string body = settings::read_section(request_.settings_text, SectionId::date);
  const std::string value = settings::find_setting(body, settings::kDateKey).value_or("Today");
  const std::optional<settings::DateRange> range = settings::resolve_date_range(value, request_.run_day.date_only());
  if (!range) throw RunError("The date range \"" + value + "\" is not one the Date page writes.");
  plan_.where.push_back(column_sql("Date/Time Origination") + " BETWEEN ? AND ?");
  plan_.params.emplace_back(range->from);
  plan_.params.emplace_back(range->to);
  plan_.period = *range;
  plan_.header_lines.push_back(range->from == settings::earliest_record_day()
                                   ? "Period: up to " + date_words(range->to)
                                   : "Period: " + date_words(range->from) + " to " + date_words(range->to));

  if (settings::find_setting(body, settings::kSpecifyDaysKey).value_or("0") != "1") return;
  const std::string days = settings::find_setting(body, settings::kDaysOfWeekKey).value_or("");
  if (days.size() != 7 || days.find_first_not_of("01") != std::string::npos)
    throw RunError("The days of the week \"" + days + "\" are not seven flags.");
  // Sunday is day 0 in both databases' reckoning, as it is the first flag.
  const std::string weekday = db_.backend() == data::Backend::postgresql
                                  ? "CAST(EXTRACT(DOW FROM " + column_sql("Date/Time Origination") + ") AS INTEGER)"
                                  : "CAST(strftime('%w', " + column_sql("Date/Time Origination") + ") AS INTEGER)";
  std::string in = weekday + " IN (-1";
  static constexpr std::string_view kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                                   "Friday", "Saturday"};
  std::string names;
  for (std::int64_t day = 0; day < 7; ++day) {
    if (days[static_cast<std::size_t>(day)] != '1') continue;
    in += ", ?";
    plan_.params.emplace_back(day);
    names += names.empty() ? "" : ", ";
    names += kDayNames[day];
  }
  plan_.where.push_back(in + ")");
  plan_.header_lines.push_back("Days: " + (names.empty() ? std::string("none") : names));
}

void Planner::plan_filter() {
  for (const settings::Setting& line : settings::read_settings(settings::read_section(request_.settings_text, SectionId::filter))) {
    if (data::trim(line.value).empty()) continue;
    FilterResult filter = filter_condition(line.value, plan_.type->alias, plan_.table);
    if (!filter.condition) throw RunError("The filter on " + line.key + " cannot be applied: " + filter.error);
    // A value must be of the field's kind: a text compared with a number would compare
    // differently on each database, or not at all.
    const std::optional<FormulaCondition> formula = read_formula(line.value);
    const data::ColumnDef* def = column_def(plan_.table, formula->field);
    for (const Value& value : formula->values) {
      const bool fits = is_numeric(def->kind) ? std::holds_alternative<std::int64_t>(value) ||
                                                    std::holds_alternative<double>(value)
                        : def->kind == data::ColumnKind::datetime ? std::holds_alternative<DateTime>(value)
                                                                   : std::holds_alternative<std::string>(value);
      if (!fits)
        throw RunError("The filter on " + line.key + " compares the field with a value of another kind (" +
                       name_of(value) + ").");
    }
    plan_.where.push_back(filter.condition->sql);
    plan_.params.insert(plan_.params.end(), filter.condition->params.begin(), filter.condition->params.end());
    std::vector<std::string> values;
    for (const Value& value : formula->values) values.push_back(value_words(value, def));
    plan_.header_lines.push_back(caption_of(def->column) + ": " +
                                 condition_words(opposite_operator(formula->op->text), values));
  }
}

// A stored selection that picks parts or persons by name ("is equal to", "is one of") must
// name one that the Group Selection page would offer: a name it does not (a unit stored under
// another naming, a person renamed or gone) would select nobody, or only a namesake, so the
// run fails with the level and the value instead.
void Planner::check_stored_names(std::size_t level, const settings::UpperSelection& stored,
                                 const settings::CandidateScope& scope) {
  const LevelPlan& planned = plan_.levels[level];
  const definition::LevelKindRow& row = definition::level_row(planned.kind);
  if (!row.names_directory_items || stored.op->negated) return;
  const bool picks = stored.op->kind == settings::OperatorKind::list ||
                     (stored.op->kind == settings::OperatorKind::comparison && stored.op->symbol == " = ");
  if (!picks) return;
  for (const std::string& name : stored.values) {
    if (settings::level_offers(db_, plan_.report.levels, level, name, scope)) continue;
    throw RunError("The group selection of " + planned.caption + " names \"" + name + "\", which is no " +
                   std::string(row.word) + (scope.all_organisations ? "." : " of the owner's organisation."));
  }
}

void Planner::plan_selections() {
  const Owner& owner = request_.owner;
  if (!owner.app_admin()) {
    plan_.where.push_back(with_table(kOwnOrganisation, plan_.table));
    plan_.params.emplace_back(owner.organisation_id);
  }
  const std::vector<settings::UpperSelection> stored = settings::stored_selections(
      settings::read_section(request_.settings_text, SectionId::group_selection), plan_.report.levels);
  const settings::FixedSelectionUser user{owner.person_id, owner.app_admin(), owner.profile_configuration};
  const settings::CandidateScope scope{owner.organisation_id, owner.app_admin()};
  bool fixed_below_organisation = false;
  for (std::size_t i = 0; i < plan_.levels.size(); ++i) {
    const LevelPlan& level = plan_.levels[i];
    const std::string above = i > 0 ? plan_.levels[i - 1].key : std::string();
    // A fixed selection compares the identity of the user's own part or person, never a
    // name: a namesake elsewhere in the organisation is someone else.
    if (const std::optional<settings::FixedValue> fixed = settings::fixed_selection(db_, level.key, above, user)) {
      plan_.where.push_back("(" + level.selection_key_sql + " = ?)");
      plan_.params.emplace_back(fixed->identity);
      if (level.kind != LevelKind::organisation) fixed_below_organisation = true;
      plan_.header_lines.push_back(level.caption + ": " + fixed->name);
      // The fixed value takes the place of the level's stored selection, as on the Group
      // Selection page, which shows it instead.
      continue;
    }
    if (i >= stored.size() || stored[i].op == nullptr || stored[i].op->kind == settings::OperatorKind::any) continue;
    check_stored_names(i, stored[i], scope);
    FormulaCondition condition;
    condition.op = stored[i].op;
    const data::ColumnDef* def = nullptr;
    if (const std::optional<FieldRef> ref = field_ref(level.key)) def = column_def(plan_.table, ref->field);
    std::vector<std::string> words;
    for (const std::string& text : stored[i].values) {
      words.push_back(text);
      if (!level.coded_field.empty()) {
        // The pages offer a coded field's code texts; the records hold the codes.
        std::optional<std::int64_t> code;
        for (const quickview::CodeLabel& label : quickview::field_codes(plan_.code, level.coded_field)) {
          // The page offers the labels whole ("1 - Outbound"); older settings hold their text alone.
          if (data::same_text(label.label, text) || data::same_text(quickview::label_text(label.label), text))
            code = label.value;
        }
        if (!code) code = data::whole_number(text, INT32_MIN, INT32_MAX);
        if (!code)
          throw RunError("The group selection of " + level.caption + " names \"" + text + "\", which is no " +
                         level.caption + ".");
        condition.values.emplace_back(*code);
        words.back() = value_words(*code, column_def(plan_.table, level.coded_field));
      } else if (def != nullptr && is_numeric(def->kind)) {
        double number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size())
          throw RunError("The group selection of " + level.caption + " compares with \"" + text +
                         "\", which is not a number.");
        condition.values.emplace_back(number);
      } else {
        condition.values.emplace_back(text);
      }
    }
    const SqlCondition sql = condition_on(level.selection_sql, condition);
    plan_.where.push_back(sql.sql);
    plan_.params.insert(plan_.params.end(), sql.params.begin(), sql.params.end());
    plan_.header_lines.push_back(level.caption + ": " + condition_words(stored[i].op->text, words));
  }
  // A person whose grouping is restricted sees the part of the organisation the fixed
  // selections give; without one below the organisation's level, only their own records.
  if (!owner.app_admin() && !fixed_below_organisation &&
      frame::fnProfileFlag(data::kProfileFlagGroupingRestriction, 1, owner.profile_configuration)) {
    plan_.where.push_back(with_table(kOwnRecords, plan_.table));
    plan_.params.emplace_back(owner.person_id);
  }
}

void Planner::plan_sort() {
  const std::string body = settings::read_section(request_.settings_text, SectionId::details_sort_order);
  for (const settings::Setting& line : settings::read_settings(body)) {
    if (data::same_text(line.key, settings::kLimitKey)) {
      plan_.limit = data::whole_number(line.value, 0, INT32_MAX).value_or(0);
      continue;
    }
    const data::ColumnDef* def = column_def(plan_.table, line.key);
    if (def == nullptr)
      throw RunError("The detail sort names the field " + line.key + ", which the table " + plan_.table +
                     " does not have.");
    plan_.order.push_back(column_sql(def->column) + (data::trim(line.value) == "1" ? " DESC" : ""));
  }
}

std::string Planner::value_words(const Value& value, const data::ColumnDef* def) const {
  if (def != nullptr && !is_null(value) && !quickview::field_codes(plan_.code, def->column).empty()) {
    const std::string_view text =
        quickview::code_text(plan_.code, def->column, static_cast<std::int64_t>(std::llround(number_of(value))));
    if (!text.empty()) return std::string(text);
  }
  if (const auto* when = std::get_if<DateTime>(&value)) return date_words(*when);
  if (std::holds_alternative<double>(value)) return cell_text(value, CellFormat::decimal);
  return name_of(value);
}

// A field of a chart or cross-tab: one of the template's levels, named as the level names its
// groups; a record field; or a level of the organisation's hierarchy that the template does not
// group by.
Dimension Planner::dimension(const std::string& field) {
  for (std::size_t i = 0; i < plan_.levels.size() && i < plan_.report.levels.size(); ++i) {
    if (!data::same_text(plan_.report.levels[i].field, field)) continue;
    const LevelPlan& level = plan_.levels[i];
    return {level.caption, level.sql, level.key_sql, level.coded_field};
  }
  if (field_ref(field)) {
    const data::ColumnDef& def = record_column(field, "A chart or cross-tab of the template");
    Dimension dimension{caption_of(def.column), column_sql(def.column), {}, {}};
    if (!quickview::field_codes(plan_.code, def.column).empty()) dimension.coded_field = def.column;
    return dimension;
  }
  std::string_view key = data::trim(field);
  if (key.starts_with("{") && key.ends_with("}")) key = key.substr(1, key.size() - 2);
  const definition::LevelKindRow& row = definition::level_row(definition::level_kind(key));
  if (row.name_sql.empty())
    throw RunError("A chart or cross-tab of the template names " + field +
                   ", which is neither a level of the organisation nor a record field.");
  return {std::string(key), with_table(row.name_sql, plan_.table), with_table(row.identity_sql, plan_.table), {}};
}

// The captions a trend's periods are shown with.
struct PeriodWords {
  settings::TrendPeriod period;
  std::string_view caption;
  std::string_view per;
};
inline constexpr PeriodWords kPeriodWords[] = {
    {settings::TrendPeriod::day, "Day", " per day"},
    {settings::TrendPeriod::week, "Week", " per week"},
    {settings::TrendPeriod::month, "Month", " per month"},
};

const PeriodWords& period_words(settings::TrendPeriod period) {
  for (const PeriodWords& words : kPeriodWords) {
    if (words.period == period) return words;
  }
  return kPeriodWords[0];
}

std::optional<FigurePlan> Planner::figure(const settings::Section& section) {
  FigurePlan figure;
  figure.new_page_before = section.new_page_before;
  figure.new_page_after = section.new_page_after;
  if (section.chart) {
    const settings::TemplateChart& chart = *section.chart;
    figure.summary = summary(chart.value);
    if (chart.kind == settings::ChartKind::trend) {
      figure.kind = FigureKind::trend;
      figure.chart = ChartKind::trend;
      figure.period = chart.period;
      figure.title = figure.summary.caption + std::string(period_words(chart.period).per);
      return figure;
    }
    figure.chart = chart.kind == settings::ChartKind::pie ? ChartKind::pie : ChartKind::bar;
    figure.kind = FigureKind::field_chart;
    for (std::size_t i = 0; i < plan_.report.levels.size(); ++i) {
      if (!data::same_text(plan_.report.levels[i].field, chart.category)) continue;
      figure.kind = FigureKind::level_chart;
      figure.level = i;
      break;
    }
    figure.rows = dimension(chart.category);
    figure.title = figure.summary.caption + " by " + figure.rows.caption;
    return figure;
  }
  if (section.cross_tab) {
    figure.kind = FigureKind::cross_tab;
    figure.summary = summary(section.cross_tab->value);
    figure.rows = dimension(section.cross_tab->rows);
    figure.columns = dimension(section.cross_tab->columns);
    figure.title = figure.summary.caption + " by " + figure.rows.caption + " and " + figure.columns.caption;
    return figure;
  }
  if (!section.map && section_description(section) != "MAP") return std::nullopt;
  // A map is not drawn, so its summary never reaches the query, and a summary the runner
  // does not know leaves the note with the template's own words rather than failing the run.
  figure.note = "The map is not drawn in this report.";
  if (section.map) {
    const std::size_t measures = plan_.measures.size();
    std::string value = section.map->value;
    try {
      value = summary(section.map->value).caption;
    } catch (const RunError&) {
    }
    plan_.measures.resize(measures);
    const std::optional<FieldRef> ref = field_ref(section.map->field);
    const std::string by = ref ? caption_of(ref->field) : section.map->field;
    figure.note = "The map of " + value + " by " + by + " is not drawn in this report.";
  }
  return figure;
}

// The charts, cross-tabs and maps of the shown report header and footer sections, in the
// order of the template.
void Planner::plan_figures() {
  for (const settings::Section& section : plan_.sections) {
    const bool header = section.area == settings::Area::report_header;
    if (!section.shown || (!header && section.area != settings::Area::report_footer)) continue;
    std::optional<FigurePlan> planned = figure(section);
    if (!planned) continue;
    (header ? plan_.header_figures : plan_.footer_figures).push_back(std::move(*planned));
  }
}

Plan Planner::plan() {
  const std::string_view class_id = request_.task.class_id.digits;
  plan_.type = reports::record_type_of_id(class_id);
  if (plan_.type == nullptr) throw RunError("The report class " + std::string(class_id) + " has no record type.");
  plan_.table = plan_.type->table;
  plan_.code = quickview::record_code_of(class_id);

  for (const std::string& header : settings::SettingsText::unknown_headers(request_.settings_text))
    throw RunError("The settings hold the section " + header + ", which no settings page writes.");
  const std::string style = settings::stored_template_style(request_.settings_text);
  if (style.size() <= settings::kTemplateStylePrefix.size())
    throw RunError("No template has been chosen for this report.");
  const std::string file_name = style.substr(settings::kTemplateStylePrefix.size());
  if (!settings::find_task_template(request_.app_folder, class_id, file_name))
    throw RunError("The template " + file_name + " is missing.");
  plan_.report = settings::open_task_template(request_.app_folder, class_id, file_name);
  if (!plan_.report.opened) throw RunError("The template " + file_name + " cannot be opened.");

  plan_.sections = settled_sections(plan_.report, request_.settings_text);
  plan_levels();
  plan_columns();
  plan_date_range();
  plan_filter();
  plan_selections();
  plan_sort();
  plan_figures();
  // A selection the owner's fixed selection already states is stated once.
  std::vector<std::string> lines;
  for (std::string& line : plan_.header_lines) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }
  plan_.header_lines = std::move(lines);
  return std::move(plan_);
}

// ---------------------------------------------------------------------------------------------
// The figures of the groups

struct Accum {
  double sum = 0;
  std::int64_t count = 0;
  double min = 0, max = 0;

  void add(double value) {
    min = count == 0 ? value : std::min(min, value);
    max = count == 0 ? value : std::max(max, value);
    sum += value;
    ++count;
  }

  void add(const Accum& other) {
    if (other.count == 0) return;
    min = count == 0 ? other.min : std::min(min, other.min);
    max = count == 0 ? other.max : std::max(max, other.max);
    sum += other.sum;
    count += other.count;
  }
};

struct Figures {
  std::int64_t records = 0;
  std::vector<Accum> measures;

  void add(const Figures& other) {
    records += other.records;
    if (measures.size() < other.measures.size()) measures.resize(other.measures.size());
    for (std::size_t i = 0; i < other.measures.size(); ++i) measures[i].add(other.measures[i]);
  }
};

// A group while the report is built: its figures, its groups by their identity, and at the
// last level where its detail rows lie in the spool.
struct Node {
  std::string name;
  std::string key;  // the group's identity within its parent
  std::vector<Node> children;
  std::map<std::string, std::size_t> index;  // the children by their keys
  SpooledRows rows;
  std::uint64_t spool_end = 0;  // where the group's last spooled row ends
  std::string order;  // what the group is listed by before its name; empty for most levels
  Figures figures;
  bool folded = false;  // the "OTHERS" of a top-N setting: groups folded together

  Node& child(const std::string& child_key, const std::string& child_name) {
    const auto [at, added] = index.try_emplace(child_key, children.size());
    if (added) {
      children.emplace_back();
      children.back().name = child_name;
      children.back().key = child_key;
    }
    return children[at->second];
  }
};

Cell summary_value(const SummaryPlan& summary, const Figures& figures) {
  if (summary.measure < 0) return figures.records;
  const Accum none;
  const Accum& accum = static_cast<std::size_t>(summary.measure) < figures.measures.size()
                           ? figures.measures[static_cast<std::size_t>(summary.measure)]
                           : none;
  switch (summary.function) {
    case Function::count: return accum.count;
    case Function::sum: return accum.sum;
    case Function::average: return accum.count == 0 ? Cell{} : Cell{accum.sum / static_cast<double>(accum.count)};
    case Function::minimum: return accum.count == 0 ? Cell{} : Cell{accum.min};
    case Function::maximum: return accum.count == 0 ? Cell{} : Cell{accum.max};
  }
  return {};
}

// The figures of every group from those of the last level's groups.
void total_up(Node& node) {
  if (node.children.empty()) return;
  node.figures = {};
  for (Node& child : node.children) {
    total_up(child);
    node.figures.add(child.figures);
  }
}

void merge_into(Node& into, Node&& from) {
  if (from.children.empty()) into.figures.add(from.figures);
  into.rows.ranges.insert(into.rows.ranges.end(), from.rows.ranges.begin(), from.rows.ranges.end());
  into.rows.shown += from.rows.shown;
  for (Node& child : from.children) merge_into(into.child(child.key, child.name), std::move(child));
}

void rebuild_index(Node& node) {
  node.index.clear();
  for (std::size_t i = 0; i < node.children.size(); ++i) node.index[node.children[i].key] = i;
}

// A level's top-N setting, read from its block of "[Top [N] Sort]".
struct TopN {
  bool applies = false;
  std::string_view op;
  const SummaryPlan* field = nullptr;
  std::int64_t n = 0;
  bool others = false;
};

std::vector<TopN> top_n_settings(const std::string& settings_text, const settings::Template& report,
                                 const std::vector<LevelPlan>& levels) {
  std::vector<TopN> result(levels.size());
  const std::vector<settings::LevelBlock> blocks =
      settings::level_blocks(settings::read_section(settings_text, SectionId::top_n_sort));
  const std::vector<const settings::LevelBlock*> of_levels = settings::blocks_of_levels(report.levels, blocks);
  for (std::size_t i = 0; i < levels.size() && i < of_levels.size(); ++i) {
    if (of_levels[i] == nullptr) continue;
    const std::string& block = of_levels[i]->text;
    if (settings::find_setting(block, settings::kApplyKey).value_or("0") != "1") continue;
    TopN& top = result[i];
    const std::string op = settings::find_setting(block, settings::kOperatorKey).value_or("");
    for (std::string_view known : {settings::kTopN, settings::kBottomN, settings::kAllGroups}) {
      if (data::same_text(op, known)) top.op = known;
    }
    if (top.op.empty()) throw RunError("The top-N setting of " + levels[i].caption + " has the operator \"" + op + "\".");
    const std::string field(data::trim(settings::find_setting(block, settings::kSortFieldKey).value_or("")));
    for (const SummaryPlan& summary : levels[i].summaries) {
      if (data::same_text(summary.text, field)) top.field = &summary;
    }
    if (top.field == nullptr)
      throw RunError("The top-N setting of " + levels[i].caption + " sorts by \"" + field +
                     "\", which is not one of the level's summaries.");
    if (top.op != settings::kAllGroups) {
      const std::optional<std::int64_t> n =
          data::whole_number(settings::find_setting(block, settings::kSortNKey).value_or(""), 0, INT32_MAX);
      if (!n) throw RunError("The top-N setting of " + levels[i].caption + " has no number of groups.");
      top.n = *n;
      top.others = settings::find_setting(block, settings::kOthersKey).value_or("0") == "1";
    }
    top.applies = true;
  }
  return result;
}

void order_levels(Node& node, const std::vector<TopN>& tops, std::size_t depth);

// Orders the groups of one level below `parent` and keeps the top or bottom N of them, the
// rest folded into "OTHERS" when the setting asks for it and left out otherwise.
void apply_top_n(Node& parent, const std::vector<TopN>& tops, std::size_t depth) {
  const TopN& top = tops[depth];
  auto value = [&](const Node& node) { return number_of(summary_value(*top.field, node.figures)); };
  const bool ascending = top.op == settings::kBottomN;
  std::stable_sort(parent.children.begin(), parent.children.end(), [&](const Node& a, const Node& b) {
    return ascending ? value(a) < value(b) : value(a) > value(b);
  });
  if (top.op != settings::kAllGroups && static_cast<std::int64_t>(parent.children.size()) > top.n) {
    std::vector<Node> rest(std::make_move_iterator(parent.children.begin() + top.n),
                           std::make_move_iterator(parent.children.end()));
    parent.children.resize(static_cast<std::size_t>(top.n));
    if (top.others) {
      Node others;
      others.name = others.key = kOthers;
      others.folded = true;
      for (Node& node : rest) merge_into(others, std::move(node));
      // The groups folded together are ordered and cut below as any others are.
      order_levels(others, tops, depth + 1);
      total_up(others);
      parent.children.push_back(std::move(others));
    }
  }
  rebuild_index(parent);
}

// Orders the groups below `node`, level by level, and applies the levels' top-N settings.
// The levels are cut from the last one up, and each group's figures are totalled again from
// the groups it keeps before its own level is ranked: every figure the report shows, up to
// the grand total and the run's record count, is then the sum of the groups shown below it,
// and a level is ranked on the figures it shows.
void order_levels(Node& node, const std::vector<TopN>& tops, std::size_t depth) {
  if (depth >= tops.size()) return;
  for (Node& child : node.children) {
    order_levels(child, tops, depth + 1);
    total_up(child);
  }
  if (tops[depth].applies) {
    apply_top_n(node, tops, depth);
    return;
  }
  std::sort(node.children.begin(), node.children.end(), [](const Node& a, const Node& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.name != b.name ? a.name < b.name : a.key < b.key;
  });
  rebuild_index(node);
}

// Shows at most `left` detail rows, in report order.
void limit_rows(Node& node, std::int64_t& left) {
  node.rows.shown = std::min(node.rows.shown, std::max<std::int64_t>(left, 0));
  left -= node.rows.shown;
  for (Node& child : node.children) limit_rows(child, left);
}

Group group_of(Node&& node, const std::vector<LevelPlan>& levels, std::size_t depth) {
  Group group;
  group.name = std::move(node.name);
  group.spooled = std::move(node.rows);
  for (const SummaryPlan& summary : levels[depth].summaries)
    group.summaries.push_back({summary.caption, summary.format, summary_value(summary, node.figures)});
  for (Node& child : node.children) group.children.push_back(group_of(std::move(child), levels, depth + 1));
  return group;
}

// ---------------------------------------------------------------------------------------------
// The addition or adjustment: an amount spread over one field of the records in proportion to
// their values, so that the field's total grows by the amount.

struct Adjustment {
  int measure = -1;
  double factor = 1;
  std::optional<std::size_t> column;  // the detail column of the field
};

Adjustment plan_adjustment(const ReportRequest& request, const Plan& plan, std::vector<std::string>& notes,
                           std::vector<Measure>& measures) {
  const std::string body = settings::read_section(request.settings_text, SectionId::addition_adjustment);
  const std::optional<std::string> using_text = settings::find_setting(body, settings::kUsingKey);
  const std::optional<std::string> value_text = settings::find_setting(body, settings::kValueKey);
  if (!using_text || !value_text) return {};
  double amount = 0;
  const std::string trimmed(data::trim(*value_text));
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), amount);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size())
    throw RunError("The addition \"" + *value_text + "\" is not an amount.");
  if (amount == 0) return {};
  const auto fields = settings::using_fields(plan.type->digits);
  const std::optional<std::int64_t> number =
      data::whole_number(*using_text, 0, static_cast<std::int64_t>(fields.size()) - 1);
  if (!number) throw RunError("The addition names the field number " + *using_text + ", which the report does not offer.");
  const std::string_view field = fields[static_cast<std::size_t>(*number)];
  const data::ColumnDef* def = column_def(plan.table, field);
  if (def == nullptr)
    throw RunError("The addition is to the field " + std::string(field) + ", which the table " + plan.table +
                   " does not have.");
  Adjustment adjustment;
  for (std::size_t i = 0; i < measures.size(); ++i) {
    if (measures[i].column == def->column) adjustment.measure = static_cast<int>(i);
  }
  if (adjustment.measure < 0) {
    measures.push_back({std::string(def->column), def->kind, format_of_kind(def->kind)});
    adjustment.measure = static_cast<int>(measures.size() - 1);
  }
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    if (plan.columns[i].column == def->column) adjustment.column = i;
  }
  notes.push_back("An amount of " + trimmed + " is spread over " + std::string(field) + " in proportion.");
  adjustment.factor = amount;  // made a factor once the field's total is known
  return adjustment;
}

// Spreads the amount over the figures; the detail rows get their share as they are read back.
void scale_figures(Figures& figures, const Adjustment& adjustment) {
  auto& measures = figures.measures;
  if (static_cast<std::size_t>(adjustment.measure) >= measures.size()) return;
  Accum& accum = measures[static_cast<std::size_t>(adjustment.measure)];
  accum.sum *= adjustment.factor;
  accum.min *= adjustment.factor;
  accum.max *= adjustment.factor;
}

void scale(Node& node, const Adjustment& adjustment) {
  if (node.children.empty()) scale_figures(node.figures, adjustment);
  for (Node& child : node.children) scale(child, adjustment);
}

// ---------------------------------------------------------------------------------------------
// The query

// The report's query and where its columns stand: for each level the name of a record's
// group and, for a level with an identity of its own, that identity; then the figures.
struct ReportQuery {
  std::string sql;
  std::vector<std::size_t> name_at;  // per level
  std::vector<std::size_t> key_at;   // per level; the name's column for a level without an identity
  std::size_t values_at = 0;         // the first column after the levels'
  // The record's day, when the figures are grouped by day as well: a trend is then read from
  // the report's own query rather than from a second pass over the records.
  std::optional<std::size_t> day_at;
};

ReportQuery query_of(const Plan& plan, const std::vector<Measure>& measures, bool details, const std::string& day = {}) {
  ReportQuery query;
  std::string& sql = query.sql;
  sql = "SELECT ";
  std::size_t position = 0;
  auto select = [&](const std::string& expression) {
    sql += position++ == 0 ? "" : ", ";
    sql += expression;
  };
  for (const LevelPlan& level : plan.levels) {
    query.name_at.push_back(position);
    select(level.sql);
  }
  for (std::size_t i = 0; i < plan.levels.size(); ++i) {
    query.key_at.push_back(plan.levels[i].key_sql.empty() ? query.name_at[i] : position);
    if (!plan.levels[i].key_sql.empty()) select(plan.levels[i].key_sql);
  }
  if (!details && !day.empty()) {
    query.day_at = position;
    select(day);
  }
  query.values_at = position;
  const auto column = [&](std::string_view name) { return "[" + plan.table + "].[" + std::string(name) + "]"; };
  if (details) {
    for (const Measure& measure : measures) select(column(measure.column));
    for (const ColumnPlan& shown : plan.columns) select(column(shown.column));
  } else {
    select("COUNT(*)");
    for (const Measure& measure : measures) {
      const std::string c = column(measure.column);
      if (measure.kind == data::ColumnKind::datetime) {
        select("0");
        select("COUNT(" + c + ")");
        select("0");
        select("0");
        continue;
      }
      select("SUM(" + c + ")");
      select("COUNT(" + c + ")");
      select("MIN(" + c + ")");
      select("MAX(" + c + ")");
    }
  }
  sql += " FROM [" + plan.table + "]" + with_table(kHierarchyJoins, plan.table);
  for (std::size_t i = 0; i < plan.where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + plan.where[i];
  if (!details && (!plan.levels.empty() || query.day_at)) {
    sql += " GROUP BY ";
    for (std::size_t i = 0; i < query.values_at; ++i) sql += (i == 0 ? "" : ", ") + std::to_string(i + 1);
  }
  if (details) {
    // The records of one group come one after the other, so that each group's rows lie
    // together in the spool; within a group they follow the detail sort, and without one
    // each other in time.
    sql += " ORDER BY ";
    for (const std::size_t at : query.key_at) sql += std::to_string(at + 1) + ", ";
    for (const std::string& order : plan.order) sql += order + ", ";
    sql += column("Date/Time Origination") + ", " + column("Row ID");
  }
  return query;
}

std::string level_name(const LevelPlan& level, quickview::RecordCode code, const Value& value) {
  if (!level.coded_field.empty() && !is_null(value)) {
    const std::int64_t number = static_cast<std::int64_t>(std::llround(number_of(value)));
    const std::string_view text = quickview::code_text(code, level.coded_field, number);
    return text.empty() ? std::to_string(number) : std::string(text);
  }
  return name_of(value);
}

// The groups of each row of the query: the leaf group that the row's level values name. The
// rows of a detail query come group by group, so the leaf of the last row is kept and found
// again without a look-up while the level values stay the same.
class GroupFinder {
 public:
  GroupFinder(Node& root, const Plan& plan, const ReportQuery& query) : root_(root), plan_(plan), query_(query) {}

  Node& leaf(const data::Record& row) {
    const std::size_t levels = plan_.levels.size();
    if (levels == 0) return root_;
    bool same = leaf_ != nullptr;
    for (std::size_t i = 0; same && i < levels; ++i) {
      same = last_[2 * i] == row.at(query_.name_at[i]) && last_[2 * i + 1] == row.at(query_.key_at[i]);
    }
    if (same) return *leaf_;
    last_.clear();
    Node* node = &root_;
    for (std::size_t i = 0; i < levels; ++i) {
      const LevelPlan& level = plan_.levels[i];
      const Value& name = row.at(query_.name_at[i]);
      const Value& key = row.at(query_.key_at[i]);
      last_.push_back(name);
      last_.push_back(key);
      std::string shown = level_name(level, plan_.code, name);
      node = &node->child(level.key_sql.empty() ? shown : name_of(key), shown);
      if (level.ordered_by_key) node->order = node->key;
    }
    leaf_ = node;
    return *node;
  }

 private:
  Node& root_;
  const Plan& plan_;
  const ReportQuery& query_;
  std::vector<Value> last_;  // the name and identity of each level of the last row
  Node* leaf_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The layout of the levels, and the charts and cross-tabs of the report header and footer

// A level's layout from its group header and footer sections: a heading or subtotal row is
// printed while one of its sections is shown (or the template has none), and the page
// settings of the shown sections apply to the level's groups.
std::vector<LevelLayout> level_layouts(const Plan& plan) {
  std::vector<LevelLayout> layouts(plan.levels.size());
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    LevelLayout& layout = layouts[i];
    bool headers = false, headers_shown = false, footers = false, footers_shown = false;
    for (const settings::Section& section : plan.sections) {
      if (section.group != static_cast<int>(i + 1)) continue;
      const bool header = section.area == settings::Area::group_header;
      (header ? headers : footers) = true;
      if (!section.shown) continue;
      (header ? headers_shown : footers_shown) = true;
      layout.keep_together = layout.keep_together || section.keep_together;
      if (header) layout.new_page_before = layout.new_page_before || section.new_page_before;
      if (!header) layout.new_page_after = layout.new_page_after || section.new_page_after;
    }
    layout.header_shown = !headers || headers_shown;
    layout.footer_shown = !footers || footers_shown;
  }
  return layouts;
}

// The amount of the addition or adjustment as a factor on one measure; -1: none applies.
struct Scaling {
  int measure = -1;
  double factor = 1;
};

// A group of an aggregate query: the names and identities of its fields' values, and its figures.
struct AggregateRow {
  std::vector<std::string> names;
  std::vector<std::string> keys;
  Figures figures;
};

// The summary of a chart or cross-tab over the report's records grouped by some fields: the
// same records as the report's query, from the same tables and conditions.
std::vector<AggregateRow> aggregate(data::Db& db, const Plan& plan, std::size_t measure_count,
                                    const std::vector<const Dimension*>& dimensions, const SummaryPlan& summary,
                                    const Scaling& scaling) {
  std::string sql = "SELECT ";
  std::size_t position = 0;
  auto select = [&](const std::string& expression) {
    sql += position++ == 0 ? "" : ", ";
    sql += expression;
  };
  std::vector<std::size_t> name_at, key_at;
  for (const Dimension* dimension : dimensions) {
    name_at.push_back(position);
    select(dimension->name_sql);
    key_at.push_back(dimension->key_sql.empty() ? name_at.back() : position);
    if (!dimension->key_sql.empty()) select(dimension->key_sql);
  }
  const std::size_t grouped = position;
  select("COUNT(*)");
  const Measure* measure = summary.measure >= 0 && static_cast<std::size_t>(summary.measure) < plan.measures.size()
                               ? &plan.measures[static_cast<std::size_t>(summary.measure)]
                               : nullptr;
  if (measure != nullptr) {
    const std::string c = "[" + plan.table + "].[" + measure->column + "]";
    const bool dated = measure->kind == data::ColumnKind::datetime;
    select(dated ? "0" : "SUM(" + c + ")");
    select("COUNT(" + c + ")");
    select(dated ? "0" : "MIN(" + c + ")");
    select(dated ? "0" : "MAX(" + c + ")");
  }
  sql += " FROM [" + plan.table + "]" + with_table(kHierarchyJoins, plan.table);
  for (std::size_t i = 0; i < plan.where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + plan.where[i];
  sql += " GROUP BY ";
  for (std::size_t i = 0; i < grouped; ++i) sql += (i == 0 ? "" : ", ") + std::to_string(i + 1);

  std::vector<AggregateRow> rows;
  db.for_each(sql, plan.params, [&](const data::Record& row) {
    AggregateRow& out = rows.emplace_back();
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
      const Value& name = row.at(name_at[d]);
      std::string shown = name_of(name);
      if (!dimensions[d]->coded_field.empty() && !is_null(name)) {
        const auto code = static_cast<std::int64_t>(std::llround(number_of(name)));
        const std::string_view text = quickview::code_text(plan.code, dimensions[d]->coded_field, code);
        shown = text.empty() ? std::to_string(code) : std::string(text);
      }
      out.keys.push_back(key_at[d] == name_at[d] ? shown : name_of(row.at(key_at[d])));
      out.names.push_back(std::move(shown));
    }
    out.figures.records = row.integer_at(grouped);
    out.figures.measures.resize(measure_count);
    if (measure != nullptr) {
      Accum& accum = out.figures.measures[static_cast<std::size_t>(summary.measure)];
      const double factor = scaling.measure == summary.measure ? scaling.factor : 1;
      accum.sum = number_of(row.at(grouped + 1)) * factor;
      accum.count = row.integer_at(grouped + 2);
      accum.min = number_of(row.at(grouped + 3)) * factor;
      accum.max = number_of(row.at(grouped + 4)) * factor;
    }
    return true;
  });
  return rows;
}

double figure_value(const SummaryPlan& summary, const Figures& figures) {
  return number_of(summary_value(summary, figures));
}

// A chart of groups shows the largest few and "Others" for the rest.
inline constexpr std::size_t kChartGroups = 10;
inline constexpr std::string_view kChartOthers = "Others";

struct Ranked {
  std::string name;
  Figures figures;
};

// The largest groups by the summary, then "Others" with the rest and with what a top-N
// setting folded together.
std::vector<ChartPoint> ranked_points(std::vector<Ranked> groups, Figures others, bool any_others,
                                      const SummaryPlan& summary) {
  std::stable_sort(groups.begin(), groups.end(), [&](const Ranked& a, const Ranked& b) {
    const double x = figure_value(summary, a.figures), y = figure_value(summary, b.figures);
    return x != y ? x > y : a.name < b.name;
  });
  std::vector<ChartPoint> points;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i < kChartGroups) {
      points.push_back({groups[i].name, figure_value(summary, groups[i].figures)});
      continue;
    }
    others.add(groups[i].figures);
    any_others = true;
  }
  if (any_others) points.push_back({std::string(kChartOthers), figure_value(summary, others)});
  return points;
}

// The groups of one level below `node`, one per identity wherever they stand in the report:
// a chargee under two locations is one chargee of the chart.
void collect_level(const Node& node, std::size_t depth, std::size_t level, std::vector<Ranked>& groups,
                   std::map<std::string, std::size_t>& index, Figures& others, bool& any_others) {
  for (const Node& child : node.children) {
    if (depth < level) {
      collect_level(child, depth + 1, level, groups, index, others, any_others);
      continue;
    }
    if (child.folded) {
      others.add(child.figures);
      any_others = true;
      continue;
    }
    const auto [at, added] = index.try_emplace(child.key, groups.size());
    if (added) groups.push_back({child.name, {}});
    groups[at->second].figures.add(child.figures);
  }
}

// The groups of an aggregate query by their identity.
std::vector<Ranked> ranked_of(const std::vector<AggregateRow>& rows) {
  std::vector<Ranked> groups;
  std::map<std::string, std::size_t> index;
  for (const AggregateRow& row : rows) {
    const auto [at, added] = index.try_emplace(row.keys.at(0), groups.size());
    if (added) groups.push_back({row.names.at(0), {}});
    groups[at->second].figures.add(row.figures);
  }
  return groups;
}

// The period a day falls in: the day itself ("2026-11-03"), its ISO week ("2026-W45"), whose
// year is that of the week's Thursday, or its month ("2026-11").
std::string period_label(const DateTime& day, settings::TrendPeriod period) {
  const std::string iso = day.iso();
  switch (period) {
    case settings::TrendPeriod::day: return iso.substr(0, 10);
    case settings::TrendPeriod::month: return iso.substr(0, 7);
    case settings::TrendPeriod::week: break;
  }
  const int monday_based = (day.weekday() + 5) % 7;  // Monday 0 ... Sunday 6
  const DateTime thursday = day.date_only().add_days(3 - monday_based);
  const DateTime new_year = DateTime::from_parts(thursday.year(), 1, 1);
  const std::int64_t week = (thursday.seconds() - new_year.seconds()) / 86400 / 7 + 1;
  return std::to_string(thursday.year()) + (week < 10 ? "-W0" : "-W") + std::to_string(week);
}

// The summary per period over the report's period, every period present and in time order.
// A period that reaches back to the earliest day a record may have begins at the first record.
std::vector<ChartPoint> trend_points(const std::vector<AggregateRow>& days, const Plan& plan,
                                     const FigurePlan& figure) {
  std::map<std::string, Figures> by_day;
  for (const AggregateRow& row : days) by_day[row.names.at(0)].add(row.figures);
  DateTime first = plan.period.from.date_only();
  const DateTime last = plan.period.to.date_only();
  if (plan.period.from == settings::earliest_record_day()) {
    const std::optional<DateTime> earliest =
        by_day.empty() ? std::nullopt : DateTime::parse(by_day.begin()->first);
    first = earliest ? earliest->date_only() : last;
  }
  std::vector<Ranked> periods;
  for (DateTime day = first; day <= last; day = day.add_days(1)) {
    std::string label = period_label(day, figure.period);
    if (periods.empty() || periods.back().name != label) periods.push_back({std::move(label), {}});
    if (const auto found = by_day.find(day.iso().substr(0, 10)); found != by_day.end())
      periods.back().figures.add(found->second);
  }
  std::vector<ChartPoint> points;
  for (const Ranked& period : periods) points.push_back({period.name, figure_value(figure.summary, period.figures)});
  return points;
}

// The name of a record's day, "2026-11-03", in the database's own functions.
std::string day_sql(data::Backend backend, const std::string& table) {
  const std::string column = "[" + table + "].[Date/Time Origination]";
  return backend == data::Backend::postgresql ? "TO_CHAR(" + column + ", 'YYYY-MM-DD')" : "substr(" + column + ", 1, 10)";
}

// A cross-tab's rows or columns: the values of one field by their identity, in order of their names.
struct CrossLine {
  std::string name;
  std::string key;
  Figures figures;
};

std::vector<CrossLine> cross_lines(const std::vector<AggregateRow>& rows, std::size_t field) {
  std::map<std::string, CrossLine> by_key;
  for (const AggregateRow& row : rows) {
    CrossLine& line = by_key[row.keys[field]];
    line.name = row.names[field];
    line.key = row.keys[field];
    line.figures.add(row.figures);
  }
  std::vector<CrossLine> lines;
  for (auto& [key, line] : by_key) lines.push_back(std::move(line));
  std::stable_sort(lines.begin(), lines.end(), [](const CrossLine& a, const CrossLine& b) {
    return a.name != b.name ? a.name < b.name : a.key < b.key;
  });
  return lines;
}

CrossTab cross_tab_of(const std::vector<AggregateRow>& rows, const FigurePlan& figure) {
  CrossTab table;
  table.title = figure.title;
  table.row_caption = figure.rows.caption;
  table.column_caption = figure.columns.caption;
  table.value_caption = figure.summary.caption;
  table.format = figure.summary.format;
  const std::vector<CrossLine> row_lines = cross_lines(rows, 0);
  const std::vector<CrossLine> column_lines = cross_lines(rows, 1);
  std::map<std::string, std::size_t> row_at, column_at;
  Figures all;
  for (const CrossLine& line : row_lines) {
    row_at[line.key] = table.rows.size();
    table.rows.push_back(line.name);
    table.row_totals.push_back(figure_value(figure.summary, line.figures));
    all.add(line.figures);
  }
  for (const CrossLine& line : column_lines) {
    column_at[line.key] = table.columns.size();
    table.columns.push_back(line.name);
    table.column_totals.push_back(figure_value(figure.summary, line.figures));
  }
  table.total = figure_value(figure.summary, all);
  std::vector<std::vector<Figures>> cells(table.rows.size(), std::vector<Figures>(table.columns.size()));
  for (const AggregateRow& row : rows) cells[row_at[row.keys[0]]][column_at[row.keys[1]]].add(row.figures);
  table.cells.assign(table.rows.size(), std::vector<std::optional<double>>(table.columns.size()));
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      if (cells[r][c].records > 0) table.cells[r][c] = figure_value(figure.summary, cells[r][c]);
    }
  }
  return table;
}

// The figures of the report header and footer. A chart of a level shows the groups the
// report shows, so that it agrees with the tables; a trend, a chart of a field that is no
// level and a cross-tab count the report's records by a query of their own.
// The figures of each day of a summary report, as its own query gave them, for its trends.
using DayFigures = std::map<std::string, Figures>;

std::vector<Figure> figures_of(const std::vector<FigurePlan>& plans, const Plan& plan, const Node& root,
                               std::size_t measure_count, data::Database& database, const Scaling& scaling,
                               const std::optional<DayFigures>& days) {
  std::vector<Figure> figures;
  for (const FigurePlan& planned : plans) {
    Figure& figure = figures.emplace_back();
    figure.new_page_before = planned.new_page_before;
    figure.new_page_after = planned.new_page_after;
    if (planned.kind == FigureKind::note) {
      figure.content = planned.note;
      continue;
    }
    if (planned.kind == FigureKind::cross_tab) {
      figure.content = cross_tab_of(
          aggregate(*database.lease(), plan, measure_count, {&planned.rows, &planned.columns}, planned.summary, scaling),
          planned);
      continue;
    }
    Chart chart;
    chart.title = planned.title;
    chart.kind = planned.chart;
    chart.category_caption = planned.rows.caption;
    chart.value_caption = planned.summary.caption;
    chart.format = planned.summary.format;
    if (planned.kind == FigureKind::level_chart) {
      std::vector<Ranked> groups;
      std::map<std::string, std::size_t> index;
      Figures others;
      bool any_others = false;
      collect_level(root, 0, planned.level, groups, index, others, any_others);
      chart.points = ranked_points(std::move(groups), std::move(others), any_others, planned.summary);
    } else if (planned.kind == FigureKind::field_chart) {
      chart.points = ranked_points(
          ranked_of(aggregate(*database.lease(), plan, measure_count, {&planned.rows}, planned.summary, scaling)), {},
          false, planned.summary);
    } else {
      chart.category_caption = std::string(period_words(planned.period).caption);
      if (days) {
        std::vector<AggregateRow> rows;
        for (const auto& [day, figures] : *days) rows.push_back({{day}, {day}, figures});
        chart.points = trend_points(rows, plan, planned);
      } else {
        auto lease = database.lease();
        const Dimension day{"Day", day_sql(lease->backend(), plan.table), {}, {}};
        chart.points =
            trend_points(aggregate(*lease, plan, measure_count, {&day}, planned.summary, scaling), plan, planned);
      }
    }
    figure.content = std::move(chart);
  }
  return figures;
}

}  // namespace

Owner load_owner(data::Db& db, std::string_view person_id) {
  const std::optional<data::Record> row = db.query_one(kOwner, {std::string(person_id)});
  if (!row) throw RunError("The task's owner no longer exists.");
  Owner owner;
  owner.person_id = row->text("Person ID");
  owner.name = row->text("Common Name");
  owner.organisation_id = data::fnIsEmptyId(row->text("Organisation ID")) ? std::string() : row->text("Organisation ID");
  owner.organisation_name = row->text("Organisation Name");
  owner.profile_configuration = row->text("Configuration");
  return owner;
}

BuiltReport build_report(data::Database& database, const ReportRequest& request) {
  Plan plan = [&] {
    auto lease = database.lease();
    return Planner(*lease, request).plan();
  }();
  BuiltReport built;
  std::vector<Measure> measures = plan.measures;
  Adjustment adjustment = plan_adjustment(request, plan, built.notes, measures);
  const bool details = !plan.columns.empty();
  // A summary report with a trend groups its figures by day too, and the trend adds the days up.
  const auto is_trend = [](const FigurePlan& figure) { return figure.kind == FigureKind::trend; };
  const bool trend = std::any_of(plan.header_figures.begin(), plan.header_figures.end(), is_trend) ||
                     std::any_of(plan.footer_figures.begin(), plan.footer_figures.end(), is_trend);
  std::optional<DayFigures> days;
  if (!details && trend) days.emplace();
  const ReportQuery query =
      query_of(plan, measures, details, days ? day_sql(database.backend(), plan.table) : std::string());
  ReportDocument& document = built.document;
  if (details)
    document.spool = std::make_shared<RowSpool>(request.spool_folder.empty() ? std::filesystem::temp_directory_path()
                                                                             : request.spool_folder);

  // The rows stream from the database into the groups' figures and, with the details shown,
  // into the spool: no more than one row is held at a time. The connection is leased for the
  // query alone and is back in the pool before the report is laid out.
  Node root;
  GroupFinder finder(root, plan, query);
  std::vector<Cell> cells;
  std::int64_t detail_rows = 0;
  database.lease()->for_each(query.sql, plan.params, [&](const data::Record& row) {
    Node& leaf = finder.leaf(row);
    Figures& figures = leaf.figures;
    figures.measures.resize(measures.size());
    std::size_t at = query.values_at;
    if (!details) {
      const std::int64_t records = row.integer_at(at++);
      if (records == 0) return true;  // the one row of an ungrouped query over no records
      figures.records += records;
      Figures* day = nullptr;
      if (query.day_at) {
        day = &(*days)[name_of(row.at(*query.day_at))];
        day->records += records;
        day->measures.resize(measures.size());
      }
      for (std::size_t m = 0; m < measures.size(); ++m) {
        Accum accum;
        accum.sum = number_of(row.at(at++));
        accum.count = row.integer_at(at++);
        accum.min = number_of(row.at(at++));
        accum.max = number_of(row.at(at++));
        figures.measures[m].add(accum);
        if (day != nullptr) day->measures[m].add(accum);
      }
      return true;
    }
    if (++detail_rows > request.max_rows)
      throw RunError("The report has more than " + std::to_string(request.max_rows) +
                     " detail rows, the most one report may have ([Jobs] MaxReportRows): narrow its selection or "
                     "date range, or hide its details.");
    figures.records += 1;
    for (std::size_t m = 0; m < measures.size(); ++m, ++at) {
      if (!is_null(row.at(at))) figures.measures[m].add(number_of(row.at(at)));
    }
    cells.clear();
    for (const ColumnPlan& column : plan.columns) cells.push_back(typed(row.at(at++), column.kind));
    // A group's rows that follow each other in the spool make one range.
    const std::uint64_t offset = document.spool->append(cells);
    if (leaf.rows.ranges.empty() || leaf.spool_end != offset) leaf.rows.ranges.push_back({offset, 0});
    ++leaf.rows.ranges.back().rows;
    ++leaf.rows.shown;
    leaf.spool_end = document.spool->end();
    return true;
  });
  total_up(root);

  Scaling scaling;
  if (adjustment.measure >= 0) {
    const double total = root.figures.measures[static_cast<std::size_t>(adjustment.measure)].sum;
    if (total == 0) {
      built.notes.back() = "The amount could not be spread: the field's total is 0.";
    } else {
      adjustment.factor = (total + adjustment.factor) / total;
      scaling = {adjustment.measure, adjustment.factor};
      scale(root, adjustment);
      if (days) {
        for (auto& [day, figures] : *days) scale_figures(figures, adjustment);
      }
      total_up(root);
      if (adjustment.column && document.spool) {
        document.spool->set_transform([column = *adjustment.column, factor = adjustment.factor](std::vector<Cell>& row) {
          if (column < row.size() && !is_null(row[column])) row[column] = number_of(row[column]) * factor;
        });
      }
    }
  }
  order_levels(root, top_n_settings(request.settings_text, plan.report, plan.levels), 0);
  total_up(root);
  built.records = root.figures.records;
  // The charts of the levels read the groups as the top-N settings left them, before the
  // groups are handed to the document.
  document.header_figures = figures_of(plan.header_figures, plan, root, measures.size(), database, scaling, days);
  document.footer_figures = figures_of(plan.footer_figures, plan, root, measures.size(), database, scaling, days);
  if (plan.limit > 0) {
    std::int64_t left = plan.limit;
    limit_rows(root, left);
  }

  document.title = plan.report.title.empty() ? request.task_name : plan.report.title;
  document.header_lines.push_back("Report: " + request.task_name);
  document.header_lines.push_back("Prepared for: " + request.owner.name +
                                  (request.owner.organisation_name.empty() ? "" : ", " + request.owner.organisation_name));
  document.header_lines.insert(document.header_lines.end(), plan.header_lines.begin(), plan.header_lines.end());
  document.page_header = document.title + " - " + request.owner.name;
  for (const LevelPlan& level : plan.levels) document.level_captions.push_back(level.caption);
  for (const ColumnPlan& column : plan.columns) document.columns.push_back(column.shown);
  if (plan.levels.empty()) {
    document.spooled_rows = std::move(root.rows);
  } else {
    for (Node& child : root.children) document.groups.push_back(group_of(std::move(child), plan.levels, 0));
  }
  for (const SummaryPlan& total : plan.totals)
    document.totals.push_back({total.caption, total.format, summary_value(total, root.figures)});
  document.footer_lines = built.notes;
  document.currency = request.currency;
  document.level_layouts = level_layouts(plan);
  return built;
}

}  // namespace corvane::jobs
