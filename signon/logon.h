#pragma once

#include <string>
#include <string_view>

#include "data/datetime.h"
#include "host/context.h"

namespace corvane::signon {

// The logon page and its form.
void Logon_Respond(host::Context& ctx);
void Logon_OnSubmit(host::Context& ctx);

// [Logon Hours] holds one character per hour of the week, Sunday 00:00 UTC first. Turns it
// into the server's local week: east of UTC (positive bias) the text moves right by the
// whole hours of the bias, west of UTC left. A text of another length is returned as it is.
std::string rotate_logon_hours(std::string_view hours, int bias_minutes);

// Whether the (rotated) hours let a person sign on at the local time `now`. Hours that were
// never set (empty) allow every hour. A text that is not 168 digits is a damaged value:
// it ends the logon on the error page rather than being read at the wrong hour.
bool logon_hour_allowed(std::string_view hours, const data::DateTime& now);

}  // namespace corvane::signon
