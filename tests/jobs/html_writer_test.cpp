// The HTML report read back as a reader's browser shows it: its tables as rows of cell texts,
// its charts as the bars, columns and slices of their drawings, and its page as one file that
// needs nothing from outside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/report_document.h"

namespace corvane::jobs {
namespace {

namespace fs = std::filesystem;

std::string html(const ReportDocument& report, const FormatOptions& options = {}) {
  std::string pattern = (fs::temp_directory_path() / "corvane-html.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  const fs::path folder = pattern;
  write_html(report, options, folder / "report.html");
  std::ifstream in(folder / "report.html", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  fs::remove_all(folder);
  return content.str();
}

// The text a browser shows for a piece of markup: the tags left out, the entities read.
std::string shown_text(std::string markup) {
  // Tags are dropped before entities are read, so escaped text such as "&lt;b&gt;" shows as "<b>"
  // instead of being taken for a tag and removed.
  markup = std::regex_replace(markup, std::regex("<[^>]*>"), "");
  // "&amp;" is read last, so the markup "&amp;lt;" shows as "&lt;", as a browser shows it; read
  // first, it would go on to become "<".
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    // After each replacement the search starts again from the beginning, until none of that entity
    // is left.
    for (std::size_t at; (at = markup.find(entity)) != std::string::npos;) markup.replace(at, entity.size(), character);
  }
  return markup;
}

using Rows = std::vector<std::vector<std::string>>;

// Every table of the page whose class is `table_class`, in page order, as the shown texts of
// its cells row by row.
std::vector<Rows> tables(const std::string& page, std::string_view table_class) {
  // [\s\S] matches any character, newlines included, which "." does not in std::regex. The lazy *?
  // ends each table at its first </table>. The class must come right after "<table " and equal
  // table_class exactly, so "summary" does not also pick up a table whose class merely starts with
  // it.
  const std::regex table("<table class=\"" + std::string(table_class) + "\"[^>]*>([\\s\\S]*?)</table>");
  const std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>");
  // One pattern takes both header and data cells, so a row's heading cell counts as its first
  // column.
  const std::regex cell("<t[hd][^>]*>([\\s\\S]*?)</t[hd]>");
  std::vector<Rows> found;
  for (std::sregex_iterator t(page.begin(), page.end(), table), end; t != end; ++t) {
    // The body is copied into a string of its own because the row iterator below points into it,
    // and that string must live while the iterator runs; each row's cells are copied for the same
    // reason.
    const std::string body = (*t)[1];
    Rows rows;
    // A default-made std::sregex_iterator is the end of any sequence, so the one `end` also ends
    // the row and cell walks.
    for (std::sregex_iterator r(body.begin(), body.end(), row); r != end; ++r) {
      const std::string cells = (*r)[1];
      // A row is added before its cells are read, so a row with no matched cells still shows as an
      // empty row.
      rows.emplace_back();
      for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
        rows.back().push_back(shown_text((*c)[1]));
    }
    found.push_back(std::move(rows));
  }
  return found;
}

// With a capture group in the pattern, each match gives the shown text of its first group; without
// one, the whole match as it stands in the markup.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), expression), end; m != end; ++m)
    found.push_back(m->size() > 1 ? shown_text((*m)[1]) : m->str());
  return found;
}

Summary summary(std::string caption, CellFormat format, Cell value) {
  return {std::move(caption), format, std::move(value)};
}

// The three summaries each group here carries, in the column order of kSummaryHeading after its
// first column: calls as an integer, seconds as a duration, cost as money.
std::vector<Summary> footer(std::int64_t calls, std::int64_t seconds, double cost) {
  return {summary("Calls", CellFormat::integer, calls), summary("Duration", CellFormat::duration, seconds),
          summary("Cost", CellFormat::money, cost)};
}

Group group(std::string name, std::vector<Summary> summaries, std::vector<Group> children = {}) {
  Group made;
  made.name = std::move(name);
  made.summaries = std::move(summaries);
  made.children = std::move(children);
  return made;
}

// A summary report of calls by location and chargee, in euros, with amounts and counts that
// need thousands separators and a chargee's name that is markup.
ReportDocument calls_by_location() {
  ReportDocument report;
  report.title = "Calls by location";
  report.header_lines = {"Period: 2026-11-01 to 2026-11-30"};
  report.level_captions = {"Location", "Chargee"};
  report.currency = "EUR";
  // Each location's footer is the sum of its chargees': 12345 + 2 = 12347 calls, 7500 + 30 = 7530
  // seconds and 1230.25 + 4.25 = 1234.5 for the first; the second has one chargee and repeats its
  // footer. Chargee names include UTF-8 text beyond ASCII.
  report.groups = {
      group(
          "Oslo", footer(12347, 7530, 1234.5),
          {group("\xC3\x85se N\xC3\xB8rby", footer(12345, 7500, 1230.25)), group("Bj\xC3\xB8rn", footer(2, 30, 4.25))}),
      group("Bergen", footer(1, 60, 0.5), {group("<b>Tom & Jerry</b>", footer(1, 60, 0.5))}),
  };
  // The grand totals add the two locations: 12347 + 1 = 12348 calls, 7530 + 60 = 7590 seconds and
  // 1234.5 + 0.5 = 1235.
  report.totals = footer(12348, 7590, 1235);
  report.footer_lines = {"End of report"};
  return report;
}

// The heading row of a summary table: the innermost level's caption, then the captions of the
// footer's summaries.
const std::vector<std::string> kSummaryHeading = {"Chargee", "Calls", "Duration", "Cost"};

TEST(HtmlSummaryTables, PrintTheInnermostLevelAsRowsUnderTheHeadedOuterLevels) {
  // Each case gives the report and, as the page should show them, its level headings, its summary
  // tables and its totals tables.
  struct Case {
    std::string name;
    ReportDocument report;
    std::vector<std::string> headings;
    std::vector<Rows> summary_tables;
    std::vector<Rows> total_tables;
  };
  std::vector<Case> cases;
  {
    Case c{"two levels", calls_by_location(), {"Location: Oslo", "Location: Bergen"}, {}, {}};
    // Durations print as hours:minutes:seconds, so 7500 seconds is 2:05:00 and 7530 is 2:05:30.
    // Money gets thousands separators, two decimals and the currency code in front. Each outer
    // group is one table: its chargees as rows, then its "Total for" row.
    c.summary_tables = {
        {kSummaryHeading,
         {"\xC3\x85se N\xC3\xB8rby", "12,345", "2:05:00", "EUR 1,230.25"},
         {"Bj\xC3\xB8rn", "2", "0:00:30", "EUR 4.25"},
         {"Total for Oslo", "12,347", "2:05:30", "EUR 1,234.50"}},
        {kSummaryHeading,
         {"<b>Tom & Jerry</b>", "1", "0:01:00", "EUR 0.50"},
         {"Total for Bergen", "1", "0:01:00", "EUR 0.50"}},
    };
    // With two levels the grand total stands in a table of class "totals" of its own, under a
    // heading row whose first cell is empty.
    c.total_tables = {{{"", "Calls", "Duration", "Cost"}, {"Grand total", "12,348", "2:06:30", "EUR 1,235.00"}}};
    cases.push_back(std::move(c));
  }
  {
    // One level: one table, ending with the grand total.
    Case c{"one level", calls_by_location(), {}, {}, {}};
    c.report.level_captions = {"Chargee"};
    // The chargees are copied out first, so the assignment below does not read from the vector it
    // replaces.
    std::vector<Group> chargees = c.report.groups[0].children;
    c.report.groups = std::move(chargees);
    // Without a currency the amounts print with no code. With one level, the grand total ends the
    // single summary table, and no heading or totals table is expected.
    c.report.currency = "";
    c.summary_tables = {{kSummaryHeading,
                         {"\xC3\x85se N\xC3\xB8rby", "12,345", "2:05:00", "1,230.25"},
                         {"Bj\xC3\xB8rn", "2", "0:00:30", "4.25"},
                         {"Grand total", "12,348", "2:06:30", "1,235.00"}}};
    cases.push_back(std::move(c));
  }
  {
    // The outer level's footers hidden, and a folded group of the first level without
    // groups below it: a row of a table of its own.
    Case c{"hidden subtotals and a fold", calls_by_location(), {"Location: Oslo"}, {}, {}};
    // Only the first level has a layout here. Its footer is off, so no "Total for" row ends the
    // first location's table.
    c.report.level_layouts = {LevelLayout{.footer_shown = false}};
    // The second location becomes a group with no children. It is expected as a row of a table
    // headed by the first level's caption, with the grand total ending that table and no separate
    // totals table.
    c.report.groups[1] = group("OTHERS", footer(1, 60, 0.5));
    c.summary_tables = {
        {kSummaryHeading,
         {"\xC3\x85se N\xC3\xB8rby", "12,345", "2:05:00", "EUR 1,230.25"},
         {"Bj\xC3\xB8rn", "2", "0:00:30", "EUR 4.25"}},
        {{"Location", "Calls", "Duration", "Cost"},
         {"OTHERS", "1", "0:01:00", "EUR 0.50"},
         {"Grand total", "12,348", "2:06:30", "EUR 1,235.00"}},
    };
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    const std::string page = html(c.report);
    // The heading pattern takes the text up to the first tag, so only the plain-text part of a
    // heading is compared.
    EXPECT_EQ(matches(page, "<h[2-6]>([^<]*)</h"), c.headings) << c.name;
    EXPECT_EQ(tables(page, "summary"), c.summary_tables) << c.name;
    EXPECT_EQ(tables(page, "totals"), c.total_tables) << c.name;
    // These reports have no detail columns, so no details table may appear.
    EXPECT_TRUE(tables(page, "details").empty()) << c.name;
    EXPECT_LT(page.find("Grand total"), page.find("End of report")) << c.name;
  }
}

TEST(HtmlSummaryTables, RightAlignNumbersAndEscapeNames) {
  const std::string page = html(calls_by_location());
  // The name that is markup arrives escaped in a plain cell, followed by its count in a cell of
  // class "num".
  EXPECT_NE(page.find("<td>&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;</td><td class=\"num\">1</td>"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"col\" class=\"num\">Cost</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"num\">EUR 1,234.50</td>"), std::string::npos);
  // No raw "<b>" anywhere on the page: the markup name never reached it as a tag.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// The navigator links to the first level's groups, whether they are sections or the rows of a
// summary table.
TEST(HtmlSummaryTables, AreWhereTheNavigatorLinksTo) {
  // With the first location's chargees as the only level, the first level's groups become
  // summary-table rows instead of sections.
  ReportDocument one_level = calls_by_location();
  std::vector<Group> chargees = one_level.groups[0].children;
  one_level.groups = std::move(chargees);
  for (const ReportDocument& report : {calls_by_location(), one_level}) {
    const std::string page = html(report);
    const std::vector<std::string> links = matches(page, "<a href=\"#([^\"]*)\">");
    // One navigator link for each first-level group.
    ASSERT_EQ(links.size(), report.groups.size());
    // Each link's target must be the id of exactly one section or table row. The link text goes
    // into the pattern as it stands.
    for (const std::string& link : links)
      EXPECT_EQ(matches(page, "<(?:section|tr)[^>]* id=\"(" + link + ")\"").size(), 1u) << link;
  }
}

// A report with details: Åse's detail rows, then her subtotal, then Bjørn's.
ReportDocument calls_with_details() {
  // Detail columns are added, so each chargee's rows are expected as a details table of their own.
  ReportDocument report = calls_by_location();
  report.columns = {{"Number", 12, CellFormat::text}, {"Cost", 8, CellFormat::money}};
  Group& ase = report.groups[0].children[0];
  // Each row holds one value per column: text for the number, a double for the cost.
  ase.rows = {{std::string("+4722334455"), 1200.0}, {std::string("+4722334456"), 30.25}};
  report.groups[0].children[1].rows = {{std::string("+4799"), 4.25}};
  report.groups[1].children[0].rows = {{std::string("+4755"), 0.5}};
  return report;
}

TEST(HtmlDetails, FollowEachGroupsDetailTableWithItsSubtotal) {
  const std::string page = html(calls_with_details());
  const std::vector<Rows> details = tables(page, "details");
  // One details table per innermost group: three chargees across both locations.
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0], (Rows{{"Number", "Cost"}, {"+4722334455", "EUR 1,200.00"}, {"+4722334456", "EUR 30.25"}}));
  // Subtotal and grand-total rows are told apart by their class, and the text of the row's heading
  // cell is taken.
  const std::vector<std::string> totals = matches(page, "<tr class=\"(?:sub|grand-)total\"><th scope=\"row\">([^<]*)<");
  // In page order: each chargee's total, then its location's total once all that location's
  // chargees are done, and the grand total last.
  const std::vector<std::string> expected = {
      "Total for \xC3\x85se N\xC3\xB8rby", "Total for Bj\xC3\xB8rn", "Total for Oslo",
      "Total for <b>Tom & Jerry</b>",      "Total for Bergen",       "Grand total"};
  EXPECT_EQ(totals, expected);
  // Each subtotal comes after the last detail row of its group and before the next group's.
  EXPECT_LT(page.find("+4722334456"), page.find("Total for \xC3\x85se"));
  EXPECT_LT(page.find("Total for \xC3\x85se"), page.find("+4799"));
  EXPECT_LT(page.find("+4799"), page.find("Total for Bj\xC3\xB8rn"));
}

TEST(HtmlDetails, HonourTheLevelLayouts) {
  ReportDocument report = calls_with_details();
  // First level: kept together and started on a new page. Second level: no header, no footer, and
  // a page break after each group.
  report.level_layouts = {LevelLayout{.keep_together = true, .new_page_before = true},
                          LevelLayout{.header_shown = false, .footer_shown = false, .new_page_after = true}};
  FormatOptions options;
  options.html_separated_pages = false;
  const std::string page = html(report, options);
  // The second level's hidden headers leave only the location headings.
  EXPECT_EQ(matches(page, "<h[2-6]>([^<]*)</h"), (std::vector<std::string>{"Location: Oslo", "Location: Bergen"}));
  // The second level's hidden footers drop the chargee subtotals, while the location totals stay.
  EXPECT_EQ(page.find("Total for \xC3\x85se"), std::string::npos);
  EXPECT_NE(page.find("Total for Oslo"), std::string::npos);
  // One section per group in document order, each location followed by its chargees. First-level
  // sections carry keep and break-before; second-level ones carry break-after.
  EXPECT_EQ(matches(page, "<section class=\"([^\"]*)\""),
            (std::vector<std::string>{"group level-0 keep break-before", "group level-1 break-after",
                                      "group level-1 break-after", "group level-0 keep break-before",
                                      "group level-1 break-after"}));
  // The print style turns those classes into page breaks.
  for (const char* rule : {"@media print{", ".break-before{break-before:page", ".break-after{break-after:page",
                           ".keep,figure,tr{break-inside:avoid", "h6,caption,figcaption{break-after:avoid"})
    EXPECT_NE(page.find(rule), std::string::npos) << rule;
}

// -------------------------------------------------------------------------------------------
// Charts, cross-tabs and notes

// The captured groups of every match, as shown texts.
std::vector<std::vector<std::string>> captures(const std::string& text, const std::string& pattern) {
  // Unlike matches, this keeps every capture group of a match, as one vector per match.
  const std::regex expression(pattern);
  std::vector<std::vector<std::string>> found;
  for (std::sregex_iterator m(text.begin(), text.end(), expression), end; m != end; ++m) {
    found.emplace_back();
    for (std::size_t i = 1; i < m->size(); ++i) found.back().push_back(shown_text((*m)[i]));
  }
  return found;
}

// All charts here share a title and axis captions; only the kind, the points and the value format
// change, with money as the default.
Chart chart(ChartKind kind, std::vector<ChartPoint> points, CellFormat format = CellFormat::money) {
  return {"Cost by chargee", kind, "Chargee", "Cost", format, std::move(points)};
}

// The bars of the drawings: each bar's tooltip, label, length and value.
std::vector<std::vector<std::string>> bars(const std::string& page) {
  // The pattern ties one bar's parts together in drawing order: tooltip, label, the rect's width,
  // then the value text. A bar drawn in any other order is not counted.
  return captures(page,
                  "<g><title>([^<]*)</title><text[^>]*>([^<]*)</text><rect[^>]*width=\"([^\"]*)\"[^>]*/>"
                  "<text[^>]*>([^<]*)</text></g>");
}

TEST(HtmlCharts, DrawBarsLargestFirstWithTheFoldedGroupsLast) {
  ReportDocument report = calls_by_location();
  report.header_figures = {Figure{chart(ChartKind::bar, {{"Bj\xC3\xB8rn", 200},
                                                         {"<Tom & Jerry>", 1000},
                                                         {"A name longer than the labels of a bar chart hold", 500},
                                                         {"Others", 1320}})}};
  const std::string page = html(report);
  // The bars have the length of the plot, 330 units, for the largest value.
  const std::vector<std::vector<std::string>> expected = {
      {"<Tom & Jerry>: EUR 1,000.00", "<Tom & Jerry>", "250", "EUR 1,000.00"},
      {"A name longer than the labels of a bar chart hold: EUR 500.00", "A name longer than the label\xE2\x80\xA6",
       "125", "EUR 500.00"},
      {"Bj\xC3\xB8rn: EUR 200.00", "Bj\xC3\xB8rn", "50", "EUR 200.00"},
      {"Others: EUR 1,320.00", "Others", "330", "EUR 1,320.00"},
  };
  EXPECT_EQ(bars(page), expected);
  // The markup name appears only escaped, in tooltip, label and table alike.
  EXPECT_NE(page.find("&lt;Tom &amp; Jerry&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<Tom"), std::string::npos);
  // The drawing is named by its title and described, and its values are a table for those who
  // cannot see it.
  EXPECT_NE(page.find("<svg role=\"img\" aria-labelledby=\"chart-1-title\" aria-describedby=\"chart-1-desc\""),
            std::string::npos);
  // The title's id is the one named by aria-labelledby.
  EXPECT_NE(page.find("<title id=\"chart-1-title\">Cost by chargee</title>"), std::string::npos);
  // The hidden values table keeps the points in the order given, and their labels whole.
  const std::vector<Rows> values = tables(page, "visually-hidden");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], (Rows{{"Chargee", "Cost"},
                             {"Bj\xC3\xB8rn", "EUR 200.00"},
                             {"<Tom & Jerry>", "EUR 1,000.00"},
                             {"A name longer than the labels of a bar chart hold", "EUR 500.00"},
                             {"Others", "EUR 1,320.00"}}));
}

TEST(HtmlCharts, DrawATrendAsColumnsInTimeOrderAndAPieAsSlicesWithShares) {
  ReportDocument report = calls_by_location();
  // A trend whose points are given in date order, a pie with a value of nought in decimal format,
  // and a pie of one point in the default money format.
  report.footer_figures = {
      Figure{
          chart(ChartKind::trend, {{"2026-11-01", 10}, {"2026-11-02", 40}, {"2026-11-03", 20}}, CellFormat::integer)},
      Figure{chart(ChartKind::pie, {{"Oslo", 30}, {"Bergen", 10}, {"Troms\xC3\xB8", 0}}, CellFormat::decimal)},
      Figure{chart(ChartKind::pie, {{"Oslo", 5}})},
  };
  const std::string page = html(report);
  // The columns stand on a plot 188 units high.
  EXPECT_EQ(captures(page, "<g><title>([^<]*)</title><rect[^>]*height=\"([^\"]*)\""),
            (std::vector<std::vector<std::string>>{
                {"2026-11-01: 10", "47"}, {"2026-11-02: 40", "188"}, {"2026-11-03: 20", "94"}}));
  // The axis labels are picked out by their font size and fill, in the order the columns are
  // drawn.
  EXPECT_EQ(matches(page, "font-size=\"10\" fill=\"#1f2933\">(\\d{4}-\\d\\d-\\d\\d)<"),
            (std::vector<std::string>{"2026-11-01", "2026-11-02", "2026-11-03"}));
  // A slice for each value above nought, a whole circle for the only one.
  EXPECT_EQ(matches(page, "<g><title>([^<]*)</title><path").size(), 2u);
  // Only the one-point pie is a circle, its value printed as money.
  EXPECT_EQ(matches(page, "<g><title>([^<]*)</title><circle"), (std::vector<std::string>{"Oslo: EUR 5.00"}));
  // Each share is its value over the chart's sum: 30 / (30 + 10) = 75% and 10 / 40 = 25%. The
  // decimal format prints 30 with no decimals.
  EXPECT_EQ(matches(page, "<text[^>]*>([^<]*%\\))</text>"),
            (std::vector<std::string>{"Oslo: 30 (75%)", "Bergen: 10 (25%)", "Oslo: EUR 5.00 (100%)"}));
  EXPECT_NE(page.find(">Troms\xC3\xB8: 0</text>"), std::string::npos) << "a value of nought is in the legend";
  EXPECT_LT(page.find("Grand total"), page.find("<svg")) << "the report footer's figures follow the grand total";
}

TEST(HtmlCrossTabs, PrintTheCellsWithRowAndColumnTotals) {
  ReportDocument report = calls_by_location();
  CrossTab table;
  table.title = "Cost by chargee and direction";
  table.row_caption = "Chargee";
  table.column_caption = "Direction";
  table.value_caption = "Cost";
  table.format = CellFormat::money;
  table.rows = {"Bj\xC3\xB8rn", "<\xC3\x85se & co>"};
  table.columns = {"Inbound", "Outbound"};
  // std::nullopt is a cell with no value, expected as an empty cell and not as zero.
  table.cells = {{1.5, std::nullopt}, {2.0, 1000.0}};
  // The totals are given, not computed: across, 1.5 with nothing is 1.5 and 2 + 1000 = 1002; down,
  // 1.5 + 2 = 3.5.
  table.row_totals = {1.5, 1002};
  table.column_totals = {3.5, 1000};
  table.total = 1003.5;
  // The cross-tab figure, made with its first flag set and its second clear, is expected as a
  // figure of class "cross-tab break-before". A figure of a plain string becomes a note paragraph
  // with its markup escaped.
  report.header_figures = {Figure{table, true, false}, Figure{std::string("The map <of calls> is not drawn.")}};
  const std::string page = html(report);
  const std::vector<Rows> found = tables(page, "cross-tab");
  ASSERT_EQ(found.size(), 1u);
  // The first row puts the column caption after an empty corner cell. The second names the row
  // caption, the columns and a closing "Total" column.
  EXPECT_EQ(found[0], (Rows{{"", "Direction"},
                            {"Chargee", "Inbound", "Outbound", "Total"},
                            {"Bj\xC3\xB8rn", "EUR 1.50", "", "EUR 1.50"},
                            {"<\xC3\x85se & co>", "EUR 2.00", "EUR 1,000.00", "EUR 1,002.00"},
                            {"Total", "EUR 3.50", "EUR 1,000.00", "EUR 1,003.50"}}));
  EXPECT_NE(page.find("<figure class=\"cross-tab break-before\">"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"note\">The map &lt;of calls&gt; is not drawn.</p>"), std::string::npos);
  // The report header's figures come after its lines and before the groups.
  EXPECT_LT(page.find("Period: 2026-11-01"), page.find("<figure"));
  EXPECT_LT(page.find("is not drawn"), page.find("Location: Oslo"));
}

// -------------------------------------------------------------------------------------------
// The page

TEST(HtmlPage, NeedsNothingFromOutsideAndHasAPrintStyle) {
  ReportDocument report = calls_with_details();
  // Figures of each kind, an empty trend and an empty cross-tab among them, so each way of drawing
  // is checked for outside references.
  report.header_figures = {Figure{chart(ChartKind::bar, {{"a", 1}})}, Figure{chart(ChartKind::trend, {})}};
  report.footer_figures = {Figure{chart(ChartKind::pie, {{"a", 1}, {"b", 2}})}, Figure{CrossTab{}}};
  // Checked both with and without the navigator, which adds links of its own.
  for (const FormatOptions& options : {FormatOptions{}, FormatOptions{.html_page_navigator = false}}) {
    const std::string page = html(report, options);
    // Any of these would make the page load something from elsewhere.
    for (const char* outside : {"src=", "<script", "<link", "<img", "<iframe", "@import", "url(", "http:", "https:"})
      EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    // Every link left must point into the page itself.
    for (const std::string& link : matches(page, "href=\"([^\"]*)\"")) EXPECT_EQ(link[0], '#') << link;
    EXPECT_LT(page.find("<style>"), page.find("</head>"));
    EXPECT_NE(page.find("@media print{"), std::string::npos);
    EXPECT_NE(page.find("break-inside:avoid"), std::string::npos);
    EXPECT_NE(page.find(".report{max-width:"), std::string::npos);
    // The empty trend is expected to print this text instead of a drawing.
    EXPECT_NE(page.find("There are no values to draw."), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane::jobs
