#pragma once

// The settings pages that order what a report shows: the sort order of its detail records,
// with an optional limit on how many are displayed, and per group level a group sort order
// that can restrict the report to the top or bottom N groups.

#include <string>
#include <string_view>

#include "host/context.h"

namespace corvane::settings {

void ReportTaskEditSettingsDetailsSortOrder_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsDetailsSortOrder_OnSubmit(host::Context& ctx);
void ReportTaskEditSettingsTopNSort_UserEvent(host::Context& ctx, std::string_view event);
// The Top [N] Sort page's post: Apply, Cancel, or Edit of one level.
void ReportTaskEditSettingsTopNSortEdit_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsTopNSortEdit_OnSubmit(host::Context& ctx);

// The text the Edit TopN page shows for a summary field of a template, for example "The Sum
// of .Chargee Indicator Charge, {Chargee)" for "Sum ({Call_Detail_Record.Chargee Indicator
// Charge}, {Chargee})": the function's name spelled out, the record table's name left out, a
// record count called "ALL RECORDS" and the closing braces removed.
std::string summary_text(std::string_view summary);

}  // namespace corvane::settings
