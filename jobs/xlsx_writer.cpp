// The report as a workbook. Its first sheet holds the title and the header lines on top and
// below them one table whose columns are, left to right: one column per group level (the names
// of a row's groups), the detail columns, and one column per summary caption. A detail row
// fills the first two parts; the footer row of a group ("Total Oslo" in the column of its
// level) and the grand total row fill the summary columns. Without detail columns the innermost
// groups are the rows and carry their own summaries, and only the outer groups get footer rows.
// The table's heading row stays in view (frozen panes), carries a filter and is repeated on
// each printed page; the printed pages break where the levels' layouts ask for a new page.
//
// Numbers stay numbers so that the sheet can be summed and sorted, stored as the other formats
// show them: amounts rounded to the cent, counts whole, dates as Excel dates, and durations as
// fractions of a day shown "[h]:mm:ss" so that they add up to hours like the other formats
// show them. Every numeric column has its number format: thousands separators, and amounts
// with the report's currency.
//
// Each chart of the report header and footer is a native chart on a chart sheet of its own,
// drawn from its figures on the "Chart data" sheet; each cross-tab is a sheet of its own with
// its row and column totals; a section that cannot be drawn is a line of the first sheet.

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/report_document.h"
#include "jobs/report_walk.h"

namespace corvane::jobs {
namespace {

inline constexpr std::size_t kFormatCount = static_cast<std::size_t>(CellFormat::decimal) + 1;

// The Excel number format of each cell format, in the order of CellFormat. Amounts take theirs
// from the currency (money_number_format).
inline constexpr std::array<const char*, kFormatCount> kNumberFormats = {
    nullptr,                // text
    "yyyy-mm-dd hh:mm:ss",  // datetime
    "[h]:mm:ss",            // duration
    "#,##0",                // integer
    "#,##0",                // bytes
    "#,##0.00",             // money
    "#,##0.00##",           // decimal: up to the four decimals the other formats show
};

inline constexpr double kSecondsPerDay = 86400;
inline constexpr double kMaxColumnWidth = 60;
inline constexpr std::string_view kReportSheet = "Report";
inline constexpr std::string_view kChartDataSheet = "Chart data";
inline constexpr std::string_view kCrossTabTotalText = "Total";
// Excel's limit on the length of a sheet's name, in UTF-16 units.
inline constexpr std::size_t kSheetNameMax = 31;
// The currency is left out of the number format past this length; a format holds 127 bytes.
inline constexpr std::size_t kCurrencyMax = 24;

// The Excel chart of each kind of chart, in the order of ChartKind: a bar chart's bars lie
// across so that long group names stay readable, and a trend is a line.
inline constexpr std::array<std::uint8_t, 3> kChartTypes = {LXW_CHART_BAR, LXW_CHART_PIE, LXW_CHART_LINE};
static_assert(kChartTypes.size() == static_cast<std::size_t>(ChartKind::trend) + 1);

enum class Weight { regular, bold };

// The format of amounts: the currency before the number, as the pages show it, negative
// amounts with the sign after the currency ("EUR -1,234.50"). A quote cannot stand inside the
// quoted currency, so it is left out.
std::string money_number_format(std::string_view currency) {
  std::string quoted;
  for (char c : currency)
    if (c != '"') quoted += c;
  if (quoted.empty() || quoted.size() > kCurrencyMax)
    return kNumberFormats[static_cast<std::size_t>(CellFormat::money)];
  quoted = "\"" + quoted + " \"";
  return quoted + "#,##0.00;" + quoted + "-#,##0.00";
}

// The number a cell of that format stores: what the other formats print, so that the sheet
// never holds 571.9649999999999 where the page says 571.97. Nothing for a number that is not
// finite.
std::optional<double> stored_number(double value, CellFormat format) {
  if (!std::isfinite(value)) return std::nullopt;
  switch (format) {
    case CellFormat::duration:
      return static_cast<double>(std::llround(value)) / kSecondsPerDay;
    case CellFormat::integer:
    case CellFormat::bytes:
      return static_cast<double>(std::llround(value));
    case CellFormat::money:
    case CellFormat::decimal: {
      // The rounding of the data files, read back, so that every format agrees to the digit.
      const std::string text = cell_text(value, format);
      double rounded = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rounded);
      if (error != std::errc() || end != text.data() + text.size()) return value;
      return rounded;
    }
    case CellFormat::datetime:
    case CellFormat::text:
      break;
  }
  return value;
}

// A sheet name Excel accepts, made from a title: without the characters it forbids, without
// apostrophes at either end, at most `units_max` UTF-16 units cut at a character's boundary;
// empty when nothing of the title is left.
std::string sheet_name_of(std::string_view title, std::size_t units_max = kSheetNameMax) {
  std::string name;
  std::size_t units = 0;
  for (std::size_t i = 0; i < title.size();) {
    const auto lead = static_cast<unsigned char>(title[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string_view character = title.substr(i, length);
    i += length;
    if (length == 1 && (lead < 0x20 || std::string_view("[]:*?/\\").find(title[i - 1]) != std::string_view::npos))
      continue;
    const std::size_t width = length == 4 ? 2 : 1;
    if (units + width > units_max) break;
    units += width;
    name += character;
  }
  const std::size_t first = name.find_first_not_of("' ");
  if (first == std::string::npos) return "";
  name.erase(0, first);
  name.erase(name.find_last_not_of("' ") + 1);
  return name;
}

// The names of the workbook's sheets, unique without regard to letter case as Excel wants.
class SheetNames {
 public:
  // The name of a new sheet: its title as a sheet name, numbered where another sheet has it
  // already, or `fallback` and a number where nothing of the title is usable.
  std::string take(std::string_view title, std::string_view fallback) {
    std::string base = sheet_name_of(title);
    if (base.empty() || folded(base) == "history") base = std::string(fallback) + " " + std::to_string(++fallbacks_);
    std::string name = base;
    for (int n = 2; used_.count(folded(name)); ++n) {
      const std::string suffix = " (" + std::to_string(n) + ")";
      name = sheet_name_of(base, kSheetNameMax - suffix.size()) + suffix;
    }
    used_.insert(folded(name));
    return name;
  }

 private:
  static std::string folded(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
  }

  std::set<std::string> used_;
  int fallbacks_ = 0;
};

struct WorkbookDeleter {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

// The workbook in constant-memory mode: each row goes to a temporary file in `temp_folder`
// once a later row is begun, so a sheet of a million rows never sits in memory. Rows must
// then be written top to bottom, which the walk of the report does.
lxw_workbook* new_workbook(const std::filesystem::path& path, const std::string& temp_folder) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = temp_folder.empty() ? nullptr : const_cast<char*>(temp_folder.c_str());
  return workbook_new_opt(path.c_str(), &options);
}

// The charts and cross-tabs of the report, header first, each with the sheet that shows it.
struct ChartSheet {
  const Chart* chart = nullptr;
  lxw_chartsheet* sheet = nullptr;
};

struct CrossTabSheet {
  const CrossTab* cross_tab = nullptr;
  lxw_worksheet* sheet = nullptr;
};

class XlsxReport {
 public:
  XlsxReport(const ReportDocument& report, const std::filesystem::path& path)
      : report_(report),
        path_(path),
        // The rows wait beside the file, on its disk, rather than in a temporary folder that
        // may be held in memory.
        temp_folder_(path.parent_path().string()),
        workbook_(new_workbook(path, temp_folder_)),
        levels_(report.level_captions.size()),
        summaries_(summary_columns(report, SummaryScope::all_groups_and_totals)),
        money_format_(money_number_format(report.currency)) {
    if (!workbook_) throw std::runtime_error("Cannot start the workbook " + path_.string() + ": out of memory");
    add_sheets();
    for (std::size_t f = 0; f < kFormatCount; ++f) {
      for (Weight weight : {Weight::regular, Weight::bold}) {
        lxw_format* format = workbook_add_format(workbook_.get());
        const char* number_format =
            f == static_cast<std::size_t>(CellFormat::money) ? money_format_.c_str() : kNumberFormats[f];
        if (number_format) format_set_num_format(format, number_format);
        if (weight == Weight::bold) format_set_bold(format);
        formats_[f][static_cast<std::size_t>(weight)] = format;
      }
    }
    title_format_ = workbook_add_format(workbook_.get());
    format_set_bold(title_format_);
    format_set_font_size(title_format_, 14);
    heading_format_ = workbook_add_format(workbook_.get());
    format_set_bold(heading_format_);
    format_set_bottom(heading_format_, LXW_BORDER_THIN);
  }

  void write() {
    lxw_doc_properties properties{};
    properties.title = const_cast<char*>(report_.title.c_str());
    check(workbook_set_properties(workbook_.get(), &properties));
    set_print_marks();
    set_widths();

    write_string(row_++, 0, report_.title, title_format_);
    for (const std::string& line : report_.header_lines) write_string(row_++, 0, line, nullptr);
    write_notes(report_.header_figures);
    ++row_;
    const lxw_row_t heading_row = row_;
    write_headings();
    if (has_no_records(report_)) write_string(row_++, 0, kNoRecordsText, nullptr);
    write_details([&](const RowVisit& visit) { for_each_ungrouped_row(report_, visit); }, {});
    GroupNames names;
    for (const Group& group : report_.groups) write_group(group, 0, names);
    set_filter(heading_row);
    write_totals();
    set_page_breaks();
    write_notes(report_.footer_figures);

    write_charts();
    for (const CrossTabSheet& cross_tab : cross_tabs_) write_cross_tab(*cross_tab.cross_tab, cross_tab.sheet);

    // workbook_close frees the workbook whatever it returns.
    const lxw_error closed = workbook_close(workbook_.release());
    check(closed);
  }

 private:
  // The sheets in the order their tabs show: the report, then each chart and cross-tab in the
  // order of the template's sections, then the data the charts are drawn from.
  void add_sheets() {
    sheet_ = add_worksheet(names_.take(kReportSheet, kReportSheet));
    for (const std::vector<Figure>* figures : {&report_.header_figures, &report_.footer_figures}) {
      for (const Figure& figure : *figures) {
        if (const auto* chart = std::get_if<Chart>(&figure.content)) {
          // A chart without points (no records were selected) has nothing to draw.
          if (chart->points.empty()) continue;
          const std::string name = names_.take(chart->title, "Chart");
          lxw_chartsheet* sheet = workbook_add_chartsheet(workbook_.get(), name.c_str());
          if (!sheet) throw std::runtime_error("Cannot add the chart sheet " + name + " to " + path_.string());
          charts_.push_back({chart, sheet});
        } else if (const auto* cross_tab = std::get_if<CrossTab>(&figure.content)) {
          cross_tabs_.push_back({cross_tab, add_worksheet(names_.take(cross_tab->title, "Cross-tab"))});
        }
      }
    }
    if (charts_.empty()) return;
    // The chart data sheet alone is kept in memory, which its few rows allow: the workbook
    // then stores with each chart the values and names it shows, so that a reader that does
    // not recalculate (a preview, a converter) draws it too, and its categories as texts.
    workbook_->options.constant_memory = LXW_FALSE;
    chart_data_name_ = names_.take(kChartDataSheet, kChartDataSheet);
    chart_data_ = add_worksheet(chart_data_name_);
    workbook_->options.constant_memory = LXW_TRUE;
  }

  lxw_worksheet* add_worksheet(const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_.get(), name.c_str());
    if (!sheet) throw std::runtime_error("Cannot add the worksheet " + name + " to the workbook " + path_.string());
    return sheet;
  }

  lxw_col_t first_detail_column() const { return column(levels_); }
  lxw_col_t first_summary_column() const { return column(levels_ + report_.columns.size()); }
  lxw_col_t last_table_column() const {
    const std::size_t count = levels_ + report_.columns.size() + summaries_.size();
    return column(count == 0 ? 0 : count - 1);
  }

  static lxw_col_t column(std::size_t index) {
    if (index > LXW_COL_MAX - 1) throw std::runtime_error("The report has more columns than a worksheet holds");
    return static_cast<lxw_col_t>(index);
  }

  lxw_format* format_of(CellFormat format, Weight weight) const {
    return formats_[static_cast<std::size_t>(format)][static_cast<std::size_t>(weight)];
  }

  const LevelLayout& layout(std::size_t level) const {
    static const LevelLayout kDefault;
    return level < report_.level_layouts.size() ? report_.level_layouts[level] : kDefault;
  }

  // A printed page ends before the next row where a group's layout says so, unless the page
  // holds no row of the table yet; Excel keeps at most 1023 breaks.
  void break_page() {
    if (row_ <= first_table_row_ || (!breaks_.empty() && breaks_.back() == row_)) return;
    if (breaks_.size() < LXW_BREAKS_MAX) breaks_.push_back(row_);
  }

  void set_page_breaks() {
    if (breaks_.empty()) return;
    breaks_.push_back(0);  // the end of the list
    check(worksheet_set_h_pagebreaks(sheet_, breaks_.data()));
  }

  void check(lxw_error error) const {
    if (error != LXW_NO_ERROR)
      throw std::runtime_error("Cannot write the workbook " + path_.string() + ": " + lxw_strerror(error));
  }

  void write_string(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format* format) {
    if (text.empty()) return;
    check(worksheet_write_string(sheet, row, col, std::string(text).c_str(), format));
  }

  void write_string(lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format* format) {
    write_string(sheet_, row, col, text, format);
  }

  void write_number(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double value, CellFormat format,
                    Weight weight) {
    const std::optional<double> number = stored_number(value, format);
    if (number) check(worksheet_write_number(sheet, row, col, *number, format_of(format, weight)));
  }

  void write_cell(lxw_row_t row, lxw_col_t col, const Cell& cell, CellFormat format, Weight weight) {
    if (std::holds_alternative<data::Null>(cell)) return;
    if (const auto* text = std::get_if<std::string>(&cell)) {
      write_string(row, col, *text, format_of(CellFormat::text, weight));
      return;
    }
    if (const auto* moment = std::get_if<data::DateTime>(&cell)) {
      check(worksheet_write_number(sheet_, row, col, moment->day_serial(), format_of(CellFormat::datetime, weight)));
      return;
    }
    const double number = std::holds_alternative<std::int64_t>(cell) ? static_cast<double>(std::get<std::int64_t>(cell))
                                                                     : std::get<double>(cell);
    write_number(sheet_, row, col, number, format, weight);
  }

  // A printed sheet carries the page header and the page numbers as the printed report does.
  // Excel limits the header to 255 characters and reads '&' as the start of a code.
  void set_print_marks() {
    std::string header = "&L";
    for (char c : report_.page_header) header += c == '&' ? std::string("&&") : std::string(1, c);
    if (!report_.page_header.empty() && header.size() <= 255) check(worksheet_set_header(sheet_, header.c_str()));
    check(worksheet_set_footer(sheet_, "&CPage &P of &N"));
  }

  // The sections of the header or footer that the workbook cannot show as a sheet: one line each.
  void write_notes(const std::vector<Figure>& figures) {
    for (const Figure& figure : figures)
      if (const auto* note = std::get_if<std::string>(&figure.content)) write_string(row_++, 0, *note, nullptr);
  }

  void write_headings() {
    for (std::size_t level = 0; level < levels_; ++level)
      write_string(row_, column(level), report_.level_captions[level], heading_format_);
    for (std::size_t i = 0; i < report_.columns.size(); ++i)
      write_string(row_, column(first_detail_column() + i), report_.columns[i].caption, heading_format_);
    for (std::size_t i = 0; i < summaries_.size(); ++i)
      write_string(row_, column(first_summary_column() + i), summaries_[i].caption, heading_format_);
    worksheet_freeze_panes(sheet_, row_ + 1, 0);
    // A printed page repeats the headings over its part of the table.
    check(worksheet_repeat_rows(sheet_, row_, row_));
    ++row_;
    first_table_row_ = row_;
  }

  // A filter on the table's heading row, over its rows down to the last group's footer: the
  // grand total stays below it, out of the sorting.
  void set_filter(lxw_row_t heading_row) {
    if (row_ <= heading_row + 1 || has_no_records(report_)) return;
    check(worksheet_autofilter(sheet_, heading_row, 0, row_ - 1, last_table_column()));
  }

  void write_names(const GroupNames& names) {
    for (std::size_t level = 0; level < names.size(); ++level) write_string(row_, column(level), names[level], nullptr);
  }

  // The detail rows that `rows` hands over, one sheet row each.
  void write_details(const std::function<void(const RowVisit&)>& rows, const GroupNames& names) {
    if (report_.columns.empty()) return;
    rows([&](const std::vector<Cell>& cells) {
      write_names(names);
      for (std::size_t i = 0; i < report_.columns.size() && i < cells.size(); ++i)
        write_cell(row_, column(first_detail_column() + i), cells[i], report_.columns[i].format, Weight::regular);
      ++row_;
    });
  }

  void write_summaries(const std::vector<Summary>& summaries, Weight weight) {
    for (std::size_t i = 0; i < summaries_.size(); ++i) {
      const Summary* summary = find_summary(summaries, summaries_[i].caption);
      if (summary) write_cell(row_, column(first_summary_column() + i), summary->value, summary->format, weight);
    }
  }

  void write_group(const Group& group, std::size_t level, GroupNames& names) {
    if (layout(level).new_page_before) break_page();
    names.push_back(group.name);
    if (report_.columns.empty() && group.children.empty()) {
      // The innermost group is itself the row of a report without details.
      write_names(names);
      write_summaries(group.summaries, Weight::regular);
      ++row_;
    } else {
      write_details([&](const RowVisit& visit) { for_each_row(report_, group, visit); }, names);
      for (const Group& child : group.children) write_group(child, level + 1, names);
      if (layout(level).footer_shown) {
        write_string(row_, column(level), "Total " + group.name, format_of(CellFormat::text, Weight::bold));
        write_summaries(group.summaries, Weight::bold);
        ++row_;
      }
    }
    names.pop_back();
    if (layout(level).new_page_after) break_page();
  }

  void write_totals() {
    if (!report_.totals.empty()) {
      write_string(row_, 0, kGrandTotalText, format_of(CellFormat::text, Weight::bold));
      write_summaries(report_.totals, Weight::bold);
      ++row_;
    }
    if (report_.footer_lines.empty()) return;
    ++row_;
    for (const std::string& line : report_.footer_lines) write_string(row_++, 0, line, nullptr);
  }

  // Widths in characters, as the template gives the detail columns; at least as wide as the
  // caption and the text a format shows, so that no value is shown as "####".
  void set_widths() {
    const auto set = [&](std::size_t index, double width, CellFormat format) {
      if (format == CellFormat::datetime) width = std::max(width, 19.0);
      if (format == CellFormat::money) width = std::max(width, 12.0 + static_cast<double>(report_.currency.size()));
      width = std::min(width + 1, kMaxColumnWidth);
      check(worksheet_set_column(sheet_, column(index), column(index), width, nullptr));
    };
    for (std::size_t level = 0; level < levels_; ++level)
      set(level, std::max<double>(16, report_.level_captions[level].size()), CellFormat::text);
    for (std::size_t i = 0; i < report_.columns.size(); ++i) {
      const Column& c = report_.columns[i];
      set(first_detail_column() + i, std::max<double>(c.width, c.caption.size()), c.format);
    }
    for (std::size_t i = 0; i < summaries_.size(); ++i)
      set(first_summary_column() + i, std::max<double>(12, summaries_[i].caption.size()), summaries_[i].format);
  }

  // Each chart's figures as a small table of the chart data sheet (its title, the captions,
  // one row per point), and the chart drawn from them on its own sheet. The chart takes its
  // title and names from the table's cells, so that no text of the report is read as a formula.
  void write_charts() {
    if (charts_.empty()) return;
    const char* data = chart_data_name_.c_str();
    check(worksheet_set_column(chart_data_, 0, 0, 30, nullptr));
    check(worksheet_set_column(chart_data_, 1, 1, 16, nullptr));
    lxw_row_t row = 0;
    for (const ChartSheet& sheet : charts_) {
      const Chart& chart = *sheet.chart;
      const lxw_row_t title_row = row++;
      const lxw_row_t caption_row = row++;
      write_string(chart_data_, title_row, 0, chart.title, title_format_);
      write_string(chart_data_, caption_row, 0, chart.category_caption, heading_format_);
      write_string(chart_data_, caption_row, 1, chart.value_caption, heading_format_);
      const lxw_row_t first = row;
      for (const ChartPoint& point : chart.points) {
        write_string(chart_data_, row, 0, point.label, nullptr);
        write_number(chart_data_, row, 1, point.value, chart.format, Weight::regular);
        ++row;
      }
      const lxw_row_t last = row - 1;
      ++row;

      lxw_chart* drawn = workbook_add_chart(workbook_.get(), kChartTypes[static_cast<std::size_t>(chart.kind)]);
      if (!drawn) throw std::runtime_error("Cannot add the chart " + chart.title + " to " + path_.string());
      lxw_chart_series* series = chart_add_series(drawn, nullptr, nullptr);
      if (!series) throw std::runtime_error("Cannot add the series of the chart " + chart.title);
      chart_series_set_categories(series, data, first, 0, last, 0);
      chart_series_set_values(series, data, first, 1, last, 1);
      chart_series_set_name_range(series, data, caption_row, 1);
      if (!chart.title.empty()) chart_title_set_name_range(drawn, data, title_row, 0);
      const char* number_format = chart.format == CellFormat::money
                                      ? money_format_.c_str()
                                      : kNumberFormats[static_cast<std::size_t>(chart.format)];
      if (chart.kind == ChartKind::pie) {
        // Each slice says its share; the legend names the slices.
        chart_series_set_labels(series);
        chart_series_set_labels_options(series, LXW_FALSE, LXW_FALSE, LXW_FALSE);
        chart_series_set_labels_percentage(series);
        chart_legend_set_position(drawn, LXW_CHART_LEGEND_RIGHT);
      } else {
        // A bar chart's categories run down its vertical axis: the largest group, which comes
        // first, is shown on top. A trend runs left to right in time order.
        lxw_chart_axis* categories = chart.kind == ChartKind::bar ? drawn->y_axis : drawn->x_axis;
        lxw_chart_axis* values = chart.kind == ChartKind::bar ? drawn->x_axis : drawn->y_axis;
        if (chart.kind == ChartKind::bar) chart_axis_set_reverse(categories);
        if (!chart.category_caption.empty()) chart_axis_set_name_range(categories, data, caption_row, 0);
        if (!chart.value_caption.empty()) chart_axis_set_name_range(values, data, caption_row, 1);
        if (number_format) chart_axis_set_num_format(values, number_format);
        chart_legend_set_position(drawn, LXW_CHART_LEGEND_NONE);
      }
      check(chartsheet_set_chart(sheet.sheet, drawn));
    }
  }

  // The cross-tab's title, the column field's caption above its column names, and below them
  // one row per row name with its cells and its total; the last row holds the column totals
  // and the whole total. The headings stay in view.
  void write_cross_tab(const CrossTab& cross_tab, lxw_worksheet* sheet) {
    const Weight bold = Weight::bold;
    const CellFormat format = cross_tab.format;
    const lxw_col_t total_column = column(cross_tab.columns.size() + 1);
    check(worksheet_set_column(sheet, 0, 0, std::max<double>(20, cross_tab.row_caption.size() + 1), nullptr));
    check(worksheet_set_column(sheet, 1, total_column, 14 + static_cast<double>(report_.currency.size()), nullptr));
    write_string(sheet, 0, 0, cross_tab.title, title_format_);
    write_string(sheet, 1, 0, cross_tab.value_caption, nullptr);
    write_string(sheet, 1, 1, cross_tab.column_caption, format_of(CellFormat::text, bold));
    write_string(sheet, 2, 0, cross_tab.row_caption, heading_format_);
    for (std::size_t c = 0; c < cross_tab.columns.size(); ++c)
      write_string(sheet, 2, column(c + 1), cross_tab.columns[c], heading_format_);
    write_string(sheet, 2, total_column, kCrossTabTotalText, heading_format_);
    worksheet_freeze_panes(sheet, 3, 1);

    lxw_row_t row = 3;
    for (std::size_t r = 0; r < cross_tab.rows.size(); ++r, ++row) {
      write_string(sheet, row, 0, cross_tab.rows[r], nullptr);
      for (std::size_t c = 0; c < cross_tab.columns.size(); ++c) {
        if (r < cross_tab.cells.size() && c < cross_tab.cells[r].size() && cross_tab.cells[r][c])
          write_number(sheet, row, column(c + 1), *cross_tab.cells[r][c], format, Weight::regular);
      }
      if (r < cross_tab.row_totals.size())
        write_number(sheet, row, total_column, cross_tab.row_totals[r], format, bold);
    }
    write_string(sheet, row, 0, kCrossTabTotalText, format_of(CellFormat::text, bold));
    for (std::size_t c = 0; c < cross_tab.columns.size() && c < cross_tab.column_totals.size(); ++c)
      write_number(sheet, row, column(c + 1), cross_tab.column_totals[c], format, bold);
    write_number(sheet, row, total_column, cross_tab.total, format, bold);
  }

  const ReportDocument& report_;
  const std::filesystem::path& path_;
  const std::string temp_folder_;  // kept for as long as the workbook, which may refer to it
  std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook_;
  const std::size_t levels_;
  const std::vector<SummaryColumn> summaries_;
  const std::string money_format_;
  SheetNames names_;
  lxw_worksheet* sheet_ = nullptr;
  std::vector<ChartSheet> charts_;
  std::vector<CrossTabSheet> cross_tabs_;
  lxw_worksheet* chart_data_ = nullptr;
  std::string chart_data_name_;
  std::array<std::array<lxw_format*, 2>, kFormatCount> formats_{};
  lxw_format* title_format_ = nullptr;
  lxw_format* heading_format_ = nullptr;
  lxw_row_t row_ = 0;
  lxw_row_t first_table_row_ = 0;
  std::vector<lxw_row_t> breaks_;
};

}  // namespace

void write_xlsx(const ReportDocument& report, const FormatOptions&, const std::filesystem::path& path) {
  XlsxReport(report, path).write();
}

}  // namespace corvane::jobs
