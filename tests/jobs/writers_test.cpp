// The report file writers: each format written from one small report and read back with an
// independent reader (pdftotext, openpyxl, a CSV parser written here and Python's, the HTML
// text itself).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "jobs/report_document.h"
#include "jobs/report_walk.h"
#include "jobs/row_spool.h"

namespace corvane::jobs {
namespace {

namespace fs = std::filesystem;
using data::DateTime;

// A folder of its own for each test, removed with everything in it afterwards.
class TempFolder {
 public:
  // mkdtemp overwrites the six trailing X characters of the pattern in place and creates the
  // folder, so the real path is read back from the same buffer afterwards. A null result throws,
  // so no test goes on to write into a folder that does not exist.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-writers.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  // The error_code overload of remove_all reports failures instead of throwing them, because an
  // exception leaving a destructor during unwinding would end the whole test run. Everything a
  // test wrote inside the folder goes with it.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Joins a file name onto the folder, so that a test can write `folder / "report.pdf"` as it
  // would with a path.
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Binary mode keeps the bytes exactly as the writer put them, so CRLF line ends and the three
// bytes of the byte-order mark reach the checks unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The output of a command, which must succeed.
std::string run(const std::string& command) {
  // With "r" only the command's standard output comes back; standard error reaches the pipe only
  // when the command redirects it, as the chart test does with 2>&1.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  // fread returns 0 at the end of the command's output, which ends the loop; each chunk is
  // appended with its exact length, so zero bytes in the output are kept.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose gives back the command's wait status, so a non-zero exit or a kill both throw, and the
  // message carries the output that was read for the failing test to show.
  if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + out);
  return out;
}

// Single quotes make the shell pass the path as one word, without splitting it at spaces or
// expanding anything in it.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A Summary is built from its caption, its format and its value, in that order.
Summary summary(std::string caption, CellFormat format, Cell value) {
  return {std::move(caption), format, std::move(value)};
}

// The three summaries every fixture group carries: count, duration in seconds and cost. For
// example footer(2, 754, 14.75) later reads back as 2, 0:12:34 and 14.75, since 754 s is 12 min 34
// s.
std::vector<Summary> footer(std::int64_t calls, std::int64_t seconds, double cost) {
  return {summary("Number of calls", CellFormat::integer, calls),
          summary("Total duration", CellFormat::duration, seconds), summary("Sum of cost", CellFormat::money, cost)};
}

// Calls of two locations, by chargee: names a spreadsheet or a page could misread, a value
// with the CSV delimiters in it, a number dialled as text that begins like a formula, an
// integer in the money column and an empty cell.
ReportDocument calls_by_chargee() {
  // The fixture has two locations with three chargee groups under them. Each Group is built from a
  // name, its child groups, its detail rows, its summaries and a last member left empty here, in
  // that order.
  ReportDocument report;
  report.title = "Call charges by location";
  // The second header line holds a letter outside Windows-1252, so the PDF test expects a "?" in
  // its place while the other formats keep it.
  report.header_lines = {"Period: 2009-01-01 to 2009-01-31", "Prepared for \xC5\x81ukasz"};  // "Łukasz"
  report.page_header = "Brix Talvik \xE2\x80\x94 Call charges";                              // an em dash
  report.level_captions = {"Location", "Chargee"};
  report.columns = {
      {"Started", 19, CellFormat::datetime}, {"Number dialled", 20, CellFormat::text}, {"Cost", 10, CellFormat::money}};
  // The first chargee's footer is 2 calls, 754 s and 14.75, the sum of its two rows' costs, 12.25
  // + 2.5.
  Group ase{"\xC3\x85se N\xC3\xB8rby", {}, {}, footer(2, 754, 14.75), {}};  // "Åse Nørby"
  ase.rows = {{DateTime::from_parts(2009, 1, 5, 9, 15), std::string("+4722334455"), 12.25},
              {DateTime::from_parts(2009, 1, 5, 10, 0), std::string("Say \"hi\", then"), 2.5}};
  Group bjorn{"Bj\xC3\xB8rn", {}, {}, footer(1, 60, 3), {}};
  // The number dialled begins with "=", so a spreadsheet could take it for a formula. The cost is
  // an int64 in a money column, which the tests expect as "3.00" in text and as an int in the
  // workbook.
  bjorn.rows = {{DateTime::from_parts(2009, 1, 6, 8, 0), std::string("=HYPERLINK(\"x\")"), std::int64_t{3}}};
  Group script{"<script>alert(1)</script>", {}, {}, footer(1, 30, 0.5), {}};
  // The Null cell is the fixture's empty cell. The delimited test expects it as an empty field
  // between two delimiters.
  script.rows = {{DateTime::from_parts(2009, 1, 7, 12, 0), data::Null{}, 0.5}};
  // The location subtotals are the sums of their chargees. For the first location that is 2 + 1 =
  // 3 calls, 754 + 60 = 814 s and 14.75 + 3 = 17.75.
  report.groups = {{"Oslo", {ase, bjorn}, {}, footer(3, 814, 17.75), {}},
                   {"Bergen", {script}, {}, footer(1, 30, 0.5), {}}};
  // The grand totals add both locations: 3 + 1 = 4 calls, 814 + 30 = 844 s (shown as 0:14:04) and
  // 17.75 + 0.5 = 18.25.
  report.totals = footer(4, 844, 18.25);
  report.footer_lines = {"End of report"};
  return report;
}

// The same groups with their footers only, as a summary report shows them.
ReportDocument calls_without_details() {
  // Clearing the detail columns and the innermost groups' rows leaves those groups with their
  // summaries only. The tests then expect each of them as a single row that holds its own figures.
  ReportDocument report = calls_by_chargee();
  report.columns.clear();
  for (Group& location : report.groups)
    for (Group& chargee : location.children) chargee.rows.clear();
  return report;
}

// Without groups but with the title, the header lines and zero totals kept, each writer is
// expected to print its "No records were selected" text instead of a table.
ReportDocument no_records() {
  ReportDocument report = calls_by_chargee();
  report.groups.clear();
  report.totals = footer(0, 0, 0);
  return report;
}

// -------------------------------------------------------------------------------------------
// cell_text

TEST(CellText, ShowsEachKindOfValueInEachFormat) {
  // Worked cases: 3725 s is 1 h 2 min 5 s, so "1:02:05". 403209 s is 112 h plus 9 s, with no days.
  // 59.6 s rounds to 60 s, so "0:01:00". A negative duration puts its sign before the hours.
  struct Case {
    Cell cell;
    CellFormat format;
    std::string expected;
  };
  // Integer format rounds half away from zero (41.5 becomes 42, -2.5 becomes -3). Money always
  // shows two decimals and never "-0.00". Decimal shows up to four decimals with trailing zeros
  // dropped, so 0.1 + 0.2 prints "0.3".
  const Case cases[] = {
      {data::Null{}, CellFormat::money, ""},
      {data::Null{}, CellFormat::text, ""},
      {std::string("Oslo"), CellFormat::text, "Oslo"},
      {std::string("n/a"), CellFormat::money, "n/a"},  // a text stays as it stands in any column
      {std::int64_t{42}, CellFormat::text, "42"},
      {DateTime::from_parts(2009, 1, 31, 14, 5), CellFormat::datetime, "2009-01-31 14:05:00"},
      {DateTime::from_parts(2009, 1, 31), CellFormat::text, "2009-01-31 00:00:00"},
      {std::int64_t{0}, CellFormat::duration, "0:00:00"},
      {std::int64_t{3725}, CellFormat::duration, "1:02:05"},
      {std::int64_t{403209}, CellFormat::duration, "112:00:09"},  // hours are not folded into days
      {59.6, CellFormat::duration, "0:01:00"},
      {std::int64_t{-65}, CellFormat::duration, "-0:01:05"},
      {std::int64_t{42}, CellFormat::integer, "42"},
      {41.5, CellFormat::integer, "42"},
      {-2.5, CellFormat::integer, "-3"},
      {std::int64_t{1048576}, CellFormat::bytes, "1048576"},
      {12.5, CellFormat::money, "12.50"},
      {std::int64_t{3}, CellFormat::money, "3.00"},
      {std::int64_t{-3}, CellFormat::money, "-3.00"},
      {2.675, CellFormat::money, "2.68"},  // stored as 2.67499999…
      {-0.125, CellFormat::money, "-0.13"},
      {-0.004, CellFormat::money, "0.00"},  // no "-0.00"
      {0.07, CellFormat::money, "0.07"},
      {1234567.891, CellFormat::money, "1234567.89"},
      {2.5, CellFormat::decimal, "2.5"},
      {2.0, CellFormat::decimal, "2"},
      {std::int64_t{3}, CellFormat::decimal, "3"},
      {1.23456, CellFormat::decimal, "1.2346"},
      {-0.00001, CellFormat::decimal, "0"},
      {0.1 + 0.2, CellFormat::decimal, "0.3"},
  };
  // The format is cast to int so that the failure message can print it next to the value's text.
  for (const Case& c : cases) {
    EXPECT_EQ(cell_text(c.cell, c.format), c.expected)
        << "value " << data::to_text(c.cell) << " in format " << static_cast<int>(c.format);
  }
}

// Display text adds thousands separators and puts the currency and a space in front of money only.
// A sign goes after the currency, and 999.999 rounds up to 1000.00, which gains a separator.
// Counts, durations, texts and empty cells never carry the currency.
TEST(DisplayText, GroupsThousandsAndNamesTheCurrencyOfAmounts) {
  struct Case {
    Cell cell;
    CellFormat format;
    std::string_view currency;
    std::string expected;
  };
  const Case cases[] = {
      {1234567.891, CellFormat::money, "", "1,234,567.89"},
      {1234567.891, CellFormat::money, "EUR", "EUR 1,234,567.89"},
      {-1234.5, CellFormat::money, "\u20AC", "\u20AC -1,234.50"},
      {999.999, CellFormat::money, "", "1,000.00"},  // the carry reaches a new group
      {-0.004, CellFormat::money, "", "0.00"},
      {std::int64_t{-1000}, CellFormat::money, "", "-1,000.00"},
      {std::int64_t{100}, CellFormat::money, "", "100.00"},
      {std::int64_t{1234567}, CellFormat::integer, "EUR", "1,234,567"},  // counts carry no currency
      {std::int64_t{-123456}, CellFormat::bytes, "", "-123,456"},
      {1234.5678, CellFormat::decimal, "", "1,234.5678"},
      {std::int64_t{403209}, CellFormat::duration, "EUR", "112:00:09"},
      {std::string("Rønning"), CellFormat::text, "EUR", "Rønning"},
      {std::string("n/a"), CellFormat::money, "EUR", "n/a"},
      {data::Null{}, CellFormat::money, "EUR", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_text(c.cell, c.format, c.currency), c.expected)
        << "value " << data::to_text(c.cell) << " in format " << static_cast<int>(c.format);
  }
}

// -------------------------------------------------------------------------------------------
// Every writer

TEST(ReportWriters, SayWhyWhenTheFileCannotBeWritten) {
  // The target folder does not exist, so opening the file must fail in every writer, and each one
  // is expected to throw std::runtime_error.
  const ReportDocument report = calls_by_chargee();
  const FormatOptions options;
  const fs::path nowhere = "/nonexistent-corvane-folder/report";
  EXPECT_THROW(write_pdf(report, options, nowhere), std::runtime_error);
  EXPECT_THROW(write_xlsx(report, options, nowhere), std::runtime_error);
  EXPECT_THROW(write_delimited(report, FileFormat::csv, options, nowhere), std::runtime_error);
  EXPECT_THROW(write_html(report, options, nowhere), std::runtime_error);
  // The PDF writer is called once more only to read its message, which must name the path it could
  // not write.
  try {
    write_pdf(report, options, nowhere);
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(nowhere.string()), std::string::npos) << e.what();
  }
}

// -------------------------------------------------------------------------------------------
// PDF

// The text of each page, as pdftotext lays it out.
std::vector<std::string> pdf_pages(const ReportDocument& report, const FormatOptions& options = {}) {
  // pdftotext's -layout keeps the columns side by side as they stand on the page, and "-" sends
  // the text to standard output. pdftotext ends every page with a form feed, so splitting at '\f'
  // gives one piece per page.
  TempFolder folder;
  write_pdf(report, options, folder / "report.pdf");
  const std::string text = run("pdftotext -enc UTF-8 -layout " + quoted(folder / "report.pdf") + " -");
  std::vector<std::string> pages;
  std::istringstream in(text);
  for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
  // The form feed after the last page leaves a final piece that holds only spaces and newlines; it
  // is dropped so that the count matches the real pages.
  if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  // The pages are counted before they are painted: each says its number of the true count.
  for (std::size_t i = 0; i < pages.size(); ++i)
    EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size()) + "\n"),
              std::string::npos)
        << pages[i];
  // Every caller gets the "Page i of n" check for free, where n is the true page count, so every
  // PDF test also checks the page numbering.
  return pages;
}

// pdfinfo prints a "Page size:" line in points. 595.276 x 841.89 is A4 upright and the swapped
// pair is A4 turned on its side.
std::string pdf_page_size(const ReportDocument& report) {
  TempFolder folder;
  write_pdf(report, {}, folder / "report.pdf");
  const std::string info = run("pdfinfo " + quoted(folder / "report.pdf"));
  const std::size_t at = info.find("Page size:");
  // The whole output is returned when the line is missing, so the failed expectation prints what
  // pdfinfo said. If the line is the last one, find gives npos and substr takes the rest.
  return at == std::string::npos ? info : info.substr(at, info.find('\n', at) - at);
}

// The fixture fits one page. "0:14:04" is the grand total's 844 s, and "3.00" is the int64 cost
// shown in money format. The script text appears literally because PDF text is not markup.
TEST(PdfWriter, PrintsTheHeaderGroupsDetailsAndTotals) {
  const std::vector<std::string> pages = pdf_pages(calls_by_chargee());
  ASSERT_EQ(pages.size(), 1u);
  const std::string& page = pages[0];
  for (const char* expected : {"Call charges by location",
                               "Period: 2009-01-01 to 2009-01-31",
                               "Prepared for ?ukasz",  // Windows-1252 has no Ł
                               "Brix Talvik \xE2\x80\x94 Call charges",
                               "Location: Oslo",
                               "Chargee: \xC3\x85se N\xC3\xB8rby",
                               "Chargee: <script>alert(1)</script>",
                               "Started",
                               "Number dialled",
                               "2009-01-05 09:15:00",
                               "Say \"hi\", then",
                               "12.25",
                               "3.00",
                               "Total for \xC3\x85se N\xC3\xB8rby",
                               "Total for Oslo",
                               "Total for Bergen",
                               "Grand total",
                               "Sum of cost",
                               "17.75",
                               "18.25",
                               "0:14:04",
                               "End of report",
                               "Page 1 of 1"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << "missing: " << expected << "\n" << page;
  }
  // A report with groups must not show the no-records text.
  EXPECT_EQ(page.find("No records"), std::string::npos);
}

// 150 rows added to the first chargee overflow the page. The seconds are taken modulo 60 so that
// every time stays valid.
TEST(PdfWriter, NumbersEveryPageAndRepeatsTheColumnHeadings) {
  ReportDocument report = calls_by_chargee();
  Group& ase = report.groups[0].children[0];
  for (int i = 0; i < 150; ++i)
    ase.rows.push_back(
        {DateTime::from_parts(2009, 1, 8, 9, 0, i % 60), std::string("+47 555 0" + std::to_string(i)), 1.0});
  const std::vector<std::string> pages = pdf_pages(report);
  // 150 rows plus the fixture need at least three pages. That is what the check on repeated
  // headings below needs in order to test more than one page turn.
  ASSERT_GE(pages.size(), 3u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string number = "Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size());
    EXPECT_NE(pages[i].find(number), std::string::npos) << number << "\n" << pages[i];
    EXPECT_NE(pages[i].find("Brix Talvik"), std::string::npos) << "page header on page " << i + 1;
  }
  // The table of Åse Nørby runs over the first pages: each starts with its headings again.
  for (std::size_t i = 0; i + 1 < pages.size(); ++i)
    EXPECT_NE(pages[i].find("Number dialled"), std::string::npos) << "headings on page " << i + 1;
  // The grand total comes after every group, so it is expected on the last page.
  EXPECT_NE(pages.back().find("Grand total"), std::string::npos);
}

// Ten lines a page is far fewer than the fixture takes, so the small report alone must spread over
// at least three pages.
TEST(PdfWriter, ShortensPagesToTheLinesPerPageSetting) {
  FormatOptions options;
  options.lines_per_page = 10;
  EXPECT_GE(pdf_pages(calls_by_chargee(), options).size(), 3u);
}

// Without records the PDF still has its title and page number, on a single page with the message.
TEST(PdfWriter, SaysSoWhenNoRecordsWereSelected) {
  const std::vector<std::string> pages = pdf_pages(no_records());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("Call charges by location"), std::string::npos);
  EXPECT_NE(pages[0].find("No records were selected for this report."), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Page 1 of 1"), std::string::npos);
}

// Rows held directly on the report, with no groups, form one table. The 120-character text is
// wider than its 12-wide column: some W's must appear, but never the whole run.
TEST(PdfWriter, PrintsTheRowsOfAReportWithoutLevelsAndCutsLongTexts) {
  ReportDocument report;
  report.title = "All calls";
  report.columns = {{"Number dialled", 12, CellFormat::text}, {"Cost", 8, CellFormat::money}};
  const std::string long_text(120, 'W');
  report.rows = {{std::string("+4722334455"), 1.5}, {long_text, 2.25}};
  const std::vector<std::string> pages = pdf_pages(report);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("+4722334455"), std::string::npos);
  EXPECT_NE(pages[0].find("2.25"), std::string::npos);
  EXPECT_NE(pages[0].find("WWWW"), std::string::npos);
  EXPECT_EQ(pages[0].find(long_text), std::string::npos) << "a text longer than its column is cut";
}

// Widening one column to 150 makes the table too wide for A4 upright, so the page is expected to
// turn: width and height swap.
TEST(PdfWriter, TurnsThePageWhenTheColumnsAreTooWideForPortrait) {
  ReportDocument wide = calls_by_chargee();
  wide.columns[1].width = 150;
  EXPECT_NE(pdf_page_size(calls_by_chargee()).find("595.276 x 841.89"), std::string::npos);
  EXPECT_NE(pdf_page_size(wide).find("841.89 x 595.276"), std::string::npos) << pdf_page_size(wide);
}

// -------------------------------------------------------------------------------------------
// XLSX

// Every cell that holds a value, by its reference ("B7"): the Python type openpyxl reads, its
// value (durations in seconds) and its number format.
struct SheetCell {
  // The Python type name openpyxl gives the value, such as "str", "int", "float", "datetime" or
  // "timedelta". The tests use "none" for a cell that holds nothing.
  std::string type;
  std::string value;
  std::string number_format;
};

using SheetCells = std::map<std::string, SheetCell>;

// A sheet of the workbook as openpyxl reads it: a worksheet with its cells, the top-left cell
// of its scrolling pane ("" when nothing is frozen) and its filter's range, or a chart sheet.
struct Sheet {
  // A chart sheet gets empty cells, no pane, no filter and no page breaks, so only its name and
  // kind matter.
  std::string name;
  std::string kind;  // "worksheet" or "chartsheet"
  std::string frozen_at;
  std::string filter;
  SheetCells cells;
  std::string print_titles;      // the rows every printed page repeats ("$5:$5")
  std::vector<int> page_breaks;  // the rows after which a printed page ends, from 1
};

// A chart as the workbook holds it, with the cells its references name read back: the data
// the chart is drawn from.
struct SheetChart {
  // The name of the chart sheet that holds the chart; its title is compared separately, because
  // sheet names can be shortened.
  std::string sheet;
  std::string type;  // "barChart", "pieChart", "lineChart"
  std::string title;
  std::string series_name;
  std::string category_kind;  // "text" or "number"
  std::vector<std::string> categories;
  std::vector<std::string> values;
  std::vector<std::string> value_formats;
  std::string category_order;  // "minMax", or "maxMin" for categories shown top down
  std::string value_axis_format;
};

// The sheets are in tab order, and the charts in the order the chart sheets come.
struct Workbook {
  std::vector<Sheet> sheets;  // in the order of their tabs
  std::vector<SheetChart> charts;

  std::vector<std::string> sheet_names() const {
    std::vector<std::string> names;
    for (const Sheet& sheet : sheets) names.push_back(sheet.name);
    return names;
  }
  // Looks a sheet up by its exact name and throws when it is missing, so a wrong name fails the
  // test with the name in the message.
  const Sheet& sheet(std::string_view name) const {
    for (const Sheet& sheet : sheets)
      if (sheet.name == name) return sheet;
    throw std::runtime_error("no sheet " + std::string(name));
  }
};

// The workbook is always written with default FormatOptions, so the XLSX tests vary only the
// ReportDocument.
Workbook read_xlsx(const ReportDocument& report) {
  TempFolder folder;
  write_xlsx(report, {}, folder / "report.xlsx");
  // The script's text() gives durations as whole seconds, rounded, and dates in one fixed form;
  // every other value goes through Python's str, so a float reads "12.25". cells_of takes a
  // reference such as a quoted sheet name, "!" and a $-marked range, undoes the quote doubling,
  // drops the $ signs and flattens the range to a list of cells. For each chart only the first
  // series is read.
  std::ofstream(folder / "dump.py") << R"(import sys, json, datetime, openpyxl
from openpyxl.chartsheet import Chartsheet
book = openpyxl.load_workbook(sys.argv[1])
def text(v):
    if isinstance(v, datetime.timedelta):
        return str(int(round(v.total_seconds())))
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S')
    return str(v)
def cells_of(reference):
    sheet, _, area = reference.rpartition('!')
    got = book[sheet.strip("'").replace("''", "'")][area.replace('$', '')]
    if not isinstance(got, tuple):
        return [got]
    return [c for row in got for c in (row if isinstance(row, tuple) else (row,))]
out = {'sheets': [], 'charts': []}
for name in book.sheetnames:
    sheet = book[name]
    if isinstance(sheet, Chartsheet):
        out['sheets'].append({'name': name, 'kind': 'chartsheet', 'frozen_at': '', 'filter': '', 'cells': {},
                              'print_titles': '', 'page_breaks': []})
        for chart in sheet._charts:
            series = chart.series[0]
            categories = series.cat.strRef or series.cat.numRef
            values = cells_of(series.val.numRef.f)
            axis = getattr(chart, 'x_axis', None)
            value_axis = getattr(chart, 'y_axis', None)
            out['charts'].append({
                'sheet': name, 'type': chart.tagname,
                'title': text(cells_of(chart.title.tx.strRef.f)[0].value) if chart.title else '',
                'series_name': text(cells_of(series.tx.strRef.f)[0].value),
                'category_kind': 'text' if series.cat.strRef else 'number',
                'categories': [text(c.value) for c in cells_of(categories.f)],
                'values': [text(c.value) for c in values],
                'value_formats': [c.number_format for c in values],
                'category_order': axis.scaling.orientation if axis else '',
                'value_axis_format': value_axis.numFmt.formatCode if value_axis and value_axis.numFmt else ''})
        continue
    cells = {}
    for row in sheet.iter_rows():
        for c in row:
            if c.value is not None:
                cells[c.coordinate] = {'type': type(c.value).__name__, 'value': text(c.value),
                                       'number_format': c.number_format}
    out['sheets'].append({'name': name, 'kind': 'worksheet', 'frozen_at': sheet.freeze_panes or '',
                          'filter': sheet.auto_filter.ref or '', 'cells': cells,
                          'print_titles': sheet.print_title_rows or '',
                          'page_breaks': [b.id for b in sheet.row_breaks.brk]})
print(json.dumps(out))
)";
  // Debian's python3-openpyxl belongs to the system interpreter, which another python3 earlier
  // on the PATH may hide.
  const nlohmann::json read = nlohmann::json::parse(
      run("/usr/bin/python3 " + quoted(folder / "dump.py") + " " + quoted(folder / "report.xlsx")));
  // Each sheet's JSON object becomes a Sheet field by field in declaration order; nlohmann
  // converts the strings and the list of break rows implicitly.
  Workbook workbook;
  for (const nlohmann::json& s : read["sheets"]) {
    Sheet sheet{s["name"], s["kind"], s["frozen_at"], s["filter"], {}, s["print_titles"], s["page_breaks"]};
    for (const auto& [reference, c] : s["cells"].items())
      sheet.cells[reference] = {c["type"], c["value"], c["number_format"]};
    workbook.sheets.push_back(std::move(sheet));
  }
  // The ten chart fields are taken in the order SheetChart declares them, which must match the
  // keys the script writes.
  for (const nlohmann::json& c : read["charts"]) {
    workbook.charts.push_back({c["sheet"], c["type"], c["title"], c["series_name"], c["category_kind"], c["categories"],
                               c["values"], c["value_formats"], c["category_order"], c["value_axis_format"]});
  }
  return workbook;
}

// The cells of the report's own sheet, the first.
SheetCells xlsx_cells(const ReportDocument& report) { return read_xlsx(report).sheets.at(0).cells; }

// The reference of the first cell in column A holding that text.
std::string row_of(const std::map<std::string, SheetCell>& cells, char column, std::string_view text) {
  // The map is ordered by reference as text, so "A10" comes before "A2". With several matches the
  // first in that order wins, not the lowest row. Only one-letter columns can match. "?" marks no
  // match: tests compare it for absence, and std::stoi on it throws, which fails the test.
  for (const auto& [reference, cell] : cells)
    if (reference[0] == column && cell.value == text) return reference.substr(1);
  return "?";
}

// The headings are found by their text, not at a fixed row, so the number of header lines above
// them can change without breaking the test.
TEST(XlsxWriter, WritesTheTitleAndOneTableWithNumbersAsNumbers) {
  const std::map<std::string, SheetCell> cells = xlsx_cells(calls_by_chargee());
  // A missing cell reads as type "none" rather than letting map::at throw, so the expectation
  // names what it got.
  const auto at = [&](const std::string& reference) {
    return cells.count(reference) ? cells.at(reference) : SheetCell{"none", "", ""};
  };
  EXPECT_EQ(at("A1").value, "Call charges by location");
  EXPECT_EQ(at("A2").value, "Period: 2009-01-01 to 2009-01-31");
  EXPECT_EQ(at("A3").value, "Prepared for \xC5\x81ukasz");

  // Levels, detail columns, then one column per summary.
  const std::string heading = row_of(cells, 'A', "Location");
  // Eight columns, A to H: the two level captions, the three detail columns, then the three
  // summary captions.
  const std::vector<std::string> headings = {"Location", "Chargee",         "Started",        "Number dialled",
                                             "Cost",     "Number of calls", "Total duration", "Sum of cost"};
  for (std::size_t i = 0; i < headings.size(); ++i)
    EXPECT_EQ(at(std::string(1, static_cast<char>('A' + i)) + heading).value, headings[i]);

  // The first data row sits directly under the heading row, and it repeats both level names
  // alongside the first detail row.
  const std::string first = std::to_string(std::stoi(heading) + 1);
  EXPECT_EQ(at("A" + first).value, "Oslo");
  EXPECT_EQ(at("B" + first).value, "\xC3\x85se N\xC3\xB8rby");
  EXPECT_EQ(at("C" + first).type, "datetime");
  EXPECT_EQ(at("C" + first).value, "2009-01-05 09:15:00");
  EXPECT_EQ(at("D" + first).type, "str") << "a number dialled is a text, even with a leading '+'";
  EXPECT_EQ(at("D" + first).value, "+4722334455");
  EXPECT_EQ(at("E" + first).type, "float");
  EXPECT_EQ(at("E" + first).value, "12.25");
  EXPECT_EQ(at("E" + first).number_format, "#,##0.00");

  // The second chargee's row is found by its name in column B. The int64 cost must stay an int
  // with the money format, and the formula-like text must stay a str.
  const std::string bjorn = row_of(cells, 'B', "Bj\xC3\xB8rn");
  EXPECT_EQ(at("E" + bjorn).type, "int") << "an integer in a money column is a number";
  EXPECT_EQ(at("E" + bjorn).number_format, "#,##0.00");
  EXPECT_EQ(at("D" + bjorn).value, "=HYPERLINK(\"x\")");
  EXPECT_EQ(at("D" + bjorn).type, "str") << "a text is never written as a formula";

  // A group's footer row: its total in the column of its level, the summaries in theirs.
  const std::string ase_total = row_of(cells, 'B', "Total \xC3\x85se N\xC3\xB8rby");
  EXPECT_EQ(at("F" + ase_total).value, "2");
  EXPECT_EQ(at("G" + ase_total).type, "timedelta") << "a duration is a number, a fraction of a day, shown as a time";
  EXPECT_EQ(at("G" + ase_total).value, "754");
  EXPECT_EQ(at("G" + ase_total).number_format, "[h]:mm:ss");
  EXPECT_EQ(at("H" + ase_total).value, "14.75");
  const std::string oslo_total = row_of(cells, 'A', "Total Oslo");
  EXPECT_EQ(at("H" + oslo_total).value, "17.75");
  // A location's footer row follows the footer rows of its chargees.
  EXPECT_GT(std::stoi(oslo_total), std::stoi(row_of(cells, 'B', "Total Bj\xC3\xB8rn")));

  const std::string grand = row_of(cells, 'A', "Grand total");
  EXPECT_EQ(at("F" + grand).value, "4");
  EXPECT_EQ(at("H" + grand).value, "18.25");
  // The report's footer lines are written below the grand total.
  EXPECT_GT(std::stoi(row_of(cells, 'A', "End of report")), std::stoi(grand));
}

// With no detail columns the summaries start in column C. Each chargee's row holds its own
// figures, so no separate "Total" row for it may exist.
TEST(XlsxWriter, WritesARowPerInnermostGroupWithoutDetails) {
  const std::map<std::string, SheetCell> cells = xlsx_cells(calls_without_details());
  const std::string heading = row_of(cells, 'A', "Location");
  EXPECT_EQ(cells.at("C" + heading).value, "Number of calls");
  const std::string ase = row_of(cells, 'B', "\xC3\x85se N\xC3\xB8rby");
  EXPECT_EQ(cells.at("A" + ase).value, "Oslo");
  EXPECT_EQ(cells.at("E" + ase).value, "14.75");
  EXPECT_EQ(row_of(cells, 'B', "Total \xC3\x85se N\xC3\xB8rby"), "?") << "the group's row is its total";
  EXPECT_EQ(cells.at("E" + row_of(cells, 'A', "Total Oslo")).value, "17.75");
  EXPECT_EQ(cells.at("E" + row_of(cells, 'A', "Grand total")).value, "18.25");
}

// The no-records message must stand somewhere in column A.
TEST(XlsxWriter, SaysSoWhenNoRecordsWereSelected) {
  const std::map<std::string, SheetCell> cells = xlsx_cells(no_records());
  EXPECT_NE(row_of(cells, 'A', "No records were selected for this report."), "?");
}

// A report of amounts, counts and durations in every format, as sums of many calls leave them.
ReportDocument every_number_format(std::string currency) {
  // Values of every format as long sums leave them. 571.9649999999999 must be stored as 571.97,
  // 41.5 in a count column as the int 42, and 59.6 s as 60 s. The Null bytes cell must leave no
  // cell at all, and the text in the date column keeps the General format.
  ReportDocument report;
  report.title = "Amounts";
  report.currency = std::move(currency);
  report.columns = {{"Cost", 10, CellFormat::money},     {"Calls", 8, CellFormat::integer},
                    {"Bytes", 8, CellFormat::bytes},     {"Duration", 8, CellFormat::duration},
                    {"Average", 8, CellFormat::decimal}, {"Started", 19, CellFormat::datetime}};
  report.rows = {{571.9649999999999, std::int64_t{1234567}, std::int64_t{1048576}, 59.6, 1.23456,
                  DateTime::from_parts(2009, 1, 5, 9, 15)},
                 {-1234.5, 41.5, data::Null{}, std::int64_t{403209}, 0.1 + 0.2, std::string("n/a")}};
  return report;
}

TEST(XlsxWriter, StoresNumbersAsThePagesShowThemWithAFormatOnEachColumn) {
  struct Currency {
    std::string currency;
    std::string money_format;
  };
  // Each currency's money format has a positive and a negative section joined by ";", each with
  // the quoted prefix. The last case expects the quotes inside the currency to be dropped from the
  // prefix.
  const Currency currencies[] = {
      {"", "#,##0.00"},
      {"EUR", "\"EUR \"#,##0.00;\"EUR \"-#,##0.00"},
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC \"#,##0.00;\"\xE2\x82\xAC \"-#,##0.00"},  // "€"
      {"\"Kr\"", "\"Kr \"#,##0.00;\"Kr \"-#,##0.00"},  // a quote cannot stand inside the quoted currency
  };
  for (const Currency& currency : currencies) {
    const SheetCells cells = xlsx_cells(every_number_format(currency.currency));
    // With no levels, "Cost" is the first column, so its heading in column A marks the heading
    // row.
    const int heading = std::stoi(row_of(cells, 'A', "Cost"));
    struct Case {
      char column;
      int row;  // of the table, from 1
      std::string type;
      std::string value;
      std::string number_format;
    };
    const Case cases[] = {
        {'A', 1, "float", "571.97", currency.money_format},  // not 571.9649999999999
        {'A', 2, "float", "-1234.5", currency.money_format},
        {'B', 1, "int", "1234567", "#,##0"},
        {'B', 2, "int", "42", "#,##0"},  // a count is whole
        {'C', 1, "int", "1048576", "#,##0"},
        {'C', 2, "none", "", ""},
        {'D', 1, "timedelta", "60", "[h]:mm:ss"},  // whole seconds, as the pages show them
        {'D', 2, "timedelta", "403209", "[h]:mm:ss"},
        {'E', 1, "float", "1.2346", "#,##0.00##"},
        {'E', 2, "float", "0.3", "#,##0.00##"},
        {'F', 1, "datetime", "2009-01-05 09:15:00", "yyyy-mm-dd hh:mm:ss"},
        {'F', 2, "str", "n/a", "General"},
    };
    for (const Case& c : cases) {
      // A char plus a std::string concatenates, so 'A' and row 7 give "A7".
      const std::string reference = c.column + std::to_string(heading + c.row);
      const SheetCell cell = cells.count(reference) ? cells.at(reference) : SheetCell{"none", "", ""};
      EXPECT_EQ(cell.type, c.type) << reference << " with currency " << currency.currency;
      EXPECT_EQ(cell.value, c.value) << reference << " with currency " << currency.currency;
      EXPECT_EQ(cell.number_format, c.number_format) << reference << " with currency " << currency.currency;
    }
  }
}

TEST(XlsxWriter, KeepsTheHeadingsInViewAndFiltersTheTableAboveTheGrandTotal) {
  struct Case {
    std::string name;
    ReportDocument report;
    char last_column;
  };
  const Case cases[] = {
      {"details", calls_by_chargee(), 'H'},
      {"summaries", calls_without_details(), 'E'},
  };
  // The pane is frozen just under the heading row. The filter runs from the heading row to the row
  // above the grand total: to column H with details (eight columns) and to E with summaries
  // (five). Printing repeats the heading row.
  for (const Case& c : cases) {
    const Sheet sheet = read_xlsx(c.report).sheets.at(0);
    const std::string heading = row_of(sheet.cells, 'A', "Location");
    const int grand = std::stoi(row_of(sheet.cells, 'A', "Grand total"));
    EXPECT_EQ(sheet.frozen_at, "A" + std::to_string(std::stoi(heading) + 1)) << c.name;
    EXPECT_EQ(sheet.filter, "A" + heading + ":" + c.last_column + std::to_string(grand - 1)) << c.name;
    EXPECT_EQ(sheet.print_titles, "$" + heading + ":$" + heading) << c.name;
  }
  // Without records no filter is set, yet the pane is still frozen.
  const Sheet empty = read_xlsx(no_records()).sheets.at(0);
  EXPECT_EQ(empty.filter, "") << "no filter over a table without rows";
  EXPECT_NE(empty.frozen_at, "");
}

TEST(XlsxWriter, LeavesOutTheFooterRowsOfALevelWhoseFooterIsHidden) {
  // Each pass gets its own copy of the report, so the layouts set on it do not leak into the next
  // pass. Hiding the first level's footer removes the location totals only: the grand total and
  // the chargee rows stay.
  for (ReportDocument report : {calls_by_chargee(), calls_without_details()}) {
    LevelLayout hidden;
    hidden.footer_shown = false;
    report.level_layouts = {hidden, {}};
    const SheetCells cells = xlsx_cells(report);
    EXPECT_EQ(row_of(cells, 'A', "Total Oslo"), "?");
    EXPECT_NE(row_of(cells, 'A', "Grand total"), "?");
    EXPECT_NE(row_of(cells, 'B', "Bj\xC3\xB8rn"), "?");
  }
  // Hiding the inner level's footer removes the chargee totals, while the location total keeps its
  // 17.75.
  ReportDocument inner_hidden = calls_by_chargee();
  LevelLayout hidden;
  hidden.footer_shown = false;
  inner_hidden.level_layouts = {{}, hidden};
  const SheetCells cells = xlsx_cells(inner_hidden);
  EXPECT_EQ(row_of(cells, 'B', "Total Bj\xC3\xB8rn"), "?");
  EXPECT_EQ(cells.at("H" + row_of(cells, 'A', "Total Oslo")).value, "17.75");
}

TEST(XlsxWriter, EndsThePrintedPagesWhereTheLevelLayoutsAskForANewPage) {
  LevelLayout before;
  before.new_page_before = true;
  LevelLayout after;
  after.new_page_after = true;
  struct Case {
    std::string name;
    std::vector<LevelLayout> layouts;
    // The texts of column A or B whose rows end a page: the row before a group that starts
    // one, or the last row of a group after which the next thing starts one.
    std::vector<std::pair<char, std::string>> ends;
  };
  // The breaks are expected as row numbers in page order. A new page before each location breaks
  // only after the first location's total, since the first location needs no new page. A new page
  // after each chargee breaks after every chargee's total, the last one included.
  const Case cases[] = {
      {"each location starts a page", {before, {}}, {{'A', "Total Oslo"}}},  // not the first
      {"a page after each chargee",
       {{}, after},
       {{'B', "Total \xC3\x85se N\xC3\xB8rby"}, {'B', "Total Bj\xC3\xB8rn"}, {'B', "Total <script>alert(1)</script>"}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    ReportDocument report = calls_by_chargee();
    report.level_layouts = c.layouts;
    const Sheet sheet = read_xlsx(report).sheets.at(0);
    std::vector<int> expected;
    // The rows come from the same workbook that is being checked, so the test does not depend on
    // the fixed row numbers of the layout.
    for (const auto& [column, text] : c.ends) expected.push_back(std::stoi(row_of(sheet.cells, column, text)));
    EXPECT_EQ(sheet.page_breaks, expected) << c.name;
  }
}

// The summary report with a chart, a note and a cross-tab in its header and two charts in its
// footer, amounts in euros.
CrossTab cost_by_location_and_direction() {
  // The cross-tab's cells hold nullopt where there were no records, and the totals agree with the
  // cells: 2.675 + 15.075 = 17.75 for the second row, and 0.5 + 15.075 = 15.575 for the second
  // column.
  return {"Cost by location and direction",
          "Location",
          "Direction",
          "Sum of cost",
          CellFormat::money,
          {"Bergen", "Oslo"},
          {"Inbound", "Outbound"},
          {{std::nullopt, 0.5}, {2.675, 15.075}},
          {0.5, 17.75},
          {2.675, 15.575},
          18.25};
}

// A Chart is built from a title, a kind, a category caption, a value caption, a format and its
// points. The header holds a chart, a note text and a cross-tab; the footer holds a trend and a
// pie. The bar's first value is meant to reach the workbook rounded to cents.
ReportDocument with_figures() {
  ReportDocument report = calls_without_details();
  report.currency = "EUR";
  const Chart bar{"Total cost by chargee",
                  ChartKind::bar,
                  "Chargee",
                  "Sum of cost",
                  CellFormat::money,
                  {{"\xC3\x85se N\xC3\xB8rby", 571.9649999999999}, {"Bj\xC3\xB8rn", 3}, {"Others", 0.5}}};
  const Chart trend{"Duration per week", ChartKind::trend,     "Week",
                    "Total duration",    CellFormat::duration, {{"2009-W02", 814}, {"2009-W03", 30}}};
  // A title that looks like a formula stays a text.
  const Chart pie{"=Share of cost", ChartKind::pie,    "Location",
                  "Sum of cost",    CellFormat::money, {{"Oslo", 17.75}, {"Bergen", 0.5}}};
  report.header_figures = {
      {bar}, {std::string("The map of destinations is not drawn.")}, {cost_by_location_and_direction()}};
  report.footer_figures = {{trend}, {pie}};
  return report;
}

// The expected tabs show the report sheet first, then one sheet per chart or cross-tab in figure
// order and the data sheet last. The note text gets no sheet of its own.
TEST(XlsxWriter, DrawsEachChartOnASheetOfItsOwnFromItsData) {
  const Workbook book = read_xlsx(with_figures());
  EXPECT_EQ(book.sheet_names(),
            (std::vector<std::string>{"Report", "Total cost by chargee", "Cost by location and direction",
                                      "Duration per week", "=Share of cost", "Chart data"}));
  for (const std::string name : {"Total cost by chargee", "Duration per week", "=Share of cost"})
    EXPECT_EQ(book.sheet(name).kind, "chartsheet") << name;

  const std::string euros = "\"EUR \"#,##0.00;\"EUR \"-#,##0.00";
  // The bar's categories keep the order given, and the axis orientation maxMin shows the first at
  // the top. The trend's points are text categories. The pie has no axis, so both of its axis
  // fields read empty.
  const std::vector<SheetChart> expected = {
      {"Total cost by chargee",
       "barChart",
       "Total cost by chargee",
       "Sum of cost",
       "text",
       {"\xC3\x85se N\xC3\xB8rby", "Bj\xC3\xB8rn", "Others"},
       {"571.97", "3", "0.5"},
       {euros, euros, euros},
       "maxMin",  // the largest on top
       euros},
      {"Duration per week",
       "lineChart",
       "Duration per week",
       "Total duration",
       "text",
       {"2009-W02", "2009-W03"},
       {"814", "30"},
       {"[h]:mm:ss", "[h]:mm:ss"},
       "minMax",
       "[h]:mm:ss"},
      {"=Share of cost",
       "pieChart",
       "=Share of cost",
       "Sum of cost",
       "text",
       {"Oslo", "Bergen"},
       {"17.75", "0.5"},
       {euros, euros},
       "",
       ""},
  };
  // ASSERT, not EXPECT, so the loop below never indexes past the charts that were read.
  ASSERT_EQ(book.charts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SheetChart& got = book.charts[i];
    const SheetChart& want = expected[i];
    EXPECT_EQ(got.sheet, want.sheet);
    EXPECT_EQ(got.type, want.type) << want.sheet;
    EXPECT_EQ(got.title, want.title) << want.sheet;
    EXPECT_EQ(got.series_name, want.series_name) << want.sheet;
    EXPECT_EQ(got.category_kind, want.category_kind) << want.sheet;
    EXPECT_EQ(got.categories, want.categories) << want.sheet;
    EXPECT_EQ(got.values, want.values) << want.sheet;
    EXPECT_EQ(got.value_formats, want.value_formats) << want.sheet;
    EXPECT_EQ(got.category_order, want.category_order) << want.sheet;
    EXPECT_EQ(got.value_axis_format, want.value_axis_format) << want.sheet;
  }

  // The note stands among the header lines, above the table.
  const SheetCells& report = book.sheet("Report").cells;
  // The note is written among the header lines, so its row number is below that of the "Location"
  // heading.
  EXPECT_LT(std::stoi(row_of(report, 'A', "The map of destinations is not drawn.")),
            std::stoi(row_of(report, 'A', "Location")));
}

// A chart with no points gets no chart sheet, and with no chart at all no data sheet either, so
// only "Report" remains.
TEST(XlsxWriter, DrawsNoChartWithoutPointsWhenNoRecordsWereSelected) {
  ReportDocument report = no_records();
  report.header_figures = {
      {Chart{"Total cost by chargee", ChartKind::bar, "Chargee", "Sum of cost", CellFormat::money, {}}}};
  const Workbook book = read_xlsx(report);
  EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Report"});
  EXPECT_NE(row_of(book.sheets.at(0).cells, 'A', "No records were selected for this report."), "?");
}

// The layout is: title in A1, value caption in A2, column caption in B2, row caption and column
// names in row 3 with a "Total" column, the data rows, then a "Total" row. A nullopt cell must
// leave B4 empty, and amounts are rounded to cents, so 2.675 reads 2.68.
TEST(XlsxWriter, WritesEachCrossTabOnASheetWithItsTotals) {
  const SheetCells cells = read_xlsx(with_figures()).sheet("Cost by location and direction").cells;
  const std::string euros = "\"EUR \"#,##0.00;\"EUR \"-#,##0.00";
  const std::map<std::string, std::string> expected = {
      {"A1", "Cost by location and direction"},
      {"A2", "Sum of cost"},
      {"B2", "Direction"},
      {"A3", "Location"},
      {"B3", "Inbound"},
      {"C3", "Outbound"},
      {"D3", "Total"},
      {"A4", "Bergen"},
      {"C4", "0.5"},
      {"D4", "0.5"},
      {"A5", "Oslo"},
      {"B5", "2.68"},
      {"C5", "15.08"},
      {"D5", "17.75"},
      {"A6", "Total"},
      {"B6", "2.68"},
      {"C6", "15.58"},
      {"D6", "18.25"},
  };
  std::map<std::string, std::string> got;
  for (const auto& [reference, cell] : cells) {
    got[reference] = cell.value;
    // An amount is any cell outside column A below row 3. Reading only the first row digit is
    // enough, because this sheet uses rows 1 to 6.
    const bool amount = reference[0] != 'A' && reference[1] > '3';
    if (amount) EXPECT_EQ(cell.number_format, euros) << reference;
  }
  EXPECT_EQ(got, expected) << "no cell where the cross-tab has no records";
  // Frozen at B4 keeps the captions and the row names in view while scrolling.
  EXPECT_EQ(read_xlsx(with_figures()).sheet("Cost by location and direction").frozen_at, "B4");
}

TEST(XlsxWriter, NamesTheSheetsAfterTheirTitlesAsExcelAllows) {
  struct Case {
    std::string title;
    std::string sheet;
  };
  // A reserved name or an empty title falls back to "Chart" plus a running number. A chart that
  // takes "Chart data" pushes the data sheet itself to "Chart data (2)".
  const Case cases[] = {
      {"Cost: by [chargee]/day?*\\", "Cost by chargeeday"},
      {"'Quoted'", "Quoted"},
      {"Total cost by chargee and by destination", "Total cost by chargee and by de"},  // 31 characters
      {"\xC3\x85se N\xC3\xB8rby's calls by day of the week", "\xC3\x85se N\xC3\xB8rby's calls by day of the"},
      {"Total cost by chargee", "Total cost by chargee"},
      {"TOTAL COST BY CHARGEE", "TOTAL COST BY CHARGEE (2)"},  // Excel does not tell letter case apart
      {"Total cost by chargee and by destination", "Total cost by chargee and b (2)"},
      {"History", "Chart 1"},  // a name Excel keeps for itself
      {"", "Chart 2"},
      {"Report", "Report (2)"},
      {"Chart data", "Chart data"},
  };
  ReportDocument report = calls_without_details();
  for (const Case& c : cases)
    report.footer_figures.push_back(
        {Chart{c.title, ChartKind::bar, "Chargee", "Calls", CellFormat::integer, {{"Bj\xC3\xB8rn", 1}}}});
  // Only the chart titles are kept as given; the sheet names are the altered ones.
  const Workbook book = read_xlsx(report);
  std::vector<std::string> expected = {"Report"};
  for (const Case& c : cases) expected.push_back(c.sheet);
  expected.push_back("Chart data (2)");
  EXPECT_EQ(book.sheet_names(), expected);
  ASSERT_EQ(book.charts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(book.charts[i].title, cases[i].title);
}

// -------------------------------------------------------------------------------------------
// Delimited

struct ParsedFile {
  // Starts true and is cleared by any LF without a CR before it, or by text left after the last
  // newline.
  std::vector<std::vector<std::string>> rows;
  bool every_line_ends_crlf = true;
};

// A reader of delimited text as a spreadsheet reads it: a field that starts with the quote
// runs to the closing quote, a doubled quote inside stands for one.
ParsedFile parse_delimited(std::string_view text, char delimiter, char quote) {
  ParsedFile parsed;
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  while (i < text.size()) {
    if (quote != 0 && text[i] == quote && field.empty()) {
      for (++i; i < text.size(); ++i) {
        if (text[i] != quote) {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
          field += quote;
          ++i;
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    const char c = text[i++];
    // A delimiter ends the field; the row stays open until the next LF.
    if (c == delimiter) {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      // A CR just before the LF was appended as a field character, so it is popped here. A line
      // whose last field is empty had no CR and clears the flag.
      if (field.empty() || field.back() != '\r')
        parsed.every_line_ends_crlf = false;
      else
        field.pop_back();
      row.push_back(std::move(field));
      field.clear();
      parsed.rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  // A last line without a newline is never added to rows, and it marks the file as not ending
  // every line with CRLF.
  if (!field.empty() || !row.empty()) parsed.every_line_ends_crlf = false;
  return parsed;
}

// The file is returned as raw bytes, byte-order mark included, so that callers can check the mark
// as well as the text.
std::string delimited(const ReportDocument& report, FileFormat format, const FormatOptions& options = {}) {
  TempFolder folder;
  write_delimited(report, format, options, folder / "report.txt");
  return read_file(folder / "report.txt");
}

// The UTF-8 encoding of U+FEFF, which spreadsheets take as a sign that the file is UTF-8.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text after the byte-order mark that every delimited file begins with.
std::string without_mark(const std::string& file) {
  // EXPECT lets the test go on. The mark is cut only when it is really there, so a file without it
  // keeps its first three bytes.
  EXPECT_EQ(file.substr(0, 3), kByteOrderMark) << "the file begins with the byte-order mark";
  return file.starts_with(kByteOrderMark) ? file.substr(3) : file;
}

using Row = std::vector<std::string>;

// No title line: the file starts with the quoted headings. The expected rows show a leading
// apostrophe before a text that begins with "+" or "=", money with two decimals, and dates as they
// stand.
TEST(DelimitedWriter, WritesARowPerRecordWithItsGroups) {
  const std::string csv = without_mark(delimited(calls_by_chargee(), FileFormat::csv));
  EXPECT_EQ(csv.substr(0, 10), "\"Location\"") << "no title";
  const ParsedFile parsed = parse_delimited(csv, ',', '"');
  EXPECT_TRUE(parsed.every_line_ends_crlf);
  const std::vector<Row> expected = {
      {"Location", "Chargee", "Started", "Number dialled", "Cost"},
      {"Oslo", "\xC3\x85se N\xC3\xB8rby", "2009-01-05 09:15:00", "'+4722334455", "12.25"},
      {"Oslo", "\xC3\x85se N\xC3\xB8rby", "2009-01-05 10:00:00", "Say \"hi\", then", "2.50"},
      {"Oslo", "Bj\xC3\xB8rn", "2009-01-06 08:00:00", "'=HYPERLINK(\"x\")", "3.00"},
      {"Bergen", "<script>alert(1)</script>", "2009-01-07 12:00:00", "", "0.50"},
  };
  EXPECT_EQ(parsed.rows, expected);
  // Texts are enclosed with the quote doubled inside; numbers and dates are not.
  EXPECT_NE(csv.find("\"Say \"\"hi\"\", then\",2.50\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",2009-01-07 12:00:00,,0.50\r\n"), std::string::npos) << "an empty cell is an empty field";
}

// Summary rows are written one per innermost group. 754 s shows as 0:12:34, and the int64 cost 3
// as 3.00.
TEST(DelimitedWriter, WritesARowPerInnermostGroupWithoutDetails) {
  const ParsedFile parsed =
      parse_delimited(without_mark(delimited(calls_without_details(), FileFormat::csv)), ',', '"');
  const std::vector<Row> expected = {
      {"Location", "Chargee", "Number of calls", "Total duration", "Sum of cost"},
      {"Oslo", "\xC3\x85se N\xC3\xB8rby", "2", "0:12:34", "14.75"},
      {"Oslo", "Bj\xC3\xB8rn", "1", "0:01:00", "3.00"},
      {"Bergen", "<script>alert(1)</script>", "1", "0:00:30", "0.50"},
  };
  EXPECT_EQ(parsed.rows, expected);
}

TEST(DelimitedWriter, UsesTheDelimitersOfEachFormat) {
  ReportDocument report;
  // The note holds the semicolon, a tab, apostrophes and a CRLF, so each format's handling of its
  // own delimiters shows.
  report.columns = {{"Note", 20, CellFormat::text}, {"Cost", 8, CellFormat::money}, {"Calls", 8, CellFormat::integer}};
  // "-1" is a text that looks like a number, and -2.0 is a double in a count column, expected as
  // "-2".
  report.rows = {{std::string("a;b\t'c'\r\nd"), 1.5, -2.0}, {std::string("-1"), -1.5, std::int64_t{7}}};
  FormatOptions semicolon;
  semicolon.field_delimiter = ";";
  semicolon.string_delimiter = "'";
  FormatOptions bare = semicolon;
  bare.string_delimiter = "";
  struct Case {
    FileFormat format;
    FormatOptions options;
    std::string expected;
  };
  // CSV quotes every text and keeps its CR LF inside the quotes. TSV quotes nothing and turns the
  // tab, CR and LF each into a space, hence two spaces. With "'" as the string delimiter, inner
  // apostrophes are doubled, so "'-1" is written as '''-1'. With none, the field delimiter and the
  // line ends become spaces while the tab stays.
  const Case cases[] = {
      {FileFormat::csv, {}, "\"Note\",\"Cost\",\"Calls\"\r\n\"a;b\t'c'\r\nd\",1.50,-2\r\n\"'-1\",-1.50,7\r\n"},
      {FileFormat::tsv, {}, "Note\tCost\tCalls\r\na;b 'c'  d\t1.50\t-2\r\n'-1\t-1.50\t7\r\n"},
      {FileFormat::char_separated, semicolon,
       "'Note';'Cost';'Calls'\r\n'a;b\t''c''\r\nd';1.50;-2\r\n'''-1';-1.50;7\r\n"},
      {FileFormat::char_separated, bare, "Note;Cost;Calls\r\na b\t'c'  d;1.50;-2\r\n'-1;-1.50;7\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(without_mark(delimited(report, c.format, c.options)), c.expected)
        << "format " << static_cast<int>(c.format);
}

TEST(DelimitedWriter, WritesOnlyTheHeadingsWhenNoRecordsWereSelected) {
  // Without records only the heading line is written, after the mark.
  EXPECT_EQ(without_mark(delimited(no_records(), FileFormat::csv)),
            "\"Location\",\"Chargee\",\"Started\",\"Number dialled\",\"Cost\"\r\n");
}

// A spreadsheet's reading of each delimited format: Python's reader of delimited files, told
// the delimiter, reading the file as UTF-8 when it begins with the byte-order mark.
TEST(DelimitedWriter, BeginsWithTheByteOrderMarkSoThatNamesReadRightInASpreadsheet) {
  // The second chargee is renamed to a name with a non-ASCII letter, so a wrong reading of the
  // encoding would show in that cell.
  ReportDocument report = calls_without_details();
  report.groups[0].children[1].name = "R\xC3\xB8nning";
  FormatOptions semicolon;
  semicolon.field_delimiter = ";";
  semicolon.string_delimiter = "\"";
  struct Case {
    FileFormat format;
    FormatOptions options;
    std::string delimiter;
  };
  const Case cases[] = {
      {FileFormat::csv, {}, ","},
      {FileFormat::tsv, {}, "\t"},
      {FileFormat::char_separated, semicolon, ";"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write_delimited(report, c.format, c.options, folder / "report.txt");
    // Python's reader opens the file with utf-8-sig, which strips one leading byte-order mark. So
    // a first heading of exactly "Location" proves there is one mark and no more.
    std::ofstream(folder / "read.py") << R"(import sys, csv, json
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))
)";
    // The delimiter goes to the script in single quotes, so a tab reaches it as a tab. The result
    // is four rows: the headings and three chargees.
    const std::vector<Row> rows = nlohmann::json::parse(run("/usr/bin/python3 " + quoted(folder / "read.py") + " " +
                                                            quoted(folder / "report.txt") + " '" + c.delimiter + "'"));
    ASSERT_EQ(rows.size(), 4u) << "format " << static_cast<int>(c.format);
    EXPECT_EQ(rows[0][0], "Location") << "one byte-order mark, then the headings";
    EXPECT_EQ(rows[2], (Row{"Oslo", "R\xC3\xB8nning", "1", "0:01:00", "3.00"}))
        << "format " << static_cast<int>(c.format);
    // Checked on the raw bytes as well, since the Python reader has already stripped the mark.
    EXPECT_EQ(read_file(folder / "report.txt").substr(0, 3), kByteOrderMark);
  }
}

// -------------------------------------------------------------------------------------------
// HTML

std::string html(const ReportDocument& report, const FormatOptions& options = {}) {
  TempFolder folder;
  write_html(report, options, folder / "report.html");
  return read_file(folder / "report.html");
}

// The page must start with the doctype and end with "</html>" and a newline. Level one headings
// are h2 and level two headings are h3. Quotes and angle brackets are escaped, and number cells
// carry class "num".
TEST(HtmlWriter, WritesOneEscapedPageWithGroupsTablesAndTotals) {
  const std::string page = html(calls_by_chargee());
  EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  for (const char* expected :
       {"<meta charset=\"utf-8\">", "<title>Call charges by location</title>", "<h1>Call charges by location</h1>",
        "Prepared for \xC5\x81ukasz", "<h2>Location: Oslo</h2>", "<h3>Chargee: \xC3\x85se N\xC3\xB8rby</h3>",
        "<h3>Chargee: &lt;script&gt;alert(1)&lt;/script&gt;</h3>", "<th>Number dialled</th>",
        "<td>Say &quot;hi&quot;, then</td>", "<td class=\"num\">12.25</td>", "<td>2009-01-05 09:15:00</td>",
        "Total for Bj\xC3\xB8rn", "Total for Oslo", "Grand total", "<td class=\"num\">18.25</td>",
        "<td class=\"num\">0:14:04</td>", "End of report"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << "missing: " << expected;
  }
  // Finding no "<script" at all covers both escaped values and the absence of script elements.
  EXPECT_EQ(page.find("<script"), std::string::npos) << "no value is written as markup, and no scripts";
  // The details of a group come before its footer, and the footer before the next group.
  EXPECT_LT(page.find("Say &quot;hi"), page.find("Total for \xC3\x85se"));
  EXPECT_LT(page.find("Total for Oslo"), page.find("Location: Bergen"));
}

TEST(HtmlWriter, LinksToTheFirstLevelGroupsWhenTheNavigatorIsOn) {
  // The navigator is on by default. Its links point at ids numbered in order from 1, so the second
  // location is group-2.
  const std::string with = html(calls_by_chargee());
  EXPECT_NE(with.find("<a href=\"#group-2\">Bergen</a>"), std::string::npos);
  EXPECT_NE(with.find("id=\"group-2\""), std::string::npos);
  FormatOptions off;
  off.html_page_navigator = false;
  EXPECT_EQ(html(calls_by_chargee(), off).find("<nav>"), std::string::npos);
  EXPECT_NE(html(no_records()).find("No records were selected for this report."), std::string::npos);
}


// -------------------------------------------------------------------------------------------
// Rows from the spool

// The document with its detail rows moved to a spool, as the report builder leaves them: each
// row a range of its own with a row of no group between, so that reading a group's rows back
// has to follow its ranges; the first row of each group stays held, so that held and spooled
// rows follow each other.
ReportDocument spooled(ReportDocument report) {
  // The spool's files go to the system temp directory. Before each moved row a stray row is
  // appended, so the rows of one group are never contiguous in the spool. Each row becomes a range
  // of length 1 at the offset append returned, and `shown` counts the rows moved.
  const fs::path folder = fs::temp_directory_path();
  report.spool = std::make_shared<RowSpool>(folder);
  RowSpool& spool = *report.spool;
  const std::vector<Cell> stray = {std::string("not in any group")};
  const auto move = [&](std::vector<std::vector<Cell>>& rows, SpooledRows& into) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
      spool.append(stray);
      into.ranges.push_back({spool.append(rows[i]), 1});
      ++into.shown;
    }
    // The first row stays held and the rest are cut off after being spooled, so held and spooled
    // rows of one group are mixed.
    if (!rows.empty()) rows.resize(1);
  };
  // std::function lets the lambda call itself for the child groups, which a plain lambda cannot do
  // by name.
  const std::function<void(Group&)> move_group = [&](Group& group) {
    move(group.rows, group.spooled);
    for (Group& child : group.children) move_group(child);
  };
  // Rows held directly on the report are spooled as well, for the report without levels.
  move(report.rows, report.spooled_rows);
  for (Group& group : report.groups) move_group(group);
  return report;
}

// A report with more rows than one page holds, both in groups and without levels.
ReportDocument many_rows(bool levels) {
  ReportDocument report = calls_by_chargee();
  // The reference is taken before the groups are cleared. It points into a group only when levels
  // is true, and then nothing is cleared.
  std::vector<std::vector<Cell>>& rows = levels ? report.groups[0].children[0].rows : report.rows;
  if (!levels) report.groups.clear();
  for (int i = 0; i < 150; ++i)
    rows.push_back({DateTime::from_parts(2009, 1, 8, 9, 0, i % 60), std::string("+47 555 0" + std::to_string(i)),
                    0.25 * i});
  return report;
}

// Every format shows the same file whether the rows are held or come back from the spool.
TEST(ReportWriters, WriteTheSameReportWhenTheRowsComeFromTheSpool) {
  // Each fixture is compared held against spooled in every format: CSV and TSV bytes, HTML bytes,
  // the PDF's page texts, and the workbook's cell values and number formats. The Python value
  // types are not compared.
  for (const ReportDocument& held : {calls_by_chargee(), many_rows(true), many_rows(false)}) {
    const ReportDocument from_spool = spooled(held);
    for (FileFormat format : {FileFormat::csv, FileFormat::tsv}) {
      EXPECT_EQ(delimited(from_spool, format), delimited(held, format));
    }
    TempFolder folder;
    write_html(held, {}, folder / "held.htm");
    write_html(from_spool, {}, folder / "spooled.htm");
    EXPECT_EQ(read_file(folder / "spooled.htm"), read_file(folder / "held.htm"));
    EXPECT_EQ(pdf_pages(from_spool), pdf_pages(held));
    const auto cells = xlsx_cells(from_spool);
    const auto expected = xlsx_cells(held);
    // ASSERT on the size first, so the per-cell loop below can use at() without throwing on a
    // missing cell.
    ASSERT_EQ(cells.size(), expected.size());
    for (const auto& [reference, cell] : expected) {
      ASSERT_TRUE(cells.count(reference)) << reference;
      EXPECT_EQ(cells.at(reference).value, cell.value) << reference;
      EXPECT_EQ(cells.at(reference).number_format, cell.number_format) << reference;
    }
  }
}

// The spool gives back every kind of value as it was written, and the first `shown` rows of
// its ranges only.
TEST(RowSpool, GivesBackTheRowsOfItsRangesAsTheyWereWritten) {
  // The rows mix kinds on purpose: Null, a negative int, 2^60, an empty string, a string with zero
  // bytes kept through its explicit length, -0.0, a 100000-character text and an empty row. Three
  // ranges of one row with shown 3 must give all of them back in order.
  RowSpool spool(fs::temp_directory_path());
  const std::vector<std::vector<Cell>> rows = {
      {data::Null{}, std::int64_t{-5}, std::int64_t{1} << 60, 2.675, std::string(""), std::string("\xC3\x85se\n\t\0x", 9)},
      {DateTime::from_parts(1899, 12, 30), DateTime::from_parts(2027, 1, 4, 23, 59, 59), std::int64_t{0}, -0.0,
       std::string(100000, 'x')},
      {}};
  SpooledRows all;
  for (const auto& row : rows) all.ranges.push_back({spool.append(row), 1});
  all.shown = 3;
  std::vector<std::vector<Cell>> back;
  spool.read(all, [&](const std::vector<Cell>& row) { back.push_back(row); });
  EXPECT_EQ(back, rows);

  // A range of two rows from the second row's offset, with shown 1, must give only the second row:
  // `shown` caps what is read, not the range's length.
  SpooledRows cut{{{all.ranges[1].offset, 2}}, 1};
  back.clear();
  spool.read(cut, [&](const std::vector<Cell>& row) { back.push_back(row); });
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], rows[1]);
}

// -------------------------------------------------------------------------------------------
// PDF: summary tables, page layout and figures

std::vector<Summary> call_figures(std::int64_t records, std::int64_t seconds, double cost) {
  // Three summaries in the order count, duration in seconds, money.
  return {summary("Records", CellFormat::integer, records), summary("Total Duration", CellFormat::duration, seconds),
          summary("Total Cost", CellFormat::money, cost)};
}

// A chargee of the summary fixture and the texts a reader expects on its row.
struct ChargeeFigures {
  // One chargee of the summary fixture, with the texts its PDF row should show: the count with
  // separators, seconds as h:mm:ss (45296 s is 12:34:56), and the cost with the currency and two
  // decimals (12345.678 is "EUR 12,345.68").
  std::string location;
  std::string name;
  std::int64_t records;
  std::int64_t seconds;
  double cost;
  std::vector<std::string> shown;
};

const std::vector<ChargeeFigures>& chargee_figures() {
  // A static local, built once on the first call; the reference stays valid for the whole run.
  static const std::vector<ChargeeFigures> figures = {
      {"Rotterdam Depot", "\xC3\x85se N\xC3\xB8rby", 1204, 45296, 1234.5, {"1,204", "12:34:56", "EUR 1,234.50"}},
      {"Rotterdam Depot", "Bj\xC3\xB8rn Dahl", 87, 3725, 98.7, {"87", "1:02:05", "EUR 98.70"}},
      {"Rotterdam Depot", "Pieter de Vries", 15, 59, 0.5, {"15", "0:00:59", "EUR 0.50"}},
      {"Oslo Office", "Kari Holm", 2, 7200, 12345.678, {"2", "2:00:00", "EUR 12,345.68"}},
  };
  return figures;
}

// The bar chart's points are listed out of size order, so the PDF test can see the writer sort
// them.
Chart bar_chart_of_cost() {
  // Not in order of size: the writer puts the largest first.
  return {"Total Cost by Chargee",
          ChartKind::bar,
          "Chargee",
          "Total Cost",
          CellFormat::money,
          {{"Bj\xC3\xB8rn Dahl", 98.7},
           {"Kari Holm", 12345.678},
           {"Pieter de Vries", 0.5},
           {"\xC3\x85se N\xC3\xB8rby", 1234.5}}};
}

// The totals add up the cells: inbound 234.5 + 45.678 + 0.5 = 280.678, outbound 1000 + 98.7 +
// 12300 = 13398.7, and 13679.378 in all. The test expects them as EUR 280.68, EUR 13,398.70 and
// EUR 13,679.38.
CrossTab cost_by_direction() {
  CrossTab table;
  table.title = "Total Cost by Chargee and Direction";
  table.row_caption = "Chargee";
  table.column_caption = "Direction";
  table.value_caption = "Total Cost";
  table.format = CellFormat::money;
  table.rows = {"\xC3\x85se N\xC3\xB8rby", "Bj\xC3\xB8rn Dahl", "Kari Holm", "Pieter de Vries"};
  table.columns = {"Inbound", "Outbound"};
  table.cells = {{234.5, 1000.0}, {std::nullopt, 98.7}, {45.678, 12300.0}, {0.5, std::nullopt}};
  table.row_totals = {1234.5, 98.7, 12345.678, 0.5};
  table.column_totals = {280.678, 13398.7};
  table.total = 13679.378;
  return table;
}

// Calls by location by chargee with the details hidden, as a summary report prints them: a
// bar chart and a trend after the header, a cross-tab and an undrawn map after the totals.
ReportDocument calls_summary() {
  ReportDocument report;
  report.title = "Calls by Location by Chargee";
  report.header_lines = {"Period: 2026-11-01 to 2026-11-30", "Internal: No"};
  report.page_header = "Brix Talvik";
  report.level_captions = {"Location", "Chargee"};
  report.currency = "EUR";
  for (const ChargeeFigures& c : chargee_figures()) {
    // A new location group starts whenever the location name changes, so the chargees of one
    // location must stand together in chargee_figures.
    if (report.groups.empty() || report.groups.back().name != c.location)
      report.groups.push_back({c.location, {}, {}, {}, {}});
    report.groups.back().children.push_back({c.name, {}, {}, call_figures(c.records, c.seconds, c.cost), {}});
  }
  // The first location's subtotal is 1204 + 87 + 15 = 1306 records, 45296 + 3725 + 59 = 49080 s
  // (13:38:00) and 1333.7. The grand total is 1308 records, 56280 s (15:38:00) and 13679.378.
  report.groups[0].summaries = call_figures(1306, 49080, 1333.7);
  report.groups[1].summaries = call_figures(2, 7200, 12345.678);
  report.totals = call_figures(1308, 56280, 13679.378);
  report.header_figures = {{bar_chart_of_cost()},
                           {Chart{"Total Cost per day",
                                  ChartKind::trend,
                                  "Day",
                                  "Total Cost",
                                  CellFormat::money,
                                  {{"2026-11-02", 500},
                                   {"2026-11-03", 12000},
                                   {"2026-11-04", 0},
                                   {"2026-11-05", 1000},
                                   {"2026-11-06", 179.378}}}}};
  report.footer_figures = {{cost_by_direction()}, {std::string("The map of this report is not drawn in this format.")}};
  return report;
}

// getline drops the newline, and lines that are empty or hold only spaces are skipped, so the
// index of a line counts text lines only.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
  return lines;
}

// Whether the line holds the texts, each after the one before, apart from it.
bool holds_in_order(std::string_view line, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    at = line.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

// The lines that hold the texts in that order.
std::vector<std::size_t> lines_holding(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (holds_in_order(lines[i], parts)) found.push_back(i);
  return found;
}

// The row's name first, then its figures, as holds_in_order wants them.
std::vector<std::string> with_name(std::string name, const std::vector<std::string>& figures) {
  std::vector<std::string> parts = {std::move(name)};
  parts.insert(parts.end(), figures.begin(), figures.end());
  return parts;
}

TEST(PdfWriter, PrintsASummaryTableRowPerChargeeUnderItsLocationWithSubtotalsAndTheGrandTotal) {
  // The pages are joined, so the line order runs across page turns.
  std::string text;
  for (const std::string& page : pdf_pages(calls_summary())) text += page;
  const std::vector<std::string> lines = lines_of(text);
  // Exactly one line must match. When none does, 0 is returned so that the order checks after it
  // still run and report.
  const auto only_line = [&](const std::vector<std::string>& parts) -> std::size_t {
    const std::vector<std::size_t> found = lines_holding(lines, parts);
    EXPECT_EQ(found.size(), 1u) << "lines holding " << parts.front() << "…\n" << text;
    return found.empty() ? 0 : found.front();
  };

  const std::size_t rotterdam = only_line({"Location: Rotterdam Depot"});
  const std::size_t oslo = only_line({"Location: Oslo Office"});
  const std::size_t rotterdam_total = only_line({"Total for Rotterdam Depot", "1,306", "13:38:00", "EUR 1,333.70"});
  const std::size_t oslo_total = only_line({"Total for Oslo Office", "2", "2:00:00", "EUR 12,345.68"});
  const std::size_t grand = only_line({"Grand total", "1,308", "15:38:00", "EUR 13,679.38"});
  EXPECT_LT(rotterdam, rotterdam_total);
  EXPECT_LT(rotterdam_total, oslo);
  EXPECT_LT(oslo, oslo_total);
  EXPECT_LT(oslo_total, grand);
  // Each location's table is headed by the level's caption and the summaries' captions.
  const std::vector<std::size_t> headings =
      lines_holding(lines, {"Chargee", "Records", "Total Duration", "Total Cost"});
  // Two heading lines, one under each location's heading, each naming the level and the three
  // summaries.
  ASSERT_EQ(headings.size(), 2u) << text;
  EXPECT_LT(rotterdam, headings[0]);
  EXPECT_LT(oslo, headings[1]);

  // Each chargee's row lies between its location's table heading and that location's subtotal, and
  // no chargee gets a "Total for" line of its own.
  for (const ChargeeFigures& c : chargee_figures()) {
    const std::size_t row = only_line(with_name(c.name, c.shown));
    const bool in_rotterdam = c.location == "Rotterdam Depot";
    EXPECT_GT(row, in_rotterdam ? headings[0] : headings[1]) << c.name;
    EXPECT_LT(row, in_rotterdam ? rotterdam_total : oslo_total) << c.name;
    EXPECT_TRUE(lines_holding(lines, {"Total for " + c.name}).empty()) << "a chargee's row is its total";
  }
}

// A word of a PDF as pdftotext finds it: its page (from 1), its text and its box, in points
// from the top left corner of the page.
struct Word {
  // The page is numbered from 1, and the coordinates are in points measured from the top left
  // corner.
  int page;
  std::string text;
  double left, top, right, bottom;
};

std::vector<Word> pdf_words(const ReportDocument& report, const FormatOptions& options = {}) {
  TempFolder folder;
  write_pdf(report, options, folder / "report.pdf");
  // With -bbox, pdftotext writes an HTML file with one <page> element per page and one <word>
  // element per line, holding xMin, yMin, xMax and yMax and the word's text.
  run("pdftotext -enc UTF-8 -bbox " + quoted(folder / "report.pdf") + " " + quoted(folder / "words.html"));
  std::ifstream in(folder / "words.html");
  std::vector<Word> words;
  int page = 0;
  for (std::string line; std::getline(in, line);) {
    // The page counter rises at each <page tag, so the words that follow get page 1, 2, and so on.
    if (line.find("<page ") != std::string::npos) ++page;
    const std::size_t at = line.find("<word ");
    if (at == std::string::npos) continue;
    Word word{page, "", 0, 0, 0, 0};
    // Finds the attribute after the word tag, steps past `name="` and lets stod read the number up
    // to the closing quote.
    const auto number = [&](const char* name) {
      const std::size_t start = line.find(std::string(name) + "=\"", at) + std::strlen(name) + 2;
      return std::stod(line.substr(start));
    };
    word.left = number("xMin");
    word.top = number("yMin");
    word.right = number("xMax");
    word.bottom = number("yMax");
    // The text runs from the tag's closing ">" to "</word>".
    const std::size_t text = line.find('>', at) + 1;
    word.text = line.substr(text, line.find("</word>", text) - text);
    words.push_back(word);
  }
  return words;
}

// The words of that text, in the order of the file.
std::vector<Word> words_of(const std::vector<Word>& words, std::string_view text) {
  // Only whole words equal to the text are kept; pdftotext splits texts at spaces, so "Grand
  // total" is two words.
  std::vector<Word> found;
  std::copy_if(words.begin(), words.end(), std::back_inserter(found), [&](const Word& w) { return w.text == text; });
  return found;
}

// The chargees are moved out of their locations into a single level, and the figures are dropped,
// so the report is one table. The heading, then every chargee in fixture order, then the grand
// total must come in rising line order, with no "Total for" and no "Chargee:" heading.
TEST(PdfWriter, PrintsASummaryOfOneLevelAsOneTable) {
  ReportDocument report = calls_summary();
  report.title = "Calls by Chargee";
  report.level_captions = {"Chargee"};
  std::vector<Group> chargees;
  for (Group& location : report.groups)
    for (Group& chargee : location.children) chargees.push_back(std::move(chargee));
  report.groups = std::move(chargees);
  report.header_figures.clear();
  report.footer_figures.clear();
  const std::vector<std::string> pages = pdf_pages(report);
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<std::string> lines = lines_of(pages[0]);
  std::vector<std::size_t> order = lines_holding(lines, {"Chargee", "Records", "Total Duration", "Total Cost"});
  for (const ChargeeFigures& c : chargee_figures()) {
    const std::vector<std::size_t> found = lines_holding(lines, with_name(c.name, c.shown));
    ASSERT_EQ(found.size(), 1u) << c.name << "\n" << pages[0];
    order.push_back(found[0]);
  }
  order.push_back(lines_holding(lines, {"Grand total", "1,308", "15:38:00", "EUR 13,679.38"}).at(0));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << pages[0];
  EXPECT_EQ(pages[0].find("Total for"), std::string::npos);
  EXPECT_EQ(pages[0].find("Chargee:"), std::string::npos);
}

TEST(PdfWriter, RightAlignsTheNumbersOfTheSummaryTable) {
  // The fixture fits one page, so the words' top and bottom can be compared without looking at
  // pages.
  const std::vector<Word> all = pdf_words(calls_summary());
  // The table: from the first location's heading down to the grand total, below the charts
  // and above the cross-tab (the fixture fits one page).
  const auto first = [&](std::string_view text) {
    return *std::find_if(all.begin(), all.end(), [&](const Word& w) { return w.text == text; });
  };
  // The table band runs from the first location's heading to the grand total's line; the charts
  // above and the cross-tab below fall outside it.
  const double top = first("Rotterdam").top;
  const double bottom = first("Grand").bottom;
  std::vector<Word> table;
  std::copy_if(all.begin(), all.end(), std::back_inserter(table),
               [&](const Word& w) { return w.top >= top && w.bottom <= bottom; });
  // The amounts of the chargees' rows, the subtotals and the grand total, and the caption
  // above them, end at one edge; so do the counts.
  for (const std::vector<std::string>& column :
       {std::vector<std::string>{"Cost", "1,234.50", "98.70", "0.50", "12,345.68", "1,333.70", "13,679.38"},
        std::vector<std::string>{"Records", "1,204", "87", "15", "1,306", "1,308"}}) {
    // Right edges are rounded to whole points and collected in a set; all the words of one column,
    // caption included, must give a single edge. The amounts are the words after "EUR", since the
    // currency is a word of its own.
    std::set<long> edges;
    for (const std::string& text : column) {
      const std::vector<Word> found = words_of(table, text);
      ASSERT_FALSE(found.empty()) << text;
      for (const Word& word : found) edges.insert(std::lround(word.right));
    }
    EXPECT_EQ(edges.size(), 1u) << column.front();
  }
}

// Locations of calls with their detail rows shown: each row's call is named "S07C03" (site 7,
// call 3) so that a test can tell on which page it was printed; two levels where `chargees`.
// Site s has `calls` + s * 5 % 7 calls: sites of different lengths end on different lines of
// a page, so that some of them cross its foot.
ReportDocument sites_with_details(int sites, int calls, LevelLayout layout, bool chargees = false) {
  // Site s has calls + (s * 5) % 7 rows, so sites 0 to 6 add 0, 5, 3, 1, 6, 4 and 2 rows. Site 3
  // with 14 calls thus has 15 rows, named "S03C00" to "S03C14". The layout is set for the first
  // level only.
  ReportDocument report;
  report.title = "Calls by site";
  report.page_header = "Brix Talvik";
  report.level_captions = {"Location", "Chargee"};
  report.columns = {{"Number dialled", 20, CellFormat::text}, {"Cost", 10, CellFormat::money}};
  report.level_layouts = {layout};
  char name[32];
  for (int s = 0; s < sites; ++s) {
    Group site{"Site " + std::to_string(s), {}, {}, footer(calls, 60 * calls, calls), {}};
    for (int c = 0; c < calls + s * 5 % 7; ++c) {
      std::snprintf(name, sizeof name, "S%02dC%02d", s, c);
      site.rows.push_back({std::string(name), 1.0});
    }
    if (chargees) {
      // With chargees, the site's rows and a copy of its summaries move into a single chargee
      // group under it.
      Group chargee{"Holm " + std::to_string(s), {}, std::move(site.rows), site.summaries, {}};
      site.rows.clear();
      site.children.push_back(std::move(chargee));
    }
    report.groups.push_back(std::move(site));
  }
  report.totals = footer(sites * calls, 60 * sites * calls, sites * calls);
  return report;
}

// The same sites in a summary report: each a section of `chargees` rows and a few more.
ReportDocument sites_summary(int sites, int chargees, LevelLayout layout) {
  // The same shape as a summary: each site has chargees + (s * 5) % 7 chargee groups, each holding
  // a row of summaries and no details.
  ReportDocument report;
  report.title = "Calls by site and chargee";
  report.page_header = "Brix Talvik";
  report.level_captions = {"Location", "Chargee"};
  report.level_layouts = {layout};
  char name[32];
  for (int s = 0; s < sites; ++s) {
    Group site{"Site " + std::to_string(s), {}, {}, call_figures(chargees, 60, 1), {}};
    for (int c = 0; c < chargees + s * 5 % 7; ++c) {
      std::snprintf(name, sizeof name, "S%02dC%02d", s, c);
      site.children.push_back({name, {}, {}, call_figures(1, 60, 1), {}});
    }
    report.groups.push_back(std::move(site));
  }
  report.totals = call_figures(sites * chargees, 60, 1);
  return report;
}

// The pages (from 1) on which the texts that start with `prefix` are printed.
std::set<std::size_t> pages_with(const std::vector<std::string>& pages, const std::string& prefix) {
  // Any place on the page counts, and pages are numbered from 1.
  std::set<std::size_t> found;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].find(prefix) != std::string::npos) found.insert(i + 1);
  return found;
}

// The sites whose heading and rows are not all on one page.
std::vector<std::string> split_sites(const std::vector<std::string>& pages, int sites) {
  std::vector<std::string> split;
  char prefix[16];
  for (int s = 0; s < sites; ++s) {
    // "S07C" matches every row of site 7. The heading is searched with its newline, so that "Site
    // 1" does not also match "Site 10".
    std::snprintf(prefix, sizeof prefix, "S%02dC", s);
    std::set<std::size_t> on = pages_with(pages, prefix);
    const std::set<std::size_t> heading = pages_with(pages, "Location: Site " + std::to_string(s) + "\n");
    on.insert(heading.begin(), heading.end());
    // The union of the pages of a site's rows and its heading; more than one page means the site
    // was split.
    if (on.size() != 1) split.push_back("Site " + std::to_string(s));
  }
  return split;
}

TEST(PdfWriter, KeepsAGroupTogetherOnAPageWhereItFits) {
  LevelLayout kept;
  kept.keep_together = true;
  struct Case {
    std::string name;
    ReportDocument loose;
    ReportDocument together;
    int sites;
  };
  const Case cases[] = {
      {"details", sites_with_details(12, 14, {}), sites_with_details(12, 14, kept), 12},
      {"details of chargees", sites_with_details(12, 14, {}, true), sites_with_details(12, 14, kept, true), 12},
      {"summary", sites_summary(12, 14, {}), sites_summary(12, 14, kept), 12},
  };
  // Each case runs once loose, to show the fixture does split, and once with keep_together, where
  // no site may split. The total is searched with a trailing space for the same reason the heading
  // is searched with its newline.
  for (const Case& c : cases) {
    // Without the setting the fixture's groups do run over pages.
    EXPECT_FALSE(split_sites(pdf_pages(c.loose), c.sites).empty()) << c.name;
    const std::vector<std::string> pages = pdf_pages(c.together);
    EXPECT_EQ(split_sites(pages, c.sites), std::vector<std::string>{}) << c.name;
    // A group kept together ends with its subtotal on the same page.
    for (int s = 0; s < c.sites; ++s)
      EXPECT_EQ(pages_with(pages, "Total for Site " + std::to_string(s) + " "),
                pages_with(pages, "Location: Site " + std::to_string(s) + "\n"))
          << c.name << " site " << s;
  }
  // A group longer than a page starts where it comes and runs on.
  const std::vector<std::string> pages = pdf_pages(sites_with_details(3, 90, kept));
  EXPECT_EQ(pages_with(pages, "Location: Site 0\n"), std::set<std::size_t>{1});
  EXPECT_EQ(pages_with(pages, "S00C89"), std::set<std::size_t>{2});
  // The rows of a group kept together are measured from their count, not read twice: the
  // same pages come out when they wait in the spool.
  EXPECT_EQ(pdf_pages(spooled(sites_with_details(12, 14, kept))), pdf_pages(sites_with_details(12, 14, kept)));
}

// Whether a line of pdftotext's layout is a group heading or a table's headings.
bool is_heading(std::string_view line) {
  // Leading spaces are removed first. A heading is a group heading, a detail table's headings
  // (they hold "Number dialled"), or a summary table's headings: "Chargee" followed by "Records".
  const std::size_t text = line.find_first_not_of(' ');
  line.remove_prefix(text == std::string_view::npos ? line.size() : text);
  return line.starts_with("Location:") || line.starts_with("Chargee:") ||
         line.find("Number dialled") != std::string_view::npos ||
         (line.starts_with("Chargee") && line.find("Records") != std::string_view::npos);
}

TEST(PdfWriter, NeverEndsAPageWithAGroupHeadingWithoutItsFirstRows) {
  // Zero lines per page leaves the page break to the page's height; the other cases use the
  // default setting.
  FormatOptions by_height;  // the page's height decides, not a number of lines
  by_height.lines_per_page = 0;
  struct Case {
    std::string name;
    std::function<ReportDocument(int)> report;  // `lead` lines of other content come first
    FormatOptions options;
  };
  const Case cases[] = {
      {"details by lines",
       [](int lead) {
         ReportDocument report = sites_with_details(8, 3, {}, true);
         for (int i = 0; i < lead; ++i) report.groups[0].children[0].rows.push_back({std::string("lead"), 0.5});
         return report;
       },
       {}},
      {"details by height",
       [](int lead) {
         ReportDocument report = sites_with_details(8, 3, {}, true);
         for (int i = 0; i < lead; ++i) report.groups[0].children[0].rows.push_back({std::string("lead"), 0.5});
         return report;
       },
       by_height},
      {"summary",
       [](int lead) {
         ReportDocument report = sites_summary(8, 3, {});
         for (int i = 0; i < lead; ++i) report.header_lines.push_back("lead");
         return report;
       },
       {}},
  };
  // 0 to 19 lead rows or header lines shift every group by one line at a time, so that some
  // heading falls on each of a page's last lines. That makes 60 PDF runs.
  for (const Case& c : cases) {
    // Each place of a group on the first page, so that some heading falls on each of its last
    // lines.
    for (int lead = 0; lead < 20; ++lead) {
      const std::vector<std::string> pages = pdf_pages(c.report(lead), c.options);
      for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
        const std::vector<std::string> lines = lines_of(pages[p]);
        ASSERT_GE(lines.size(), 3u);
        // lines_of dropped the blank lines, so the page number is the last line, and the two lines
        // above it are the last of the content.
        ASSERT_NE(lines.back().find("Page "), std::string::npos);
        // The groups have at least two rows: neither of the last two lines is a heading, and
        // the last is not the captions of a subtotal row either.
        const std::string& last = lines[lines.size() - 2];
        EXPECT_FALSE(is_heading(last) || last.find("Number of calls") != std::string::npos)
            << c.name << ", lead " << lead << ", page " << p + 1 << ":\n"
            << pages[p];
        EXPECT_FALSE(is_heading(lines[lines.size() - 3])) << c.name << ", lead " << lead << ", page " << p + 1 << ":\n"
                                                          << pages[p];
      }
    }
  }
}

// The first line of a page under its page header.
std::string first_line(const std::string& page) {
  const std::vector<std::string> lines = lines_of(page);
  if (lines.size() < 2) return "";
  const std::size_t text = lines[1].find_first_not_of(' ');
  return lines[1].substr(text);
}

TEST(PdfWriter, FollowsTheLevelsAndFiguresLayout) {
  // Captureless lambdas convert to the function pointer. resize(2) gives both levels default
  // layouts before one of them is changed.
  const auto with_layout = [](std::size_t level, void (*set)(LevelLayout&)) {
    ReportDocument report = calls_by_chargee();
    report.level_layouts.resize(2);
    set(report.level_layouts[level]);
    return report;
  };
  // Out-of-range pages give false instead of indexing past the end.
  const auto starts = [](const std::vector<std::string>& pages, std::size_t page, const std::string& text) {
    return page < pages.size() && first_line(pages[page]).starts_with(text);
  };
  struct Case {
    std::string name;
    ReportDocument report;
    std::function<void(const std::vector<std::string>&)> check;
  };
  // A new page before each location leaves the first location on page 1, after the header. A new
  // page after each location adds a page that holds only the grand total. A new page before each
  // chargee puts the location's heading on the page of its first chargee. The last two cases hide
  // only the chargees' headings or only their subtotals.
  const Case cases[] = {
      {"a new page before each location, the first after the report header",
       with_layout(0, [](LevelLayout& l) { l.new_page_before = true; }),
       [&](const std::vector<std::string>& pages) {
         ASSERT_EQ(pages.size(), 2u);
         EXPECT_NE(pages[0].find("Location: Oslo"), std::string::npos);
         EXPECT_TRUE(starts(pages, 1, "Location: Bergen")) << pages[1];
       }},
      {"a new page after each location", with_layout(0, [](LevelLayout& l) { l.new_page_after = true; }),
       [&](const std::vector<std::string>& pages) {
         ASSERT_EQ(pages.size(), 3u);
         EXPECT_TRUE(starts(pages, 1, "Location: Bergen")) << pages[1];
         EXPECT_NE(pages[2].find("Grand total"), std::string::npos) << pages[2];
         EXPECT_EQ(pages[2].find("Location:"), std::string::npos) << pages[2];
       }},
      {"a new page before each chargee, a location's first with the location's heading",
       with_layout(1, [](LevelLayout& l) { l.new_page_before = true; }),
       [&](const std::vector<std::string>& pages) {
         ASSERT_EQ(pages.size(), 3u);
         EXPECT_TRUE(starts(pages, 1, "Chargee: Bj")) << pages[1];
         EXPECT_TRUE(starts(pages, 2, "Location: Bergen")) << pages[2];
         EXPECT_NE(pages[2].find("Chargee: <script>"), std::string::npos) << pages[2];
       }},
      {"no chargee headings", with_layout(1, [](LevelLayout& l) { l.header_shown = false; }),
       [](const std::vector<std::string>& pages) {
         EXPECT_EQ(pages[0].find("Chargee:"), std::string::npos);
         EXPECT_NE(pages[0].find("Location: Oslo"), std::string::npos);
         EXPECT_NE(pages[0].find("Total for Bj"), std::string::npos);
       }},
      {"no chargee subtotals", with_layout(1, [](LevelLayout& l) { l.footer_shown = false; }),
       [](const std::vector<std::string>& pages) {
         EXPECT_EQ(pages[0].find("Total for Bj"), std::string::npos);
         EXPECT_NE(pages[0].find("Chargee: Bj"), std::string::npos);
         EXPECT_NE(pages[0].find("Total for Oslo"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(pdf_pages(c.report));
  }

  // A figure on a page of its own, asked for before the one and after the other.
  ReportDocument report = calls_summary();
  // The bar chart asks for a new page after itself and the cross-tab for one before itself. So
  // page 2 starts with the trend and holds the table, and page 3 starts with the cross-tab and the
  // note.
  report.header_figures[0].new_page_after = true;
  report.footer_figures[0].new_page_before = true;
  const std::vector<std::string> pages = pdf_pages(report);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("Total Cost by Chargee\n"), std::string::npos) << pages[0];
  EXPECT_TRUE(starts(pages, 1, "Total Cost per day")) << pages[1];
  EXPECT_NE(pages[1].find("Grand total"), std::string::npos);
  EXPECT_TRUE(starts(pages, 2, "Total Cost by Chargee and Direction")) << pages[2];
  EXPECT_NE(pages[2].find("The map of this report"), std::string::npos);
}

// The first page of the PDF as pdftoppm paints it, one pixel a point.
struct Raster {
  // The pixels are stored row by row, three bytes each in red, green, blue order.
  int width = 0;
  int height = 0;
  std::string rgb;

  // Each channel may differ by up to 4 from the colour, so pixels close to the colour also match.
  // The cast to unsigned char reads bytes above 127 as positive even where char is signed.
  bool is(int x, int y, const std::array<int, 3>& colour) const {
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    for (std::size_t i = 0; i < 3; ++i)
      if (std::abs(static_cast<unsigned char>(rgb[at + i]) - colour[i]) > 4) return false;
    return true;
  }
};

Raster first_page_raster(const ReportDocument& report) {
  TempFolder folder;
  write_pdf(report, {}, folder / "report.pdf");
  // -r 72 gives one pixel per point. -f 1 -l 1 paints the first page only, and -singlefile names
  // the file page.ppm without a page number.
  run("pdftoppm -r 72 -f 1 -l 1 -singlefile " + quoted(folder / "report.pdf") + " " + quoted(folder / "page"));
  std::istringstream in(read_file(folder / "page.ppm"));
  Raster raster;
  std::string magic;
  int depth = 0;
  in >> magic >> raster.width >> raster.height >> depth;
  in.get();
  raster.rgb.assign(std::istreambuf_iterator<char>(in), {});
  // Anything but three bytes per pixel throws, so is() never reads past the buffer.
  if (magic != "P6" || raster.rgb.size() != static_cast<std::size_t>(raster.width * raster.height * 3))
    throw std::runtime_error("pdftoppm gave no picture");
  return raster;
}

// The fills of a chart's first three series.
constexpr std::array<int, 3> kFirstFill = {56, 110, 176};
constexpr std::array<int, 3> kSecondFill = {237, 143, 51};
constexpr std::array<int, 3> kThirdFill = {84, 163, 84};

// The horizontal bars of that colour from the top of the page down: the width of each.
std::vector<int> bar_widths(const Raster& raster, const std::array<int, 3>& colour) {
  // Rows are scanned from the top. Consecutive rows that hold the colour form one bar, whose width
  // is its longest run. Longest runs of 0, 200, 201, 0, 150 give widths {201, 150}.
  std::vector<int> widths;
  bool in_bar = false;
  for (int y = 0; y < raster.height; ++y) {
    int longest = 0;
    for (int x = 0, run = 0; x < raster.width; ++x) {
      run = raster.is(x, y, colour) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest > 0 && !in_bar) widths.push_back(0);
    in_bar = longest > 0;
    if (in_bar) widths.back() = std::max(widths.back(), longest);
  }
  return widths;
}

// The summary fixture with its figures replaced, so each chart test sees its figure alone, or the
// given ones, over the same table.
ReportDocument with_figures(std::vector<Figure> header, std::vector<Figure> footer = {}) {
  ReportDocument report = calls_summary();
  report.header_figures = std::move(header);
  report.footer_figures = std::move(footer);
  return report;
}

TEST(PdfWriter, DrawsABarPerGroupLargestFirstAndOthersLast) {
  Chart chart = bar_chart_of_cost();
  // The points are out of order and "Others" is not the smallest. The expected order is the rest
  // by size, largest first, then "Others" last, whatever its value.
  chart.points = {{"Bj\xC3\xB8rn Dahl", 100},
                  {"Others", 200},
                  {"Kari Holm", 400},
                  {"Pieter de Vries", 50},
                  {"\xC3\x85se N\xC3\xB8rby", 300}};
  const ReportDocument report = with_figures({{chart}});
  // Each bar as long as its value bears to the largest.
  const std::vector<int> widths = bar_widths(first_page_raster(report), kFirstFill);
  const std::vector<double> values = {400, 300, 100, 50, 200};
  ASSERT_EQ(widths.size(), values.size());
  // Each bar's width against the largest bar must match its value's share within 2 pixels: the 100
  // bar is a quarter of the 400 bar.
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_NEAR(widths[i], widths[0] * values[i] / values[0], 2) << "bar " << i;
  // Its label on the left and its value after it, in the same order down the page.
  const std::vector<Word> words = pdf_words(report);
  double above = 0;
  // Each bar's label (its first word), then the bare amount to the right of it on the same line,
  // each lower on the page than the one before.
  for (const auto& [label, value] : std::vector<std::pair<std::string, std::string>>{{"Kari", "400.00"},
                                                                                     {"\xC3\x85se", "300.00"},
                                                                                     {"Bj\xC3\xB8rn", "100.00"},
                                                                                     {"Pieter", "50.00"},
                                                                                     {"Others", "200.00"}}) {
    const std::vector<Word> found = words_of(words, label);
    const std::vector<Word> amounts = words_of(words, value);
    ASSERT_FALSE(found.empty() || amounts.empty()) << label;
    EXPECT_GT(found.front().top, above) << label;
    EXPECT_NEAR(amounts.front().top, found.front().top, 1) << label;
    EXPECT_GT(amounts.front().left, found.front().right) << label;
    above = found.front().top;
  }
}

TEST(PdfWriter, DrawsAChartOfManyBarsWithinItsPage) {
  // 120 points for both a bar chart and a pie, whose legend writes each label followed by ":".
  // Every label must stand once, on the chart's first page and clear of the page number.
  for (const ChartKind kind : {ChartKind::bar, ChartKind::pie}) {
    Chart chart = bar_chart_of_cost();
    chart.title = "Many groups";
    chart.kind = kind;
    chart.points.clear();
    char label[32];
    for (int i = 0; i < 120; ++i) {
      std::snprintf(label, sizeof label, "G%03d", i);
      chart.points.push_back({label, 1000.0 - i});
    }
    const std::vector<Word> words = pdf_words(with_figures({{chart}}));
    const Word number = words_of(words, "Page").front();  // at the same place on every page
    int page = 0;
    for (int i = 0; i < 120; ++i) {
      // The same buffer is reused for the search text, with the colon the pie's legend adds.
      std::snprintf(label, sizeof label, kind == ChartKind::bar ? "G%03d" : "G%03d:", i);
      const std::vector<Word> found = words_of(words, label);
      ASSERT_EQ(found.size(), 1u) << label;
      if (i == 0) page = found[0].page;
      EXPECT_EQ(found[0].page, page) << label << ": the chart is on one page";
      EXPECT_LT(found[0].bottom, number.top - 6) << label << " stands above the page number";
    }
    // The title's first word must be on the chart's page.
    EXPECT_EQ(words_of(words, "Many").at(0).page, page) << "the title with its chart";
  }
}

TEST(PdfWriter, DrawsAPieOfTheSharesOrBarsWhereSharesMeanNothing) {
  const Chart pie{"Calls by direction", ChartKind::pie,
                  "Direction",          "Records",
                  CellFormat::integer,  {{"Outbound", 500}, {"Inbound", 300}, {"Internal", 200}}};
  // The pixels of each of the first three fills are counted. A share of 500 in 1000 must cover
  // half the pie within 0.02, and the legend shows each share with one decimal.
  const Raster raster = first_page_raster(with_figures({{pie}}));
  std::array<double, 3> painted = {0, 0, 0};
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x)
      for (std::size_t i = 0; i < 3; ++i)
        if (raster.is(x, y, std::array{kFirstFill, kSecondFill, kThirdFill}[i])) ++painted[i];
  const double all = painted[0] + painted[1] + painted[2];
  ASSERT_GT(all, 10000) << "a pie of some size";
  EXPECT_NEAR(painted[0] / all, 0.5, 0.02);
  EXPECT_NEAR(painted[1] / all, 0.3, 0.02);
  EXPECT_NEAR(painted[2] / all, 0.2, 0.02);
  std::string text;
  for (const std::string& page : pdf_pages(with_figures({{pie}}))) text += page;
  for (const char* expected : {"Outbound: 500 (50.0 %)", "Inbound: 300 (30.0 %)", "Internal: 200 (20.0 %)"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  // A refund among the values, or nothing at all, makes no pie.
  for (const std::vector<ChartPoint>& points :
       {std::vector<ChartPoint>{{"Outbound", 500}, {"Refunds", -20}}, std::vector<ChartPoint>{{"Outbound", 0}}}) {
    // A negative value, or a total of zero, draws no pie: no area of the second fill and no share
    // text is expected.
    Chart bars = pie;
    bars.points = points;
    EXPECT_EQ(bar_widths(first_page_raster(with_figures({{bars}})), kSecondFill).size(), 0u);
    EXPECT_EQ(pdf_pages(with_figures({{bars}}))[0].find(" %)"), std::string::npos);
  }
}

TEST(PdfWriter, DrawsATrendOverItsPeriodsInTimeOrder) {
  // Five days and thirty days. The values are (d % 7) * 10, so they run 10, 20, 30, 40, 50, 60, 0
  // and so on.
  for (const int days : {5, 30}) {
    Chart trend{"Records per day", ChartKind::trend, "Day", "Records", CellFormat::integer, {}};
    for (int d = 1; d <= days; ++d) {
      char label[32];
      std::snprintf(label, sizeof label, "2026-11-%02d", d);
      trend.points.push_back({label, static_cast<double>(d % 7 * 10)});
    }
    const std::vector<Word> words = pdf_words(with_figures({{trend}}));
    // The periods stand on one line under the plot, left to right in time order, as many as
    // have room apart.
    const double title = words_of(words, "Records").front().top;  // the header's period stands above
    std::vector<Word> periods;
    std::copy_if(words.begin(), words.end(), std::back_inserter(periods),
                 [&](const Word& w) { return w.text.starts_with("2026-11-") && w.top > title; });
    ASSERT_GE(periods.size(), 5u) << days << " days";
    // Sorted by position from the left, the labels must also be in text order, which is time order
    // for these labels. They must not overlap and must share one line within half a point.
    std::sort(periods.begin(), periods.end(), [](const Word& a, const Word& b) { return a.left < b.left; });
    for (std::size_t i = 1; i < periods.size(); ++i) {
      EXPECT_LT(periods[i - 1].text, periods[i].text) << days << " days";
      EXPECT_LT(periods[i - 1].right, periods[i].left) << days << " days";
      EXPECT_NEAR(periods[i].top, periods[0].top, 0.5) << days << " days";
    }
    EXPECT_EQ(periods.front().text, "2026-11-01");
    // A few periods are columns with their values above them; a month is a line.
    const bool columns = !bar_widths(first_page_raster(with_figures({{trend}})), kFirstFill).empty();
    EXPECT_TRUE(columns) << "the columns, or the line's marks";
    // With five columns the value labels include 50. A month is a line, whose axis marks are 0,
    // 20, 40 and 60, so no "50" stands on its page.
    EXPECT_EQ(!words_of(words, "50").empty(), days == 5) << days << " days";  // the marks are 0, 20, 40, 60
  }
}

TEST(PdfWriter, PrintsACrossTabWithRowAndColumnTotals) {
  std::string text;
  for (const std::string& page : pdf_pages(with_figures({{cost_by_direction()}}))) text += page;
  const std::vector<std::string> lines = lines_of(text);
  // A row with no inbound cell shows only two amounts. The cells are rounded to cents, so 45.678
  // shows as EUR 45.68.
  const std::vector<std::vector<std::string>> expected = {
      {"Chargee", "Inbound", "Outbound", "Total"},
      {"\xC3\x85se N\xC3\xB8rby", "EUR 234.50", "EUR 1,000.00", "EUR 1,234.50"},
      {"Bj\xC3\xB8rn Dahl", "EUR 98.70", "EUR 98.70"},  // nothing inbound
      {"Kari Holm", "EUR 45.68", "EUR 12,300.00", "EUR 12,345.68"},
      {"Pieter de Vries", "EUR 0.50", "EUR 0.50"},
      {"Total", "EUR 280.68", "EUR 13,398.70", "EUR 13,679.38"},
  };
  std::size_t previous = 0;
  for (const std::vector<std::string>& row : expected) {
    const std::vector<std::size_t> found = lines_holding(lines, row);
    ASSERT_FALSE(found.empty()) << row.front() << "\n" << text;
    // The chargee names also stand in the summary table above, so the last matching line is the
    // cross-tab's.
    const std::size_t line = found.back();  // the chargee's last line: the one of the cross-tab
    EXPECT_GT(line, previous) << row.front();
    previous = line;
  }
  // The missing inbound cell stays empty: no row shows 98.70 three times.
  EXPECT_TRUE(lines_holding(lines, {"Bj\xC3\xB8rn Dahl", "EUR 98.70", "EUR 98.70", "EUR 98.70"}).empty());

  // A cross-tab longer than a page repeats its headings on each page it runs onto.
  CrossTab long_table = cost_by_direction();
  long_table.rows.clear();
  long_table.cells.clear();
  long_table.row_totals.clear();
  // 150 rows of the same cells; the column totals are left as they were, so the last page's totals
  // line keeps the original amounts.
  for (int r = 0; r < 150; ++r) {
    long_table.rows.push_back("Chargee " + std::to_string(r));
    long_table.cells.push_back({1.0, 2.0});
    long_table.row_totals.push_back(3.0);
  }
  const std::vector<std::string> pages = pdf_pages(with_figures({}, {{long_table}}));
  ASSERT_GE(pages.size(), 3u);
  // Every page after the first must repeat the captions line.
  for (std::size_t p = 1; p < pages.size(); ++p)
    EXPECT_FALSE(lines_holding(lines_of(pages[p]), {"Chargee", "Inbound", "Outbound", "Total"}).empty())
        << "page " << p + 1 << "\n"
        << pages[p];
  EXPECT_NE(pages.back().find("Chargee 149"), std::string::npos);
  EXPECT_FALSE(lines_holding(lines_of(pages.back()), {"Total", "EUR 280.68", "EUR 13,398.70"}).empty());

  // Columns that do not fit across the page follow in a further table of the same rows: every
  // amount is printed whole, the row totals in the last table.
  CrossTab wide = cost_by_direction();
  wide.columns.clear();
  wide.column_totals.clear();
  for (std::vector<std::optional<double>>& row : wide.cells) row.clear();
  // Twelve day columns. Row r holds 10000 * (r + 1) + c, so the first row's day 6 is EUR
  // 10,005.00. The column totals are 40000 + c, and the third row's total is set to 77777 so that
  // it can be found.
  for (int c = 0; c < 12; ++c) {
    wide.columns.push_back("Day " + std::to_string(c + 1));
    wide.column_totals.push_back(40000 + c);
    for (std::size_t r = 0; r < wide.rows.size(); ++r) wide.cells[r].push_back(10000 * (r + 1) + c);
  }
  wide.row_totals[2] = 77777;
  std::string wide_text;
  for (const std::string& page : pdf_pages(with_figures({}, {{wide}}))) wide_text += page;
  const std::vector<std::string> wide_lines = lines_of(wide_text);
  EXPECT_FALSE(lines_holding(wide_lines, {"Total Cost by Chargee and Direction (continued)"}).empty()) << wide_text;
  // Each amount must stand once in full, beside its row name or on the "Total" line, in whichever
  // part of the table the column falls.
  for (int c = 0; c < 12; ++c) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "EUR 10,0%02d.00", c);
    EXPECT_EQ(lines_holding(wide_lines, {"\xC3\x85se N\xC3\xB8rby", amount}).size(), 1u) << amount << "\n" << wide_text;
    std::snprintf(amount, sizeof amount, "EUR 40,0%02d.00", c);
    EXPECT_EQ(lines_holding(wide_lines, {"Total", amount}).size(), 1u) << amount;
  }
  EXPECT_EQ(lines_holding(wide_lines, {"Kari Holm", "EUR 77,777.00"}).size(), 1u) << "the row total, once";
  // The fourth row's cells are 40000 + c, so its day 1 amount equals the day 1 column total.
  // Finding it beside the full name shows the longest name is printed whole.
  EXPECT_EQ(lines_holding(wide_lines, {"Pieter de Vries", "EUR 40,000.00"}).size(), 1u) << "the longest name whole";
}

TEST(PdfWriter, MarksTheValueAxisInRoundStepsOfItsFormat) {
  struct Case {
    CellFormat format;
    std::vector<double> values;
    std::vector<std::string> marks;
  };
  // Marks go in round steps of the format. Durations up to 45296 s (about 12.6 h) step by 6 hours.
  // A negative value puts a mark below zero, such as -500.00 for -300.
  const Case cases[] = {
      {CellFormat::duration, {45296, 3725}, {"0:00:00", "6:00:00", "12:00:00", "18:00:00"}},
      {CellFormat::duration, {200, 50}, {"0:00:00", "0:01:00", "0:04:00"}},
      {CellFormat::integer, {3, 1}, {"0", "1", "3"}},
      {CellFormat::money, {1234.5, -300}, {"-500.00", "0.00", "500.00", "1,500.00"}},
  };
  for (const Case& c : cases) {
    Chart chart{"Values", ChartKind::bar, "Chargee", "Value", c.format, {}};
    for (const double value : c.values) chart.points.push_back({"Group", value});
    ReportDocument report = with_figures({{chart}});
    // Without groups and totals, no word of the summary table can match a mark by chance.
    report.groups.clear();
    report.totals.clear();
    const std::vector<Word> words = pdf_words(report);
    for (const std::string& mark : c.marks) EXPECT_FALSE(words_of(words, mark).empty()) << mark;
  }
}

TEST(PdfWriter, DrawsAChartWithAValueThatIsNoNumber) {
  for (const ChartKind kind : {ChartKind::bar, ChartKind::pie, ChartKind::trend}) {
    // One finite value, a NaN and an infinity, drawn in each kind of chart.
    const Chart chart{"Values",
                      kind,
                      "Chargee",
                      "Value",
                      CellFormat::money,
                      {{"2026-11-01", 10},
                       {"2026-11-02", std::numeric_limits<double>::quiet_NaN()},
                       {"2026-11-03", std::numeric_limits<double>::infinity()}}};
    TempFolder folder;
    write_pdf(with_figures({{chart}}), {}, folder / "report.pdf");
    // stderr is merged into the captured output, so any complaint pdftoppm prints while painting
    // makes the output non-empty and fails the check.
    EXPECT_EQ(run("pdftoppm -r 20 " + quoted(folder / "report.pdf") + " " + quoted(folder / "page") + " 2>&1"), "")
        << "the page paints without complaint";
  }
}

}  // namespace
}  // namespace corvane::jobs
