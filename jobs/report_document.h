#pragma once

// A rendered report as the file writers take it: its title and header lines, the groups of
// its levels with their footers, the detail rows, and the grand totals. The runner builds
// it from the task's settings and the records; the writers (PDF, XLSX, CSV, HTML) only lay
// it out, so every format shows the same numbers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/database.h"
#include "definition/export_formats.h"

namespace corvane::jobs {

// How a value is shown.
enum class CellFormat {
  text,      // as it stands
  datetime,  // "2009-01-31 14:05:00"
  duration,  // seconds, shown "h:mm:ss"
  integer,   // a whole number
  bytes,     // a whole number of bytes
  money,     // two decimals
  decimal,   // up to four decimals, for averages
};

// A cell holds a value of the database's kinds: nothing, a whole number, a decimal, a text
// or a date and time.
using Cell = data::Value;

// A column of the detail table.
struct Column {
  std::string caption;
  int width = 12;  // in characters, as the template gives it
  CellFormat format = CellFormat::text;
};

// One summary of a group footer or of the grand totals: "Sum of Cost" and its value.
struct Summary {
  std::string caption;
  CellFormat format = CellFormat::text;
  Cell value;
};

// A run of detail rows in the report's spool file: where its first row starts and how many
// rows follow.
struct SpoolRange {
  std::uint64_t offset = 0;
  std::int64_t rows = 0;
};

// Detail rows that wait in the spool file until a writer reads them. A group whose name
// stands for several values of the records (an empty field and a missing one both shown
// "(None)") has a range for each.
struct SpooledRows {
  std::vector<SpoolRange> ranges;
  std::int64_t shown = 0;  // the rows shown, from the start of the ranges: the detail limit may cut them
};

class RowSpool;

// A group of one level: its name (the value of the level's field, or "OTHERS" for the
// groups a top-N setting folded together), the groups of the next level, or, at the last
// level, the detail rows; and its footer's summaries. The detail rows are held in `rows`, or
// wait in the document's spool, or both: the held ones come first.
struct Group {
  std::string name;
  std::vector<Group> children;
  std::vector<std::vector<Cell>> rows;  // each row has one cell per column of the document
  std::vector<Summary> summaries;
  SpooledRows spooled;
};

// How a group level is laid out, from its group header and footer sections as the template
// and the task's Sections settings give them.
struct LevelLayout {
  bool header_shown = true;     // the group's heading is printed
  bool footer_shown = true;     // its subtotal row is printed
  bool keep_together = false;   // a group is not split over pages where it fits on one
  bool new_page_before = false;  // each group starts a page
  bool new_page_after = false;   // the next thing after each group starts a page
};

// A chart a template's CHART section draws.
enum class ChartKind {
  bar,    // a level's largest groups by a summary: the ten largest and "Others"
  pie,    // the same as shares of the whole
  trend,  // a summary per day, week or month over the report's period, in time order
};

struct ChartPoint {
  std::string label;  // the group's name, "Others", or the period ("2026-11-03", "2026-W45", "2026-11")
  double value = 0;
};

struct Chart {
  std::string title;  // "Total Cost by Chargee", "Records per day"
  ChartKind kind = ChartKind::bar;
  std::string category_caption;  // the level's caption, or "Day", "Week", "Month"
  std::string value_caption;     // the summary's caption, "Total Cost"
  CellFormat format = CellFormat::decimal;  // of the values
  std::vector<ChartPoint> points;
};

// A CROSS-TAB section: a summary over the groups of two fields, with the row and column totals.
struct CrossTab {
  std::string title;           // "Total Cost by Chargee and Direction"
  std::string row_caption;     // "Chargee"
  std::string column_caption;  // "Direction"
  std::string value_caption;   // "Total Cost"
  CellFormat format = CellFormat::decimal;
  std::vector<std::string> rows;     // in order of their names
  std::vector<std::string> columns;  // in order of their names
  // cells[r][c]: the summary of the records of row r and column c; empty where there are none.
  std::vector<std::vector<std::optional<double>>> cells;
  std::vector<double> row_totals;     // one per row
  std::vector<double> column_totals;  // one per column
  double total = 0;
};

// What a chart, cross-tab or map section of the report header or footer shows, in the order
// of the template's sections. A section a writer cannot draw (a map) is a note: one line that
// says so rather than a gap.
struct Figure {
  std::variant<Chart, CrossTab, std::string> content;
  bool new_page_before = false;
  bool new_page_after = false;
};

struct ReportDocument {
  std::string title;
  std::vector<std::string> header_lines;  // the report header: period, selection, run date
  std::string page_header;                // printed at the top of every page
  std::vector<std::string> level_captions;  // the caption of each group level, first level first
  std::vector<Column> columns;            // the detail table; empty when details are not shown
  std::vector<Group> groups;              // the first level's groups, in report order
  std::vector<std::vector<Cell>> rows;    // the detail rows of a report without levels
  SpooledRows spooled_rows;               // and those of them that wait in the spool
  std::vector<Summary> totals;            // the grand totals of the report footer
  std::vector<std::string> footer_lines;  // further lines of the report footer
  // The layout of each level, first level first; a level without an entry takes the defaults.
  std::vector<LevelLayout> level_layouts;
  // The charts, cross-tabs and notes of the report header (printed after the header lines,
  // before the groups) and of the report footer (after the grand totals).
  std::vector<Figure> header_figures;
  std::vector<Figure> footer_figures;
  // The currency amounts are shown with ("EUR", "€"); empty: none ([Reports] Currency).
  std::string currency;
  // The file the spooled rows are read back from; empty when every row is held. The writers
  // read through it, one at a time.
  std::shared_ptr<RowSpool> spool;
};

// The formatting options of the task's export settings.
struct FormatOptions {
  int lines_per_page = 60;  // a PDF page holds at most this many lines, fewer when the page is full first
  std::string field_delimiter = ",";
  std::string string_delimiter = "\"";
  bool html_page_navigator = true;
  bool html_separated_pages = true;
};

// The files the runner writes.
using FileFormat = definition::FileFormat;

// The text of a cell in its format, plain, as the data files (CSV) write it: "1234.50",
// "12:05:09".
std::string cell_text(const Cell& cell, CellFormat format);
// The text of a cell as a reader sees it on a page (PDF, HTML): amounts with thousands
// separators, two decimals and the currency ("EUR 1,234.50"), counts and bytes with thousands
// separators, durations h:mm:ss, decimals with separators; texts and dates as cell_text.
std::string display_text(const Cell& cell, CellFormat format, std::string_view currency);
// A number as display_text shows it in that format.
std::string display_number(double value, CellFormat format, std::string_view currency);

// Each writer writes the whole document to `path`, which the runner gives as a temporary
// name in the destination folder and renames when the writer has returned. The writers write
// as they walk the document, reading spooled rows as they come to them, so that neither the
// rows nor the file are ever held whole. A writer that fails throws std::runtime_error with a
// text that says why.
void write_pdf(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path);
void write_xlsx(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path);
// CSV, tab-separated and character-separated values; the delimiters come from the options
// for the last, and are "," / "\"" and tab / none for the first two.
void write_delimited(const ReportDocument& report, FileFormat format, const FormatOptions& options,
                     const std::filesystem::path& path);
void write_html(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path);

}  // namespace corvane::jobs
