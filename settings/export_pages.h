#pragma once

// The last two settings pages of a report task: the amount added to, or spread over, one
// numeric field of the records, and where and in which format the job server delivers the
// finished report.

#include <string_view>

#include "host/context.h"

namespace corvane::settings {

void ReportTaskEditSettingsAddAdj_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsAddAdj_OnSubmit(host::Context& ctx);
void ReportTaskEditSettingsExportOptions_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsExportOptions_OnSubmit(host::Context& ctx);

}  // namespace corvane::settings
