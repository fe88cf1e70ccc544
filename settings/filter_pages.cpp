// The Filter pages: the conditions that discard records from a report, one per field of
// the report's usage records, each stored as a line of the "[Filter]" section whose value
// is the condition's formula in the syntax of the report engine.
#include <charconv>
#include <span>

#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "quickview/field_dictionary.h"
#include "reports/catalogue.h"
#include "settings/condition_form.h"
#include "settings/settings_pages.h"
#include "settings/task_settings.h"

namespace corvane::settings {
namespace {

using frame::Html;
using frame::Writer;
using reports::TaskRef;

inline constexpr std::string_view kFilterEdit = "ReportTaskEditSettingsFilterEdit";
inline constexpr std::string_view kPrompt =
    "Specify filters only if required.  This will discard any records meeting the filter criteria:";
inline constexpr std::string_view kFieldRefused = "The field was not found: choose a field of the list.";

// A field of the report's usage records, as the pages name it by its position in the list.
struct FilterField {
  const reports::RecordTypeRow* record;  // its table, and the table's name in formulas
  std::size_t position;
  std::string_view name;

  // The field as a formula names it: {Call_Detail_Record.Direction}.
  std::string formula_name() const { return "{" + std::string(record->alias) + "." + std::string(name) + "}"; }
};

std::span<const std::string_view> fields_of(const TaskRef& task) {
  return quickview::record_fields(quickview::record_code_of(task.class_id.digits));
}

// The field at a posted position; nothing when the text is not a position of the list.
std::optional<FilterField> posted_field(const TaskRef& task, std::string_view posted) {
  const reports::RecordTypeRow* record = reports::record_type_of_id(task.class_id.digits);
  const std::span<const std::string_view> fields = fields_of(task);
  const std::optional<std::int64_t> position =
      data::whole_number(posted, 0, static_cast<std::int64_t>(fields.size()) - 1);
  if (!record || !position) return std::nullopt;
  return FilterField{record, static_cast<std::size_t>(*position), fields[static_cast<std::size_t>(*position)]};
}

// The kind of values the field holds, from the type its column has in the database: the
// table is described by a query that finds no row. A column the database lacks is taken as
// text, whose values are always quoted.
ValueType value_type_of(data::Db& db, const FilterField& field) {
  // The table name comes from the catalogue of record types, never from the request.
  const std::string shape = "SELECT * FROM [" + std::string(field.record->table) + "] WHERE 1 = 0";
  for (const data::ColumnInfo& column : db.describe(shape)) {
    if (!data::same_text(column.name, field.name)) continue;
    switch (column.type) {
      case data::ColumnType::datetime: return ValueType::date;
      case data::ColumnType::text: return ValueType::text;
      default: return ValueType::number;
    }
  }
  return ValueType::text;
}

// The legend of a coded field: one entry per code of the field for the report's record type,
// in the dictionary's order; empty for a field without codes, which is then typed.
std::vector<LegendEntry> legend_of(const TaskRef& task, const FilterField& field) {
  std::vector<LegendEntry> legend;
  for (const quickview::CodeLabel& code :
       quickview::field_codes(quickview::record_code_of(task.class_id.digits), field.name))
    legend.push_back({code.label, std::to_string(code.value)});
  return legend;
}

// The "[Filter]" body with the field's line removed, and its new condition, if any, last.
std::string filter_body(std::string_view stored, std::string_view field, const std::optional<std::string>& formula) {
  std::string body;
  for (const Setting& line : read_settings(stored)) {
    if (!data::same_text(line.key, field)) append_setting(body, line.key, line.value);
  }
  if (formula) append_setting(body, field, *formula);
  return body;
}

void filter_page(host::Context& ctx, const SettingsTask& loaded, std::string_view message = {}) {
  const std::span<const std::string_view> fields = fields_of(loaded.task);
  const std::vector<Setting> conditions = read_settings(read_section(loaded.text, SectionId::filter));

  Writer w(ctx);
  frame::page_head(w);
  settings_page_top(w, "Filter Settings", loaded.task, SettingsPage::filter);
  if (!message.empty()) frame::info_message(w, message);
  // The post goes to the edit item, which shows the chosen field or moves on.
  settings_form_to(w, host::URLFor(kFilterEdit, loaded.task.event()), loaded.task, "InputForm");
  reports::submit_buttons(w, {{"Edit", "btnModify"}, {"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  settings_prompt(w, kPrompt);
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Select Field:");
  w.line(6, "<SELECT NAME=\"FieldID\" SIZE=\"1\">");
  for (std::size_t position = 0; position < fields.size(); ++position)
    w.line(7, "<OPTION VALUE=\"", position, "\">", fields[position], "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  reports::form_table_end(w);
  w.line(1, "</FORM>");

  w.line(1, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(2, "<THEAD>");
  w.line(3, "<TR>");
  w.line(4, "<TH WIDTH=5%></TH>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=25%><FONT FACE=\"Arial\" SIZE=\"2\">Field:</FONT></TH>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=70%><FONT FACE=\"Arial\" SIZE=\"2\">Filter:</FONT></TH>");
  w.line(3, "</TR>");
  w.line(2, "</THEAD>");
  w.line(2, "<TBODY>");
  for (const Setting& condition : conditions) {
    w.line(3, "<TR>");
    w.line(4, "<TD></TD>");
    w.line(4, "<TD VALIGN=\"TOP\"><FONT FACE=\"Arial\" SIZE=\"2\">", condition.key, "</FONT></TD>");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", condition.value, "</FONT></TD>");
    w.line(3, "</TR>");
  }
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");
  frame::footer(w);
}

void edit_filter_page(host::Context& ctx, const SettingsTask& loaded, const FilterField& field) {
  const ValueType type = value_type_of(ctx.db(), field);
  const std::vector<LegendEntry> legend = legend_of(loaded.task, field);
  const ConditionForm form{.head = "Selected Field", .caption = field.name, .type = type, .legend = legend};

  Writer w(ctx);
  frame::begin_page(w);
  condition_script(w, form);
  frame::begin_body(w);
  settings_page_top(w, "Edit Filter", loaded.task, SettingsPage::filter);
  settings_form_to(w, host::URLFor(kFilterEdit, "OnSubmit"), loaded.task, "InputForm");
  // The server finds the field again from its position: these are for the page alone.
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TableName\" VALUE=\"", field.record->alias, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"FieldID\" VALUE=\"", field.position, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"FieldName\" VALUE=\"", field.name, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"DataType\" VALUE=", static_cast<int>(type), ">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"DoLegend\" VALUE=", legend.empty() ? 0 : 1, ">");
  reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  settings_prompt(w, kPrompt);
  condition_table(w, form);
  w.line(1, "</FORM>");
  frame::footer(w);
}

}  // namespace

void ReportTaskEditSettingsFilter_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  filter_page(ctx, *loaded);
}

void ReportTaskEditSettingsFilterEdit_UserEvent(host::Context& ctx, std::string_view) {
  const std::optional<TaskRef> task = reports::posted_task(ctx.form());
  // Conditions need no saving on Apply: each was stored when it was edited.
  if (task && !ctx.form()("btnApply").empty()) {
    go_to(ctx, SettingsPage::details_sort_order, *task);
    return;
  }
  if (task && ctx.form()("btnModify").empty()) {
    cancel_to_general(ctx, *task);
    return;
  }
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, task);
  if (!loaded) return;
  const std::optional<FilterField> field = posted_field(loaded->task, ctx.form()("FieldID"));
  if (!field) {
    filter_page(ctx, *loaded, kFieldRefused);
    return;
  }
  edit_filter_page(ctx, *loaded, *field);
}

void ReportTaskEditSettingsFilterEdit_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx, SettingsPage::filter);
  if (!loaded) return;
  // The field, its table, its type and its legend are found again from its position; the
  // page's hidden copies of them are not believed.
  const std::optional<FilterField> field = posted_field(loaded->task, ctx.form()("FieldID"));
  if (!field) {
    filter_page(ctx, *loaded, kFieldRefused);
    return;
  }
  const std::vector<LegendEntry> legend = legend_of(loaded->task, *field);
  const std::optional<std::string> formula =
      posted_formula(posted_condition(ctx.form(), legend), value_type_of(ctx.db(), *field), field->formula_name(),
                     legend);
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::filter, filter_body(settings.body(SectionId::filter), field->name, formula));
  store_settings(ctx, loaded->task, settings);
  go_to(ctx, SettingsPage::filter, loaded->task);
}

}  // namespace corvane::settings
