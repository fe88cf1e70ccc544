// The Group Selection pages: the report's group levels with their stored selections, the
// Edit Group page of one level, and the storing of its selection.
#include "settings/group_selection_pages.h"

#include <charconv>

#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "settings/condition_form.h"
#include "settings/group_selection.h"
#include "settings/levels.h"
#include "settings/task_settings.h"

namespace corvane::settings {
namespace {

using frame::Writer;
using reports::TaskRef;

// The page of one level, which also receives the level list's post.
inline constexpr std::string_view kEditItem = "ReportTaskEditSettingsGroupSelectionEdit";

// Shown both on the level list and on one level's edit page.
inline constexpr std::string_view kPrompt =
    "Specify selection range.  This will determine which group items are reported on:";

// The stored selections of the levels: each level's key, then its lines with "=" apart from
// the formula.
void selection_table(Writer& w, std::string_view body, const std::vector<GroupLevel>& levels) {
  // Lists each level's stored settings, one row per setting except Formula; a level with no block
  // gets no rows.
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  w.line(5, "<TH ALIGN=\"LEFT\" WIDTH=20%><FONT FACE=\"Arial\" SIZE=\"2\">Group:</FONT></TH>");
  w.line(5, "<TH ALIGN=\"LEFT\" WIDTH=80%><FONT FACE=\"Arial\" SIZE=\"2\">Selection:</FONT></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
  const std::vector<std::optional<std::string>> blocks = stored_blocks(body, levels);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!blocks[i]) continue;
    for (const Setting& setting : read_settings(*blocks[i])) {
      if (data::same_text(setting.key, "Formula")) continue;
      w.line(4, "<TR>");
      w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", levels[i].caption, "</FONT></TD>");
      w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", setting.key, ": ", setting.value, "</FONT></TD>");
      w.line(4, "</TR>");
    }
  }
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
}

// The posted selection of the level; nothing when the kind, or its operator, is none of
// the page's.
std::optional<LevelSelection> posted_level_selection(const host::Form& form) {
  // An operator kind that does not parse rejects the post. "any" becomes an empty selection (no
  // operator), while any other kind needs an operator that posted_condition found.
  if (!parse_operator_kind(form("optOperatorType"))) return std::nullopt;
  PostedCondition posted = posted_condition(form);
  if (posted.kind == OperatorKind::any) return LevelSelection{};
  if (posted.op == nullptr) return std::nullopt;
  return LevelSelection{posted.op, std::move(posted.values)};
}

// The Edit Group page of one level: its selection preset from the user's fixed selection,
// or else the stored one, and the items it can be limited to under the levels above.
void group_edit_page(host::Context& ctx, const SettingsTask& loaded, const std::vector<GroupLevel>& levels,
                     std::size_t chosen) {
  const std::string body = SettingsText::parse(loaded.text).body(SectionId::group_selection);
  std::vector<UpperSelection> stored = stored_selections(body, levels);
  // Only the levels before the chosen one narrow its candidates. chosen is below levels.size(),
  // since posted_level accepts only 0 to size - 1.
  const std::vector<UpperSelection> above(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(chosen));

  ConditionForm form{"Selected Group", levels[chosen].caption};
  const FixedSelectionUser user{ctx.session.text("PersonID"), ctx.session.flag("UserIsAppAdmin"),
                                ctx.session.text("ProfileConfiguration")};
  // The first level has no level above, so an empty key is passed.
  const std::string_view level_above = chosen > 0 ? std::string_view(levels[chosen - 1].key) : std::string_view();
  // A fixed selection for this user outranks the stored one and presets "is equal to" with the
  // fixed name.
  if (const std::optional<FixedValue> fixed = fixed_selection(ctx.db(), levels[chosen].key, level_above, user)) {
    form.kind = OperatorKind::comparison;
    form.op = find_operator(OperatorKind::comparison, "is equal to");
    form.values = {fixed->name};
  } else if (const Operator* op = stored[chosen].op) {
    form.kind = op->kind;
    form.op = op;
    form.values = stored[chosen].values;
  }
  const std::vector<std::string> candidates =
      level_candidates(ctx.db(), levels, chosen, above,
                       CandidateScope{ctx.session.text("OrganisationID"), ctx.session.flag("UserIsAppAdmin")});
  form.candidates = candidates;

  Writer w(ctx);
  frame::begin_page(w);
  condition_script(w, form);
  frame::begin_body(w);
  settings_page_top(w, "Edit Group", loaded.task, SettingsPage::group_selection);
  settings_form_to(w, host::URLFor(kEditItem, "OnSubmit"), loaded.task, "InputForm");
  // The chosen index is posted back as GroupID, so the submit handler's posted_level finds the
  // same level.
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupID\" VALUE=\"", chosen, "\">");
  level_fields(w, levels);
  reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  settings_prompt(w, kPrompt);
  condition_table(w, form);
  w.line(1, "</FORM>");
  frame::footer(w);
}

}  // namespace

void ReportTaskEditSettingsGroupSelection_UserEvent(host::Context& ctx, std::string_view event) {
  // Nothing is written when neither a task nor a template can be loaded.
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  const Template report = stored_template(ctx, *loaded);
  const std::string body = SettingsText::parse(loaded->text).body(SectionId::group_selection);

  Writer w(ctx);
  frame::page_head(w);
  settings_page_top(w, "Group Selection Settings", loaded->task, SettingsPage::group_selection);
  // The list posts to the edit page's UserEvent, which decides by the button pressed.
  settings_form_to(w, host::URLFor(kEditItem, loaded->task.event()), loaded->task, "InputForm");
  level_fields(w, report.levels);
  reports::submit_buttons(w, {{"Edit", "btnModify"}, {"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  settings_prompt(w, kPrompt);
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Select Group:");
  w.line(6, "<SELECT NAME=\"GroupID\" SIZE=\"1\">");
  // Option values are level indices, read back by posted_level.
  for (std::size_t i = 0; i < report.levels.size(); ++i)
    w.line(7, "<OPTION VALUE=\"", i, "\">", report.levels[i].caption, "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  reports::form_table_end(w);
  selection_table(w, body, report.levels);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskEditSettingsGroupSelectionEdit_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = reports::parse_task_event(event);
  if (!task) {
    ctx.redirect(host::URLFor("Report"));
    return;
  }
  // Apply moves on to the Top N sort page without storing anything. A post without Apply or Edit
  // counts as Cancel.
  if (!ctx.form()("btnApply").empty()) {
    go_to(ctx, SettingsPage::top_n_sort, *task);
    return;
  }
  if (ctx.form()("btnModify").empty()) {
    cancel_to_general(ctx, *task);
    return;
  }
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, task);
  if (!loaded) return;
  const Template report = stored_template(ctx, *loaded);
  // A missing or out-of-range GroupID returns to the level list.
  const std::optional<std::size_t> level = posted_level(ctx.form(), report.levels);
  if (!level) {
    go_to(ctx, SettingsPage::group_selection, *task);
    return;
  }
  group_edit_page(ctx, *loaded, report.levels, *level);
}

void ReportTaskEditSettingsGroupSelectionEdit_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx, SettingsPage::group_selection);
  if (!loaded) return;
  // The levels are the stored template's, not the ones the page carried back.
  const Template report = stored_template(ctx, *loaded);
  const std::optional<std::size_t> level = posted_level(ctx.form(), report.levels);
  const std::optional<LevelSelection> selection = posted_level_selection(ctx.form());
  // An unusable level or selection stores nothing and goes back to the list.
  if (!level || !selection) {
    go_to(ctx, SettingsPage::group_selection, loaded->task);
    return;
  }
  SettingsText settings = SettingsText::parse(loaded->text);
  // Only the group selection section is rewritten. The levels below the chosen one are cleared
  // there, since their candidates depend on it.
  settings.set_body(SectionId::group_selection,
                    body_with_selection(settings.body(SectionId::group_selection), report.levels, *level, *selection));
  store_settings(ctx, loaded->task, settings);
  // After storing, the list is shown again with the new selection.
  go_to(ctx, SettingsPage::group_selection, loaded->task);
}

}  // namespace corvane::settings
