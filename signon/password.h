#pragma once

#include "host/context.h"

namespace corvane::signon {

// The forced password change that a logon leads to when the password must be changed.
void LogonPwdMustChange_Respond(host::Context& ctx);
void LogonPwdMustChange_OnSubmit(host::Context& ctx);

// The password change of the Home menu.
void Password_Respond(host::Context& ctx);
void Password_OnSubmit(host::Context& ctx);

}  // namespace corvane::signon
