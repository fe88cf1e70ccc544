// The Template, Sections, Date and Mapping pages run in-process against a small database
// of each backend and a folder of templates written by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/date_picker.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "settings/settings_pages.h"
#include "settings/settings_text.h"
#include "tests/settings/settings_fixture.h"

namespace corvane::settings {
namespace {

using data::DateTime;
using host::URLFor;
using namespace testing;

// Location ID given both to the inserted Location row and to the signed-on person, so the Template
// page can find a location below the person's organisation.
const std::string kLocation = "{0E000000-0000-0000-0000-000000000001}";

// Template definition written to the test's .rpt files. The footers are listed GF2a before GF1a so
// that the Sections page's reordering shows. The flags shown, keepTogether and newPageAfter are
// the ones the Sections page turns into checked or clear boxes. The report header and footer texts
// are the ones the page labels CHART and MAP.
constexpr std::string_view kByChargee = R"({
  "sections": [
    {"area": "RH", "name": "Section1", "text": "CHART bar: cost by chargee"},
    {"area": "PH", "name": "Section2", "shown": true},
    {"area": "GH", "group": 1, "name": "GH1a", "keepTogether": true},
    {"area": "GH", "group": 2, "name": "GH2a"},
    {"area": "D", "name": "Section3", "shown": false, "text": "Calls of the chargee"},
    {"area": "GF", "group": 2, "name": "GF2a"},
    {"area": "GF", "group": 1, "name": "GF1a", "newPageAfter": true},
    {"area": "RF", "name": "Section4", "text": "map calls by destination country"}
  ],
  "groups": [
    {"field": "{Organisation}", "caption": "Organisation"},
    {"field": "{Location}", "caption": "Location"},
    {"field": "{Chargee}", "caption": "Chargee"}
  ]
})";

// Adds a template folder with a readable file, an unreadable file, a file of another class and a
// file outside the folder. It also adds an organisation and a location and moves the signed-on
// person into that location, which gives the Template page values to fix in the group selection.
class SettingsPages : public SettingsFixture {
 protected:
  SettingsPages() {
    // The app folder sits inside the database's own folder, so each test instance gets a separate
    // set of template files.
    services_.app_folder = database_.folder() / "app";
    // The pages look for template files only in Resources/CRpt under the app folder.
    const std::filesystem::path templates = services_.app_folder / "Resources" / "CRpt";
    std::filesystem::create_directories(templates);
    // The Template page shows the text after the leading identifier, without ".rpt", as the
    // description: here "Calls by Chargee".
    write(templates / "cdr150001Calls by Chargee.rpt", kByChargee);
    // This file is listed on the Template page, but its text cannot be read as a definition, so
    // the Sections page has nothing to show for it.
    write(templates / "cdr150002Broken.rpt", "{ this is not a definition");
    // Its identifier is not the task's class, so the page does not list it and refuses it when
    // posted.
    write(templates / "cdr151001Calls by Manager.rpt", kByChargee);  // another class
    // Lies one folder above the templates, as the target of the "../" names the refusal test
    // posts.
    write(services_.app_folder / "outside.rpt", kByChargee);
    // For a user who is not an administrator, this common name becomes the fixed Value From of the
    // Organisation level.
    db()->execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?)", {kOrg, "Havnekontoret"});
    // The name holds double quotes, to show that the stored formula doubles them while Value From
    // keeps them as they are.
    db()->execute("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?)",
                  {kLocation, kOrg, "Oslo \"Sentrum\""});
    // Links the signed-on person to the location, so the restricted-grouping case can fix the
    // Location level as well.
    db()->execute("UPDATE [Person] SET [Location ID] = ? WHERE [Person ID] = ?", {kLocation, kMe});
  }

  // Opened in binary mode so the bytes are written without newline translation; the temporary
  // stream is closed at the end of the statement.
  static void write(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // Posts the Template page's form with the readable file chosen and Apply pressed. The tests then
  // read the stored text or the redirect.
  void choose_template() {
    post(ReportTaskEditSettingsTemplate_OnSubmit, {{"TemplateID", "cdr150001Calls by Chargee.rpt"}, {"btnApply", "Apply"}});
  }
};

// The [Template] section the Template page stores for that file: the description, and the file
// name after "ID:".
const std::string kChosenTemplate = section("[Template]",
                                            "\tTemplate Style Description=Calls by Chargee\r\n"
                                            "\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n");

// The task starts with an empty settings text. Every Sections, Date and Mapping request, whether
// shown or posted, must send it to the Template page first.
TEST_P(SettingsPages, EverySettingsPageSendsATaskWithoutSettingsToTheTemplatePage) {
  for (auto handler : {ReportTaskEditSettingsSections_UserEvent, ReportTaskEditSettingsDate_UserEvent,
                       ReportTaskEditSettingsMapping_UserEvent}) {
    // The event writes no body because it only redirects.
    EXPECT_EQ(event(handler, task_event()), "");
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  }
  for (auto handler : {ReportTaskEditSettingsSections_OnSubmit, ReportTaskEditSettingsDate_OnSubmit,
                       ReportTaskEditSettingsMapping_OnSubmit}) {
    // The fields are valid for each page, so the redirect comes from the missing settings and not
    // from bad input.
    post(handler, {{"btnApply", "Apply"}, {"DateTypeID", "1"}, {"CountryID", "TL"}});
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event()));
  }
  // None of the six requests stored anything.
  EXPECT_EQ(settings_text(), "");
  // Another person's task too; the Template page itself says it was not found.
  const std::string theirs = add_task(kOther, "Theirs", kCalls);
  // For another person's task the Date page still redirects rather than showing anything. The
  // Template page then reports the task as not found.
  EXPECT_EQ(event(ReportTaskEditSettingsDate_UserEvent, event_of(theirs, kCalls)), "");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", event_of(theirs, kCalls)));
  EXPECT_TRUE(contains(event(ReportTaskEditSettingsTemplate_UserEvent, event_of(theirs, kCalls)), "was not found"));
}

// With no settings stored, the Template page lists the readable and the unreadable file of the
// task's class, and only its own entry on the settings bar.
TEST_P(SettingsPages, TheTemplatePageListsTheClasssTemplatesAndStoresAFreshText) {
  std::string page = event(ReportTaskEditSettingsTemplate_UserEvent, task_event());
  EXPECT_TRUE(contains(page, ">Template Settings<"));
  // The option's value is the file name, and its text is the description taken from that name.
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"cdr150001Calls by Chargee.rpt\">Calls by Chargee</OPTION>"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"cdr150002Broken.rpt\">Broken</OPTION>"));
  // The file of another class is not listed.
  EXPECT_FALSE(contains(page, "Calls by Manager"));
  // Only the page's own entry on the settings bar.
  EXPECT_TRUE(contains(page, ">Template</A></I></B>&nbsp;&nbsp;"));
  EXPECT_FALSE(contains(page, ">Sections</A>"));

  // A task with a date range and filters: a new template leaves only the template and the
  // group selection, with the organisation fixed for a user who is not an administrator.
  set_settings_text(kChosenTemplate + section("[Date]", "\tDate/Time Origination=Today\r\n") +
                    section("[Filter]", "\tDirection\r\n"));
  // Choosing a template rewrites the whole text, so the stored [Date] and [Filter] sections are
  // gone afterwards.
  choose_template();
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsSections", task_event()));
  // Each of the template's three levels gets a block. Only the first level is fixed to the user's
  // organisation with Operator, Value From and Formula; the others carry only Apply Highlights=0.
  EXPECT_EQ(settings_text(), kChosenTemplate + section("[Group Selection]",
                                                       "\tOrganisation\r\n"
                                                       "\t\tOperator=is equal to\r\n"
                                                       "\t\tValue From=Havnekontoret\r\n"
                                                       "\t\tFormula={Table_Name.Field Name} = \"Havnekontoret\"\r\n"
                                                       "\t\tApply Highlights=0\r\n"
                                                       "\tLocation\r\n"
                                                       "\t\tApply Highlights=0\r\n"
                                                       "\tChargee\r\n"
                                                       "\t\tApply Highlights=0\r\n"));
  // Once stored, the chosen file is marked SELECTED when the page is shown again.
  page = event(ReportTaskEditSettingsTemplate_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"cdr150001Calls by Chargee.rpt\">"));

  // Restricted grouping: the level below the organisation is fixed as well, its quote
  // doubled inside the formula. An administrator gets no fixed selection at all.
  std::string restricted = full_profile();
  // Setting this one profile character to '1' makes the level below the organisation fixed as
  // well, as the next check shows.
  restricted[2560 - 1] = '1';
  session_.set("ProfileConfiguration", restricted);
  choose_template();
  // The name Oslo "Sentrum" is kept as is in Value From and becomes "Oslo ""Sentrum""" inside the
  // quoted formula.
  EXPECT_TRUE(contains(settings_text(), "\tLocation\r\n\t\tOperator=is equal to\r\n\t\tValue From=Oslo \"Sentrum\"\r\n"
                                        "\t\tFormula={Table_Name.Field Name} = \"Oslo \"\"Sentrum\"\"\"\r\n"));
  // For an administrator, no level of the new group selection has an Operator line.
  session_.set("UserIsAppAdmin", true);
  choose_template();
  EXPECT_FALSE(contains(settings_text(), "Operator"));
}

// The standard definition comes first, is stored like a file's name, and gives the pages its
// levels and sections; a class without files of its own offers it alone, and only an
// identifier of no class has nothing to offer.
TEST_P(SettingsPages, TheStandardDefinitionIsOfferedFirstAndChosenLikeAFile) {
  // The standard definition is offered under the escaped value "<Standard>", ahead of every file.
  std::string page = event(ReportTaskEditSettingsTemplate_UserEvent, task_event());
  const std::size_t standard = page.find("<OPTION VALUE=\"&lt;Standard&gt;\">Standard</OPTION>");
  ASSERT_NE(standard, std::string::npos);
  EXPECT_LT(standard, page.find("cdr150001Calls by Chargee.rpt"));

  // Posted in lower case, it is accepted and stored as "<Standard>", as the next check shows.
  post(ReportTaskEditSettingsTemplate_OnSubmit, {{"TemplateID", "<standard>"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsSections", task_event()));
  // The standard definition has two levels, Organisation and Chargee, so its group selection has
  // no Location block, unlike the file's three.
  EXPECT_EQ(settings_text(), section("[Template]",
                                     "\tTemplate Style Description=Standard\r\n"
                                     "\tTemplate Style=ID:<Standard>\r\n") +
                                 section("[Group Selection]",
                                         "\tOrganisation\r\n"
                                         "\t\tOperator=is equal to\r\n"
                                         "\t\tValue From=Havnekontoret\r\n"
                                         "\t\tFormula={Table_Name.Field Name} = \"Havnekontoret\"\r\n"
                                         "\t\tApply Highlights=0\r\n"
                                         "\tChargee\r\n"
                                         "\t\tApply Highlights=0\r\n"));
  page = event(ReportTaskEditSettingsTemplate_UserEvent, task_event());
  // The stored "<Standard>" is found again and shown as the selected option.
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"&lt;Standard&gt;\">Standard</OPTION>"));
  // Its sections: the charts, a header and footer per level, and the details hidden.
  page = event(ReportTaskEditSettingsSections_UserEvent, task_event());
  // Each name must appear on a line of its own. Order is not checked here.
  for (std::string_view name : {"Section1", "Section2", "Section3", "Section4", "GH1a", "GH2a", "Section5", "GF2a",
                                "GF1a", "Section6"})
    EXPECT_TRUE(contains(page, "\r\n" + std::string(name) + "\r\n")) << name;
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"X5S\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, ">CHART<"));

  // A class with no files in the folder still gets the Standard option and no "no templates"
  // message.
  const std::string fax = add_task(kMe, "FAX", "15021200");
  page = event(ReportTaskEditSettingsTemplate_UserEvent, event_of(fax, "15021200"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"&lt;Standard&gt;\">Standard</OPTION>"));
  EXPECT_FALSE(contains(page, "There are currently no templates available"));
  // For an identifier of no class, neither Standard nor any file is offered.
  const std::string unknown = add_task(kMe, "Unknown", "15019900");
  page = event(ReportTaskEditSettingsTemplate_UserEvent, event_of(unknown, "15019900"));
  EXPECT_TRUE(contains(page, "There are currently no templates available for selection for this report."));
  EXPECT_FALSE(contains(page, "Standard"));
}

// Names that step out of the folder, name another class's file, are absolute, are empty or end in
// "/.." are all refused. Each one sends the user back to the Template page, and the stored
// template stays as it was.
TEST_P(SettingsPages, ATemplateNameThatIsNotOneOfTheClasssFilesIsRefused) {
  set_settings_text(kChosenTemplate);
  for (const char* name : {"../outside.rpt", "../../app/outside.rpt", "cdr151001Calls by Manager.rpt",
                           "/etc/passwd", "", "cdr150001Calls by Chargee.rpt/.."}) {
    post(ReportTaskEditSettingsTemplate_OnSubmit, {{"TemplateID", name}, {"btnApply", "Apply"}});
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTemplate", task_event())) << name;
    EXPECT_EQ(settings_text(), kChosenTemplate) << name;
  }
  // With Cancel pressed, TemplateID is not looked at, and the task goes back to its General page.
  post(ReportTaskEditSettingsTemplate_OnSubmit, {{"TemplateID", "x"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));
}

// The Sections page lists the template's sections in area order with the template's flags. Apply
// stores one line per section, Reset removes them all, and an unreadable template shows no boxes.
TEST_P(SettingsPages, TheSectionsPageShowsTheTemplatesSectionsAndStoresTheirFlags) {
  choose_template();
  std::string page = event(ReportTaskEditSettingsSections_UserEvent, task_event());
  // In area order, the group areas group by group, with the template's own flags.
  const std::vector<std::string> names = {"Section1", "Section2", "GH1a", "GH2a", "Section3", "GF1a", "GF2a",
                                          "Section4"};
  // Each search starts where the previous name was found, so the names must appear in this order.
  // GF1a comes before GF2a although the template lists GF2a first.
  std::size_t at = 0;
  for (const std::string& name : names) {
    const std::size_t found = page.find("\r\n" + name + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  // These checked states come from the template's flags, since no [Sections] lines are stored yet.
  EXPECT_TRUE(contains(page, "<INPUT CHECKED TYPE=\"CHECKBOX\" NAME=\"X1S\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"X3S\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, "<INPUT CHECKED TYPE=\"CHECKBOX\" NAME=\"XGH1K\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, "<INPUT CHECKED TYPE=\"CHECKBOX\" NAME=\"XGF1A\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, ">CHART<"));
  EXPECT_TRUE(contains(page, ">MAP<"));
  EXPECT_TRUE(contains(page, ">Sections</A></I></B>&nbsp;&nbsp;"));
  EXPECT_TRUE(contains(page, ">Mapping</A>&nbsp;&nbsp;"));

  // Only the posted boxes count. Section2 is stored as 0000 even though the template marks it
  // shown, and Section3 gets two set flags from X3S and X3B.
  post(ReportTaskEditSettingsSections_OnSubmit, {{"X1S", "1"}, {"X3S", "1"}, {"X3B", "1"}, {"XGH1S", "1"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsDate", task_event()));
  const std::string sections = read_section(settings_text(), SectionId::sections);
  // Every section gets a four-digit line, in the page's area order.
  EXPECT_EQ(sections,
            "Section1=1000\r\nSection2=0000\r\nSectionGH1=1000\r\nSectionGH2=0000\r\nSection3=1010\r\n"
            "SectionGF1=0000\r\nSectionGF2=0000\r\nSection4=0000\r\n");
  // Once lines are stored, the page shows them instead of the template's flags: X3S is now checked
  // and XGH1K clear.
  page = event(ReportTaskEditSettingsSections_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<INPUT CHECKED TYPE=\"CHECKBOX\" NAME=\"X3S\" VALUE=\"1\">"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"CHECKBOX\" NAME=\"XGH1K\" VALUE=\"1\">"));

  // Reset stores no lines: the template's own flags apply again.
  post(ReportTaskEditSettingsSections_OnSubmit, {{"X1S", "1"}, {"btnReset", "Reset"}});
  EXPECT_EQ(read_section(settings_text(), SectionId::sections), "");
  EXPECT_TRUE(contains(settings_text(), "[Group Selection]"));

  // A template that cannot be opened has no sections to show.
  set_settings_text(section("[Template]", "\tTemplate Style=ID:cdr150002Broken.rpt\r\n"));
  page = event(ReportTaskEditSettingsSections_UserEvent, task_event());
  EXPECT_FALSE(contains(page, "TYPE=\"CHECKBOX\""));
  EXPECT_TRUE(contains(page, "Check the sections you wish to view."));
}

TEST_P(SettingsPages, TheDatePageStoresARangeOrANamedKindAndShowsItAgain) {
  set_settings_text(kChosenTemplate + section("[Filter]", "\tDirection\r\n"));
  // Builds the picker's serial text for a date; the time helper uses a fixed day and only the time
  // parts matter.
  auto date = [](int y, unsigned m, unsigned d) {
    return frame::serial_text(frame::PickerKind::date, DateTime::from_parts(y, m, d));
  };
  auto time = [](int h, int mi, int s) {
    return frame::serial_text(frame::PickerKind::time, DateTime::from_parts(2000, 1, 1, h, mi, s));
  };
  // Kind 0 is a range, taken from the four picker values; chkDay2 to chkDay6 limit it to those
  // weekdays.
  post(ReportTaskEditSettingsDate_OnSubmit,
       {{"DateTypeID", "0"}, {"DTPickerDate0Value", date(2009, 1, 31)}, {"DTPickerTime0Value", time(0, 0, 0)},
        {"DTPickerDate1Value", date(2009, 2, 28)}, {"DTPickerTime1Value", time(23, 59, 59)},
        {"chkSpecifyDays", "1"}, {"chkDay2", "1"}, {"chkDay3", "1"}, {"chkDay4", "1"}, {"chkDay5", "1"},
        {"chkDay6", "1"}, {"btnApply", "Apply"}});
  // Apply on the Date page goes on to Group Selection.
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsGroupSelection", task_event()));
  // The [Date] section goes between [Template] and [Filter] in the fixed order. The days give
  // 0111110, with chkDay1 as the first character.
  EXPECT_EQ(settings_text(),
            kChosenTemplate +
                section("[Date]",
                        "\tDate/Time Origination=Between 2009-01-31 00:00:00 and 2009-02-28 23:59:59\r\n"
                        "\tDate Description=Specifies a range of Date values between and including the days in the "
                        "'From Date' and 'To Date' specified above.\r\n"
                        "\tSpecify Certain Days of Week Only=1\r\n"
                        "\tDays Of Week=0111110\r\n") +
                section("[Filter]", "\tDirection\r\n"));
  // The page shows the stored range again: as plain dates and time, as picker serial text, and as
  // the weekday boxes.
  std::string page = event(ReportTaskEditSettingsDate_UserEvent, task_event());
  for (const std::string& shown :
       {std::string("<OPTION SELECTED VALUE=\"0\">Specify Date Range</OPTION>"), std::string("VALUE=\"2009-01-31\""),
        std::string("VALUE=\"2009-02-28\""), std::string("VALUE=\"23:59:59\""),
        "NAME=\"DTPickerDate0Value\" ID=\"DTPickerDate0Value\" VALUE=\"" + date(2009, 1, 31) + "\"",
        std::string("NAME=\"chkSpecifyDays\" VALUE=\"1\" CHECKED>"), std::string("NAME=\"chkDay1\" VALUE=\"1\">S"),
        std::string("NAME=\"chkDay2\" VALUE=\"1\" CHECKED>M"), std::string("NAME=\"chkDay7\" VALUE=\"1\">S"),
        std::string(">Date</A></I></B>&nbsp;&nbsp;")})
    EXPECT_TRUE(contains(page, shown)) << shown;

  // A named kind stores its own text and description. With no days posted, the weekday flag is 0
  // and all seven characters are zero.
  post(ReportTaskEditSettingsDate_OnSubmit, {{"DateTypeID", "9"}, {"btnApply", "Apply"}});
  EXPECT_TRUE(contains(settings_text(), "\tDate/Time Origination=Last Full Month\r\n\tDate Description=Specifies a "
                                        "range of Date values that includes all dates from the first to last day of "
                                        "the previous month.\r\n\tSpecify Certain Days of Week Only=0\r\n\tDays Of "
                                        "Week=0000000\r\n"));
  page = event(ReportTaskEditSettingsDate_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"9\">Last Full Month</OPTION>"));

  // Cancel changes nothing; a kind outside the list, or a range without its dates, is refused.
  const std::string stored = settings_text();
  // Cancel goes to the General page whatever kind is posted.
  post(ReportTaskEditSettingsDate_OnSubmit, {{"DateTypeID", "1"}, {"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));
  // Kinds 24, "x" and -1, or a range whose date cannot be read, are refused. The page is shown
  // again with the message instead of a redirect.
  for (const Fields& bad : {Fields{{"DateTypeID", "24"}}, Fields{{"DateTypeID", "x"}}, Fields{{"DateTypeID", "-1"}},
                            Fields{{"DateTypeID", "0"}, {"DTPickerDate0Value", "abc"}}}) {
    Fields fields = bad;
    fields.emplace_back("btnApply", "Apply");
    post(ReportTaskEditSettingsDate_OnSubmit, fields);
    EXPECT_FALSE(response_.redirected());
    EXPECT_TRUE(contains(response_.body(), "The date range was not saved"));
  }
  EXPECT_EQ(settings_text(), stored);

  // Keys and values are read without regard to letter case.
  set_settings_text(kChosenTemplate + section("[Date]", "\tdate/time origination=today\r\n\tdays of week=1000001\r\n"));
  page = event(ReportTaskEditSettingsDate_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"1\">Today</OPTION>"));
  EXPECT_TRUE(contains(page, "NAME=\"chkDay1\" VALUE=\"1\" CHECKED>S"));
  EXPECT_TRUE(contains(page, "NAME=\"chkDay2\" VALUE=\"1\">M"));
}

// The Mapping page stores a country code or the default. It refuses any other value, and only call
// reports have the page at all.
TEST_P(SettingsPages, TheMappingPageStoresACountryOrTheWorldMap) {
  set_settings_text(kChosenTemplate);
  std::string page = event(ReportTaskEditSettingsMapping_UserEvent, task_event());
  // With no [Mapping] section, (Default) is selected.
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"(Default)\">(Default)</OPTION>"));
  // Either spelling is accepted, since the apostrophe may or may not be escaped.
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"CI\">Cote d&#39;Ivoire</OPTION>") ||
              contains(page, "<OPTION VALUE=\"CI\">Cote d'Ivoire</OPTION>"));

  // Apply on the Mapping page goes on to the Addition/Adjustment page.
  post(ReportTaskEditSettingsMapping_OnSubmit, {{"CountryID", "TL"}, {"btnApply", "Apply"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsAddAdj", task_event()));
  EXPECT_EQ(read_section(settings_text(), SectionId::mapping), "Country ID=TL\r\n");
  page = event(ReportTaskEditSettingsMapping_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"TL\">Timor-Leste</OPTION>"));

  // The posted "(Default)" is stored as "<Default>" and turned back into "(Default)" when shown.
  post(ReportTaskEditSettingsMapping_OnSubmit, {{"CountryID", "(Default)"}, {"btnApply", "Apply"}});
  EXPECT_EQ(read_section(settings_text(), SectionId::mapping), "Country ID=<Default>\r\n");
  page = event(ReportTaskEditSettingsMapping_UserEvent, task_event());
  EXPECT_TRUE(contains(page, "<OPTION SELECTED VALUE=\"(Default)\">(Default)</OPTION>"));

  // An unknown code, a lower-case code, an empty value and a value carrying a line break and a
  // header all send the user back to the page. The stored line stays unchanged.
  for (const char* bad : {"XX", "tl", "", "TL\r\n[Filter]"}) {
    post(ReportTaskEditSettingsMapping_OnSubmit, {{"CountryID", bad}, {"btnApply", "Apply"}});
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsMapping", task_event())) << bad;
    EXPECT_EQ(read_section(settings_text(), SectionId::mapping), "Country ID=<Default>\r\n") << bad;
  }

  // A report of another record type has no map: its settings bar has no Mapping entry.
  const std::string disk = add_task(kMe, "Disk", "15040700");
  db()->execute("UPDATE [Task] SET [Additional Parameters] = ? WHERE [Task ID] = ?", {kChosenTemplate, disk});
  page = event(ReportTaskEditSettingsDate_UserEvent, event_of(disk, "15040700"));
  EXPECT_FALSE(contains(page, ">Mapping</A>"));
  // Asked for directly, the Mapping page sends this task on to Sections.
  EXPECT_EQ(event(ReportTaskEditSettingsMapping_UserEvent, event_of(disk, "15040700")), "");
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsSections", event_of(disk, "15040700")));
}

// With only the right to list the report, each post, Apply included, writes no response and leaves
// the settings text unchanged.
TEST_P(SettingsPages, WithoutTheRightToChangeThePostHasNoEffect) {
  set_settings_text(kChosenTemplate);
  std::string profile = full_profile();
  profile[4 * 256 + 3 + 14 - 1] = '1';  // Calls by Chargee: listed only
  session_.set("ProfileConfiguration", profile);
  post(ReportTaskEditSettingsMapping_OnSubmit, {{"CountryID", "TL"}, {"btnApply", "Apply"}});
  EXPECT_TRUE(no_response());
  post(ReportTaskEditSettingsDate_OnSubmit, {{"DateTypeID", "1"}, {"btnApply", "Apply"}});
  EXPECT_TRUE(no_response());
  choose_template();
  EXPECT_TRUE(no_response());
  EXPECT_EQ(settings_text(), kChosenTemplate);
}

// Runs every test of the suite once for each backend in kBothBackends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, SettingsPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
