// The settings pages that deal with the report template itself: the choice of template,
// the sections it shows, and, for call reports, the country map.
#include <array>

#include "data/text.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "settings/countries.h"
#include "settings/group_selection.h"
#include "settings/operators.h"
#include "settings/settings_pages.h"
#include "settings/task_settings.h"
#include "settings/templates.h"

namespace corvane::settings {
namespace {

using frame::Html;
using frame::Writer;
using reports::TaskRef;

// The key under which the template's description is stored, beside its style line, in the template
// section of the settings.
inline constexpr std::string_view kTemplateDescriptionKey = "Template Style Description";
inline constexpr std::string_view kCountryKey = "Country ID";
// The default map has two spellings: "(Default)" is the option's value and caption in the form,
// and "<Default>" is what is stored. The mapping submit turns the first into the second, and the
// mapping page reads the second back to select the first.
inline constexpr std::string_view kDefaultMap = "(Default)";
inline constexpr std::string_view kStoredDefaultMap = "<Default>";

// The Template submit goes on only when "btnApply" is posted, so Cancel or any other post goes
// back to the general page.
void apply_cancel(Writer& w) { reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}}); }

// The "[Group Selection]" of a new template: a block per level, with the level's fixed
// selection where the user has one.
std::string group_selection_body(host::Context& ctx, const Template& report) {
  // fixed_selection gives nothing for an application administrator, so such a user gets an empty
  // block at every level.
  const FixedSelectionUser user{ctx.session.text("PersonID"), ctx.session.flag("UserIsAppAdmin"),
                                ctx.session.text("ProfileConfiguration")};
  // Looked up once, on the first call, and shared by every block that has a fixed value.
  static const Operator& kIsEqualTo = *find_operator(OperatorKind::comparison, "is equal to");
  std::string body;
  // The key of the last level that had a key; empty for the first. fixed_selection needs it for
  // kinds that are fixed only beneath the "Organisation" level.
  std::string_view above;
  for (const GroupLevel& level : report.levels) {
    if (level.key.empty()) continue;
    if (const std::optional<FixedValue> value = fixed_selection(ctx.db(), level.key, above, user)) {
      // A fixed value becomes an "is equal to" selection of its name.
      body += selection_block(level.key, LevelSelection{&kIsEqualTo, {value->name}});
    } else {
      body += empty_block(level.key);
    }
    // Levels skipped for an empty key leave this unchanged, so it always names the nearest keyed
    // level above.
    above = level.key;
  }
  return body;
}

// The trailing space lets the attribute sit straight before the next one, as in "<INPUT CHECKED
// TYPE=...".
Html checked_if(bool on) { return Html(on ? "CHECKED " : ""); }

// The four flags of a section: from its stored line when it has one, else the template's.
std::array<bool, 4> section_flags(const Section& section, const std::vector<Setting>& stored) {
  const std::string key = section_key(section);
  for (const Setting& setting : stored) {
    if (!data::same_text(setting.key, key)) continue;
    std::array<bool, 4> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = i < setting.value.size() && setting.value[i] == '1';
    return flags;
  }
  // This order (shown, keep together, new page before, new page after) must match kFlagLetters and
  // the strings written by the Sections submit.
  return {section.shown, section.keep_together, section.new_page_before, section.new_page_after};
}

// Each letter is appended to a section's field prefix to name one checkbox. For a group header
// whose key is "SectionGH1", the prefix is "XGH1" and the boxes are "XGH1S", "XGH1K", "XGH1B" and
// "XGH1A".
inline constexpr std::array<char, 4> kFlagLetters = {'S', 'K', 'B', 'A'};

std::string area_label(Area area) {
  for (const AreaInfo& info : kAreas) {
    if (info.area == area) return std::string(info.label);
  }
  // An area missing from kAreas shows an empty cell.
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Template

void ReportTaskEditSettingsTemplate_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = reports::parse_task_event(event);
  // A task that is not in the event, or that cannot be loaded, gets the not-found page.
  const std::optional<SettingsTask> loaded = task ? load_settings_task(ctx, *task) : std::nullopt;
  if (!loaded) {
    reports::task_not_found_page(ctx, "Template Settings", task);
    return;
  }
  const std::string style = stored_template_style(loaded->text);
  // The standard template, when the class has one, comes first, followed by the class's files in
  // name order.
  const std::vector<TemplateFile> files = task_templates(ctx.app_folder(), task->class_id.digits);

  Writer w(ctx);
  frame::page_head(w);
  settings_page_top(w, "Template Settings", *task, SettingsPage::template_style);
  settings_form_head(w, SettingsPage::template_style, *task);
  apply_cancel(w);
  if (files.empty()) {
    frame::info_message(w, "There are currently no templates available for selection for this report.");
  } else {
    settings_prompt(w, "Select a report definition template to use for this report:");
    reports::form_table_head(w, {"20%", "80%"});
    reports::form_row_begin(w, "Template:");
    w.line(6, "<SELECT NAME=\"TemplateID\" SIZE=\"1\">");
    for (const TemplateFile& file : files) {
      // An option is selected when the stored style contains its file name, letter case aside. The
      // style was stored as kTemplateStylePrefix followed by the file name.
      const bool chosen = data::lower_case(style).find(data::lower_case(file.file_name)) != std::string::npos;
      w.line(7, "<OPTION ", Html(chosen ? "SELECTED " : ""), "VALUE=\"", file.file_name, "\">", file.description,
             "</OPTION>");
    }
    w.line(6, "</SELECT>");
    reports::form_row_end(w);
    reports::form_table_end(w);
  }
  // The form is closed even when it holds only the buttons.
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskEditSettingsTemplate_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = reports::posted_task(ctx.form());
  if (!task) {
    // Without a task in the post there is nothing to return to, so the user is sent to the report
    // page.
    ctx.redirect(host::URLFor("Report"));
    return;
  }
  if (ctx.form()("btnApply").empty()) {
    cancel_to_general(ctx, *task);
    return;
  }
  // Without the right to change the class, nothing is stored.
  if (!reports::may_change(ctx, task->class_id)) return;
  // The name is a path: only one of the report class's own template files is taken.
  const std::optional<TemplateFile> file =
      find_task_template(ctx.app_folder(), task->class_id.digits, ctx.form()("TemplateID"));
  // An unknown file name, or a task that no longer loads, goes back to the template page with
  // nothing stored.
  if (!file || !load_settings_task(ctx, *task)) {
    go_to(ctx, SettingsPage::template_style, *task);
    return;
  }
  // A template that cannot be opened or parsed has no levels, so the group selection below comes
  // out empty.
  const Template report = open_task_template(ctx.app_folder(), task->class_id.digits, file->file_name);

  // A new template starts the settings afresh: every other section is left behind.
  SettingsText settings;
  std::string template_body;
  append_setting(template_body, kTemplateDescriptionKey, file->description);
  append_setting(template_body, kTemplateStyleKey, std::string(kTemplateStylePrefix) + file->file_name);
  settings.set_body(SectionId::template_style, std::move(template_body));
  // The group selection is built from the new template's levels, not from any stored one.
  settings.set_body(SectionId::group_selection, group_selection_body(ctx, report));
  store_settings(ctx, *task, settings);
  // After choosing a template, the user moves on to its sections.
  go_to(ctx, SettingsPage::sections, *task);
}

// ---------------------------------------------------------------------------------------------
// Sections

void ReportTaskEditSettingsSections_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  // Nothing is written when neither a task nor a template can be found.
  if (!loaded) return;
  const Template report = stored_template(ctx, *loaded);
  const std::vector<Setting> stored = read_settings(read_section(loaded->text, SectionId::sections));

  Writer w(ctx);
  frame::page_head(w);
  settings_page_top(w, "Sections Settings", loaded->task, SettingsPage::sections);
  settings_form_head(w, SettingsPage::sections, loaded->task);
  reports::submit_buttons(w, {{"Reset", "btnReset"}, {"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  settings_prompt(w, "Check the sections you wish to view.  Unchecking a section will hide it in the report:");
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  // The second header is blank to match the empty cell written for each row below.
  for (std::string_view head : {"Area:", "", "Group:", "Section:", "Keep Together:", "New Page Before:",
                                "New Page After:", "Description:"})
    w.line(5, "<TH ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">", head, "</FONT></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
  // Sections are sorted by area and then by group; sections of the same place keep their template
  // order.
  for (const Section* section : sections_in_page_order(report)) {
    const std::array<bool, 4> flags = section_flags(*section, stored);
    const std::string prefix = section_field_prefix(*section);
    const auto box = [&](std::size_t flag) {
      w.line(6, "<INPUT ", checked_if(flags[flag]), "TYPE=\"CHECKBOX\" NAME=\"", prefix + kFlagLetters[flag],
             "\" VALUE=\"1\">");
    };
    w.line(4, "<TR>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", area_label(section->area), "</FONT></TD>");
    w.line(5, "<TD></TD>");
    // Group 0 means a section outside the group areas, whose group cell stays empty.
    if (section->group > 0) {
      w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", section->group, "</FONT></TD>");
    } else {
      w.line(5, "<TD></TD>");
    }
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">");
    // The "shown" box sits with the section's name; the other three flags get their own columns.
    box(0);
    w.line(6, section->name);
    w.line(5, "</FONT></TD>");
    for (std::size_t flag = 1; flag < kFlagLetters.size(); ++flag) {
      w.line(5, "<TD>");
      box(flag);
      w.line(5, "</TD>");
    }
    // Only "CHART", "MAP" or "CROSS-TAB" at the start of a section's text gives a description;
    // anything else leaves the cell empty.
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", section_description(*section), "</FONT></TD>");
    w.line(4, "</TR>");
  }
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskEditSettingsSections_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = reports::posted_task(ctx.form());
  // Cancel is checked before the right to change, so any user can leave the page.
  if (task && !ctx.form()("btnCancel").empty()) {
    cancel_to_general(ctx, *task);
    return;
  }
  if (task && !reports::may_change(ctx, task->class_id)) return;
  // A post without a task still reaches settings_task_or_template, and nothing happens when it
  // finds nothing.
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, task);
  if (!loaded) return;
  std::string body;
  // Reset stores no lines, so that the template's own settings apply again.
  if (ctx.form()("btnReset").empty()) {
    const Template report = stored_template(ctx, *loaded);
    for (const Section* section : sections_in_page_order(report)) {
      const std::string prefix = section_field_prefix(*section);
      std::string flags;
      // An unchecked box is not posted, so it reads as '0'. With only "shown" and "new page after"
      // checked, the line is "1001".
      for (char letter : kFlagLetters) flags += ctx.form()(prefix + letter).empty() ? '0' : '1';
      append_setting(body, section_key(*section), flags);
    }
  }
  // Only the sections body is replaced; the other sections of the stored text are kept.
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::sections, std::move(body));
  store_settings(ctx, loaded->task, settings);
  // The next settings page is the date page.
  go_to(ctx, SettingsPage::date, loaded->task);
}

// ---------------------------------------------------------------------------------------------
// Mapping

void ReportTaskEditSettingsMapping_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  if (!loaded) return;
  // Only call reports show a map.
  if (!has_mapping(loaded->task.class_id.digits)) {
    // Other classes skip this page and land on the sections page.
    go_to(ctx, SettingsPage::sections, loaded->task);
    return;
  }
  // With no stored country, the default map is selected.
  const std::string stored =
      find_setting(read_section(loaded->text, SectionId::mapping), kCountryKey).value_or(std::string(kStoredDefaultMap));

  Writer w(ctx);
  frame::page_head(w);
  settings_page_top(w, "Mapping Settings", loaded->task, SettingsPage::mapping);
  settings_form_head(w, SettingsPage::mapping, loaded->task);
  apply_cancel(w);
  settings_prompt(w, "Select the country map you want the report to display.  The default is a world map:");
  reports::form_table_head(w, {"20%", "80%"});
  reports::form_row_begin(w, "Country:");
  w.line(6, "<SELECT NAME=\"CountryID\" SIZE=\"1\">");
  w.line(7, "<OPTION ", Html(data::same_text(stored, kStoredDefaultMap) ? "SELECTED " : ""), "VALUE=\"", kDefaultMap,
         "\">", kDefaultMap, "</OPTION>");
  // A country's option is selected when its code matches the stored value, letter case aside.
  for (const Country& country : kCountries)
    w.line(7, "<OPTION ", Html(data::same_text(stored, country.code) ? "SELECTED " : ""), "VALUE=\"", country.code,
           "\">", country.name, "</OPTION>");
  w.line(6, "</SELECT>");
  reports::form_row_end(w);
  reports::form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskEditSettingsMapping_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx);
  if (!loaded) return;
  const std::string posted = ctx.form()("CountryID");
  std::string code;
  // The posted value must equal "(Default)" exactly.
  if (posted == kDefaultMap) {
    code = kStoredDefaultMap;
  } else if (const Country* country = find_country(posted)) {
    code = country->code;
  } else {
    // Only a map of the list is stored.
    go_to(ctx, SettingsPage::mapping, loaded->task);
    return;
  }
  std::string body;
  append_setting(body, kCountryKey, code);
  SettingsText settings = SettingsText::parse(loaded->text);
  settings.set_body(SectionId::mapping, std::move(body));
  store_settings(ctx, loaded->task, settings);
  // After the map, the next settings page is the addition adjustment page.
  go_to(ctx, SettingsPage::addition_adjustment, loaded->task);
}

}  // namespace corvane::settings
