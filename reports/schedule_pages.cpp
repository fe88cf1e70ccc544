// The schedules of one task: the list, the form that adds one, the form that sets its
// timing, and the confirmation that deletes one. Every statement names the schedule, its
// task, the task's report class and the signed-on person.
#include <array>
#include <charconv>

#include "data/ids.h"
#include "data/text.h"
#include "frame/date_picker.h"
#include "frame/page_frame.h"
#include "host/dispatch.h"
#include "reports/reports.h"
#include "reports/schedule.h"
#include "reports/tasks.h"

namespace corvane::reports {
namespace {

using data::DateTime;
using frame::Html;
using frame::PickerId;
using frame::PickerKind;
using frame::Writer;
using host::URLFor;

// Ordered by name and then by Row ID, so schedules with the same name keep a fixed order in the
// list and in the table beside it.
inline constexpr std::string_view kSchedulesOfTask =
    "SELECT * FROM [Task Schedule] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? "
    "ORDER BY [Common Name], [Row ID]";
// The four placeholders come in the order that key_of builds; filtering on Person ID means each
// person reaches only their own schedules.
inline constexpr std::string_view kScheduleByKey =
    "SELECT * FROM [Task Schedule] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? "
    "AND [Task Schedule ID] = ?";
// A new row gets only its keys, organisation and name, and starts disabled; its timing columns are
// not set here, so schedule_of gives it today as its start and an open end until the edit page
// saves it.
inline constexpr std::string_view kInsertSchedule =
    "INSERT INTO [Task Schedule] ([Object Class ID], [Task ID], [Task Schedule ID], [Person ID], [Organisation ID], "
    "[Common Name], [Disable]) VALUES (?, ?, ?, ?, ?, ?, 1)";
// Keyed like kScheduleByKey, with the same key_of values.
inline constexpr std::string_view kDeleteSchedule =
    "DELETE FROM [Task Schedule] WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? "
    "AND [Task Schedule ID] = ?";
// Twelve SET placeholders and then four WHERE placeholders; ReportTaskScheduleEdit_OnSubmit lists
// its values in exactly this order and then appends key_of, so a change of column order here needs
// the same change there.
inline constexpr std::string_view kUpdateSchedule =
    "UPDATE [Task Schedule] SET [Common Name] = ?, [Disable] = ?, [Frequency Type] = ?, [Frequency Interval] = ?, "
    "[Frequency Subday Type] = ?, [Frequency Subday Interval] = ?, [Frequency Relative Interval] = ?, "
    "[Frequency Recurrence Factor] = ?, [Active Start Date and Time] = ?, [Active End Date and Time] = ?, "
    "[Next Run Date and Time] = ?, [Modified] = ? "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? AND [Task Schedule ID] = ?";
// A one-time schedule that has run is armed again by forgetting its last run.
inline constexpr std::string_view kRearmSchedule =
    "UPDATE [Task Schedule] SET [Last Run Date and Time] = NULL "
    "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? AND [Task Schedule ID] = ?";

// Shown by the edit and delete pages when the event does not parse or no row of this person's
// matches its key.
inline constexpr std::string_view kScheduleNotFound = "The schedule was not found: it may have been deleted.";

// ---------------------------------------------------------------------------------------------
// Identifiers

// One schedule as the pages name it: its task and its identifier.
struct ScheduleRef {
  TaskRef task;
  std::string schedule_id;
  // The task's event, then '+', then the schedule identifier; parse_schedule_event splits it again
  // at the last separator.
  std::string event() const {
    std::string event = task.event();
    event += '+';
    event += schedule_id;
    return event;
  }
};

// identifier "+" task "+" schedule; a followed link's '+' arrives as a blank.
std::optional<ScheduleRef> parse_schedule_event(std::string_view event) {
  // The last '+' or blank, because the task part holds separators of its own: for
  // identifier+task+schedule the split falls before the schedule.
  const std::size_t split = event.find_last_of("+ ");
  if (split == std::string_view::npos) return std::nullopt;
  std::optional<TaskRef> task = parse_task_event(event.substr(0, split));
  const std::string_view schedule_id = event.substr(split + 1);
  // The schedule identifier has to pass the same is_task_id check as a task identifier, or the
  // event is refused.
  if (!task || !is_task_id(schedule_id)) return std::nullopt;
  return ScheduleRef{std::move(*task), std::string(schedule_id)};
}

std::optional<ScheduleRef> posted_schedule_ref(const host::Form& form) {
  std::optional<TaskRef> task = posted_task(form);
  // TaskScheduleID comes from the hidden field that the edit and delete forms write, or from the
  // list's choice of record.
  std::string schedule_id = form("TaskScheduleID");
  if (!task || !is_task_id(schedule_id)) return std::nullopt;
  return ScheduleRef{std::move(*task), std::move(schedule_id)};
}

std::vector<data::Value> key_of(const ScheduleRef& ref, std::string_view person_id) {
  // Same order as the placeholders of kScheduleByKey, kDeleteSchedule, kRearmSchedule and the
  // WHERE part of kUpdateSchedule: class number, task, person, schedule.
  return {ref.task.class_id.number(), ref.task.task_id, std::string(person_id), ref.schedule_id};
}

// Every statement of these pages binds this PersonID, which keeps each person to their own tasks
// and schedules.
std::string person_of(const host::Context& ctx) { return ctx.session.text("PersonID"); }

std::optional<data::Record> find_schedule(host::Context& ctx, const ScheduleRef& ref) {
  return ctx.db().query_one(kScheduleByKey, key_of(ref, person_of(ctx)));
}

// A task counts as having a job server when its Target Job Server ID is not empty by fnIsEmptyId;
// the list offers its changing buttons only then, and each handler that adds or changes checks the
// task again.
bool has_job_server(const data::Record& task) { return !data::fnIsEmptyId(task["Target Job Server ID"]); }

// A schedule that was never edited starts today.
Schedule schedule_of(const data::Record& row) { return reports::schedule_of(row, DateTime::now().date_only()); }

// ---------------------------------------------------------------------------------------------
// Page pieces

void schedule_page_head(Writer& w, std::string_view heading, std::string_view item, const std::string& event,
                        const TaskRef& task) {
  // Shared by the list, add, edit and delete pages: the banner, then the task's navigation with
  // the schedules property page marked, using the current page's item and event.
  frame::banner(w, heading);
  task_navigation(w, task.class_id, TaskPage{item, event, "Edit"}, std::pair{task, PropertyPage::schedules});
  w.end_line();
}

void hidden_schedule_id(Writer& w, const ScheduleRef& ref) {
  // Read back by posted_schedule_ref on submit, so the edit and delete forms post the schedule
  // they were drawn for.
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskScheduleID\" VALUE=\"", ref.schedule_id, "\">");
}

// The attribute text begins with a blank so that it can follow the previous attribute directly;
// off gives an empty text.
Html checked_if(bool on) { return Html(on ? " CHECKED" : ""); }
Html selected_if(bool on) { return Html(on ? " SELECTED" : ""); }

std::string next_run_text(const data::Record& row) {
  const std::optional<DateTime> next = upcoming_run(row);
  // "None" for a row that upcoming_run says will not run.
  if (!next) return "None";
  return next->format("dddd d mmmm yyyy hh:nn:ss");
}

// The schedules of the list with what each does and when it runs next.
void schedule_table(Writer& w, const std::vector<data::Record>& rows) {
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  for (std::string_view heading : {"Schedule", "Enabled", "Description", "Next Run"})
    w.line(5, "<TH ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">", heading, "</FONT></TH>");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");
  for (const data::Record& row : rows) {
    // Uses today as the start of a schedule that was never edited, so its row reads like the edit
    // page shows it.
    const Schedule schedule = schedule_of(row);
    w.line(4, "<TR>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", row["Common Name"], "</FONT></TD>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", schedule.disabled ? "No" : "Yes", "</FONT></TD>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", schedule_description(schedule), "</FONT></TD>");
    w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", next_run_text(row), "</FONT></TD>");
    w.line(4, "</TR>");
  }
  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
}

// ---------------------------------------------------------------------------------------------
// The timing form

inline constexpr PickerId kOnceOffDate = {"DTPickerOnceOffActiveStartDate", PickerKind::date};
// The one-time, once-a-day and range-start pickers all show the same stored start time; only the
// one of the chosen shape is enabled and read back.
inline constexpr PickerId kOnceOffTime = {"DTPickerOnceOffActiveStartTimeOfDay", PickerKind::time};
inline constexpr PickerId kOnceTime = {"DTPickerOnceActiveStartTimeOfDay", PickerKind::time};
inline constexpr PickerId kStartTime = {"DTPickerActiveStartTimeOfDay", PickerKind::time};
inline constexpr PickerId kEndTime = {"DTPickerActiveEndTimeOfDay", PickerKind::time};
inline constexpr PickerId kStartDate = {"DTPickerActiveStartDate", PickerKind::date};
inline constexpr PickerId kEndDate = {"DTPickerActiveEndDate", PickerKind::date};

// Box i is posted as chkWeeklyFrequencyIntervali and stands for bit 1 << i, Sunday being bit 0, as
// runs_on reads the weekly mask.
inline constexpr std::array<std::string_view, 7> kDayBoxes = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The option value i is posted and mapped through kOrdinalBits at the same index: 2 gives bit 4,
// the third.
inline constexpr std::array<std::string_view, 5> kOrdinalTexts = {"1st", "2nd", "3rd", "4th", "Last"};
inline constexpr std::array<std::int64_t, 5> kOrdinalBits = {1, 2, 4, 8, kRelativeLast};
// Option i is stored as frequency_interval i + 1: 0 to 6 give 1 Sunday to 7 Saturday, then 7 gives
// kRelativeDay, 8 kRelativeWeekday and 9 kRelativeWeekendDay.
inline constexpr std::array<std::string_view, 10> kDayKinds = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                               "Thursday", "Friday", "Saturday", "Day",
                                                               "Weekday", "Weekend Day"};

// The limits of the number fields.
inline constexpr std::int64_t kMaxDays = 999;
// These limits and the refusal messages of posted_schedule spell the same numbers, so a change to
// one needs the other; 1439 minutes is one less than a whole day.
inline constexpr std::int64_t kMaxWeeksOrMonths = 99;
inline constexpr std::int64_t kMaxHours = 23;
inline constexpr std::int64_t kMaxMinutes = 24 * 60 - 1;

// The enabling of the controls by the shape chosen, on load and on every change of shape.
void enabling_script(Writer& w) {
  // fnChosen returns the value of the checked radio in a group, or an empty string; the values it
  // compares with must be the ones that posted_schedule reads.
  frame::script_begin(w);
  w.line(1, "function fnChosen(name) {");
  w.line(2, "var list = document.getElementsByName(name);");
  w.line(2, "for (var i = 0; i < list.length; i++) if (list[i].checked) return list[i].value;");
  w.line(2, "return \"\";");
  w.line(1, "}");
  w.line(1, "function subEnable(names, on) {");
  w.line(2, "for (var i = 0; i < names.length; i++) {");
  w.line(3, "var list = document.getElementsByName(names[i]);");
  w.line(3, "for (var j = 0; j < list.length; j++) list[j].disabled = !on;");
  w.line(2, "}");
  w.line(1, "}");
  w.line(1, "function subEnableControls() {");
  // optScheduleType is "2" for one time and "3" for recurring; optFrequencyType is "0" daily, "1"
  // weekly, "2" monthly.
  w.line(2, "var recurring = fnChosen(\"optScheduleType\") == \"3\";");
  w.line(2, "var frequency = fnChosen(\"optFrequencyType\");");
  w.line(2, "var monthly = fnChosen(\"optMonthlyFrequencyType\");");
  w.line(2, "var subday = fnChosen(\"optFrequencySubDay\");");
  // Browsers do not post disabled controls, so the controls of the shapes not chosen are left out
  // of the post.
  w.line(2, "subEnable([\"", kOnceOffDate.id, "\", \"", kOnceOffTime.id, "\"], !recurring);");
  w.line(2, "subEnable([\"optFrequencyType\", \"optFrequencySubDay\", \"", kStartDate.id,
         "\", \"chkActiveEndDate\"], recurring);");
  w.line(2, "subEnable([\"txtDailyFrequencyInterval\"], recurring && frequency == \"0\");");
  w.line(2, "subEnable([\"txtWeeklyFrequencyRecurrenceFactor\", \"chkWeeklyFrequencyInterval0\", "
            "\"chkWeeklyFrequencyInterval1\", \"chkWeeklyFrequencyInterval2\", \"chkWeeklyFrequencyInterval3\", "
            "\"chkWeeklyFrequencyInterval4\", \"chkWeeklyFrequencyInterval5\", \"chkWeeklyFrequencyInterval6\"], "
            "recurring && frequency == \"1\");");
  w.line(2, "subEnable([\"optMonthlyFrequencyType\", \"txtMonthlyFrequencyRecurrenceFactor\"], recurring && frequency "
            "== \"2\");");
  // optMonthlyFrequencyType "0" enables the day-of-month box and "1" the two relative lists.
  w.line(2, "subEnable([\"txtMonthlyFrequencyInterval\"], recurring && frequency == \"2\" && monthly == \"0\");");
  w.line(2, "subEnable([\"ComboMonthlyRelativeFrequencyRelativeInterval\", \"comboMonthlyRelativeFrequencyInterval\"], "
            "recurring && frequency == \"2\" && monthly == \"1\");");
  // optFrequencySubDay "0" enables the once-a-day time, "1" the interval, its unit and the start
  // and end times.
  w.line(2, "subEnable([\"", kOnceTime.id, "\"], recurring && subday == \"0\");");
  w.line(2, "subEnable([\"txtFrequencySubDayInterval\", \"comboFrequencySubDay\", \"", kStartTime.id, "\", \"",
         kEndTime.id, "\"], recurring && subday == \"1\");");
  // The end date picker is enabled only while the End date box is ticked; the box's own ONCLICK
  // calls this function again.
  w.line(2, "subEnable([\"", kEndDate.id, "\"], recurring && document.getElementsByName(\"chkActiveEndDate\")[0].checked);");
  w.line(1, "}");
  frame::script_end(w);
}

void radio(Writer& w, int depth, std::string_view name, std::string_view value, bool checked, std::string_view label) {
  // Each radio calls subEnableControls when clicked, so choosing another shape enables its
  // controls at once.
  w.line(depth, "<INPUT TYPE=\"RADIO\" NAME=\"", name, "\" VALUE=\"", value, "\"", checked_if(checked),
         " ONCLICK=\"subEnableControls()\">", label);
}

void number_box(Writer& w, int depth, std::string_view name, int size, std::int64_t value) {
  // The size serves as both width and MAXLENGTH, so 3 allows up to 999 days and 2 up to 99 weeks
  // or months; the post still checks each range.
  w.line(depth, "<INPUT TYPE=\"TEXT\" NAME=\"", name, "\" SIZE=\"", size, "\" MAXLENGTH=\"", size, "\" VALUE=\"", value,
         "\">");
}

// A stored number, or 1 where the schedule has none of that kind yet.
std::int64_t shown(bool stored, std::int64_t value) { return stored && value > 0 ? value : 1; }

void timing_controls(Writer& w, const Schedule& s) {
  const std::int64_t type = s.frequency_type;
  // The start's time of day as a DateTime on day 0: seconds of the start minus seconds of its
  // midnight, so 06:30 gives 23400.
  const DateTime start_time = DateTime::from_seconds(s.active_start.seconds() - s.active_start.date_only().seconds());
  const DateTime end_time = DateTime::from_seconds(s.active_end.seconds() - s.active_end.date_only().seconds());
  // The end carries the end time of day, so only its date is compared with open_end to tell an
  // open end.
  const bool open = s.active_end.date_only() == open_end();
  const bool relative = type == kFrequencyMonthlyRelative;

  w.line(2, "<FIELDSET>");
  w.line(3, "<LEGEND>");
  // A type of 0, as a row that was never edited holds, shows as one time.
  radio(w, 4, "optScheduleType", "2", type <= kFrequencyOnce, "One time");
  w.line(3, "</LEGEND>");
  w.line(3, "On Date");
  frame::picker(w, 3, kOnceOffDate, s.active_start.date_only());
  w.line(3, "At time:");
  frame::picker(w, 3, kOnceOffTime, start_time);
  w.line(2, "</FIELDSET>");

  w.line(2, "<FIELDSET>");
  w.line(3, "<LEGEND>");
  radio(w, 4, "optScheduleType", "3", type > kFrequencyOnce, "Recurring");
  w.line(3, "</LEGEND>");
  w.line(3, "<FIELDSET>");
  w.line(4, "<LEGEND>Schedule Type</LEGEND>");
  radio(w, 4, "optFrequencyType", "0", type == kFrequencyDaily, "Daily");
  w.line(4, "Every");
  // shown gives 1 when the schedule is of another type, so a weekly schedule opens with 1 in the
  // daily box, not its weekday mask.
  number_box(w, 4, "txtDailyFrequencyInterval", 3, shown(type == kFrequencyDaily, s.frequency_interval));
  w.line(4, "day(s)<BR>");
  // Weekly is also preselected when the type is one time or unset, so that a switch to Recurring
  // finds a shape already chosen.
  radio(w, 4, "optFrequencyType", "1", type == kFrequencyWeekly || type < 2, "Weekly");
  w.line(4, "Every");
  number_box(w, 4, "txtWeeklyFrequencyRecurrenceFactor", 2, shown(type == kFrequencyWeekly, s.recurrence_factor));
  w.line(4, "week(s) on:");
  for (std::size_t day = 0; day < kDayBoxes.size(); ++day) {
    const bool ticked = type == kFrequencyWeekly && (s.frequency_interval & (std::int64_t{1} << day)) != 0;
    w.line(4, "<INPUT TYPE=\"CHECKBOX\" NAME=\"chkWeeklyFrequencyInterval", day, "\" VALUE=\"1\"",
           checked_if(ticked), ">", kDayBoxes[day]);
  }
  w.line(4, "<BR>");
  radio(w, 4, "optFrequencyType", "2", type == kFrequencyMonthly || relative, "Monthly");
  w.line(4, "<BR>");
  // Day is preselected for monthly, one time and unset schedules alike, so only a monthly-relative
  // one shows The chosen.
  radio(w, 4, "optMonthlyFrequencyType", "0", type == kFrequencyMonthly || type < 2, "Day");
  number_box(w, 4, "txtMonthlyFrequencyInterval", 2, shown(type == kFrequencyMonthly, s.frequency_interval));
  w.line(4, "<BR>");
  radio(w, 4, "optMonthlyFrequencyType", "1", relative, "The");
  w.line(4, "<SELECT SIZE=\"1\" NAME=\"ComboMonthlyRelativeFrequencyRelativeInterval\">");
  for (std::size_t i = 0; i < kOrdinalTexts.size(); ++i)
    w.line(5, "<OPTION VALUE=\"", i, "\"", selected_if(relative && s.relative_interval == kOrdinalBits[i]), ">",
           kOrdinalTexts[i], "</OPTION>");
  w.line(4, "</SELECT>");
  w.line(4, "<SELECT SIZE=\"1\" NAME=\"comboMonthlyRelativeFrequencyInterval\">");
  for (std::size_t i = 0; i < kDayKinds.size(); ++i)
    w.line(5, "<OPTION VALUE=\"", i, "\"",
           selected_if(relative && s.frequency_interval == static_cast<std::int64_t>(i) + 1), ">", kDayKinds[i],
           "</OPTION>");
  w.line(4, "</SELECT>");
  w.line(4, "of every");
  number_box(w, 4, "txtMonthlyFrequencyRecurrenceFactor", 2,
             shown(type == kFrequencyMonthly || relative, s.recurrence_factor));
  w.line(4, "Month(s)");
  w.line(3, "</FIELDSET>");

  const bool every = s.subday_type == kSubdayMinutes || s.subday_type == kSubdayHours;
  w.line(3, "<FIELDSET>");
  w.line(4, "<LEGEND>Daily Frequency</LEGEND>");
  // A subday type of 0 or 1 shows as once a day, so a row that was never edited opens with Occurs
  // once.
  radio(w, 4, "optFrequencySubDay", "0", s.subday_type <= kSubdayOnce, "Occurs once ");
  w.line(4, "at:");
  frame::picker(w, 4, kOnceTime, start_time);
  w.line(4, "<BR>");
  radio(w, 4, "optFrequencySubDay", "1", every, "Occurs ");
  w.line(4, "every:");
  number_box(w, 4, "txtFrequencySubDayInterval", 5, shown(every, s.subday_interval));
  w.line(4, "<SELECT SIZE=\"1\" NAME=\"comboFrequencySubDay\">");
  // The posted values are "0" for hours and "1" for minutes; posted_schedule refuses any other
  // value.
  w.line(5, "<OPTION VALUE=\"0\"", selected_if(s.subday_type == kSubdayHours), ">Hour(s)</OPTION>");
  w.line(5, "<OPTION VALUE=\"1\"", selected_if(s.subday_type == kSubdayMinutes), ">Minute(s)</OPTION>");
  w.line(4, "</SELECT>");
  w.line(4, "Starting at:");
  frame::picker(w, 4, kStartTime, start_time);
  w.line(4, "Ending at");
  // With no stored range, the end picker offers 86399 seconds, 23:59:59, the last second of the
  // day.
  frame::picker(w, 4, kEndTime, every ? end_time : DateTime::from_seconds(86399));
  w.line(3, "</FIELDSET>");

  w.line(3, "<FIELDSET>");
  w.line(4, "<LEGEND>Duration</LEGEND>");
  w.line(4, "Starting Date");
  frame::picker(w, 4, kStartDate, s.active_start.date_only());
  // Unticked for an open end, and then the end date picker stays disabled.
  w.line(4, "<INPUT TYPE=\"CHECKBOX\" NAME=\"chkActiveEndDate\" VALUE=\"1\"", checked_if(!open),
         " ONCLICK=\"subEnableControls()\">End date:");
  frame::picker(w, 4, kEndDate, s.active_end.date_only());
  w.line(3, "</FIELDSET>");
  w.line(2, "</FIELDSET>");
}

void warning(Writer& w, std::string_view message) {
  w.line(0, "<P><IMG SRC=\"Resources/IMGS/MSG WARNING.PNG\" ALIGN=\"LEFT\"><B><I>", message, "</I></B></P>");
}

// Draws the row's stored timing, both for the first visit and when a post was refused; a non-empty
// message is shown as a warning above the form.
void edit_page(host::Context& ctx, const ScheduleRef& ref, const data::Record& row, std::string_view message = {}) {
  const Schedule schedule = schedule_of(row);
  Writer w(ctx);
  frame::begin_page(w);
  // The scripts are written before the body, because the body's ONLOAD calls subEnableControls and
  // every picker must be set up for it.
  frame::picker_script(w, {kOnceOffDate, kOnceOffTime, kOnceTime, kStartTime, kEndTime, kStartDate, kEndDate});
  enabling_script(w);
  frame::begin_body(w, "<BODY ONLOAD=\"subEnableControls()\">");
  schedule_page_head(w, "Edit Schedule", "ReportTaskScheduleEdit", ref.event(), ref.task);
  if (!message.empty()) warning(w, message);
  w.line(1, "<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"", URLFor("ReportTaskScheduleEdit", "OnSubmit"), "\">");
  // These three hidden fields carry the key that posted_schedule_ref rebuilds on submit.
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"ObjectClassID\" VALUE=\"", ref.task.class_id.digits, "\">");
  w.line(2, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"", ref.task.task_id, "\">");
  hidden_schedule_id(w, ref);
  submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/EDITTEXT.PNG\" ALIGN=\"LEFT\">Edit the schedule to automate the generation "
            "and delivery of the report:</P>");
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, "Schedule Name:");
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"CommonName\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"", row["Common Name"], "\">");
  form_row_end(w);
  form_row_begin(w, "Enabled:");
  w.line(6, "<INPUT TYPE=\"CHECKBOX\" NAME=\"Enabled\" VALUE=\"1\"", checked_if(!schedule.disabled), ">");
  form_row_end(w);
  w.line(4, "<TR>");
  w.line(5, "<TD></TD>");
  // The stored timing in words, under the name and the Enabled box.
  w.line(5, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">", schedule_description(schedule), "</FONT></TD>");
  w.line(4, "</TR>");
  form_table_end(w);
  timing_controls(w, schedule);
  w.line(1, "</FORM>");
  frame::footer(w);
}

// ---------------------------------------------------------------------------------------------
// The posted timing

struct PostedSchedule {
  std::string name;
  Schedule schedule;
};

// A posted schedule, or why it was refused.
struct Posted {
  // On success only schedule is set and refusal is empty; refuse sets only refusal.
  std::optional<PostedSchedule> schedule;
  std::string refusal;
};

Posted refuse(std::string_view reason) {
  std::string refusal = "The schedule was not saved: ";
  refusal += reason;
  return Posted{std::nullopt, std::move(refusal)};
}

// A whole number from the form within its limits.
std::optional<std::int64_t> posted_number(const host::Form& form, std::string_view name, std::int64_t low,
                                          std::int64_t high) {
  // data::whole_number receives the field's text and the bounds; the messages of posted_schedule
  // give each range as from low to high.
  return data::whole_number(form(name), low, high);
}

// The seconds of the day a time picker posted.
std::optional<std::int64_t> posted_time(const host::Form& form, PickerId picker) {
  // A picker posts its value in a field named after its id with "Value" appended, for example
  // DTPickerOnceActiveStartTimeOfDayValue.
  std::string field(picker.id);
  field += "Value";
  return frame::picked_time_of_day(form(field));
}

std::optional<DateTime> posted_date(const host::Form& form, PickerId picker) {
  std::string field(picker.id);
  field += "Value";
  return frame::picked_date(form(field));
}

// An unticked checkbox is not posted, so its field reads empty; any value at all counts as ticked.
bool ticked(const host::Form& form, std::string_view name) { return !form(name).empty(); }

bool posted_name_too_long(const std::string& name) {
  std::size_t characters = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted, so the name is measured in characters:
  // "é", two bytes, counts as one.
  for (char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters > kMaxCommonName;
}

// The columns of the posted controls. Only the controls of the chosen shape are read; a
// number outside its field's range, or a date or time that is missing, refuses the post.
Posted posted_schedule(const host::Form& form) {
  PostedSchedule posted;
  posted.name = form("CommonName");
  // A name of blanks only is refused, but the name is stored as posted, untrimmed.
  if (data::trim(posted.name).empty()) return refuse("the schedule needs a name.");
  if (posted_name_too_long(posted.name)) return refuse("the name is longer than 64 characters.");
  Schedule& s = posted.schedule;
  // The Enabled box posts "1"; anything else, including its absence, disables the schedule.
  s.disabled = form("Enabled") != "1";

  if (form("optScheduleType") == "2") {
    const std::optional<DateTime> date = posted_date(form, kOnceOffDate);
    const std::optional<std::int64_t> time = posted_time(form, kOnceOffTime);
    if (!date || !time) return refuse("the date and the time of the one run are needed.");
    // The interval stays 0, so next_run finds no run and upcoming_run shows the start; the end is
    // left open.
    s.frequency_type = kFrequencyOnce;
    s.subday_type = kSubdayOnce;
    s.active_start = date->add_seconds(*time);
    s.active_end = open_end();
    return Posted{std::move(posted), {}};
  }
  // Neither "2" nor "3" means the form was not posted from the edit page's radios.
  if (form("optScheduleType") != "3") return refuse("choose One time or Recurring.");

  const std::string frequency = form("optFrequencyType");
  if (frequency == "0") {
    const auto days = posted_number(form, "txtDailyFrequencyInterval", 1, kMaxDays);
    if (!days) return refuse("the number of days must be a whole number from 1 to 999.");
    s.frequency_type = kFrequencyDaily;
    s.frequency_interval = *days;
  } else if (frequency == "1") {
    const auto weeks = posted_number(form, "txtWeeklyFrequencyRecurrenceFactor", 1, kMaxWeeksOrMonths);
    if (!weeks) return refuse("the number of weeks must be a whole number from 1 to 99.");
    s.frequency_type = kFrequencyWeekly;
    s.recurrence_factor = *weeks;
    for (std::size_t day = 0; day < kDayBoxes.size(); ++day) {
      // With no day ticked the mask stays 0, which next_run treats as never due.
      if (ticked(form, "chkWeeklyFrequencyInterval" + std::to_string(day))) s.frequency_interval |= std::int64_t{1} << day;
    }
  } else if (frequency == "2") {
    const auto months = posted_number(form, "txtMonthlyFrequencyRecurrenceFactor", 1, kMaxWeeksOrMonths);
    if (!months) return refuse("the number of months must be a whole number from 1 to 99.");
    s.recurrence_factor = *months;
    if (form("optMonthlyFrequencyType") == "0") {
      const auto day = posted_number(form, "txtMonthlyFrequencyInterval", 1, 31);
      if (!day) return refuse("the day of the month must be a whole number from 1 to 31.");
      s.frequency_type = kFrequencyMonthly;
      s.frequency_interval = *day;
    } else if (form("optMonthlyFrequencyType") == "1") {
      const auto ordinal = posted_number(form, "ComboMonthlyRelativeFrequencyRelativeInterval", 0, 4);
      const auto kind = posted_number(form, "comboMonthlyRelativeFrequencyInterval", 0, 9);
      if (!ordinal || !kind) return refuse("choose the week and the day from the lists.");
      s.frequency_type = kFrequencyMonthlyRelative;
      // The range 0 to 4 keeps the index inside kOrdinalBits.
      s.relative_interval = kOrdinalBits[static_cast<std::size_t>(*ordinal)];
      // The list's index 0 to 9 becomes 1 to 10: 1 to 7 for Sunday to Saturday, 8 to 10 for the
      // day kinds.
      s.frequency_interval = *kind + 1;
    } else {
      return refuse("choose a day of the month, or a day of a week of the month.");
    }
  } else {
    return refuse("choose Daily, Weekly or Monthly.");
  }

  // Times of day in seconds, added to the start and end dates below; the end time stays 0 for a
  // schedule run once a day.
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
  const std::string subday = form("optFrequencySubDay");
  if (subday == "0") {
    const auto time = posted_time(form, kOnceTime);
    if (!time) return refuse("the time of day is needed.");
    s.subday_type = kSubdayOnce;
    start_time = *time;
  } else if (subday == "1") {
    const bool minutes = form("comboFrequencySubDay") == "1";
    if (!minutes && form("comboFrequencySubDay") != "0") return refuse("choose Hour(s) or Minute(s).");
    // The upper bound depends on the unit: 1439 for minutes, 23 for hours.
    const auto every = posted_number(form, "txtFrequencySubDayInterval", 1, minutes ? kMaxMinutes : kMaxHours);
    if (!every)
      return refuse(minutes ? "the interval must be a whole number of minutes from 1 to 1439."
                            : "the interval must be a whole number of hours from 1 to 23.");
    const auto from = posted_time(form, kStartTime);
    const auto to = posted_time(form, kEndTime);
    if (!from || !to) return refuse("the starting and ending times are needed.");
    // An equal start and end time is allowed and gives one run a day at that time.
    if (*to < *from) return refuse("the ending time must not be earlier than the starting time.");
    s.subday_type = minutes ? kSubdayMinutes : kSubdayHours;
    s.subday_interval = *every;
    start_time = *from;
    end_time = *to;
  } else {
    return refuse("choose Occurs once or Occurs every.");
  }

  const std::optional<DateTime> start_date = posted_date(form, kStartDate);
  if (!start_date) return refuse("the starting date is needed.");
  // Unticked, the end is open_end() plus the end time of day; timing_controls compares only its
  // date.
  std::optional<DateTime> end_date = open_end();
  if (ticked(form, "chkActiveEndDate")) end_date = posted_date(form, kEndDate);
  if (!end_date) return refuse("the end date is needed when End date is ticked.");
  s.active_start = start_date->add_seconds(start_time);
  s.active_end = end_date->add_seconds(end_time);
  return Posted{std::move(posted), {}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// List

void ReportTaskSchedule_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  // The task is looked up among the signed-on person's own; an event that does not parse, or a
  // task of someone else's, gives the not-found page.
  const std::optional<data::Record> row = task ? find_task(ctx.db(), *task, person_of(ctx)) : std::nullopt;
  if (!row) {
    task_not_found_page(ctx, "Report Schedule", task);
    return;
  }
  const bool job_server = has_job_server(*row);
  const std::vector<data::Record> schedules =
      ctx.db().query(kSchedulesOfTask, {task->class_id.number(), task->task_id, person_of(ctx)});

  Writer w(ctx);
  frame::page_head(w);
  schedule_page_head(w, "Report Schedule", "ReportTaskSchedule", task->event(), *task);
  task_form_head(w, "ReportTaskSchedule", task->class_id, task->task_id);
  w.line(2, "<P ALIGN=\"RIGHT\">");
  // Add needs a job server and the add right; Edit and Delete also need at least one schedule to
  // choose from.
  if (job_server && has_right(ctx, task->class_id, TaskRight::add))
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Add\" NAME=\"btnAddNew\">");
  if (job_server && !schedules.empty() && has_right(ctx, task->class_id, TaskRight::edit))
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Edit\" NAME=\"btnModify\">");
  if (job_server && !schedules.empty() && has_right(ctx, task->class_id, TaskRight::remove))
    w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Delete\" NAME=\"btnDelete\">");
  w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Apply\" NAME=\"btnApply\">");
  w.line(3, "<INPUT TYPE=\"SUBMIT\" VALUE=\"Cancel\" NAME=\"btnCancel\">");
  w.line(2, "</P>");
  if (!job_server) {
    frame::info_message(w, "No Job Server has been selected for this report.");
  } else if (schedules.empty()) {
    frame::info_message(w, "No schedules have been created for this report.");
  } else {
    w.line(2, "<P><IMG SRC=\"Resources/IMGS/TASK.PNG\" ALIGN=\"LEFT\">Provide a schedule to automate the generation "
              "and delivery of the report:</P>");
    w.line(2, "<BR>");
    // record_list posts the chosen row as TaskScheduleID, the field that
    // ReportTaskSchedule_OnSubmit reads.
    record_list(w, "Schedules:", "TaskScheduleID", schedules, "Task Schedule ID", "Common Name");
    schedule_table(w, schedules);
  }
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskSchedule_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = posted_task(ctx.form());
  if (!task) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  const auto pressed = [&](std::string_view name, std::string_view value) {
    return data::same_text(ctx.form()(name), value);
  };
  const std::string schedule_id = ctx.form()("TaskScheduleID");
  // A posted identifier that fails is_task_id leaves no schedule, so Edit and Delete do nothing
  // with it.
  const std::optional<ScheduleRef> schedule =
      is_task_id(schedule_id) ? std::optional<ScheduleRef>(ScheduleRef{*task, schedule_id}) : std::nullopt;

  // Schedules are kept only for a task of the person's that has a job server, as the list
  // offers them.
  const bool changes = pressed("btnAddNew", "Add") || pressed("btnModify", "Edit") || pressed("btnDelete", "Delete");
  if (changes) {
    const std::optional<data::Record> row = find_task(ctx.db(), *task, person_of(ctx));
    if (!row || !has_job_server(*row)) {
      ctx.redirect(URLFor("ReportTaskSchedule", task->event()));
      return;
    }
  }
  if (pressed("btnAddNew", "Add")) {
    if (has_right(ctx, task->class_id, TaskRight::add)) ctx.redirect(URLFor("ReportTaskScheduleAdd", task->event()));
    return;
  }
  // Edit goes on only with a chosen schedule and the edit right.
  if (pressed("btnModify", "Edit") && schedule) {
    if (has_right(ctx, task->class_id, TaskRight::edit))
      ctx.redirect(URLFor("ReportTaskScheduleEdit", schedule->event()));
    return;
  }
  if (pressed("btnDelete", "Delete") && schedule) {
    if (has_right(ctx, task->class_id, TaskRight::remove))
      ctx.redirect(URLFor("ReportTaskScheduleDelete", schedule->event()));
    return;
  }
  if (pressed("btnApply", "Apply")) {
    // A new task's set-up goes on with its report settings.
    ctx.redirect(URLFor("ReportTaskEditSettingsSections", task->event()));
    return;
  }
  // Edit or Delete without a chosen schedule reaches this point and returns to the list.
  if (changes) {
    ctx.redirect(URLFor("ReportTaskSchedule", task->event()));
    return;
  }
  // Cancel, or a post with no known button, goes back to the task list of the class.
  ctx.redirect(URLFor("ReportTask", task->class_id.digits));
}

// ---------------------------------------------------------------------------------------------
// Add

void ReportTaskScheduleAdd_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<TaskRef> task = parse_task_event(event);
  if (!task || !find_task(ctx.db(), *task, person_of(ctx))) {
    task_not_found_page(ctx, "Add Schedule", task);
    return;
  }
  Writer w(ctx);
  frame::page_head(w);
  schedule_page_head(w, "Add Schedule", "ReportTaskScheduleAdd", task->event(), *task);
  task_form_head(w, "ReportTaskScheduleAdd", task->class_id, task->task_id);
  submit_buttons(w, {{"Apply", "btnApply"}, {"Cancel", "btnCancel"}});
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/FOLDER NEW.PNG\" ALIGN=\"LEFT\">Add a schedule to automate the generation "
            "and delivery of the report:</P>");
  w.line(2, "<BR>");
  form_table_head(w, {"20%", "80%"});
  form_row_begin(w, "Schedule Name:");
  // MAXLENGTH stops most long names in the browser, but the submit handler checks the length
  // again.
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"CommonName\" SIZE=\"64\" MAXLENGTH=\"64\">");
  form_row_end(w);
  form_table_end(w);
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskScheduleAdd_OnSubmit(host::Context& ctx) {
  const std::optional<TaskRef> task = posted_task(ctx.form());
  if (!task) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  // No Apply means Cancel, which returns to the list without adding.
  if (ctx.form()("btnApply").empty()) {
    ctx.redirect(URLFor("ReportTaskSchedule", task->event()));
    return;
  }
  if (!has_right(ctx, task->class_id, TaskRight::add)) return;
  const std::string name = ctx.form()("CommonName");
  // A blank or too long name shows the add form again.
  if (data::trim(name).empty() || posted_name_too_long(name)) {
    ctx.redirect(URLFor("ReportTaskScheduleAdd", task->event()));
    return;
  }
  const std::optional<data::Record> row = find_task(ctx.db(), *task, person_of(ctx));
  // The task is read again, so a task removed, or one whose job server was cleared, since the form
  // was drawn gets no new schedule.
  if (!row || !has_job_server(*row)) {
    ctx.redirect(URLFor("ReportTaskSchedule", task->event()));
    return;
  }
  // fnNewId gives the new schedule its identifier; the same ScheduleRef then names it in the
  // redirect to the edit page.
  const ScheduleRef schedule{*task, data::fnNewId()};
  // An empty OrganisationID from the session is stored as null, not as an empty text.
  const std::string organisation = ctx.session.text("OrganisationID");
  ctx.db().execute(kInsertSchedule, {task->class_id.number(), task->task_id, schedule.schedule_id, person_of(ctx),
                                     organisation.empty() ? data::Value{data::null} : data::Value{organisation}, name});
  // The new schedule's timing is filled in at once.
  ctx.redirect(URLFor("ReportTaskScheduleEdit", schedule.event()));
}

// ---------------------------------------------------------------------------------------------
// Edit

void ReportTaskScheduleEdit_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<ScheduleRef> ref = parse_schedule_event(event);
  // The row has to match all four key values, including the signed-on person.
  const std::optional<data::Record> row = ref ? find_schedule(ctx, *ref) : std::nullopt;
  if (!row) {
    task_not_found_page(ctx, "Edit Schedule", ref ? std::optional<TaskRef>(ref->task) : std::nullopt,
                        kScheduleNotFound);
    return;
  }
  edit_page(ctx, *ref, *row);
}

void ReportTaskScheduleEdit_OnSubmit(host::Context& ctx) {
  const std::optional<ScheduleRef> ref = posted_schedule_ref(ctx.form());
  if (!ref) {
    ctx.redirect(URLFor("Report"));
    return;
  }
  // No Apply means Cancel, which returns to the list unchanged.
  if (ctx.form()("btnApply").empty()) {
    ctx.redirect(URLFor("ReportTaskSchedule", ref->task.event()));
    return;
  }
  if (!may_change(ctx, ref->task.class_id)) return;
  // Read again both to check that the schedule still exists and to compare its stored timing in
  // rearms.
  const std::optional<data::Record> row = find_schedule(ctx, *ref);
  if (!row) {
    ctx.redirect(URLFor("ReportTaskSchedule", ref->task.event()));
    return;
  }
  const Posted posted = posted_schedule(ctx.form());
  if (!posted.schedule) {
    // The stored schedule again, with what was wrong.
    edit_page(ctx, *ref, *row, posted.refusal);
    return;
  }
  const Schedule& s = posted.schedule->schedule;
  // One reading of the clock serves next_run, the Modified column and rearms, so all three agree.
  const DateTime now = DateTime::now();
  std::vector<data::Value> values = {posted.schedule->name,   data::value_of(s.disabled), s.frequency_type,
                                     s.frequency_interval,    s.subday_type,              s.subday_interval,
                                     s.relative_interval,     s.recurrence_factor,        s.active_start,
                                     s.active_end,            next_run(s, now),           now};
  // The key goes after the twelve SET values, to fill the four WHERE placeholders.
  for (data::Value& key : key_of(*ref, person_of(ctx))) values.push_back(std::move(key));
  {
    // The update and the re-arming run inside one transaction, which is committed only after both
    // statements.
    data::Transaction transaction(ctx.db());
    ctx.db().execute(kUpdateSchedule, values);
    // rearms compares the row's timing as schedule_of reads it, with today as the start of a row
    // never edited, against the timing just posted.
    if (rearms(schedule_of(*row), s, now)) ctx.db().execute(kRearmSchedule, key_of(*ref, person_of(ctx)));
    transaction.commit();
  }
  ctx.redirect(URLFor("ReportTaskSchedule", ref->task.event()));
}

// ---------------------------------------------------------------------------------------------
// Delete

void ReportTaskScheduleDelete_UserEvent(host::Context& ctx, std::string_view event) {
  const std::optional<ScheduleRef> ref = parse_schedule_event(event);
  // The schedule has to exist for this person before the confirmation is shown.
  if (!ref || !find_schedule(ctx, *ref)) {
    task_not_found_page(ctx, "Delete Schedule", ref ? std::optional<TaskRef>(ref->task) : std::nullopt,
                        kScheduleNotFound);
    return;
  }
  Writer w(ctx);
  frame::page_head(w);
  schedule_page_head(w, "Delete Schedule", "ReportTaskScheduleDelete", ref->event(), ref->task);
  task_form_head(w, "ReportTaskScheduleDelete", ref->task.class_id, ref->task.task_id);
  // Carries the schedule identifier, next to the task fields that task_form_head writes, for
  // ReportTaskScheduleDelete_OnSubmit.
  hidden_schedule_id(w, *ref);
  submit_buttons(w, {{"Yes", "btnYes"}, {"No", "btnNo"}});
  w.line(2, "<P><IMG SRC=\"Resources/IMGS/MSG WARNING.PNG\" ALIGN=\"LEFT\">Are you sure you want to delete this report "
            "schedule?</P>");
  w.line(1, "</FORM>");
  frame::footer(w);
}

void ReportTaskScheduleDelete_OnSubmit(host::Context& ctx) {
  const std::optional<ScheduleRef> ref = posted_schedule_ref(ctx.form());
  if (!ref) {
    const std::optional<TaskRef> task = posted_task(ctx.form());
    // A post without a valid schedule goes back to its task's list when the task part parses, and
    // otherwise to the home page.
    ctx.redirect(task ? URLFor("ReportTaskSchedule", task->event()) : URLFor("Report"));
    return;
  }
  // Only Yes deletes, and only with the remove right; No goes straight back to the list.
  if (!ctx.form()("btnYes").empty()) {
    if (!has_right(ctx, ref->task.class_id, TaskRight::remove)) return;
    ctx.db().execute(kDeleteSchedule, key_of(*ref, person_of(ctx)));
  }
  ctx.redirect(URLFor("ReportTaskSchedule", ref->task.event()));
}

}  // namespace corvane::reports
