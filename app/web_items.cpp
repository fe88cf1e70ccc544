/*
 * Declares every web item of the application as one constant table and hands it out through
 * web_items. Each entry is written by position: the item's name, its Guard, then up to three
 * handlers in fixed slots. The first slot takes only the context, the second takes the context and
 * an event string, and the third handles a posted form. A slot an item lacks holds nullptr, and
 * trailing slots may be left out, as both Highlights settings entries do with all three. Only
 * Logoff and LogonPwdMustChange use Guard::signed_on_change_pending. The archive pages link back
 * to these names through URLFor and post to the event "OnSubmit".
 */
#include "app/web_items.h"

#include "archive/archive.h"
#include "dashboard/dashboard.h"
#include "directory/directory.h"
#include "frame/pages.h"
#include "quickview/export.h"
#include "quickview/quickview.h"
#include "reports/reports.h"
#include "settings/export_pages.h"
#include "settings/group_selection_pages.h"
#include "settings/settings_pages.h"
#include "settings/sorting_pages.h"
#include "signon/logoff.h"
#include "signon/logon.h"
#include "signon/outcome.h"
#include "signon/password.h"

namespace corvane::app {
namespace {

using host::Guard;
using host::WebItem;

// The one table of web items, in alphabetical order. Items without a handler for an
// event answer it with an empty response; Guard::signed_on items send a request without a
// signed-on person to Inactive before their handler runs.
constexpr WebItem kWebItems[] = {
    {"About", Guard::open, frame::About_Respond},
    {"Admin", Guard::open, frame::Admin_Respond},
    {"Archive", Guard::signed_on, archive::Archive_Respond},
    {"ArchiveCurrent", Guard::signed_on, nullptr, archive::ArchiveCurrent_UserEvent,
     archive::ArchiveCurrent_OnSubmit},
    {"ArchiveLast07", Guard::signed_on, nullptr, archive::ArchiveLast07_UserEvent,
     archive::ArchiveLast07_OnSubmit},
    {"ArchiveLast30", Guard::signed_on, nullptr, archive::ArchiveLast30_UserEvent,
     archive::ArchiveLast30_OnSubmit},
    {"ArchiveLast60", Guard::signed_on, nullptr, archive::ArchiveLast60_UserEvent,
     archive::ArchiveLast60_OnSubmit},
    {"ArchiveLast90", Guard::signed_on, nullptr, archive::ArchiveLast90_UserEvent,
     archive::ArchiveLast90_OnSubmit},
    {"ArchivePlus90", Guard::signed_on, nullptr, archive::ArchivePlus90_UserEvent,
     archive::ArchivePlus90_OnSubmit},
    {"ArchiveToday", Guard::signed_on, nullptr, archive::ArchiveToday_UserEvent},
    {"Dashboard", Guard::signed_on, nullptr, dashboard::Dashboard_UserEvent},
    {"DashboardResults", Guard::signed_on, nullptr, dashboard::DashboardResults_UserEvent,
     dashboard::DashboardResults_OnSubmit},
    {"Directory", Guard::signed_on, nullptr, directory::Directory_UserEvent},
    {"DirectoryResults", Guard::signed_on, nullptr, directory::DirectoryResults_UserEvent},
    {"DirectorySearch", Guard::signed_on, nullptr, directory::DirectorySearch_UserEvent,
     directory::DirectorySearch_OnSubmit},
    {"Home", Guard::signed_on, frame::Home_Respond},
    {"Inactive", Guard::open, frame::Inactive_Respond},
    {"Logoff", Guard::signed_on_change_pending, signon::Logoff_Respond},
    {"Logon", Guard::open, signon::Logon_Respond, nullptr, signon::Logon_OnSubmit},
    {"LogonAccountExpired", Guard::open, signon::LogonAccountExpired_Respond},
    {"LogonAccountLocked", Guard::open, signon::LogonAccountLocked_Respond, signon::LogonAccountLocked_UserEvent},
    {"LogonBadTime", Guard::open, signon::LogonBadTime_Respond, signon::LogonBadTime_UserEvent},
    {"LogonPwdFailure", Guard::open, signon::LogonPwdFailure_Respond},
    {"LogonPwdMustChange", Guard::signed_on_change_pending, signon::LogonPwdMustChange_Respond, nullptr,
     signon::LogonPwdMustChange_OnSubmit},
    {"LogonUserNotFound", Guard::open, signon::LogonUserNotFound_Respond, signon::LogonUserNotFound_UserEvent},
    {"Password", Guard::signed_on, signon::Password_Respond, nullptr, signon::Password_OnSubmit},
    {"Preferences", Guard::open, frame::Preferences_Respond},
    {"QuickView", Guard::signed_on, nullptr, quickview::QuickView_UserEvent},
    {"QuickViewRecord", Guard::signed_on, nullptr, quickview::QuickViewRecord_UserEvent},
    {"QuickViewExport", Guard::signed_on, nullptr, quickview::QuickViewExport_UserEvent,
     quickview::QuickViewExport_OnSubmit},
    {"QuickViewResults", Guard::signed_on, nullptr, quickview::QuickViewResults_UserEvent,
     quickview::QuickViewResults_OnSubmit},
    {"QuickViewSpecifyDate", Guard::signed_on, nullptr, quickview::QuickViewSpecifyDate_UserEvent,
     quickview::QuickViewSpecifyDate_OnSubmit},
    {"Report", Guard::signed_on, reports::Report_Respond, reports::Report_UserEvent, reports::Report_OnSubmit},
    {"ReportGroupBy", Guard::signed_on, nullptr, reports::ReportGroupBy_UserEvent, reports::ReportGroupBy_OnSubmit},
    {"ReportTask", Guard::signed_on, nullptr, reports::ReportTask_UserEvent, reports::ReportTask_OnSubmit},
    {"ReportTaskAdd", Guard::signed_on, nullptr, reports::ReportTaskAdd_UserEvent,
     reports::ReportTaskAdd_OnSubmit},
    {"ReportTaskDelete", Guard::signed_on, nullptr, reports::ReportTaskDelete_UserEvent,
     reports::ReportTaskDelete_OnSubmit},
    {"ReportTaskEditGeneral", Guard::signed_on, nullptr, reports::ReportTaskEditGeneral_UserEvent,
     reports::ReportTaskEditGeneral_OnSubmit},
    {"ReportTaskRunNow", Guard::signed_on, nullptr, nullptr, reports::ReportTaskRunNow_OnSubmit},
    {"ReportTaskRuns", Guard::signed_on, nullptr, reports::ReportTaskRuns_UserEvent},
    {"ReportTaskEditJobServer", Guard::signed_on, nullptr, reports::ReportTaskEditJobServer_UserEvent,
     reports::ReportTaskEditJobServer_OnSubmit},
    {"ReportTaskEditNotifications", Guard::signed_on, nullptr, reports::ReportTaskEditNotifications_UserEvent,
     reports::ReportTaskEditNotifications_OnSubmit},
    {"ReportTaskEditSettingsAddAdj", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsAddAdj_UserEvent,
     settings::ReportTaskEditSettingsAddAdj_OnSubmit},
    {"ReportTaskEditSettingsDate", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsDate_UserEvent,
     settings::ReportTaskEditSettingsDate_OnSubmit},
    {"ReportTaskEditSettingsDetailsHighlights", Guard::signed_on},
    {"ReportTaskEditSettingsDetailsSortOrder", Guard::signed_on, nullptr,
     settings::ReportTaskEditSettingsDetailsSortOrder_UserEvent,
     settings::ReportTaskEditSettingsDetailsSortOrder_OnSubmit},
    {"ReportTaskEditSettingsExportOptions", Guard::signed_on, nullptr,
     settings::ReportTaskEditSettingsExportOptions_UserEvent, settings::ReportTaskEditSettingsExportOptions_OnSubmit},
    {"ReportTaskEditSettingsFilter", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsFilter_UserEvent},
    {"ReportTaskEditSettingsFilterEdit", Guard::signed_on, nullptr,
     settings::ReportTaskEditSettingsFilterEdit_UserEvent, settings::ReportTaskEditSettingsFilterEdit_OnSubmit},
    {"ReportTaskEditSettingsGroupHighlights", Guard::signed_on},
    {"ReportTaskEditSettingsGroupSelection", Guard::signed_on, nullptr,
     settings::ReportTaskEditSettingsGroupSelection_UserEvent},
    {"ReportTaskEditSettingsGroupSelectionEdit", Guard::signed_on, nullptr,
     settings::ReportTaskEditSettingsGroupSelectionEdit_UserEvent,
     settings::ReportTaskEditSettingsGroupSelectionEdit_OnSubmit},
    {"ReportTaskEditSettingsMapping", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsMapping_UserEvent,
     settings::ReportTaskEditSettingsMapping_OnSubmit},
    {"ReportTaskEditSettingsSections", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsSections_UserEvent,
     settings::ReportTaskEditSettingsSections_OnSubmit},
    {"ReportTaskEditSettingsTemplate", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsTemplate_UserEvent,
     settings::ReportTaskEditSettingsTemplate_OnSubmit},
    {"ReportTaskEditSettingsTopNSort", Guard::signed_on, nullptr, settings::ReportTaskEditSettingsTopNSort_UserEvent},
    {"ReportTaskEditSettingsTopNSortEdit", Guard::signed_on, nullptr,
     settings::ReportTaskEditSettingsTopNSortEdit_UserEvent, settings::ReportTaskEditSettingsTopNSortEdit_OnSubmit},
    {"ReportTaskSchedule", Guard::signed_on, nullptr, reports::ReportTaskSchedule_UserEvent,
     reports::ReportTaskSchedule_OnSubmit},
    {"ReportTaskScheduleAdd", Guard::signed_on, nullptr, reports::ReportTaskScheduleAdd_UserEvent,
     reports::ReportTaskScheduleAdd_OnSubmit},
    {"ReportTaskScheduleDelete", Guard::signed_on, nullptr, reports::ReportTaskScheduleDelete_UserEvent,
     reports::ReportTaskScheduleDelete_OnSubmit},
    {"ReportTaskScheduleEdit", Guard::signed_on, nullptr, reports::ReportTaskScheduleEdit_UserEvent,
     reports::ReportTaskScheduleEdit_OnSubmit},
    {"SysError", Guard::open, nullptr, frame::SysError_UserEvent},
    {"Welcome", Guard::open, frame::Welcome_Respond},
};

}  // namespace

// Returns a view over the constant table without copying it. The array has static storage
// duration, so the span stays valid for the whole run and a caller may keep it. Its size is the
// number of rows and its order is the order written above. A new row must give each slot it fills
// a handler whose signature matches that slot: context only, context and event, or context for a
// post.
std::span<const host::WebItem> web_items() { return kWebItems; }

}  // namespace corvane::app
