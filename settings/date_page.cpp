// The Date page: the range of dates a report covers, a range given on the page or a named
// one, and the days of the week it is limited to.
#include <array>
#include <charconv>

#include "data/datetime.h"
#include "data/text.h"
#include "frame/date_picker.h"
#include "frame/page_frame.h"
#include "settings/date_kinds.h"
#include "settings/settings_pages.h"
#include "settings/task_settings.h"

namespace corvane::settings {
namespace {

using data::DateTime;
using frame::PickerId;
using frame::PickerKind;
using frame::Writer;

// posted_choice reads these pickers back from fields named by the id followed by "Value", so an id
// here and the name there must change together.
inline constexpr PickerId kFromDate = {"DTPickerDate0", PickerKind::date};
inline constexpr PickerId kFromTime = {"DTPickerTime0", PickerKind::time};
inline constexpr PickerId kToDate = {"DTPickerDate1", PickerKind::date};
inline constexpr PickerId kToTime = {"DTPickerTime1", PickerKind::time};

// Sunday first, in the order of days and of the check boxes chkDay1 to chkDay7.
inline constexpr std::array<std::string_view, 7> kDayLetters = {"S", "M", "T", "W", "T", "F", "S"};

// What the page shows, and what its post stores.
struct DateChoice {
  // An index into kDateKinds; 0 means from and to are the ones given on the page.
  int kind = 0;
  DateTime from;
  DateTime to;
  bool specify_days = false;
  // Stored as a seven-character string of '1' and '0'.
  std::array<bool, 7> days = {true, true, true, true, true, true, true};  // Sunday first
};

// Kind 0 covering today from 00:00:00 to 23:59:59, all days on and the day limit off; read_choice
// and posted_choice start from these values.
DateChoice default_choice() {
  DateChoice choice;
  const DateTime today = DateTime::now().date_only();
  choice.from = today;
  choice.to = today.add_seconds(86399);
  return choice;
}

bool positive(std::string_view text) {
  int value = 0;
  const std::string_view trimmed = data::trim(text);
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // from_chars stops at the first non-digit, so "3a" counts as positive, while "0", "" and "yes"
  // do not.
  return ec == std::errc() && value > 0;
}

// The page's values from the stored "[Date]" body, over the defaults.
DateChoice read_choice(std::string_view body) {
  DateChoice choice = default_choice();
  // Keys that are missing keep their defaults; a key given twice takes its last value.
  for (const Setting& setting : read_settings(body)) {
    if (data::same_text(setting.key, kDateKey)) {
      bool named = false;
      for (const DateKind& kind : kDateKinds) {
        if (kind.id > 0 && data::same_text(setting.value, kind.name)) {
          choice.kind = kind.id;
          named = true;
        }
      }
      if (named) continue;
      // "Between yyyy-mm-dd hh:nn:ss and yyyy-mm-dd hh:nn:ss", read by its positions.
      choice.kind = 0;
      // The positions 8 and 32 follow "Between " and " and ", but the words themselves are not
      // checked; an end that cannot be read keeps its default.
      if (const auto from = date_time_at(setting.value, 8)) choice.from = *from;
      if (const auto to = date_time_at(setting.value, 32)) choice.to = *to;
    } else if (data::same_text(setting.key, kSpecifyDaysKey)) {
      choice.specify_days = positive(setting.value);
    } else if (data::same_text(setting.key, kDaysOfWeekKey)) {
      // A character from '1' to '9' turns a day on; a short value leaves the days past its end
      // off, so "1000001" keeps only Sunday and Saturday.
      for (std::size_t day = 0; day < choice.days.size(); ++day)
        choice.days[day] = day < setting.value.size() && setting.value[day] >= '1' && setting.value[day] <= '9';
    }
  }
  return choice;
}

std::string date_body(const DateChoice& choice) {
  std::string body;
  // Indexing is in range because read_choice and posted_choice only set ids from 0 to 23.
  const DateKind& kind = kDateKinds[static_cast<std::size_t>(choice.kind)];
  if (choice.kind == 0) {
    // The same form read_choice reads at positions 8 and 32 and resolve_date_range parses.
    std::string between = "Between ";
    between += choice.from.format("yyyy-mm-dd hh:nn:ss");
    between += " and ";
    between += choice.to.format("yyyy-mm-dd hh:nn:ss");
    append_setting(body, kDateKey, between);
  } else {
    append_setting(body, kDateKey, kind.name);
  }
  append_setting(body, kDateDescriptionKey, kind.description);
  append_setting(body, kSpecifyDaysKey, choice.specify_days ? "1" : "0");
  std::string days;
  for (bool on : choice.days) days += on ? '1' : '0';
  append_setting(body, kDaysOfWeekKey, days);
  return body;
}

// The posted choice; nothing when the kind is not one of the list, or a range lacks a
// date or time.
std::optional<DateChoice> posted_choice(const host::Form& form) {
  DateChoice choice = default_choice();
  // Anything that is not a whole number from 0 to 23 rejects the whole post.
  const std::optional<std::int64_t> kind =
      data::whole_number(form("DateTypeID"), 0, static_cast<std::int64_t>(kDateKinds.size()) - 1);
  if (!kind) return std::nullopt;
  choice.kind = static_cast<int>(*kind);
  // Only kind 0 reads the pickers. For a named kind, from and to keep today's defaults, which
  // date_body does not store.
  if (*kind == 0) {
    const auto from_date = frame::picked_date(form("DTPickerDate0Value"));
    const auto from_time = frame::picked_time_of_day(form("DTPickerTime0Value"));
    const auto to_date = frame::picked_date(form("DTPickerDate1Value"));
    const auto to_time = frame::picked_time_of_day(form("DTPickerTime1Value"));
    if (!from_date || !from_time || !to_date || !to_time) return std::nullopt;
    // The date plus the seconds of its time of day gives the moment.
    choice.from = from_date->add_seconds(*from_time);
    choice.to = to_date->add_seconds(*to_time);
  }
  // An unchecked box posts nothing, so a present, non-empty field means checked.
  choice.specify_days = !form("chkSpecifyDays").empty();
  for (std::size_t day = 0; day < choice.days.size(); ++day)
    choice.days[day] = !form("chkDay" + std::to_string(day + 1)).empty();
  return choice;
}

void date_page(host::Context& ctx, const SettingsTask& loaded, std::string_view message = {}) {
  const DateChoice choice = read_choice(read_section(loaded.text, SectionId::date));
  // The seconds since the moment's own midnight: 13:30:00 gives 48600, shown by the time picker.
  const DateTime from_time = DateTime::from_seconds(choice.from.seconds() - choice.from.date_only().seconds());
  const DateTime to_time = DateTime::from_seconds(choice.to.seconds() - choice.to.date_only().seconds());

  Writer w(ctx);
  frame::begin_page(w);
  frame::picker_script(w, {kFromDate, kFromTime, kToDate, kToTime});
  frame::begin_body(w);
  settings_page_top(w, "Date Settings", loaded.task, SettingsPage::date);
  // Set only when OnSubmit rejects a post.
  if (!message.empty()) frame::info_message(w, message);
  settings_form_head(w, SettingsPage::date, loaded.task, "InputForm");
  reports::submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  settings_prompt(w, "Enter a specific date period, or relative date range, for the records you wish to view:");
  reports::form_table_head(w, {"20%", "30%", "10%", "40%"});
  w.line(4, "<TR>");
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Select Date Period:</FONT></TD>");
  w.line(5, "<TD COLSPAN=\"3\">");
  w.line(6, "<SELECT NAME=\"DateTypeID\" SIZE=\"1\">");
  for (const DateKind& kind : kDateKinds)
    w.line(7, "<OPTION ", frame::Html(kind.id == choice.kind ? "SELECTED " : ""), "VALUE=\"", kind.id, "\">",
           kind.name, "</OPTION>");
  w.line(6, "</SELECT>");
  w.line(5, "</TD>");
  w.line(4, "</TR>");
  // Label, date picker, an empty spacer cell and time picker, filling the four columns of
  // form_table_head.
  const auto picker_row = [&](std::string_view label, PickerId date, PickerId time, const DateTime& day,
                              const DateTime& time_of_day) {
    w.line(4, "<TR>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", label, "</FONT></TD>");
    w.line(5, "<TD>");
    frame::picker(w, 6, date, day);
    w.line(5, "</TD>");
    w.line(5, "<TD></TD>");
    w.line(5, "<TD>");
    frame::picker(w, 6, time, time_of_day);
    w.line(5, "</TD>");
    w.line(4, "</TR>");
  };
  picker_row("From Date:", kFromDate, kFromTime, choice.from.date_only(), from_time);
  picker_row("To Date:", kToDate, kToTime, choice.to.date_only(), to_time);
  w.line(4, "<TR>");
  w.line(5, "<TD></TD>");
  w.line(5, "<TD COLSPAN=\"3\"><FONT FACE=\"Arial\" SIZE=\"2\"><INPUT TYPE=\"CHECKBOX\" NAME=\"chkSpecifyDays\" "
            "VALUE=\"1\"",
         frame::Html(choice.specify_days ? " CHECKED" : ""), ">Specify Certain Days of Week Only</FONT></TD>");
  w.line(4, "</TR>");
  w.line(4, "<TR>");
  w.line(5, "<TD></TD>");
  w.line(5, "<TD COLSPAN=\"3\"><FONT FACE=\"Arial\" SIZE=\"2\">");
  for (std::size_t day = 0; day < kDayLetters.size(); ++day)
    w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"chkDay", day + 1, "\" VALUE=\"1\"",
           frame::Html(choice.days[day] ? " CHECKED" : ""), ">", kDayLetters[day]);
  w.line(5, "</FONT></TD>");
  w.line(4, "</TR>");
  reports::form_table_end(w);
  w.line(1, "</FORM>");

  // Lists every kind with its description after the form has closed, so nothing in it is posted.
  w.line(1, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(2, "<THEAD>");
  w.line(3, "<TR>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=25%><FONT FACE=\"Arial\" SIZE=\"2\">Date Type:</FONT></TH>");
  w.line(4, "<TH ALIGN=\"LEFT\" WIDTH=75%><FONT FACE=\"Arial\" SIZE=\"2\">Comment:</FONT></TH>");
  w.line(3, "</TR>");
  w.line(2, "</THEAD>");
  w.line(2, "<TBODY>");
  for (const DateKind& kind : kDateKinds) {
    w.line(3, "<TR>");
    w.line(4, "<TD VALIGN=\"TOP\"><FONT FACE=\"Arial\" SIZE=\"2\">", kind.name, "</FONT></TD>");
    w.line(4, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", kind.description, "</FONT></TD>");
    w.line(3, "</TR>");
  }
  w.line(2, "</TBODY>");
  w.line(1, "</TABLE>");
  frame::footer(w);
}

}  // namespace

void ReportTaskEditSettingsDate_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<SettingsTask> loaded = settings_task_or_template(ctx, reports::parse_task_event(event));
  // With no task or template loaded, no page is written.
  if (!loaded) return;
  date_page(ctx, *loaded);
}

void ReportTaskEditSettingsDate_OnSubmit(host::Context& ctx) {
  const std::optional<SettingsTask> loaded = settings_post(ctx);
  if (!loaded) return;
  const std::optional<DateChoice> choice = posted_choice(ctx.form());
  if (!choice) {
    // The page shown again is built from the stored settings, not from the rejected post.
    date_page(ctx, *loaded, "The date range was not saved: choose a date period, and give both dates and times "
                            "of a range.");
    return;
  }
  SettingsText settings = SettingsText::parse(loaded->text);
  // Only the date section's body is replaced; the other sections are stored again as they were
  // parsed.
  settings.set_body(SectionId::date, date_body(*choice));
  store_settings(ctx, loaded->task, settings);
  go_to(ctx, SettingsPage::group_selection, loaded->task);
}

}  // namespace corvane::settings
