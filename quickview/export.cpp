// The Filter and Export page of a QuickView list: the period and the filters of the record
// type, the count and first rows of the selection, and the whole selection as CSV.

#include "quickview/export.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "data/text.h"
#include "frame/date_picker.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "quickview/navigation.h"
#include "quickview/periods.h"
#include "quickview/quickview.h"

namespace corvane::quickview {
namespace {

using data::DateTime;
using frame::Html;
using frame::PickerId;
using frame::PickerKind;
using host::URLFor;

inline constexpr std::string_view kItem = "QuickViewExport";
// The page shows at most this many rows of the selection, while the count covers every match and
// the download writes all rows.
inline constexpr int kShownRows = 25;
// The longest text a contains filter takes, as its box lets a browser send.
inline constexpr std::size_t kMaxFilterText = 64;

// These are the ids the Range pickers use on the date page, and picked_range reads them back with
// "Value" appended. range_script disables the same four ids by name, so a rename must be made in
// all three places.
inline constexpr PickerId kFromDate{"DTPickerDate0", PickerKind::date};
inline constexpr PickerId kFromTime{"DTPickerTime0", PickerKind::time};
inline constexpr PickerId kToDate{"DTPickerDate1", PickerKind::date};
inline constexpr PickerId kToTime{"DTPickerTime1", PickerKind::time};

// ---------------------------------------------------------------------------------------------
// The filters of each record type

inline constexpr Choice kDirections[] = {{"", "(Any)"}, {"1", "Outbound"}, {"2", "Inbound"}};
// posted_filters turns a chosen value into a number with whole_number limited to 0 through 9, so
// every non-empty value in these lists must be a single digit. The empty "(Any)" value never
// becomes a condition, because blank text is skipped before matching.
inline constexpr Choice kAnswered[] = {{"", "(Any)"}, {"2", "Answered"}, {"1", "Not answered"}};
inline constexpr Choice kInternal[] = {{"", "(Any)"}, {"2", "Internal"}, {"1", "External"}};
// Unmarked records have no code, or the code for unknown.
inline constexpr std::string_view kUnmarked = "0";
// Choosing kUnmarked builds a condition that matches NULL as well as the code itself.
inline constexpr Choice kBusiness[] = {{"", "(Any)"}, {"1", "Business"}, {"2", "Personal"}, {kUnmarked, "Unmarked"}};

// contact, description and duration differ only in column and label; the control names are fixed.
// Within each list below the control names are distinct, which the form lookups by control rely
// on.
constexpr FilterDef contact(std::string_view column, std::string_view label) {
  return {"txtContact", label, FilterKind::contains, column, {}};
}
constexpr FilterDef description(std::string_view column, std::string_view label = "Description contains:") {
  return {"txtDescription", label, FilterKind::contains, column, {}};
}
constexpr FilterDef duration(std::string_view column) {
  return {"txtDuration", "Duration at least:", FilterKind::at_least_seconds, column, {}};
}
// The column field is the database column the condition compares. column_sql brackets it because
// the names contain spaces.
inline constexpr FilterDef kDirection{"cboDirection", "Direction:", FilterKind::choice, "Direction", kDirections};
inline constexpr FilterDef kAnswer{"cboAnswered", "Answered:", FilterKind::choice, "Answer Status", kAnswered};
inline constexpr FilterDef kInternalFilter{"cboInternal", "Internal or external:", FilterKind::choice, "Internal",
                                           kInternal};
inline constexpr FilterDef kBusinessFilter{"cboBusiness", "Business or personal:", FilterKind::choice, "Business",
                                           kBusiness};
inline constexpr FilterDef kCost{"txtCost", "Cost at least:", FilterKind::at_least_amount, "Chargee Indicator Charge",
                                 {}};

// A list's order is both the order of its rows on the page and the order in which its conditions
// are built.
inline constexpr FilterDef kCallFilters[] = {
    contact("Contact Number", "Number contains:"), description("Contact Description"), kDirection, kAnswer,
    kInternalFilter, kBusinessFilter, duration("Connected Duration"), kCost};
inline constexpr FilterDef kFaxFilters[] = {
    contact("Contact Number", "Number contains:"), description("Contact Description"), kDirection, kAnswer,
    kBusinessFilter, duration("Connected Duration"), kCost};
inline constexpr FilterDef kMailFilters[] = {
    contact("Remote Address", "Address contains:"), description("Contact Description"), kDirection, kInternalFilter,
    kBusinessFilter, duration("Time Taken"), kCost};
inline constexpr FilterDef kWebFilters[] = {
    contact("Destination Name", "Site contains:"), description("Contact Description"), kBusinessFilter,
    duration("Time Taken"), kCost};
inline constexpr FilterDef kPrintFilters[] = {description("Document Name", "Document contains:"),
                                              duration("Print Duration"), kCost};
inline constexpr FilterDef kDiskFilters[] = {kBusinessFilter, kCost};

// A duration typed as seconds, m:ss or h:mm:ss.
std::optional<std::int64_t> seconds_of(std::string_view text) {
  // Each part shifts the total by 60. "1:02:03" gives 1, then 1×60+2 = 62, then 62×60+3 = 3723.
  // Only the first part may exceed 59, so "90" is 90 and "90:00" is 5400, while "1:75" fails. An
  // empty part, as in "1::2" or a trailing colon, is rejected.
  text = data::trim(text);
  std::int64_t total = 0;
  int parts = 0;
  for (std::string_view part : data::split(text, ':')) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value < 0) return std::nullopt;
    if (parts > 0 && value > 59) return std::nullopt;
    // A fourth part is rejected. Refusing a running total above 10^9 before the next
    // multiplication keeps total × 60 + value inside int64.
    if (++parts > 3 || total > 1'000'000'000) return std::nullopt;
    total = total * 60 + value;
  }
  return total;
}

// The whole trimmed text must be one number. "0.8" and "1e3" pass; "$5", "5 EUR" and a leading "+"
// fail. from_chars also reads "inf" and "nan", which the isfinite test turns away. Negative
// amounts are accepted.
std::optional<double> amount_of(std::string_view text) {
  text = data::trim(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The only columns passed here come from the constant FilterDefs, never from posted text.
std::string column_sql(std::string_view column) { return "[" + std::string(column) + "]"; }

// ---------------------------------------------------------------------------------------------
// Cells

// The cells of a row as the list shows them: codes as their texts, dates as
// "YYYY-MM-DD HH:MM:SS", numbers with a dot; nothing for an empty value.
struct CellColumn {
  // This is the code-to-label table of the column, filled by field_codes.
  std::span<const CodeLabel> codes;  // empty for a column without codes
  bool processed_status = false;
};

std::vector<CellColumn> cell_columns(const RecordTypeDef& type) {
  // Cell i of a row is read with columns[i], so a row must hold [Row ID] and the time at positions
  // 0 and 1, and then the list columns in type.list_columns order.
  std::vector<CellColumn> columns(2);  // [Row ID] and the time
  for (std::string_view name : type.list_columns) columns.push_back({field_codes(type.code, name), name == "Processed Status"});
  return columns;
}

// The text of a cell, and whether it is a text (which a spreadsheet could read as a formula)
// rather than a number or a date.
struct CellText {
  std::string text;
  bool is_text = false;
};

// A Null cell yields empty text not marked as text. In a coded column an integer is used as is, a
// double is rounded (2.0 gives 2), and any other kind counts as code 0. A code with no label is
// shown as its number and is not marked as text.
CellText cell_text(const CellColumn& column, const data::Value& value) {
  if (std::holds_alternative<data::Null>(value)) return {};
  if (!column.codes.empty()) {
    const auto* number = std::get_if<std::int64_t>(&value);
    const std::int64_t code = number ? *number : std::llround(std::get_if<double>(&value) ? *std::get_if<double>(&value) : 0);
    // A record scheduled for deletion says so in its own column; the status shows only the
    // processing states, as the list does.
    if (column.processed_status && code > 3) return {};
    const std::string_view text = code_text(column.codes, code);
    return {text.empty() ? std::to_string(code) : std::string(text), !text.empty()};
  }
  // Only string values are marked as text, so numbers and dates never receive the formula
  // apostrophe.
  return {data::to_text(value), std::holds_alternative<std::string>(value)};
}

// One CSV field (RFC 4180): enclosed in quotes when it holds a comma, a quote or a line break,
// a quote doubled; a text that a spreadsheet would run as a formula gets a leading apostrophe.
void append_field(std::string& out, const CellText& cell) {
  // Tracing the text =1+"a" marked as text: it starts like a formula, so it is enclosed and
  // prefixed. Each quote is doubled, giving "'=1+""a""". The text a,b gives only quotes: "a,b".
  std::string_view text = cell.text;
  const bool formula = cell.is_text && data::starts_like_formula(text);
  const bool enclose = formula || text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (enclose) out += '"';
  if (formula) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  if (enclose) out += '"';
}

// ---------------------------------------------------------------------------------------------
// The page

struct ExportEvent {
  // Stays null for an unknown type word.
  const RecordTypeDef* type = nullptr;
  std::string type_word;
  std::optional<Period> period;
  std::string period_word;
};

ExportEvent export_event(std::string_view type, std::string_view period) {
  ExportEvent event;
  event.type = find_record_type(type);
  // A found type or period is shown under its defined name. An unknown word is kept raw so the
  // messages and links can show what was asked for.
  event.type_word = event.type ? std::string(event.type->name) : std::string(type);
  event.period = find_period(period);
  event.period_word = event.period ? std::string(period_def(*event.period).name) : std::string(period);
  return event;
}

// The range of the Range period: as posted, or the list's range of the session, or today.
struct PickedRange {
  DateRange range;
  bool valid = true;
};

// valid is false only when the Range period was posted with pickers that do not parse. The pickers
// then show today, and export_page reports the error instead of querying.
PickedRange picked_range(host::Context& ctx, bool posted, std::optional<Period> period) {
  // Only the Range period reads the pickers; the other periods keep them as they were shown.
  if (posted && period == Period::range) {
    const host::Form& form = ctx.form();
    const auto from = frame::picked_date_time(form("DTPickerDate0Value"), form("DTPickerTime0Value"));
    const auto to = frame::picked_date_time(form("DTPickerDate1Value"), form("DTPickerTime1Value"));
    if (from && to) return {{*from, *to}, true};
    const DateTime today = DateTime::now().date_only();
    return {{today, today.add_seconds(86399)}, false};
  }
  // This is the session key the date page stores, so a range chosen there fills the pickers here.
  if (const auto range = parse_date_range(ctx.session.text("QuickViewDateRange"))) return {*range, true};
  const DateTime today = DateTime::now().date_only();
  return {{today, today.add_seconds(86399)}, true};
}

// The rows are limited to the session's organisation and person. The picked range reaches
// period_bounds only for the Range period; every other period is computed from the current time.
ListScope export_scope(host::Context& ctx, const RecordTypeDef& type, Period period, const DateRange& range) {
  ListScope scope;
  scope.type = &type;
  scope.organisation_id = ctx.session.text("OrganisationID");
  scope.person_id = ctx.session.text("PersonID");
  scope.bounds = period_bounds(period, DateTime::now(), period == Period::range ? std::optional(range) : std::nullopt);
  return scope;
}

// Option values are period names, so the literal 'Range' must equal the Range period's name. The
// handler also runs on load, so the pickers match the period the page opens with. Disabled
// controls are not submitted by a browser, but picked_range reads the pickers only for Range.
void range_script(frame::Writer& w) {
  frame::script_begin(w);
  w.line(2, "function cboPeriod_onchange() {");
  w.line(3, "var off = document.frmExport.cboPeriod.value !== 'Range';");
  w.line(3, "['DTPickerDate0', 'DTPickerTime0', 'DTPickerDate1', 'DTPickerTime1'].forEach(function (id) {");
  w.line(4, "document.getElementById(id).disabled = off;");
  w.line(3, "});");
  w.line(2, "}");
  w.line(2, "window.addEventListener('load', cboPeriod_onchange);");
  frame::script_end(w);
}

void label_cell(frame::Writer& w, std::string_view label) {
  w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", label, "</FONT></TD>");
}

// Each control shows the value just posted, so a Show keeps the user's filters. For a choice, an
// empty posted value marks the "(Any)" option, whose value is empty.
void filter_row(frame::Writer& w, const FilterDef& filter, const host::Form& form) {
  w.line(3, "<TR>");
  label_cell(w, filter.label);
  w.text(4, "<TD>");
  const std::string posted = form(filter.control);
  switch (filter.kind) {
    case FilterKind::choice:
      w.line(0, "<SELECT NAME=\"", filter.control, "\" ID=\"", filter.control, "\" SIZE=\"1\">");
      for (const Choice& choice : filter.choices)
        w.line(5, "<OPTION VALUE=\"", choice.value, "\"", Html(posted == choice.value ? " SELECTED" : ""), ">",
               choice.text, "</OPTION>");
      w.text(4, "</SELECT>");
      break;
    case FilterKind::contains:
      // posted_filters checks the same kMaxFilterText, since MAXLENGTH only limits what a browser
      // sends.
      w.text(0, "<INPUT TYPE=\"TEXT\" NAME=\"", filter.control, "\" ID=\"", filter.control, "\" SIZE=\"32\" MAXLENGTH=\"",
             kMaxFilterText, "\" VALUE=\"", posted, "\">");
      break;
    case FilterKind::at_least_seconds:
      w.text(0, "<INPUT TYPE=\"TEXT\" NAME=\"", filter.control, "\" ID=\"", filter.control,
             "\" SIZE=\"10\" MAXLENGTH=\"12\" VALUE=\"", posted, "\"> <FONT FACE=\"Arial\" SIZE=\"1\">seconds, or h:mm:ss</FONT>");
      break;
    case FilterKind::at_least_amount:
      w.text(0, "<INPUT TYPE=\"TEXT\" NAME=\"", filter.control, "\" ID=\"", filter.control,
             "\" SIZE=\"10\" MAXLENGTH=\"12\" VALUE=\"", posted, "\">");
      break;
  }
  w.line(0, "</TD>");
  w.line(3, "</TR>");
}

void picker_row(frame::Writer& w, std::string_view label, PickerId date, PickerId time, const DateTime& value) {
  w.line(3, "<TR>");
  label_cell(w, label);
  w.line(4, "<TD>");
  frame::picker(w, 5, date, value);
  frame::picker(w, 5, time, value);
  w.line(4, "</TD>");
  w.line(3, "</TR>");
}

// The header writes Row ID, the time and then the list columns, in the same order as cell_columns.
// A row's cells beyond either count are not shown. Rows with odd r, the second, fourth and so on,
// get the tinted background.
void rows_table(frame::Writer& w, const RecordTypeDef& type, const std::vector<data::Record>& rows) {
  const std::vector<CellColumn> columns = cell_columns(type);
  w.line(1, "<TABLE ID=\"tblRows\" BORDER=0 CELLPADDING=2 CELLSPACING=2 WIDTH=100%>");
  w.text(2, "<TR>");
  auto header = [&](std::string_view name) {
    w.text(0, "<TH ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">", name, "</FONT></TH>");
  };
  header("Row ID");
  header("Date/Time Origination");
  for (std::string_view column : type.list_columns) header(column);
  w.line(0, "</TR>");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    w.text(2, "<TR", Html(r % 2 == 1 ? " BGCOLOR=\"FFFFF0\"" : ""), ">");
    for (std::size_t i = 0; i < rows[r].size() && i < columns.size(); ++i)
      w.text(0, "<TD NOWRAP><FONT FACE=\"Arial\" SIZE=\"2\">", cell_text(columns[i], rows[r].at(i)).text, "</FONT></TD>");
    w.line(0, "</TR>");
  }
  w.line(1, "</TABLE>");
}

// The page with the posted (or first) choices, and the count and first rows of the selection
// when the choices can be read.
void export_page(host::Context& ctx, const ExportEvent& event, bool posted) {
  const host::Form& form = ctx.form();
  const PickedRange range = picked_range(ctx, posted, event.period);
  PostedFilters filters = event.type ? posted_filters(event.type->code, form) : PostedFilters{};
  // An invalid range replaces any filter error, so only the range message is shown.
  if (!range.valid) filters.error = "The date range is not a valid pair of dates and times.";

  std::optional<std::int64_t> count;
  std::vector<data::Record> rows;
  // The database is queried only when the type and period are known and nothing failed to read.
  // Otherwise count stays empty, and the messages below explain why.
  if (event.type && event.period && filters.error.empty()) {
    const ListScope scope = export_scope(ctx, *event.type, *event.period, range.range);
    const auto [count_sql, count_params] = count_statement(scope, filters.conditions);
    count = ctx.db().query_one(count_sql, count_params)->integer("COUNT");
    // The same scope and conditions as the count, limited to kShownRows, so the table shows the
    // first rows of the counted set.
    const auto [sql, params] = selection_statement(scope, filters.conditions, kShownRows);
    rows = ctx.db().query(sql, params);
  }

  frame::Writer w(ctx);
  frame::begin_page(w);
  frame::picker_script(w, {kFromDate, kFromTime, kToDate, kToTime});
  range_script(w);
  frame::begin_body(w);
  frame::banner(w, "QuickView " + event.type_word + " - Filter and Export");
  quickview_navigation(w, {event.type_word, event.period, event.period_word, "QuickView",
                           first_page_event(event.type_word, event.period_word), TypeLinks::list});
  // Without a type there are no filters to list, so the page ends after the navigation, with no
  // form.
  if (!event.type) {
    frame::info_message(w, "There is no record type '" + event.type_word + "' to filter.");
    frame::footer(w);
    return;
  }

  w.line(1, "<FORM NAME=\"frmExport\" METHOD=\"POST\" ACTION=\"", URLFor(kItem, "OnSubmit"), "\">");
  // OnSubmit rebuilds the event from this type word and the posted cboPeriod.
  w.line(2, "<INPUT TYPE=\"hidden\" NAME=\"QuickViewTypeID\" VALUE=\"", event.type_word, "\">");
  frame::intro(w, "LIST SEARCH.PNG", Html("Narrow the records of the period, see how many match, and download them all:"));
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<TR><TH WIDTH=20%></TH><TH WIDTH=80%></TH></TR>");
  w.line(3, "<TR>");
  label_cell(w, "Period:");
  w.line(4, "<TD><SELECT NAME=\"cboPeriod\" ID=\"cboPeriod\" SIZE=\"1\" ONCHANGE=\"cboPeriod_onchange()\">");
  // Each option's value is the period name that find_period reads back on submit.
  for (const PeriodDef& period : periods())
    w.line(5, "<OPTION VALUE=\"", period.name, "\"", Html(event.period == period.period ? " SELECTED" : ""), ">",
           period.link_text, "</OPTION>");
  w.line(4, "</SELECT></TD>");
  w.line(3, "</TR>");
  picker_row(w, "From:", kFromDate, kFromTime, range.range.start);
  picker_row(w, "To:", kToDate, kToTime, range.range.end);
  for (const FilterDef& filter : filters_of(event.type->code)) filter_row(w, filter, form);
  w.line(2, "</TABLE>");
  w.line(2, "<P><INPUT TYPE=\"submit\" NAME=\"btnShow\" VALUE=\"Show\"> ",
         "<INPUT TYPE=\"submit\" NAME=\"btnDownload\" VALUE=\"Download CSV\"></P>");
  w.line(1, "</FORM>");

  // The messages take precedence in this order: a read error, then a missing period, then the
  // count.
  if (!filters.error.empty()) {
    frame::info_message(w, filters.error);
  } else if (!event.period) {
    frame::info_message(w, "Choose one of the periods.");
  } else if (count) {
    w.line(1, "<P ID=\"pCount\"><FONT FACE=\"Arial\" SIZE=\"2\">Number of matching records: <B ID=\"matching\">", *count,
           "</B>. Download CSV writes all ", *count, " of them.</FONT></P>");
    if (!rows.empty()) rows_table(w, *event.type, rows);
  }
  frame::footer(w);
}

}  // namespace

// A code not listed yields an empty span, so that type shows no filters and builds no conditions.
std::span<const FilterDef> filters_of(RecordCode code) {
  switch (code) {
    case RecordCode::calls: return kCallFilters;
    case RecordCode::fax: return kFaxFilters;
    case RecordCode::mail: return kMailFilters;
    case RecordCode::web: return kWebFilters;
    case RecordCode::print: return kPrintFilters;
    case RecordCode::disk: return kDiskFilters;
  }
  return {};
}

// Blank or whitespace-only fields add nothing. The first unreadable field stops the loop with
// error set, keeping the conditions built so far; callers check error before using them.
PostedFilters posted_filters(RecordCode code, const host::Form& form) {
  PostedFilters posted;
  for (const FilterDef& filter : filters_of(code)) {
    const std::string value = form(filter.control);
    const std::string_view text = data::trim(value);
    if (text.empty()) continue;
    const std::string column = column_sql(filter.column);
    switch (filter.kind) {
      case FilterKind::contains: {
        if (text.size() > kMaxFilterText) {
          posted.error = "The text of '" + std::string(filter.label) + "' is longer than " +
                         std::to_string(kMaxFilterText) + " characters.";
          return posted;
        }
        // Both sides are lowered, so the match ignores case. The text is passed through
        // like_escape, and the ESCAPE clause names backslash. It is bound as a parameter wrapped
        // in % on each side, giving a substring match.
        posted.conditions.push_back({"LOWER(" + column + ") LIKE LOWER(?) ESCAPE '\\'",
                                     {"%" + data::like_escape(text) + "%"}});
        break;
      }
      case FilterKind::choice: {
        const Choice* chosen = nullptr;
        // The values in each list are distinct, so at most one choice matches the text.
        for (const Choice& choice : filter.choices) {
          if (choice.value == text) chosen = &choice;
        }
        if (chosen == nullptr) {
          posted.error = "'" + std::string(text) + "' is not one of the choices of '" + std::string(filter.label) + "'.";
          return posted;
        }
        // The dereference relies on every non-empty choice value being a digit. An empty value
        // cannot be chosen here, because blank text was skipped above.
        const std::int64_t code_value = *data::whole_number(chosen->value, 0, 9);
        if (chosen->value == kUnmarked) {
          posted.conditions.push_back({"(" + column + " IS NULL OR " + column + " = ?)", {code_value}});
        } else {
          posted.conditions.push_back({column + " = ?", {code_value}});
        }
        break;
      }
      case FilterKind::at_least_seconds: {
        const std::optional<std::int64_t> seconds = seconds_of(text);
        if (!seconds) {
          posted.error = "The duration '" + std::string(text) + "' is not a number of seconds or h:mm:ss.";
          return posted;
        }
        posted.conditions.push_back({column + " >= ?", {*seconds}});
        break;
      }
      case FilterKind::at_least_amount: {
        const std::optional<double> amount = amount_of(text);
        if (!amount) {
          posted.error = "The cost '" + std::string(text) + "' is not an amount.";
          return posted;
        }
        // Costs are exact decimals of four places; the amount is bound as such a decimal, since
        // a binary fraction (0.8 is a little more than 0.8) would leave out the cost it equals.
        char exact[48];
        // %.4f rounds to four places: 0.8 is bound as "0.8000" and 1.23456 as "1.2346".
        std::snprintf(exact, sizeof exact, "%.4f", *amount);
        posted.conditions.push_back({column + " >= ?", {std::string(exact)}});
        break;
      }
    }
  }
  return posted;
}

// The type word, the period word and today's date are joined by underscores, and ".csv" is
// appended.
std::string export_file_name(std::string_view type, std::string_view period, const DateTime& today) {
  return std::string(type) + "_" + std::string(period) + "_" + today.format("yyyy-mm-dd") + ".csv";
}

void write_csv(data::Db& db, const ListScope& scope, const std::vector<ExtraCondition>& conditions,
               host::ByteSink& out) {
  // A spreadsheet reads the file as UTF-8 only when it begins with the byte-order mark.
  std::string buffer = "\xEF\xBB\xBF";
  // The first two header names are literal. List column names go through append_field as text, so
  // a name containing a comma would be quoted.
  buffer += "Row ID,Date/Time Origination";
  for (std::string_view column : scope.type->list_columns) {
    buffer += ',';
    append_field(buffer, {std::string(column), true});
  }
  buffer += "\r\n";
  // These are built as for rows_table, so the file's cells read as the page's table does.
  const std::vector<CellColumn> columns = cell_columns(*scope.type);
  // The buffer is handed to out each time it reaches 64 KiB. It holds about one piece plus one row
  // however many rows match.
  constexpr std::size_t kPiece = 64 * 1024;
  // No row limit, unlike the page's kShownRows.
  const auto [sql, params] = selection_statement(scope, conditions, std::nullopt);
  db.for_each(sql, params, [&](const data::Record& row) {
    for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) {
      if (i > 0) buffer += ',';
      append_field(buffer, cell_text(columns[i], row.at(i)));
    }
    buffer += "\r\n";
    if (buffer.size() >= kPiece) {
      out.write(buffer);
      buffer.clear();
    }
    return true;
  });
  // This writes the rest. When no row matches it is just the byte-order mark and the header line.
  out.write(buffer);
}

void QuickViewExport_UserEvent(host::Context& ctx, std::string_view event) {
  // The first word of the event is the type and the second the period.
  export_page(ctx, export_event(data::word(event, 0), data::word(event, 1)), false);
}

void QuickViewExport_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  const ExportEvent event = export_event(form("QuickViewTypeID"), form("cboPeriod"));
  // Show, an unknown type or a missing period redraws the page with the posted choices. Only
  // Download with a known type and period continues.
  if (form("btnDownload").empty() || !event.type || !event.period) {
    export_page(ctx, event, true);
    return;
  }
  const PickedRange range = picked_range(ctx, true, event.period);
  PostedFilters filters = posted_filters(event.type->code, form);
  // Redrawing recomputes the range and the filters and shows the message that stopped the
  // download.
  if (!filters.error.empty() || !range.valid) {
    export_page(ctx, event, true);
    return;
  }
  const ListScope scope = export_scope(ctx, *event.type, *event.period, range.range);
  // The rows are written after this handler, when a download writer is free: the
  // connection is leased then, for the query alone, and not held while the download waits
  // for its turn or while the browser reads it.
  data::Database& database = ctx.database();
  ctx.response.download({"text/csv; charset=utf-8",
                         export_file_name(event.type_word, event.period_word, DateTime::now()),
                         [&database, scope, conditions = std::move(filters.conditions)](host::ByteSink& out) {
                           // The lease lasts only for the call to write_csv.
                           data::Database::Lease lease = database.lease();
                           write_csv(*lease, scope, conditions, out);
                         }});
}

}  // namespace corvane::quickview
