#pragma once

// The Dashboard: one day's call figures of the signed-on user, with four bar charts and five
// top-10 lists, and the day picker that chooses the day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/datetime.h"
#include "host/context.h"

namespace corvane::dashboard {

// The entry point ("Calls+Today" from the Home page): forwards to DashboardResults.
void Dashboard_UserEvent(host::Context& ctx, std::string_view event);
// The page of the type and period in the event name ("Calls Today", "Calls Range").
void DashboardResults_UserEvent(host::Context& ctx, std::string_view event);
// Apply: stores the picked day as "DashboardDate" and shows the Dashboard for it.
void DashboardResults_OnSubmit(host::Context& ctx);

// The day that a stored "DashboardDate" ("mm-dd-yyyy" in double quotes) names; nothing when
// the value does not have that shape or names no real day.
std::optional<data::DateTime> stored_day(std::string_view dashboard_date);
// "DashboardDate" for a day.
std::string stored_day_text(const data::DateTime& day);

// Seconds as hours, minutes and seconds: "h:mm:ss" with at least two digits of hours.
std::string duration_text(std::int64_t seconds);
// A cost with two decimals, rounded half away from zero ("12.35", "0.00", "-1.50").
std::string cost_text(double cost);
// The width of a bar: the count's share of the chart's largest count, times 200, as the
// unrounded decimal text (at most 15 significant digits); nothing when the largest count is
// 0, for then no bar is drawn.
std::optional<std::string> bar_width(std::int64_t count, std::int64_t largest);

}  // namespace corvane::dashboard
