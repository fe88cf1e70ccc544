#pragma once

// What every settings page shares: loading the task with its settings text, storing the
// text again, the settings bar below the task's property bar, and the page head.

#include <optional>
#include <string>
#include <string_view>

#include "data/database.h"
#include "frame/writer.h"
#include "host/context.h"
#include "reports/tasks.h"
#include "settings/settings_text.h"
#include "settings/templates.h"

namespace corvane::settings {

// The settings pages, in the order of their bar.
enum class SettingsPage {
  template_style,
  sections,
  date,
  group_selection,
  top_n_sort,
  filter,
  details_sort_order,
  mapping,
  addition_adjustment,
  export_options,
};

struct SettingsPageInfo {
  SettingsPage page;
  std::string_view label;
  std::string_view item;
  bool calls_only;  // shown only for call reports
};

inline constexpr SettingsPageInfo kSettingsPages[] = {
    {SettingsPage::template_style, "Template", "ReportTaskEditSettingsTemplate", false},
    {SettingsPage::sections, "Sections", "ReportTaskEditSettingsSections", false},
    {SettingsPage::date, "Date", "ReportTaskEditSettingsDate", false},
    {SettingsPage::group_selection, "Group Selection", "ReportTaskEditSettingsGroupSelection", false},
    {SettingsPage::top_n_sort, "Top [N] Sort", "ReportTaskEditSettingsTopNSort", false},
    {SettingsPage::filter, "Filter", "ReportTaskEditSettingsFilter", false},
    {SettingsPage::details_sort_order, "Details Sort Order", "ReportTaskEditSettingsDetailsSortOrder", false},
    {SettingsPage::mapping, "Mapping", "ReportTaskEditSettingsMapping", true},
    {SettingsPage::addition_adjustment, "Addition/Adjustment", "ReportTaskEditSettingsAddAdj", false},
    {SettingsPage::export_options, "Export Options", "ReportTaskEditSettingsExportOptions", false},
};

const SettingsPageInfo& settings_page(SettingsPage page);

// The task of a settings page and its settings text as stored.
struct SettingsTask {
  reports::TaskRef task;
  data::Record row;
  std::string text;
};

// The person's task; nothing when it does not exist or is someone else's.
std::optional<SettingsTask> load_settings_task(host::Context& ctx, const reports::TaskRef& task);

// The task of a settings page other than the Template page. While the task has no settings
// text (or is not the person's) the browser is sent to the Template page, where a template
// is chosen first; an event or form naming no task at all goes back to the report pages.
std::optional<SettingsTask> settings_task_or_template(host::Context& ctx, const std::optional<reports::TaskRef>& task);

inline constexpr std::string_view kTemplateStyleKey = "Template Style";
inline constexpr std::string_view kTemplateStylePrefix = "ID:";

// The stored "Template Style" value ("ID:" and the file name), empty when there is none.
std::string stored_template_style(std::string_view settings_text);
// The template the task's settings name, opened when it is one of the report class's files;
// a template that is not, or that cannot be opened, has no sections and no levels.
Template stored_template(const host::Context& ctx, const SettingsTask& loaded);

// Writes the whole settings text and the time of the change into the person's task.
void store_settings(host::Context& ctx, const reports::TaskRef& task, const SettingsText& settings);

// The start of a settings page after its head: the banner, the breadcrumb, the task's
// property bar with "Settings" current, and the settings bar with the page current (the
// Template page shows only its own entry).
void settings_page_top(frame::Writer& w, std::string_view heading, const reports::TaskRef& task, SettingsPage page);

// The form of a settings page: to the item's OnSubmit, with the task's hidden fields.
void settings_form_head(frame::Writer& w, SettingsPage page, const reports::TaskRef& task,
                        std::string_view form_name = {});
// The same form posted to another URL, for a page whose post chooses the page that follows.
void settings_form_to(frame::Writer& w, const std::string& action, const reports::TaskRef& task,
                      std::string_view form_name = {});

// The prompt of a settings page below its buttons, after the settings picture.
void settings_prompt(frame::Writer& w, std::string_view text);

// The first steps of a settings page's post. Without Apply (Cancel was pressed) the browser
// goes back to the given settings page, or to the task's General page; a person without the
// right to change the task gets an empty response; a task without settings goes to the
// Template page. Gives the task when what was posted is to be stored.
std::optional<SettingsTask> settings_post(host::Context& ctx,
                                          std::optional<SettingsPage> cancelled_to = std::nullopt);

// The redirect of Cancel on a settings page: the task's General page.
void cancel_to_general(host::Context& ctx, const reports::TaskRef& task);

// Sends the browser to a settings page of the task.
void go_to(host::Context& ctx, SettingsPage page, const reports::TaskRef& task);

}  // namespace corvane::settings
