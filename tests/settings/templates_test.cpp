// Report templates: the files of a class in a temporary application folder, the reading of
// their content, the keys and order of their sections, and the templates that ship with the
// system under Resources/CRpt.
#include "settings/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

#include <stdlib.h>

#include "data/schema_catalogue.h"
#include "data/text.h"
#include "reports/catalogue.h"

namespace corvane::settings {
namespace {

namespace fs = std::filesystem;

// An application folder with an empty Resources/CRpt, removed with the test.
class AppFolder {
 public:
  AppFolder() {
    // mkdtemp needs a pattern ending in six X characters. It overwrites those characters in place
    // and creates the folder, so every AppFolder gets a fresh root of its own. If creation fails,
    // the constructor throws so that no test writes into a shared location.
    std::string pattern = (fs::temp_directory_path() / "corvane-templates.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    root_ = pattern;
    // Resources/CRpt is created up front because write() opens files without creating folders, and
    // the listing tests expect the folder to exist and be empty.
    fs::create_directories(templates());
  }
  // The error_code overload of remove_all keeps a failed cleanup from throwing out of the
  // destructor while a failing test unwinds.
  ~AppFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Copies are deleted so that two objects never own, and later remove, the same folder.
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;

  const fs::path& root() const { return root_; }
  fs::path templates() const { return root_ / "Resources" / "CRpt"; }

  // The file is opened in binary mode, so the bytes of content land unchanged, including the
  // non-UTF-8 and other malformed bodies. The path is relative to the root, and its folder must
  // already exist. The default body "{}" lacks a sections member, so it is not a template that
  // opens.
  void write(const fs::path& relative, std::string_view content = "{}") const {
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  // Puts a file in Resources/CRpt, which is the only folder the listing and lookup functions
  // search.
  void add_template(std::string_view name, std::string_view content = "{}") const {
    write(fs::path("Resources") / "CRpt" / name, content);
  }

 private:
  fs::path root_;
};

// Keeps the order of the list, so the tests that compare the names also check the order.
std::vector<std::string> names_of(const std::vector<TemplateFile>& files) {
  std::vector<std::string> names;
  for (const TemplateFile& file : files) names.push_back(file.file_name);
  return names;
}

// A template with one group level and the given sections (the inside of the array).
std::string with_sections(std::string_view sections) {
  // The single group level means 1 is the only group number a GH or GF section may use. The format
  // tests rely on this: group 2 fails with "only one level".
  std::string text = R"({"groups": [{"field": "{Organisation}", "caption": "Organisation"}], "sections": [)";
  text += sections;
  text += "]}";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Template files

TEST(TemplateFiles, ListTheClassFilesInNameOrderWithTheirDescriptions) {
  // The first five names belong to class 15011510. They start with the record type's prefix "cdr"
  // in any letter case and are followed by the four digits "1510". Each ends in ".rpt", also in
  // any case.
  AppFolder app;
  for (std::string_view name :
       {"cdr151002Second.rpt", "CDR151003Upper Case.RPT", "cdr151001Calls by Manager.rpt", "cdr151004.rpt",
        "cdr1510.rpt",
        // Names of other classes, other types or other extensions.
        "cdr151101Other sub-grouping.rpt", "fax151001Other record type.rpt", "cdr151001Backup.rpt.bak",
        "cdr151001Notes.txt", "xcdr151001Shifted.rpt", "cdr1510rpt", "cdr15.rpt"})
    app.add_template(name);
  // This folder's name matches the class pattern, yet it must not be listed: only files count.
  fs::create_directory(app.templates() / "cdr151009A folder.rpt");

  // In "15011510", the digits "01" select the "cdr" prefix and the last four digits, "1510", must
  // follow it in the file name.
  const std::vector<TemplateFile> files = template_files(app.root(), "15011510");
  // The expected order ignores letter case. A byte-wise sort would put "CDR151003…" first, because
  // 'C' sorts before 'c', but here it sits between 002 and 004. "cdr1510.rpt" comes first because
  // '.' sorts before any digit.
  EXPECT_EQ(names_of(files), (std::vector<std::string>{"cdr1510.rpt", "cdr151001Calls by Manager.rpt",
                                                       "cdr151002Second.rpt", "CDR151003Upper Case.RPT",
                                                       "cdr151004.rpt"}));
  std::vector<std::string> descriptions;
  for (const TemplateFile& file : files) descriptions.push_back(file.description);
  // The description is the text after the two digits that follow the class digits, up to the
  // extension. "cdr151001Calls by Manager.rpt" gives "Calls by Manager". Both "cdr1510.rpt" and
  // "cdr151004.rpt" give "".
  EXPECT_EQ(descriptions, (std::vector<std::string>{"", "Calls by Manager", "Second", "Upper Case", ""}));
}

TEST(TemplateFiles, EachRecordTypeHasItsOwnPrefix) {
  AppFolder app;
  // The same six digits follow every prefix, so only the prefix decides which class claims each
  // file. "xyz" belongs to no record type.
  for (std::string_view prefix : {"cdr", "fax", "prn", "duq", "web", "mmt", "xyz"})
    app.add_template(std::string(prefix) + "070001" + std::string(prefix) + ".rpt");

  // The third and fourth digits of the class pick the prefix: 01 cdr, 02 fax, 03 prn, 04 duq, 05
  // web and 07 mmt.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"15010700", "cdr070001cdr.rpt"}, {"15020700", "fax070001fax.rpt"}, {"15030700", "prn070001prn.rpt"},
      {"15040700", "duq070001duq.rpt"}, {"15050700", "web070001web.rpt"}, {"15070700", "mmt070001mmt.rpt"},
  };
  // Each class must list exactly one file: its own.
  for (const auto& [class_id, name] : cases)
    EXPECT_EQ(names_of(template_files(app.root(), class_id)), std::vector<std::string>{std::string(name)}) << class_id;
}

TEST(TemplateFiles, NoneForAnIdentifierOfAnotherShapeOrAMissingFolder) {
  AppFolder app;
  app.add_template("cdr151001Calls by Manager.rpt");
  // The rejected identifiers are empty, seven or nine characters long, hold a non-digit or a
  // leading space, start with "25" instead of "15", or name a record type that has no prefix. Each
  // gives an empty list rather than an error.
  for (std::string_view class_id : {"", "1501151", "150115100", "1501151x", "25011510", " 15011510",
                                    "15061510",  // no record type 06
                                    "15081510"})
    EXPECT_TRUE(template_files(app.root(), class_id).empty()) << '"' << class_id << '"';

  // A root without Resources/CRpt also gives an empty list instead of throwing.
  EXPECT_TRUE(template_files(app.root() / "elsewhere", "15011510").empty());
}

TEST(TemplateFiles, FindAcceptsOnlyANameOfTheClassList) {
  AppFolder app;
  app.add_template("cdr151001Calls by Manager.rpt");
  app.add_template("fax151001Other record type.rpt");
  // This file sits one folder above CRpt. It is reachable only through the ".." names below, with
  // either separator.
  app.write("Resources/cdr151001Outside.rpt");

  // The lookup ignores letter case, but the result carries the name as it is spelled on disk,
  // together with its description.
  const std::optional<TemplateFile> found =
      find_template_file(app.root(), "15011510", "CDR151001CALLS BY MANAGER.RPT");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file_name, "cdr151001Calls by Manager.rpt");
  EXPECT_EQ(found->description, "Calls by Manager");

  // Only a bare file name that appears in the class's own list, character for character apart from
  // case, is found. Paths, "./" prefixes, another record type's file, a missing extension and a
  // trailing space all fail.
  for (std::string_view name : {"", "../x", "a/b", "../cdr151001Outside.rpt", "..\\cdr151001Outside.rpt",
                                "./cdr151001Calls by Manager.rpt", "fax151001Other record type.rpt",
                                "cdr151001Calls by Manager", "cdr151001Calls by Manager.rpt "})
    EXPECT_FALSE(find_template_file(app.root(), "15011510", name)) << '"' << name << '"';
  // An identifier of the wrong shape finds nothing, even when the file name is exact.
  EXPECT_FALSE(find_template_file(app.root(), "1501151", "cdr151001Calls by Manager.rpt"));
}

TEST(TemplateFiles, OpenReadsOnlyAPlainNameInTheFolder) {
  AppFolder app;
  // The content is valid, so every failure below comes from the name alone.
  const std::string valid = with_sections(R"({"area": "D", "name": "Section3"})");
  app.add_template("cdr151001Calls by Manager.rpt", valid);
  app.write("Resources/outside.rpt", valid);
  fs::create_directory(app.templates() / "cdr151009A folder.rpt");

  EXPECT_TRUE(open_template(app.root(), "cdr151001Calls by Manager.rpt").opened);
  // A name that leaves the folder, is empty, names a folder or names no file fails the same way.
  // The result has opened false and no sections or levels.
  for (std::string_view name : {"../outside.rpt", "..", "", "cdr151009A folder.rpt", "missing.rpt"}) {
    const Template report = open_template(app.root(), name);
    EXPECT_FALSE(report.opened) << '"' << name << '"';
    EXPECT_TRUE(report.sections.empty() && report.levels.empty()) << name;
  }
}

// task_templates puts a built-in "<Standard>" entry, described as "Standard", ahead of the class's
// files. The 1500 file belongs to another class and is left out.
TEST(TaskTemplates, TheStandardDefinitionComesFirstAndOpensForItsOwnClassOnly) {
  AppFolder app;
  const std::string valid = with_sections(R"({"area": "D", "name": "Section3"})");
  app.add_template("cdr151001Calls by Manager.rpt", valid);
  app.add_template("cdr150001Calls by Chargee.rpt", valid);
  app.write("Resources/outside.rpt", valid);

  EXPECT_EQ(names_of(task_templates(app.root(), "15011510")),
            (std::vector<std::string>{"<Standard>", "cdr151001Calls by Manager.rpt"}));
  EXPECT_EQ(task_templates(app.root(), "15011510").front().description, "Standard");
  // This class has a standard definition but no files in this folder, so the list holds only the
  // standard entry.
  EXPECT_EQ(names_of(task_templates(app.root(), "15021200")), std::vector<std::string>{"<Standard>"});
  // An identifier of no class has no standard definition, only whatever files its name finds.
  EXPECT_TRUE(task_templates(app.root(), "15019900").empty());
  EXPECT_TRUE(task_templates(app.root(), "1501151").empty());

  // The standard name matches in any letter case. It opens a definition with no file behind it: a
  // title and three levels.
  for (std::string_view name : {"<Standard>", "<STANDARD>"}) {
    const std::optional<TemplateFile> found = find_task_template(app.root(), "15011510", name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->file_name, "<Standard>");
    const Template report = open_task_template(app.root(), "15011510", name);
    ASSERT_TRUE(report.opened) << name;
    EXPECT_EQ(report.title, "Calls by Chargee, by Manager");
    ASSERT_EQ(report.levels.size(), 3u);
    // The middle level is a manager. Its key follows the rules traced in
    // KeysAManagerLevelByTheLevelItManages.
    EXPECT_EQ(report.levels[1].key, "Manager (Person)");
  }
  // A real file of the class opens through the same task-level call as the standard entry.
  EXPECT_TRUE(open_task_template(app.root(), "15011510", "cdr151001Calls by Manager.rpt").opened);
  // With no standard definition for the class, neither the find nor the open succeeds.
  EXPECT_FALSE(find_task_template(app.root(), "15019900", "<Standard>"));
  EXPECT_FALSE(open_task_template(app.root(), "15019900", "<Standard>").opened);
  // Only the class's own files: another class's file or one outside the folder never opens.
  for (std::string_view name : {"cdr150001Calls by Chargee.rpt", "../outside.rpt", "Standard", "<Standard>.rpt", ""}) {
    EXPECT_FALSE(find_task_template(app.root(), "15011510", name)) << name;
    EXPECT_FALSE(open_task_template(app.root(), "15011510", name).opened) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// Template content

TEST(TemplateContent, ReadsSectionsAndLevelsAsWritten) {
  // Each area code becomes an Area value: "RH" gives report_header, "GH" group_header and "D"
  // details. "group" is read only where it is given; elsewhere it stays 0.
  const Template report = parse_template(R"json({
    "sections": [
      {"area": "RH", "name": "Section1", "shown": true, "keepTogether": false, "newPageBefore": false,
       "newPageAfter": false, "text": "CHART calls by direction"},
      {"area": "GH", "group": 2, "name": "GH2a", "shown": false, "keepTogether": true, "newPageBefore": true,
       "newPageAfter": true, "text": "Direction"},
      {"area": "D", "name": "Section3"}
    ],
    "groups": [
      {"field": "{Organisation}", "caption": "Organisation", "summaries": []},
      {"field": "{Call_Detail_Record.Direction}", "caption": "Direction",
       "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Call_Detail_Record.Direction})",
                     "Count ({Call_Detail_Record.Row ID}, {Call_Detail_Record.Direction})"]}
    ]
  })json");
  // opened is the only signal that the text was accepted. The fields below mean something only
  // when it is true.
  ASSERT_TRUE(report.opened);
  ASSERT_EQ(report.sections.size(), 3u);

  const Section& header = report.sections[0];
  EXPECT_EQ(header.area, Area::report_header);
  EXPECT_EQ(header.group, 0);
  EXPECT_EQ(header.name, "Section1");
  EXPECT_EQ(header.text, "CHART calls by direction");
  EXPECT_TRUE(header.shown);

  const Section& group = report.sections[1];
  EXPECT_EQ(group.area, Area::group_header);
  EXPECT_EQ(group.group, 2);
  EXPECT_FALSE(group.shown);
  EXPECT_TRUE(group.keep_together && group.new_page_before && group.new_page_after);

  // Missing optional members take their defaults.
  const Section& details = report.sections[2];
  EXPECT_EQ(details.area, Area::details);
  EXPECT_TRUE(details.shown);
  EXPECT_FALSE(details.keep_together || details.new_page_before || details.new_page_after);
  EXPECT_EQ(details.text, "");

  // A level's key is its field without the braces. "{Call_Detail_Record.Direction}" becomes
  // "Call_Detail_Record.Direction", and the caption is kept separately.
  ASSERT_EQ(report.levels.size(), 2u);
  EXPECT_EQ(report.levels[0].key, "Organisation");
  EXPECT_EQ(report.levels[0].field, "{Organisation}");
  EXPECT_TRUE(report.levels[0].summaries.empty());
  EXPECT_EQ(report.levels[1].key, "Call_Detail_Record.Direction");
  EXPECT_EQ(report.levels[1].caption, "Direction");
  EXPECT_EQ(report.levels[1].summaries,
            (std::vector<std::string>{
                "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Call_Detail_Record.Direction})",
                "Count ({Call_Detail_Record.Row ID}, {Call_Detail_Record.Direction})"}));
}

TEST(TemplateContent, IgnoresMembersItDoesNotKnow) {
  // The members version, layout, style, align and sort are ignored. Title, columns and width are
  // read even though the format tests never require them.
  const Template report = parse_template(R"({
    "version": 2, "title": "Calls", "layout": {"paper": "A4"},
    "sections": [{"area": "D", "name": "Section3", "columns": [{"field": "{X.Y}", "caption": "Y", "width": 20, "align": "right"}], "style": null}],
    "groups": [{"field": "{Chargee}", "caption": "Chargee", "sort": "descending"}]
  })");
  ASSERT_TRUE(report.opened);
  EXPECT_EQ(report.sections.size(), 1u);
  EXPECT_EQ(report.levels.size(), 1u);
  EXPECT_EQ(report.title, "Calls");
  ASSERT_EQ(report.sections[0].columns.size(), 1u);
  EXPECT_EQ(report.sections[0].columns[0].width, 20);
  // A column with no "format" member gets "text".
  EXPECT_EQ(report.sections[0].columns[0].format, "text");

  // "groups" may be absent; only "sections" is required, since "{}" is rejected.
  EXPECT_TRUE(parse_template(R"({"sections": []})").opened);
}

// The figures of chart, cross-tab and map sections are read as written; a "line" chart is a
// trend, per day unless it names a period.
TEST(TemplateContent, ReadsTheFiguresOfChartCrossTabAndMapSections) {
  const Template report = parse_template(R"json({"sections": [
    {"area": "RH", "name": "Section1", "text": "CHART", "chart": {"kind": "bar", "category": "{Chargee}",
      "value": "Sum ({X.Cost}, {Chargee})"}},
    {"area": "RH", "name": "Section2", "chart": {"kind": "pie", "category": "{X.Direction}", "value": "Count ({X.Row ID})"}},
    {"area": "RH", "name": "Section3", "chart": {"kind": "trend", "period": "week", "value": "Sum ({X.Cost})"}},
    {"area": "RH", "name": "Section4", "chart": {"kind": "line", "category": "{X.Date/Time Origination}",
      "value": "Sum ({X.Cost})"}},
    {"area": "RF", "name": "Section5", "chart": {"kind": "line", "period": "month", "value": "Sum ({X.Cost})"}},
    {"area": "RF", "name": "Section6", "crossTab": {"rows": "{Chargee}", "columns": "{X.Direction}",
      "value": "Sum ({X.Cost})"}},
    {"area": "RF", "name": "Section7", "map": {"field": "{X.Destination Country}", "value": "Count ({X.Row ID})"}},
    {"area": "RF", "name": "Section8"}]})json");
  ASSERT_TRUE(report.opened);
  ASSERT_EQ(report.sections.size(), 8u);
  struct Expected {
    ChartKind kind;
    const char* category;
    const char* value;
    TrendPeriod period;
  };
  // The fourth and fifth sections say "line", yet both come back as trend charts. The fourth's
  // category is dropped and its period defaults to day; the fifth keeps "month". Bar and pie
  // charts carry the default period of day.
  const Expected charts[] = {
      {ChartKind::bar, "{Chargee}", "Sum ({X.Cost}, {Chargee})", TrendPeriod::day},
      {ChartKind::pie, "{X.Direction}", "Count ({X.Row ID})", TrendPeriod::day},
      {ChartKind::trend, "", "Sum ({X.Cost})", TrendPeriod::week},
      {ChartKind::trend, "", "Sum ({X.Cost})", TrendPeriod::day},
      {ChartKind::trend, "", "Sum ({X.Cost})", TrendPeriod::month},
  };
  // Each of the first five sections must hold a chart and no cross-tab, which shows that one
  // figure kind does not spill into another.
  for (std::size_t i = 0; i < std::size(charts); ++i) {
    SCOPED_TRACE(i);
    const std::optional<TemplateChart>& chart = report.sections[i].chart;
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->kind, charts[i].kind);
    EXPECT_EQ(chart->category, charts[i].category);
    EXPECT_EQ(chart->value, charts[i].value);
    EXPECT_EQ(chart->period, charts[i].period);
    EXPECT_FALSE(report.sections[i].cross_tab);
  }
  ASSERT_TRUE(report.sections[5].cross_tab);
  EXPECT_EQ(report.sections[5].cross_tab->rows, "{Chargee}");
  EXPECT_EQ(report.sections[5].cross_tab->columns, "{X.Direction}");
  EXPECT_EQ(report.sections[5].cross_tab->value, "Sum ({X.Cost})");
  ASSERT_TRUE(report.sections[6].map);
  EXPECT_EQ(report.sections[6].map->field, "{X.Destination Country}");
  // A section that names no figure has all three optionals empty.
  EXPECT_FALSE(report.sections[7].chart || report.sections[7].cross_tab || report.sections[7].map);
}

TEST(TemplateContent, KeysAManagerLevelByTheLevelItManages) {
  struct Case {
    std::vector<std::string_view> captions;
    std::size_t manager;  // the position of the level whose key is checked
    std::string_view key;
  };
  // The cases show these rules. A manager followed by Chargee, Owner or user is keyed "(Person)",
  // and one followed by Location is keyed "(Location)" even when Chargee comes after. When the
  // manager is last, the level above it decides instead: Organisation gives "(Organisation)" and
  // Chargee gives "(Person)". The caption "MANAGER" is still recognised, and its key is spelled
  // "Manager".
  const Case cases[] = {
      {{"Organisation", "Manager", "Chargee"}, 1, "Manager (Person)"},
      {{"Manager", "Owner"}, 0, "Manager (Person)"},
      {{"Manager", "user"}, 0, "Manager (Person)"},
      {{"Organisation", "Manager", "Location"}, 1, "Manager (Location)"},
      {{"Organisation", "Manager", "Location", "Chargee"}, 1, "Manager (Location)"},
      {{"Organisation", "Location", "Manager", "Chargee"}, 2, "Manager (Person)"},
      // The last level qualifies the level above it.
      {{"Organisation", "Manager"}, 1, "Manager (Organisation)"},
      {{"Chargee", "Manager"}, 1, "Manager (Person)"},
      {{"Organisation", "MANAGER", "Chargee"}, 1, "Manager (Person)"},
      // A manager alone qualifies nothing; a level that is not a manager keeps its field.
      {{"Manager"}, 0, "Manager"},
      {{"Organisation", "Manager", "Chargee"}, 2, "Chargee"},
  };
  for (const Case& c : cases) {
    // Each level's field is its caption in braces, so the field and the caption always agree.
    std::string text = R"({"sections": [], "groups": [)";
    for (std::size_t i = 0; i < c.captions.size(); ++i) {
      if (i > 0) text += ',';
      text += R"({"field": "{)" + std::string(c.captions[i]) + R"(}", "caption": ")" + std::string(c.captions[i]) +
              "\"}";
    }
    text += "]}";
    const Template report = parse_template(text);
    ASSERT_TRUE(report.opened) << text;
    ASSERT_EQ(report.levels.size(), c.captions.size());
    // Only the level at c.manager is checked; the other keys are not compared.
    EXPECT_EQ(report.levels[c.manager].key, c.key) << text;
  }
}

TEST(TemplateContent, AFileNotInTheFormatCannotBeOpened) {
  // kLevel is a valid level, so the case built from it fails only because of the number 3 that
  // follows it in the groups array.
  const std::string_view kLevel = R"({"field": "{Organisation}", "caption": "Organisation"})";
  // The text is rejected if it is not exactly one JSON object, or lacks a sections array. Sections
  // need a known upper-case area, a non-empty string name, and a whole-number group from 1 up to
  // the level count on GH and GF. They also need real booleans and UTF-8 text. Levels need a
  // braced, non-empty field, a string caption and a summaries array of strings. Columns, charts,
  // cross-tabs and maps need braced fields, known kinds, formats and periods, a positive width and
  // a non-empty value.
  const std::string cases[] = {
      "",
      "not json",
      "{\"sections\": [",
      R"({"sections": []} trailing)",
      "[]",
      "{}",  // no sections
      R"({"sections": {}})",
      R"({"sections": [1]})",
      R"({"sections": [], "groups": {}})",
      R"({"sections": [], "groups": ["{Organisation}"]})",
      // Sections
      with_sections(R"({"name": "Section1"})"),
      with_sections(R"({"area": "XX", "name": "Section1"})"),
      with_sections(R"({"area": "rh", "name": "Section1"})"),
      with_sections(R"({"area": 1, "name": "Section1"})"),
      with_sections(R"({"area": "RH"})"),
      with_sections(R"({"area": "RH", "name": ""})"),
      with_sections(R"({"area": "RH", "name": 3})"),
      with_sections(R"({"area": "GH", "name": "GH1a"})"),
      with_sections(R"({"area": "GF", "group": 0, "name": "GF1a"})"),
      with_sections(R"({"area": "GH", "group": -1, "name": "GH1a"})"),
      with_sections(R"({"area": "GH", "group": 1.5, "name": "GH1a"})"),
      with_sections(R"({"area": "GH", "group": "1", "name": "GH1a"})"),
      with_sections(R"({"area": "GH", "group": 2, "name": "GH2a"})"),  // only one level
      with_sections(R"({"area": "D", "name": "Section3", "shown": "yes"})"),
      with_sections(R"({"area": "D", "name": "Section3", "keepTogether": 1})"),
      with_sections(R"({"area": "D", "name": "Section3", "newPageBefore": null})"),
      with_sections(R"({"area": "D", "name": "Section3", "newPageAfter": "false"})"),
      with_sections(R"({"area": "D", "name": "Section3", "text": 5})"),
      with_sections("{\"area\": \"D\", \"name\": \"Section3\", \"text\": \"caf\xe9\"}"),  // not UTF-8
      // Two sections under one key.
      with_sections(R"({"area": "D", "name": "Section3"}, {"area": "RF", "name": "Section3"})"),
      with_sections(R"({"area": "GH", "group": 1, "name": "GH1a"}, {"area": "GH", "group": 1, "name": "GH1"},
                       {"area": "GH", "group": 1, "name": "GH1b"})"),
      // Group levels
      R"({"sections": [], "groups": [{"caption": "Organisation"}]})",
      R"({"sections": [], "groups": [{"field": "{Organisation}"}]})",
      R"({"sections": [], "groups": [{"field": "Organisation", "caption": "Organisation"}]})",
      R"({"sections": [], "groups": [{"field": "{}", "caption": "Nothing"}]})",
      R"({"sections": [], "groups": [{"field": "{Organisation}", "caption": 7}]})",
      R"({"sections": [], "groups": [{"field": "{Organisation}", "caption": "Organisation", "summaries": "Sum"}]})",
      R"({"sections": [], "groups": [{"field": "{Organisation}", "caption": "Organisation", "summaries": [1]}]})",
      std::string(R"({"sections": [], "groups": [)") + std::string(kLevel) + ", 3]}",
      // What the job runner reads
      R"({"title": 5, "sections": []})",
      with_sections(R"({"area": "RF", "name": "Section5", "totals": "Sum"})"),
      with_sections(R"({"area": "D", "name": "Section3", "columns": {}})"),
      with_sections(R"({"area": "D", "name": "Section3", "columns": [{"caption": "Cost"}]})"),
      with_sections(R"({"area": "D", "name": "Section3", "columns": [{"field": "Cost", "caption": "Cost"}]})"),
      with_sections(R"({"area": "D", "name": "Section3", "columns": [{"field": "{X.Cost}", "caption": "Cost",
                         "format": "euro"}]})"),
      with_sections(R"({"area": "D", "name": "Section3", "columns": [{"field": "{X.Cost}", "caption": "Cost",
                         "width": 0}]})"),
      // Charts, cross-tabs and maps
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": "bar"})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "bar", "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "bar", "category": "X.Y",
                         "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "column", "category": "{X.Y}",
                         "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "pie", "category": "{X.Y}"}})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "trend", "period": "year",
                         "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "trend", "period": null,
                         "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RH", "name": "Section1", "chart": {"kind": "trend", "value": ""}})json"),
      with_sections(R"json({"area": "RF", "name": "Section1", "crossTab": []})json"),
      with_sections(R"json({"area": "RF", "name": "Section1", "crossTab": {"rows": "{X.A}", "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RF", "name": "Section1", "crossTab": {"rows": "{X.A}", "columns": "X.B",
                         "value": "Count ({X.Row ID})"}})json"),
      with_sections(R"json({"area": "RF", "name": "Section1", "crossTab": {"rows": "{X.A}", "columns": "{X.B}",
                         "value": 1}})json"),
      with_sections(R"json({"area": "RF", "name": "Section1", "map": {"field": "{X.Country}"}})json"),
      with_sections(R"json({"area": "RF", "name": "Section1", "map": {"field": "Country", "value": "Count ({X.Row ID})"}})json"),
  };
  // Each text is parsed on its own. Every rejection must also leave sections and levels empty, so
  // a caller never sees part of a file.
  for (const std::string& text : cases) {
    // In the three-header case, GH1a takes place a and so the key SectionGH1. GH1 ends in a digit
    // and takes the letter of its place, b. GH1b takes its own letter b, so two sections share
    // SectionGH1b. Two sections keyed Section3 collide the same way, even in different areas.
    const Template report = parse_template(text);
    EXPECT_FALSE(report.opened) << text;
    EXPECT_TRUE(report.sections.empty()) << text;
    EXPECT_TRUE(report.levels.empty()) << text;
  }
}

TEST(TemplateContent, AGroupAreaHoldsAtMostTwentySixSections) {
  // Builds count GH sections for group 1, named Header0, Header1 and so on. The names end in a
  // digit, so each takes the letter of its place.
  auto headers = [](int count) {
    std::string sections;
    for (int i = 0; i < count; ++i) {
      if (i > 0) sections += ',';
      sections += R"({"area": "GH", "group": 1, "name": "Header)" + std::to_string(i) + "\"}";
    }
    return with_sections(sections);
  };
  const Template full = parse_template(headers(26));
  ASSERT_TRUE(full.opened);
  // The letters run from a to z. The 26th header, Header25, takes z, giving "SectionGH1z". A 27th
  // has no letter left, so the whole file is rejected.
  EXPECT_EQ(section_key(full.sections.back()), "SectionGH1z");
  EXPECT_FALSE(parse_template(headers(27)).opened);
}

// ---------------------------------------------------------------------------------------------
// Sections

const char* const kMixedSections = R"({
  "groups": [{"field": "{Organisation}", "caption": "Organisation"}, {"field": "{Chargee}", "caption": "Chargee"}],
  "sections": [
    {"area": "RF", "name": "Section5"},
    {"area": "GF", "group": 2, "name": "GF2a"},
    {"area": "D", "name": "Section4"},
    {"area": "GH", "group": 2, "name": "GH2a"},
    {"area": "GF", "group": 1, "name": "GF1a"},
    {"area": "PH", "name": "PageHeaderSection"},
    {"area": "GH", "group": 1, "name": "GH1a"},
    {"area": "RH", "name": "Section1"},
    {"area": "GH", "group": 1, "name": "GH1b"},
    {"area": "GH", "group": 1, "name": "Extra"},
    {"area": "GF", "group": 2, "name": "Totals2"},
    {"area": "RH", "name": "Section2"},
    {"area": "GH", "group": 1, "name": "GH1"}
  ]
})";

TEST(Sections, ComeInPageOrderByAreaAndGroupThenFileOrder) {
  // The expected order is RH, then PH, then GH by rising group, then D, then GF by rising group,
  // then RF. Within one area and group, sections keep their order in the file: GH1a, GH1b, Extra,
  // GH1.
  const Template report = parse_template(kMixedSections);
  ASSERT_TRUE(report.opened);
  std::vector<std::string> names;
  for (const Section* section : sections_in_page_order(report)) names.push_back(section->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Section1", "Section2", "PageHeaderSection", "GH1a", "GH1b", "Extra",
                                             "GH1", "GH2a", "Section4", "GF1a", "GF2a", "Totals2", "Section5"}));
  // A default Template, which was never opened, has no sections to order.
  EXPECT_TRUE(sections_in_page_order(Template{}).empty());
}

TEST(Sections, KeysAndFieldPrefixesFollowTheAreaGroupAndLetter) {
  // The key of a section outside the groups is its name, and its field prefix swaps "Section" for
  // "X": "Section4" gives "X4". A group section's key is "Section" plus the area, the group and a
  // letter, with the letter dropped when it is a. Totals2 is the second GF2 section, so it gets
  // SectionGF2b and XGF2b.
  const Template report = parse_template(kMixedSections);
  ASSERT_TRUE(report.opened);
  struct Case {
    std::string_view name;
    std::string_view key;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"Section1", "Section1", "X1"},
      {"Section4", "Section4", "X4"},
      {"PageHeaderSection", "PageHeaderSection", "PageHeaderX"},
      {"GH1a", "SectionGH1", "XGH1"},
      {"GH1b", "SectionGH1b", "XGH1b"},  // the letter of the name
      {"Extra", "SectionGH1c", "XGH1c"},  // ends in "a": the letter of its place
      {"GH1", "SectionGH1d", "XGH1d"},    // ends in a digit: the letter of its place
      {"GH2a", "SectionGH2", "XGH2"},
      {"GF1a", "SectionGF1", "XGF1"},
      {"GF2a", "SectionGF2", "XGF2"},
      {"Totals2", "SectionGF2b", "XGF2b"},
  };
  for (const Case& c : cases) {
    // Sections are looked up by name rather than by position, so the check does not depend on file
    // order.
    const auto section = std::find_if(report.sections.begin(), report.sections.end(),
                                      [&](const Section& s) { return s.name == c.name; });
    ASSERT_NE(section, report.sections.end()) << c.name;
    EXPECT_EQ(section_key(*section), c.key) << c.name;
    EXPECT_EQ(section_field_prefix(*section), c.prefix) << c.name;
  }
}

TEST(Sections, DescriptionNamesAChartMapOrCrossTab) {
  // Leading spaces are skipped. The first word, in any letter case, must be exactly CHART, MAP or
  // CROSS-TAB, ending at the end of the text, a space or a colon. It comes back in upper case.
  // "CHARTS", "MAPPING", "MAP_1", "CROSS TAB" and a word that is not first give "".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CHART bar: cost by chargee", "CHART"},
      {"chart", "CHART"},
      {"Chart: calls", "CHART"},
      {"  MAP calls by destination country", "MAP"},
      {"Cross-Tab cost by direction", "CROSS-TAB"},
      {"CROSS-TAB", "CROSS-TAB"},
      {"CHARTS of cost", ""},
      {"MAPPING", ""},
      {"MAP_1", ""},
      {"CROSS TAB", ""},
      {"A CHART of cost", ""},
      {"Detail table", ""},
      {"", ""},
  };
  for (const auto& [text, description] : cases) {
    Section section;
    section.text = text;
    EXPECT_EQ(section_description(section), description) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------------------------
// The templates that ship with the system

const fs::path kSourceFolder = CORVANE_SOURCE_DIR;

// Reads the real source tree rather than a temporary folder. directory_iterator throws if the
// folder is missing. The names are sorted so that traces and failures appear in a stable order.
std::vector<std::string> shipped_template_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSourceFolder / "Resources" / "CRpt")) {
    const std::string name = entry.path().filename().string();
    if (data::same_text(entry.path().extension().string(), ".rpt")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The class a shipped file's name belongs to, from its prefix and the four digits after it.
std::string class_of_file(std::string_view name) {
  // Works the class back out of a name. "cdr151001Calls by Manager.rpt" gives "15" + "01" + "1510"
  // = "15011510". The length test makes sure four characters follow the prefix. A name with no
  // known prefix gives an empty string.
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"cdr", "01"}, {"fax", "02"}, {"prn", "03"}, {"duq", "04"}, {"web", "05"}, {"mmt", "07"}};
  for (const auto& [prefix, digits] : kPrefixes) {
    if (name.size() > 7 && data::same_text(name.substr(0, 3), prefix))
      return "15" + std::string(digits) + std::string(name.substr(3, 4));
  }
  return {};
}

// A linear scan of the column catalogue for an entry whose table and column both match.
bool is_column(std::string_view table, std::string_view column) {
  return std::any_of(std::begin(data::kColumns), std::end(data::kColumns),
                     [&](const data::ColumnDef& c) { return c.table == table && c.column == column; });
}

TEST(ShippedTemplates, EveryFileOpensWithEveryAreaAndAHeaderAndFooterPerLevel) {
  // Each shipped file must belong to a class its record type offers and be found by the lookup. It
  // must also open with at least one level, at least one section in every area of kAreas, and a
  // header and a footer for every group. Across all the files, at least one map and one cross-tab
  // must appear.
  const std::vector<std::string> names = shipped_template_names();
  ASSERT_FALSE(names.empty());
  bool has_map = false;
  bool has_cross_tab = false;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string class_id = class_of_file(name);
    const reports::RecordTypeRow* type = reports::record_type_of_id(class_id);
    // ASSERT stops this iteration here, so *type below is never read through a null pointer.
    ASSERT_NE(type, nullptr);
    const std::vector<std::string> offered = reports::offered_identifiers(*type);
    EXPECT_NE(std::find(offered.begin(), offered.end(), class_id), offered.end()) << "no such class " << class_id;
    EXPECT_TRUE(find_template_file(kSourceFolder, class_id, name));

    const Template report = open_template(kSourceFolder, name);
    ASSERT_TRUE(report.opened);
    ASSERT_FALSE(report.levels.empty());
    for (const AreaInfo& area : kAreas) {
      EXPECT_TRUE(std::any_of(report.sections.begin(), report.sections.end(),
                              [&](const Section& s) { return s.area == area.area; }))
          << area.label;
    }
    // Groups are numbered from 1 to the level count, the same range the parser accepts for GH and
    // GF sections.
    for (int group = 1; group <= static_cast<int>(report.levels.size()); ++group) {
      for (Area area : {Area::group_header, Area::group_footer}) {
        EXPECT_TRUE(std::any_of(report.sections.begin(), report.sections.end(),
                                [&](const Section& s) { return s.area == area && s.group == group; }))
            << "group " << group;
      }
    }
    for (const Section& section : report.sections) {
      has_map = has_map || section_description(section) == "MAP";
      has_cross_tab = has_cross_tab || section_description(section) == "CROSS-TAB";
    }
  }
  EXPECT_TRUE(has_map);
  EXPECT_TRUE(has_cross_tab);
}

TEST(ShippedTemplates, EveryFieldNamesAHierarchyLevelOrAColumnOfItsRecordType) {
  static const std::set<std::string> kHierarchy = {"Organisation", "Location", "Organisation Unit",
                                                   "Cost Center",  "Chargee",  "Manager"};
  // A reference starts with a letter right after its brace, which no JSON object does.
  const std::regex field(R"(\{([A-Za-z][^{}"\n]*)\})");
  for (const std::string& name : shipped_template_names()) {
    SCOPED_TRACE(name);
    const reports::RecordTypeRow* type = reports::record_type_of_id(class_of_file(name));
    ASSERT_NE(type, nullptr);
    std::ifstream in(kSourceFolder / "Resources" / "CRpt" / name, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int fields = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), field); match != std::sregex_iterator();
         ++match, ++fields) {
      const std::string reference = (*match)[1].str();
      // A reference without a dot must name a hierarchy level. One with a dot is split at the
      // first dot: the part before it must be the record type's alias, and the part after it a
      // column of that type's table.
      const std::size_t dot = reference.find('.');
      if (dot == std::string::npos) {
        EXPECT_TRUE(kHierarchy.count(reference)) << reference;
        continue;
      }
      EXPECT_EQ(reference.substr(0, dot), type->alias) << reference;
      EXPECT_TRUE(is_column(type->table, reference.substr(dot + 1))) << reference;
    }
    // Counting matches guards against a file whose references the regex silently misses, which
    // would otherwise pass with nothing checked.
    EXPECT_GT(fields, 0);
  }
}

TEST(ShippedTemplates, EveryDemonstrationClassHasATemplate) {
  for (std::string_view class_id : {"15011500", "15011510", "15011512", "15012310", "15040700", "15021200",
                                    "15030700", "15050800", "15070700", "15010100", "15020100", "15030100",
                                    "15040100", "15050100", "15070100"}) {
    // Every listed class needs at least one file, and each file needs a description that is not
    // blank after trimming. Class 15011500 must offer at least two files so that there is a
    // choice.
    const std::vector<TemplateFile> files = template_files(kSourceFolder, class_id);
    EXPECT_FALSE(files.empty()) << class_id;
    for (const TemplateFile& file : files) EXPECT_FALSE(data::trim(file.description).empty()) << file.file_name;
  }
  EXPECT_GE(template_files(kSourceFolder, "15011500").size(), 2u) << "the Template page offers a choice";
}

// The reports people use most ship as files of their own: every record type's report of all
// its records, and its summaries by chargee, by location and by cost center code, each
// summary with its bar chart and its details hidden.
TEST(ShippedTemplates, EveryRecordTypeShipsItsMostUsedReports) {
  // For each record type, the Ungrouped grouping and the three summary groupings must each ship at
  // least one file.
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    for (const reports::Grouping& grouping : type.groupings) {
      const bool summary = grouping.name == "by Chargee" || grouping.name == "by Location" ||
                           grouping.name == "by Cost Center Code";
      if (!summary && grouping.name != "Ungrouped") continue;
      const std::string class_id = reports::class_id(type, grouping);
      SCOPED_TRACE(class_id);
      const std::vector<TemplateFile> files = template_files(kSourceFolder, class_id);
      ASSERT_FALSE(files.empty());
      // An Ungrouped report only has to exist; the checks below apply to summaries alone.
      if (!summary) continue;
      // Only the first file of the sorted list is checked. It needs a CHART section whose text
      // mentions "bar", hidden details, and at least two summaries per level.
      const Template report = open_template(kSourceFolder, files.front().file_name);
      ASSERT_TRUE(report.opened);
      EXPECT_TRUE(std::any_of(report.sections.begin(), report.sections.end(), [](const Section& s) {
        return section_description(s) == "CHART" && s.text.find("bar") != std::string::npos;
      }));
      for (const Section& section : report.sections) {
        if (section.area == Area::details) {
          EXPECT_FALSE(section.shown) << section.name;
        }
      }
      for (const GroupLevel& level : report.levels) EXPECT_GE(level.summaries.size(), 2u) << level.key;
    }
  }
}

TEST(ShippedTemplates, TheManagerReportsKeyTheManagerAsTheChargeesManager) {
  // Every file of both manager classes must have a level keyed "Manager (Person)". Its first level
  // must be Organisation and its last Chargee, which by the key rules makes the manager's level
  // the one above a chargee or an owner.
  for (std::string_view class_id : {"15011510", "15011512"}) {
    for (const TemplateFile& file : template_files(kSourceFolder, class_id)) {
      const Template report = open_template(kSourceFolder, file.file_name);
      ASSERT_TRUE(report.opened) << file.file_name;
      std::vector<std::string> keys;
      for (const GroupLevel& level : report.levels) keys.push_back(level.key);
      EXPECT_NE(std::find(keys.begin(), keys.end(), "Manager (Person)"), keys.end()) << file.file_name;
      EXPECT_EQ(keys.front(), "Organisation") << file.file_name;
      EXPECT_EQ(keys.back(), "Chargee") << file.file_name;
    }
  }
}

}  // namespace
}  // namespace corvane::settings
