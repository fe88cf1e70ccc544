// The Details Sort Order page and the Top [N] Sort pages run in-process against a small
// database of each backend and a folder of templates written by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/dispatch.h"
#include "host/encoding.h"
#include "quickview/field_dictionary.h"
#include "settings/settings_text.h"
#include "settings/sorting_pages.h"
#include "tests/settings/settings_fixture.h"

namespace corvane::settings {
namespace {

using host::URLFor;
using namespace testing;

// Calls by Chargee (kCalls), whose settings go on to the Mapping page; disk usage goes to
// Addition/Adjustment.
constexpr std::string_view kDisk = "15040700";

// The Chargee level's summaries as the template writes them; the pages offer and store these exact
// texts.
const std::string kChargeeSum = "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})";
const std::string kChargeeCount = "Count ({Call_Detail_Record.Row ID}, {Chargee})";
// A summary of the Location level, used to show that the Chargee level refuses another level's
// field.
const std::string kLocationSum = "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Location})";

// Three levels, each with its summaries. The Chargee level has four, including a formula field,
// for the Edit TopN page's field list and the summary wording.
constexpr std::string_view kThreeLevels = R"json({
  "sections": [
    {"area": "RH", "name": "Section1"},
    {"area": "D", "name": "Section2"}
  ],
  "groups": [
    {"field": "{Organisation}", "caption": "Organisation",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Organisation})"]},
    {"field": "{Location}", "caption": "Location",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Location})"]},
    {"field": "{Chargee}", "caption": "Chargee",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})",
                   "Count ({Call_Detail_Record.Row ID}, {Chargee})",
                   "Average ({Call_Detail_Record.Total Duration}, {Chargee})",
                   "Sum ({@Count of Calls}, {Chargee})"]}
  ]
})json";

// A level whose caption and summary hold markup, to see that the pages escape them.
constexpr std::string_view kMarkup = R"json({
  "sections": [{"area": "D", "name": "Section1"}],
  "groups": [
    {"field": "{Call_Detail_Record.Remote <Party>}", "caption": "Remote <b>\"Party\"</b>",
     "summaries": ["Sum ({Call_Detail_Record.Cost}, {<script>x</script>})"]}
  ]
})json";

// The [Template] section that points the pages at the three-level file.
const std::string kChosenTemplate = section("[Template]",
                                            "\tTemplate Style Description=Calls by Chargee\r\n"
                                            "\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n");
// Stored after the template, to show that new sections are put in the fixed order ahead of it.
const std::string kFilter = section("[Filter]", "\tDirection\r\n\t\tOperator=is equal to\r\n");

// The sort fields of call reports, as the dictionary lists them.
std::span<const std::string_view> call_fields() { return quickview::record_sort_fields(quickview::RecordCode::calls); }

// Position of name in the call sort fields. A name not in the list gives the list's size, because
// find returns end.
std::size_t call_field(std::string_view name) {
  const auto fields = call_fields();
  return static_cast<std::size_t>(std::find(fields.begin(), fields.end(), name) - fields.begin());
}

// DescVal as the page writes it: a flag per field of the list, each followed by ";".
std::string desc_val(std::initializer_list<std::string_view> descending) {
  // Example: for fields A, B, C with B descending, the loop gives "0;1;0;".
  std::string flags;
  for (std::string_view field : call_fields())
    flags += std::find(descending.begin(), descending.end(), field) != descending.end() ? "1;" : "0;";
  return flags;
}

// Builds the templates folder and a calls task. The settings helpers take a task argument so that
// a second task, such as the disk or another person's task, can be read and written.
class SortingPages : public ReportFixture {
 protected:
  SortingPages() {
    // Templates go under the database's own folder, so each backend's run has its own files.
    services_.app_folder = database_.folder() / "app";
    const std::filesystem::path templates = services_.app_folder / "Resources" / "CRpt";
    std::filesystem::create_directories(templates);
    write(templates / "cdr150001Calls by Chargee.rpt", kThreeLevels);
    write(templates / "cdr150002Markup.rpt", kMarkup);
    // The signed-on person's calls task, the default for every helper below.
    task_ = add_task(kMe, "Calls", kCalls);
  }

  static void write(const std::filesystem::path& file, std::string_view text) {
    // Binary mode keeps the JSON bytes unchanged; the stream closes at the end of the statement.
    std::ofstream(file, std::ios::binary) << text;
  }

  std::string settings_text(const std::string& task) {
    return db()->query_one("SELECT [Additional Parameters] FROM [Task] WHERE [Task ID] = ?", {task})
        ->text("Additional Parameters");
  }
  std::string settings_text() { return settings_text(task_); }
  void set_settings_text(const std::string& text, const std::string& task) {
    db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {text, task});
  }
  void set_settings_text(const std::string& text) { set_settings_text(text, task_); }
  // Parses the stored text and returns one section's body, so checks can skip headers and
  // separators.
  std::string stored_body(SectionId id) { return SettingsText::parse(settings_text()).body(id); }

  std::string task_event() const { return event_of(task_, kCalls); }

  // An empty task argument means the fixture's own task. The hidden fields come first and the
  // page's fields follow.
  Fields with_task(Fields more, std::string_view class_id = kCalls, const std::string& task = {}) const {
    Fields fields = {{"ObjectClassID", std::string(class_id)}, {"TaskID", task.empty() ? task_ : task}};
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
  }

  // Submits to an OnSubmit handler with the calls task's hidden fields added.
  void post(void (*handler)(host::Context&), Fields more) { submit(handler, with_task(std::move(more))); }

  // A form posted to a UserEvent, as the Top [N] Sort page posts to its dispatch.
  std::string post_event(void (*handler)(host::Context&, std::string_view), Fields more) {
    // Clears the previous response so redirect() and the body reflect only this call.
    response_ = host::Response();
    host::Request request;
    // The form carries the task's hidden fields, as the page's own form would.
    request.form = host::Form(with_task(std::move(more)));
    host::Context ctx(request, session_, response_, services_);
    handler(ctx, task_event());
    return response_.body();
  }

  // A sort order posted with the call fields' flags.
  void post_sort(const std::string& sorted, std::initializer_list<std::string_view> descending, Fields more = {}) {
    // DescVal, TxtSort and Apply come first; the limit or FieldID fields of a case are appended
    // after them.
    Fields fields = {{"DescVal", desc_val(descending)}, {"TxtSort", sorted}, {"btnApply", "Apply"}};
    fields.insert(fields.end(), more.begin(), more.end());
    post(ReportTaskEditSettingsDetailsSortOrder_OnSubmit, fields);
  }

  // The Edit TopN page's post for one level, Apply pressed.
  void post_level(const std::string& level, Fields more) {
    // GroupID is the level's position in the template's group list, as text: "0" is Organisation
    // and "2" is Chargee.
    Fields fields = {{"GroupID", level}, {"btnApply", "Apply"}};
    fields.insert(fields.end(), more.begin(), more.end());
    post(ReportTaskEditSettingsTopNSortEdit_OnSubmit, fields);
  }

  // Modify posted to the Top [N] Sort page's dispatch, which answers with the Edit TopN page for
  // that level.
  std::string edit_page(const std::string& level) {
    return post_event(ReportTaskEditSettingsTopNSortEdit_UserEvent, {{"GroupID", level}, {"btnModify", "Edit"}});
  }

  std::string task_;
};

// ---------------------------------------------------------------------------------------------
// Details Sort Order

TEST_P(SortingPages, TheSortOrderIsStoredFieldByFieldWithItsDirectionAndTheLimit) {
  // One posted sort order and the body of [Details Sort Order] it should leave; an empty body
  // means no section at all.
  struct Case {
    const char* what;
    std::string sorted;
    std::initializer_list<std::string_view> descending;
    Fields limit;
    std::string body;
  };
  // Field names are matched to the list without regard to case and stored as the list spells them.
  // Blank, unknown and repeated names are dropped, and the limit is written only when
  // chkDisplayLmt is posted, " 0050 " becoming 50.
  const Case cases[] = {
      {"two fields, the second descending, limit 50", "Access Code Dialled\r\nAccount Code\r\n", {"Account Code"},
       {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "50"}},
       "\tAccess Code Dialled=0\r\n\tAccount Code=1\r\n\tLimit Records Displayed to:=50\r\n"},
      {"a limit with the box off is no limit", "Access Code Dialled\r\nAccount Code\r\n", {"Account Code"},
       {{"txtDisplayLmt", "50"}}, "\tAccess Code Dialled=0\r\n\tAccount Code=1\r\n"},
      {"a field typed in another case, stored as the list spells it", "aCCOUNT cODE\r\n", {"Account Code"}, {},
       "\tAccount Code=1\r\n"},
      {"names outside the list, blank and repeated lines are skipped",
       "No Such Field\r\n\r\nAlert Status\r\n[Filter]\r\nalert status\r\n", {}, {}, "\tAlert Status=0\r\n"},
      {"lines ended by bare line feeds, the limit written as a number", "Alert Status\nAccount Code\n", {},
       {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", " 0050 "}},
       "\tAlert Status=0\r\n\tAccount Code=0\r\n\tLimit Records Displayed to:=50\r\n"},
      {"a limit alone", "", {}, {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "9999"}},
       "\tLimit Records Displayed to:=9999\r\n"},
      {"nothing sorted stores no section", "", {"Account Code"}, {}, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from the same text, so no case sees another's stored section.
    set_settings_text(kChosenTemplate + kFilter);
    post_sort(c.sorted, c.descending, c.limit);
    // The calls task goes on to Mapping after Apply.
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsMapping", task_event())) << c.what;
    // The section is placed between [Template] and [Filter].
    EXPECT_EQ(settings_text(), kChosenTemplate + kFilter +
                                   (c.body.empty() ? std::string() : section("[Details Sort Order]", c.body)))
        << c.what;
  }
}

// A DescVal with one flag too many, one too few, none, a flag of 2 or a non-flag is refused. The
// stored sort order is then dropped entirely, limit included, while Apply still goes on to
// Mapping.
TEST_P(SortingPages, FlagsThatDoNotDescribeTheFieldListDropTheSortOrder) {
  const std::string stored = kChosenTemplate + section("[Details Sort Order]", "\tAccount Code=1\r\n");
  const std::string all = desc_val({});
  // all.substr(2) drops the first "0;", leaving one flag fewer than the list has fields.
  for (const std::string& flags : {all + "0;", all.substr(2), std::string(), "2;" + all.substr(2), std::string("x")}) {
    set_settings_text(stored);
    post(ReportTaskEditSettingsDetailsSortOrder_OnSubmit,
         {{"DescVal", flags}, {"TxtSort", "Account Code\r\n"}, {"chkDisplayLmt", "1"}, {"txtDisplayLmt", "5"},
          {"btnApply", "Apply"}});
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsMapping", task_event())) << flags;
    EXPECT_EQ(settings_text(), kChosenTemplate) << flags;
  }
  // The last flag's ";" may be left off.
  post(ReportTaskEditSettingsDetailsSortOrder_OnSubmit,
       {{"DescVal", desc_val({"Account Code"}).substr(0, all.size() - 1)}, {"TxtSort", "Account Code\r\n"},
        {"btnApply", "Apply"}});
  // Each flag takes two characters, so cutting one character from the end removes only the last
  // ";", and the order is still stored.
  EXPECT_EQ(stored_body(SectionId::details_sort_order), "\tAccount Code=1\r\n");
}

TEST_P(SortingPages, TheSortPageShowsTheStoredOrderAndLimit) {
  // Stored by hand: the lower-case name must be shown as the list spells it, and a name the list
  // lacks is left out.
  set_settings_text(kChosenTemplate + section("[Details Sort Order]", "\taccount code=1\r\n\tAccess Code Dialled=0\r\n"
                                                                      "\tGone Field=1\r\n"
                                                                      "\tLimit Records Displayed to:=50\r\n"));
  std::string page = event(ReportTaskEditSettingsDetailsSortOrder_UserEvent, task_event());
  // Each option's value is the field's index and name separated by a tab. DescVal is rebuilt from
  // the stored directions.
  for (const std::string& shown :
       {"NAME=\"DescVal\" ID=\"DescVal\" VALUE=\"" + desc_val({"Account Code"}) + "\"",
        std::string(">Account Code\r\nAccess Code Dialled\r\n</TEXTAREA>"),
        std::string("<OPTION VALUE=\"0\tAccess Code Dialled\">Access Code Dialled</OPTION>"),
        "<OPTION VALUE=\"" + std::to_string(call_field("Alert Status")) + "\tAlert Status\">Alert Status</OPTION>",
        std::string("VALUE=\"0\" ID=\"optA\" CHECKED"), std::string("NAME=\"chkDisplayLmt\" ID=\"chkDisplayLmt\" "
                                                                    "VALUE=\"1\" CHECKED ONCLICK"),
        std::string("MAXLENGTH=\"4\" VALUE=\"50\" ONBLUR"),
        "ACTION=\"" + host::html_escape(URLFor("ReportTaskEditSettingsDetailsSortOrder", "OnSubmit")),
        std::string(">Details Sort Order</A></I></B>&nbsp;&nbsp;"),
        std::string("Optional.  Sort records by one or more fields in ascending or descending order:"),
        std::string("<BODY ONLOAD=\"FieldID_onchange()\">")})
    EXPECT_TRUE(contains(page, shown)) << shown;
  // The stored name the list lacks appears nowhere on the page.
  EXPECT_FALSE(contains(page, "Gone Field"));

  // Without a limit the box is clear and its number off; with nothing sorted the box is off too.
  set_settings_text(kChosenTemplate + section("[Details Sort Order]", "\tAccount Code=0\r\n"));
  page = event(ReportTaskEditSettingsDetailsSortOrder_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "VALUE=\"1\" ONCLICK=\"chkDisplayLmt_onclick()\""));
  EXPECT_TRUE(contains(page, "VALUE=\"\" DISABLED ONBLUR"));
  // With nothing sorted, the limit box itself is disabled and the text area is empty and
  // read-only.
  set_settings_text(kChosenTemplate);
  page = event(ReportTaskEditSettingsDetailsSortOrder_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "VALUE=\"1\" DISABLED ONCLICK=\"chkDisplayLmt_onclick()\""));
  EXPECT_TRUE(contains(page, "READONLY></TEXTAREA>"));
}

// Refused input keeps the page open with a message, shows the posted order again and stores
// nothing. A FieldID must be an index in the list followed by a tab and the name at that index;
// index 0 names Access Code Dialled, not Account Code.
TEST_P(SortingPages, ALimitOrFieldOutsideItsRangeIsRefusedOnThePageAgain) {
  const std::string stored = kChosenTemplate + section("[Details Sort Order]", "\tAlert Status=0\r\n");
  const Fields refused[] = {
      {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "0"}},     {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "10000"}},
      {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "abc"}},   {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "5.5"}},
      {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "-1"}},    {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", ""}},
      {{"chkDisplayLmt", "1"}, {"txtDisplayLmt", "5 5"}},   {{"FieldID", "999\tAccount Code"}},
      {{"FieldID", "0\tAccount Code"}},                     {{"FieldID", "Account Code"}},
      {{"FieldID", "-1\tAccess Code Dialled"}},
  };
  for (const Fields& more : refused) {
    set_settings_text(stored);
    post_sort("Account Code\r\n", {"Account Code"}, more);
    // The first posted value labels the failing case.
    EXPECT_FALSE(response_.redirected()) << more[0].second;
    EXPECT_TRUE(contains(response_.body(), "The sort order was not saved")) << more[0].second;
    // The page shows what was posted, so that nothing chosen is lost.
    EXPECT_TRUE(contains(response_.body(), ">Account Code\r\n</TEXTAREA>")) << more[0].second;
    EXPECT_EQ(settings_text(), stored) << more[0].second;
  }
  // The field the page offers is taken with the rest.
  post_sort("Account Code\r\n", {}, {{"FieldID", "2\tAccount Code"}});
  EXPECT_EQ(stored_body(SectionId::details_sort_order), "\tAccount Code=0\r\n");
}

// Apply goes on to Mapping for the calls task and to Addition/Adjustment for the disk task. A post
// without Apply stores nothing.
TEST_P(SortingPages, ApplyGoesOnToTheMappingOfACallReportAndToAdditionsOtherwise) {
  set_settings_text(kChosenTemplate);
  post_sort("Account Code\r\n", {});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsMapping", task_event()));

  const std::string disk = add_task(kMe, "Disk", kDisk);
  set_settings_text(kChosenTemplate, disk);
  // The first of the disk fields, descending.
  std::string flags = "1;";
  // One flag per disk sort field, since DescVal must match the disk list's length, not the call
  // list's.
  for (std::size_t i = 1; i < quickview::record_sort_fields(quickview::RecordCode::disk).size(); ++i) flags += "0;";
  // Submitted directly, because this post names the disk class and task rather than the fixture's.
  submit(ReportTaskEditSettingsDetailsSortOrder_OnSubmit,
         with_task({{"DescVal", flags}, {"TxtSort", "Account Code\r\n"}, {"btnApply", "Apply"}}, kDisk, disk));
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsAddAdj", event_of(disk, kDisk)));
  // The first disk flag is set, and Account Code is stored with direction 1.
  EXPECT_TRUE(contains(settings_text(disk), "[Details Sort Order]" + kHS + "\tAccount Code=1\r\n"));

  // Cancel stores nothing.
  post(ReportTaskEditSettingsDetailsSortOrder_OnSubmit, {{"DescVal", desc_val({})}, {"TxtSort", "Alert Status\r\n"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));
  // The body is still the one stored by the first post of this test.
  EXPECT_EQ(stored_body(SectionId::details_sort_order), "\tAccount Code=0\r\n");
}

// ---------------------------------------------------------------------------------------------
// Top [N] Sort

TEST_P(SortingPages, TheTopNPageListsTheTemplatesLevelsWithTheirSettings) {
  // Only Location has settings; the other two levels are bare lines, as the Edit page writes them.
  set_settings_text(kChosenTemplate +
                    section("[Top [N] Sort]", "\tOrganisation\r\n\tLocation\r\n\t\tApply on this Group=1\r\n"
                                              "\t\tOperator=Bottom N\r\n\t\tSort Field=" +
                                                  kLocationSum +
                                                  "\r\n\t\tSort N=3\r\n\t\tInclude Other Groups as OTHERS=1\r\n"
                                                  "\tChargee\r\n"));
  // The page posts to the Edit TopN dispatch. It gives the level count, each level's key and
  // caption, a level list with the first option selected, and the stored settings described in
  // words.
  const std::string page = event(ReportTaskEditSettingsTopNSort_UserEvent, task_event());
  for (const std::string& shown :
       {"<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"" +
            host::html_escape(URLFor("ReportTaskEditSettingsTopNSortEdit", task_event())) + "\">",
        std::string("NAME=\"GroupCount\" VALUE=\"3\""), std::string("NAME=\"GroupKey1\" VALUE=\"Location\""),
        std::string("NAME=\"GroupCap2\" VALUE=\"Chargee\""),
        std::string("<OPTION SELECTED VALUE=\"0\">Organisation</OPTION>"),
        std::string("<OPTION VALUE=\"2\">Chargee</OPTION>"), std::string("NAME=\"btnModify\""),
        std::string("Specify a group sort order and/or restrict selection to the top or bottom N groups:"),
        std::string(">Top [N] Sort</A></I></B>&nbsp;&nbsp;"),
        std::string("Bottom N (N = 3) based on The Sum of .Chargee Indicator Charge, {Location), the others as "
                    "OTHERS")})
    EXPECT_TRUE(contains(page, shown)) << shown;

  // A template that cannot be opened has no levels to choose.
  set_settings_text(section("[Template]", "\tTemplate Style=ID:cdr150009Missing.rpt\r\n"));
  // The template section names a file that does not exist, so the page has no levels and says so.
  EXPECT_TRUE(contains(event(ReportTaskEditSettingsTopNSort_UserEvent, task_event()), "has no groups to sort"));
}

// Apply goes on to the Filter page and Cancel to General. A post with neither button also goes to
// General, whatever GroupID holds.
TEST_P(SortingPages, TheTopNPostGoesOnCancelsOrEditsAChosenLevel) {
  set_settings_text(kChosenTemplate);
  struct Case {
    Fields fields;
    std::string target;
  };
  const Case cases[] = {
      {{{"GroupID", "1"}, {"btnApply", "Apply"}}, URLFor("ReportTaskEditSettingsFilter", task_event())},
      {{{"GroupID", "1"}, {"btnCancel", "Cancel"}}, URLFor("ReportTaskEditGeneral", task_event())},
      {{{"GroupID", "99"}}, URLFor("ReportTaskEditGeneral", task_event())},
  };
  for (const Case& c : cases) {
    post_event(ReportTaskEditSettingsTopNSortEdit_UserEvent, c.fields);
    EXPECT_EQ(redirect(), c.target);
  }
  // Levels outside 0 to 2, a negative or non-numeric value, an empty value, a decimal and a number
  // too large for 64 bits all give a message instead of the Edit page.
  for (const char* level : {"3", "-1", "x", "", "1.0", "18446744073709551617"}) {
    const std::string page = edit_page(level);
    EXPECT_FALSE(response_.redirected()) << level;
    EXPECT_TRUE(contains(page, "Choose one of the report&#39;s groups to edit.")) << level;
    EXPECT_FALSE(contains(page, ">Edit TopN<")) << level;
  }
  // With nothing stored for Location, the page defaults to Top N with N of 10. The N, operator and
  // include-others controls stay disabled until Apply on Group is checked.
  const std::string page = edit_page("1");
  for (std::string_view shown :
       {">Edit TopN<", "NAME=\"GroupID\" VALUE=\"1\"", "NAME=\"GroupKey2\" VALUE=\"Chargee\"",
        "ONCLICK=\"chkApply_onclick()\">Apply on Group: Location</FONT></LEGEND>",
        "<OPTION SELECTED VALUE=\"0\">Top N</OPTION>", "<OPTION VALUE=\"2\">All</OPTION>",
        "NAME=\"txtN\" ID=\"txtN\" SIZE=\"5\" MAXLENGTH=\"7\" VALUE=\"10\" DISABLED",
        "NAME=\"comboOperator\" ID=\"comboOperator\" SIZE=\"1\" DISABLED",
        "NAME=\"chkIncludeOthers\" ID=\"chkIncludeOthers\" VALUE=\"1\" DISABLED",
        ">Top [N] Sort</A></I></B>&nbsp;&nbsp;"})
    EXPECT_TRUE(contains(page, shown)) << shown;
  // The Edit page's own form posts to the OnSubmit handler.
  EXPECT_TRUE(
      contains(page, "ACTION=\"" + host::html_escape(URLFor("ReportTaskEditSettingsTopNSortEdit", "OnSubmit"))));
}

TEST_P(SortingPages, TheSummaryFieldsAreOfferedByTheirTemplateTextAndShownInWords) {
  set_settings_text(kChosenTemplate);
  // Level 2 is Chargee, whose four summaries the page must offer.
  const std::string page = edit_page("2");
  // Each option's value is the template's exact text, and its text is what summary_text makes of
  // it.
  const std::pair<std::string, std::string> options[] = {
      {kChargeeSum, "The Sum of .Chargee Indicator Charge, {Chargee)"},
      {kChargeeCount, "The Count of .ALL RECORDS, {Chargee)"},
      {"Average ({Call_Detail_Record.Total Duration}, {Chargee})", "The Average of .Total Duration, {Chargee)"},
      {"Sum ({@Count of Calls}, {Chargee})", "The Sum of @formula: Calls, {Chargee)"},
  };
  // Starting each search at the previous match checks that the options keep the template's order.
  std::size_t at = 0;
  for (const auto& [value, text] : options) {
    const std::size_t found = page.find("<OPTION VALUE=\"" + value + "\">" + text + "</OPTION>", at);
    EXPECT_NE(found, std::string::npos) << text;
    at = found;
  }
  // The Location level's summary is not offered on the Chargee level's page.
  EXPECT_FALSE(contains(page, kLocationSum));
}

// "Sum ({", "Count ({" and "Average ({" become "The … of ", and the table name before the first
// "." is dropped. A row count becomes ".ALL RECORDS", "@Count of " becomes "@formula: ", and "})"
// becomes ")". Example: "Sum ({Disk_Usage_Log.Usage Amount})" gives "The Sum of .Usage Amount)".
// Other functions, and the same words in another case, stay unreplaced.
TEST(SummaryText, TheFunctionTheTableAndTheClosingBracesAreReplacedInOrder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})",
       "The Sum of .Chargee Indicator Charge, {Chargee)"},
      {"Count ({Fax_Detail_Record.Row ID}, {Location})", "The Count of .ALL RECORDS, {Location)"},
      {"Average ({Print_Job_Detail_Record.Pages}, {Chargee})", "The Average of .Pages, {Chargee)"},
      {"Sum ({Disk_Usage_Log.Usage Amount})", "The Sum of .Usage Amount)"},
      {"Sum ({Proxy_Server_Log.Bytes Received}, {Mail_Server_Log.Direction})",
       "The Sum of .Bytes Received, {.Direction)"},
      // The function is replaced before the formula's name, so "Count ({" is taken first.
      {"Count ({@Count of Calls}, {Chargee})", "The Count of @formula: Calls, {Chargee)"},
      {"Maximum ({Call_Detail_Record.Cost}, {Chargee})", "Maximum ({.Cost, {Chargee)"},
      {"sum ({Call_Detail_Record.Cost})", "sum ({.Cost)"},
      {"", ""},
  };
  // An empty summary gives empty text.
  for (const auto& [summary, text] : cases) EXPECT_EQ(summary_text(summary), text) << summary;
}

// Each case stores level 2 and expects the other two levels as bare lines. Top N and Bottom N
// store N and the others flag. All stores only the field. Without Apply, only the level line is
// kept, whatever else is posted.
TEST_P(SortingPages, ALevelIsStoredAsTopNBottomNAllOrNothingAndShownAgain) {
  struct Case {
    const char* what;
    Fields posted;
    std::string block;
    std::vector<std::string> shown;
  };
  // The field posted in lower case is stored as the template spells it, and " 0012 " becomes 12.
  // With All, N and the others box are ignored even when they hold bad values.
  const Case cases[] = {
      {"Top N with the others",
       {{"chkApply", "1"}, {"comboOperator", "0"}, {"txtN", "5"}, {"comboField", kChargeeSum},
        {"chkIncludeOthers", "1"}},
       "\tChargee\r\n\t\tApply on this Group=1\r\n\t\tOperator=Top N\r\n\t\tSort Field=" + kChargeeSum +
           "\r\n\t\tSort N=5\r\n\t\tInclude Other Groups as OTHERS=1\r\n",
       {"NAME=\"chkApply\" ID=\"chkApply\" VALUE=\"1\" CHECKED", "<OPTION SELECTED VALUE=\"0\">Top N</OPTION>",
        "MAXLENGTH=\"7\" VALUE=\"5\" ONBLUR", "<OPTION SELECTED VALUE=\"" + kChargeeSum + "\">",
        "ID=\"chkIncludeOthers\" VALUE=\"1\" CHECKED>"}},
      {"Bottom N, the field in another case, N written as a number",
       {{"chkApply", "1"},
        {"comboOperator", "1"},
        {"txtN", " 0012 "},
        {"comboField", "count ({call_detail_record.row id}, {chargee})"}},
       "\tChargee\r\n\t\tApply on this Group=1\r\n\t\tOperator=Bottom N\r\n\t\tSort Field=" + kChargeeCount +
           "\r\n\t\tSort N=12\r\n\t\tInclude Other Groups as OTHERS=0\r\n",
       {"<OPTION SELECTED VALUE=\"1\">Bottom N</OPTION>", "MAXLENGTH=\"7\" VALUE=\"12\" ONBLUR",
        "<OPTION SELECTED VALUE=\"" + kChargeeCount + "\">", "ID=\"chkIncludeOthers\" VALUE=\"1\">"}},
      {"All counts no groups and gathers no others",
       {{"chkApply", "1"}, {"comboOperator", "2"}, {"txtN", "abc"}, {"comboField", kChargeeSum},
        {"chkIncludeOthers", "1"}},
       "\tChargee\r\n\t\tApply on this Group=1\r\n\t\tOperator=All\r\n\t\tSort Field=" + kChargeeSum + "\r\n",
       {"<OPTION SELECTED VALUE=\"2\">All</OPTION>", "MAXLENGTH=\"7\" VALUE=\"10\" DISABLED",
        "ID=\"chkIncludeOthers\" VALUE=\"1\" DISABLED>"}},
      {"without Apply only the level line", {{"comboOperator", "x"}, {"txtN", "0"}, {"comboField", "nothing"}},
       "\tChargee\r\n",
       {"NAME=\"chkApply\" ID=\"chkApply\" VALUE=\"1\" ONCLICK", "NAME=\"comboField\" ID=\"comboField\" SIZE=\"1\" "
                                                                "DISABLED"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a text with no Top [N] Sort section, so the whole body comes from one
    // post.
    set_settings_text(kChosenTemplate + kFilter);
    post_level("2", c.posted);
    // Apply on the Edit page returns to the Top [N] Sort page.
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTopNSort", task_event())) << c.what;
    const std::string body = "\tOrganisation\r\n\tLocation\r\n" + c.block;
    // The new section goes between [Template] and [Filter].
    EXPECT_EQ(settings_text(), kChosenTemplate + section("[Top [N] Sort]", body) + kFilter) << c.what;
    // The Edit page for the same level shows the stored choices again.
    const std::string page = edit_page("2");
    for (const std::string& shown : c.shown) EXPECT_TRUE(contains(page, shown)) << c.what << ": " << shown;
  }
}

// Posting level 1 replaces only Location's block. The stored blocks of the other levels are kept
// byte for byte, and the level list is rebuilt from the template.
TEST_P(SortingPages, EditingOneLevelKeepsTheOthersAndRebuildsTheLevelList) {
  // The upper-case name and the odd Sort Field show that another level's block is copied as
  // stored, matched to its level without regard to case.
  const std::string first = "\tORGANISATION\r\n\t\tApply on this Group=1\r\n\t\tOperator=All\r\n\t\tSort Field=x\r\n";
  const std::string third = "\tChargee\r\n\t\tApply on this Group=1\r\n\t\tOperator=Top N\r\n\t\tSort Field=" +
                            kChargeeSum + "\r\n\t\tSort N=7\r\n\t\tInclude Other Groups as OTHERS=0\r\n";
  const std::string second = "\tLocation\r\n\t\tApply on this Group=1\r\n\t\tOperator=Top N\r\n\t\tSort Field=" +
                             kLocationSum + "\r\n\t\tSort N=2\r\n\t\tInclude Other Groups as OTHERS=1\r\n";
  const Fields location = {{"chkApply", "1"},       {"comboOperator", "0"}, {"txtN", "2"},
                           {"comboField", kLocationSum}, {"chkIncludeOthers", "1"}};
  struct Case {
    const char* what;
    std::string stored;
    std::string expected;
  };
  // Lines before any level and blocks of levels the template lacks are dropped. Levels missing
  // from the stored body get a bare line.
  const Case cases[] = {
      {"level 2 of three", first + "\tLocation\r\n" + third, first + second + third},
      {"an empty body", "", "\tOrganisation\r\n" + second + "\tChargee\r\n"},
      // Written for an older template: the missing level gets its block, a level the
      // template no longer has is left behind.
      {"a body without the level's line", first + "\tCost Center\r\n\t\tApply on this Group=1\r\n" + third,
       first + second + third},
      {"a body cut short and lines before any level", "\t\tSort N=3\r\n" + third.substr(0, third.size() - 2),
       "\tOrganisation\r\n" + second + third},
  };
  for (const Case& c : cases) {
    // An empty stored body means no Top [N] Sort section at all.
    set_settings_text(kChosenTemplate + (c.stored.empty() ? "" : section("[Top [N] Sort]", c.stored)));
    post_level("1", location);
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTopNSort", task_event())) << c.what;
    EXPECT_EQ(stored_body(SectionId::top_n_sort), c.expected) << c.what;
  }
  // The stored third level is shown on its Edit page.
  const std::string page = edit_page("2");
  EXPECT_TRUE(contains(page, "MAXLENGTH=\"7\" VALUE=\"7\" ONBLUR"));
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"" + kChargeeSum + "\">"));
}

// Each refusal shows the page again with a message, stores nothing and names the rule broken. The
// level list and captions posted with the form are ignored in favour of the template's.
TEST_P(SortingPages, ALevelTheTemplateDoesNotHaveOrAValueOutsideItsChoicesIsRefused) {
  const std::string stored =
      kChosenTemplate + section("[Top [N] Sort]", "\tOrganisation\r\n\tLocation\r\n\tChargee\r\n");
  const Fields good = {{"chkApply", "1"}, {"comboOperator", "0"}, {"txtN", "5"}, {"comboField", kChargeeSum}};
  // Returns the good fields with one value replaced.
  const auto with = [&good](std::string_view name, std::string value) {
    Fields fields = good;
    for (auto& [key, posted] : fields)
      if (key == name) posted = value;
    return fields;
  };
  struct Case {
    std::string level;
    Fields posted;
    std::string message;
  };
  // Field values must be one of the level's own summaries exactly. Their wording, a value with a
  // line break, or another level's summary is refused. N must be a whole number from 1 to 9999999.
  const Case cases[] = {
      {"3", good, "choose one of the report&#39;s groups"},
      {"-1", good, "choose one of the report&#39;s groups"},
      {"", good, "choose one of the report&#39;s groups"},
      {"2", with("comboField", kLocationSum), "choose one of the group&#39;s summary fields"},
      {"2", with("comboField", "The Sum of .Chargee Indicator Charge, {Chargee)"), "summary fields"},
      {"2", with("comboField", kChargeeSum + "\r\n\t\tSort N=5"), "summary fields"},
      {"2", with("comboField", ""), "summary fields"},
      {"2", with("comboOperator", "3"), "choose Top N, Bottom N or All"},
      {"2", with("comboOperator", ""), "choose Top N, Bottom N or All"},
      {"2", with("txtN", "0"), "N must be a whole number from 1 to 9999999"},
      {"2", with("txtN", "10000000"), "N must be a whole number"},
      {"2", with("txtN", "1.5"), "N must be a whole number"},
      {"2", with("txtN", ""), "N must be a whole number"},
      {"2", with("txtN", "5\r\n\t\tSort N=6"), "N must be a whole number"},
  };
  for (const Case& c : cases) {
    set_settings_text(stored);
    post_level(c.level, c.posted);
    EXPECT_FALSE(response_.redirected()) << c.message;
    EXPECT_TRUE(contains(response_.body(), "The Top [N] Sort was not saved: ")) << c.message;
    EXPECT_TRUE(contains(response_.body(), c.message)) << c.message;
    EXPECT_EQ(settings_text(), stored) << c.message;
  }
  // The posted level fields are not relied on: the level is the template's.
  set_settings_text(stored);
  // The forged count, key and caption would change the level list if they were used.
  Fields forged = good;
  forged.insert(forged.end(), {{"GroupCount", "1"}, {"GroupKey2", "Cost Center\r\n\tChargee"}, {"GroupCap2", "x"}});
  post_level("2", forged);
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTopNSort", task_event()));
  // Location stays a bare line and Chargee gets the new block, both taken from the template.
  EXPECT_TRUE(contains(stored_body(SectionId::top_n_sort), "\tLocation\r\n\tChargee\r\n\t\tApply on this Group=1\r\n"));
  EXPECT_FALSE(contains(settings_text(), "Cost Center"));

  // Cancel stores nothing.
  set_settings_text(stored);
  // Cancel on the Edit page returns to the Top [N] Sort page, not to General, and stores nothing.
  post(ReportTaskEditSettingsTopNSortEdit_OnSubmit, {{"GroupID", "2"}, {"chkApply", "1"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTopNSort", task_event()));
  EXPECT_EQ(settings_text(), stored);
}

TEST_P(SortingPages, TemplateTextsAndStoredValuesAreEscapedOnThePages) {
  // The stored level name and Sort N hold markup, and the template's caption and summary hold
  // markup too.
  set_settings_text(section("[Template]", "\tTemplate Style=ID:cdr150002Markup.rpt\r\n") +
                    section("[Top [N] Sort]", "\tCall_Detail_Record.Remote <Party>\r\n\t\tApply on this Group=1\r\n"
                                              "\t\tOperator=Top N\r\n\t\tSort N=\"><script>\r\n"));
  std::string page = event(ReportTaskEditSettingsTopNSort_UserEvent, task_event());
  // Values in attributes and texts between tags are both HTML-escaped.
  EXPECT_TRUE(contains(page, "VALUE=\"Call_Detail_Record.Remote &lt;Party&gt;\""));
  EXPECT_TRUE(contains(page, ">Remote &lt;b&gt;&quot;Party&quot;&lt;/b&gt;</OPTION>"));
  // Level 0 is the only level of the markup template.
  page = edit_page("0");
  EXPECT_TRUE(contains(page, "Apply on Group: Remote &lt;b&gt;&quot;Party&quot;&lt;/b&gt;</FONT>"));
  EXPECT_TRUE(contains(page, "VALUE=\"&quot;&gt;&lt;script&gt;\""));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"Sum ({Call_Detail_Record.Cost}, {&lt;script&gt;x&lt;/script&gt;})\">"));
  // No unescaped markup from the template or the stored text reaches the Edit page.
  EXPECT_FALSE(contains(page, "<script>"));
  EXPECT_FALSE(contains(page, "<b>"));
}

// ---------------------------------------------------------------------------------------------
// Both pages

TEST_P(SortingPages, WithoutSettingsEveryPageSendsTheTaskToTheTemplatePage) {
  // With an empty settings text, both sorting pages, the Edit page and both posts send the task to
  // the Template page and store nothing.
  for (auto handler : {ReportTaskEditSettingsDetailsSortOrder_UserEvent, ReportTaskEditSettingsTopNSort_UserEvent}) {
    EXPECT_EQ(event(handler, task_event()), "");
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  }
  edit_page("0");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  post_sort("Account Code\r\n", {});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  post_level("0", {{"chkApply", "1"}, {"comboOperator", "2"}, {"comboField", kChargeeSum}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  EXPECT_EQ(settings_text(), "");
  // Another person's task is not shown either.
  const std::string theirs = add_task(kOther, "Theirs", kCalls);
  // Another person's task has a template stored, so the redirect comes from the task not being the
  // user's, not from missing settings.
  set_settings_text(kChosenTemplate, theirs);
  EXPECT_EQ(event(ReportTaskEditSettingsDetailsSortOrder_UserEvent, event_of(theirs, kCalls)), "");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", event_of(theirs, kCalls)));
}

// With only the right to list the report, both posts write no response and the stored Top [N] Sort
// stays unchanged.
TEST_P(SortingPages, WithoutTheRightToChangeThePostsHaveNoEffect) {
  const std::string stored = kChosenTemplate + section("[Top [N] Sort]", "\tOrganisation\r\n");
  set_settings_text(stored);
  std::string profile = full_profile();
  profile[4 * 256 + 3 + 14 - 1] = '1';  // Calls by Chargee: listed only
  session_.set("ProfileConfiguration", profile);
  post_sort("Account Code\r\n", {"Account Code"});
  EXPECT_TRUE(no_response());
  post_level("2", {{"chkApply", "1"}, {"comboOperator", "2"}, {"comboField", kChargeeSum}});
  EXPECT_TRUE(no_response());
  EXPECT_EQ(settings_text(), stored);
}

// Runs every SortingPages test once per backend in kBothBackends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, SortingPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
