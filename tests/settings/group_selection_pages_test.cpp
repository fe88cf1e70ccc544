// The Group Selection pages on both backends: the level list, the Edit Group page with its
// preset and items, and the storing of a level's selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/dispatch.h"
#include "settings/group_selection.h"
#include "settings/group_selection_pages.h"
#include "settings/settings_pages.h"
#include "settings/settings_text.h"
#include "tests/settings/settings_fixture.h"

namespace corvane::settings {
namespace {

using host::URLFor;
using namespace testing;

// A template with one section and three group levels. The pages address them by index: 0
// Organisation, 1 Location, 2 Chargee.
constexpr std::string_view kThreeLevels = R"({
  "sections": [{"area": "D", "name": "Section1"}],
  "groups": [
    {"field": "{Organisation}", "caption": "Organisation"},
    {"field": "{Location}", "caption": "Location"},
    {"field": "{Chargee}", "caption": "Chargee"}
  ]
})";

const std::string kOslo = "{0E000000-0000-0000-0000-000000000001}";
const std::string kBergen = "{0E000000-0000-0000-0000-000000000002}";

class GroupSelectionPages : public SettingsFixture {
 protected:
  GroupSelectionPages() {
    // The application folder is placed inside the test database's own folder, and the template
    // file is written where the Apply below looks it up.
    services_.app_folder = database_.folder() / "app";
    const std::filesystem::path templates = services_.app_folder / "Resources" / "CRpt";
    std::filesystem::create_directories(templates);
    // The file name is the TemplateID posted at the end of the constructor, so applying it gives
    // the task these three levels.
    std::ofstream(templates / "cdr150001Calls by Location.rpt", std::ios::binary) << kThreeLevels;
    db()->execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?)", {kOrg, "Havnekontoret"});
    db()->execute("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?), (?, ?, ?)",
                  {kOslo, kOrg, "Oslo", kBergen, kOrg, "Bergen"});
    // The current user sits in Oslo and the colleague in Bergen. Oslo is therefore the value a
    // restricted user's Location gets fixed to.
    db()->execute("UPDATE [Person] SET [Location ID] = ? WHERE [Person ID] = ?", {kOslo, kMe});
    db()->execute("UPDATE [Person] SET [Location ID] = ? WHERE [Person ID] = ?", {kBergen, kColleague});
    // Applies the template first, so every test starts with a task whose group section lists the
    // three levels.
    post(ReportTaskEditSettingsTemplate_OnSubmit,
         {{"TemplateID", "cdr150001Calls by Location.rpt"}, {"btnApply", "Apply"}});
  }

  // Returns only the group-selection section of the stored settings text, so assertions compare
  // that section's body alone.
  std::string group_body() { return SettingsText::parse(settings_text()).body(SectionId::group_selection); }

  // Adds the level index and the Apply button that a real submit carries, then posts to the edit
  // page's submit handler.
  void store(std::string level, Fields fields) {
    fields.emplace_back("GroupID", level);
    fields.emplace_back("btnApply", "Apply");
    post(ReportTaskEditSettingsGroupSelectionEdit_OnSubmit, fields);
  }
};


TEST_P(GroupSelectionPages, TheListShowsTheLevelsAndTheirSelections) {
  const std::string page = event(ReportTaskEditSettingsGroupSelection_UserEvent, task_event());
  EXPECT_TRUE(contains(page, ">Group Selection</A></I></B>&nbsp;&nbsp;"));
  // List options use the level index as their value; the hidden GroupKey fields carry each level's
  // key.
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"1\">Location</OPTION>"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupKey2\" VALUE=\"Chargee\">"));
  // The template's organisation preset for a user who is not an administrator.
  EXPECT_TRUE(contains(page, "Value From: Havnekontoret"));
  // No Formula text appears on the list page, although the organisation preset is shown.
  EXPECT_FALSE(contains(page, "Formula"));
  EXPECT_TRUE(contains(page, "ACTION=\"" + host::html_escape(URLFor("ReportTaskEditSettingsGroupSelectionEdit",
                                                                     task_event())) + "\""));

  // The list's buttons: Apply goes on, Cancel back, Edit to the level.
  post_event(ReportTaskEditSettingsGroupSelectionEdit_UserEvent, {{"btnApply", "Apply"}, {"GroupID", "1"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsTopNSort", task_event()));
  post_event(ReportTaskEditSettingsGroupSelectionEdit_UserEvent, {{"btnCancel", "Cancel"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditGeneral", task_event()));
  // Out-of-range, negative, non-numeric and empty level indices all send the user back to the list
  // instead of opening an edit page.
  for (const char* bad : {"3", "-1", "x", ""}) {
    post_event(ReportTaskEditSettingsGroupSelectionEdit_UserEvent, {{"btnModify", "Edit"}, {"GroupID", bad}});
    EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsGroupSelection", task_event())) << bad;
  }
}

TEST_P(GroupSelectionPages, TheEditPageOffersTheLevelsItemsAndPresetsARestrictedUser) {
  std::string page =
      post_event(ReportTaskEditSettingsGroupSelectionEdit_UserEvent, {{"btnModify", "Edit"}, {"GroupID", "1"}});
  EXPECT_TRUE(contains(page, ">Edit Group<"));
  EXPECT_TRUE(contains(page, "Selected Group"));
  // The level's items come from the user's organisation, so both of its locations are offered.
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"Bergen\">"));
  EXPECT_TRUE(contains(page, "<OPTION VALUE=\"Oslo\">"));
  EXPECT_TRUE(contains(page, "<INPUT TYPE=\"HIDDEN\" NAME=\"GroupID\" VALUE=\"1\">"));

  // With grouping restricted the Location below the Organisation is fixed to the user's own.
  std::string restricted = full_profile();
  // Sets the 1-based profile flag at position 2560 in a copy of the full profile.
  restricted[2560 - 1] = '1';
  session_.set("ProfileConfiguration", restricted);
  page = post_event(ReportTaskEditSettingsGroupSelectionEdit_UserEvent, {{"btnModify", "Edit"}, {"GroupID", "1"}});
  // The fixed value is preset in the form, and the option with value 1 is checked.
  EXPECT_TRUE(contains(page, "VALUE=\"Oslo\"")) << "the preset value";
  EXPECT_TRUE(contains(page, "VALUE=\"1\" CHECKED ONCLICK"));
}

TEST_P(GroupSelectionPages, StoringALevelKeepsTheLevelsAboveAndClearsTheLevelsBelow) {
  // List entries come one per line. The trailing line break adds no empty entry, as the expected
  // Values lines show.
  store("1", {{"optOperatorType", "2"}, {"Oper2ID", "is one of"}, {"TxtOneOf", "Oslo\r\nBergen\r\n"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsGroupSelection", task_event()));
  // The line break inside a single value is dropped, giving "AdaLovelace" in both the Value From
  // line and the formula.
  store("2", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "Ada\nLovelace"}});
  // The Organisation block holds the user's organisation, although this test never stored level 0.
  const std::string organisation =
      "\tOrganisation\r\n\t\tOperator=is equal to\r\n\t\tValue From=Havnekontoret\r\n"
      "\t\tFormula={Table_Name.Field Name} = \"Havnekontoret\"\r\n\t\tApply Highlights=0\r\n";
  const std::string location =
      "\tLocation\r\n\t\tOperator=is one of\r\n\t\tValues=Oslo\r\n\t\tValues=Bergen\r\n"
      "\t\tFormula={Table_Name.Field Name} in [\"Oslo\", \"Bergen\"]\r\n\t\tApply Highlights=0\r\n";
  EXPECT_EQ(group_body(), organisation + location +
                              "\tChargee\r\n\t\tOperator=is equal to\r\n\t\tValue From=AdaLovelace\r\n"
                              "\t\tFormula={Table_Name.Field Name} = \"AdaLovelace\"\r\n\t\tApply Highlights=0\r\n");

  // A new selection of the first level clears the two below it.
  store("0", {{"optOperatorType", "0"}});
  EXPECT_EQ(group_body(), "\tOrganisation\r\n\t\tFormula=\r\n\t\tApply Highlights=0\r\n"
                          "\tLocation\r\n\t\tApply Highlights=0\r\n\tChargee\r\n\t\tApply Highlights=0\r\n");

  // The levels come from the template, whatever the page carried back; a level or operator
  // outside the lists stores nothing.
  const std::string before = settings_text();
  // The forged GroupCount and GroupKey1 fields must not rename a level, since levels are taken
  // from the template. Afterwards the earlier text is restored, so the next checks start from a
  // known state.
  store("1", {{"optOperatorType", "1"}, {"Oper1ID", "is equal to"}, {"Txt0", "x"}, {"GroupCount", "1"},
              {"GroupKey1", "Forged"}});
  EXPECT_FALSE(contains(settings_text(), "Forged"));
  set_settings_text(before);
  // These cases cover an index past the last level, an operator not among the known ones, and an
  // unknown operator type. Each must leave the settings text unchanged.
  for (const Fields& bad : {Fields{{"GroupID", "7"}, {"optOperatorType", "0"}},
                            Fields{{"GroupID", "1"}, {"optOperatorType", "1"}, {"Oper1ID", "is like"}},
                            Fields{{"GroupID", "1"}, {"optOperatorType", "9"}}}) {
    Fields fields = bad;
    fields.emplace_back("btnApply", "Apply");
    post(ReportTaskEditSettingsGroupSelectionEdit_OnSubmit, fields);
    EXPECT_EQ(settings_text(), before);
  }
  // Cancel and a missing right store nothing either.
  post(ReportTaskEditSettingsGroupSelectionEdit_OnSubmit, {{"GroupID", "1"}, {"optOperatorType", "0"}});
  EXPECT_EQ(redirect(), URLFor("ReportTaskEditSettingsGroupSelection", task_event()));
  std::string listed_only = full_profile();
  // Changes one more 1-based flag of the full profile to '1'. After that the submit gets no
  // response and nothing is stored.
  listed_only[4 * 256 + 3 + 14 - 1] = '1';
  session_.set("ProfileConfiguration", listed_only);
  store("1", {{"optOperatorType", "0"}});
  EXPECT_TRUE(no_response());
  EXPECT_EQ(settings_text(), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupSelectionPages, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
