/*
 * Checks the report catalogue: which grouping identifiers each record type offers, which of them
 * the report page lists, and the name, sub-name and profile item looked up for an identifier. It
 * also checks the nested lists the tree writers emit for a grouping, with and without a restricted
 * profile. Trees are written into a response and split into tab-free lines, so expected output can
 * be compared line by line with the linked and plain helpers. Last, it checks how a report task
 * event, made of an eight-digit class identifier and a braced GUID, is parsed.
 */
#include "reports/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/dispatch.h"
#include "host/encoding.h"
#include "reports/tasks.h"

namespace corvane::reports {
namespace {

// A profile text with the grouping restriction flags set to this character.
std::string restricted_profile(char flags) {
  // Every character is '0' except the restriction position, which holds the given flags.
  std::string profile(4096, '0');
  profile[2560 - 1] = flags;
  return profile;
}

// The lines of a tree with their indentation removed.
std::vector<std::string> tree(void (*writer)(frame::Writer&, int, std::string_view, std::string_view),
                              std::string_view id, std::string_view profile) {
  host::Response response;
  frame::Writer w(response);
  // Writes the tree at indentation 0 into a fresh response.
  writer(w, 0, id, profile);
  std::vector<std::string> lines;
  std::string_view page = response.body();
  while (!page.empty()) {
    auto end = page.find("\r\n");
    std::string_view line = page.substr(0, end);
    // An all-tab line becomes empty, because the npos from find_first_not_of is clamped to the
    // line's size.
    lines.emplace_back(line.substr(std::min(line.find_first_not_of('\t'), line.size())));
    // A final CRLF leaves the view empty and ends the loop, so no empty last line is added.
    page = end == std::string_view::npos ? std::string_view{} : page.substr(end + 2);
  }
  return lines;
}

std::string linked(std::string_view id, std::string_view name) {
  // The URL is HTML-escaped because it sits inside an attribute.
  std::string url = host::html_escape(host::URLFor("ReportTask", id));
  return "  <LI><IMG SRC=\"Resources/IMGS/FOLDER DOCUMENT.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;<A HREF = \"" + url +
         "\">" + std::string(name) + "</A></LI>";
}

// The same entry as linked but without an anchor, which is how a heading the profile does not
// offer appears.
std::string plain(std::string_view name) {
  return "  <LI><IMG SRC=\"Resources/IMGS/FOLDER DOCUMENT.PNG\" ALIGN=\"MIDDLE\">&nbsp;&nbsp;" + std::string(name) +
         "</LI>";
}

TEST(ReportCatalogue, TheTreesOfferEveryIdentifierOnceWithANameAndASubName) {
  // The catalogue's table and its tree rules give these counts.
  const std::pair<std::string_view, std::size_t> counts[] = {{"PBX", 300}, {"FAX", 201}, {"PRN", 194},
                                                             {"DUQ", 140}, {"WEB", 174}, {"MMT", 148}};
  // Identifiers are collected across all six types, so the insert check shows that no identifier
  // is offered by two types; 300+201+194+140+174+148 = 1157.
  std::set<std::string> all;
  for (const auto& [code, count] : counts) {
    const RecordTypeRow* type = find_report_record_type(code);
    ASSERT_NE(type, nullptr) << code;
    const std::vector<std::string> ids = offered_identifiers(*type);
    EXPECT_EQ(ids.size(), count) << code;
    for (const std::string& id : ids) {
      EXPECT_TRUE(all.insert(id).second) << id;
      EXPECT_FALSE(fnRptGroupByName(id).empty()) << id;
      // Only an identifier ending in 00 may lack a sub-name.
      EXPECT_FALSE(fnRptGroupBySubName(id).empty() && !id.ends_with("00")) << id;
      EXPECT_NE(fnRptProfileItem(id), 0) << id;
    }
  }
  EXPECT_EQ(all.size(), 1157u);
}

TEST(ReportCatalogue, TheReportPageOffersAFixedPartOfEachType) {
  // Types are looked up here by their labels, and in the first test by their codes.
  const std::pair<std::string_view, std::size_t> counts[] = {{"Calls", 18}, {"Disk", 9},  {"FAX", 12},
                                                             {"Mail", 13},  {"Print", 12}, {"Web", 14}};
  for (const auto& [label, count] : counts) {
    const RecordTypeRow* type = find_report_record_type(label);
    ASSERT_NE(type, nullptr) << label;
    const std::vector<const Grouping*> offered = report_page_groupings(*type);
    ASSERT_EQ(offered.size(), count) << label;
    EXPECT_EQ(offered.front()->name, "Ungrouped") << label;
    EXPECT_EQ(std::count_if(offered.begin(), offered.end(), [](const Grouping* g) { return g->name == "by Chargee"; }),
              1)
        << label;
    EXPECT_EQ(std::count_if(offered.begin(), offered.end(), [](const Grouping* g) { return g->name == "by Location"; }),
              1)
        << label;
  }
  // The label "calls" in lower case finds the same type, whose list ends with by User ID.
  const auto calls = report_page_groupings(*find_report_record_type("calls"));
  EXPECT_EQ(calls.back()->name, "by User ID");
  EXPECT_EQ(report_page_groupings(*find_report_record_type("FAX"))[5]->name, "by Channel ID");
}

TEST(ReportCatalogue, LookupsByIdentifier) {
  // Identifiers that are not in the table, including the short and the empty one, give an empty
  // name.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"15010314", "by Account"}, {"15012600", "by Guest ID"}, {"15042100", "by User ID"},
      {"15040610", "by Category"}, {"15060100", ""},          {"1501", ""},
      {"", ""},                   {"15019900", ""},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(fnRptGroupByName(id), name) << id;

  // The 1501 sub-names join with "&" and the 1502 ones with "and"; identifiers without a
  // sub-grouping, or with non-digits, give an empty string.
  const std::pair<std::string_view, std::string_view> sub_names[] = {
      {"15010314", "by Manager, & by Cost Center"}, {"15021114", "by Manager, and by Cost Center"},
      {"15021112", "by Manager, and by Location"},  {"15010200", "Only"},
      {"15010211", "by Chargee, & by Manager"},     {"15010311", ""},
      {"15010230", ""},                             {"15010100", ""},
      {"15011700", ""},                             {"150102xx", ""},
  };
  for (const auto& [id, name] : sub_names) EXPECT_EQ(fnRptGroupBySubName(id), name) << id;

  // A breakdown shares its parent's item (15012714 and 15012700 both give 1052), while a named
  // grouping can still give 0, as 15012600 does.
  const std::pair<std::string_view, std::int16_t> items[] = {
      {"15010100", 1027}, {"15014500", 1070}, {"15012700", 1052}, {"15012600", 0},    {"15012714", 1052},
      {"15040100", 1282}, {"15042100", 1302}, {"15042200", 1303}, {"15042300", 1304}, {"15020100", 1538},
      {"15023100", 1567}, {"15030100", 2050}, {"15033000", 2078}, {"15050100", 2306}, {"15052700", 2332},
      {"15070100", 1794}, {"15072500", 1818}, {"15099900", 0},
  };
  for (const auto& [id, item] : items) EXPECT_EQ(fnRptProfileItem(id), item) << id;
}

TEST(ReportCatalogue, WithoutTheRestrictionEveryEntryIsLinked) {
  // Neither an empty profile nor a one-character one restricts anything, so every entry keeps its
  // link.
  for (std::string_view profile : {std::string_view(), std::string_view("?")}) {
    EXPECT_EQ(tree(subRptGroupByDUQ, "15040600", profile),
              (std::vector<std::string>{"<UL>", linked("15040600", "by Category"), "<UL>",
                                        linked("15040610", "by Chargee"), "<UL>", linked("15040611", "by Manager"),
                                        linked("15040612", "by Location"), linked("15040613", "by Organisation Unit"),
                                        linked("15040614", "by Cost Center"), "</UL>", linked("15040620", "by Location"),
                                        "</UL>", "</UL>"}));
  }
  EXPECT_EQ(tree(subRptGroupByPBX, "15010300", ""),
            (std::vector<std::string>{"<UL>", linked("15010300", "by Account"), "<UL>", linked("15010310", "by Manager"),
                                      "<UL>", linked("15010312", "by Location"), linked("15010313", "by Organisation Unit"),
                                      linked("15010314", "by Cost Center"), "</UL>", linked("15010320", "by Location"),
                                      linked("15010330", "by Organisation Unit"), linked("15010340", "by Cost Center"),
                                      "</UL>", "</UL>"}));
}

TEST(ReportCatalogue, TheRestrictionLeavesHeadingsAndTheOfferedBreakdowns) {
  const std::string only_r = restricted_profile('1');  // code 49: bit 1
  // A heading the profile does not offer stays as plain text so that its offered breakdowns keep
  // their place; the breakdowns that are not offered are left out.
  EXPECT_EQ(tree(subRptGroupByDUQ, "15040600", only_r),
            (std::vector<std::string>{"<UL>", plain("by Category"), "<UL>", linked("15040610", "by Chargee"), "<UL>",
                                      linked("15040611", "by Manager"), "</UL>", "</UL>", "</UL>"}));
  // By chargee stays linked; location bit 2 (code 51) offers the location breakdowns.
  EXPECT_EQ(tree(subRptGroupByDUQ, "15040700", restricted_profile('3')),
            (std::vector<std::string>{"<UL>", linked("15040700", "by Chargee"), "<UL>", linked("15040710", "by Manager"),
                                      "<UL>", linked("15040712", "by Location"), "</UL>",
                                      linked("15040720", "by Location"), "</UL>", "</UL>"}));
  // The leaf groupings.
  EXPECT_EQ(tree(subRptGroupByDUQ, "15040100", ""),
            (std::vector<std::string>{"<UL>", linked("15040100", "Ungrouped"), "</UL>"}));
  // A leaf grouping that is not offered leaves only the empty list.
  EXPECT_EQ(tree(subRptGroupByDUQ, "15040100", only_r), (std::vector<std::string>{"<UL>", "</UL>"}));
  EXPECT_EQ(tree(subRptGroupByDUQ, "15041200", only_r), (std::vector<std::string>{"<UL>", "</UL>"}));
  EXPECT_EQ(tree(subRptGroupByDUQ, "15041800", only_r), (std::vector<std::string>{"<UL>", "</UL>"}));
  // With flags '3' the location leaf is offered again.
  EXPECT_EQ(tree(subRptGroupByDUQ, "15041800", restricted_profile('3')),
            (std::vector<std::string>{"<UL>", linked("15041800", "by Location"), "</UL>"}));
}

TEST(ReportCatalogue, AnIdentifierThatIsNotOneOfTheTypesGroupingsGivesAnEmptyList) {
  // Identifiers outside the groupings this writer draws give an empty list, including 15040610 and
  // 15042100, though both have names.
  for (std::string_view id : {"15010200", "15040610", "", "15042100", "<b>", "15040600 OR 1=1"})
    EXPECT_EQ(tree(subRptGroupByDUQ, id, ""), (std::vector<std::string>{"<UL>", "</UL>"})) << id;
}

TEST(ReportTaskIdentifiers, OnlyEightDigitsAndABracedGuidAreTaken) {
  const std::string_view task = "{0D000000-0000-0000-0000-00000000ABCD}";
  // Accepted: eight digits, a '+' or a blank, then a braced GUID of hex digits in either case.
  // Refused: seven or nine digits, a non-digit, no separator, a trailing space, a non-hex digit, a
  // wrong brace, an unbraced value and quote text.
  const std::pair<std::string, bool> events[] = {
      {"15040614+" + std::string(task), true},
      {"15040614 " + std::string(task), true},  // the '+' of a followed link arrives as a blank
      {"15040614+{0d000000-0000-0000-0000-00000000abcd}", true},
      {"1504061+" + std::string(task), false},
      {"150406144+" + std::string(task), false},
      {"1504061x+" + std::string(task), false},
      {"15040614" + std::string(task), false},
      {"15040614+" + std::string(task) + " ", false},
      {"15040614+{0D000000-0000-0000-0000-00000000ABCG}", false},
      {"15040614+{0D000000-0000-0000-0000-00000000ABC}}", false},
      {"15040614+0D000000-0000-0000-0000-00000000ABCDEF", false},
      {"15040614+' OR ''='", false},
      {"", false},
  };
  for (const auto& [event, valid] : events) {
    const std::optional<TaskRef> ref = parse_task_event(event);
    EXPECT_EQ(ref.has_value(), valid) << event;
    if (ref) {
      // The class number is read from the digits in every accepted form.
      EXPECT_EQ(ref->class_id.number(), 15040614) << event;
    }
  }
  const std::optional<TaskRef> ref = parse_task_event("15040614 " + std::string(task));
  // event() writes the separator back as '+', and task_id keeps the GUID as it was given.
  EXPECT_EQ(ref->event(), "15040614+" + std::string(task));
  EXPECT_EQ(ref->task_id, task);

  // A class identifier takes exactly eight digits with no sign or space; leading zeros are
  // allowed, so 00000001 reads as 1.
  for (std::string_view id : {"", "1504061", "150406140", "1504061a", " 15040614", "-1504061"})
    EXPECT_FALSE(parse_class_id(id)) << id;
  EXPECT_EQ(parse_class_id("00000001")->number(), 1);
}

}  // namespace
}  // namespace corvane::reports
