// The task list of one report class, the form that adds a task, and the confirmation that
// deletes one.
#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "reports/catalogue.h"
#include "reports/reports.h"
#include "reports/tasks.h"

namespace corvane::reports {
namespace {

using frame::Writer;
using host::URLFor;

// Returns true only when the posted field called name matches the given caption under
// data::same_text, so each submit button is identified by both its field name and its label.
bool button(const host::Context& ctx, std::string_view name, std::string_view value) {
  return data::same_text(ctx.form()(name), value);
}

}  // namespace

// Builds the task list page for the class parsed from event; an unparsable event gets the
// not-found page instead. The tasks listed are those tasks_of_class returns for this class and the
// session's PersonID.
void ReportTask_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<ClassId> id = parse_class_id(event);
  if (!id) {
    task_not_found_page(ctx, "...Group Report", std::nullopt);
    return;
  }
  const std::vector<data::Record> tasks = tasks_of_class(ctx.db(), *id, ctx.session.text("PersonID"));

  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "...Group Report");
  task_navigation(w, *id);
  w.end_line();
  task_form_head(w, "ReportTask", *id);
  w.line(2, "<P ALIGN=\"RIGHT\">");
  // Add and Close depend only on rights and nothing else, while Edit and Delete also need at least
  // one listed task, since they act on a selection.
  if (has_right(ctx, *id, TaskRight::add)) w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Add\" NAME=\"btnAddNew\">");
  if (!tasks.empty() && has_right(ctx, *id, TaskRight::edit))
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Edit\" NAME=\"btnModify\">");
  if (!tasks.empty() && has_right(ctx, *id, TaskRight::remove))
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Delete\" NAME=\"btnDelete\">");
  w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Close\" NAME=\"btnClose\">");
  w.line(2, "</P>");
  if (tasks.empty()) {
    std::string message = "No reports of this type have been created for user '";
    // The session's common name is escaped because it is placed inside HTML markup.
    message += host::html_escape(ctx.session.text("CommonName"));
    message += "'.";
    frame::info_message(w, frame::Html(std::move(message)));
  } else {
    w.line(2, "<P><IMG SRC=\"Resources/IMGS/REPORT AND CHART.PNG\" ALIGN=\"LEFT\">Create, modify, or delete an "
              "existing report:</P>");
    w.line(2, "<BR>");
    // The list is built from the TaskID field of each record, which is what ReportTask_OnSubmit
    // later reads back from the form.
    record_list(w, "Report Name:", "TaskID", tasks, "Task ID", "Common Name");
  }
  w.line(1, "</FORM>");
  frame::footer(w);
}

// Handles a post of the list page by checking the buttons in a fixed order: Add, Edit, Delete,
// Close. Each branch returns, so at most one redirect is issued.
void ReportTask_OnSubmit(host::Context& ctx) {
  const std::optional<ClassId> id = parse_class_id(ctx.form()("ObjectClassID"));
  if (!id) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  // A task chosen in the list; an identifier of any other shape names no task.
  const std::string task_id = ctx.form()("TaskID");
  // A TaskID that fails is_task_id leaves task empty, so Edit or Delete pressed with no valid
  // selection skips its branch and falls through to the reload at the end.
  const std::optional<TaskRef> task =
      is_task_id(task_id) ? std::optional<TaskRef>(TaskRef{*id, task_id}) : std::nullopt;

  if (button(ctx, "btnAddNew", "Add")) {
    if (has_right(ctx, *id, TaskRight::add)) ctx.redirect(URLFor("ReportTaskAdd", id->digits));
    return;
  }
  if (button(ctx, "btnModify", "Edit") && task) {
    if (has_right(ctx, *id, TaskRight::edit)) ctx.redirect(URLFor("ReportTaskEditGeneral", task->event()));
    return;
  }
  if (button(ctx, "btnDelete", "Delete") && task) {
    if (has_right(ctx, *id, TaskRight::remove)) ctx.redirect(URLFor("ReportTaskDelete", task->event()));
    return;
  }
  if (button(ctx, "btnClose", "Close")) {
    // Close leaves the task list for the group-by page of the primary class derived from these
    // class digits.
    ctx.redirect(URLFor("ReportGroupBy", primary_class_id(id->digits)));
    return;
  }
  // Reached when no recognised button matched or Edit/Delete had no valid task; the list is shown
  // again.
  ctx.redirect(URLFor("ReportTask", id->digits));
}

// Renders an empty add form with name, disabled flag and description inputs; the form carries no
// values, so every visit starts blank.
void ReportTaskAdd_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<ClassId> id = parse_class_id(event);
  if (!id) {
    task_not_found_page(ctx, "Report Add", std::nullopt);
    return;
  }
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Report Add");
  task_navigation(w, *id, TaskPage{"ReportTaskAdd", id->digits, "Add"});
  w.end_line();
  task_form_head(w, "ReportTaskAdd", *id);
  submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/FOLDER NEW.PNG\" ALIGN=\"LEFT\">Add a report:</P>");
  w.line(2, "<BR>");
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, "Common Name:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"CommonName\" SIZE=\"64\" MAXLENGTH=\"64\">");
  form_row_end(w);
  form_row_begin(w, "Disabled:");
  w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"Disable\" VALUE=\"1\">");
  form_row_end(w);
  form_row_begin(w, "Description:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"Description\" SIZE=\"64\" MAXLENGTH=\"1024\">");
  form_row_end(w);
  form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskAdd_OnSubmit(host::Context& ctx) {
  const std::optional<ClassId> id = parse_class_id(ctx.form()("ObjectClassID"));
  if (!id) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  // Any non-empty btnApply value counts as Apply; Cancel or any other post goes back to the task
  // list.
  if (ctx.form()("btnApply").empty()) {
    ctx.redirect(URLFor("ReportTask", id->digits));
    return;
  }
  if (!has_right(ctx, *id, TaskRight::add)) return;
  const std::optional<TaskGeneral> general = posted_general(ctx.form());
  // If posted_general rejects the input, the add form is shown again, and what was typed is not
  // kept.
  if (!general) {
    ctx.redirect(URLFor("ReportTaskAdd", id->digits));
    return;
  }
  // insert_task returns the new task's identifier, which is paired with the class to build the
  // next page's event.
  const std::string task_id = insert_task(ctx.db(), *id, ctx.session.text("PersonID"),
                                          ctx.session.text("OrganisationID"), *general);
  // A new task goes straight on to the choice of its job server.
  ctx.redirect(URLFor("ReportTaskEditJobServer", TaskRef{*id, task_id}.event()));
}

// Shows the delete confirmation only for a task that both parses from event and is found for the
// session's PersonID. Otherwise it shows the not-found page, which receives the parsed task when
// there is one.
void ReportTaskDelete_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  if (!task || !find_task(ctx.db(), *task, ctx.session.text("PersonID"))) {
    task_not_found_page(ctx, "Report Delete", task);
    return;
  }
  Writer w(ctx);
  frame::page_head(w);
  frame::banner(w, "Report Delete");
  task_navigation(w, task->class_id, TaskPage{"ReportTaskDelete", task->event(), "Delete"});
  w.end_line();
  // The task identifier is passed to the form head as well as the class, so the confirming post
  // can name the task.
  task_form_head(w, "ReportTaskDelete", task->class_id, task->task_id);
  submit_buttons(w, {{"Yes", "btnYes"}, {"No", "btnNo"}});
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/MSG WARNING.PNG\" ALIGN=\"LEFT\">Are you sure you want to delete this "
            "report?</P>");
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskDelete_OnSubmit(host::Context& ctx) {
  const std::optional<ClassId> id = parse_class_id(ctx.form()("ObjectClassID"));
  if (!id) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  const std::optional<TaskRef> task = posted_task(ctx.form());
  // Answering No, or posting without a readable task, returns to the list and deletes nothing.
  if (ctx.form()("btnYes").empty() || !task) {
    ctx.redirect(URLFor("ReportTask", id->digits));
    return;
  }
  if (!has_right(ctx, *id, TaskRight::remove)) return;
  // Deletion is scoped to the session's PersonID, matching the lookup used when the confirmation
  // was shown.
  delete_task(ctx.db(), *task, ctx.session.text("PersonID"));
  ctx.redirect(URLFor("ReportTask", id->digits));
}

}  // namespace corvane::reports
