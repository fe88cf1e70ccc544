// The settings text: split into its sections and written again byte for byte, in the fixed
// order, with the sections that do not belong left out.
#include "settings/settings_text.h"

#include <gtest/gtest.h>

namespace corvane::settings {
namespace {

const std::string kHS = "\r\n\n\r\n";    // header separator
const std::string kSS = "\r\n\n\n\r\n";  // section separator

std::string section(const std::string& header, const std::string& body) { return header + kHS + body + kSS; }

const std::string kTemplate = section("[Template]",
                                      "\tTemplate Style Description=Calls by Chargee\r\n"
                                      "\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n");
const std::string kDate = section("[Date]",
                                  "\tDate/Time Origination=Between 2009-01-31 00:00:00 and 2009-02-28 23:59:59\r\n"
                                  "\tDate Description=Specifies a range = of dates\r\n"
                                  "\tSpecify Certain Days of Week Only=1\r\n"
                                  "\tDays Of Week=0111110\r\n");
const std::string kGroups = section("[Group Selection]",
                                    "\tOrganisation\r\n"
                                    "\t\tOperator=is equal to\r\n"
                                    "\t\tValue From=Havnekontoret\r\n"
                                    "\t\tFormula={Table_Name.Field Name} = \"Havnekontoret\"\r\n"
                                    "\t\tApply Highlights=0\r\n"
                                    "\tChargee\r\n"
                                    "\t\tApply Highlights=0\r\n");
const std::string kHighlights = section("[Group Highlights]", "\tsomething written by another program\r\n");
const std::string kFilter = section("[Filter]", "\tDirection\r\n\t\tOperator=is equal to\r\n");
const std::string kMapping = section("[Mapping]", "\tCountry ID=TL\r\n");
const std::string kExport = section("[Export Options]", "\tFormat=CSV\r\n");

TEST(SettingsText, ATextInTheFixedOrderIsWrittenBackByteForByte) {
  const std::string text = kTemplate + kDate + kGroups + kHighlights + kFilter + kMapping + kExport;
  EXPECT_EQ(SettingsText::parse(text).text("15011500"), text);
  // An empty template body is still written; a text of only that round-trips too.
  const std::string empty = section("[Template]", "");
  EXPECT_EQ(SettingsText::parse(empty).text("15011500"), empty);
  EXPECT_EQ(SettingsText().text("15040700"), empty);
}

TEST(SettingsText, RewritingPutsSectionsInOrderAndDropsWhatDoesNotBelong) {
  const std::string unknown = section("[Colours]", "\tBackground=Blue\r\n");
  const std::string shuffled = kExport + kMapping + unknown + kFilter + kGroups + kDate + kTemplate +
                               section("[Sections]", "") + section(" [date] ", "\tDate/Time Origination=Today\r\n");
  // Headers match without regard to letter case or surrounding blanks; the first of two
  // pieces with the same header counts; an empty body is not written; "[Mapping]" stays for
  // a call report only.
  EXPECT_EQ(SettingsText::parse(shuffled).text("15011500"), kTemplate + kDate + kGroups + kFilter + kMapping + kExport);
  EXPECT_EQ(SettingsText::parse(shuffled).text("15040700"), kTemplate + kDate + kGroups + kFilter + kExport);
  // A text without a template section still gets one.
  EXPECT_EQ(SettingsText::parse(kDate).text("15040700"), section("[Template]", "") + kDate);
  // Text that is no section at all is dropped.
  EXPECT_EQ(SettingsText::parse("garbage\r\nmore").text("15040700"), section("[Template]", ""));
}

TEST(SettingsText, ReadingRemovesTabsAndSplitsAtTheFirstEquals) {
  const std::string text = kTemplate + kDate + kGroups;
  const std::string date = read_section(text, SectionId::date);
  EXPECT_EQ(find_setting(date, "DATE DESCRIPTION"), "Specifies a range = of dates");
  EXPECT_EQ(find_setting(date, "days of week"), "0111110");
  EXPECT_EQ(find_setting(date, "Missing"), std::nullopt);
  EXPECT_EQ(read_section(text, SectionId::filter), "");

  // Block lines (no "=") are skipped; the depth of a line carries no meaning.
  const std::vector<Setting> groups = read_settings(read_section(text, SectionId::group_selection));
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].key, "Operator");
  EXPECT_EQ(groups[2].value, "{Table_Name.Field Name} = \"Havnekontoret\"");
  EXPECT_EQ(groups[4].key, "Apply Highlights");
}

TEST(SettingsText, AValueCannotBreakItsLine) {
  std::string body;
  append_setting(body, "Value From", "two\r\nlines\tand a tab");
  append_block_line(body, "Level\nkey");
  append_setting(body, "Operator", "is equal to", 2);
  EXPECT_EQ(body, "\tValue From=twolinesand a tab\r\n\tLevelkey\r\n\t\tOperator=is equal to\r\n");
  EXPECT_EQ(line_value("a\rb\nc\td"), "abcd");
}

TEST(SettingsText, OnlyCallReportsKeepAMap) {
  for (const auto& [id, kept] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"15011500", true}, {"15010100", true}, {"15021200", false}, {"15040700", false}, {"", false}})
    EXPECT_EQ(has_mapping(id), kept) << id;
}

}  // namespace
}  // namespace corvane::settings
