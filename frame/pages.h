#pragma once

#include <string_view>

#include "host/context.h"

namespace corvane::frame {

// The start page, the main menu and the two empty items.
void Welcome_Respond(host::Context& ctx);
void Home_Respond(host::Context& ctx);
void Admin_Respond(host::Context& ctx);
void Preferences_Respond(host::Context& ctx);

// The pages that end an interrupted request.
void SysError_UserEvent(host::Context& ctx, std::string_view event);
void Inactive_Respond(host::Context& ctx);

void About_Respond(host::Context& ctx);

}  // namespace corvane::frame
