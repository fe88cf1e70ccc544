// The report as one worksheet. The title and the header lines stand on top; below them is
// one table whose columns are, left to right: one column per group level (the names of a
// row's groups), the detail columns, and one column per summary caption. A detail row fills
// the first two parts; the footer row of a group ("Total Oslo" in the column of its level)
// and the grand total row fill the summary columns. Without detail columns the innermost
// groups are the rows and carry their own summaries, and only the outer groups get footer
// rows. Numbers stay numbers so that the sheet can be summed and sorted: money with two
// decimals shown, dates as Excel dates, and durations as fractions of a day shown
// "[h]:mm:ss", so that they add up like the other formats show them.

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "jobs/report_document.h"
#include "jobs/report_walk.h"

namespace corvane::jobs {
namespace {

inline constexpr std::size_t kFormatCount = static_cast<std::size_t>(CellFormat::decimal) + 1;

// The Excel number format of each cell format, in the order of CellFormat.
inline constexpr std::array<const char*, kFormatCount> kNumberFormats = {
    nullptr,                // text
    "yyyy-mm-dd hh:mm:ss",  // datetime
    "[h]:mm:ss",            // duration
    "0",                    // integer
    "0",                    // bytes
    "0.00",                 // money
    nullptr,                // decimal: Excel's general format shows the digits there are
};

inline constexpr double kSecondsPerDay = 86400;
inline constexpr double kMaxColumnWidth = 60;

enum class Weight { regular, bold };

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
        summaries_(summary_columns(report, SummaryScope::all_groups_and_totals)) {
    if (!workbook_) throw std::runtime_error("Cannot start the workbook " + path_.string() + ": out of memory");
    sheet_ = workbook_add_worksheet(workbook_.get(), "Report");
    if (!sheet_) throw std::runtime_error("Cannot add the worksheet to the workbook " + path_.string());
    for (std::size_t f = 0; f < kFormatCount; ++f) {
      for (Weight weight : {Weight::regular, Weight::bold}) {
        lxw_format* format = workbook_add_format(workbook_.get());
        if (kNumberFormats[f]) format_set_num_format(format, kNumberFormats[f]);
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
    ++row_;
    write_headings();
    if (has_no_records(report_)) write_string(row_++, 0, kNoRecordsText, nullptr);
    write_details([&](const RowVisit& visit) { for_each_ungrouped_row(report_, visit); }, {});
    GroupNames names;
    for (const Group& group : report_.groups) write_group(group, 0, names);
    write_totals();

    // workbook_close frees the workbook whatever it returns.
    const lxw_error closed = workbook_close(workbook_.release());
    check(closed);
  }

 private:
  lxw_col_t first_detail_column() const { return column(levels_); }
  lxw_col_t first_summary_column() const { return column(levels_ + report_.columns.size()); }

  static lxw_col_t column(std::size_t index) {
    if (index > LXW_COL_MAX - 1) throw std::runtime_error("The report has more columns than a worksheet holds");
    return static_cast<lxw_col_t>(index);
  }

  lxw_format* format_of(CellFormat format, Weight weight) const {
    return formats_[static_cast<std::size_t>(format)][static_cast<std::size_t>(weight)];
  }

  void check(lxw_error error) const {
    if (error != LXW_NO_ERROR)
      throw std::runtime_error("Cannot write the workbook " + path_.string() + ": " + lxw_strerror(error));
  }

  void write_string(lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format* format) {
    if (text.empty()) return;
    check(worksheet_write_string(sheet_, row, col, std::string(text).c_str(), format));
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
    double number = std::holds_alternative<std::int64_t>(cell) ? static_cast<double>(std::get<std::int64_t>(cell))
                                                               : std::get<double>(cell);
    if (format == CellFormat::duration) number /= kSecondsPerDay;
    if (format == CellFormat::integer || format == CellFormat::bytes) number = std::round(number);
    check(worksheet_write_number(sheet_, row, col, number, format_of(format, weight)));
  }

  // A printed sheet carries the page header and the page numbers as the printed report does.
  // Excel limits the header to 255 characters and reads '&' as the start of a code.
  void set_print_marks() {
    std::string header = "&L";
    for (char c : report_.page_header) header += c == '&' ? std::string("&&") : std::string(1, c);
    if (!report_.page_header.empty() && header.size() <= 255) check(worksheet_set_header(sheet_, header.c_str()));
    check(worksheet_set_footer(sheet_, "&CPage &P of &N"));
  }

  void write_headings() {
    for (std::size_t level = 0; level < levels_; ++level)
      write_string(row_, column(level), report_.level_captions[level], heading_format_);
    for (std::size_t i = 0; i < report_.columns.size(); ++i)
      write_string(row_, column(first_detail_column() + i), report_.columns[i].caption, heading_format_);
    for (std::size_t i = 0; i < summaries_.size(); ++i)
      write_string(row_, column(first_summary_column() + i), summaries_[i].caption, heading_format_);
    worksheet_freeze_panes(sheet_, row_ + 1, 0);
    ++row_;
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
    names.push_back(group.name);
    if (report_.columns.empty() && group.children.empty()) {
      // The innermost group is itself the row of a report without details.
      write_names(names);
      write_summaries(group.summaries, Weight::regular);
      ++row_;
      names.pop_back();
      return;
    }
    write_details([&](const RowVisit& visit) { for_each_row(report_, group, visit); }, names);
    for (const Group& child : group.children) write_group(child, level + 1, names);
    names.pop_back();
    write_string(row_, column(level), "Total " + group.name, format_of(CellFormat::text, Weight::bold));
    write_summaries(group.summaries, Weight::bold);
    ++row_;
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

  const ReportDocument& report_;
  const std::filesystem::path& path_;
  const std::string temp_folder_;  // kept for as long as the workbook, which may refer to it
  std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook_;
  const std::size_t levels_;
  const std::vector<SummaryColumn> summaries_;
  lxw_worksheet* sheet_ = nullptr;
  std::array<std::array<lxw_format*, 2>, kFormatCount> formats_{};
  lxw_format* title_format_ = nullptr;
  lxw_format* heading_format_ = nullptr;
  lxw_row_t row_ = 0;
};

}  // namespace

void write_xlsx(const ReportDocument& report, const FormatOptions&, const std::filesystem::path& path) {
  XlsxReport(report, path).write();
}

}  // namespace corvane::jobs
