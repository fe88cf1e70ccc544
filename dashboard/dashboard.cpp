/*
 * Builds the Dashboard results page and keeps the chosen day between requests.
 * DashboardResults_UserEvent splits the event name into type and period, picks a call scope, loads
 * every figure through load_figures, and only then writes the page: banner, navigation, type link,
 * the day form, four bar charts and five top-10 lists. The form that day_form opens stays open
 * around the charts and lists and is closed just before the footer. DashboardResults_OnSubmit
 * writes the picked day to the session as quoted "mm-dd-yyyy" and redirects with period "Range",
 * and stored_day reads it back on the next results request.
 */
#include "dashboard/dashboard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "dashboard/queries.h"
#include "data/text.h"
#include "frame/date_picker.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"

namespace corvane::dashboard {
namespace {

using frame::Html;
using frame::Writer;
using host::URLFor;

// Session key written by DashboardResults_OnSubmit (from stored_day_text) and read by
// DashboardResults_UserEvent (through stored_day).
inline constexpr std::string_view kDateKey = "DashboardDate";
// The same id goes to picker_script and to picker, so the page's script and its date control refer
// to one picker.
inline constexpr frame::PickerId kDayPicker{"DTPickerDate", frame::PickerKind::date};

// The parts of the event name: the record type and the period, separated by a blank.
struct DashboardEvent {
  std::string type;
  std::string period;
};

// The first two words of the event: "Calls Range" gives type "Calls" and period "Range", and any
// later words are ignored.
DashboardEvent split_event(std::string_view event) {
  return {std::string(data::word(event, 0)), std::string(data::word(event, 1))};
}

using data::same_text;

// ---------------------------------------------------------------------------------------------
// Cells

void header_cell(Writer& w, std::string_view text) {
  // White bold text, written on the blue header rows of both the bar charts and the lists.
  w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"white\"><B>", text, "</B></FONT></TD>");
}

// A cell of a text, a number or a database value, each written as the writer writes it.
template <class Value>
void figure_cell(Writer& w, const Value& value) {
  w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", value, "</FONT></TD>");
}

// NOWRAP keeps each list value, such as a date and time or a number, on one line.
template <class Value>
void list_cell(Writer& w, const Value& value) {
  w.line(4, "<TD NOWRAP><FONT FACE=\"Arial\" SIZE=\"2\" COLOR=\"black\">", value, "</FONT></TD>");
}

// A call's time as a value the writer shows as "yyyy-mm-dd hh:nn:ss"; nothing without one.
data::Value date_value(const std::optional<data::DateTime>& date) { return date ? data::Value(*date) : data::Value(); }

// ---------------------------------------------------------------------------------------------
// Bar charts

struct ChartLayout {
  std::string_view table_tag;
  std::span<const std::string_view> headers;  // after the chart's own name and the bar column
};

// Each header list must have as many entries as the cells its chart's figures callback writes: one
// volume for direction and status, four for ring time and destination.
inline constexpr std::string_view kVolumeHeaders[] = {"Volume"};
inline constexpr std::string_view kRingHeaders[] = {"Volume", "Answered", "Missed", "Avg Ring Time"};
inline constexpr std::string_view kDestinationHeaders[] = {"Volume", "Avg Duration", "Max Duration",
                                                           "Total Cost"};

// One table: the blue header row, then every category in its fixed order with its bar and the
// figures that `figures(i)` writes for category i.
template <class Figures>
void bar_chart(Writer& w, std::string_view name, std::string_view table_tag, std::span<const std::string_view> headers,
               std::span<const ChartCategory> categories, std::span<const std::int64_t> counts, Figures figures) {
  // Every bar is scaled against this count. With no counts, or only zeros, it is 0, bar_width
  // gives nothing, and every bar cell is left empty.
  const std::int64_t largest = counts.empty() ? 0 : *std::ranges::max_element(counts);
  w.line(2, Html(table_tag));
  w.line(3, "<TR bgColor=blue>");
  header_cell(w, name);
  header_cell(w, "");
  for (std::string_view h : headers) header_cell(w, h);
  w.line(3, "</TR>");
  for (std::size_t i = 0; i < categories.size(); ++i) {
    w.line(3, "<TR>");
    figure_cell(w, categories[i].label);
    // `counts` must have at least as many entries as `categories`. For counts 3 and 12 the bars
    // are 50 and 200 wide. A zero count beside a nonzero largest still gets a table of width "0".
    if (auto width = bar_width(counts[i], largest)) {
      w.line(4, "<TD><TABLE bgColor=", categories[i].colour, " height=20 width=", *width,
             " cellSpacing=0 cellPadding=0 border= 0> <TR><TD></TD></TR> </TABLE></TD>");
    } else {
      w.line(4, "<TD></TD>");
    }
    // The callback writes the cells after the bar, one for each entry of `headers`.
    figures(i);
    w.line(3, "</TR>");
  }
  w.line(2, "</TABLE>");
}

// Takes the volume of each chart row in category order, so the bars follow call volume.
template <std::size_t N>
std::array<std::int64_t, N> volumes(const std::array<CallFigures, N>& chart) {
  std::array<std::int64_t, N> v{};
  for (std::size_t i = 0; i < N; ++i) v[i] = chart[i].volume;
  return v;
}

void charts(Writer& w, const DashboardFigures& f) {
  // The direction table is aligned left, so the status table sits beside it until the BR CLEAR
  // that follows.
  bar_chart(w, "Direction", "<TABLE BORDER=0 WIDTH=50% ALIGN=\"LEFT\">", kVolumeHeaders, kDirectionCategories,
            volumes(f.direction), [&](std::size_t i) { figure_cell(w, f.direction[i].volume); });
  bar_chart(w, "Status", "<TABLE BORDER=0 WIDTH=50%>", kVolumeHeaders, kStatusCategories, volumes(f.status),
            [&](std::size_t i) { figure_cell(w, f.status[i].volume); });
  // The direction chart floats left of the status chart; the next charts start below both.
  w.line(2, "<BR CLEAR=\"ALL\">");
  w.line(2, "<P>&nbsp;</P>");

  // Ring-time bars are sized by each band's call count, since RingFigures has no volume.
  std::array<std::int64_t, std::size(kRingTimeCategories)> ring_calls{};
  for (std::size_t i = 0; i < ring_calls.size(); ++i) ring_calls[i] = f.ring_time[i].calls;
  bar_chart(w, "Ring Time", "<TABLE BORDER=0 WIDTH=100%>", kRingHeaders, kRingTimeCategories, ring_calls,
            [&](std::size_t i) {
              const RingFigures& r = f.ring_time[i];
              figure_cell(w, r.calls);
              figure_cell(w, r.answered);
              figure_cell(w, r.missed);
              figure_cell(w, r.average_ring_time);
            });
  w.line(2, "<P>&nbsp;</P>");

  // Durations are shown as h:mm:ss and costs with two decimals, through the same helpers the lists
  // use.
  bar_chart(w, "Destination", "<TABLE BORDER=0 WIDTH=100%>", kDestinationHeaders, kDestinationCategories,
            volumes(f.destination), [&](std::size_t i) {
              const CallFigures& d = f.destination[i];
              figure_cell(w, d.volume);
              figure_cell(w, duration_text(d.average_duration));
              figure_cell(w, duration_text(d.max_duration));
              figure_cell(w, cost_text(d.total_cost));
            });
  w.line(2, "<P>&nbsp;</P>");
}

// ---------------------------------------------------------------------------------------------
// Top-10 lists

// The title table and the head of the list table.
void list_head(Writer& w, std::string_view title, std::span<const std::string_view> headers) {
  // Writes the title as a table of its own and closes it, then opens the list table. That table
  // stays open for the rows and is closed by list_end, so each list is written as list_head, rows,
  // list_end.
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD ALIGN=\"LEFT\">");
  w.line(3, "<TR>");
  w.line(4, "<TH WIDTH=100%>", title, "</TH>");
  w.line(3, "</TR>");
  w.line(3, "</THEAD>");
  w.line(2, "</TABLE>");
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<TR bgColor=blue>");
  for (std::string_view h : headers) header_cell(w, h);
  w.line(3, "</TR>");
}

// Rows are shaded alternately, the first one plain.
void row_start(Writer& w, std::size_t index) {
  // Odd indexes (1, 3, 5 …) are shaded and index 0 is plain.
  if (index % 2 == 1) {
    w.line(3, "<TR BGCOLOR=\"FFFFF0\" >");
    return;
  }
  w.line(3, "<TR>");
}

void list_end(Writer& w) {
  w.line(2, "</TABLE>");
  w.line(2, "<P>&nbsp;</P>");
}

// The cell order in calls and numbers must follow these header lists. The cost list has six
// headers for five cells plus cost; the duration lists have five.
inline constexpr std::string_view kCallsByCostHeaders[] = {"Date/Time ", "Number",   "Description",
                                                           "Destination", "Duration", "Cost"};
inline constexpr std::string_view kCallsByDurationHeaders[] = {"Date/Time", "Number", "Description", "Exchange",
                                                               "Duration"};
inline constexpr std::string_view kNumbersByCostHeaders[] = {"Number", "Description", "Destination", "Volume",
                                                             "Cost"};
inline constexpr std::string_view kNumbersByFrequencyHeaders[] = {"Number", "Description", "Destination", "Cost",
                                                                  "Volume"};

// left_out drops the last cell, so a duration list's five headers line up with its five cells.
enum class CostColumn { shown, left_out };

void calls(Writer& w, std::string_view title, std::span<const std::string_view> headers,
           const std::vector<CallEntry>& entries, CostColumn cost) {
  list_head(w, title, headers);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CallEntry& c = entries[i];
    row_start(w, i);
    list_cell(w, date_value(c.date));
    list_cell(w, c.number);
    list_cell(w, c.description);
    list_cell(w, c.zone);
    list_cell(w, duration_text(c.duration));
    if (cost == CostColumn::shown) list_cell(w, cost_text(c.cost));
    w.line(3, "</TR>");
  }
  list_end(w);
}

// volume_first matches kNumbersByCostHeaders ("Volume", then "Cost"); cost_first matches
// kNumbersByFrequencyHeaders.
enum class NumberOrder { cost_first, volume_first };

void numbers(Writer& w, std::string_view title, std::span<const std::string_view> headers,
             const std::vector<NumberEntry>& entries, NumberOrder order) {
  list_head(w, title, headers);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NumberEntry& n = entries[i];
    row_start(w, i);
    list_cell(w, n.number);
    list_cell(w, n.description);
    list_cell(w, n.destination);
    if (order == NumberOrder::volume_first) {
      list_cell(w, n.volume);
      list_cell(w, cost_text(n.cost));
    } else {
      list_cell(w, cost_text(n.cost));
      list_cell(w, n.volume);
    }
    w.line(3, "</TR>");
  }
  list_end(w);
}

// In page order: three call lists, then two number lists.
void lists(Writer& w, const DashboardFigures& f) {
  calls(w, "Top 10 Calls by Cost", kCallsByCostHeaders, f.calls_by_cost, CostColumn::shown);
  calls(w, "Top 10 Calls by Duration (Outbound)", kCallsByDurationHeaders, f.outbound_by_duration,
        CostColumn::left_out);
  calls(w, "Top 10 Calls by Duration (Inbound)", kCallsByDurationHeaders, f.inbound_by_duration,
        CostColumn::left_out);
  numbers(w, "Top 10 Numbers by Cost", kNumbersByCostHeaders, f.numbers_by_cost, NumberOrder::volume_first);
  numbers(w, "Top 10 Numbers by Frequency", kNumbersByFrequencyHeaders, f.numbers_by_frequency,
          NumberOrder::cost_first);
}

// ---------------------------------------------------------------------------------------------
// Page

void type_line(Writer& w, const DashboardEvent& e) {
  // The link keeps the current period, and it is set bold and italic when the event's type is
  // "Calls", compared through same_text.
  const frame::Link link("Dashboard", "Calls+" + e.period,
                         "<IMG SRC=\"Resources/IMGS/PHONE MODEM COMPUTER.PNG\" BORDER=0 ALIGN=\"MIDDLE\">Calls");
  if (same_text(e.type, "Calls")) {
    w.line(1, "&nbsp;&nbsp;<B><I>", link, "</I></B>");
    return;
  }
  w.line(1, "&nbsp;&nbsp;", link);
}

void day_form(Writer& w, const DashboardEvent& e, const data::DateTime& day) {
  // Posts to DashboardResults_OnSubmit. The form is left open here and closed only after the
  // lists, in DashboardResults_UserEvent.
  w.line(1, "<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"", URLFor("DashboardResults", "OnSubmit"), "\">");
  // Carries the current type to the submit handler, which builds its redirect from it.
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"DashBoardTypeID\" VALUE=\"", e.type, "\">");
  w.line(2, "<P ALIGN=\"RIGHT\"><INPUT TYPE=\"SUBMIT\" NAME=\"btnApply\" VALUE=\"Apply\"></P>");
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<TR>");
  w.line(4, "<TD WIDTH=20%><FONT FACE=\"Arial\" SIZE=\"2\">Select Date Period:</FONT></TD>");
  w.line(4, "<TD WIDTH=80%>");
  // The picker opens on `day`, which is either the stored day or today.
  frame::picker(w, 5, kDayPicker, day);
  w.line(4, "</TD>");
  w.line(3, "</TR>");
  w.line(2, "</TABLE>");
  w.line(2, "<P>&nbsp;</P>");
}

}  // namespace

std::optional<data::DateTime> stored_day(std::string_view dashboard_date) {
  // "mm-dd-yyyy" between double quotes; read as a date, never passed on as text.
  if (dashboard_date.size() != 12 || dashboard_date.front() != '"' || dashboard_date.back() != '"')
    return std::nullopt;
  // Ten characters between the quotes. The dashes must be at positions 2 and 5; the digits are
  // left for parse to judge.
  const std::string_view d = dashboard_date.substr(1, 10);
  if (d[2] != '-' || d[5] != '-') return std::nullopt;
  std::string iso;
  // Reorders mm-dd-yyyy as yyyy-mm-dd. parse then gives nothing for a day that does not exist.
  iso.append(d.substr(6, 4)).append("-").append(d.substr(0, 2)).append("-").append(d.substr(3, 2));
  return data::DateTime::parse(iso);
}

// The inverse of stored_day: its output, read back through stored_day, gives the same day.
std::string stored_day_text(const data::DateTime& day) {
  std::string text = "\"";
  day.append_format(text, "mm-dd-yyyy");
  text += '"';
  return text;
}

// 3725 seconds gives 1 hour, 3725/60 = 62, 62 % 60 = 2 minutes, and 5 seconds, so "01:02:05".
// 360000 gives "100:00:00" and -65 gives "-00:01:05".
std::string duration_text(std::int64_t seconds) {
  // The sign is written first and the parts of the magnitude after it.
  const bool negative = seconds < 0;
  // Negating in unsigned arithmetic gives the magnitude even for the smallest int64 value, whose
  // negation does not fit in int64.
  const unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(seconds) : static_cast<unsigned long long>(seconds);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%02llu:%02llu:%02llu", negative ? "-" : "", magnitude / 3600,
                magnitude / 60 % 60, magnitude % 60);
  return buffer;
}

std::string cost_text(double cost) {
  // Costs are stored to four decimals: round to those first, so that a stored 1.005 (held as
  // 1.00499999...) rounds up as its decimal value does.
  const long long ten_thousandths = std::llround(cost * 10000.0);
  // 12.3456 becomes 123456 ten-thousandths, and (123456+50)/100 = 1235 cents, so "12.35".
  const long long magnitude = ten_thousandths < 0 ? -ten_thousandths : ten_thousandths;
  const long long cents = (magnitude + 50) / 100;
  char buffer[48];
  // -0.004 becomes 40 ten-thousandths and 0 cents, so no sign is written and it shows "0.00"
  // rather than "-0.00".
  std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", ten_thousandths < 0 && cents != 0 ? "-" : "", cents / 100,
                cents % 100);
  return buffer;
}

std::optional<std::string> bar_width(std::int64_t count, std::int64_t largest) {
  if (largest <= 0) return std::nullopt;
  char buffer[40];
  // Count 7 of largest 8 gives "175". Count 1 of largest 3 gives "66.6666666666667", which is 15
  // significant digits.
  std::snprintf(buffer, sizeof buffer, "%.15g", static_cast<double>(count) / static_cast<double>(largest) * 200.0);
  return std::string(buffer);
}

void Dashboard_UserEvent(host::Context& ctx, std::string_view event) {
  // Passes the event on unchanged, so the results page gets the same type and period.
  ctx.redirect(URLFor("DashboardResults", event));
}

void DashboardResults_UserEvent(host::Context& ctx, std::string_view event) {
  const DashboardEvent e = split_event(event);
  // Today at midnight, the fallback day and the start of the scope for any period other than
  // "Range".
  const data::DateTime today = data::DateTime::now().date_only();
  // A missing or malformed stored value gives nothing, and the page falls back to today.
  const std::optional<data::DateTime> stored = stored_day(ctx.session.text(kDateKey));
  // The day the picker shows: the one last applied, otherwise today.
  const data::DateTime day = stored.value_or(today);

  // "Range" is the day shown, from its midnight to the next; any other period is today
  // from midnight on, whatever day was applied before.
  const std::string organisation = ctx.session.text("OrganisationID");
  const std::string person = ctx.session.text("PersonID");
  const CallScope scope =
      same_text(e.period, "Range") ? day_scope(organisation, person, day) : from_scope(organisation, person, today);
  // All nine queries run before any output, so a failure while loading happens before the page is
  // started.
  const DashboardFigures figures = load_figures(ctx.db(), scope);

  Writer w(ctx, frame::LineEnd::cr);
  frame::begin_page(w);
  // The picker's script is written between begin_page and begin_body, before any picker control it
  // serves.
  frame::picker_script(w, {kDayPicker});
  frame::begin_body(w);
  frame::banner(w, "Dashboard " + e.type);
  // The Dashboard entry is marked as current and links back to the same type and period.
  frame::navigation_bar(w, {{"Logoff", "Logoff"},
                            {"Home", "Home"},
                            {"Dashboard", "Dashboard", e.type + "+" + e.period, frame::NavStyle::current}});
  w.line(1, "<HR>");
  type_line(w, e);
  w.line(1, "<HR>");
  day_form(w, e, day);
  charts(w, figures);
  lists(w, figures);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void DashboardResults_OnSubmit(host::Context& ctx) {
  // A value that is not a day the picker offers stores nothing and answers nothing.
  const std::optional<data::DateTime> day = frame::picked_date(ctx.form()("DTPickerDateValue"));
  if (!day) return;
  ctx.session.set(kDateKey, stored_day_text(*day));
  // The period "Range" makes the results page use day_scope for the day that was just stored.
  ctx.redirect(URLFor("DashboardResults", ctx.form()("DashboardTypeID") + "+Range"));
}

}  // namespace corvane::dashboard
