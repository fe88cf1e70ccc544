// The Details Sort Order page, and the Top [N] Sort page with its Edit TopN page for one
// group level.
#include "settings/sorting_pages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/text.h"
#include "definition/summaries.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "quickview/field_dictionary.h"
#include "reports/catalogue.h"
#include "settings/levels.h"
#include "settings/setting_keys.h"
#include "settings/task_settings.h"
#include "settings/templates.h"

namespace corvane::settings {
namespace {

using frame::Html;
using frame::Writer;
using reports::TaskRef;

inline constexpr std::string_view kTopNEditItem = "ReportTaskEditSettingsTopNSortEdit";

using data::whole_number;

Html checked_if(bool on) { return Html(on ? " CHECKED" : ""); }
Html disabled_if(bool off) { return Html(off ? " DISABLED" : ""); }
Html selected_if(bool on) { return Html(on ? "SELECTED " : ""); }

void prompt(Writer& w, std::string_view text) {
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/SETTINGS.PNG\" ALIGN=\"LEFT\">", text, "</P>");
  w.line(2, "<BR>");
}

// The lines of a text area as the browser posts them (CR LF), or as typed with bare line
// feeds; blank lines carry nothing.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : data::split(text, '\n')) {
    line = data::trim(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// =============================================================================================
// Details Sort Order

// The limit box takes four digits.
inline constexpr std::int64_t kMaxLimit = 9999;

inline constexpr std::string_view kSortPrompt = "Optional.  Sort records by one or more fields in ascending or "
                                                "descending order:";

// The fields a report of this class can be sorted by, in the order the page lists them.
std::span<const std::string_view> sort_fields(const TaskRef& task) {
  return quickview::record_sort_fields(quickview::record_code_of(task.class_id.digits));
}

std::optional<std::size_t> field_position(std::span<const std::string_view> fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (data::same_text(fields[i], name)) return i;
  }
  return std::nullopt;
}

// What the sort page shows, and what its post stores.
struct SortChoice {
  std::vector<std::size_t> order;  // positions in the field list, in sort order
  std::vector<bool> descending;    // one flag per field of the list
  bool limit_on = false;
  std::string limit;  // as the limit box shows it
};

void add_sort_field(SortChoice& choice, std::size_t position) {
  // A field sorted twice sorts nothing more the second time.
  if (std::find(choice.order.begin(), choice.order.end(), position) == choice.order.end())
    choice.order.push_back(position);
}

// The page's values from the stored "[Details Sort Order]" body. A stored field that is not
// one of the list's cannot be shown or stored again, so it is left out.
SortChoice stored_sort(std::string_view body, std::span<const std::string_view> fields) {
  SortChoice choice;
  choice.descending.assign(fields.size(), false);
  for (const Setting& setting : read_settings(body)) {
    if (data::same_text(data::trim(setting.key), kLimitKey)) {
      if (const auto limit = whole_number(setting.value, 1, kMaxLimit)) {
        choice.limit_on = true;
        choice.limit = std::to_string(*limit);
      }
      continue;
    }
    const std::optional<std::size_t> position = field_position(fields, data::trim(setting.key));
    if (!position) continue;
    add_sort_field(choice, *position);
    choice.descending[*position] = data::trim(setting.value) == "1";
  }
  return choice;
}

// The flags of DescVal, one per field of the list, each followed by ";"; nothing when they
// do not describe the list (another count, or a flag other than "0" and "1").
std::optional<std::vector<bool>> posted_flags(std::string_view posted, std::size_t field_count) {
  if (posted.ends_with(';')) posted.remove_suffix(1);
  std::vector<bool> flags;
  if (!posted.empty()) {
    for (std::string_view flag : data::split(posted, ';')) {
      if (flag != "0" && flag != "1") return std::nullopt;
      flags.push_back(flag == "1");
    }
  }
  if (flags.size() != field_count) return std::nullopt;
  return flags;
}

// The field list's own option value: the position, a tab and the name.
std::string field_option_value(std::size_t position, std::string_view name) {
  std::string value = std::to_string(position);
  value += '\t';
  value += name;
  return value;
}

// A posted FieldID that the page did not offer. The server does not need the field chosen
// last, but a post that names a field outside the list did not come from the page.
bool is_foreign_field(std::string_view posted, std::span<const std::string_view> fields) {
  if (posted.empty()) return false;
  const std::size_t tab = posted.find('\t');
  if (tab == std::string_view::npos || fields.empty()) return true;
  const auto position = whole_number(posted.substr(0, tab), 0, static_cast<std::int64_t>(fields.size()) - 1);
  return !position || !data::same_text(posted.substr(tab + 1), fields[static_cast<std::size_t>(*position)]);
}

struct PostedSort {
  SortChoice choice;
  bool flags_match_list = true;  // false: the sort order is dropped
  std::string refusal;           // why nothing is stored; empty when the post is stored
};

PostedSort posted_sort(const host::Form& form, std::span<const std::string_view> fields) {
  PostedSort posted;
  SortChoice& choice = posted.choice;
  std::optional<std::vector<bool>> flags = posted_flags(form("DescVal"), fields.size());
  posted.flags_match_list = flags.has_value();
  choice.descending = flags ? std::move(*flags) : std::vector<bool>(fields.size(), false);
  // Lines that name no field of the list are skipped.
  const std::string sorted = form("TxtSort");
  for (std::string_view line : text_lines(sorted)) {
    if (const std::optional<std::size_t> position = field_position(fields, line)) add_sort_field(choice, *position);
  }
  choice.limit_on = !form("chkDisplayLmt").empty();
  choice.limit = choice.limit_on ? form("txtDisplayLmt") : std::string();
  if (is_foreign_field(form("FieldID"), fields)) {
    posted.refusal = "The sort order was not saved: choose a field of the list.";
    return posted;
  }
  if (choice.limit_on) {
    const std::optional<std::int64_t> limit = whole_number(choice.limit, 1, kMaxLimit);
    if (!limit) {
      posted.refusal = "The sort order was not saved: the number of records displayed must be a whole number from 1 "
                       "to 9999.";
      return posted;
    }
    choice.limit = std::to_string(*limit);
  }
  return posted;
}

std::string sort_body(const SortChoice& choice, std::span<const std::string_view> fields) {
  std::string body;
  for (std::size_t position : choice.order)
    append_setting(body, fields[position], choice.descending[position] ? "1" : "0");
  if (choice.limit_on) append_setting(body, kLimitKey, choice.limit);
  return body;
}

// The page's controls keep the hidden DescVal and the TxtSort list in step with the field
// chosen: a field is added or removed as a whole line, its order is written into its place
// in DescVal, and the limit is offered only while something is sorted.
void sort_script(Writer& w) {
  frame::script_begin(w);
  w.line(1, "function fnControl(id) {");
  w.line(2, "return document.getElementById(id);");
  w.line(1, "}");
  w.line(1, "function fnChosenField() {");
  w.line(2, "var value = fnControl(\"FieldID\").value;");
  w.line(2, "var tab = value.indexOf(\"\\t\");");
  w.line(2, "return { position: parseInt(value.substring(0, tab), 10), name: value.substring(tab + 1) };");
  w.line(1, "}");
  w.line(1, "function fnSortLines() {");
  w.line(2, "var lines = fnControl(\"TxtSort\").value.replace(/\\r/g, \"\").split(\"\\n\");");
  w.line(2, "var result = [];");
  w.line(2, "for (var i = 0; i < lines.length; i++) if (lines[i] != \"\") result.push(lines[i]);");
  w.line(2, "return result;");
  w.line(1, "}");
  w.line(1, "function fnSetSortLines(lines) {");
  w.line(2, "fnControl(\"TxtSort\").value = lines.length ? lines.join(\"\\r\\n\") + \"\\r\\n\" : \"\";");
  w.line(1, "}");
  w.line(1, "function fnFindLine(lines, name) {");
  w.line(2, "for (var i = 0; i < lines.length; i++) if (lines[i].toLowerCase() == name.toLowerCase()) return i;");
  w.line(2, "return -1;");
  w.line(1, "}");
  w.line(1, "function fnEnableLimit(on) {");
  w.line(2, "fnControl(\"chkDisplayLmt\").disabled = !on;");
  w.line(2, "fnControl(\"txtDisplayLmt\").disabled = !on || !fnControl(\"chkDisplayLmt\").checked;");
  w.line(1, "}");
  w.line(1, "function FieldID_onchange() {");
  w.line(2, "if (fnControl(\"FieldID\").selectedIndex < 0) {");
  w.line(3, "fnControl(\"btnAdd\").disabled = true;");
  w.line(3, "fnControl(\"btnRem\").disabled = true;");
  w.line(3, "fnControl(\"optA\").disabled = true;");
  w.line(3, "fnControl(\"optD\").disabled = true;");
  w.line(3, "return;");
  w.line(2, "}");
  w.line(2, "var field = fnChosenField();");
  w.line(2, "var sorted = fnFindLine(fnSortLines(), field.name) >= 0;");
  w.line(2, "var descending = fnControl(\"DescVal\").value.split(\";\")[field.position] == \"1\";");
  w.line(2, "fnControl(\"optA\").checked = !descending;");
  w.line(2, "fnControl(\"optD\").checked = descending;");
  w.line(2, "fnControl(\"btnAdd\").disabled = sorted;");
  w.line(2, "fnControl(\"btnRem\").disabled = !sorted;");
  w.line(2, "fnControl(\"optA\").disabled = !sorted;");
  w.line(2, "fnControl(\"optD\").disabled = !sorted;");
  w.line(1, "}");
  w.line(1, "function fnSetFlag(flag) {");
  w.line(2, "var flags = fnControl(\"DescVal\").value.split(\";\");");
  w.line(2, "var position = fnChosenField().position;");
  w.line(2, "if (position >= 0 && position < flags.length - 1) flags[position] = flag;");
  w.line(2, "fnControl(\"DescVal\").value = flags.join(\";\");");
  w.line(1, "}");
  w.line(1, "function optA_onclick() {");
  w.line(2, "fnSetFlag(\"0\");");
  w.line(1, "}");
  w.line(1, "function optD_onclick() {");
  w.line(2, "fnSetFlag(\"1\");");
  w.line(1, "}");
  w.line(1, "function btnAdd_onclick() {");
  w.line(2, "var lines = fnSortLines();");
  w.line(2, "var name = fnChosenField().name;");
  w.line(2, "if (fnFindLine(lines, name) < 0) lines.push(name);");
  w.line(2, "fnSetSortLines(lines);");
  w.line(2, "fnEnableLimit(true);");
  w.line(2, "FieldID_onchange();");
  w.line(1, "}");
  w.line(1, "function btnRem_onclick() {");
  w.line(2, "var lines = fnSortLines();");
  w.line(2, "var at = fnFindLine(lines, fnChosenField().name);");
  w.line(2, "if (at >= 0) lines.splice(at, 1);");
  w.line(2, "fnSetSortLines(lines);");
  w.line(2, "if (lines.length == 0) fnEnableLimit(false);");
  w.line(2, "FieldID_onchange();");
  w.line(1, "}");
  // Clear leaves nothing sorted, as removing the last field does, so it takes the limit's
  // controls away in the same way.
  w.line(1, "function btnClr_onclick() {");
  w.line(2, "fnSetSortLines([]);");
  w.line(2, "fnEnableLimit(false);");
  w.line(2, "FieldID_onchange();");
  w.line(1, "}");
  w.line(1, "function chkDisplayLmt_onclick() {");
  w.line(2, "fnControl(\"txtDisplayLmt\").disabled = !fnControl(\"chkDisplayLmt\").checked;");
  w.line(1, "}");
  w.line(1, "function TxtDisplayLmt_onblur() {");
  w.line(2, "var box = fnControl(\"txtDisplayLmt\");");
  w.line(2, "if (!/^\\s*[0-9]+\\s*$/.test(box.value)) box.value = \"0\";");
  w.line(1, "}");
  frame::script_end(w);
}

void sort_page(host::Context& ctx, const SettingsTask& loaded, const SortChoice& choice,
               std::string_view message = {}) {
  const std::span<const std::string_view> fields = sort_fields(loaded.task);
  std::string flags;
  for (bool descending : choice.descending) flags += descending ? "1;" : "0;";
  std::string sorted;
  for (std::size_t position : choice.order) {
    sorted += fields[position];
    sorted += "\r\n";
  }
  const bool limit_offered = !choice.order.empty() || choice.limit_on;

  Writer w(ctx);
  frame::begin_page(w);
  sort_script(w);
  frame::begin_body(w, "<BODY ONLOAD=\"FieldID_onchange()\">");
  settings_page_top(w, "Details Sort Order Settings", loaded.task, SettingsPage::details_sort_order);
  if (!message.empty()) frame::info_message(w, message);
  settings_form_head(w, SettingsPage::details_sort_order, loaded.task, "InputForm");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"DescVal\" ID=\"DescVal\" VALUE=\"", flags, "\">");
  reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  prompt(w, kSortPrompt);
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Field:");
  w.line(6, "<SELECT NAME=\"FieldID\" ID=\"FieldID\" SIZE=\"1\" ONCHANGE=\"FieldID_onchange()\">");
  for (std::size_t i = 0; i < fields.size(); ++i)
    w.line(7, "<OPTION VALUE=\"", field_option_value(i, fields[i]), "\">", fields[i], "</OPTION>");
  w.line(6, "</SELECT>");
  w.line(6, "<INPUT TYPE=\"BUTTON\" VALUE=\"Add\" NAME=\"btnAdd\" ID=\"btnAdd\" ONCLICK=\"btnAdd_onclick()\">");
  w.line(6, "<INPUT TYPE=\"BUTTON\" VALUE=\"Remove\" NAME=\"btnRem\" ID=\"btnRem\" ONCLICK=\"btnRem_onclick()\">");
  w.line(6, "<INPUT TYPE=\"BUTTON\" VALUE=\"Clear\" NAME=\"btnClr\" ID=\"btnClr\" ONCLICK=\"btnClr_onclick()\">");
  reports::form_row_end(w);
  reports::form_row_begin(w, "Order:");
  w.line(6, "<INPUT TYPE=\"RADIO\" NAME=\"optAscDesc\" VALUE=\"0\" ID=\"optA\" CHECKED ONCLICK=\"optA_onclick()\">"
            "<LABEL FOR=\"optA\">Ascending</LABEL>");
  w.line(6, "<INPUT TYPE=\"RADIO\" NAME=\"optAscDesc\" VALUE=\"1\" ID=\"optD\" ONCLICK=\"optD_onclick()\">"
            "<LABEL FOR=\"optD\">Descending</LABEL>");
  reports::form_row_end(w);
  reports::form_row_begin(w, "Sort By:");
  w.text(6, "<TEXTAREA NAME=\"TxtSort\" ID=\"TxtSort\" COLS=\"45\" ROWS=\"10\" READONLY>", sorted, "</TEXTAREA>");
  w.end_line();
  reports::form_row_end(w);
  reports::form_row_begin(w, "");
  w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"chkDisplayLmt\" ID=\"chkDisplayLmt\" VALUE=\"1\"",
         checked_if(choice.limit_on), disabled_if(!limit_offered),
         " ONCLICK=\"chkDisplayLmt_onclick()\"><FONT FACE=\"Arial\" SIZE=\"2\">", kLimitKey, "</FONT>");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"txtDisplayLmt\" ID=\"txtDisplayLmt\" SIZE=\"6\" MAXLENGTH=\"4\" VALUE=\"",
         choice.limit, "\"", disabled_if(!limit_offered || !choice.limit_on), " ONBLUR=\"TxtDisplayLmt_onblur()\">");
  reports::form_row_end(w);
  reports::form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

// =============================================================================================
// Top [N] Sort

inline constexpr std::string_view kTopNPrompt = "Specify a group sort order and/or restrict selection to the top or "
                                                "bottom N groups:";

// N takes seven digits; a new setting starts from ten groups.
inline constexpr std::int64_t kMaxN = 9999999;
inline constexpr std::string_view kDefaultN = "10";

enum class TopNOperator { top, bottom, all };

struct TopNOperatorInfo {
  TopNOperator op;
  std::string_view value;  // the option's value in comboOperator
  std::string_view text;   // its text, and the stored Operator value
};
inline constexpr TopNOperatorInfo kTopNOperators[] = {
    {TopNOperator::top, "0", kTopN},
    {TopNOperator::bottom, "1", kBottomN},
    {TopNOperator::all, "2", kAllGroups},
};

const TopNOperatorInfo& operator_info(TopNOperator op) {
  for (const TopNOperatorInfo& info : kTopNOperators) {
    if (info.op == op) return info;
  }
  return kTopNOperators[0];
}

// Only Top N and Bottom N count groups, and only they can gather the others.
bool counts_groups(TopNOperator op) { return op != TopNOperator::all; }

// What the Edit TopN page shows for a level, and what its post stores.
struct TopNChoice {
  bool apply = false;
  TopNOperator op = TopNOperator::top;
  std::string n = std::string(kDefaultN);
  std::string field;  // the summary as the template writes it
  bool others = false;
};

// One level's block of the stored "[Top [N] Sort]" body: the level line and the settings
// lines below it, as stored, so that the levels a post does not change are written back
// byte for byte.
std::string stored_top_n_body(const SettingsTask& loaded) {
  return SettingsText::parse(loaded.text).body(SectionId::top_n_sort);
}

TopNChoice stored_choice(const LevelBlock* block) {
  TopNChoice choice;
  if (block == nullptr) return choice;
  const std::vector<Setting> settings = read_settings(block->text);
  const auto value = [&settings](std::string_view key) -> std::optional<std::string_view> {
    for (const Setting& setting : settings) {
      if (data::same_text(data::trim(setting.key), key)) return data::trim(setting.value);
    }
    return std::nullopt;
  };
  choice.apply = value(kApplyKey) == "1";
  if (const auto op = value(kOperatorKey)) {
    for (const TopNOperatorInfo& info : kTopNOperators) {
      if (data::same_text(*op, info.text)) choice.op = info.op;
    }
  }
  if (const auto n = value(kSortNKey)) choice.n = std::string(*n);
  if (const auto field = value(kSortFieldKey)) choice.field = std::string(*field);
  choice.others = value(kOthersKey) == "1";
  return choice;
}

// The summary of the level that a stored or posted Sort Field names: the template's own
// text, or, for a value stored as the page shows it, the first summary shown that way.
const std::string* find_summary(const GroupLevel& level, std::string_view field) {
  for (const std::string& summary : level.summaries) {
    if (data::same_text(summary, field)) return &summary;
  }
  for (const std::string& summary : level.summaries) {
    if (data::same_text(summary_text(summary), field)) return &summary;
  }
  return nullptr;
}

struct PostedTopN {
  TopNChoice choice;
  std::string refusal;  // why nothing is stored; empty when the post is stored
};

PostedTopN posted_top_n(const host::Form& form, const GroupLevel& level) {
  PostedTopN posted;
  TopNChoice& choice = posted.choice;
  choice.apply = !form("chkApply").empty();
  choice.n = form("txtN");
  choice.field = form("comboField");
  choice.others = !form("chkIncludeOthers").empty();
  const std::string op = form("comboOperator");
  const auto info = std::find_if(std::begin(kTopNOperators), std::end(kTopNOperators),
                                 [&op](const TopNOperatorInfo& i) { return i.value == data::trim(op); });
  if (info != std::end(kTopNOperators)) choice.op = info->op;
  // Without Apply the controls are disabled and post nothing: the level keeps no setting.
  if (!choice.apply) return posted;
  if (info == std::end(kTopNOperators)) {
    posted.refusal = "The Top [N] Sort was not saved: choose Top N, Bottom N or All.";
    return posted;
  }
  const std::string* summary = find_summary(level, choice.field);
  if (summary == nullptr || !data::same_text(*summary, choice.field)) {
    posted.refusal = "The Top [N] Sort was not saved: choose one of the group's summary fields to sort by.";
    return posted;
  }
  choice.field = *summary;
  if (counts_groups(choice.op)) {
    const std::optional<std::int64_t> n = whole_number(choice.n, 1, kMaxN);
    if (!n) {
      posted.refusal = "The Top [N] Sort was not saved: N must be a whole number from 1 to 9999999.";
      return posted;
    }
    choice.n = std::to_string(*n);
  }
  return posted;
}

std::string level_block(const GroupLevel& level, const TopNChoice& choice) {
  std::string block;
  append_block_line(block, level.key);
  if (!choice.apply) return block;
  append_setting(block, kApplyKey, "1", 2);
  append_setting(block, kOperatorKey, operator_info(choice.op).text, 2);
  append_setting(block, kSortFieldKey, choice.field, 2);
  if (counts_groups(choice.op)) {
    append_setting(block, kSortNKey, choice.n, 2);
    append_setting(block, kOthersKey, choice.others ? "1" : "0", 2);
  }
  return block;
}

// The body rebuilt from the template's levels: the chosen level's new block, every other
// level's block as stored, and the bare level line of a level that has none yet. A body
// written before the template changed therefore gains the new levels and loses the blocks
// of levels the template no longer has, instead of being cut at a line that may be missing.
std::string top_n_body(std::string_view stored, const std::vector<GroupLevel>& levels, std::size_t chosen,
                       const TopNChoice& choice) {
  const std::vector<LevelBlock> blocks = level_blocks(stored);
  const std::vector<const LevelBlock*> found = blocks_of_levels(levels, blocks);
  std::string body;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i == chosen) {
      body += level_block(levels[i], choice);
    } else if (found[i] != nullptr) {
      body += found[i]->text;
    } else {
      append_block_line(body, levels[i].key);
    }
  }
  return body;
}

// A level as the page shows it in its list: what its setting does, empty without one.
std::string setting_description(const GroupLevel& level, const TopNChoice& choice) {
  if (!choice.apply) return {};
  std::string text(operator_info(choice.op).text);
  if (counts_groups(choice.op)) {
    text += " (N = ";
    text += choice.n;
    text += ')';
  }
  text += " based on ";
  const std::string* summary = find_summary(level, choice.field);
  text += summary_text(summary != nullptr ? *summary : choice.field);
  if (counts_groups(choice.op) && choice.others) text += ", the others as OTHERS";
  return text;
}

void top_n_form_head(Writer& w, std::string_view event, const TaskRef& task) {
  w.line(1, "<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"", host::URLFor(kTopNEditItem, event), "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"ObjectClassID\" VALUE=\"", task.class_id.digits, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"", task.task_id, "\">");
}

void top_n_page(host::Context& ctx, const SettingsTask& loaded, const Template& report,
                std::string_view message = {}) {
  const std::vector<LevelBlock> blocks = level_blocks(stored_top_n_body(loaded));
  const std::vector<const LevelBlock*> found = blocks_of_levels(report.levels, blocks);

  Writer w(ctx);
  frame::page_head(w);
  settings_page_top(w, "Top [N] Sort Settings", loaded.task, SettingsPage::top_n_sort);
  if (!message.empty()) frame::info_message(w, message);
  top_n_form_head(w, loaded.task.event(), loaded.task);
  level_fields(w, report.levels);
  reports::submit_buttons(w, {{"Edit", "btnModify"}, {"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  prompt(w, kTopNPrompt);
  if (report.levels.empty()) {
    frame::info_message(w, "The report's template has no groups to sort.");
    w.line(1, "</FORM>");
    frame::footer(w);
    return;
  }
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Select Group:");
  w.line(6, "<SELECT NAME=\"GroupID\" SIZE=\"1\">");
  for (std::size_t i = 0; i < report.levels.size(); ++i)
    w.line(7, "<OPTION ", selected_if(i == 0), "VALUE=\"", i, "\">", report.levels[i].caption, "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  reports::form_table_end(w);
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  w.line(5, "<TH ALIGN=\"LEFT\" WIDTH=25%><FONT FACE=\"Arial\" SIZE=\"2\">Group:</FONT></TH>");
  w.line(5, "<TH ALIGN=\"LEFT\" WIDTH=75%><FONT FACE=\"Arial\" SIZE=\"2\">Top [N] Sort:</FONT></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
  for (std::size_t i = 0; i < report.levels.size(); ++i) {
    w.line(4, "<TR>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", report.levels[i].caption, "</FONT></TD>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">",
           setting_description(report.levels[i], stored_choice(found[i])), "</FONT></TD>");
    w.line(4, "</TR>");
  }
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
  w.line(1, "</FORM>");
  frame::footer(w);
}

// Apply turns the level's controls on; N and the OTHERS box only count for Top N and
// Bottom N.
void top_n_script(Writer& w) {
  frame::script_begin(w);
  w.line(1, "function fnControl(id) {");
  w.line(2, "return document.getElementById(id);");
  w.line(1, "}");
  w.line(1, "function fnEnableControls() {");
  w.line(2, "var apply = fnControl(\"chkApply\").checked;");
  w.line(2, "var operator = fnControl(\"comboOperator\");");
  w.line(2, "var counted = operator.selectedIndex >= 0 && Number(operator.value) < 2;");
  w.line(2, "operator.disabled = !apply;");
  w.line(2, "fnControl(\"comboField\").disabled = !apply;");
  w.line(2, "fnControl(\"txtN\").disabled = !(apply && counted);");
  w.line(2, "fnControl(\"chkIncludeOthers\").disabled = !(apply && counted);");
  w.line(1, "}");
  w.line(1, "function chkApply_onclick() {");
  w.line(2, "fnEnableControls();");
  w.line(1, "}");
  w.line(1, "function comboOperator_onchange() {");
  w.line(2, "fnEnableControls();");
  w.line(1, "}");
  w.line(1, "function txtN_onblur() {");
  w.line(2, "var box = fnControl(\"txtN\");");
  w.line(2, "if (!/^\\s*[0-9]+\\s*$/.test(box.value)) box.value = \"", kDefaultN, "\";");
  w.line(1, "}");
  frame::script_end(w);
}

void edit_top_n_page(host::Context& ctx, const SettingsTask& loaded, const Template& report, std::size_t chosen,
                     const TopNChoice& choice, std::string_view message = {}) {
  const GroupLevel& level = report.levels[chosen];
  const bool counted = choice.apply && counts_groups(choice.op);
  const std::string* selected = find_summary(level, choice.field);

  Writer w(ctx);
  frame::begin_page(w);
  top_n_script(w);
  frame::begin_body(w);
  settings_page_top(w, "Edit TopN", loaded.task, SettingsPage::top_n_sort);
  if (!message.empty()) frame::info_message(w, message);
  top_n_form_head(w, "OnSubmit", loaded.task);
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupID\" VALUE=\"", chosen, "\">");
  level_fields(w, report.levels);
  reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  prompt(w, kTopNPrompt);
  w.line(2, "<FIELDSET>");
  w.line(3, "<LEGEND><FONT FACE=\"Arial\" SIZE=\"2\"><INPUT TYPE=\"CHECKBOX\" NAME=\"chkApply\" ID=\"chkApply\" "
            "VALUE=\"1\"",
         checked_if(choice.apply), " ONCLICK=\"chkApply_onclick()\">Apply on Group: ", level.caption,
         "</FONT></LEGEND>");
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "");
  w.line(6, "<SELECT NAME=\"comboOperator\" ID=\"comboOperator\" SIZE=\"1\"", disabled_if(!choice.apply),
         " ONCHANGE=\"comboOperator_onchange()\">");
  for (const TopNOperatorInfo& info : kTopNOperators)
    w.line(7, "<OPTION ", selected_if(info.op == choice.op), "VALUE=\"", info.value, "\">", info.text, "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  reports::form_row_begin(w, "where N is:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"txtN\" ID=\"txtN\" SIZE=\"5\" MAXLENGTH=\"7\" VALUE=\"", choice.n, "\"",
         disabled_if(!counted), " ONBLUR=\"txtN_onblur()\">");
  reports::form_row_end(w);
  reports::form_row_begin(w, "based on");
  w.line(6, "<SELECT NAME=\"comboField\" ID=\"comboField\" SIZE=\"1\"", disabled_if(!choice.apply), ">");
  for (const std::string& summary : level.summaries)
    w.line(7, "<OPTION ", selected_if(&summary == selected), "VALUE=\"", summary, "\">", summary_text(summary),
           "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  reports::form_row_begin(w, "");
  w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"chkIncludeOthers\" ID=\"chkIncludeOthers\" VALUE=\"1\"",
         checked_if(choice.others), disabled_if(!counted),
         "><FONT FACE=\"Arial\" SIZE=\"2\">Include non Top/Bottom [N] groups, with the name: OTHERS?</FONT>");
  reports::form_row_end(w);
  reports::form_table_end(w);
  w.line(2, "</FIELDSET>");
  w.line(1, "</FORM>");
  frame::footer(w);
}

// The words of a summary's text replaced for the page after the function's (from the report
// definition's summaries) and the record table's names, in this order.
struct Replacement {
  std::string_view from;
  std::string_view to;
};
inline constexpr Replacement kSummaryReplacements[] = {
    {"@Count of", "@formula:"},
    {"Row ID", "ALL RECORDS"},
    {"}", ""},
};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text, start, at - start);
    result += to;
    start = at + from.size();
  }
  result.append(text, start);
  return result;
}

}  // namespace

std::string summary_text(std::string_view summary) {
  std::string text(summary);
  for (const definition::SummaryRow& row : definition::kSummaries) {
    if (!row.page_words.empty()) text = replace_all(text, std::string(row.word) + " ({", row.page_words);
  }
  for (const reports::RecordTypeRow& type : reports::report_record_types())
    text = replace_all(text, std::string(type.alias) + ".", ".");
  for (const Replacement& replacement : kSummaryReplacements)
    text = replace_all(text, replacement.from, replacement.to);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Details Sort Order

void ReportTaskEditSettingsDetailsSortOrder_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  const std::string body = read_section(loaded->text, SectionId::details_sort_order);
  sort_page(ctx, *loaded, stored_sort(body, sort_fields(loaded->task)));
}

void ReportTaskEditSettingsDetailsSortOrder_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx);
  if (!loaded) return;
  const std::span<const std::string_view> fields = sort_fields(loaded->task);
  const PostedSort posted = posted_sort(ctx.form(), fields);
  if (!posted.refusal.empty()) {
    sort_page(ctx, *loaded, posted.choice, posted.refusal);
    return;
  }
  // Flags that do not describe the list cannot say which field is descending: the sort
  // order is dropped rather than stored with guessed directions.
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::details_sort_order, posted.flags_match_list ? sort_body(posted.choice, fields) : "");
  store_settings(ctx, loaded->task, settings);
  // Call reports go on to their map; the others have none.
  const bool mapped = has_mapping(loaded->task.class_id.digits);
  go_to(ctx, mapped ? SettingsPage::mapping : SettingsPage::addition_adjustment, loaded->task);
}

// ---------------------------------------------------------------------------------------------
// Top [N] Sort

void ReportTaskEditSettingsTopNSort_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  top_n_page(ctx, *loaded, stored_template(ctx, *loaded));
}

void ReportTaskEditSettingsTopNSortEdit_UserEvent(host::Context& ctx, std::string_view event) {
  const host::Form& form = ctx.form();
  std::optional<TaskRef> task = reports::posted_task(form);
  if (!task) task = reports::parse_task_event(event);
  if (task && !form("btnApply").empty()) {
    go_to(ctx, SettingsPage::filter, *task);
    return;
  }
  if (task && form("btnModify").empty()) {
    cancel_to_general(ctx, *task);
    return;
  }
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, task);
  if (!loaded) return;
  const Template report = stored_template(ctx, *loaded);
  const std::optional<std::size_t> level = posted_level(form, report.levels);
  if (!level) {
    top_n_page(ctx, *loaded, report, "Choose one of the report's groups to edit.");
    return;
  }
  const std::vector<LevelBlock> blocks = level_blocks(stored_top_n_body(*loaded));
  edit_top_n_page(ctx, *loaded, report, *level, stored_choice(blocks_of_levels(report.levels, blocks)[*level]));
}

void ReportTaskEditSettingsTopNSortEdit_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx, SettingsPage::top_n_sort);
  if (!loaded) return;
  // The levels come from the template again: the posted level fields are not relied on.
  const Template report = stored_template(ctx, *loaded);
  const std::optional<std::size_t> level = posted_level(ctx.form(), report.levels);
  if (!level) {
    top_n_page(ctx, *loaded, report, "The Top [N] Sort was not saved: choose one of the report's groups.");
    return;
  }
  const PostedTopN posted = posted_top_n(ctx.form(), report.levels[*level]);
  if (!posted.refusal.empty()) {
    edit_top_n_page(ctx, *loaded, report, *level, posted.choice, posted.refusal);
    return;
  }
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::top_n_sort,
                    top_n_body(settings.body(SectionId::top_n_sort), report.levels, *level, posted.choice));
  store_settings(ctx, loaded->task, settings);
  go_to(ctx, SettingsPage::top_n_sort, loaded->task);
}

}  // namespace corvane::settings
