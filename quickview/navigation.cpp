/*
 * Writes the navigation block that the date page and the result list share. A navigation bar of
 * Logoff, Home and the Quick View item comes first, then a line with one link for each record type
 * and a line with one link for each period, each line followed by a rule. `block.type_links`
 * decides whether a type link opens that type's date page or the first page of its list. The
 * page's current type and period are wrapped in bold italics.
 */
#include "quickview/navigation.h"

#include <string>

#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "quickview/record_types.h"

namespace corvane::quickview {

using frame::Html;
using host::URLFor;

// For example, type "Calls" and period "ThisMonth" give "Calls+ThisMonth+" followed by
// kFirstPosition.
std::string first_page_event(std::string_view type, std::string_view period) {
  std::string event(type);
  event += '+';
  event += period;
  event += '+';
  event += kFirstPosition;
  return event;
}

void quickview_navigation(frame::Writer& w, const NavigationBlock& block) {
  frame::navigation_bar(w, {{"Logoff", "Logoff"},
                            {"Home", "Home"},
                            {"Quick View", block.quick_view_item, std::string(block.quick_view_event),
                             frame::NavStyle::current_inner}});
  w.blank();

  // The record types; the page's own type in bold italics.
  w.text(1, "&nbsp;&nbsp;");
  for (const RecordTypeDef& type : record_types()) {
    std::string label = "<IMG SRC=\"";
    label += type.image;
    label += "\" BORDER=0 ALIGN=\"MIDDLE\">";
    label += type.name;
    const frame::Link link = block.type_links == TypeLinks::date_page
                                 ? frame::Link("QuickViewSpecifyDate", type.name, Html(std::move(label)))
                                 : frame::Link("QuickView", first_page_event(type.name, block.period_word),
                                               Html(std::move(label)));
    // The page's type word is matched with data::same_text, so the bold marker follows the word
    // the page received.
    const bool current = data::same_text(type.name, block.type);
    if (current) w.text(0, "<B><I>");
    w.text(0, link);
    if (current) w.text(0, "</I></B>");
  }
  w.end_line();
  w.line(1, "<HR>");

  // The periods; the last opens the date page of the type.
  w.text(1, "&nbsp;&nbsp;&nbsp;");
  for (const PeriodDef& period : periods()) {
    // A range needs dates chosen first, so its link opens the date page of the current type; every
    // other period opens the first page of the list directly.
    const frame::Link link = period.period == Period::range
                                 ? frame::Link("QuickViewSpecifyDate", block.type, Html(period.link_text))
                                 : frame::Link("QuickView", first_page_event(block.type, period.name),
                                               Html(period.link_text));
    // `block.period` is empty when the received period word is not in the list, and then no period
    // is marked.
    const bool current = block.period == period.period;
    w.text(0, "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\">");
    if (current) w.text(0, "<B><I>");
    w.text(0, link);
    if (current) w.text(0, "</I></B>");
    w.text(0, "&nbsp;&nbsp;");
  }
  w.end_line();
  w.line(1, "<HR>");
}

}  // namespace corvane::quickview
