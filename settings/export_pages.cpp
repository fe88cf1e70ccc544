// The Addition/Adjustment and Export Options pages: the amount the job server adds to, or
// spreads over, one numeric field of the report's records, and where it delivers the
// finished report and in which format.
#include <charconv>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "data/ids.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "reports/catalogue.h"
#include "settings/export_options.h"
#include "settings/export_pages.h"
#include "settings/setting_keys.h"
#include "settings/task_settings.h"

namespace corvane::settings {
namespace {

using frame::Html;
using frame::Writer;
using reports::TaskRef;

// The task's schedules that will run it; the key names the task, its class and the person.
inline constexpr std::string_view kEnabledSchedules =
    "SELECT COUNT(*) AS [COUNT] FROM [Task Schedule] "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? AND [Disable] = 0";

// A double quote cannot be typed into a value attribute and read back safely by every
// browser, so the page shows and posts a delimiter's quotes as this word.
inline constexpr std::string_view kQuoteWord = "(quote)";
inline constexpr std::string_view kDefaultLinesPerPage = "60";
inline constexpr int kMaxLinesPerPage = 9999;
inline constexpr std::size_t kMaxAmount = 13;

inline constexpr std::string_view kPasswordKept = "A password is stored: leave the box empty to keep it.";
inline constexpr std::string_view kNoJobServer = "No job server has been selected for this report.";
inline constexpr std::string_view kChooseJobServer = "Select a Job Server for this report";
inline constexpr std::string_view kNoSchedules = "No schedules have been created or enabled for this report.";

// ---------------------------------------------------------------------------------------------
// Page pieces

void apply_cancel(Writer& w) { reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}}); }

void prompt(Writer& w, std::string_view text) {
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/SETTINGS.PNG\" ALIGN=\"LEFT\">", text, "</P>");
  w.line(2, "<BR>");
}

Html checked_if(bool on) { return Html(on ? " CHECKED" : ""); }
Html selected_if(bool on) { return Html(on ? " SELECTED" : ""); }
Html disabled_if(bool off) { return Html(off ? " DISABLED" : ""); }

// A number of digits alone, white space around it allowed; nothing for a sign, a fraction,
// anything else, or a number above the limit.
std::optional<int> whole_number(std::string_view text, int max = std::numeric_limits<int>::max()) {
  const std::string_view trimmed = data::trim(text);
  if (trimmed.empty() || trimmed.front() < '0' || trimmed.front() > '9') return std::nullopt;
  const std::optional<std::int64_t> value = data::whole_number(trimmed, 0, max);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// A stored flag is on when it reads as a number above zero.
bool flag_on(std::string_view value) {
  const std::optional<int> number = whole_number(value);
  return number && *number > 0;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text.substr(start, at - start));
    result.append(to);
    start = at + from.size();
  }
  result.append(text.substr(start));
  return result;
}

// ---------------------------------------------------------------------------------------------
// Addition/Adjustment

// What the Addition/Adjustment page shows: the field by its number, and the amount.
struct Adjustment {
  int field = 0;
  std::string amount = "0";
};

// An amount the job server can read as a number: an optional sign, digits, and an optional
// decimal point with digits on at least one side. The page's script holds the same rule.
bool is_amount(std::string_view text) {
  std::size_t i = 0, digits = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  return digits > 0 && i == text.size();
}

std::span<const std::string_view> fields_of(const TaskRef& task) {
  const reports::RecordTypeRow* type = reports::record_type_of_id(task.class_id.digits);
  return using_fields(type ? type->digits : std::string_view());
}

Adjustment stored_adjustment(std::string_view body) {
  Adjustment shown;
  if (const std::optional<std::string> field = find_setting(body, kUsingKey)) shown.field = whole_number(*field).value_or(0);
  if (const std::optional<std::string> amount = find_setting(body, kValueKey)) shown.amount = *amount;
  return shown;
}

// The rule of the amount box: leaving it with anything but a number puts "0" in it.
void amount_script(Writer& w) {
  frame::script_begin(w);
  w.line(1, "function txtValue_onblur() {");
  w.line(2, "var box = document.forms[\"InputForm\"].elements[\"txtValue\"];");
  w.line(2, "if (!/^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)\\s*$/.test(box.value)) box.value = \"0\";");
  w.line(1, "}");
  frame::script_end(w);
}

void add_adj_page(host::Context& ctx, const SettingsTask& loaded, std::string_view message = {}) {
  const Adjustment shown = stored_adjustment(read_section(loaded.text, SectionId::addition_adjustment));
  const std::span<const std::string_view> fields = fields_of(loaded.task);

  Writer w(ctx);
  frame::begin_page(w);
  amount_script(w);
  frame::begin_body(w);
  settings_page_top(w, "Addition/Adjustment Settings", loaded.task, SettingsPage::addition_adjustment);
  if (!message.empty()) frame::info_message(w, message);
  settings_form_head(w, SettingsPage::addition_adjustment, loaded.task, "InputForm");
  apply_cancel(w);
  prompt(w, "Add and/or adjust an amount proportionally to one of the fields selected below:");
  reports::form_table_head(w, {"20%", "30%", "10%", "40%"});
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Field:</FONT></TD>");
  w.line(5, "<TD>");
  w.line(6, "<SELECT NAME=\"UsingID\" SIZE=\"1\">");
  for (std::size_t i = 0; i < fields.size(); ++i)
    w.line(7, "<OPTION VALUE=\"", i, "\"", selected_if(static_cast<int>(i) == shown.field), ">", fields[i],
           "</OPTION>");
  w.line(6, "</SELECT>");
  w.line(5, "</TD>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Amount:</FONT></TD>");
  w.line(5, "<TD><INPUT TYPE=\"TEXT\" NAME=\"txtValue\" SIZE=\"5\" MAXLENGTH=\"", kMaxAmount, "\" VALUE=\"",
         shown.amount, "\" ONBLUR=\"txtValue_onblur()\"></TD>");
  w.line(4, "</TR>");
  reports::form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

// ---------------------------------------------------------------------------------------------
// Export Options: what the page shows

// The export as the page shows it: the defaults, with what is stored read over them. The
// text boxes of the destinations are read from the stored lines directly, by their keys.
struct ExportChoice {
  std::string comment;
  Destination destination = Destination::mail;
  bool archive_folder = true;
  std::string disk_file_name;
  bool prepend_date = false;
  int format = kExportFormats.front().number;
  bool date_format = true;
  bool number_format = true;
  std::string lines_per_page = std::string(kDefaultLinesPerPage);
  std::string field_delimiter = ",";
  std::string string_delimiter = "\"";
  bool page_navigator = true;
  bool separated_pages = true;
};

ExportChoice stored_export(std::string_view body) {
  ExportChoice choice;
  for (const Setting& setting : read_settings(body)) {
    const std::string_view key = setting.key;
    const std::string& value = setting.value;
    if (data::same_text(key, kCommentKey)) {
      choice.comment = value;
    } else if (data::same_text(key, kDestinationKey)) {
      // A number that is none of the destinations leaves the default chosen.
      const std::optional<int> number = whole_number(value);
      if (const ExportDestination* destination = number ? find_destination(*number) : nullptr)
        choice.destination = destination->destination;
    } else if (data::same_text(key, kDiskFileNameKey)) {
      choice.archive_folder = value.empty() || data::same_text(value, kArchiveFolder);
      choice.disk_file_name = choice.archive_folder ? std::string() : value;
    } else if (data::same_text(key, kPrependDateKey)) {
      choice.prepend_date = flag_on(value);
    } else if (data::same_text(key, kFormatTypeKey)) {
      const std::optional<int> number = whole_number(value);
      if (number && find_export_format(*number)) choice.format = *number;
    } else if (data::same_text(key, kDateFormatKey)) {
      choice.date_format = flag_on(value);
    } else if (data::same_text(key, kNumberFormatKey)) {
      choice.number_format = flag_on(value);
    } else if (data::same_text(key, kLinesPerPageKey)) {
      choice.lines_per_page = value;
    } else if (data::same_text(key, kFieldDelimiterKey)) {
      choice.field_delimiter = value;
    } else if (data::same_text(key, kStringDelimiterKey)) {
      choice.string_delimiter = value;
    } else if (data::same_text(key, kPageNavigatorKey)) {
      choice.page_navigator = flag_on(value);
    } else if (data::same_text(key, kSeparatedPagesKey)) {
      choice.separated_pages = flag_on(value);
    }
  }
  return choice;
}

std::int64_t enabled_schedules(host::Context& ctx, const TaskRef& task) {
  const std::optional<data::Record> row =
      ctx.db().query_one(kEnabledSchedules, {task.class_id.number(), task.task_id, ctx.session.text("PersonID")});
  return row ? row->integer("COUNT") : 0;
}

// A list of control names as a script array. The names are the page's own constants.
Html script_names(std::span<const std::string_view> names) {
  std::string list = "[";
  for (std::string_view name : names) {
    if (list.size() > 1) list += ", ";
    list += '"';
    list += name;
    list += '"';
  }
  list += ']';
  return Html(std::move(list));
}

std::vector<std::string_view> controls_of(const ExportDestination& destination) {
  std::vector<std::string_view> controls;
  for (const DestinationField& field : destination.fields) controls.push_back(field.control);
  controls.insert(controls.end(), destination.other_controls.begin(), destination.other_controls.end());
  return controls;
}

// The script of the Export Options page: choosing a destination enables its controls and
// disables the others' (and the formatting, for ODBC); leaving the lines per page with
// anything but a whole number puts the default back; a double quote typed into a delimiter
// box becomes the word that stands for it.
void export_script(Writer& w) {
  frame::script_begin(w);
  w.line(1, "var arrDestinationControls = [");
  for (std::size_t i = 0; i < kDestinations.size(); ++i)
    w.line(2, script_names(controls_of(kDestinations[i])), Html(i + 1 < kDestinations.size() ? "," : ""));
  w.line(1, "];");
  w.line(1, "var arrFormatControls = ", script_names(kFormatControls), ";");
  w.line(1, "function subEnable(arrNames, blnOn) {");
  w.line(2, "for (var i = 0; i < arrNames.length; i++) {");
  w.line(3, "var list = document.getElementsByName(arrNames[i]);");
  w.line(3, "for (var j = 0; j < list.length; j++) list[j].disabled = !blnOn;");
  w.line(2, "}");
  w.line(1, "}");
  w.line(1, "function subManageState(Index) {");
  w.line(2, "for (var i = 0; i < arrDestinationControls.length; i++) subEnable(arrDestinationControls[i], i == Index);");
  w.line(2, "subEnable(arrFormatControls, Index != ", destination_index(Destination::odbc), ");");
  w.line(1, "}");
  w.line(1, "function txtNumberOfLinesPerPage_onblur() {");
  w.line(2, "var box = document.forms[\"InputForm\"].elements[\"txtNumberOfLinesPerPage\"];");
  w.line(2, "if (!/^\\s*\\d{1,4}\\s*$/.test(box.value) || Number(box.value) < 1) box.value = \"", kDefaultLinesPerPage,
         "\";");
  w.line(1, "}");
  w.line(1, "function subReplaceQuotes() {");
  w.line(2, "var elements = document.forms[\"InputForm\"].elements;");
  w.line(2, "var arrNames = [\"txtCharFieldDelimiter\", \"txtCharStringDelimiter\"];");
  w.line(2, "for (var i = 0; i < arrNames.length; i++) {");
  w.line(3, "var box = elements[arrNames[i]];");
  w.line(3, "if (box.value.indexOf('\"') >= 0) box.value = box.value.replace(/\"/g, \"", kQuoteWord, "\");");
  w.line(2, "}");
  w.line(1, "}");
  frame::script_end(w);
}

void field_set_begin(Writer& w, int depth, std::string_view legend) {
  w.line(depth, "<FIELDSET>");
  w.line(depth + 1, "<LEGEND><FONT FACE=\"Arial\" SIZE=\"2\">", legend, "</FONT></LEGEND>");
}

void destination_field_sets(Writer& w, const ExportChoice& choice, std::string_view stored_body) {
  for (std::size_t i = 0; i < kDestinations.size(); ++i) {
    const ExportDestination& destination = kDestinations[i];
    const bool chosen = destination.destination == choice.destination;
    const Html off = disabled_if(!chosen);
    w.line(3, "<FIELDSET>");
    w.line(4, "<LEGEND><FONT FACE=\"Arial\" SIZE=\"2\"><INPUT TYPE=\"RADIO\" NAME=\"", kDestinationRadio, "\" ID=\"",
           destination.radio_id, "\" VALUE=\"", destination.number(), "\"", checked_if(chosen),
           " ONCLICK=\"subManageState(", i, ")\"><LABEL FOR=\"", destination.radio_id, "\">", destination.legend,
           "</LABEL></FONT></LEGEND>");
    reports::form_table_head(w, {"20%", "80%"});
    if (destination.destination == Destination::disk_file) {
      reports::form_row_begin(w, "Save To:");
      w.line(6, "<INPUT TYPE=\"RADIO\" NAME=\"", kDiskFileFolderRadio, "\" VALUE=\"0\"",
             checked_if(choice.archive_folder), off, "><FONT FACE=\"Arial\" SIZE=\"2\">My report archive "
                                                     "folder</FONT><BR>");
      w.line(6, "<INPUT TYPE=\"RADIO\" NAME=\"", kDiskFileFolderRadio, "\" VALUE=\"1\"",
             checked_if(!choice.archive_folder), off, "><FONT FACE=\"Arial\" SIZE=\"2\">This file:</FONT>");
      w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"", kDiskFileNameBox, "\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"",
             choice.disk_file_name, "\"", off, ">");
      reports::form_row_end(w);
      reports::form_row_begin(w, "");
      w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"", kDiskFilePrependBox, "\" VALUE=\"1\"",
             checked_if(choice.prepend_date), off, "><FONT FACE=\"Arial\" SIZE=\"2\">Prepend the date to the file "
                                                   "name</FONT>");
      reports::form_row_end(w);
    }
    for (const DestinationField& field : destination.fields) {
      reports::form_row_begin(w, field.label);
      if (field.kind == FieldKind::password) {
        // A stored password stays on the server: the box is always empty, and the browser
        // is asked not to fill in the person's own logon password.
        w.line(6, "<INPUT TYPE=\"PASSWORD\" NAME=\"", field.control, "\" SIZE=\"", field.size, "\" MAXLENGTH=\"",
               field.max_length, "\" VALUE=\"\" AUTOCOMPLETE=\"new-password\"", off, ">");
        // That one is stored is no secret, and tells the person why the box is empty.
        if (chosen && !find_setting(stored_body, field.key).value_or(std::string()).empty())
          w.line(6, "<FONT FACE=\"Arial\" SIZE=\"2\">", kPasswordKept, "</FONT>");
      } else {
        const std::string value = chosen ? find_setting(stored_body, field.key).value_or("") : std::string();
        w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"", field.control, "\" SIZE=\"", field.size, "\" MAXLENGTH=\"",
               field.max_length, "\" VALUE=\"", value, "\"", off, ">");
      }
      reports::form_row_end(w);
    }
    reports::form_table_end(w);
    w.line(3, "</FIELDSET>");
  }
}

void check_box_row(Writer& w, std::string_view name, bool on, const Html& off, std::string_view label) {
  reports::form_row_begin(w, "");
  w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"", name, "\" VALUE=\"1\"", checked_if(on), off,
         "><FONT FACE=\"Arial\" SIZE=\"2\">", label, "</FONT>");
  reports::form_row_end(w);
}

void delimiter_row(Writer& w, std::string_view label, std::string_view name, std::string_view value, const Html& off) {
  reports::form_row_begin(w, label);
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"", name, "\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\"",
         replace_all(value, "\"", kQuoteWord), "\"", off, " ONINPUT=\"subReplaceQuotes()\">");
  reports::form_row_end(w);
}

void format_field_set(Writer& w, const ExportChoice& choice) {
  const Html off = disabled_if(choice.destination == Destination::odbc);
  field_set_begin(w, 2, "Export Properties (Formatting):");
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Format:");
  w.line(6, "<SELECT NAME=\"comboExportFormatType\" SIZE=\"1\"", off, ">");
  for (const ExportFormat& format : kExportFormats)
    w.line(7, "<OPTION VALUE=\"", format.number, "\"", selected_if(format.number == choice.format), ">", format.name,
           "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  check_box_row(w, "chkUseReportDateFormat", choice.date_format, off, "Use Report Date Format");
  check_box_row(w, "chkUseReportNumberFormat", choice.number_format, off, "Use Report Number Format");
  reports::form_row_begin(w, "Lines Per Page:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"txtNumberOfLinesPerPage\" SIZE=\"5\" MAXLENGTH=\"4\" VALUE=\"",
         choice.lines_per_page, "\"", off, " ONBLUR=\"txtNumberOfLinesPerPage_onblur()\">");
  reports::form_row_end(w);
  delimiter_row(w, "Field Delimiter:", "txtCharFieldDelimiter", choice.field_delimiter, off);
  delimiter_row(w, "String Delimiter:", "txtCharStringDelimiter", choice.string_delimiter, off);
  w.line(4, "<TR>");
  w.line(5, "<TD COLSPAN=\"2\"><FONT FACE=\"Arial\" SIZE=\"2\"><B>HTML</B></FONT></TD>");
  w.line(4, "</TR>");
  check_box_row(w, "chkHTMLHasPageNavigator", choice.page_navigator, off, "Has Page Navigator");
  check_box_row(w, "chkHTMLEnableSeparatedPages", choice.separated_pages, off, "Enable Separated Pages");
  reports::form_table_end(w);
  w.line(2, "</FIELDSET>");
}

void export_page(host::Context& ctx, const SettingsTask& loaded, std::string_view message = {}) {
  Writer w(ctx);
  // Without a job server nothing would deliver the report: the page says so instead.
  if (data::fnIsEmptyId(loaded.row["Target Job Server ID"])) {
    frame::page_head(w);
    settings_page_top(w, "Export Settings", loaded.task, SettingsPage::export_options);
    frame::info_message(w, kNoJobServer);
    // The message alone would leave a new task's person nowhere to go: the task's Job Server page
    // is where one is chosen.
    w.line(0, "<P><A HREF=\"", host::URLFor("ReportTaskEditJobServer", loaded.task.event()), "\">", kChooseJobServer,
           "</A></P>");
    frame::footer(w);
    return;
  }
  const std::string body = read_section(loaded.text, SectionId::export_options);
  const ExportChoice choice = stored_export(body);

  frame::begin_page(w);
  export_script(w);
  frame::begin_body(w);
  settings_page_top(w, "Export Settings", loaded.task, SettingsPage::export_options);
  if (enabled_schedules(ctx, loaded.task) == 0) frame::info_message(w, kNoSchedules);
  if (!message.empty()) frame::info_message(w, message);
  settings_form_head(w, SettingsPage::export_options, loaded.task, "InputForm");
  apply_cancel(w);
  prompt(w, "Specify options for exporting your report (that is, export format, destination, etc.):");

  field_set_begin(w, 2, "Template Summary Info:");
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Comment:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"txtReportComment\" SIZE=\"96\" MAXLENGTH=\"256\" VALUE=\"", choice.comment,
         "\">");
  reports::form_row_end(w);
  reports::form_table_end(w);
  w.line(2, "</FIELDSET>");

  field_set_begin(w, 2, "Export Properties (Destination):");
  destination_field_sets(w, choice, body);
  w.line(2, "</FIELDSET>");

  format_field_set(w, choice);
  w.line(1, "</FORM>");
  frame::footer(w);
}

// ---------------------------------------------------------------------------------------------
// Export Options: what the post stores

// The body of a post, or why it was refused.
struct PostedExport {
  std::optional<std::string> body;
  std::string refusal;
};

PostedExport refuse(std::string_view reason) {
  std::string refusal = "The export options were not saved: ";
  refusal += reason;
  return PostedExport{std::nullopt, std::move(refusal)};
}

// A delimiter as posted: trimmed, and the word for a double quote turned back into one.
std::string posted_delimiter(std::string_view posted) { return replace_all(data::trim(posted), kQuoteWord, "\""); }

void append_format(std::string& body, const ExportChoice& choice) {
  const ExportFormat* format = find_export_format(choice.format);
  append_setting(body, kFormatTypeKey, std::to_string(choice.format));
  if (format) append_setting(body, kFormatTypeDescriptionKey, format->name);
  append_setting(body, kDateFormatKey, choice.date_format ? "1" : "0", 2);
  append_setting(body, kNumberFormatKey, choice.number_format ? "1" : "0", 2);
  append_setting(body, kLinesPerPageKey, choice.lines_per_page, 2);
  append_setting(body, kFieldDelimiterKey, choice.field_delimiter, 2);
  append_setting(body, kStringDelimiterKey, choice.string_delimiter, 2);
  append_setting(body, kPageNavigatorKey, choice.page_navigator ? "1" : "0", 2);
  append_setting(body, kSeparatedPagesKey, choice.separated_pages ? "1" : "0", 2);
}

// The "[Export Options]" body of a post, in the order the job server reads it. The stored
// body gives the passwords left empty, and, for ODBC, whose formatting controls the page
// disables (so that the browser does not post them), the formatting the page showed.
PostedExport posted_export(const host::Form& form, std::string_view stored_body) {
  const std::optional<int> number = whole_number(form(kDestinationRadio));
  const ExportDestination* destination = number ? find_destination(*number) : nullptr;
  if (!destination) return refuse("choose one of the destinations.");

  std::string body;
  append_setting(body, kCommentKey, form("txtReportComment"));
  append_setting(body, kDestinationKey, std::to_string(destination->number()));
  append_setting(body, kDestinationDescriptionKey, destination->description);
  if (destination->destination == Destination::disk_file) {
    const std::string where = form(kDiskFileFolderRadio);
    std::string name;
    if (where == "0") {
      name = kArchiveFolder;
    } else if (where == "1") {
      // The name is stored as typed: the job server decides where it may write.
      name = form(kDiskFileNameBox);
      if (data::trim(name).empty()) return refuse("give the name of the file, or choose the report archive folder.");
    } else {
      return refuse("choose the report archive folder or a file name.");
    }
    append_setting(body, kDiskFileNameKey, name, 2);
    append_setting(body, kPrependDateKey, form(kDiskFilePrependBox).empty() ? "0" : "1", 2);
  }
  for (const DestinationField& field : destination->fields) {
    std::string value = form(field.control);
    // The page never shows a stored password, so an empty box means "keep it".
    if (field.kind == FieldKind::password && value.empty())
      value = find_setting(stored_body, field.key).value_or(std::string());
    append_setting(body, field.key, value, 2);
  }

  ExportChoice format = stored_export(stored_body);
  if (destination->destination != Destination::odbc) {
    const std::optional<int> format_number = whole_number(form("comboExportFormatType"));
    if (!format_number || !find_export_format(*format_number)) return refuse("choose one of the formats.");
    const std::optional<int> lines = whole_number(form("txtNumberOfLinesPerPage"), kMaxLinesPerPage);
    if (!lines || *lines < 1) return refuse("the number of lines per page must be a whole number from 1 to 9999.");
    format.format = *format_number;
    format.lines_per_page = std::to_string(*lines);
    format.date_format = !form("chkUseReportDateFormat").empty();
    format.number_format = !form("chkUseReportNumberFormat").empty();
    format.field_delimiter = posted_delimiter(form("txtCharFieldDelimiter"));
    format.string_delimiter = posted_delimiter(form("txtCharStringDelimiter"));
    format.page_navigator = !form("chkHTMLHasPageNavigator").empty();
    format.separated_pages = !form("chkHTMLEnableSeparatedPages").empty();
  }
  append_format(body, format);
  return PostedExport{std::move(body), {}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Addition/Adjustment

void ReportTaskEditSettingsAddAdj_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  add_adj_page(ctx, *loaded);
}

void ReportTaskEditSettingsAddAdj_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx);
  if (!loaded) return;
  const std::optional<int> field = whole_number(ctx.form()("UsingID"));
  if (!field || static_cast<std::size_t>(*field) >= fields_of(loaded->task).size()) {
    add_adj_page(ctx, *loaded, "The addition/adjustment was not saved: choose one of the fields.");
    return;
  }
  const std::string amount(data::trim(ctx.form()("txtValue")));
  if (amount.size() > kMaxAmount || !is_amount(amount)) {
    add_adj_page(ctx, *loaded, "The addition/adjustment was not saved: the amount must be a number.");
    return;
  }
  std::string body;
  append_setting(body, kUsingKey, std::to_string(*field));
  append_setting(body, kValueKey, amount);
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::addition_adjustment, std::move(body));
  store_settings(ctx, loaded->task, settings);
  go_to(ctx, SettingsPage::export_options, loaded->task);
}

// ---------------------------------------------------------------------------------------------
// Export Options

void ReportTaskEditSettingsExportOptions_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  export_page(ctx, *loaded);
}

void ReportTaskEditSettingsExportOptions_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx);
  if (!loaded) return;
  const PostedExport posted = posted_export(ctx.form(), read_section(loaded->text, SectionId::export_options));
  if (!posted.body) {
    export_page(ctx, *loaded, posted.refusal);
    return;
  }
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::export_options, *posted.body);
  store_settings(ctx, loaded->task, settings);
  ctx.redirect(host::URLFor("ReportTaskEditNotifications", loaded->task.event()));
}

}  // namespace corvane::settings
