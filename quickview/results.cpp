// The list of the user's own records of one type and period, with business/personal
// marking and contact descriptions.

#include <charconv>
#include <span>
#include <variant>

#include "data/codes.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "quickview/navigation.h"
#include "quickview/queries.h"
#include "quickview/quickview.h"

namespace corvane::quickview {
namespace {

using data::DateTime;
using frame::Html;
using host::URLFor;

// Position of the edit-window code in the profile text, and the days each code allows
// (0: no limit; a code outside the table means no limit too).
inline constexpr std::size_t kEditWindowPosition = 3722;
inline constexpr int kEditWindowDays[] = {0, 7, 14, 30, 45, 60};

inline constexpr std::string_view kCellStart = "<TD NOWRAP><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"blue\">";
inline constexpr std::string_view kCellEnd = "</FONT></TD>";

// The event of a list: type, period and position, separated by blanks.
struct ListEvent {
  std::string_view type;
  std::string_view period;
  std::string_view position;
};

ListEvent parse_event(std::string_view event) {
  const std::vector<std::string_view> pieces = data::split(event, ' ');
  ListEvent parsed{pieces[0], {}, {}};
  if (pieces.size() > 1) parsed.period = pieces[1];
  if (pieces.size() > 2) parsed.position = pieces[2];
  return parsed;
}

int edit_window_days(std::string_view configuration) {
  if (configuration.size() < kEditWindowPosition) return 0;
  const auto code = static_cast<unsigned char>(configuration[kEditWindowPosition - 1]);
  return code < std::size(kEditWindowDays) ? kEditWindowDays[code] : 0;
}

// The first moment a record may have to be editable today; nothing when there is no limit.
// A record is editable while the whole days from its day to today are at most the window.
std::optional<DateTime> editable_from(int window_days, const DateTime& today) {
  if (window_days == 0) return std::nullopt;
  return today.date_only().add_days(-window_days);
}

// The session's range for the Range period: nothing when none was picked; a stored text of
// another shape cannot be read and ends on the error page.
std::optional<DateRange> session_range(host::Context& ctx) {
  const std::string stored = ctx.session.text("QuickViewDateRange");
  if (stored.empty()) return std::nullopt;
  auto range = parse_date_range(stored);
  if (!range) throw host::Failure(data::kTypeMismatch, "QuickViewResults", "The stored date range is not valid: " + stored);
  return range;
}

// The columns of a list page as list_page selects them: the row, the time, then the type's
// list columns.
inline constexpr std::size_t kRowColumn = 0;
inline constexpr std::size_t kTimeColumn = 1;
inline constexpr std::size_t kFirstListColumn = 2;

// What a list column shows in its cells; worked out once per page, so that a cell neither
// compares column names nor searches the field dictionary.
enum class CellKind { business, contact_description, direction, coded, plain };

struct ListColumn {
  std::string_view name;
  CellKind kind;
  std::span<const CodeLabel> codes;  // the field's codes for the record type; empty when it has none
};

std::vector<ListColumn> list_columns(const RecordTypeDef& type) {
  std::vector<ListColumn> columns;
  columns.reserve(type.list_columns.size());
  for (std::string_view name : type.list_columns) {
    const std::span<const CodeLabel> codes = field_codes(type.code, name);
    CellKind kind = codes.empty() ? CellKind::plain : CellKind::coded;
    if (name == "Business") kind = CellKind::business;
    if (name == "Contact Description") kind = CellKind::contact_description;
    if (name == "Direction") kind = CellKind::direction;
    columns.push_back({name, kind, codes});
  }
  return columns;
}

// What a list shows of one stored code.
std::string_view list_code_text(const ListColumn& column, std::int64_t value) {
  // A record scheduled for deletion says so in its Scheduled Delete column; the status
  // column shows only the processing states.
  if (column.name == "Processed Status" && value > 3) return {};
  return code_text(column.codes, value);
}

void header_row(frame::Writer& w, const RecordTypeDef& type, bool first_is_guest) {
  w.line(3, "<TR>");
  auto header = [&](std::string_view name) {
    w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=5%><FONT FACE=\"Arial\" SIZE=\"2\">", name, "</FONT></TH>");
  };
  header("Row ID");
  header("Date/Time Origination");
  for (std::string_view column : type.list_columns) {
    if (column != "Business") {
      header(column);
      continue;
    }
    w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=5%><FONT FACE=\"Arial\" SIZE=\"2\"><SELECT ",
           Html(first_is_guest ? "DISABLED" : ""),
           " NAME=\"comboBusinessStatus\" SIZE=\"1\"><OPTION VALUE=\"B\">B</OPTION><OPTION VALUE=\"P\" "
           "SELECTED>P</OPTION></SELECT></FONT></TH>");
  }
  w.line(3, "</TR>");
}

// The contents of one list cell, written between the cell's start and end.
void list_cell(frame::Writer& w, const ListColumn& column, const data::Record& record, std::size_t index,
               std::int64_t row, const Html& disabled) {
  const data::Value& value = record.at(index);
  const bool is_null = std::holds_alternative<data::Null>(value);
  switch (column.kind) {
    case CellKind::business:
      w.text(0, "<INPUT TYPE=\"checkbox\" NAME=\"chk", row, "\" VALUE=\"1\"", disabled, ">");
      if (!is_null) w.text(0, code_text(column.codes, record.integer_at(index)));
      return;
    case CellKind::contact_description:
      w.text(0, "<INPUT TYPE=\"text\" NAME=\"txtCD", row, "\" SIZE=32 MAXLENGTH=64 VALUE=\"", value, "\"", disabled,
             ">");
      return;
    case CellKind::direction: {
      const std::int64_t direction = is_null ? 0 : record.integer_at(index);
      if (direction == 1) w.text(0, "-------&gt;&gt;&gt;");
      if (direction == 2) w.text(0, "&lt;&lt;&lt;-------");
      return;
    }
    case CellKind::coded:
      if (!is_null) w.text(0, list_code_text(column, record.integer_at(index)));
      return;
    case CellKind::plain:
      w.text(0, value);
      return;
  }
}

void record_row(frame::Writer& w, const RecordTypeDef& type, std::span<const ListColumn> columns,
                const data::Record& record, const std::optional<DateTime>& time, bool shaded, bool editable) {
  const std::int64_t row = record.integer_at(kRowColumn);
  const Html disabled(editable ? "" : " DISABLED");
  const Html cell_start(kCellStart);
  const Html cell_end(kCellEnd);

  w.line(3, "<TR", Html(shaded ? " BGCOLOR=\"FFFFF0\" " : ""), ">");
  w.line(4, cell_start, row, cell_end);
  w.line(4, cell_start, time ? data::Value(*time) : data::Value(), cell_end);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    w.text(4, cell_start);
    list_cell(w, columns[i], record, kFirstListColumn + i, row, disabled);
    w.line(0, cell_end);
  }
  std::string event(type.name);
  event += '+';
  if (time) time->append_format(event, "mm-dd-yyyy+hh:nn:ss");
  event += '+';
  event += std::to_string(row);
  w.line(4, cell_start,
         frame::Link("QuickViewRecord", event, "<IMG SRC=\"Resources/IMGS/Next.PNG\" BORDER=0 ALIGN=\"MIDDLE\">"),
         cell_end);
  w.line(3, "</TR>");
}

// The scope of a list event; the position of an event that names none is the first page.
ListScope scope_of(host::Context& ctx, const RecordTypeDef& type, std::optional<Period> period, const ListEvent& event) {
  ListScope scope;
  scope.type = &type;
  scope.organisation_id = ctx.session.text("OrganisationID");
  scope.person_id = ctx.session.text("PersonID");
  if (period)
    scope.bounds =
        period_bounds(*period, DateTime::now(), *period == Period::range ? session_range(ctx) : std::nullopt);
  Position position{};
  switch (parse_position(event.position, position)) {
    case PositionParse::none:
      break;
    case PositionParse::valid:
      scope.position = position;
      break;
    case PositionParse::invalid:
      throw host::Failure(data::kTypeMismatch, "QuickViewResults", "The list position is not valid: " + std::string(event.position));
  }
  return scope;
}

void no_records(frame::Writer& w, const ListEvent& event, bool later_page) {
  if (!later_page) {
    w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are no ", event.type,
           " records for period '", event.period, "'.</I></B></P>");
    return;
  }
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" ALIGN=\"LEFT\"><B><I>There are no more ", event.type,
         " records to view in this direction for '", event.period, "'.    ",
         frame::Link("QuickView", first_page_event(event.type, event.period), "Start at Beginning"), "</I></B></P>");
}

std::optional<std::int64_t> row_id(std::string_view text) {
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool shows_column(const RecordTypeDef& type, std::string_view column) {
  for (std::string_view shown : type.list_columns)
    if (shown == column) return true;
  return false;
}

bool starts_with_text(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && data::same_text(text.substr(0, prefix.size()), prefix);
}

[[noreturn]] void refuse_apply(std::string_view why, std::string_view value) {
  throw host::Failure(data::kTypeMismatch, "QuickViewResults_OnSubmit", std::string(why) + std::string(value));
}

}  // namespace

void QuickViewResults_UserEvent(host::Context& ctx, std::string_view event_name) {
  const ListEvent event = parse_event(event_name);
  const RecordTypeDef* type = find_record_type(event.type);
  const std::optional<Period> period = find_period(event.period);

  // A type outside the six lists nothing.
  std::vector<data::Record> records;
  std::optional<ListScope> scope;
  if (type) {
    scope = scope_of(ctx, *type, period, event);
    records = list_page(ctx.db(), *scope);
  }
  const bool later_page = scope && scope->position && scope->position->direction == Position::Direction::at_or_before;

  frame::Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "QuickView " + std::string(event.type));
  quickview_navigation(w, {event.type, period, event.period, "QuickView", first_page_event(event.type, event.period),
                           TypeLinks::list});

  w.line(1, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(2, "<TR><TD ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" SIZE=\"2\">Number of matching records: ", records.size(),
         "</FONT></TD></TR>");
  // The whole selection of the type and period, narrowed and downloaded on a page of its own.
  if (type && period)
    w.line(2, "<TR><TD ALIGN=\"RIGHT\"><FONT FACE=\"Arial\" SIZE=\"2\">",
           frame::Link("QuickViewExport", std::string(type->name) + "+" + std::string(period_def(*period).name),
                       "Filter and export\u2026"),
           "</FONT></TD></TR>");
  w.line(1, "</TABLE>");
  w.line(1, "<FORM METHOD=\"POST\" ACTION=\"", URLFor("QuickViewResults", "OnSubmit"), "\">");
  w.line(2, "<INPUT TYPE=\"hidden\" NAME=\"CurrentURL\" VALUE=\"", event_name, "\">");
  w.line(2, "<P ALIGN=\"RIGHT\"><INPUT TYPE=\"submit\" NAME=\"btnApply\" VALUE=\"Apply\"></P>");

  if (records.empty()) {
    no_records(w, event, later_page);
  } else {
    const int window = edit_window_days(ctx.session.text("ProfileConfiguration"));
    const std::optional<DateTime> window_start = editable_from(window, DateTime::now());
    const bool first_is_guest =
        records.front().has("Business") && !records.front().is_null("Business") && records.front().integer("Business") == kBusinessGuest;
    const std::vector<ListColumn> columns = list_columns(*type);
    w.line(2, "<TABLE BORDER=0 CELLPADDING=2 CELLSPACING=2 WIDTH=100%>");
    header_row(w, *type, first_is_guest);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::optional<DateTime> time = records[i].date_at(kTimeColumn);
      const bool editable = !window_start || (time && *time >= *window_start);
      record_row(w, *type, columns, records[i], time, i % 2 == 1, editable);
    }
    w.line(2, "</TABLE>");
  }

  if (!event.position.ends_with("_0")) w.line(2, "<A HREF=\"javascript:history.back()\">Previous</A>");
  if (records.size() == static_cast<std::size_t>(kPageSize)) {
    const data::Record& last = records.back();
    const std::optional<DateTime> time = last.date("Date/Time Origination");
    const std::string next = std::string(type->name) + "+" + std::string(period ? period_def(*period).name : event.period) +
                             "+" + next_position(time.value_or(DateTime{}), last.integer("Row ID"));
    w.line(2, frame::Link("QuickView", next, "Next"));
  }
  w.line(1, "</FORM>");
  frame::footer(w);
}

void QuickViewResults_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  const std::string current_url = form("CurrentURL");

  // The list the changes apply to is read again from the posted event and must name one
  // of the lists; its conditions bound every change.
  const ListEvent event = parse_event(current_url);
  const RecordTypeDef* type = find_record_type(event.type);
  const std::optional<Period> period = find_period(event.period);
  if (!type || !period) refuse_apply("The list to apply the changes to is not known: ", current_url);
  const ListScope scope = scope_of(ctx, *type, period, event);

  std::vector<std::int64_t> ticked;
  struct Description {
    std::int64_t row;
    std::string text;
  };
  std::vector<Description> descriptions;
  for (std::size_t i = 0; i < form.count(); ++i) {
    // The page lists at most a page of rows, each with one box and one description: a post
    // with more is not one of its own, and each field would become a parameter.
    constexpr auto kRowsOfAPage = static_cast<std::size_t>(kPageSize);
    if (ticked.size() > kRowsOfAPage || descriptions.size() > kRowsOfAPage)
      refuse_apply("More rows were posted than a page lists: ", std::to_string(ticked.size() + descriptions.size()));
    const std::string& key = form.key(i);
    if (starts_with_text(key, "txtCD")) {
      const auto row = row_id(std::string_view(key).substr(5));
      if (!row) refuse_apply("The contact description field is not valid: ", key);
      // An empty box keeps the stored description.
      if (!form.value(i).empty()) descriptions.push_back({*row, form.value(i)});
    } else if (starts_with_text(key, "chk")) {
      const auto row = row_id(std::string_view(key).substr(3));
      if (!row) refuse_apply("The check box field is not valid: ", key);
      ticked.push_back(*row);
    }
  }

  const std::string status = form("comboBusinessStatus");
  std::optional<std::int64_t> business;
  if (data::same_text(status, "B")) business = 1;
  if (data::same_text(status, "P")) business = 2;

  // The page disables the boxes of records outside the edit window; the same rule holds
  // here, whatever was posted.
  const std::optional<DateTime> window_start =
      editable_from(edit_window_days(ctx.session.text("ProfileConfiguration")), DateTime::now());

  // Only what the list of the type offers is changed: print jobs carry no marking on the
  // list, and disk and print records no contact description.
  data::Db& db = ctx.db();
  data::Transaction transaction(db);
  if (business && !ticked.empty() && shows_column(*type, "Business"))
    set_business(db, scope, window_start, *business, ticked);
  if (shows_column(*type, "Contact Description"))
    for (const Description& d : descriptions) set_contact_description(db, scope, window_start, d.row, d.text);
  transaction.commit();

  ctx.redirect(URLFor("QuickViewResults", current_url));
}

}  // namespace corvane::quickview
