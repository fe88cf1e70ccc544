/*
 * Declares the entry points of the report pages. Handlers named _UserEvent draw a page from the
 * event text carried by a link, those named _OnSubmit read the form that page posts and mostly
 * answer with a redirect, and Report_Respond draws the first page, which has no event. The pages
 * lead on from one another: record types, then a grouping through Report_OnSubmit and
 * ReportGroupBy, and for schedules the list, the add form that redirects straight to the edit
 * form, and the delete confirmation. Every handler receives the request's host::Context, through
 * which it reads the session and the form and writes the page.
 */
#pragma once

// The report pages: the choice of record type and primary grouping, the grouping tree, the
// task list with its add and delete pages, a task's general, job-server and notification
// pages, and its schedules.

#include <string_view>

#include "host/context.h"

namespace corvane::reports {

void Report_Respond(host::Context& ctx);
void Report_UserEvent(host::Context& ctx, std::string_view event);
void Report_OnSubmit(host::Context& ctx);
void ReportGroupBy_UserEvent(host::Context& ctx, std::string_view event);
void ReportGroupBy_OnSubmit(host::Context& ctx);

void ReportTask_UserEvent(host::Context& ctx, std::string_view event);
void ReportTask_OnSubmit(host::Context& ctx);
void ReportTaskAdd_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskAdd_OnSubmit(host::Context& ctx);
void ReportTaskDelete_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskDelete_OnSubmit(host::Context& ctx);

void ReportTaskEditGeneral_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditGeneral_OnSubmit(host::Context& ctx);
void ReportTaskRunNow_OnSubmit(host::Context& ctx);
void ReportTaskRuns_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditJobServer_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditJobServer_OnSubmit(host::Context& ctx);
void ReportTaskEditNotifications_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskEditNotifications_OnSubmit(host::Context& ctx);

// The schedule handlers key each row by class, task, person and schedule identifier; their event
// is the task's event and the schedule identifier joined by '+'.
void ReportTaskSchedule_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskSchedule_OnSubmit(host::Context& ctx);
void ReportTaskScheduleAdd_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskScheduleAdd_OnSubmit(host::Context& ctx);
void ReportTaskScheduleEdit_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskScheduleEdit_OnSubmit(host::Context& ctx);
void ReportTaskScheduleDelete_UserEvent(host::Context& ctx, std::string_view event);
void ReportTaskScheduleDelete_OnSubmit(host::Context& ctx);

}  // namespace corvane::reports
