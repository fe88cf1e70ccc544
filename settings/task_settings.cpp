/*
 * Shared steps of the report task settings pages. A post runs through settings_post, which checks
 * Cancel and the right to change the task, then settings_task_or_template, which loads the
 * person's task through load_settings_task and redirects when there is no task or no settings
 * text. Changed text is written back by store_settings. The remaining functions write the page
 * top, the form head with the task's hidden fields, and the prompt; every redirect finds a page's
 * item name through settings_page.
 */
#include "settings/task_settings.h"

#include <vector>

#include "data/datetime.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"

namespace corvane::settings {
namespace {

using reports::TaskRef;

// The settings text is written whole, with the time of the change, into the person's task
// of the report class: the key names all three.
inline constexpr std::string_view kStoreSettings =
    "UPDATE [Task] SET [Additional Parameters] = ?, [Modified] = ? "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ?";

}  // namespace

// A linear search of kSettingsPages; a value missing from the table falls back to the first entry,
// the Template page.
const SettingsPageInfo& settings_page(SettingsPage page) {
  for (const SettingsPageInfo& info : kSettingsPages) {
    if (info.page == page) return info;
  }
  return kSettingsPages[0];
}

std::optional<SettingsTask> load_settings_task(host::Context& ctx, const TaskRef& task) {
  // The lookup is keyed by the session's PersonID as well, so another person's task yields no row.
  std::optional<data::Record> row = reports::find_task(ctx.db(), task, ctx.session.text("PersonID"));
  if (!row) return std::nullopt;
  std::string text = row->text("Additional Parameters");
  return SettingsTask{task, std::move(*row), std::move(text)};
}

std::optional<SettingsTask> settings_task_or_template(host::Context& ctx, const std::optional<TaskRef>& task) {
  if (!task) {
    ctx.redirect(host::URLFor("Report"));
    return std::nullopt;
  }
  std::optional<SettingsTask> loaded = load_settings_task(ctx, *task);
  // Empty text means no template has been chosen yet, so the browser goes to the Template page and
  // the caller gets nothing and stops.
  if (!loaded || loaded->text.empty()) {
    go_to(ctx, SettingsPage::template_style, *task);
    return std::nullopt;
  }
  return loaded;
}

std::string stored_template_style(std::string_view settings_text) {
  return find_setting(read_section(settings_text, SectionId::template_style), kTemplateStyleKey).value_or("");
}

Template stored_template(const host::Context& ctx, const SettingsTask& loaded) {
  const std::string style = stored_template_style(loaded.text);
  // A style no longer than the prefix names no file: "ID:" alone gives an empty Template, while
  // "ID:x" gives substr(3), which is "x".
  if (style.size() <= kTemplateStylePrefix.size()) return {};
  return open_task_template(ctx.app_folder(), loaded.task.class_id.digits, style.substr(kTemplateStylePrefix.size()));
}

std::optional<SettingsTask> settings_post(host::Context& ctx, std::optional<SettingsPage> cancelled_to) {
  const std::optional<TaskRef> task = reports::posted_task(ctx.form());
  // An empty btnApply value counts as Cancel. With no posted task this branch is skipped, and
  // settings_task_or_template then redirects to the Report page.
  if (task && ctx.form()("btnApply").empty()) {
    if (cancelled_to) {
      go_to(ctx, *cancelled_to, *task);
    } else {
      cancel_to_general(ctx, *task);
    }
    return std::nullopt;
  }
  // No redirect is made when the change is refused; the caller gets nothing and writes nothing.
  if (task && !reports::may_change(ctx, task->class_id)) return std::nullopt;
  return settings_task_or_template(ctx, task);
}

void store_settings(host::Context& ctx, const TaskRef& task, const SettingsText& settings) {
  // The values must follow the placeholder order of kStoreSettings: text, modified time, class
  // number, task ID, person ID.
  ctx.db().execute(kStoreSettings, {settings.text(task.class_id.digits), data::DateTime::now(),
                                    task.class_id.number(), task.task_id, ctx.session.text("PersonID")});
}

void settings_page_top(frame::Writer& w, std::string_view heading, const TaskRef& task, SettingsPage page) {
  const SettingsPageInfo& current = settings_page(page);
  std::vector<frame::NavEntry> bar;
  for (const SettingsPageInfo& info : kSettingsPages) {
    // The Template page stands apart: it shows only itself, and the others do not show it.
    if ((page == SettingsPage::template_style) != (info.page == SettingsPage::template_style)) continue;
    // The Mapping entry is dropped for report classes whose digits have no mapping.
    if (info.calls_only && !has_mapping(task.class_id.digits)) continue;
    bar.push_back({info.label, info.item, task.event(),
                   info.page == page ? frame::NavStyle::current : frame::NavStyle::plain});
  }
  frame::banner(w, heading);
  reports::task_navigation(w, task.class_id, reports::TaskPage{current.item, task.event(), "Edit"},
                           std::pair{task, reports::PropertyPage::settings}, bar);
  w.end_line();
}

void settings_form_head(frame::Writer& w, SettingsPage page, const TaskRef& task, std::string_view form_name) {
  settings_form_to(w, host::URLFor(settings_page(page).item, "OnSubmit"), task, form_name);
}

void settings_form_to(frame::Writer& w, const std::string& action, const TaskRef& task, std::string_view form_name) {
  // Without a form name the NAME attribute is left out of the tag.
  if (form_name.empty()) {
    w.line(1, "<FORM METHOD=\"POST\" ACTION=\"", action, "\">");
  } else {
    w.line(1, "<FORM NAME=\"", form_name, "\" METHOD=\"POST\" ACTION=\"", action, "\">");
  }
  // These two fields carry the task back with the post.
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"ObjectClassID\" VALUE=\"", task.class_id.digits, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"", task.task_id, "\">");
}

void settings_prompt(frame::Writer& w, std::string_view text) {
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/SETTINGS.PNG\" ALIGN=\"LEFT\">", text, "</P>");
  w.line(2, "<BR>");
}

void cancel_to_general(host::Context& ctx, const TaskRef& task) {
  ctx.redirect(host::URLFor("ReportTaskEditGeneral", task.event()));
}

void go_to(host::Context& ctx, SettingsPage page, const TaskRef& task) {
  ctx.redirect(host::URLFor(settings_page(page).item, task.event()));
}

}  // namespace corvane::settings
