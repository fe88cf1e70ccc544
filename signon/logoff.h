#pragma once

#include <string>

#include "data/datetime.h"
#include "host/context.h"

namespace corvane::signon {

// The log-off page: it shows how long the session lasted and ends it.
void Logoff_Respond(host::Context& ctx);

// The time between two moments as "hh:nn:ss" of a day: a session of 24 hours or more shows
// only what is left after the whole days.
std::string session_duration_text(const data::DateTime& from, const data::DateTime& to);

}  // namespace corvane::signon
