// The Filter pages run in-process against a small database of each backend: the list of
// conditions, the dispatch of its post, the Edit Filter page of a field and the storing of
// its condition in the "[Filter]" section.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/encoding.h"
#include "quickview/field_dictionary.h"
#include "settings/settings_pages.h"
#include "settings/settings_text.h"
#include "tests/settings/settings_fixture.h"

namespace corvane::settings {
namespace {

using host::URLFor;
using namespace testing;

// Checks the Filter and Edit Filter page handlers on each database backend. The fixture seeds the
// task's settings text, and each test drives the handlers through event, post or post_event. It
// then checks the rendered HTML, the redirect target, or the "[Filter]" body parsed back out of
// the whole settings text. Fields are always addressed by their index in the calls field list,
// through field_id, so the tests follow that list rather than fixed numbers. Several tests compare
// the entire settings text to show that the other sections keep their content and order around the
// Filter section.
const std::string kTemplate = section("[Template]", "\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n");
const std::string kDate = section("[Date]", "\tDate/Time Origination=Today\r\n");
// kDetails always comes last, here and in set_filter, so a test that compares the whole text
// checks that a stored Filter section lands between the Date and Details Sort Order sections.
const std::string kDetails = section("[Details Sort Order]", "\tDirection\r\n");

// The position of a field in the calls field list, as the pages post it.
std::string field_id(std::string_view field) {
  // The index is the distance from the start of the list, so the first field gives "0"; the Filter
  // page test shows Access Code Dialled posted as 0 and User Name as 149.
  const auto fields = quickview::record_fields(quickview::RecordCode::calls);
  const auto found = std::find(fields.begin(), fields.end(), field);
  // A missing name only marks the test as failed; the function still returns the list size, an
  // index one past the last field.
  EXPECT_NE(found, fields.end()) << field;
  return std::to_string(found - fields.begin());
}

// Runs once per backend, since the tests read GetParam(); the constructor stores three sections
// and no Filter section, so a test starts with no conditions unless it calls set_filter.
class FilterPages : public SettingsFixture {
 protected:
  FilterPages() { set_settings_text(kTemplate + kDate + kDetails); }

  // The stored "[Filter]" body, tabs and all.
  std::string filter() { return SettingsText::parse(settings_text()).body(SectionId::filter); }
  // Replaces the whole settings text, discarding anything stored earlier in the test; the body
  // must bring its own leading tabs and CRLF endings.
  void set_filter(const std::string& body) {
    set_settings_text(kTemplate + kDate + section("[Filter]", body) + kDetails);
  }

  // Posts the Edit Filter page of the field with the chosen row, as a browser sends it.
  void apply(std::string_view field, Fields controls) {
    // The controls are appended after FieldID and btnApply, so a test can also post hidden fields
    // such as FieldName, which the handler must not trust.
    Fields fields = {{"FieldID", field_id(field)}, {"btnApply", "Apply"}};
    fields.insert(fields.end(), controls.begin(), controls.end());
    // The handler answers with a redirect or a page, so callers read the outcome through
    // redirect(), response_ or filter().
    post(ReportTaskEditSettingsFilterEdit_OnSubmit, fields);
  }

  // The Filter page's post, which shows the Edit Filter page of a field or moves on.
  std::string post_edit(Fields fields) {
    // Returns the body of the page the Filter page's post produced; for Apply and Cancel it is a
    // redirect instead.
    return post_event(ReportTaskEditSettingsFilterEdit_UserEvent, std::move(fields));
  }
  std::string edit_page(std::string_view field) {
    // btnModify asks for the Edit Filter page of the posted field rather than moving on.
    return post_edit({{"FieldID", field_id(field)}, {"btnModify", "Edit"}});
  }
};

TEST_P(FilterPages, TheFilterPageListsTheFieldsAndTheStoredConditions) {
  // Three stored lines: a value holding HTML characters, a line with no '=' that must not be
  // listed, and a second condition to check the row order.
  set_filter("\tAccount Code={Call_Detail_Record.Account Code} = \"<b>\"\r\n\tNo Value Line\r\n"
             "\tDirection={Call_Detail_Record.Direction} in [1, 2]\r\n");
  const std::string page = event(ReportTaskEditSettingsFilter_UserEvent, task_event());
  for (const std::string& shown : {
           std::string(">Filter Settings<"), std::string(">Filter</A></I></B>&nbsp;&nbsp;"),
           "<FORM NAME=\"InputForm\" METHOD=\"POST\" ACTION=\"" +
               host::html_escape(URLFor("ReportTaskEditSettingsFilterEdit", task_event())) + "\">",
           "<INPUT TYPE=\"HIDDEN\" NAME=\"TaskID\" VALUE=\"" + task_ + "\">",
           std::string("<INPUT TYPE=\"SUBMIT\" VALUE=\"Edit\" NAME=\"btnModify\">"),
           std::string("<INPUT TYPE=\"SUBMIT\" VALUE=\"Apply\" NAME=\"btnApply\">"),
           std::string("<INPUT TYPE=\"SUBMIT\" VALUE=\"Cancel\" NAME=\"btnCancel\">"),
           std::string("Specify filters only if required.  This will discard any records meeting the filter criteria:"),
           std::string("<SELECT NAME=\"FieldID\" SIZE=\"1\">"),
           std::string("<OPTION VALUE=\"0\">Access Code Dialled</OPTION>"),
           std::string("<OPTION VALUE=\"149\">User Name</OPTION>"),
           std::string(">Field:<"), std::string(">Filter:<"),
           // Every stored value escaped, the rows in stored order.
           std::string(">Account Code</FONT></TD>"),
           std::string(">{Call_Detail_Record.Account Code} = &quot;&lt;b&gt;&quot;</FONT></TD>"),
           std::string(">{Call_Detail_Record.Direction} in [1, 2]</FONT></TD>")})
    EXPECT_TRUE(contains(page, shown)) << shown;
  // The raw tag appearing nowhere proves the stored value is only ever written escaped.
  EXPECT_FALSE(contains(page, "<b>"));
  EXPECT_FALSE(contains(page, "No Value Line"));
  // Rows follow the stored order, not the order of the field list.
  EXPECT_LT(page.find(">Account Code</FONT>"), page.find(">Direction</FONT>"));
}

TEST_P(FilterPages, WithoutSettingsEveryFilterPageSendsTheTaskToTheTemplatePage) {
  // An empty settings text makes every entry point send the task back to the Template page first.
  set_settings_text("");
  // When the handler redirects, event returns an empty body.
  EXPECT_EQ(event(ReportTaskEditSettingsFilter_UserEvent, task_event()), "");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  post_edit({{"FieldID", "0"}, {"btnModify", "Edit"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "A"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  // Applying a condition without settings must not create a settings text.
  EXPECT_EQ(settings_text(), "");
}

TEST_P(FilterPages, TheFilterPagesPostGoesOnBackOrToTheChosenField) {
  // On the Filter page Apply moves forward to Details Sort Order and Cancel goes back to General;
  // the posted FieldID plays no part in either.
  post_edit({{"FieldID", "3"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsDetailsSortOrder", task_event()));
  post_edit({{"FieldID", "3"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));

  // The pages render DataType 2 for this field, 1 for Account Code and 0 for a date column, as the
  // tests below show.
  const std::string page = edit_page("Billing Network Cost");
  // The Edit Filter page is rendered in place; it is not reached by redirect.
  EXPECT_FALSE(response_.redirected());
  for (const std::string& shown : {
           std::string(">Edit Filter<"), std::string(">Filter</A></I></B>&nbsp;&nbsp;"),
           "ACTION=\"" + host::html_escape(URLFor("ReportTaskEditSettingsFilterEdit", "OnSubmit")) + "\"",
           std::string("<INPUT TYPE=\"HIDDEN\" NAME=\"TableName\" VALUE=\"Call_Detail_Record\">"),
           "<INPUT TYPE=\"HIDDEN\" NAME=\"FieldID\" VALUE=\"" + field_id("Billing Network Cost") + "\">",
           std::string("<INPUT TYPE=\"HIDDEN\" NAME=\"FieldName\" VALUE=\"Billing Network Cost\">"),
           std::string("<INPUT TYPE=\"HIDDEN\" NAME=\"DataType\" VALUE=2>"),
           std::string("<INPUT TYPE=\"HIDDEN\" NAME=\"DoLegend\" VALUE=0>"),
           std::string(">Selected Field<"), std::string(">Billing Network Cost<"),
           std::string("VALUE=\"0\" CHECKED ONCLICK=\"OptA_onclick()\">"), std::string("var kDataType = 2;"),
           std::string("NAME=\"Txt0\" ID=\"Txt0\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"0\"")})
    EXPECT_TRUE(contains(page, shown)) << shown;
  // The Apply and Cancel of the Edit Filter page come before the form's rows.
  EXPECT_LT(page.find("NAME=\"btnApply\""), page.find("optOperatorType"));
  // A field of another type renders a different DataType on the same page.
  EXPECT_TRUE(contains(edit_page("Account Code"), "<INPUT TYPE=\"HIDDEN\" NAME=\"DataType\" VALUE=1>"));
}

TEST_P(FilterPages, ACodedFieldIsChosenFromItsLegendAndAFieldWithoutCodesIsTyped) {
  // Direction has codes, so its values are offered as selections and there is no text box.
  std::string page = edit_page("Direction");
  for (std::string_view shown : {
           "<INPUT TYPE=\"HIDDEN\" NAME=\"DoLegend\" VALUE=1>", "<INPUT TYPE=\"HIDDEN\" NAME=\"DataType\" VALUE=2>",
           "<SELECT NAME=\"Combo0\" ID=\"Combo0\" SIZE=\"1\" DISABLED>",
           "<OPTION SELECTED VALUE=\"0\">0 - Unknown</OPTION>", "<OPTION VALUE=\"2\">2 - Inbound</OPTION>",
           "<SELECT NAME=\"ComboOneOf\" ID=\"ComboOneOf\" SIZE=\"10\" MULTIPLE DISABLED>"})
    EXPECT_TRUE(contains(page, shown)) << shown;
  EXPECT_FALSE(contains(page, "NAME=\"Txt0\""));
  // Every code of the field for calls, in order, and nothing after the last pair.
  const std::size_t list = page.find("<SELECT NAME=\"Combo0\"");
  // Every search starts at the Combo0 list, so matches earlier in the page cannot satisfy the
  // order check.
  const std::size_t unknown = page.find(">0 - Unknown<", list), outbound = page.find(">1 - Outbound<", list),
                    inbound = page.find(">2 - Inbound<", list), end = page.find("</SELECT>", list);
  EXPECT_TRUE(list < unknown && unknown < outbound && outbound < inbound && inbound < end);
  // The next OPTION after Inbound lies beyond the list's end, and npos is also greater, so the
  // list holds no code after Inbound.
  EXPECT_GT(page.find("<OPTION", inbound), end);

  // Account Code has no codes: its code list is one empty piece, and it is typed.
  page = edit_page("Account Code");
  // With no legend the page falls back to a text box for one value and a read-only text area for a
  // list.
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"DoLegend\" VALUE=0>"));
  EXPECT_TRUE(contains(page, "NAME=\"Txt0\" ID=\"Txt0\""));
  EXPECT_TRUE(contains(page, "NAME=\"TxtOneOf\" ID=\"TxtOneOf\" COLS=\"45\" ROWS=\"10\" READONLY DISABLED"));
  EXPECT_FALSE(contains(page, "Combo0"));
}

TEST_P(FilterPages, TheConditionsFormulaIsStoredAsALineOfTheSection) {
  // A number field between two values.
  apply("Billing Network Cost", {{"optOperatorType", "3"}, {"Oper3ID", "is between"}, {"Txt1", "10"}, {"Txt2", "20"}});
  // Apply on the Edit Filter page returns to the Filter page.
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsFilter", task_event()));
  // A number between two values becomes "in low to high" with the numbers unquoted, e.g. 10 and 20
  // give "in 10 to 20".
  EXPECT_EQ(filter(), "\tBilling Network Cost={Call_Detail_Record.Billing Network Cost} in 10 to 20\r\n");
  // A text field not one of two typed entries.
  apply("Account Code", {{"optOperatorType", "2"}, {"Oper2ID", "is not one of"}, {"TxtOneOf", "A\r\nB\r\n"}});
  // A new condition is appended after the existing ones; "is not one of" wraps the list test in
  // not (...), and each CRLF-separated entry becomes a quoted text.
  EXPECT_EQ(filter(), "\tBilling Network Cost={Call_Detail_Record.Billing Network Cost} in 10 to 20\r\n"
                      "\tAccount Code=not ({Call_Detail_Record.Account Code} in [\"A\", \"B\"])\r\n");
  // The other sections are kept, in their order.
  EXPECT_EQ(settings_text(), kTemplate + kDate + section("[Filter]", filter()) + kDetails);
  // A quote inside a text is doubled.
  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is not equal to"}, {"Txt0", "say \"hi\""}});
  // say "hi" is stored as "say ""hi""", each inner quote doubled inside the outer pair; the
  // operator "is not equal to" gives <>.
  EXPECT_TRUE(contains(filter(), "\tAccount Code={Call_Detail_Record.Account Code} <> \"say \"\"hi\"\"\"\r\n"));
  // The page lists what was stored.
  const std::string page = event(ReportTaskEditSettingsFilter_UserEvent, task_event());
  EXPECT_TRUE(contains(page, ">{Call_Detail_Record.Billing Network Cost} in 10 to 20</FONT>"));
}

TEST_P(FilterPages, ACodedFieldStoresTheChosenCodes) {
  // ComboOneOf is posted once for each chosen code, and the codes are stored unquoted.
  apply("Direction", {{"optOperatorType", "2"}, {"Oper2ID", "is one of"}, {"ComboOneOf", "1"}, {"ComboOneOf", "2"}});
  EXPECT_EQ(filter(), "\tDirection={Call_Detail_Record.Direction} in [1, 2]\r\n");
  // One chosen code is a list of one.
  apply("Direction", {{"optOperatorType", "2"}, {"Oper2ID", "is not one of"}, {"ComboOneOf", "2"}});
  EXPECT_EQ(filter(), "\tDirection=not ({Call_Detail_Record.Direction} in [2])\r\n");
  // Between two codes uses the same "in low to high" form as numbers.
  apply("Direction", {{"optOperatorType", "3"}, {"Oper3ID", "is between"}, {"Combo1", "0"}, {"Combo2", "1"}});
  EXPECT_EQ(filter(), "\tDirection={Call_Detail_Record.Direction} in 0 to 1\r\n");
  // A value that is not one of the field's codes removes the condition.
  apply("Direction", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Combo0", "1) or (1"}});
  EXPECT_EQ(filter(), "");
}

TEST_P(FilterPages, ADateFieldStoresDateLiteralsAndAnInvalidDateRemovesItsCondition) {
  // No field of the lists is a date column in this schema: a database whose Ring Time is one
  // is asked for the column's type.
  db()->execute("ALTER TABLE [Call Detail Record] DROP COLUMN [Ring Time]");
  db()->execute(std::string("ALTER TABLE [Call Detail Record] ADD COLUMN [Ring Time] ") +
                (GetParam() == data::Backend::sqlite ? "DATETIME" : "TIMESTAMP(0)"));
  EXPECT_TRUE(contains(edit_page("Ring Time"), "<INPUT TYPE=\"HIDDEN\" NAME=\"DataType\" VALUE=0>"));

  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "A"}});
  // A 12-hour time is converted: "2009-01-31 02:05:00 PM" is stored as DateTime (2009, 01, 31, 14,
  // 05 ,00).
  apply("Ring Time", {{"optOperatorType", "1"}, {"Oper1ID", "is greater than"}, {"Txt0", "2009-01-31 02:05:00 PM"}});
  EXPECT_EQ(filter(), "\tAccount Code={Call_Detail_Record.Account Code} = \"A\"\r\n"
                      "\tRing Time={Call_Detail_Record.Ring Time} > DateTime (2009, 01, 31, 14, 05 ,00)\r\n");
  // In a list, an entry that is not a date is dropped and the others are kept; a date without a
  // time gets 00, 00 ,00.
  apply("Ring Time", {{"optOperatorType", "2"}, {"Oper2ID", "is one of"},
                      {"TxtOneOf", "2009-01-31 14:05:00\r\nnot a date\r\n2009-02-01\r\n"}});
  EXPECT_TRUE(contains(filter(), "\tRing Time={Call_Detail_Record.Ring Time} in [DateTime (2009, 01, 31, 14, 05 ,00), "
                                 "DateTime (2009, 02, 01, 00, 00 ,00)]\r\n"));
  apply("Ring Time",
        {{"optOperatorType", "3"}, {"Oper3ID", "is between"}, {"Txt1", "2009-01-31"}, {"Txt2", "tomorrow"}});
  // In a range, one invalid end removes the whole Ring Time condition, while the Account Code line
  // stays.
  EXPECT_EQ(filter(), "\tAccount Code={Call_Detail_Record.Account Code} = \"A\"\r\n");
}

TEST_P(FilterPages, AnyValueRemovesTheLineAndAReplacedConditionMovesLast) {
  set_filter("\tAccount Code=a\r\n\tBusiness=b\r\n\tDirection=c\r\n");
  // optOperatorType 0 removes the field's line, whatever other controls were posted alongside it.
  apply("Business", {{"optOperatorType", "0"}, {"Oper1ID", "is equal to"}, {"Combo0", "1"}});
  EXPECT_EQ(filter(), "\tAccount Code=a\r\n\tDirection=c\r\n");
  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "X"}});
  // A replaced condition is removed from its old place and appended at the end.
  EXPECT_EQ(filter(), "\tDirection=c\r\n\tAccount Code={Call_Detail_Record.Account Code} = \"X\"\r\n");
  // Keys match without regard to letter case; an operator of another kind stores nothing.
  set_filter("\taccount code=a\r\n\tDirection=c\r\n");
  // The lower-case key is still matched and removed, but an operator name that does not belong to
  // type 1 stores no new line.
  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is one of"}, {"Txt0", "X"}});
  EXPECT_EQ(filter(), "\tDirection=c\r\n");
  // The last condition gone, the section is no longer written.
  apply("Direction", {{"optOperatorType", "0"}});
  // Once the last condition is gone, the "[Filter]" heading itself is left out of the text.
  EXPECT_EQ(settings_text(), kTemplate + kDate + kDetails);
}

TEST_P(FilterPages, AValueCannotBreakTheSettingsLines) {
  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "a\nb\r\n[Filter]\tc"}});
  // CR, LF and tab are stripped from a value, so "a\nb\r\n[Filter]\tc" becomes "ab[Filter]c"
  // inside one quoted text on one line.
  EXPECT_EQ(filter(), "\tAccount Code={Call_Detail_Record.Account Code} = \"ab[Filter]c\"\r\n");
  apply("Account Code", {{"optOperatorType", "2"}, {"Oper2ID", "is one of"}, {"TxtOneOf", "x\ty\r\n\r\nz\n"}});
  // A list splits on LF as well as CRLF, keeps an empty line between entries as "", and adds no
  // entry after the final line break.
  EXPECT_EQ(filter(), "\tAccount Code={Call_Detail_Record.Account Code} in [\"xy\", \"\", \"z\"]\r\n");
  // The stored section parses as exactly one setting.
  EXPECT_EQ(read_settings(read_section(settings_text(), SectionId::filter)).size(), 1u);
  // A number that is not one removes the condition rather than reaching the formula.
  apply("Billing Network Cost", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "0 or 1 = 1"}});
  EXPECT_FALSE(contains(filter(), "Billing Network Cost"));
}

TEST_P(FilterPages, OnlyAFieldOfTheListIsEditedAndThePostedNamesAreNotBelieved) {
  set_filter("\tDirection=c\r\n");
  const std::string stored = settings_text();
  // Rejected FieldIDs: past the end, negative, not a number, empty, with trailing letters, and too
  // large to fit even after a leading space.
  for (const char* bad : {"150", "-1", "x", "", "1x", " 99999999999999999999"}) {
    post(ReportTaskEditSettingsFilterEdit_OnSubmit, {{"FieldID", bad}, {"FieldName", "Direction"},
                                                     {"optOperatorType", "0"}, {"btnApply", "Apply"}});
    // Instead of redirecting, the Filter page is shown again with an error.
    EXPECT_FALSE(response_.redirected()) << bad;
    EXPECT_TRUE(contains(response_.body(), ">Filter Settings<")) << bad;
    EXPECT_TRUE(contains(response_.body(), "The field was not found")) << bad;
    // Asking to edit a rejected position also stays on the Filter page.
    post_edit({{"FieldID", bad}, {"btnModify", "Edit"}});
    EXPECT_TRUE(contains(response_.body(), ">Filter Settings<")) << bad;
    EXPECT_FALSE(contains(response_.body(), ">Edit Filter<")) << bad;
  }
  // None of the rejected posts changed the stored text.
  EXPECT_EQ(settings_text(), stored);

  // The hidden name, table, type and legend flag are found again from the position.
  apply("Account Code", {{"FieldName", "Direction\r\n\tEvil=1"}, {"TableName", "Other_Table"}, {"DataType", "2"},
                         {"DoLegend", "1"}, {"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "A"},
                         {"Combo0", "1"}});
  // The posted name, table, type and legend flag are ignored; Account Code is found from its
  // position, it has no legend so Combo0 is unused, and Txt0 is what gets stored.
  EXPECT_EQ(filter(), "\tDirection=c\r\n\tAccount Code={Call_Detail_Record.Account Code} = \"A\"\r\n");
}

TEST_P(FilterPages, CancelStoresNothingAndWithoutTheRightToChangeThePostHasNoEffect) {
  const std::string stored = settings_text();
  // With btnCancel the posted condition is discarded.
  post(ReportTaskEditSettingsFilterEdit_OnSubmit, {{"FieldID", field_id("Account Code")}, {"optOperatorType", "1"},
                                                   {"Oper1ID", "is equal to"}, {"Txt0", "A"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsFilter", task_event()));
  EXPECT_EQ(settings_text(), stored);

  std::string profile = full_profile();
  // Only this one character differs from full_profile(), and the session carries the edited
  // profile into the apply below.
  profile[4 * 256 + 3 + 14 - 1] = '1';  // Calls by Chargee: listed only
  session_.set("ProfileConfiguration", profile);
  apply("Account Code", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "A"}});
  // The handler sends no response at all, and the settings text is unchanged.
  EXPECT_TRUE(no_response());
  EXPECT_EQ(settings_text(), stored);
}

TEST_P(FilterPages, AnotherPersonsTaskIsNeitherShownNorChanged) {
  const std::string theirs = add_task(kOther, "Theirs", kCalls);
  // The other task is given a settings text, so its redirect below cannot be put down to empty
  // settings.
  db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {kTemplate, theirs});
  EXPECT_EQ(event(ReportTaskEditSettingsFilter_UserEvent, event_of(theirs, kCalls)), "");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", event_of(theirs, kCalls)));
  // The post names the other task's ID and class directly rather than using the fixture's own
  // task.
  submit(ReportTaskEditSettingsFilterEdit_OnSubmit,
         {{"ObjectClassID", std::string(kCalls)}, {"TaskID", theirs}, {"FieldID", "0"}, {"optOperatorType", "1"},
          {"Oper1ID", "is equal to"}, {"Txt0", "A"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", event_of(theirs, kCalls)));
  // The other task's stored text is still exactly kTemplate.
  EXPECT_EQ(db()->query_one("SELECT [Additional Parameters] FROM [Task] WHERE [Task ID] = ?", {theirs})
                ->text("Additional Parameters"),
            kTemplate);
}

// Creates one copy of every test for each backend in kBothBackends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, FilterPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
