#pragma once

// The QuickView pages: the entry point, the date page, the result list and the record page.

#include <string_view>

#include "host/context.h"

namespace corvane::quickview {

void QuickView_UserEvent(host::Context& ctx, std::string_view event);

void QuickViewSpecifyDate_UserEvent(host::Context& ctx, std::string_view event);
void QuickViewSpecifyDate_OnSubmit(host::Context& ctx);

void QuickViewResults_UserEvent(host::Context& ctx, std::string_view event);
void QuickViewResults_OnSubmit(host::Context& ctx);

void QuickViewRecord_UserEvent(host::Context& ctx, std::string_view event);

}  // namespace corvane::quickview
