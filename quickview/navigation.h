#pragma once

// The navigation block that the date page and the result list share: the navigation line,
// the line of record types and the line of periods.

#include <optional>
#include <string_view>

#include "frame/writer.h"
#include "quickview/periods.h"

namespace corvane::quickview {

enum class TypeLinks {
  date_page,  // the type links open the date page of the type
  list,       // the type links open the list of the type for the same period
};

struct NavigationBlock {
  std::string_view type;                // the record type word of the page
  std::optional<Period> period;         // the current period, if it is one of the list
  std::string_view period_word;         // the period piece as the page received it
  std::string_view quick_view_item;     // the item of the "Quick View" link
  std::string_view quick_view_event;    // and its event
  TypeLinks type_links;
};

void quickview_navigation(frame::Writer& w, const NavigationBlock& block);

// The event of the first page of a list: type + "+" + period + "+" + the first position.
std::string first_page_event(std::string_view type, std::string_view period);

}  // namespace corvane::quickview
