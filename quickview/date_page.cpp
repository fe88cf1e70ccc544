// The entry point of QuickView and the page on which the user picks a free date range.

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
using frame::picked_date_time;
using frame::picker;
using frame::picker_script;
using host::URLFor;

// Each start/end pair shares one DateTime, the "0" ids for the start and the "1" ids for the end.
// OnSubmit reads each posted value under the id followed by "Value", so renaming an id here means
// changing those field names too.
inline constexpr PickerId kStartDate{"DTPickerDate0", PickerKind::date};
inline constexpr PickerId kStartTime{"DTPickerTime0", PickerKind::time};
inline constexpr PickerId kEndDate{"DTPickerDate1", PickerKind::date};
inline constexpr PickerId kEndTime{"DTPickerTime1", PickerKind::time};

// The first cell carries the section caption, so the second row passes an empty one. The date and
// the time picker are both seeded from the same DateTime, one showing its date part and one its
// time.
void picker_row(frame::Writer& w, std::string_view first_cell, std::string_view label, PickerId date, PickerId time,
                const DateTime& value) {
  w.line(3, "<TR>");
  w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", first_cell, "</FONT></TD>");
  w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", label, "</FONT></TD>");
  w.line(4, "<TD>");
  picker(w, 5, date, value);
  picker(w, 5, time, value);
  w.line(4, "</TD>");
  w.line(3, "</TR>");
}

}  // namespace

// The event text is handed on unchanged as the event of the results page.
void QuickView_UserEvent(host::Context& ctx, std::string_view event) {
  ctx.redirect(URLFor("QuickViewResults", event));
}

void QuickViewSpecifyDate_UserEvent(host::Context& ctx, std::string_view event) {
  // Only the first space-separated word is used. It becomes the banner text, the hidden
  // QuickViewTypeID and the type of the navigation links.
  const std::string_view type = data::split(event, ' ').front();

  DateTime start = DateTime::now().date_only();
  // 86399 is 24 × 3600 − 1, so the default range runs from today's midnight to 23:59:59 of the
  // same day. A range stored in the session replaces it only when it parses.
  DateTime end = start.add_seconds(86399);
  if (const auto range = parse_date_range(ctx.session.text("QuickViewDateRange"))) {
    start = range->start;
    end = range->end;
  }

  frame::Writer w(ctx);
  frame::begin_page(w);
  // The script is given the same four pickers that the two rows below write.
  picker_script(w, {kStartDate, kStartTime, kEndDate, kEndTime});
  frame::begin_body(w);
  frame::banner(w, "QuickView " + std::string(type));
  quickview_navigation(w, {type, Period::range, "Range", "QuickViewSpecifyDate", event, TypeLinks::date_page});

  w.line(1, "<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"", URLFor("QuickViewSpecifyDate", "OnSubmit"), "\">");
  // The submit handler gets no event text, so the record type travels back in this hidden field.
  w.line(2, "<INPUT TYPE=\"hidden\" NAME=\"QuickViewTypeID\" VALUE=\"", type, "\">");
  w.line(2, "<P ALIGN=\"RIGHT\"><INPUT TYPE=\"submit\" NAME=\"btnApply\" VALUE=\"Apply\"></P>");
  frame::intro(w, "INTERNET TIMECLOCK.PNG",
               Html("Please specify the date range for which you would like to view records:"));
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<TR>");
  w.line(4, "<TH WIDTH=20%></TH>");
  w.line(4, "<TH WIDTH=10%></TH>");
  w.line(4, "<TH WIDTH=70%></TH>");
  w.line(3, "</TR>");
  picker_row(w, "Select Date Period:", "From:", kStartDate, kStartTime, start);
  picker_row(w, "", "To:", kEndDate, kEndTime, end);
  w.line(2, "</TABLE>");
  w.line(1, "</FORM>");
  frame::footer(w);
}

void QuickViewSpecifyDate_OnSubmit(host::Context& ctx) {
  const host::Form& form = ctx.form();
  // These field names must stay in step with kStartDate, kStartTime, kEndDate and kEndTime.
  const auto start = picked_date_time(form("DTPickerDate0Value"), form("DTPickerTime0Value"));
  const auto end = picked_date_time(form("DTPickerDate1Value"), form("DTPickerTime1Value"));
  // A value that is not a picked date stores nothing and answers with an empty page.
  if (!start || !end) return;
  // A start after the end is kept as picked: the list of such a range is empty.
  ctx.session.set("QuickViewDateRange", format_date_range({*start, *end}));
  // A type word T gives the results event "T+Range+" followed by kFirstPosition, so the list opens
  // on the range just stored.
  ctx.redirect(URLFor("QuickViewResults", std::string(form("QuickViewTypeID")) + "+Range+" + std::string(kFirstPosition)));
}

}  // namespace corvane::quickview
