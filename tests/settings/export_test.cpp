// The Addition/Adjustment and Export Options pages run in-process against a small database
// of each backend, and the tables of fields, destinations and formats they are built from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dispatch.h"
#include "host/encoding.h"
#include "reports/catalogue.h"
#include "settings/export_options.h"
#include "settings/export_pages.h"
#include "settings/settings_text.h"
#include "tests/settings/settings_fixture.h"

namespace corvane::settings {
namespace {

using host::URLFor;
using namespace testing;

// A second class id whose record type offers only two Addition/Adjustment fields, as the cases
// below show.
constexpr std::string_view kDisk = "15040700";

// A settings text holding only a [Template] section. It is enough for both pages to show their
// forms, and tests compare the stored text with it to prove that nothing was written.
const std::string kChosenTemplate = section("[Template]", "\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n");

// The export as the page posts it when nothing is changed but the destination.
const Fields kDefaultFormatting = {
    {"comboExportFormatType", "31"}, {"chkUseReportDateFormat", "1"},  {"chkUseReportNumberFormat", "1"},
    {"txtNumberOfLinesPerPage", "60"}, {"txtCharFieldDelimiter", ","},  {"txtCharStringDelimiter", "(quote)"},
    {"chkHTMLHasPageNavigator", "1"},  {"chkHTMLEnableSeparatedPages", "1"},
};

// The export lines stored for kDefaultFormatting. Format 31 gets its description from the format
// table, "(quote)" is stored as a literal double quote, and the formatting keys sit one tab deeper
// than Format Type.
const std::string kDefaultFormatLines =
    "\tFormat Type=31\r\n"
    "\tFormat Type Description=Adobe Acrobat (PDF)\r\n"
    "\t\tUse Report Date Format=1\r\n"
    "\t\tUse Report Number Format=1\r\n"
    "\t\tNumber Of Lines Per Page=60\r\n"
    "\t\tChar Field Delimiter=,\r\n"
    "\t\tChar String Delimiter=\"\r\n"
    "\t\tHas Page Navigator=1\r\n"
    "\t\tEnable Separated Pages=1\r\n";

// A calls task with a template chosen, a job server and an enabled schedule: the state in
// which both pages show their forms.
class ExportPages : public ReportFixture {
 protected:
  // Creates the task, sets the template and the job server in one update, then adds an enabled
  // schedule for kMe. This leaves both pages in the state where they show their forms.
  ExportPages() {
    task_ = add_task(kMe, "Calls", kCalls);
    db()->execute("UPDATE [Task] SET [Additional Parameters] = ?, [Target Job Server ID] = ? WHERE [Task ID] = ?",
                  {kChosenTemplate, kServerOslo, task_});
    add_schedule(task_, kMe, false);
  }

  // Adds one schedule row with a fresh id. The class id is parsed and stored as its number, and
  // the disabled flag is stored as the integer 1 or 0.
  void add_schedule(const std::string& task, const std::string& person, bool disabled,
                    std::string_view class_id = kCalls) {
    // parse_class_id's result is dereferenced, so class_id must be a valid class id.
    db()->execute(
        "INSERT INTO [Task Schedule] ([Object Class ID], [Task ID], [Task Schedule ID], [Person ID], "
        "[Organisation ID], [Common Name], [Disable]) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {reports::parse_class_id(class_id)->number(), task, data::fnNewId(), person, kOrg, "Nightly",
         std::int64_t{disabled ? 1 : 0}});
  }

  std::string settings_text() {
    // query_one's result is dereferenced, so the fixture task's row must still exist.
    return db()->query_one("SELECT [Additional Parameters] FROM [Task] WHERE [Task ID] = ?", {task_})
        ->text("Additional Parameters");
  }
  void set_settings_text(const std::string& text) {
    db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {text, task_});
  }
  // The stored body as the job server receives it, tabs and all.
  std::string stored_body(SectionId id) { return SettingsText::parse(settings_text()).body(id); }

  // The event string of the fixture task under kCalls. It is used both to open the pages and as
  // the expected redirect target.
  std::string task_event() const { return event_of(task_, kCalls); }

  void post(void (*handler)(host::Context&), const Fields& more) {
    // ObjectClassID and TaskID come first so the handler can find the task. The page-specific
    // fields follow in the order given.
    Fields fields = {{"ObjectClassID", std::string(kCalls)}, {"TaskID", task_}};
    fields.insert(fields.end(), more.begin(), more.end());
    submit(handler, fields);
  }

  // An Apply of the Export Options page with the destination's fields and the formatting.
  void apply_export(const Fields& destination, const Fields& formatting = kDefaultFormatting) {
    Fields fields = destination;
    // Formatting fields follow the destination's fields. Passing {} as formatting imitates a
    // browser that posts no disabled controls.
    fields.insert(fields.end(), formatting.begin(), formatting.end());
    // The handler tells Apply from Cancel by which button is posted; the Cancel tests post
    // btnCancel instead.
    fields.emplace_back("btnApply", "Apply");
    post(ReportTaskEditSettingsExportOptions_OnSubmit, fields);
  }

  std::string export_page() { return event(ReportTaskEditSettingsExportOptions_UserEvent, task_event()); }

  // Id of the task made by the constructor. Every helper reads or writes this task unless given
  // another.
  std::string task_;
};

// ---------------------------------------------------------------------------------------------
// The tables

TEST(ExportTables, EveryRecordTypeOfTheCatalogueHasItsFieldsListed) {
  // For each catalogue record type, scans kUsingFields for a row with the same digits. A type
  // without a row would offer no fields on the Addition/Adjustment page.
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    bool listed = false;
    for (const UsingFields& row : kUsingFields) listed = listed || row.record_type == type.digits;
    EXPECT_TRUE(listed) << type.code;
  }
}

TEST(ExportTables, DestinationsAndFormatsKeepTheirNumbers) {
  std::string destinations;
  for (const ExportDestination& row : kDestinations) {
    // Both number and description are checked, in table order, because the stored settings keep
    // the number and its description.
    destinations += std::to_string(row.number()) + " " + std::string(row.description) + ";";
  }
  // Number 3 is not in the table, so find_destination(3) below returns null.
  EXPECT_EQ(destinations, "2 Mail (MAPI);1 Disk File;4 Microsoft Exchange Folder;23 ODBC;");
  std::string formats;
  for (const ExportFormat& row : kExportFormats) formats += std::to_string(row.number) + " ";
  // Format 4 is absent from the list, which is why find_export_format(4) returns null.
  EXPECT_EQ(formats, "31 7 5 1 2 36 38 14 25 24 32 10 3 34 35 9 6 8 37 ");
  EXPECT_EQ(find_export_format(38)->name, "Microsoft Excel 97-2000 - Data only (XLS)");
  EXPECT_EQ(find_export_format(4), nullptr);
  EXPECT_EQ(find_destination(3), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Addition/Adjustment

TEST_P(ExportPages, TheFieldsOfferedDependOnTheRecordType) {
  struct Case {
    std::string_view class_id;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {"15011500", {"Cost", "Chargee Indicator Charge", "Connected Duration"}},
      {"15020100", {"Cost", "Chargee Indicator Charge", "Connected Duration"}},
      {"15030100", {"Cost", "Chargee Indicator Charge", "Connected Duration"}},
      {kDisk, {"Cost", "Chargee Indicator Charge"}},
      {"15050100", {"Cost", "Chargee Indicator Charge", "Time Taken"}},
      {"15070100", {"Cost", "Chargee Indicator Charge", "Time Taken"}},
  };
  for (const Case& c : cases) {
    // Each class id gets its own task with the template already chosen, so the page shows its
    // field list rather than sending the user to the Template page.
    const std::string task = add_task(kMe, "Adjusted", c.class_id);
    db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {kChosenTemplate, task});
    const std::string page = event(ReportTaskEditSettingsAddAdj_UserEvent, event_of(task, c.class_id));
    std::string options;
    // Cuts each "<OPTION" up to, but not including, its closing tag and separates them with "|".
    // Value, selection mark and text are then compared in one string.
    for (std::size_t at = page.find("<OPTION"); at != std::string::npos; at = page.find("<OPTION", at + 1))
      options += page.substr(at, page.find("</OPTION>", at) - at) + "|";
    std::string expected;
    // Expected option values count from 0 in list order, and only the first is SELECTED, because a
    // fresh task has no stored Using.
    for (std::size_t i = 0; i < c.fields.size(); ++i)
      expected += "<OPTION VALUE=\"" + std::to_string(i) + "\"" + (i == 0 ? " SELECTED" : "") + ">" +
                  std::string(c.fields[i]) + "|";
    EXPECT_EQ(options, expected) << c.class_id;
    EXPECT_TRUE(contains(page, ">Addition/Adjustment</A></I></B>&nbsp;&nbsp;")) << c.class_id;
  }
}

TEST_P(ExportPages, TheAdditionIsStoredAndShownAgain) {
  std::string page = event(ReportTaskEditSettingsAddAdj_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "NAME=\"txtValue\" SIZE=\"5\" MAXLENGTH=\"13\" VALUE=\"0\" ONBLUR=\"txtValue_onblur()\""));
  EXPECT_TRUE(contains(page, "function txtValue_onblur()"));

  // " -12.50 " is trimmed but otherwise stored as typed, trailing zero included. Apply then goes
  // on to the Export Options page.
  post(ReportTaskEditSettingsAddAdj_OnSubmit, {{"UsingID", "2"}, {"txtValue", " -12.50 "}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsExportOptions", task_event()));
  // The new section is appended after [Template]; the existing section is left as it was.
  EXPECT_EQ(settings_text(), kChosenTemplate + section("[Addition/Adjustment]", "\tUsing=2\r\n\tValue=-12.50\r\n"));
  page = event(ReportTaskEditSettingsAddAdj_UserEvent, task_event());
  // Using 2 is the third field of a calls task, and it is the one shown selected when the page
  // opens again.
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"2\" SELECTED>Connected Duration</OPTION>"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"0\">Cost</OPTION>"));
  EXPECT_TRUE(contains(page, "VALUE=\"-12.50\""));

  // Cancel stores nothing.
  post(ReportTaskEditSettingsAddAdj_OnSubmit, {{"UsingID", "0"}, {"txtValue", "1"}, {"btnCancel", "Cancel"}});
  // Cancel returns to the General page rather than moving forward.
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));
  EXPECT_TRUE(contains(settings_text(), "\tUsing=2\r\n\tValue=-12.50\r\n"));
}

TEST_P(ExportPages, AnAdditionOutsideTheFieldsOrWithoutANumberIsRefused) {
  const std::string disk = add_task(kMe, "Disk", kDisk);
  db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {kChosenTemplate, disk});
  struct Case {
    std::string_view class_id;
    std::string using_id;
    std::string value;
    std::string_view message;
  };
  // Calls offer fields 0 to 2, so "3" is out of range, and the disk type offers only 0 and 1, so
  // "2" is refused there. Amounts with a comma, an exponent, "nan", a lone dot, nothing, or 14
  // digits are refused; 14 digits is one more than the box's MAXLENGTH of 13.
  const Case cases[] = {
      {kCalls, "3", "1", "choose one of the fields"},     {kCalls, "-1", "1", "choose one of the fields"},
      {kCalls, "x", "1", "choose one of the fields"},     {kCalls, "", "1", "choose one of the fields"},
      {kDisk, "2", "1", "choose one of the fields"},      {kCalls, "0", "abc", "the amount must be a number"},
      {kCalls, "0", "1,5", "the amount must be a number"}, {kCalls, "0", "nan", "the amount must be a number"},
      {kCalls, "0", "1e3", "the amount must be a number"}, {kCalls, "0", "", "the amount must be a number"},
      {kCalls, "0", ".", "the amount must be a number"},   {kCalls, "0", "12345678901234", "the amount must be a number"},
  };
  for (const Case& c : cases) {
    // Only the disk case uses the second task. Every other case posts to the fixture task.
    const std::string& task = c.class_id == kDisk ? disk : task_;
    submit(ReportTaskEditSettingsAddAdj_OnSubmit, {{"ObjectClassID", std::string(c.class_id)}, {"TaskID", task},
                                                   {"UsingID", c.using_id}, {"txtValue", c.value},
                                                   {"btnApply", "Apply"}});
    // A refusal shows the page again with the message instead of redirecting.
    EXPECT_FALSE(response_.redirected()) << c.using_id << " " << c.value;
    EXPECT_TRUE(contains(response_.body(), c.message)) << c.using_id << " " << c.value;
  }
  // Neither task's settings changed across all the refused posts.
  EXPECT_EQ(settings_text(), kChosenTemplate);
  EXPECT_EQ(task_row(disk)->text("Additional Parameters"), kChosenTemplate);
}

// ---------------------------------------------------------------------------------------------
// Export Options: the page

TEST_P(ExportPages, WithoutAJobServerOnlyTheMessageAndTheWayToTheJobServerPageAreShown) {
  // Two empty states are tried: the null id stored as a value, and SQL NULL for the empty string.
  // Both count as having no job server.
  for (const std::string& empty : {std::string(data::kNullId), std::string()}) {
    if (empty.empty()) {
      db()->execute("UPDATE [Task] SET [Target Job Server ID] = NULL WHERE [Task ID] = ?", {task_});
    } else {
      db()->execute("UPDATE [Task] SET [Target Job Server ID] = ? WHERE [Task ID] = ?", {empty, task_});
    }
    const std::string page = export_page();
    std::string job_server_page;
    // The link is compared HTML-escaped, as it appears inside HREF.
    host::append_html_escaped(job_server_page, URLFor("ReportTaskEditJobServer", task_event()));
    EXPECT_TRUE(contains(page,
                         "<P><IMG SRC=\"Resources/IMGS/MSG INFORMATION.PNG\" "
                         "ALIGN=\"LEFT\"><B><I>No job server "
                         "has been selected for this report.</I></B></P>\r\n<P><A HREF=\"" +
                             job_server_page + "\">Select a Job Server for this report</A></P>"));
    // Without a job server there is no form at all, only the message and the link.
    EXPECT_FALSE(contains(page, "<FORM"));
    EXPECT_TRUE(contains(page, ">Export Options</A></I></B>&nbsp;&nbsp;"));
  }
}

TEST_P(ExportPages, OnlyThePersonsEnabledSchedulesOfTheTaskCount) {
  const std::string kNoSchedules = "No schedules have been created or enabled for this report.";
  // The constructor's enabled schedule is enough for the message to stay hidden.
  EXPECT_FALSE(contains(export_page(), kNoSchedules));
  // Disables every schedule in the table, including the constructor's.
  db()->execute("UPDATE [Task Schedule] SET [Disable] = 1");
  add_schedule(task_, kMe, true);
  // Enabled schedules of another person or another class under the same task identifier
  // are not this task's.
  add_schedule(task_, kOther, false);
  // Same task id and person, enabled, but under the disk class, so it does not count for the calls
  // task.
  add_schedule(task_, kMe, false, kDisk);
  const std::string page = export_page();
  // The no-schedules message is shown, but unlike the missing job server case, the form is still
  // shown.
  EXPECT_TRUE(contains(page, kNoSchedules));
  EXPECT_TRUE(contains(page, "<FORM NAME=\"InputForm\""));
}

TEST_P(ExportPages, TheDefaultsAreShownWithOnlyMailEnabled) {
  const std::string page = export_page();
  // On a fresh task, Mail (index 0) is checked and the other destinations' boxes are DISABLED. The
  // script disables the format controls only when index 3, ODBC, is chosen.
  for (const std::string_view shown : {
           "<INPUT TYPE=\"RADIO\" NAME=\"optExportFormatDestination\" ID=\"optExportFormatDestination0\" VALUE=\"2\" "
           "CHECKED ONCLICK=\"subManageState(0)\">",
           "ID=\"optExportFormatDestination3\" VALUE=\"23\" ONCLICK=\"subManageState(3)\">",
           "NAME=\"txtMailToList\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"\">",
           "NAME=\"txtExchangeProfile\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"\" DISABLED>",
           "NAME=\"txtExchangeFolderPath\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"\" DISABLED>",
           "NAME=\"optDiskFileWEBFolder\" VALUE=\"0\" CHECKED DISABLED>",
           "<SELECT NAME=\"comboExportFormatType\" SIZE=\"1\">",
           "<OPTION VALUE=\"31\" SELECTED>Adobe Acrobat (PDF)</OPTION>",
           "NAME=\"chkUseReportDateFormat\" VALUE=\"1\" CHECKED>",
           "NAME=\"chkHTMLEnableSeparatedPages\" VALUE=\"1\" CHECKED>",
           "NAME=\"txtNumberOfLinesPerPage\" SIZE=\"5\" MAXLENGTH=\"4\" VALUE=\"60\"",
           "NAME=\"txtCharFieldDelimiter\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\",\"",
           "NAME=\"txtCharStringDelimiter\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\"(quote)\"",
           "function subManageState(Index)",
           "subEnable(arrFormatControls, Index != 3);",
           ">Export Settings<",
       })
    EXPECT_TRUE(contains(page, shown)) << shown;
}

// ---------------------------------------------------------------------------------------------
// Export Options: what is stored

TEST_P(ExportPages, AMailExportIsStoredInOrderAndShownAgain) {
  // The comment is stored raw and escaped only when shown. Lines per page and delimiters are
  // trimmed, and "(quote)(quote)" is stored as two quote characters. Checkboxes that are not
  // posted are stored as 0.
  apply_export({{"txtReportComment", "Monthly <costs> & \"calls\""},
                {"optExportFormatDestination", "2"},
                {"txtMailToList", "finance@example.org; ops@example.org"},
                {"txtMailCcList", ""},
                {"txtMailSubject", "Calls = costs"}},
               {{"comboExportFormatType", "5"},
                {"chkUseReportNumberFormat", "1"},
                {"txtNumberOfLinesPerPage", " 45 "},
                {"txtCharFieldDelimiter", " ; "},
                {"txtCharStringDelimiter", "(quote)(quote)"},
                {"chkHTMLHasPageNavigator", "1"}});
  // Apply goes on to the Notifications page.
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditNotifications", task_event()));
  // The order is fixed: comment, then destination number and description, then the destination's
  // own keys one tab deeper, then the format and its options.
  EXPECT_EQ(stored_body(SectionId::export_options),
            "\tComment=Monthly <costs> & \"calls\"\r\n"
            "\tDestination=2\r\n"
            "\tDestination Description=Mail (MAPI)\r\n"
            "\t\tMail To List=finance@example.org; ops@example.org\r\n"
            "\t\tMail Cc List=\r\n"
            "\t\tMail Subject=Calls = costs\r\n"
            "\tFormat Type=5\r\n"
            "\tFormat Type Description=Comma Separated Values\r\n"
            "\t\tUse Report Date Format=0\r\n"
            "\t\tUse Report Number Format=1\r\n"
            "\t\tNumber Of Lines Per Page=45\r\n"
            "\t\tChar Field Delimiter=;\r\n"
            "\t\tChar String Delimiter=\"\"\r\n"
            "\t\tHas Page Navigator=1\r\n"
            "\t\tEnable Separated Pages=0\r\n");
  // [Template] stays at the very start of the settings text.
  EXPECT_EQ(settings_text().find("[Template]"), 0u);

  const std::string page = export_page();
  for (const std::string_view shown : {
           "NAME=\"txtReportComment\" SIZE=\"96\" MAXLENGTH=\"256\" VALUE=\"Monthly &lt;costs&gt; &amp; "
           "&quot;calls&quot;\">",
           "ID=\"optExportFormatDestination0\" VALUE=\"2\" CHECKED",
           "NAME=\"txtMailToList\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"finance@example.org; ops@example.org\">",
           "NAME=\"txtMailSubject\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"Calls = costs\">",
           "<OPTION VALUE=\"5\" SELECTED>Comma Separated Values</OPTION>",
           "NAME=\"chkUseReportDateFormat\" VALUE=\"1\"><FONT",
           "NAME=\"chkUseReportNumberFormat\" VALUE=\"1\" CHECKED>",
           "NAME=\"txtNumberOfLinesPerPage\" SIZE=\"5\" MAXLENGTH=\"4\" VALUE=\"45\"",
           "NAME=\"txtCharFieldDelimiter\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\";\"",
           "NAME=\"txtCharStringDelimiter\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\"(quote)(quote)\"",
           "NAME=\"chkHTMLEnableSeparatedPages\" VALUE=\"1\"><FONT",
       })
    EXPECT_TRUE(contains(page, shown)) << shown;
  // The default format 31 is no longer preselected once another format is stored.
  EXPECT_FALSE(contains(page, "<OPTION VALUE=\"31\" SELECTED>"));

  // Cancel leaves it as it is.
  const std::string stored = settings_text();
  // Cancel goes back to General and leaves every stored value unchanged, even with another
  // destination posted.
  post(ReportTaskEditSettingsExportOptions_OnSubmit, {{"optExportFormatDestination", "23"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));
  EXPECT_EQ(settings_text(), stored);
}

TEST_P(ExportPages, AnOdbcExportKeepsTheFormattingThePageShowedDisabled) {
  // The first Apply stores format 37 with 20 lines and "|" and "'" as delimiters, so the ODBC post
  // below has formatting to keep.
  apply_export({{"optExportFormatDestination", "2"}},
               {{"comboExportFormatType", "37"}, {"txtNumberOfLinesPerPage", "20"},
                {"txtCharFieldDelimiter", "|"}, {"txtCharStringDelimiter", "'"}});
  // The browser posts no disabled control: only the ODBC boxes come with the destination.
  apply_export({{"txtReportComment", "To the warehouse"},
                {"optExportFormatDestination", "23"},
                {"txtODBCDataSourceName", "Warehouse"},
                {"txtODBCDataSourceUserID", "loader"},
                {"txtODBCDataSourcePassword", "pa=ss"},
                {"txtODBCExportTableName", "dbo.Calls"}},
               {});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditNotifications", task_event()));
  // Format 37, 20 lines and both delimiters come from the earlier Apply, because the ODBC post
  // carries no formatting. A password containing "=" is stored whole.
  EXPECT_EQ(stored_body(SectionId::export_options),
            "\tComment=To the warehouse\r\n"
            "\tDestination=23\r\n"
            "\tDestination Description=ODBC\r\n"
            "\t\tODBC Data Source Name=Warehouse\r\n"
            "\t\tODBC Data Source User ID=loader\r\n"
            "\t\tODBC Data Source Password=pa=ss\r\n"
            "\t\tODBC Export Table Name=dbo.Calls\r\n"
            "\tFormat Type=37\r\n"
            "\tFormat Type Description=XML\r\n"
            "\t\tUse Report Date Format=0\r\n"
            "\t\tUse Report Number Format=0\r\n"
            "\t\tNumber Of Lines Per Page=20\r\n"
            "\t\tChar Field Delimiter=|\r\n"
            "\t\tChar String Delimiter='\r\n"
            "\t\tHas Page Navigator=0\r\n"
            "\t\tEnable Separated Pages=0\r\n");
  const std::string page = export_page();
  // For ODBC the page shows the format controls DISABLED but filled in, and the mail boxes empty
  // and disabled.
  for (const std::string_view shown : {
           "ID=\"optExportFormatDestination3\" VALUE=\"23\" CHECKED ONCLICK=\"subManageState(3)\">",
           "ID=\"optExportFormatDestination0\" VALUE=\"2\" ONCLICK=\"subManageState(0)\">",
           "NAME=\"txtODBCDataSourceName\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"Warehouse\">",
           "NAME=\"txtMailToList\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"\" DISABLED>",
           "<SELECT NAME=\"comboExportFormatType\" SIZE=\"1\" DISABLED>",
           "<OPTION VALUE=\"37\" SELECTED>XML</OPTION>",
           "NAME=\"txtNumberOfLinesPerPage\" SIZE=\"5\" MAXLENGTH=\"4\" VALUE=\"20\" DISABLED",
       })
    EXPECT_TRUE(contains(page, shown)) << shown;
}

TEST_P(ExportPages, ADiskFileGoesToTheArchiveFolderOrToTheTypedName) {
  // Choosing the archive folder (0) stores the "@Corvane" marker and ignores the typed name.
  // Prepend Date is 0 because its box was not posted.
  apply_export({{"optExportFormatDestination", "1"}, {"optDiskFileWEBFolder", "0"}, {"txtDiskFileName", "ignored.pdf"}});
  EXPECT_EQ(stored_body(SectionId::export_options),
            "\tComment=\r\n\tDestination=1\r\n\tDestination Description=Disk File\r\n"
            "\t\tDisk File Name=@Corvane\r\n\t\tPrepend Date=0\r\n" +
                kDefaultFormatLines);
  // While the marker is stored, the file name box is shown empty rather than showing the marker.
  std::string page = export_page();
  EXPECT_TRUE(contains(page, "ID=\"optExportFormatDestination1\" VALUE=\"1\" CHECKED"));
  EXPECT_TRUE(contains(page, "NAME=\"optDiskFileWEBFolder\" VALUE=\"0\" CHECKED>"));
  EXPECT_TRUE(contains(page, "NAME=\"optDiskFileWEBFolder\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, "NAME=\"txtDiskFileName\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"\">"));

  // A typed name keeps its backslashes and angle brackets as typed. The page escapes them only on
  // display.
  apply_export({{"optExportFormatDestination", "1"}, {"optDiskFileWEBFolder", "1"},
                {"txtDiskFileName", "\\\\fileserver\\reports\\calls <monthly>.pdf"},
                {"chkDiskFileNamePrependDate", "1"}});
  EXPECT_TRUE(contains(stored_body(SectionId::export_options),
                       "\t\tDisk File Name=\\\\fileserver\\reports\\calls <monthly>.pdf\r\n\t\tPrepend Date=1\r\n"));
  page = export_page();
  EXPECT_TRUE(contains(page, "NAME=\"optDiskFileWEBFolder\" VALUE=\"1\" CHECKED>"));
  EXPECT_TRUE(contains(page, "VALUE=\"\\\\fileserver\\reports\\calls &lt;monthly&gt;.pdf\">"));
  EXPECT_TRUE(contains(page, "NAME=\"chkDiskFileNamePrependDate\" VALUE=\"1\" CHECKED>"));

  // The archive folder is recognised whatever the letter case it was stored in.
  set_settings_text(kChosenTemplate + section("[Export Options]", "\tDestination=1\r\n\t\tDisk File Name=@CORVANE\r\n"));
  // "@CORVANE" still selects the archive folder, showing that the marker is compared ignoring
  // letter case.
  page = export_page();
  EXPECT_TRUE(contains(page, "NAME=\"optDiskFileWEBFolder\" VALUE=\"0\" CHECKED>"));
  EXPECT_TRUE(contains(page, "NAME=\"txtDiskFileName\" SIZE=\"64\" MAXLENGTH=\"256\" VALUE=\"\">"));
}

TEST_P(ExportPages, ADoubleQuoteTravelsAsAWordAndIsStoredAsItself) {
  // Typed without the page's script, the character itself arrives and is stored the same.
  for (const char* typed : {"(quote)", "\""}) {
    apply_export({{"optExportFormatDestination", "2"}},
                 {{"comboExportFormatType", "7"}, {"txtNumberOfLinesPerPage", "60"},
                  {"txtCharFieldDelimiter", typed}, {"txtCharStringDelimiter", typed}});
    const std::string body = stored_body(SectionId::export_options);
    EXPECT_TRUE(contains(body, "\t\tChar Field Delimiter=\"\r\n\t\tChar String Delimiter=\"\r\n")) << typed;
    const std::string page = export_page();
    // The page always shows the word form, so no raw quote ends up inside the VALUE attribute.
    EXPECT_TRUE(contains(page, "NAME=\"txtCharFieldDelimiter\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\"(quote)\"")) << typed;
    EXPECT_TRUE(contains(page, "NAME=\"txtCharStringDelimiter\" SIZE=\"5\" MAXLENGTH=\"16\" VALUE=\"(quote)\"")) << typed;
  }
}

TEST_P(ExportPages, PasswordsAreStoredButNeverShownAndAnEmptyBoxKeepsThem) {
  struct Case {
    std::string destination;
    std::string box;
    std::string key;
  };
  const Case cases[] = {
      {"4", "txtExchangePassword", "Exchange Password"},
      {"23", "txtODBCDataSourcePassword", "ODBC Data Source Password"},
  };
  for (const Case& c : cases) {
    // Prefix of the stored password line; the checks below append the expected value.
    const std::string line = "\t\t" + c.key + "=";
    apply_export({{"optExportFormatDestination", c.destination}, {c.box, "S3cr<e>t"}});
    EXPECT_TRUE(contains(stored_body(SectionId::export_options), line + "S3cr<e>t\r\n")) << c.key;
    std::string page = export_page();
    // No part of the stored password appears anywhere in the page.
    EXPECT_FALSE(contains(page, "S3cr")) << c.key;
    EXPECT_TRUE(contains(page, "A password is stored: leave the box empty to keep it.")) << c.key;
    // The password box is always rendered empty, with autocomplete off for saved credentials.
    EXPECT_TRUE(contains(page, "<INPUT TYPE=\"PASSWORD\" NAME=\"" + c.box + "\" SIZE=\"32\" MAXLENGTH=\"256\" "
                               "VALUE=\"\" AUTOCOMPLETE=\"new-password\">"))
        << c.key;

    // An empty box keeps the stored password.
    apply_export({{"optExportFormatDestination", c.destination}, {c.box, ""}});
    EXPECT_TRUE(contains(stored_body(SectionId::export_options), line + "S3cr<e>t\r\n")) << c.key;
    // A non-empty box replaces the stored password.
    apply_export({{"optExportFormatDestination", c.destination}, {c.box, "other"}});
    EXPECT_TRUE(contains(stored_body(SectionId::export_options), line + "other\r\n")) << c.key;
    // Another destination holds no password of this one, so coming back starts empty.
    apply_export({{"optExportFormatDestination", "2"}});
    // After switching to Mail, the password is gone, so coming back with an empty box stores an
    // empty password.
    apply_export({{"optExportFormatDestination", c.destination}, {c.box, ""}});
    EXPECT_TRUE(contains(stored_body(SectionId::export_options), line + "\r\n")) << c.key;
    EXPECT_FALSE(contains(export_page(), "A password is stored")) << c.key;
  }
}

TEST_P(ExportPages, NumbersOutsideTheTablesAreRefusedAndNothingIsStored) {
  // Stores a known state with the subject "Kept". Every refused case must leave it in place and
  // show it again.
  apply_export({{"optExportFormatDestination", "2"}, {"txtMailSubject", "Kept"}});
  const std::string stored = settings_text();
  // Returns a copy of the fields with one key's value replaced. A key that is not already present
  // is not added.
  auto with = [](Fields fields, const std::string& name, const std::string& value) {
    for (auto& [key, posted] : fields) {
      if (key == name) posted = value;
    }
    return fields;
  };
  struct Case {
    Fields destination;
    Fields formatting;
    std::string_view message;
  };
  const Fields mail = {{"optExportFormatDestination", "2"}};
  // Refused inputs: destination 3 is not in the table, "x", "-2", "2.0" and a missing destination;
  // format 4 and non-numbers; lines per page of 0, negative, over the four-digit box (10000),
  // fractional or empty; a folder choice other than 0 or 1, or none; and a blank typed file name.
  const Case cases[] = {
      {{{"optExportFormatDestination", "3"}}, kDefaultFormatting, "choose one of the destinations"},
      {{{"optExportFormatDestination", "x"}}, kDefaultFormatting, "choose one of the destinations"},
      {{{"optExportFormatDestination", "-2"}}, kDefaultFormatting, "choose one of the destinations"},
      {{{"optExportFormatDestination", "2.0"}}, kDefaultFormatting, "choose one of the destinations"},
      {{}, kDefaultFormatting, "choose one of the destinations"},
      {mail, with(kDefaultFormatting, "comboExportFormatType", "4"), "choose one of the formats"},
      {mail, with(kDefaultFormatting, "comboExportFormatType", ""), "choose one of the formats"},
      {mail, with(kDefaultFormatting, "comboExportFormatType", "31 OR 1=1"), "choose one of the formats"},
      {mail, with(kDefaultFormatting, "txtNumberOfLinesPerPage", "abc"), "lines per page must be a whole number"},
      {mail, with(kDefaultFormatting, "txtNumberOfLinesPerPage", "12.5"), "lines per page must be a whole number"},
      {mail, with(kDefaultFormatting, "txtNumberOfLinesPerPage", "0"), "lines per page must be a whole number"},
      {mail, with(kDefaultFormatting, "txtNumberOfLinesPerPage", "-5"), "lines per page must be a whole number"},
      {mail, with(kDefaultFormatting, "txtNumberOfLinesPerPage", "10000"), "lines per page must be a whole number"},
      {mail, with(kDefaultFormatting, "txtNumberOfLinesPerPage", ""), "lines per page must be a whole number"},
      {{{"optExportFormatDestination", "1"}, {"optDiskFileWEBFolder", "2"}}, kDefaultFormatting,
       "choose the report archive folder or a file name"},
      {{{"optExportFormatDestination", "1"}}, kDefaultFormatting, "choose the report archive folder or a file name"},
      {{{"optExportFormatDestination", "1"}, {"optDiskFileWEBFolder", "1"}, {"txtDiskFileName", "  "}},
       kDefaultFormatting, "give the name of the file"},
  };
  for (const Case& c : cases) {
    apply_export(c.destination, c.formatting);
    EXPECT_FALSE(response_.redirected()) << c.message;
    // Every refusal starts with the same prefix and then names the specific problem.
    EXPECT_TRUE(contains(response_.body(), "The export options were not saved: ")) << c.message;
    EXPECT_TRUE(contains(response_.body(), c.message)) << c.message;
    // The page comes back with what is stored.
    EXPECT_TRUE(contains(response_.body(), "NAME=\"txtMailSubject\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"Kept\">"));
  }
  // The whole settings text, [Template] included, is unchanged after all the refused posts.
  EXPECT_EQ(settings_text(), stored);
}

TEST_P(ExportPages, AValueCannotBreakTheLinesOfTheSettingsText) {
  // Carriage returns, line feeds and tabs are removed from posted values, so no value can start a
  // new line or a new section.
  apply_export({{"txtReportComment", "first\r\nsecond\tthird"},
                {"optExportFormatDestination", "2"},
                {"txtMailSubject", "Calls" + kSS + "[Filter]" + kHS + "\tDirection=1\r\n"}});
  const std::string body = stored_body(SectionId::export_options);
  // "first\r\nsecond\tthird" is stored as "firstsecondthird".
  EXPECT_TRUE(contains(body, "\tComment=firstsecondthird\r\n\tDestination=2\r\n"));
  EXPECT_TRUE(contains(body, "\t\tMail Subject=Calls[Filter]Direction=1\r\n\tFormat Type=31\r\n"));
  // The would-be [Filter] inside the subject stays inside the subject line; no filter section
  // appears.
  EXPECT_EQ(SettingsText::parse(settings_text()).body(SectionId::filter), "");

  post(ReportTaskEditSettingsAddAdj_OnSubmit, {{"UsingID", "1"}, {"txtValue", "5\r\n"}, {"btnApply", "Apply"}});
  // The Addition/Adjustment page strips line breaks too, so "5\r\n" is stored as 5.
  EXPECT_EQ(stored_body(SectionId::addition_adjustment), "\tUsing=1\r\n\tValue=5\r\n");
}

TEST_P(ExportPages, WithoutTheRightToChangeThePostHasNoEffect) {
  std::string profile = full_profile();
  // Profile items are numbered from 1, so the item's character sits at index item - 1.
  profile[static_cast<std::size_t>(reports::fnRptProfileItem(kCalls)) - 1] = '1';  // listed only
  session_.set("ProfileConfiguration", profile);
  apply_export({{"optExportFormatDestination", "2"}});
  // A post without the right gives no response at all, not even a refusal page.
  EXPECT_TRUE(no_response());
  post(ReportTaskEditSettingsAddAdj_OnSubmit, {{"UsingID", "1"}, {"txtValue", "5"}, {"btnApply", "Apply"}});
  EXPECT_TRUE(no_response());
  // Neither post reached the settings text.
  EXPECT_EQ(settings_text(), kChosenTemplate);
  // Looking is still allowed.
  EXPECT_TRUE(contains(export_page(), "<FORM NAME=\"InputForm\""));
}

TEST_P(ExportPages, ATaskWithoutSettingsGoesToTheTemplatePage) {
  // An empty settings text means no template has been chosen yet.
  set_settings_text("");
  for (auto handler : {ReportTaskEditSettingsAddAdj_UserEvent, ReportTaskEditSettingsExportOptions_UserEvent}) {
    // Both views render nothing and redirect to the Template page.
    EXPECT_EQ(event(handler, task_event()), "");
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  }
  post(ReportTaskEditSettingsAddAdj_OnSubmit, {{"UsingID", "1"}, {"txtValue", "5"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  apply_export({{"optExportFormatDestination", "2"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  // Neither post wrote anything while no template was chosen.
  EXPECT_EQ(settings_text(), "");
  // Another person's task is never read, nor written.
  const std::string theirs = add_task(kOther, "Theirs", kCalls);
  db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {kChosenTemplate, theirs});
  // Another person's task is treated as having no settings, even though its text holds a template.
  EXPECT_EQ(event(ReportTaskEditSettingsExportOptions_UserEvent, event_of(theirs, kCalls)), "");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", event_of(theirs, kCalls)));
  submit(ReportTaskEditSettingsAddAdj_OnSubmit, {{"ObjectClassID", std::string(kCalls)}, {"TaskID", theirs},
                                                 {"UsingID", "1"}, {"txtValue", "5"}, {"btnApply", "Apply"}});
  // The post to that task left its text exactly as it was.
  EXPECT_EQ(task_row(theirs)->text("Additional Parameters"), kChosenTemplate);
}

// Each TEST_P runs once per backend in kBothBackends, and backend_name labels each run.
INSTANTIATE_TEST_SUITE_P(Backends, ExportPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
