/*
 * Declares the entry points of six settings pages of a report task: Template, Sections, Date,
 * Filter, FilterEdit and Mapping. Each takes the host context, and the UserEvent ones also take
 * the event text; the Filter page declares no OnSubmit here.
 */
#pragma once

// The settings pages of a report task.

#include <string_view>

#include "host/context.h"

namespace corvane::settings {

void ReportTaskEditSettingsTemplate_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsTemplate_OnSubmit(host::Context& ctx);
void ReportTaskEditSettingsSections_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsSections_OnSubmit(host::Context& ctx);
void ReportTaskEditSettingsDate_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsDate_OnSubmit(host::Context& ctx);
void ReportTaskEditSettingsFilter_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsFilterEdit_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsFilterEdit_OnSubmit(host::Context& ctx);
void ReportTaskEditSettingsMapping_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditSettingsMapping_OnSubmit(host::Context& ctx);

}  // namespace corvane::settings
