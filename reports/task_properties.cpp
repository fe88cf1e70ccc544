// The property pages of one task: its name and description, its job server, and who is
// told when it has run. Apply on General leads to Job Server, Apply on Job Server to the
// schedules, Apply on Notifications back to General; Cancel returns to the task list.
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "data/ids.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "host/report_files.h"
#include "reports/reports.h"
#include "reports/task_runs.h"
#include "reports/tasks.h"

namespace corvane::reports {
namespace {

using frame::Html;
using frame::Writer;
using host::URLFor;

// How often the General page asks for its run list again while a run waits or runs.
inline constexpr int kRunListRefreshMilliseconds = 3000;

// Asks for the run list every few seconds and puts it in place of the one shown, until no listed
// run waits or runs (the list then no longer says it is busy). The list comes in the pages'
// character set, so it is decoded as such rather than as UTF-8. A list that does not come (the
// session ended, the task is gone) stops the asking; the next visit shows why.
void run_list_refresh_script(Writer& w, const TaskRef& task) {
  // URLFor encodes every quote, backslash and '<' of the event, so the URL stands in a script
  // string as it is.
  const std::string url = URLFor("ReportTaskRuns", task.event());
  frame::script_begin(w);
  w.line(1, "var varID;");
  w.line(1, "function subIntervalStart() {");
  w.line(2, "varID = window.setInterval(subIntervalEvent, ", kRunListRefreshMilliseconds, ");");
  w.line(1, "}");
  w.line(1, "function subIntervalEvent() {");
  w.line(2, "fetch(\"", Html(url), "\", {credentials: \"same-origin\", cache: \"no-store\"})");
  w.line(3, ".then(function (response) { return response.ok ? response.arrayBuffer() : new ArrayBuffer(0); })");
  w.line(3, ".then(function (bytes) {");
  w.line(4, "var text = new TextDecoder(\"windows-1252\").decode(bytes);");
  w.line(4, "var list = new DOMParser().parseFromString(text, \"text/html\").getElementById(\"tblRuns\");");
  w.line(4, "var shown = document.getElementById(\"tblRuns\");");
  w.line(4, "if (!list || !shown) { window.clearInterval(varID); return; }");
  w.line(4, "shown.replaceWith(document.importNode(list, true));");
  w.line(4, "if (list.getAttribute(\"aria-busy\") !== \"true\") window.clearInterval(varID);");
  w.line(3, "})");
  w.line(3, ".catch(function () {});");
  w.line(1, "}");
  frame::script_end(w);
}

// The start of a property page: the frame, the breadcrumb with "Edit" current, the property-page
// bar and the form head with its buttons. A page whose run list is to keep itself up to date has
// the script that does it and starts it when the page has loaded.
void property_page_head(Writer& w, std::string_view heading, std::string_view item, const TaskRef& task,
                        PropertyPage page, bool refresh_runs = false) {
  frame::begin_page(w);
  if (refresh_runs) run_list_refresh_script(w, task);
  frame::begin_body(w, refresh_runs ? frame::kTimerBodyTag : "<BODY>");
  frame::banner(w, heading);
  task_navigation(w, task.class_id, TaskPage{item, task.event(), "Edit"}, std::pair{task, page});
  w.end_line();
  task_form_head(w, item, task.class_id, task.task_id);
  submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
}

void property_page_end(Writer& w) {
  form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

// The link to a run's report while it is in the owner's archive, current or history; its
// name alone once it has been deleted.
void run_file(Writer& w, const host::Context& ctx, const std::string& name) {
  const std::string organisation = ctx.session.text("OrganisationID");
  const std::string person = ctx.session.text("PersonID");
  const std::optional<std::filesystem::path> folder = host::report_folder(ctx.app_folder(), organisation, person);
  for (std::string_view sub : {host::kCurrentFolder, host::kHistoryFolder}) {
    if (folder && host::file_in_folder(*folder / sub, name)) {
      w.line(5, "<A HREF=\"", host::report_link(organisation, person, sub, name), "\" TARGET=\"_blank\">", name, "</A>");
      return;
    }
  }
  w.line(5, name);
}

// Whether a run still waits for a runner or runs.
bool is_open(const data::Record& run) { return !run.date("Ended"); }

bool any_open(const std::vector<data::Record>& runs) { return std::any_of(runs.begin(), runs.end(), is_open); }

// The task's last runs. While one of them waits or runs the list says it is busy, which keeps the
// page asking for it again.
void run_list(Writer& w, const host::Context& ctx, const std::vector<data::Record>& runs) {
  if (runs.empty()) {
    w.line(1, "<P><I>This report has not run yet.</I></P>");
    return;
  }
  w.line(1, "<TABLE ID=\"tblRuns\" BORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"3\" WIDTH=\"100%\"",
         Html(any_open(runs) ? " aria-busy=\"true\"" : ""), ">");
  w.line(2, "<TR><TH>Started</TH><TH>Ended</TH><TH>Outcome</TH><TH>Records</TH><TH>Report</TH><TH>Remarks</TH></TR>");
  for (const data::Record& run : runs) {
    const std::optional<data::DateTime> started = run.date("Started");
    const std::optional<data::DateTime> ended = run.date("Ended");
    const std::string outcome = run.text("Outcome", started ? "Running" : kQueued);
    w.line(2, "<TR>");
    w.line(3, "<TD>", started ? started->iso() : std::string(), "</TD>");
    w.line(3, "<TD>", ended ? ended->iso() : std::string(), "</TD>");
    w.line(3, "<TD>", outcome, "</TD>");
    w.line(3, "<TD ALIGN=\"RIGHT\">", ended ? std::to_string(run.integer("Rows")) : std::string(), "</TD>");
    w.line(3, "<TD>");
    if (!run.text("File Name").empty()) run_file(w, ctx, run.text("File Name"));
    w.line(3, "</TD>");
    w.line(3, "<TD>", run["Error Text"], "</TD>");
    w.line(2, "</TR>");
  }
  w.line(1, "</TABLE>");
}

// The button that asks for a run at once, and the task's last ten runs.
void task_runs(Writer& w, const host::Context& ctx, const TaskRef& task, const std::vector<data::Record>& runs) {
  w.line(1, "<FORM NAME=\"frmRunNow\" METHOD=\"POST\" ACTION=\"", URLFor("ReportTaskRunNow", "OnSubmit"), "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"ObjectClassID\" VALUE=\"", task.class_id.digits, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"", task.task_id, "\">");
  w.line(2, "<P><B>Last runs</B> <INPUT TYPE=\"SUBMIT\" NAME=\"btnRunNow\" VALUE=\"Run now\"></P>");
  w.line(1, "</FORM>");
  run_list(w, ctx, runs);
}

Html checked_if(bool on) { return Html(on ? "CHECKED" : ""); }
Html selected_if(bool on) { return Html(on ? "SELECTED" : ""); }

// What every post of a property page checks first. Returns the task when the post is to
// be stored; otherwise the response has been decided (a redirect, or nothing at all).
std::optional<TaskRef> accepted_post(host::Context& ctx) {
  const std::optional<TaskRef> task = posted_task(ctx.form());
  if (!task) {
    ctx.redirect(URLFor("Report"));
    return std::nullopt;
  }
  if (ctx.form()("btnApply").empty()) {
    ctx.redirect(URLFor("ReportTask", task->class_id.digits));
    return std::nullopt;
  }
  if (!may_change(ctx, task->class_id)) return std::nullopt;
  return task;
}

// ---------------------------------------------------------------------------------------------
// Notification channels

struct Channel {
  std::string_view box;            // the check box
  std::string_view label;
  std::string_view person_list;    // empty for the event log, which tells nobody
  std::string_view level_list;
  std::string_view level_column;
  std::string_view person_column;
  Notify TaskNotifications::*stored;  // nullptr for the event log
};

inline constexpr Channel kChannels[] = {
    {"EmailOperator", "E-mail operator:", "OperatorToEmail", "EmailLevel", "Notify Level E-mail",
     "Notify E-mail Operator ID", &TaskNotifications::email},
    {"PageOperator", "Page operator:", "OperatorToPage", "PageLevel", "Notify Level Pager",
     "Notify Pager Operator ID", &TaskNotifications::pager},
    {"NetSendOperator", "Net send operator:", "OperatorToNetSend", "NetSendLevel", "Notify Level Netsend",
     "Notify Netsend Operator ID", &TaskNotifications::netsend},
    {"WriteToEventlog", "Write to Brix Talvik application event log:", "", "EventlogLevel",
     "Notify Level Event Log", "", nullptr},
};

struct LevelOption {
  std::int64_t level;
  std::string_view text;
};
inline constexpr LevelOption kLevels[] = {
    {1, "When the task succeeds"}, {2, "When the task fails"}, {3, "When the task completes"}};
// The level shown for a channel that tells nobody yet.
inline constexpr std::int64_t kDefaultLevel = 2;
static_assert(std::size(kLevels) == kNotifyMaxLevel);

void channel_row(Writer& w, const Channel& channel, const data::Record& task,
                 const std::vector<data::Record>& persons) {
  const std::int64_t level = task.integer(channel.level_column);
  const std::string person = channel.stored ? task.text(channel.person_column) : std::string();
  const bool on = channel.stored ? !data::fnIsEmptyId(task[channel.person_column]) : level != kNotifyNone;
  w.line(4, "<TR>");
  w.line(5, "<TD><INPUT TYPE=\"CHECKBOX\" NAME=\"", channel.box, "\" VALUE=\"1\" ", checked_if(on), "></TD>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", channel.label, "</FONT></TD>");
  w.line(5, "<TD ALIGN=\"RIGHT\">");
  if (channel.stored) {
    w.line(6, "<SELECT SIZE=\"1\" NAME=\"", channel.person_list, "\">");
    for (const data::Record& candidate : persons) {
      const std::string id = candidate.text("ID");
      w.line(7, "<OPTION ", selected_if(data::same_text(id, person)), " VALUE=\"", id, "\">",
             candidate["Common Name"], "</OPTION>");
    }
    w.line(6, "</SELECT>");
  }
  w.line(5, "</TD>");
  w.line(5, "<TD ALIGN=\"RIGHT\">");
  w.line(6, "<SELECT SIZE=\"1\" NAME=\"", channel.level_list, "\">");
  const std::int64_t shown = level == kNotifyNone ? kDefaultLevel : level;
  for (const LevelOption& option : kLevels)
    w.line(7, "<OPTION ", selected_if(option.level == shown), " VALUE=\"", option.level, "\">", option.text,
           "</OPTION>");
  w.line(6, "</SELECT>");
  w.line(5, "</TD>");
  w.line(4, "</TR>");
}

std::optional<std::int64_t> posted_level(std::string_view text) {
  std::int64_t level = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
  if (ec != std::errc() || end != text.data() + text.size() || level < 1 || level > kNotifyMaxLevel)
    return std::nullopt;
  return level;
}

bool is_listed(const std::vector<data::Record>& persons, std::string_view id) {
  for (const data::Record& person : persons) {
    if (data::same_text(person.text("ID"), id)) return true;
  }
  return false;
}

// The posted channels. A channel that is off, or a person channel without a person, tells
// nobody. A channel that is on must name a level of the list and, for a person channel, one
// of the persons the list offered; anything else refuses the whole post.
std::optional<TaskNotifications> posted_notifications(const host::Form& form, const std::vector<data::Record>& persons) {
  TaskNotifications posted;
  for (const Channel& channel : kChannels) {
    if (form(channel.box) != "1") continue;
    const std::string person = channel.stored ? form(channel.person_list) : std::string();
    if (channel.stored && data::fnIsEmptyId(person)) continue;
    const std::optional<std::int64_t> level = posted_level(form(channel.level_list));
    if (!level) return std::nullopt;
    if (!channel.stored) {
      posted.event_log_level = *level;
      continue;
    }
    if (!is_task_id(person) || !is_listed(persons, person)) return std::nullopt;
    posted.*channel.stored = Notify{*level, person};
  }
  return posted;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// General

void ReportTaskEditGeneral_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  const std::optional<data::Record> row = task ? find_task(ctx.db(), *task, ctx.session.text("PersonID")) : std::nullopt;
  if (!row) {
    task_not_found_page(ctx, "Edit General", task);
    return;
  }
  const std::vector<data::Record> runs = last_runs(ctx.db(), *task, ctx.session.text("PersonID"));
  Writer w(ctx);
  property_page_head(w, "Edit General", "ReportTaskEditGeneral", *task, PropertyPage::general, any_open(runs));
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/EDITTEXT.PNG\" ALIGN=\"LEFT\">Provide a Name and Description to identify "
            "the report:</P>");
  w.line(2, "<BR>");
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, "Common Name:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"CommonName\" SIZE=\"64\" maxlength=\"64\" VALUE=\"", (*row)["Common Name"],
         "\">");
  form_row_end(w);
  form_row_begin(w, "Disabled:");
  w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"Disable\" VALUE=\"1\" ", checked_if(row->integer("Disable") != 0), ">");
  form_row_end(w);
  form_row_begin(w, "Description:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"Description\" SIZE=\"64\" maxlength=\"1024\" VALUE=\"",
         (*row)["Description"], "\">");
  form_row_end(w);
  form_table_end(w);
  w.line(1, "</FORM>");
  task_runs(w, ctx, *task, runs);
  frame::footer(w);
}

void ReportTaskEditGeneral_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = accepted_post(ctx);
  if (!task) return;
  const std::optional<TaskGeneral> general = posted_general(ctx.form());
  if (!general) {
    ctx.redirect(URLFor("ReportTaskEditGeneral", task->event()));
    return;
  }
  update_general(ctx.db(), *task, ctx.session.text("PersonID"), *general);
  ctx.redirect(URLFor("ReportTaskEditJobServer", task->event()));
}

void ReportTaskRunNow_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = posted_task(ctx.form());
  if (!task) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  // A run writes a report and may mail it: it is a change to the task, for whoever may change it.
  if (!may_change(ctx, task->class_id)) return;
  const std::string person = ctx.session.text("PersonID");
  // A second request while a run waits or runs (a double click) asks for nothing more.
  if (find_task(ctx.db(), *task, person)) queue_run(ctx.db(), *task, person, data::DateTime::now());
  ctx.redirect(URLFor("ReportTaskEditGeneral", task->event()));
}

// The run list alone, for the General page that keeps it up to date; nothing for a task that is not
// the signed-on person's.
void ReportTaskRuns_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  const std::string person = ctx.session.text("PersonID");
  if (!task || !find_task(ctx.db(), *task, person)) return;
  Writer w(ctx);
  run_list(w, ctx, last_runs(ctx.db(), *task, person));
}

// ---------------------------------------------------------------------------------------------
// Job server

void ReportTaskEditJobServer_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  const std::optional<data::Record> row = task ? find_task(ctx.db(), *task, ctx.session.text("PersonID")) : std::nullopt;
  if (!row) {
    task_not_found_page(ctx, "Edit Server", task);
    return;
  }
  const std::vector<data::Record> servers = job_servers(ctx.db());
  const std::string chosen = row->text("Target Job Server ID");

  Writer w(ctx);
  property_page_head(w, "Edit Server", "ReportTaskEditJobServer", *task, PropertyPage::job_server);
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/REPORT AND CHART.PNG\" ALIGN=\"LEFT\">Select the Job Server where to "
            "generate and deliver the report from:</P>");
  w.line(2, "<BR>");
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, "Job Server:");
  w.line(6, "<SELECT NAME=\"TargetJobServerID\" SIZE=\"1\">");
  w.line(7, "<OPTION VALUE=\"", data::kNullId, "\">(None)</OPTION>");
  for (const data::Record& server : servers) {
    const std::string id = server.text("Target Job Server ID");
    w.line(7, "<OPTION ", selected_if(data::same_text(id, chosen)), " VALUE=\"", id, "\">", server["Common Name"],
           "</OPTION>");
  }
  w.line(6, "</SELECT>");
  form_row_end(w);
  property_page_end(w);
}

void ReportTaskEditJobServer_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = accepted_post(ctx);
  if (!task) return;
  const std::string posted = ctx.form()("TargetJobServerID");
  std::optional<std::string> server;
  if (!data::fnIsEmptyId(posted)) {
    // Only a job server of the list is stored; anything else shows the page again.
    if (!is_task_id(posted) || !job_server_exists(ctx.db(), posted)) {
      ctx.redirect(URLFor("ReportTaskEditJobServer", task->event()));
      return;
    }
    server = posted;
  }
  update_job_server(ctx.db(), *task, ctx.session.text("PersonID"), server);
  ctx.redirect(URLFor("ReportTaskSchedule", task->event()));
}

// ---------------------------------------------------------------------------------------------
// Notifications

void ReportTaskEditNotifications_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  const std::optional<data::Record> row = task ? find_task(ctx.db(), *task, ctx.session.text("PersonID")) : std::nullopt;
  if (!row) {
    task_not_found_page(ctx, "Edit Notifications", task);
    return;
  }
  const std::vector<data::Record> persons = notifiable_persons(ctx.db(), ctx.session.text("OrganisationID"));

  Writer w(ctx);
  property_page_head(w, "Edit Notifications", "ReportTaskEditNotifications", *task, PropertyPage::notifications);
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/REPORT AND CHART.PNG\" ALIGN=\"LEFT\">Actions to perform when the task "
            "completes:</P>");
  w.line(2, "<BR>");
  form_table_head(w, {"5%", "55%", "20%", "20%"});
  for (const Channel& channel : kChannels) channel_row(w, channel, *row, persons);
  property_page_end(w);
}

void ReportTaskEditNotifications_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = accepted_post(ctx);
  if (!task) return;
  const std::optional<TaskNotifications> notifications =
      posted_notifications(ctx.form(), notifiable_persons(ctx.db(), ctx.session.text("OrganisationID")));
  if (!notifications) {
    ctx.redirect(URLFor("ReportTaskEditNotifications", task->event()));
    return;
  }
  update_notifications(ctx.db(), *task, ctx.session.text("PersonID"), *notifications);
  ctx.redirect(URLFor("ReportTaskEditGeneral", task->event()));
}

}  // namespace corvane::reports
