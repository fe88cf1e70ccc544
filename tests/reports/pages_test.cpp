// The report pages run in-process against a small database of each backend: the record
// type and grouping choices, the task list with add and delete, and the property pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "data/codes.h"
#include "data/demo_data.h"
#include "data/ids.h"
#include "frame/global.h"
#include "reports/catalogue.h"
#include "data/schema.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/report_files.h"
#include "reports/reports.h"
#include "reports/schedule.h"
#include "reports/task_runs.h"
#include "reports/tasks.h"
#include "tests/reports/report_fixture.h"

namespace corvane::reports {
namespace {

using data::Backend;
using host::URLFor;
using namespace testing;

// Empty subclass that gives the parameterised tests below their suite name. Every helper they call
// (respond, event, submit, redirect, add_task, task_row, the session and the database) comes from
// ReportFixture. INSTANTIATE_TEST_SUITE_P at the end runs each test once per backend.
class ReportPages : public ReportFixture {};

// ---------------------------------------------------------------------------------------------
// Report and group-by pages

TEST_P(ReportPages, TheRecordTypeListFollowsTheAccessFlagsAndTheArchiveLinksAlwaysShow) {
  // An all-'0' profile of 4096 characters clears every access flag. No record type should be
  // listed, yet each archive link must still appear.
  session_.set("ProfileConfiguration", std::string(4096, '0'));
  std::string page = respond(Report_Respond);
  // The record-type rows start with this image tag, so its absence shows that no type was listed.
  EXPECT_FALSE(contains(page, "<LI><IMG SRC=\"Resources/IMGS/PHONE MODEM COMPUTER.PNG\""));
  for (std::string_view label : {"Calls", "Disk", "FAX", "Mail", "Print", "Web"})
    EXPECT_TRUE(contains(page, host::html_escape(URLFor("ArchiveCurrent", label)))) << label;

  // Flag positions are counted from 1, so position 1026 is index 1025 and position 2305 is index
  // 2304. Only these two types are switched on.
  std::string profile(4096, '0');
  profile[1026 - 1] = '1';  // Calls
  profile[2305 - 1] = '1';  // Web
  session_.set("ProfileConfiguration", profile);
  // With only Calls and Web allowed, both rows appear and Disk stays absent.
  page = respond(Report_Respond);
  EXPECT_TRUE(contains(page, "<LI><IMG SRC=\"Resources/IMGS/PHONE MODEM COMPUTER.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;"
                             "<A HREF = \"corvane?WCI=Report&amp;WCE=Calls\">Calls</A></LI>"));
  EXPECT_TRUE(contains(page, "WCE=Web\">Web</A></LI>"));
  EXPECT_FALSE(contains(page, "WCE=Disk\">Disk</A></LI>"));
}

// The Disk record type's grouping list is first checked under the fixture's default profile, where
// by Chargee is preselected.
TEST_P(ReportPages, TheGroupingListOffersTheFlaggedGroupingsWithByChargeeSelected) {
  std::string page = event(Report_UserEvent, "Disk");
  EXPECT_TRUE(contains(page, "<OPTION VALUE=15040100>Ungrouped\r\n"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=15040700 SELECTED>by Chargee\r\n"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=15041800>by Location\r\n"));
  EXPECT_TRUE(contains(page, "<TD><FONT FACE=\"Arial\" SIZE=\"2\">Disk Report:</FONT></TD>"));

  // Restricted without the Location bit: neither Ungrouped nor by Location; a grouping
  // whose flag is clear is left out.
  std::string profile = full_profile();
  // Position 2560 holds a flag character. '1' restricts the list without the Location bit, so
  // neither Ungrouped nor by Location may appear.
  profile[2560 - 1] = '1';
  // Position 5 * 256 + 9 = 1289, index 1288. Clearing it should drop that one grouping and leave
  // by Chargee selected.
  profile[5 * 256 + 9 - 1] = '0';  // by Computer IP Address
  session_.set("ProfileConfiguration", profile);
  page = event(Report_UserEvent, "Disk");
  EXPECT_FALSE(contains(page, "Ungrouped"));
  EXPECT_FALSE(contains(page, ">by Location"));
  EXPECT_FALSE(contains(page, "by Computer IP Address"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=15040700 SELECTED>by Chargee\r\n"));

  // '3' is the same restriction plus the bit worth 2, which the test treats as the Location bit.
  // by Location returns but Ungrouped stays hidden.
  profile[2560 - 1] = '3';  // with the Location bit
  session_.set("ProfileConfiguration", profile);
  page = event(Report_UserEvent, "Disk");
  EXPECT_FALSE(contains(page, "Ungrouped"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=15041800>by Location\r\n"));

  // A record type the pages do not know yields an empty page and a redirect back to the Report
  // page.
  EXPECT_EQ(event(Report_UserEvent, "Fish"), "");
  EXPECT_EQ(redirect(), URLFor("Report"));
}

TEST_P(ReportPages, TheRecordTypeFormAndTheGroupByCloseGoWhereTheyShould) {
  // Each post is paired with its expected redirect. Only a well-formed type id together with Apply
  // goes on to the grouping page. A blank id, a missing id, Close, or markup in the id all go back
  // to Report.
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> posts[] = {
      {{{"ReportType", "15040700"}, {"btnApply", "Apply"}}, URLFor("ReportGroupBy", "15040700")},
      {{{"ReportType", "  "}, {"btnApply", "Apply"}}, URLFor("Report")},
      {{{"btnApply", "Apply"}}, URLFor("Report")},
      {{{"ReportType", "15040700"}, {"btnClose", "Close"}}, URLFor("Report")},
      {{{"ReportType", "x\"><script>"}, {"btnApply", "Apply"}}, URLFor("Report")},
  };
  for (const auto& [fields, target] : posts) {
    submit(Report_OnSubmit, fields);
    // The first field's value labels a failure. For the post without ReportType that value is
    // "Apply".
    EXPECT_EQ(redirect(), target) << fields[0].second;
  }

  // Closing the grouping page for 15040600 returns to the Disk record type while the profile
  // allows Disk.
  submit(ReportGroupBy_OnSubmit, {{"ObjectClassID", "15040600"}, {"btnClose", "Close"}});
  EXPECT_EQ(redirect(), URLFor("Report", "Disk"));
  std::string profile = full_profile();
  // Position 1281, index 1280, is the Disk access flag here. With it cleared, the same Close must
  // produce no response at all rather than a redirect.
  profile[1281 - 1] = '0';  // no Disk access
  session_.set("ProfileConfiguration", profile);
  submit(ReportGroupBy_OnSubmit, {{"ObjectClassID", "15040600"}, {"btnClose", "Close"}});
  EXPECT_TRUE(no_response());
}

TEST_P(ReportPages, TheGroupByPageWritesTheTreeOfItsGrouping) {
  // The grouping page must show its heading, carry its own id in a hidden field, and link a leaf
  // (15040614) to its task list.
  const std::string page = event(ReportGroupBy_UserEvent, "15040600");
  EXPECT_TRUE(contains(page, ">Group Report...<"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"ObjectClassID\" VALUE=\"15040600\">"));
  EXPECT_TRUE(contains(page, "<A HREF=corvane?WCI=ReportGroupBy&amp;WCE=15040600>by Category</A></I></B>"));
  EXPECT_TRUE(contains(page, host::html_escape(URLFor("ReportTask", "15040614")) + "\">by Cost Center</A></LI>"));
  // An unknown id, a non-numeric id and an empty id each give an empty page and send the browser
  // back to Report.
  for (std::string_view bad : {"15990100", "abc", ""}) {
    EXPECT_EQ(event(ReportGroupBy_UserEvent, bad), "") << bad;
    EXPECT_EQ(redirect(), URLFor("Report")) << bad;
  }
}

// ---------------------------------------------------------------------------------------------
// Task list, add and delete

TEST_P(ReportPages, EachPersonSeesOnlyTheirOwnTasks) {
  const std::string mine = add_task(kMe, "Mine <b>bold</b>");
  const std::string theirs = add_task(kOther, "Theirs");
  // This task belongs to class 15040600, not kClass, so it must not be listed on kClass's task
  // list.
  add_task(kMe, "Another class", "15040600");

  std::string page = event(ReportTask_UserEvent, kClass);
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"" + mine + "\">Mine &lt;b&gt;bold&lt;/b&gt;</OPTION>"));
  EXPECT_FALSE(contains(page, theirs));
  EXPECT_FALSE(contains(page, "Another class"));
  EXPECT_TRUE(contains(page, "VALUE=\"Edit\" NAME=\"btnModify\""));
  EXPECT_TRUE(contains(page, "VALUE=\"Delete\" NAME=\"btnDelete\""));
  // The breadcrumb ends with the current task list.
  EXPECT_TRUE(contains(page, "<A HREF=corvane?WCI=Report&amp;WCE=Disk>Disk</A>"));
  EXPECT_TRUE(contains(page, "<A HREF=corvane?WCI=ReportGroupBy&amp;WCE=15040600>by Category</A>"));
  // The last breadcrumb entry is the current task list, written in bold italics behind the Next
  // image. Its label joins both groupings, with the ampersand escaped.
  EXPECT_TRUE(contains(page, "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><B><I><A "
                             "HREF=corvane?WCI=ReportTask&amp;WCE=15040614>by Chargee, &amp; by Cost Center</A></I></B>"));

  sign_on(kOther, "Other <Person>");
  page = event(ReportTask_UserEvent, kClass);
  EXPECT_TRUE(contains(page, theirs));
  EXPECT_FALSE(contains(page, mine));

  // Without tasks of the class: the message, and only Add and Close.
  page = event(ReportTask_UserEvent, "15040610");
  EXPECT_TRUE(contains(page, "No reports of this type have been created for user 'Other &lt;Person&gt;'."));
  EXPECT_TRUE(contains(page, "NAME=\"btnAddNew\""));
  EXPECT_FALSE(contains(page, "NAME=\"btnModify\""));
  EXPECT_FALSE(contains(page, "NAME=\"btnDelete\""));
  EXPECT_TRUE(contains(page, "NAME=\"btnClose\""));
}

TEST_P(ReportPages, TheTaskListButtonsFollowTheRights) {
  struct Case {
    // The flag is one character whose value, counted from '0', adds up rights. '3' is 1+2, '5' is
    // 1+4 and '9' is 1+8. '?' is fifteen places after '0' in ASCII, so it is 1+2+4+8, every right.
    char flag;  // the group flag: 1 listed, 2 add, 4 edit, 8 delete
    bool add, edit, remove;
  };
  for (const Case& c : {Case{'1', false, false, false}, Case{'3', true, false, false}, Case{'5', false, true, false},
                        Case{'9', false, false, true}, Case{'?', true, true, true}}) {
    // A fresh task is added on each pass because the delete at the end of a pass may remove it.
    // Its event name is taken before the profile changes.
    const std::string task = add_task(kMe, "Mine");
    const std::string event_name = event_of(task);
    session_.set("ProfileConfiguration", profile_with_group_flag(c.flag));
    const std::string page = event(ReportTask_UserEvent, kClass);
    EXPECT_EQ(contains(page, "NAME=\"btnAddNew\""), c.add) << c.flag;
    EXPECT_EQ(contains(page, "NAME=\"btnModify\""), c.edit) << c.flag;
    EXPECT_EQ(contains(page, "NAME=\"btnDelete\""), c.remove) << c.flag;

    // The server checks the same rights: a post without the right has no effect at all.
    submit(ReportTask_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"btnAddNew", "Add"}});
    // Without the add right the expected redirect is "(none)", the same value the edit and delete
    // checks use when those posts are refused.
    EXPECT_EQ(redirect(), c.add ? URLFor("ReportTaskAdd", kClass) : "(none)") << c.flag;
    submit(ReportTask_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}, {"btnModify", "edit"}});
    EXPECT_EQ(redirect(), c.edit ? URLFor("ReportTaskEditGeneral", event_name) : "(none)") << c.flag;
    submit(ReportTask_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}, {"btnDelete", "Delete"}});
    EXPECT_EQ(redirect(), c.remove ? URLFor("ReportTaskDelete", event_name) : "(none)") << c.flag;

    // The add form's Apply redirects only when the add right is held. A refused post gives no
    // redirect at all.
    submit(ReportTaskAdd_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"CommonName", "x"}, {"btnApply", "Apply"}});
    EXPECT_EQ(response_.redirected(), c.add) << c.flag;
    submit(ReportTaskEditGeneral_OnSubmit, {{"ObjectClassID", std::string(kClass)},
                                            {"TaskID", task},
                                            {"CommonName", "Renamed"},
                                            {"btnApply", "Apply"}});
    // The rename sticks when either the add or the edit right is held. With '3' (add only) the
    // General page still stores the new name.
    EXPECT_EQ(task_row(task)->text("Common Name") != "Mine", c.add || c.edit) << c.flag;
    // Run now changes the task as the property pages do: it needs the add or edit right.
    submit(ReportTaskRunNow_OnSubmit,
           {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}, {"btnRunNow", "Run now"}});
    EXPECT_EQ(response_.redirected(), c.add || c.edit) << c.flag;
    // The count is taken per task, so 1 means this pass's Run now queued exactly one run and 0
    // means it was refused.
    EXPECT_EQ(db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Run] WHERE [Task ID] = ?", {task})->integer("n"),
              c.add || c.edit ? 1 : 0)
        << c.flag;
    submit(ReportTaskDelete_OnSubmit,
           {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}, {"btnYes", "Yes"}});
    // The task row is gone only under the delete right. Under every other flag it survives into
    // the next pass.
    EXPECT_EQ(!task_row(task).has_value(), c.remove) << c.flag;
  }
}

TEST_P(ReportPages, CloseOnTheTaskListLeadsToTheGroupByPage) {
  // Close on a task list goes to its grouping page, which is the list's class with the last two
  // digits set to 00: 15040914 becomes 15040900.
  submit(ReportTask_OnSubmit, {{"ObjectClassID", "15040914"}, {"btnClose", "Close"}});
  EXPECT_EQ(redirect(), URLFor("ReportGroupBy", "15040900"));
  // An edit without a task, or with an identifier of another shape, shows the list again.
  submit(ReportTask_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", "1 OR 1=1"}, {"btnModify", "Edit"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  // A class id with trailing characters is not accepted as a list id, so even Close returns to the
  // Report page.
  submit(ReportTask_OnSubmit, {{"ObjectClassID", "15040614'--"}, {"btnClose", "Close"}});
  EXPECT_EQ(redirect(), URLFor("Report"));
}

TEST_P(ReportPages, AddingATaskStoresWhatWasTyped) {
  const std::string page = event(ReportTaskAdd_UserEvent, kClass);
  EXPECT_TRUE(contains(page, ">Report Add<"));
  EXPECT_TRUE(contains(page, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A "
                             "HREF=corvane?WCI=ReportTaskAdd&amp;WCE=15040614>Add</A></I></B>"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"TEXT\" NAME=\"CommonName\" SIZE=\"64\" MAXLENGTH=\"64\">"));

  // Cancel, a blank name and an over-long name store nothing.
  submit(ReportTaskAdd_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"CommonName", "x"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  submit(ReportTaskAdd_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"CommonName", "  \t "}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskAdd", kClass));
  submit(ReportTaskAdd_OnSubmit,
         {{"ObjectClassID", std::string(kClass)}, {"CommonName", std::string(65, 'n')}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskAdd", kClass));
  EXPECT_EQ(task_count(), 0);

  struct Case {
    std::string name, disable;
    std::int64_t stored;
  };
  // The padded name is stored as typed, because the query matches it exactly. The non-ASCII name
  // must round-trip. Only a Disable value of "1" stores 1, while "" and "yes" both store 0.
  for (const Case& c : {Case{"  Padded name  ", "1", 1}, Case{"Zürich – costs", "", 0}, Case{"Other", "yes", 0}}) {
    submit(ReportTaskAdd_OnSubmit, {{"ObjectClassID", std::string(kClass)},
                                    {"CommonName", c.name},
                                    {"Description", "Desc of " + c.name},
                                    {"Disable", c.disable},
                                    {"btnApply", "Apply"}});
    // Exactly one row per name proves that each Apply inserted once.
    const std::vector<data::Record> rows =
        db()->query("SELECT * FROM [Task] WHERE [Common Name] = ?", {c.name});
    ASSERT_EQ(rows.size(), 1u) << c.name;
    const data::Record& row = rows[0];
    EXPECT_EQ(row.integer("Disable"), c.stored) << c.name;
    EXPECT_EQ(row.text("Description"), "Desc of " + c.name);
    EXPECT_EQ(row.text("Person ID"), kMe);
    EXPECT_EQ(row.text("Organisation ID"), kOrg);
    // The new row takes the posted class number (kClass), the signed-on person and the
    // organisation. It has no job server until the next page sets one.
    EXPECT_EQ(row.integer("Object Class ID"), 15040614);
    EXPECT_TRUE(row.is_null("Target Job Server ID"));
    EXPECT_TRUE(is_task_id(row.text("Task ID")));
    // After a successful add the browser is sent to the new task's job-server page, so the
    // property pages continue in order from there.
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditJobServer", event_of(row.text("Task ID"))));
  }
}

TEST_P(ReportPages, DeletingAsksFirstAndTouchesOnlyTheOwnTask) {
  const std::string mine = add_task(kMe, "Mine");
  const std::string theirs = add_task(kOther, "Theirs");

  // The confirmation page shows the question, repeats the task id in a hidden field, and names
  // itself in the breadcrumb.
  const std::string page = event(ReportTaskDelete_UserEvent, event_of(mine));
  EXPECT_TRUE(contains(page, "Are you sure you want to delete this report?"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"" + mine + "\">"));
  EXPECT_TRUE(contains(page, "HREF=" + host::html_escape(URLFor("ReportTaskDelete", event_of(mine))) + ">Delete</A>"));

  // No returns to the list and keeps the task.
  submit(ReportTaskDelete_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", mine}, {"btnNo", "No"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  EXPECT_TRUE(task_row(mine));

  // Yes on another person's task also returns to the list, but the row must still exist.
  submit(ReportTaskDelete_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", theirs}, {"btnYes", "Yes"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  EXPECT_TRUE(task_row(theirs));
  // The own task posted under a different class is not found, which shows that the delete matches
  // on class and task id together.
  submit(ReportTaskDelete_OnSubmit, {{"ObjectClassID", "15040600"}, {"TaskID", mine}, {"btnYes", "Yes"}});
  EXPECT_TRUE(task_row(mine)) << "the class is part of the task's key";

  submit(ReportTaskDelete_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", mine}, {"btnYes", "Yes"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  EXPECT_FALSE(task_row(mine));
  // Only the other person's task remains, so the count is 1.
  EXPECT_EQ(task_count(), 1);
}

// A deleted task takes its schedules and its waiting run with it, in one transaction; its
// finished runs keep their records and their files stay in the archive.
TEST_P(ReportPages, DeletingATaskRemovesItsSchedulesAndWaitingRunsAndKeepsItsFinishedRuns) {
  const std::string mine = add_task(kMe, "Mine");
  const std::string kept = add_task(kMe, "Kept");
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-delete-" + data::fnNewId().substr(1, 8));
  services_.app_folder = folder;
  const std::filesystem::path file = folder / "WebRpts" / kOrg / kMe / "Current" / "CDR15040614_Mine.pdf";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "%PDF-";
  // Each task receives one schedule, one finished run and one waiting run from queue_run, which
  // makes two Task Run rows per task.
  for (const std::string* task : {&mine, &kept}) {
    db()->execute(
        "INSERT INTO [Task Schedule] ([Task Schedule ID], [Object Class ID], [Task ID], [Person ID], "
        "[Common Name], [Disable]) VALUES (?, ?, ?, ?, 'Daily', 0)",
        {data::fnNewId(), parse_class_id(kClass)->number(), *task, kMe});
    db()->execute(
        "INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Person ID], [Due], [Started], "
        "[Ended], [Outcome], [File Name]) VALUES (?, ?, ?, ?, ?, ?, ?, 'Succeeded', 'CDR15040614_Mine.pdf')",
        {data::fnNewId(), parse_class_id(kClass)->number(), *task, kMe, data::DateTime::now(), data::DateTime::now(),
         data::DateTime::now()});
    ASSERT_TRUE(queue_run(*db(), {*parse_class_id(kClass), *task}, kMe, data::DateTime::now()));
  }
  // Only the first task is deleted. The second stays as a control for everything the delete must
  // not touch.
  submit(ReportTaskDelete_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", mine}, {"btnYes", "Yes"}});
  EXPECT_FALSE(task_row(mine));
  // The default condition "1 = 1" keeps the WHERE clause valid when no extra filter is needed,
  // because the condition is always joined with AND.
  const auto count = [&](std::string_view table, const std::string& task, std::string_view condition = "1 = 1") {
    return db()
        ->query_one("SELECT COUNT(*) AS [n] FROM [" + std::string(table) + "] WHERE [Task ID] = ? AND " +
                        std::string(condition),
                    {task})
        ->integer("n");
  };
  EXPECT_EQ(count("Task Schedule", mine), 0);
  // A waiting run has no Started value. The delete removes it along with the schedule.
  EXPECT_EQ(count("Task Run", mine, "[Started] IS NULL"), 0) << "the waiting run";
  EXPECT_EQ(count("Task Run", mine, "[Outcome] = 'Succeeded'"), 1) << "the finished run";
  EXPECT_TRUE(std::filesystem::exists(file));
  // The other task keeps all of its own.
  EXPECT_EQ(count("Task Schedule", kept), 1);
  // The kept task still has its finished run and its waiting run: 1 + 1 = 2.
  EXPECT_EQ(count("Task Run", kept), 2);
  std::filesystem::remove_all(folder);
}

// Two requests of Run now at the same moment, each on a connection of its own (a double click
// that reaches two server threads, or two nodes), queue one run between them.
TEST_P(ReportPages, SimultaneousRunNowRequestsQueueOneRun) {
  // The race is repeated ten times with a new task each round, so the two threads get several
  // chances to overlap and each round's count stays separate.
  for (int round = 0; round < 10; ++round) {
    const TaskRef task{*parse_class_id(kClass), add_task(kMe, "Mine")};
    std::atomic<int> ready{0};
    std::atomic<int> queued{0};
    auto request = [&] {
      // Each thread leases its own pooled connection, so the two queue_run calls can run
      // concurrently instead of sharing one session.
      auto lease = database_.pool().lease();
      ++ready;
      while (ready < 2) std::this_thread::yield();
      if (queue_run(*lease, task, kMe, data::DateTime::now())) ++queued;
    };
    std::thread first(request), second(request);
    first.join();
    second.join();
    // Exactly one call reports success, and the table holds exactly one run for the task.
    EXPECT_EQ(queued.load(), 1) << round;
    EXPECT_EQ(
        db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Run] WHERE [Task ID] = ?", {task.task_id})->integer("n"), 1)
        << round;
  }
}

// ---------------------------------------------------------------------------------------------
// Property pages

TEST_P(ReportPages, AnotherPersonsTaskIsNotFoundOnAnyPage) {
  const std::string theirs = add_task(kOther, "Theirs");
  // Each property page handler is paired with the heading it must still show when the task is not
  // found.
  const std::pair<void (*)(host::Context&, std::string_view), std::string_view> pages[] = {
      {ReportTaskEditGeneral_UserEvent, "Edit General"},
      {ReportTaskEditJobServer_UserEvent, "Edit Server"},
      {ReportTaskEditNotifications_UserEvent, "Edit Notifications"},
      {ReportTaskDelete_UserEvent, "Report Delete"},
  };
  for (const auto& [handler, heading] : pages) {
    // The names tried are the other person's task, the same task under another class, an unknown
    // task, the class and task joined by a space, a quoted injection string and a script tag. None
    // may reveal the task or echo the markup.
    for (const std::string& name : {event_of(theirs), event_of(theirs, "15040600"), event_of(kUnknownTask),
                                    std::string(kClass) + " " + theirs, std::string("15040614+' OR ''='"),
                                    std::string("<script>")}) {
      const std::string page = event(handler, name);
      EXPECT_TRUE(contains(page, "The report was not found")) << heading << " " << name;
      EXPECT_TRUE(contains(page, std::string(">") + std::string(heading) + "<")) << heading;
      EXPECT_FALSE(contains(page, "Theirs")) << heading;
      EXPECT_FALSE(contains(page, "<script>")) << heading;
    }
  }

  const std::vector<std::pair<std::string, std::string>> key = {{"ObjectClassID", std::string(kClass)},
                                                               {"TaskID", theirs},
                                                               {"btnApply", "Apply"}};
  // Puts the class, the other person's task id and Apply in front of each page's own fields, so
  // every post addresses the foreign task.
  auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
    more.insert(more.begin(), key.begin(), key.end());
    return more;
  };
  submit(ReportTaskEditGeneral_OnSubmit, with({{"CommonName", "Taken over"}, {"Disable", "1"}}));
  submit(ReportTaskEditJobServer_OnSubmit, with({{"TargetJobServerID", kServerOslo}}));
  submit(ReportTaskEditNotifications_OnSubmit,
         with({{"EmailOperator", "1"}, {"OperatorToEmail", kMe}, {"EmailLevel", "3"}, {"WriteToEventlog", "1"},
               {"EventlogLevel", "3"}}));
  // After posts to all three pages, the foreign row must still hold its original name and
  // defaults. None of the posts may change it.
  const data::Record row = *task_row(theirs);
  EXPECT_EQ(row.text("Common Name"), "Theirs");
  EXPECT_EQ(row.integer("Disable"), 0);
  EXPECT_TRUE(row.is_null("Target Job Server ID"));
  EXPECT_EQ(row.integer("Notify Level E-mail"), 0);
  EXPECT_EQ(row.integer("Notify Level Event Log"), 0);
}

TEST_P(ReportPages, TheGeneralPageShowsAndStoresNameDescriptionAndSwitch) {
  const std::string task = add_task(kMe, "Quote \" and <tag>");
  const std::string name = event_of(task);
  std::string page = event(ReportTaskEditGeneral_UserEvent, name);
  EXPECT_TRUE(contains(page, "VALUE=\"Quote &quot; and &lt;tag&gt;\">"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"Disable\" VALUE=\"1\" >"));
  // The bar with General current, and the breadcrumb's own entry "Edit".
  EXPECT_TRUE(contains(page, "<B><I><IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF=" +
                                 host::html_escape(URLFor("ReportTaskEditGeneral", name)) + ">General</A></I></B>"));
  EXPECT_TRUE(contains(page, "<IMG SRC=\"Resources/IMGS/Next.PNG\" ALIGN=\"MIDDLE\"><A HREF=" +
                                 host::html_escape(URLFor("ReportTaskSchedule", name)) + ">Schedules</A>&nbsp;"));
  EXPECT_TRUE(contains(page, ">Edit</A></I></B>"));

  const std::vector<std::pair<std::string, std::string>> key = {{"ObjectClassID", std::string(kClass)},
                                                               {"TaskID", task}};
  // Sends the General form with the class and task id added in front of the given fields.
  auto post = [&](std::vector<std::pair<std::string, std::string>> more) {
    more.insert(more.begin(), key.begin(), key.end());
    submit(ReportTaskEditGeneral_OnSubmit, more);
  };
  // A blank name redisplays the General page. Cancel returns to the task list. Neither post
  // changes the stored name.
  post({{"CommonName", "   "}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", name));
  post({{"CommonName", "Renamed"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  EXPECT_EQ(task_row(task)->text("Common Name"), "Quote \" and <tag>");

  // The name is stored with its spaces, unlike a blank name, which is refused. Apply moves on to
  // the job-server page.
  post({{"CommonName", " Renamed "}, {"Description", "New"}, {"Disable", "1"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditJobServer", name));
  const data::Record row = *task_row(task);
  EXPECT_EQ(row.text("Common Name"), " Renamed ");
  EXPECT_EQ(row.text("Description"), "New");
  EXPECT_EQ(row.integer("Disable"), 1);
  page = event(ReportTaskEditGeneral_UserEvent, name);
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"Disable\" VALUE=\"1\" CHECKED>"));
}

// The General page lists the task's last runs, newest first, with the report while it is in
// the owner's archive; Run now asks for one run of the person's own task and no more.
TEST_P(ReportPages, TheGeneralPageListsTheLastRunsAndRunNowQueuesOne) {
  const std::string task = add_task(kMe, "Mine");
  const std::string theirs = add_task(kColleague, "Theirs");
  const std::string name = event_of(task);
  // Before any run exists the page shows the sentence for a task that has never run.
  EXPECT_TRUE(contains(event(ReportTaskEditGeneral_UserEvent, name), "This report has not run yet."));

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-runs-" + data::fnNewId().substr(1, 8));
  services_.app_folder = folder;
  std::filesystem::create_directories(folder / "WebRpts" / kOrg / kMe / "Current");
  // Only the successful run's file is created. The failed run names a file that does not exist, so
  // it gets no link.
  std::ofstream(folder / "WebRpts" / kOrg / kMe / "Current" / "CDR15040614_Mine_2026-01-04_063000.pdf") << "%PDF-";
  // Inserts a finished run that ended three seconds after it started, with 7 rows, the given
  // outcome, file name and error text.
  const auto finished = [&](const char* id, data::DateTime started, const char* outcome, const char* file,
                            const char* error) {
    db()->execute("INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Person ID], [Due], "
                  "[Started], [Ended], [Outcome], [Rows], [File Name], [Error Text]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 7, ?, ?)",
                  {std::string(id), parse_class_id(kClass)->number(), task, kMe, started, started, started.add_seconds(3),
                   std::string(outcome), std::string(file), std::string(error)});
  };
  finished("{R1}", data::DateTime::from_parts(2026, 1, 4, 6, 30), "Succeeded", "CDR15040614_Mine_2026-01-04_063000.pdf", "");
  finished("{R2}", data::DateTime::from_parts(2026, 1, 5, 6, 30), "Failed", "CDR15040614_Gone.pdf", "<b>No template</b>");

  std::string page = event(ReportTaskEditGeneral_UserEvent, name);
  // The 5 January run appears above the 4 January run, so the list is newest first.
  EXPECT_LT(page.find("2026-01-05 06:30:00"), page.find("2026-01-04 06:30:00"));
  EXPECT_TRUE(contains(page, "<A HREF=\"" + host::html_escape(host::report_link(kOrg, kMe, "Current",
                                 "CDR15040614_Mine_2026-01-04_063000.pdf")) + "\" TARGET=\"_blank\">"));
  EXPECT_TRUE(contains(page, "CDR15040614_Gone.pdf"));
  EXPECT_FALSE(contains(page, "Current/CDR15040614_Gone.pdf"));  // deleted: no link
  // The error text is shown escaped, not as markup.
  EXPECT_TRUE(contains(page, "&lt;b&gt;No template&lt;/b&gt;"));

  // Counts queued runs across all tasks, so requests made for other tasks would also raise the
  // total.
  const auto queued = [&] {
    return db()->query_one("SELECT COUNT(*) AS [n] FROM [Task Run] WHERE [Outcome] = 'Queued'")->integer("n");
  };
  submit(ReportTaskRunNow_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", name));
  // A second Run now for the same task, a Run now for a colleague's task and one with a malformed
  // id all leave the queue at one run. The malformed id ends on the Report page.
  submit(ReportTaskRunNow_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}});
  submit(ReportTaskRunNow_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", theirs}});
  submit(ReportTaskRunNow_OnSubmit, {{"ObjectClassID", std::string(kClass)}, {"TaskID", "'; DROP TABLE [Task]; --"}});
  EXPECT_EQ(redirect(), URLFor("Report"));
  EXPECT_EQ(queued(), 1);
  page = event(ReportTaskEditGeneral_UserEvent, name);
  // The new queued run, being the newest, appears above the failed run.
  EXPECT_LT(page.find("<TD>Queued</TD>"), page.find("<TD>Failed</TD>"));
  std::filesystem::remove_all(folder);
}

// While a run waits or runs, the General page asks for its run list every few seconds, and the list
// says it is busy; once every run has ended the page is as it always was, without a script. The run
// list alone is given for the person's own task only.
TEST_P(ReportPages, TheRunListKeepsItselfUpToDateWhileARunWaitsOrRuns) {
  const std::string task = add_task(kMe, "Mine");
  const std::string theirs = add_task(kColleague, "Theirs");
  const std::string name = event_of(task);
  const std::string runs_url = URLFor("ReportTaskRuns", name);
  // Removes any row with the same id first, so the same id can be reused with new values. An empty
  // outcome string becomes NULL, which gives the running case.
  const auto set_run = [&](const char* id, const std::optional<data::DateTime>& started,
                           const std::optional<data::DateTime>& ended, const char* outcome) {
    db()->execute("DELETE FROM [Task Run] WHERE [Task Run ID] = ?", {std::string(id)});
    db()->execute(
        "INSERT INTO [Task Run] ([Task Run ID], [Object Class ID], [Task ID], [Person ID], [Due], [Started], "
        "[Ended], [Outcome], [Rows]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 3)",
        {std::string(id), parse_class_id(kClass)->number(), task, kMe, data::DateTime::from_parts(2026, 1, 4, 6, 30),
         started ? data::Value(*started) : data::Value(data::null),
         ended ? data::Value(*ended) : data::Value(data::null),
         *outcome ? data::Value(std::string(outcome)) : data::Value(data::null)});
  };
  const data::DateTime start = data::DateTime::from_parts(2026, 1, 4, 6, 30);
  set_run("{R1}", start, start.add_seconds(4), "Succeeded");
  const std::string ended_page = event(ReportTaskEditGeneral_UserEvent, name);

  struct Case {
    const char* what;
    std::optional<data::DateTime> started, ended;
    const char* outcome;
    bool busy;
  };
  const Case cases[] = {
      {"waiting", std::nullopt, std::nullopt, "Queued", true},
      {"running", start.add_seconds(60), std::nullopt, "", true},
      {"ended", start.add_seconds(60), start.add_seconds(65), "Failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_run("{R2}", c.started, c.ended, c.outcome);
    const std::string page = event(ReportTaskEditGeneral_UserEvent, name);
    // While a run is waiting or running, the page fetches its run list and starts the timer from
    // the body's onload, and the table is marked busy. Once every run has ended, none of this
    // appears.
    EXPECT_EQ(contains(page, "fetch(\"" + runs_url + "\""), c.busy);
    EXPECT_EQ(contains(page, "<BODY ONLOAD=\"subIntervalStart()\">"), c.busy);
    EXPECT_EQ(contains(page, "<BODY>"), !c.busy);
    EXPECT_EQ(contains(page, "WIDTH=\"100%\" aria-busy=\"true\">"), c.busy);
    // The run list alone is the page's own list, busy or not.
    const std::string list = event(ReportTaskRuns_UserEvent, name);
    const std::size_t from = page.find("<TABLE ID=\"tblRuns\"");
    ASSERT_NE(from, std::string::npos);
    // The slice ends after "</TABLE>" plus the CRLF that follows it, 8 + 2 = 10 characters,
    // because the run-list response includes that line break.
    const std::size_t to = page.find("</TABLE>", from) + std::string_view("</TABLE>\r\n").size();
    EXPECT_EQ(list, page.substr(from, to - from));
  }
  // Once the newer run is gone again the page is byte for byte what it was before it came.
  db()->execute("DELETE FROM [Task Run] WHERE [Task Run ID] = '{R2}'");
  // With R2 removed only the ended run remains, so the page must be byte for byte identical to the
  // one captured before R2 existed.
  EXPECT_EQ(event(ReportTaskEditGeneral_UserEvent, name), ended_page);
  EXPECT_FALSE(contains(ended_page, "<SCRIPT"));

  // Another person's task, a task that is not there and an event that names none give nothing.
  for (const std::string& other : {event_of(theirs), event_of("{00000000-0000-0000-0000-000000000001}"),
                                   std::string("x\"><script>"), std::string()})
    EXPECT_EQ(event(ReportTaskRuns_UserEvent, other), "") << other;
  // A task that has never run has the sentence that says so.
  const std::string fresh = add_task(kMe, "Fresh");
  EXPECT_TRUE(contains(event(ReportTaskRuns_UserEvent, event_of(fresh)), "This report has not run yet."));
}

TEST_P(ReportPages, TheJobServerIsChosenFromTheListOrNone) {
  const std::string task = add_task(kMe, "Mine");
  const std::string name = event_of(task);
  std::string page = event(ReportTaskEditJobServer_UserEvent, name);
  // The (None) option carries the null id and nothing is preselected, because the new task has no
  // job server.
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"{00000000-0000-0000-0000-000000000000}\">(None)</OPTION>"));
  EXPECT_FALSE(contains(page, "SELECTED"));
  // In name order.
  EXPECT_LT(page.find("JOBSRV-BGO01"), page.find("JOBSRV-OSL01"));

  auto post = [&](const std::string& server) {
    submit(ReportTaskEditJobServer_OnSubmit,
           {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}, {"TargetJobServerID", server}, {"btnApply", "Apply"}});
  };
  post(kServerOslo);
  // Apply moves on to the schedule page and stores the chosen server's id.
  EXPECT_EQ(redirect(), URLFor("ReportTaskSchedule", name));
  EXPECT_EQ(task_row(task)->text("Target Job Server ID"), kServerOslo);
  page = event(ReportTaskEditJobServer_UserEvent, name);
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"" + kServerOslo + "\">JOBSRV-OSL01</OPTION>"));

  // A server that is not in the list shows the page again and keeps the stored one.
  for (const std::string& bad : {kUnknownTask, std::string("JOBSRV-OSL01"), std::string("{' OR 1=1}")}) {
    post(bad);
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditJobServer", name)) << bad;
    EXPECT_EQ(task_row(task)->text("Target Job Server ID"), kServerOslo) << bad;
  }

  // Bergen is set before each attempt, so the NULL that follows comes from the null id or the
  // empty string posted just after it.
  for (const std::string& none : {std::string(data::kNullId), std::string()}) {
    post(kServerBergen);
    post(none);
    EXPECT_TRUE(task_row(task)->is_null("Target Job Server ID")) << none;
  }
  page = event(ReportTaskEditJobServer_UserEvent, name);
  EXPECT_FALSE(contains(page, "SELECTED"));
}

TEST_P(ReportPages, NotificationChannelsAreStoredAndShownAgain) {
  const std::string task = add_task(kMe, "Mine");
  const std::string name = event_of(task);
  std::string page = event(ReportTaskEditNotifications_UserEvent, name);
  // Only the organisation's persons who receive notifications, in name order.
  EXPECT_TRUE(contains(page, "<OPTION  VALUE=\"" + kMe + "\">Ada Lovelace</OPTION>"));
  EXPECT_TRUE(contains(page, "<OPTION  VALUE=\"" + kColleague + "\">Charles Babbage</OPTION>"));
  EXPECT_FALSE(contains(page, "Quiet Person"));
  EXPECT_FALSE(contains(page, "Stranger"));
  // Every channel is off, with "When the task fails" shown.
  EXPECT_FALSE(contains(page, "CHECKED"));
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"2\">When the task fails</OPTION>"));

  auto post = [&](std::vector<std::pair<std::string, std::string>> fields) {
    // Puts the class, the task id and Apply in front of each notification post.
    fields.insert(fields.begin(), {{"ObjectClassID", std::string(kClass)}, {"TaskID", task}, {"btnApply", "Apply"}});
    submit(ReportTaskEditNotifications_OnSubmit, fields);
  };
  post({{"EmailOperator", "1"}, {"OperatorToEmail", kColleague}, {"EmailLevel", "3"},
        {"OperatorToPage", kMe}, {"PageLevel", "1"},  // the pager box is not ticked
        {"NetSendOperator", "1"}, {"NetSendLevel", "1"},  // ticked without a person
        {"WriteToEventlog", "1"}, {"EventlogLevel", "2"}});
  // Notifications Apply returns to the General page, closing the cycle General, job server,
  // schedules.
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", name));
  data::Record row = *task_row(task);
  EXPECT_EQ(row.integer("Notify Level E-mail"), 3);
  EXPECT_EQ(row.text("Notify E-mail Operator ID"), kColleague);
  // Pager had a person and a level but no tick, and net send had a tick but no person. Each
  // channel stores level 0 and a NULL operator. E-mail and event log keep what was posted.
  EXPECT_EQ(row.integer("Notify Level Pager"), 0);
  EXPECT_TRUE(row.is_null("Notify Pager Operator ID"));
  EXPECT_EQ(row.integer("Notify Level Netsend"), 0);
  EXPECT_TRUE(row.is_null("Notify Netsend Operator ID"));
  EXPECT_EQ(row.integer("Notify Level Event Log"), 2);

  page = event(ReportTaskEditNotifications_UserEvent, name);
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"EmailOperator\" VALUE=\"1\" CHECKED>"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"PageOperator\" VALUE=\"1\" >"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"WriteToEventlog\" VALUE=\"1\" CHECKED>"));
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"" + kColleague + "\">Charles Babbage</OPTION>"));
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"3\">When the task completes</OPTION>"));

  // A level outside the list, or a person the list does not offer, stores nothing.
  for (const auto& bad : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"EmailOperator", "1"}, {"OperatorToEmail", kColleague}, {"EmailLevel", "7"}},
           {{"EmailOperator", "1"}, {"OperatorToEmail", kColleague}, {"EmailLevel", "x"}},
           {{"EmailOperator", "1"}, {"OperatorToEmail", kStranger}, {"EmailLevel", "1"}},
           {{"EmailOperator", "1"}, {"OperatorToEmail", kQuiet}, {"EmailLevel", "1"}},
           {{"WriteToEventlog", "1"}, {"EventlogLevel", "0"}}}) {
    post(bad);
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditNotifications", name));
    EXPECT_EQ(task_row(task)->text("Notify E-mail Operator ID"), kColleague);
  }

  // Unticking stores 0 and NULL, whatever person and level are still chosen.
  post({{"OperatorToEmail", kColleague}, {"EmailLevel", "3"}, {"EventlogLevel", "3"}});
  row = *task_row(task);
  EXPECT_EQ(row.integer("Notify Level E-mail"), 0);
  EXPECT_TRUE(row.is_null("Notify E-mail Operator ID"));
  EXPECT_EQ(row.integer("Notify Level Event Log"), 0);

  // Cancel stores nothing.
  submit(ReportTaskEditNotifications_OnSubmit, {{"ObjectClassID", std::string(kClass)},
                                                {"TaskID", task},
                                                {"btnCancel", "Cancel"},
                                                {"EmailOperator", "1"},
                                                {"OperatorToEmail", kMe},
                                                {"EmailLevel", "1"}});
  EXPECT_EQ(redirect(), URLFor("ReportTask", kClass));
  EXPECT_TRUE(task_row(task)->is_null("Notify E-mail Operator ID"));
}

// The demonstration tasks are reports their owners can reach and delete: a record type and a
// grouping their profile lists with every report right, an identifier the trees offer, a known job
// server, and a colleague who receives notifications.
TEST_P(ReportPages, EveryDemonstrationTaskCanBeReachedByItsOwner) {
  // Forty persons over two days of data, replacing what the fixture had loaded.
  data::DemoOptions options;
  options.persons = 40;
  options.days = 2;
  options.replace = true;
  const std::vector<data::DemoUser> users = data::make_demo_data(*db(), options, database_.folder());
  const std::vector<data::Record> tasks = db()->query(
      "SELECT [Task].*, [Profile].[Configuration] AS [Profile], [Person].[Organisation ID] AS [Person Organisation] "
      "FROM [Task] JOIN [Person] ON [Person].[Person ID] = [Task].[Person ID] "
      "JOIN [Profile] ON [Profile].[Profile ID] = [Person].[Profile ID]");
  // There must be at least as many tasks as demo users.
  ASSERT_GE(tasks.size(), users.size());
  std::set<std::string> owners_of_calls_by_chargee;
  for (const data::Record& task : tasks) {
    // Each task's class must be a known record type that appears among that type's offered
    // identifiers.
    const std::string id = std::to_string(task.integer("Object Class ID"));
    const RecordTypeRow* type = record_type_of_id(id);
    ASSERT_NE(type, nullptr) << id;
    const std::vector<std::string> offered = offered_identifiers(*type);
    EXPECT_NE(std::find(offered.begin(), offered.end(), id), offered.end()) << id;
    const std::string profile = task.text("Profile");
    // The owner's profile must allow the record type, and it must allow every task right for the
    // task's report item.
    EXPECT_TRUE(frame::fnProfileFlag(type->access_flag(), 1, profile)) << id;
    // The owner may also add, change and delete the task and its schedules from the pages.
    for (TaskRight right : {TaskRight::list, TaskRight::add, TaskRight::edit, TaskRight::remove})
      EXPECT_TRUE(frame::fnProfileFlag(fnRptProfileItem(id), static_cast<std::int16_t>(right), profile))
          << id << " right " << static_cast<int>(right);
    // A task's organisation must match its owner's organisation.
    EXPECT_EQ(task.text("Organisation ID"), task.text("Person Organisation"));
    if (!task.is_null("Target Job Server ID")) {
      EXPECT_TRUE(job_server_exists(*db(), task.text("Target Job Server ID")));
    }
    if (!task.is_null("Notify E-mail Operator ID")) {
      const std::vector<data::Record> told = notifiable_persons(*db(), task.text("Organisation ID"));
      EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const data::Record& person) {
        return person.text("ID") == task.text("Notify E-mail Operator ID");
      }));
    }
    // Owners of tasks of class 15011500 are gathered as a set, so a person with several such tasks
    // counts once.
    if (id == "15011500") owners_of_calls_by_chargee.insert(task.text("Person ID"));
  }
  const std::int64_t persons_who_sign_on =
      db()->query_one("SELECT COUNT(*) AS [n] FROM [Person] WHERE [Object Class ID] <> ?", {data::kContactClass})
          ->integer("n");
  // Every person who is not of the contact class owns at least one task of that class.
  EXPECT_EQ(static_cast<std::int64_t>(owners_of_calls_by_chargee.size()), persons_who_sign_on);

  // Every task with a job server runs each morning, its next run within a day; the first users'
  // tasks also run once, at the moment the data is made for.
  const std::vector<data::Record> schedules = db()->query(
      "SELECT [Task Schedule].*, [Task].[Target Job Server ID] AS [Server] FROM [Task Schedule] "
      "JOIN [Task] ON [Task].[Task ID] = [Task Schedule].[Task ID] AND [Task].[Person ID] = [Task Schedule].[Person ID]");
  ASSERT_FALSE(schedules.empty());
  const data::DateTime now = data::DateTime::now();
  std::int64_t once = 0;
  for (const data::Record& schedule : schedules) {
    // The join requires a task with the same task and person, and every schedule's task must have
    // a job server.
    EXPECT_FALSE(schedule.is_null("Server"));
    // A run-once schedule must have no next run left. Every other schedule is checked against a
    // recomputation below.
    if (schedule.integer("Frequency Type") == kFrequencyOnce) {
      ++once;
      EXPECT_FALSE(has_next_run(*schedule.date("Next Run Date and Time")));
      continue;
    }
    const data::DateTime next = *schedule.date("Next Run Date and Time");
    // The expected next run is recomputed from the schedule's own active start with a fixed
    // recurrence, from five seconds before now, and compared as ISO text.
    EXPECT_EQ(next.iso(), next_run(Schedule{4, 1, 1, 0, 0, 0, *schedule.date("Active Start Date and Time"),
                                            open_end(), false},
                                   now.add_seconds(-5))
                              .iso());
  }
  EXPECT_GT(once, 0);
}

// Runs every test against both backends, with each instance named after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, ReportPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::reports
