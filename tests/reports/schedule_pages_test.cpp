// The schedule pages run in-process against a small database of each backend: the list,
// add, the timing form with every shape of schedule, and delete.
#include <gtest/gtest.h>

#include "frame/date_picker.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "reports/reports.h"
#include "reports/schedule.h"
#include "tests/reports/report_fixture.h"

namespace corvane::reports {
namespace {

using data::DateTime;
using host::URLFor;
using namespace testing;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Renders a date the way the date picker posts it, so forms carry the same text a browser would.
std::string date_serial(int y, unsigned m, unsigned d) {
  return frame::serial_text(frame::PickerKind::date, DateTime::from_parts(y, m, d));
}
// The date part is fixed at 1 January 2000; only the hour and minute vary between calls.
std::string time_serial(int h, int mi) {
  return frame::serial_text(frame::PickerKind::time, DateTime::from_parts(2000, 1, 1, h, mi));
}

// The fields a browser posts for a recurring schedule that runs once a day at 06:30 from
// 4 January 2027 without an end; each case changes what it needs.
Fields recurring(Fields changes) {
  // Recurring type 3 with frequency type 0 and sub-day type 0, so it runs once at the Once time;
  // the end date is the open-end serial with the end-date box left unticked.
  Fields fields = {{"CommonName", "Nightly"},
                   {"Enabled", "1"},
                   {"optScheduleType", "3"},
                   {"optFrequencyType", "0"},
                   {"txtDailyFrequencyInterval", "1"},
                   {"optFrequencySubDay", "0"},
                   {"DTPickerOnceActiveStartTimeOfDayValue", time_serial(6, 30)},
                   {"DTPickerActiveStartDateValue", date_serial(2027, 1, 4)},
                   {"DTPickerActiveEndDateValue", std::to_string(kOpenEndSerial)},
                   {"btnApply", "Apply"}};
  // Each change overwrites every field of that name or, if there is none, is appended:
  // recurring({{"txtDailyFrequencyInterval", "3"}}) keeps ten fields with the interval now 3,
  // while {{"chkActiveEndDate", "1"}} makes eleven.
  for (auto& [name, value] : changes) {
    bool replaced = false;
    for (auto& field : fields) {
      if (field.first == name) {
        field.second = value;
        replaced = true;
      }
    }
    if (!replaced) fields.emplace_back(name, value);
  }
  return fields;
}

// Each test starts with a task of kMe's that has a job server, because without one the list offers
// no schedules and the add post adds none.
class SchedulePages : public ReportFixture {
 protected:
  SchedulePages() {
    task_ = add_task(kMe, "Mine");
    // Without this job server the list page shows no Add button, as the first test checks.
    db()->execute("UPDATE [Task] SET [Target Job Server ID] = ? WHERE [Task ID] = ?", {kServerOslo, task_});
  }

  // Inserts a disabled schedule with no timing columns set, standing for one that was just added
  // and never edited; tests then drive the edit form to fill it in.
  std::string add_schedule(const std::string& person, const std::string& task, const std::string& name) {
    const std::string id = data::fnNewId();
    db()->execute(
        "INSERT INTO [Task Schedule] ([Object Class ID], [Task ID], [Task Schedule ID], [Person ID], "
        "[Organisation ID], [Common Name], [Disable]) VALUES (?, ?, ?, ?, ?, ?, 1)",
        {parse_class_id(kClass)->number(), task, id, person, kOrg, name});
    return id;
  }

  std::optional<data::Record> schedule_row(const std::string& id) {
    return db()->query_one("SELECT * FROM [Task Schedule] WHERE [Task Schedule ID] = ?", {id});
  }

  std::string task_event() const { return event_of(task_); }
  // Schedule pages take class, task and schedule: 15040614+<task id>+<schedule id>.
  std::string schedule_event(const std::string& schedule) const { return event_of(task_) + "+" + schedule; }

  // The hidden fields each schedule form posts to name the schedule it is for.
  Fields key(const std::string& schedule) const {
    return {{"ObjectClassID", std::string(kClass)}, {"TaskID", task_}, {"TaskScheduleID", schedule}};
  }

  void edit(const std::string& schedule, Fields fields) {
    Fields all = key(schedule);
    // Key fields come first, then the test's fields, matching the shape a browser posts.
    all.insert(all.end(), fields.begin(), fields.end());
    submit(ReportTaskScheduleEdit_OnSubmit, all);
  }

  std::string task_;
};

TEST_P(SchedulePages, TheListSaysWhatIsMissingAndShowsWhatEachScheduleDoes) {
  // With no schedules the list explains why and offers Add but not Edit.
  std::string page = event(ReportTaskSchedule_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "No schedules have been created for this report."));
  EXPECT_TRUE(contains(page, "NAME=\"btnAddNew\""));
  EXPECT_FALSE(contains(page, "NAME=\"btnModify\""));
  EXPECT_TRUE(contains(page, ">Report Schedule<"));
  // The breadcrumb links back to this list, its URL escaped as HTML.
  EXPECT_TRUE(contains(page, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF=" +
                                 host::html_escape(URLFor("ReportTaskSchedule", task_event())) +
                                 ">Schedules</A></I></B>"));

  // A name with angle brackets shows the option text is escaped; a schedule of kOther's on the
  // same task must stay off this person's list.
  const std::string schedule = add_schedule(kMe, task_, "Weekly <run>");
  add_schedule(kOther, task_, "Not mine");
  edit(schedule, recurring({{"CommonName", "Weekly <run>"},
                            {"optFrequencyType", "1"},
                            {"txtWeeklyFrequencyRecurrenceFactor", "2"},
                            {"chkWeeklyFrequencyInterval1", "1"},
                            {"chkWeeklyFrequencyInterval3", "1"},
                            {"chkWeeklyFrequencyInterval5", "1"}}));
  page = event(ReportTaskSchedule_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"" + schedule + "\">Weekly &lt;run&gt;</OPTION>"));
  EXPECT_FALSE(contains(page, "Not mine"));
  // The description is built from the stored weekly columns, with the days in week order.
  EXPECT_TRUE(contains(page, "Occurs every 2 week(s) on Monday, Wednesday, Friday, at 06:30:00"));
  const data::Record row = *schedule_row(schedule);
  // The list shows the next run that the edit stored, in the long date format.
  EXPECT_TRUE(contains(page, row.date("Next Run Date and Time")->format("dddd d mmmm yyyy hh:nn:ss")));
  EXPECT_TRUE(contains(page, "NAME=\"btnModify\""));
  EXPECT_TRUE(contains(page, "NAME=\"btnDelete\""));

  // Taking the job server away hides both Add and the existing schedules.
  db()->execute("UPDATE [Task] SET [Target Job Server ID] = NULL WHERE [Task ID] = ?", {task_});
  page = event(ReportTaskSchedule_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "No Job Server has been selected for this report."));
  EXPECT_FALSE(contains(page, "NAME=\"btnAddNew\""));
  EXPECT_FALSE(contains(page, schedule));
  // Without a job server a forged post adds nothing either.
  submit(ReportTaskScheduleAdd_OnSubmit,
         {{"ObjectClassID", std::string(kClass)}, {"TaskID", task_}, {"CommonName", "x"}, {"btnApply", "Apply"}});
  // The forged add is sent back to the list, and the count stays at the two rows inserted above.
  EXPECT_EQ(redirect(), URLFor("ReportTaskSchedule", task_event()));
  EXPECT_EQ(db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Schedule]")->integer("n"), 2);
}

TEST_P(SchedulePages, TheListButtonsLeadOnAndFollowTheRights) {
  const std::string schedule = add_schedule(kMe, task_, "One");
  const Fields key_fields = key(schedule);
  // Posts the schedule's key plus one button and returns where the handler sent the browser.
  const auto post = [&](std::string button, std::string value) {
    Fields fields = key_fields;
    fields.emplace_back(button, value);
    submit(ReportTaskSchedule_OnSubmit, fields);
    return redirect();
  };
  // Add and Apply lead to pages of the task, Edit and Delete to pages of the schedule, and Cancel
  // back to the reports of this class.
  EXPECT_EQ(post("btnAddNew", "Add"), URLFor("ReportTaskScheduleAdd", task_event()));
  EXPECT_EQ(post("btnModify", "Edit"), URLFor("ReportTaskScheduleEdit", schedule_event(schedule)));
  EXPECT_EQ(post("btnDelete", "delete"), URLFor("ReportTaskScheduleDelete", schedule_event(schedule)));
  EXPECT_EQ(post("btnApply", "Apply"), URLFor("ReportTaskEditSettingsSections", task_event()));
  EXPECT_EQ(post("btnCancel", "Cancel"), URLFor("ReportTask", kClass));

  // With the disk-by-category flag set to 1, the same buttons and the delete and edit posts give
  // no redirect and no page, and change nothing.
  session_.set("ProfileConfiguration", profile_with_group_flag('1'));
  EXPECT_EQ(post("btnAddNew", "Add"), "(none)");
  EXPECT_EQ(post("btnModify", "Edit"), "(none)");
  EXPECT_EQ(post("btnDelete", "Delete"), "(none)");
  submit(ReportTaskScheduleDelete_OnSubmit, [&] {
    Fields fields = key_fields;
    fields.emplace_back("btnYes", "Yes");
    return fields;
  }());
  EXPECT_TRUE(no_response());
  // The confirmed delete left the row in place.
  EXPECT_TRUE(schedule_row(schedule));
  edit(schedule, recurring({}));
  EXPECT_TRUE(no_response());
  // Frequency Type still reads 0 as inserted, so the refused edit wrote nothing.
  EXPECT_EQ(schedule_row(schedule)->integer("Frequency Type"), 0);
}

TEST_P(SchedulePages, AddingNeedsANameAndCreatesADisabledScheduleToEdit) {
  const Fields task_key = {{"ObjectClassID", std::string(kClass)}, {"TaskID", task_}};
  // Prefixes every post with the task's class and id, the key the add form carries.
  const auto post = [&](Fields more) {
    Fields fields = task_key;
    fields.insert(fields.end(), more.begin(), more.end());
    submit(ReportTaskScheduleAdd_OnSubmit, fields);
  };
  const std::string page = event(ReportTaskScheduleAdd_UserEvent, task_event());
  EXPECT_TRUE(contains(page, ">Add Schedule<"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"TEXT\" NAME=\"CommonName\" SIZE=\"64\" MAXLENGTH=\"64\">"));

  // Cancel returns to the list without inserting anything.
  post({{"CommonName", "x"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskSchedule", task_event()));
  // A name of only spaces counts as missing: the browser is sent back to the add page and no row
  // is written.
  post({{"CommonName", "   "}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskScheduleAdd", task_event()));
  EXPECT_EQ(db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Schedule]")->integer("n"), 0);

  // A valid name inserts one row owned by the signed-on person and organisation, disabled until
  // the edit form enables it, then opens that edit form.
  post({{"CommonName", "Month end"}, {"btnApply", "Apply"}});
  const data::Record row = *db()->query_one("SELECT * FROM [Task Schedule]");
  EXPECT_EQ(row.text("Common Name"), "Month end");
  EXPECT_EQ(row.integer("Disable"), 1);
  EXPECT_EQ(row.text("Person ID"), kMe);
  EXPECT_EQ(row.text("Organisation ID"), kOrg);
  EXPECT_EQ(row.integer("Object Class ID"), 15040614);
  EXPECT_EQ(redirect(), URLFor("ReportTaskScheduleEdit", schedule_event(row.text("Task Schedule ID"))));

  // A never-edited schedule shows One time, Weekly, Day and Occurs once at.
  const std::string form = event(ReportTaskScheduleEdit_UserEvent, schedule_event(row.text("Task Schedule ID")));
  for (const char* radio : {"NAME=\"optScheduleType\" VALUE=\"2\" CHECKED", "NAME=\"optFrequencyType\" VALUE=\"1\" CHECKED",
                            "NAME=\"optMonthlyFrequencyType\" VALUE=\"0\" CHECKED",
                            "NAME=\"optFrequencySubDay\" VALUE=\"0\" CHECKED"})
    EXPECT_TRUE(contains(form, radio)) << radio;
  // Enabled is unticked because the row was stored with Disable 1.
  EXPECT_FALSE(contains(form, "NAME=\"Enabled\" VALUE=\"1\" CHECKED"));

  // Another person's task gets no schedule.
  const std::string theirs = add_task(kOther, "Theirs");
  // Even with a job server, a task owned by kOther gets no schedule from kMe's post.
  db()->execute("UPDATE [Task] SET [Target Job Server ID] = ? WHERE [Task ID] = ?", {kServerOslo, theirs});
  submit(ReportTaskScheduleAdd_OnSubmit,
         {{"ObjectClassID", std::string(kClass)}, {"TaskID", theirs}, {"CommonName", "x"}, {"btnApply", "Apply"}});
  EXPECT_EQ(db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Schedule] WHERE [Task ID] = ?", {theirs})->integer("n"),
            0);
}

TEST_P(SchedulePages, EachShapeOfTheFormIsStoredInTheColumns) {
  // Each case pairs a posted form with the columns it must produce: type, interval, sub-day type
  // and interval, relative interval, recurrence factor, and start and end as ISO text.
  struct Case {
    const char* name;
    Fields fields;
    std::int64_t type, interval, subday, subday_interval, relative, factor;
    std::string start, end;
  };
  // The open end that cases without a ticked end date store; its time is midnight unless sub-day
  // fields supply an end time.
  const std::string open = "9999-12-31 00:00:00";
  // Stored values need not match what was posted: the last weekend day case posts 4 and 9 but
  // stores relative 16 and interval 10. With sub-day repeats the day's start and end times replace
  // the once time, so every 2 hours starts at 08:00 and its open end takes 18:00.
  const Case cases[] = {
      {"one time",
       {{"CommonName", "Once"}, {"Enabled", "1"}, {"optScheduleType", "2"},
        {"DTPickerOnceOffActiveStartDateValue", date_serial(2027, 3, 1)},
        {"DTPickerOnceOffActiveStartTimeOfDayValue", time_serial(9, 15)}, {"btnApply", "Apply"}},
       1, 0, 1, 0, 0, 0, "2027-03-01 09:15:00", open},
      {"every 3 days", recurring({{"txtDailyFrequencyInterval", "3"}}), 4, 3, 1, 0, 0, 0, "2027-01-04 06:30:00", open},
      {"weekly Mon Wed Fri every 2 weeks",
       recurring({{"optFrequencyType", "1"}, {"txtWeeklyFrequencyRecurrenceFactor", "2"},
                  {"chkWeeklyFrequencyInterval1", "1"}, {"chkWeeklyFrequencyInterval3", "on"},
                  {"chkWeeklyFrequencyInterval5", "1"}}),
       8, 42, 1, 0, 0, 2, "2027-01-04 06:30:00", open},
      {"weekly without a day", recurring({{"optFrequencyType", "1"}, {"txtWeeklyFrequencyRecurrenceFactor", "1"}}), 8, 0,
       1, 0, 0, 1, "2027-01-04 06:30:00", open},
      {"monthly on the 15th every 3 months",
       recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "0"}, {"txtMonthlyFrequencyInterval", "15"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "3"}}),
       16, 15, 1, 0, 0, 3, "2027-01-04 06:30:00", open},
      {"last weekend day of every month",
       recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "1"},
                  {"ComboMonthlyRelativeFrequencyRelativeInterval", "4"}, {"comboMonthlyRelativeFrequencyInterval", "9"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "1"}}),
       32, 10, 1, 0, 16, 1, "2027-01-04 06:30:00", open},
      {"2nd Tuesday every 2 months",
       recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "1"},
                  {"ComboMonthlyRelativeFrequencyRelativeInterval", "1"}, {"comboMonthlyRelativeFrequencyInterval", "2"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "2"}}),
       32, 3, 1, 0, 2, 2, "2027-01-04 06:30:00", open},
      {"every 30 minutes until an end date",
       recurring({{"optFrequencySubDay", "1"}, {"comboFrequencySubDay", "1"}, {"txtFrequencySubDayInterval", "30"},
                  {"DTPickerActiveStartTimeOfDayValue", time_serial(8, 0)},
                  {"DTPickerActiveEndTimeOfDayValue", time_serial(17, 0)}, {"chkActiveEndDate", "1"},
                  {"DTPickerActiveEndDateValue", date_serial(2027, 6, 30)}}),
       4, 1, 4, 30, 0, 0, "2027-01-04 08:00:00", "2027-06-30 17:00:00"},
      {"every 2 hours", recurring({{"optFrequencySubDay", "1"}, {"comboFrequencySubDay", "0"},
                                   {"txtFrequencySubDayInterval", "2"},
                                   {"DTPickerActiveStartTimeOfDayValue", time_serial(8, 0)},
                                   {"DTPickerActiveEndTimeOfDayValue", time_serial(18, 0)}}),
       4, 1, 8, 2, 0, 0, "2027-01-04 08:00:00", "9999-12-31 18:00:00"},
      // The end-date box unticked: the end date posted beside it does not count.
      {"end date unticked",
       recurring({{"DTPickerActiveEndDateValue", date_serial(2027, 6, 30)}}), 4, 1, 1, 0, 0, 0,
       "2027-01-04 06:30:00", open},
  };
  // A fresh schedule per case keeps one case's stored columns from leaking into the next.
  for (const Case& c : cases) {
    const std::string schedule = add_schedule(kMe, task_, c.name);
    edit(schedule, c.fields);
    // A saved edit goes back to the list of the task's schedules.
    EXPECT_EQ(redirect(), URLFor("ReportTaskSchedule", task_event())) << c.name;
    const data::Record row = *schedule_row(schedule);
    EXPECT_EQ(row.integer("Frequency Type"), c.type) << c.name;
    EXPECT_EQ(row.integer("Frequency Interval"), c.interval) << c.name;
    EXPECT_EQ(row.integer("Frequency Subday Type"), c.subday) << c.name;
    EXPECT_EQ(row.integer("Frequency Subday Interval"), c.subday_interval) << c.name;
    EXPECT_EQ(row.integer("Frequency Relative Interval"), c.relative) << c.name;
    EXPECT_EQ(row.integer("Frequency Recurrence Factor"), c.factor) << c.name;
    EXPECT_EQ(row.date("Active Start Date and Time")->iso(), c.start) << c.name;
    EXPECT_EQ(row.date("Active End Date and Time")->iso(), c.end) << c.name;
    // Every case posts Enabled 1, so each saved schedule is enabled.
    EXPECT_EQ(row.integer("Disable"), 0) << c.name;

    // The next run stored is the one computed at the moment of the edit.
    Schedule expected;
    expected.frequency_type = c.type;
    expected.frequency_interval = c.interval;
    expected.subday_type = c.subday;
    expected.subday_interval = c.subday_interval;
    expected.relative_interval = c.relative;
    expected.recurrence_factor = c.factor;
    expected.active_start = *DateTime::parse(c.start);
    expected.active_end = *DateTime::parse(c.end);
    EXPECT_EQ(row.date("Next Run Date and Time")->iso(), next_run(expected, *row.date("Modified")).iso()) << c.name;
  }
}

TEST_P(SchedulePages, NoNextRunIsStoredForDisabledOneTimeAndDaylessSchedules) {
  // Three forms that store no next run: a recurring schedule with Enabled empty, a one-time
  // schedule even with its start in 2099, and a weekly one with no day ticked.
  const Fields no_run[] = {
      recurring({{"Enabled", ""}}),
      {{"CommonName", "Once"}, {"Enabled", "1"}, {"optScheduleType", "2"},
       {"DTPickerOnceOffActiveStartDateValue", date_serial(2099, 3, 1)},
       {"DTPickerOnceOffActiveStartTimeOfDayValue", time_serial(9, 15)}, {"btnApply", "Apply"}},
      recurring({{"optFrequencyType", "1"}, {"txtWeeklyFrequencyRecurrenceFactor", "1"}}),
  };
  for (const Fields& fields : no_run) {
    const std::string schedule = add_schedule(kMe, task_, "x");
    edit(schedule, fields);
    // The absence of a next run is stored as the date 1899-12-30 00:00:00, not as NULL.
    EXPECT_EQ(schedule_row(schedule)->date("Next Run Date and Time")->iso(), "1899-12-30 00:00:00");
  }
  const std::string enabled = add_schedule(kMe, task_, "x");
  edit(enabled, recurring({}));
  // The plain daily form does get a next run and is stored enabled.
  EXPECT_TRUE(has_next_run(*schedule_row(enabled)->date("Next Run Date and Time")));
  EXPECT_EQ(schedule_row(enabled)->integer("Disable"), 0);
}

// A one-time schedule is stored without a next run: the list shows its start until it has
// run. Saving it again arms it once more when its start is still to come or its timing
// changed; saved unchanged after its run, it stays run.
TEST_P(SchedulePages, EditingAOneTimeScheduleThatRanArmsItAgainAndTheListShowsItsStart) {
  // Builds the one-time form for 1 March of the given year at the given hour and 15 minutes; an
  // empty enabled value posts the box unticked.
  const auto once = [](int year, int hour, std::string_view enabled = "1") {
    return Fields{{"CommonName", "Once"},
                  {"Enabled", std::string(enabled)},
                  {"optScheduleType", "2"},
                  {"DTPickerOnceOffActiveStartDateValue", date_serial(year, 3, 1)},
                  {"DTPickerOnceOffActiveStartTimeOfDayValue", time_serial(hour, 15)},
                  {"btnApply", "Apply"}};
  };
  // Looks for the start, wrapped in > and <, on a freshly rendered list page.
  const auto listed = [&](int year, int hour) {
    return contains(event(ReportTaskSchedule_UserEvent, task_event()),
                    ">" + DateTime::from_parts(year, 3, 1, hour, 15).format("dddd d mmmm yyyy hh:nn:ss") + "<");
  };
  // Stands for a runner having run the schedule: only Last Run is set, to now.
  const auto has_run = [&](const std::string& schedule) {
    db()->execute("UPDATE [Task Schedule] SET [Last Run Date and Time] = ? WHERE [Task Schedule ID] = ?",
                  {DateTime::now(), schedule});
  };
  const auto last_run_cleared = [&](const std::string& schedule) {
    return schedule_row(schedule)->is_null("Last Run Date and Time");
  };
  const std::string schedule = add_schedule(kMe, task_, "Once");

  // A start still to come: listed, and armed again by every save after a run.
  edit(schedule, once(2099, 9));
  EXPECT_TRUE(listed(2099, 9));
  has_run(schedule);
  EXPECT_FALSE(listed(2099, 9)) << "a one-time schedule that ran has no next run";
  edit(schedule, once(2099, 9));
  // Saving again clears Last Run, so the schedule is due once more.
  EXPECT_TRUE(last_run_cleared(schedule));
  EXPECT_TRUE(listed(2099, 9));

  // A start that has passed: the save that changes it arms it (the runner runs it at once);
  // saved unchanged after its run, it stays run.
  edit(schedule, once(2020, 9));
  // Moving the start into the past changes the timing, so Last Run is cleared even though the
  // start has passed.
  EXPECT_TRUE(last_run_cleared(schedule));
  EXPECT_TRUE(listed(2020, 9)) << "due, and waiting for a runner";
  has_run(schedule);
  edit(schedule, once(2020, 9));
  // Saved unchanged after a run, Last Run stays set and the list no longer shows the start.
  EXPECT_FALSE(last_run_cleared(schedule));
  EXPECT_FALSE(listed(2020, 9));
  edit(schedule, once(2020, 10));
  // Changing only the hour from 9 to 10 counts as new timing and arms the schedule again.
  EXPECT_TRUE(last_run_cleared(schedule));
  EXPECT_TRUE(listed(2020, 10));

  // A disabled one-time schedule does not run, and the list says so.
  edit(schedule, once(2099, 9, ""));
  EXPECT_FALSE(listed(2099, 9));
}

TEST_P(SchedulePages, NumbersOutsideTheirRangesAreRefusedWithAMessage) {
  const std::string schedule = add_schedule(kMe, task_, "Kept");
  // A valid daily schedule is stored first so each refused post can be checked against it.
  edit(schedule, recurring({{"CommonName", "Kept"}}));
  // Read as text so the check compares the stored value exactly as it is.
  const std::string stored_next = schedule_row(schedule)->text("Next Run Date and Time");

  // Each form breaks one rule and carries a phrase its message must contain, for example daily
  // intervals of 0, 1000 or a non-number, 24 hours, 1440 minutes, a start time after the end time,
  // a time of 1.5, a 65-character name, or no schedule type.
  const std::pair<Fields, const char*> refused[] = {
      {recurring({{"txtDailyFrequencyInterval", "0"}}), "number of days"},
      {recurring({{"txtDailyFrequencyInterval", "1000"}}), "number of days"},
      {recurring({{"txtDailyFrequencyInterval", "x"}}), "number of days"},
      {recurring({{"optFrequencyType", "1"}, {"txtWeeklyFrequencyRecurrenceFactor", "100"}}), "number of weeks"},
      {recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "0"}, {"txtMonthlyFrequencyInterval", "32"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "1"}}),
       "day of the month"},
      {recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "0"}, {"txtMonthlyFrequencyInterval", "0"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "1"}}),
       "day of the month"},
      {recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "0"}, {"txtMonthlyFrequencyInterval", "5"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "-1"}}),
       "number of months"},
      {recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "1"},
                  {"ComboMonthlyRelativeFrequencyRelativeInterval", "5"}, {"comboMonthlyRelativeFrequencyInterval", "0"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "1"}}),
       "from the lists"},
      {recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "1"},
                  {"ComboMonthlyRelativeFrequencyRelativeInterval", "0"}, {"comboMonthlyRelativeFrequencyInterval", "10"},
                  {"txtMonthlyFrequencyRecurrenceFactor", "1"}}),
       "from the lists"},
      {recurring({{"optFrequencySubDay", "1"}, {"comboFrequencySubDay", "1"}, {"txtFrequencySubDayInterval", "1440"},
                  {"DTPickerActiveStartTimeOfDayValue", time_serial(8, 0)},
                  {"DTPickerActiveEndTimeOfDayValue", time_serial(17, 0)}}),
       "minutes from 1 to 1439"},
      {recurring({{"optFrequencySubDay", "1"}, {"comboFrequencySubDay", "0"}, {"txtFrequencySubDayInterval", "24"},
                  {"DTPickerActiveStartTimeOfDayValue", time_serial(8, 0)},
                  {"DTPickerActiveEndTimeOfDayValue", time_serial(17, 0)}}),
       "hours from 1 to 23"},
      {recurring({{"optFrequencySubDay", "1"}, {"comboFrequencySubDay", "1"}, {"txtFrequencySubDayInterval", "30"},
                  {"DTPickerActiveStartTimeOfDayValue", time_serial(17, 0)},
                  {"DTPickerActiveEndTimeOfDayValue", time_serial(8, 0)}}),
       "ending time"},
      {recurring({{"DTPickerOnceActiveStartTimeOfDayValue", "1.5"}}), "time of day"},
      {recurring({{"DTPickerActiveStartDateValue", ""}}), "starting date"},
      {recurring({{"chkActiveEndDate", "1"}, {"DTPickerActiveEndDateValue", "x"}}), "end date"},
      {recurring({{"CommonName", "  "}}), "needs a name"},
      {recurring({{"CommonName", std::string(65, 'n')}}), "longer than 64"},
      {recurring({{"optScheduleType", ""}}), "One time or Recurring"},
  };
  // A refused edit does not redirect; it shows the form again with the reason.
  for (const auto& [fields, reason] : refused) {
    edit(schedule, fields);
    EXPECT_FALSE(response_.redirected()) << reason;
    EXPECT_TRUE(contains(response_.body(), "The schedule was not saved: ")) << reason;
    EXPECT_TRUE(contains(response_.body(), reason)) << reason;
    // The form shows the stored name Kept even though most posts carry Nightly, so it is filled
    // from the row, not from the post.
    EXPECT_TRUE(contains(response_.body(), "NAME=\"CommonName\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"Kept\"")) << reason;
    const data::Record row = *schedule_row(schedule);
    // The row keeps its daily columns, type 4 and interval 1, and its stored next run.
    EXPECT_EQ(row.integer("Frequency Type"), 4) << reason;
    EXPECT_EQ(row.integer("Frequency Interval"), 1) << reason;
    EXPECT_EQ(row.text("Next Run Date and Time"), stored_next) << reason;
  }
}

TEST_P(SchedulePages, TheFormShowsTheStoredSchedule) {
  const std::string schedule = add_schedule(kMe, task_, "Weekly");
  edit(schedule, recurring({{"CommonName", "Weekly"},
                            {"optFrequencyType", "1"},
                            {"txtWeeklyFrequencyRecurrenceFactor", "2"},
                            {"chkWeeklyFrequencyInterval1", "1"},
                            {"chkWeeklyFrequencyInterval5", "1"}}));
  // The edit form shows the weekly schedule just stored: days 1 and 5 ticked, 3 unticked, factor
  // 2, and Enabled ticked.
  std::string page = event(ReportTaskScheduleEdit_UserEvent, schedule_event(schedule));
  for (const char* expected : {
           "NAME=\"optScheduleType\" VALUE=\"3\" CHECKED", "NAME=\"optFrequencyType\" VALUE=\"1\" CHECKED",
           "NAME=\"optFrequencySubDay\" VALUE=\"0\" CHECKED", "NAME=\"chkWeeklyFrequencyInterval1\" VALUE=\"1\" CHECKED>",
           "NAME=\"chkWeeklyFrequencyInterval5\" VALUE=\"1\" CHECKED>", "NAME=\"chkWeeklyFrequencyInterval3\" VALUE=\"1\">",
           "NAME=\"txtWeeklyFrequencyRecurrenceFactor\" SIZE=\"2\" MAXLENGTH=\"2\" VALUE=\"2\"",
           "NAME=\"Enabled\" VALUE=\"1\" CHECKED", "Occurs every 2 week(s) on Monday, Friday, at 06:30:00",
           // The open end: the box unticked and the end serial 2958465.
           "NAME=\"chkActiveEndDate\" VALUE=\"1\" ONCLICK", "NAME=\"DTPickerActiveEndDateValue\" ID=\"DTPickerActiveEndDateValue\" VALUE=\"2958465\"",
           "ID=\"DTPickerOnceActiveStartTimeOfDay\" NAME=\"DTPickerOnceActiveStartTimeOfDay\" VALUE=\"06:30:00\"",
           "<BODY ONLOAD=\"subEnableControls()\">"})
    EXPECT_TRUE(contains(page, expected)) << expected;

  // Switching to the last weekend day with an end date: the lists select the posted 4 and 9 again
  // even though the row holds other numbers, and the end date shows in ISO form.
  edit(schedule, recurring({{"optFrequencyType", "2"}, {"optMonthlyFrequencyType", "1"},
                            {"ComboMonthlyRelativeFrequencyRelativeInterval", "4"},
                            {"comboMonthlyRelativeFrequencyInterval", "9"},
                            {"txtMonthlyFrequencyRecurrenceFactor", "1"}, {"chkActiveEndDate", "1"},
                            {"DTPickerActiveEndDateValue", date_serial(2027, 6, 30)}}));
  page = event(ReportTaskScheduleEdit_UserEvent, schedule_event(schedule));
  for (const char* expected :
       {"NAME=\"optFrequencyType\" VALUE=\"2\" CHECKED", "NAME=\"optMonthlyFrequencyType\" VALUE=\"1\" CHECKED",
        "<OPTION VALUE=\"4\" SELECTED>Last</OPTION>", "<OPTION VALUE=\"9\" SELECTED>Weekend Day</OPTION>",
        "Occurs every 1 months(s) on the Last WeekEndDay of that month, at 06:30:00",
        "NAME=\"chkActiveEndDate\" VALUE=\"1\" CHECKED", "VALUE=\"2027-06-30\""})
    EXPECT_TRUE(contains(page, expected)) << expected;
}

TEST_P(SchedulePages, DeletingAsksFirst) {
  const std::string schedule = add_schedule(kMe, task_, "Doomed");
  // The confirm page carries the schedule id in a hidden field for the post that follows.
  const std::string page = event(ReportTaskScheduleDelete_UserEvent, schedule_event(schedule));
  EXPECT_TRUE(contains(page, "Are you sure you want to delete this report schedule?"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskScheduleID\" VALUE=\"" + schedule + "\">"));

  Fields fields = key(schedule);
  fields.emplace_back("btnNo", "No");
  // No leaves the row and returns to the list.
  submit(ReportTaskScheduleDelete_OnSubmit, fields);
  EXPECT_EQ(redirect(), URLFor("ReportTaskSchedule", task_event()));
  EXPECT_TRUE(schedule_row(schedule));
  fields.back() = {"btnYes", "Yes"};
  // Yes deletes the row and returns to the same list.
  submit(ReportTaskScheduleDelete_OnSubmit, fields);
  EXPECT_EQ(redirect(), URLFor("ReportTaskSchedule", task_event()));
  EXPECT_FALSE(schedule_row(schedule));
}

TEST_P(SchedulePages, AnotherPersonsScheduleIsNeverShownOrChanged) {
  // kOther's schedule on kMe's task, and kOther's own task with a schedule on it.
  const std::string theirs = add_schedule(kOther, task_, "Theirs");
  const std::string other_task = add_task(kOther, "Their task");
  const std::string on_their_task = add_schedule(kOther, other_task, "On their task");
  // Four names that must all fail: another person's schedule on this task, one on their task, an
  // id that matches no schedule, and a name whose ids are not ids.
  for (const std::string& name : {schedule_event(theirs), event_of(other_task) + "+" + on_their_task,
                                  event_of(task_) + "+" + kUnknownTask, std::string("15040614+x+y")}) {
    // The edit and delete pages both answer not found and never show the other schedule's name.
    for (auto handler : {ReportTaskScheduleEdit_UserEvent, ReportTaskScheduleDelete_UserEvent}) {
      const std::string page = event(handler, name);
      EXPECT_TRUE(contains(page, "was not found")) << name;
      EXPECT_FALSE(contains(page, "Theirs")) << name;
    }
  }
  // The list for kOther's task answers that the report was not found.
  EXPECT_TRUE(contains(event(ReportTaskSchedule_UserEvent, event_of(other_task)), "The report was not found"));

  // An edit post for kOther's schedule leaves its name as it was, and a confirmed delete leaves
  // the row.
  edit(theirs, recurring({{"CommonName", "Taken"}}));
  EXPECT_EQ(schedule_row(theirs)->text("Common Name"), "Theirs");
  Fields fields = key(theirs);
  fields.emplace_back("btnYes", "Yes");
  submit(ReportTaskScheduleDelete_OnSubmit, fields);
  EXPECT_TRUE(schedule_row(theirs));
}

// Runs every test once per backend, each named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, SchedulePages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::reports
