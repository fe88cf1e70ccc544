#pragma once

// The Group Selection settings pages of a report task.

#include <string_view>

#include "host/context.h"

namespace corvane::settings {

void ReportTaskEditSettingsGroupSelection_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsGroupSelectionEdit_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsGroupSelectionEdit_OnSubmit(host::Context& ctx);

}  // namespace corvane::settings
