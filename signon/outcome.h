#pragma once

#include <string_view>

#include "host/context.h"

namespace corvane::signon {

// The pages that tell a user why a logon was refused. Those reached with an event also
// answer without one (an empty event makes a URL without it).
void LogonAccountExpired_Respond(host::Context& ctx);
void LogonAccountLocked_Respond(host::Context& ctx);
void LogonAccountLocked_UserEvent(host::Context& ctx, std::string_view event);
void LogonBadTime_Respond(host::Context& ctx);
void LogonBadTime_UserEvent(host::Context& ctx, std::string_view event);
void LogonPwdFailure_Respond(host::Context& ctx);
void LogonUserNotFound_Respond(host::Context& ctx);
void LogonUserNotFound_UserEvent(host::Context& ctx, std::string_view event);

}  // namespace corvane::signon
