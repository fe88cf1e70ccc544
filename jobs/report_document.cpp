/*
 * Turns report cells into text and walks a built report. Stored text keeps plain numbers with
 * fixed places, while display text adds thousands commas and the currency. The row walks visit a
 * group's in-memory rows before its spooled rows, and groups in order from the outside in, keeping
 * a stack of the group names that encloses each row. Summary columns are gathered from the groups
 * in the order they first appear. TextFile collects writes in a buffer, and its close reports any
 * write or close failure.
 */
#include "jobs/report_document.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "jobs/report_walk.h"
#include "jobs/row_spool.h"

namespace corvane::jobs {
namespace {

using data::DateTime;

// A value rounded to `decimals` places, half away from zero, as a whole number of the
// smallest unit. The product is nudged by a relative hair first: 2.675 is stored as
// 2.67499999…, and the reader of a report expects the 2.68 that the stored value stands for.
std::int64_t scaled_round(double value, int decimals) {
  const double scaled = value * std::pow(10.0, decimals);
  // The nudge is relative, so it grows with the value. For example, 2.675 × 100 gives 267.4999…,
  // and adding about 2.7e-10 takes it past 267.5, so llround gives 268.
  return std::llround(scaled + scaled * 1e-12);
}

// A whole number of the smallest unit as a decimal text with exactly `decimals` places.
std::string fixed_text(std::int64_t units, int decimals) {
  const bool negative = units < 0;
  // Negating through uint64 keeps the most negative int64 from overflowing.
  std::string digits =
      std::to_string(negative ? -static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units));
  // This pads so there is always at least one whole digit. With units 5 and 2 places, "5" becomes
  // "005" and the result is "0.05"; with -5 it is "-0.05".
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  std::string text = negative ? "-" : "";
  text += std::string_view(digits).substr(0, digits.size() - static_cast<std::size_t>(decimals));
  if (decimals > 0) {
    text += '.';
    text += std::string_view(digits).substr(digits.size() - static_cast<std::size_t>(decimals));
  }
  return text;
}

// Money is always two places, rounded half away from zero.
std::string money_text(double value) { return fixed_text(scaled_round(value, 2), 2); }

std::string decimal_text(double value) {
  std::string text = fixed_text(scaled_round(value, 4), 4);
  // The text always holds a '.', so only zeros after it are trimmed: "1.5000" becomes "1.5", and
  // "3.0000" becomes "3." and then "3".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// Hours are not folded into days: a month of calls reads "312:05:09".
std::string duration_text(std::int64_t seconds) {
  std::string text = seconds < 0 ? "-" : "";
  const std::uint64_t s = seconds < 0 ? -static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  text += std::to_string(s / 3600);
  // Minutes and seconds are always two digits, while hours are never padded.
  const auto two_digits = [&text](std::uint64_t n) {
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
  };
  text += ':';
  two_digits(s / 60 % 60);
  text += ':';
  two_digits(s % 60);
  return text;
}

// A number of a numeric cell in its format.
std::string number_text(double value, CellFormat format) {
  // NaN and infinities show as an empty cell.
  if (!std::isfinite(value)) return "";
  switch (format) {
    case CellFormat::duration:
      // Durations are rounded to whole seconds.
      return duration_text(std::llround(value));
    case CellFormat::integer:
    case CellFormat::bytes:
      return std::to_string(std::llround(value));
    case CellFormat::money:
      return money_text(value);
    case CellFormat::decimal:
      return decimal_text(value);
    case CellFormat::datetime:
      // A number in a date column is the day serial that the suite's databases store.
      return DateTime::from_day_serial(value).iso();
    case CellFormat::text:
      break;
  }
  // This is reached only for the text format.
  return data::to_text(value);
}

std::string whole_number_text(std::int64_t value, CellFormat format) {
  switch (format) {
    case CellFormat::duration:
      return duration_text(value);
    case CellFormat::money:
      // A whole amount has no cents, so 12 becomes 1200 units, which reads "12.00".
      return fixed_text(value * 100, 2);
    case CellFormat::datetime:
      // This goes through the double path, so it is read as a day serial like a stored number.
      return number_text(static_cast<double>(value), format);
    case CellFormat::integer:
    case CellFormat::bytes:
    case CellFormat::decimal:
    case CellFormat::text:
      break;
  }
  return std::to_string(value);
}

void visit_rows(const ReportDocument& report, const Group& group, GroupNames& names,
                const std::function<void(const GroupNames&, const std::vector<Cell>&)>& visit) {
  // The push and pop keep `names` as the path from the outermost group to this one. A group's own
  // rows are visited before its children's.
  names.push_back(group.name);
  for_each_row(report, group, [&](const std::vector<Cell>& row) { visit(names, row); });
  for (const Group& child : group.children) visit_rows(report, child, names, visit);
  names.pop_back();
}

void visit_innermost(const Group& group, GroupNames& names,
                     const std::function<void(const GroupNames&, const Group&)>& visit) {
  names.push_back(group.name);
  // Only leaf groups are visited, and each is given its full name path.
  if (group.children.empty()) visit(names, group);
  for (const Group& child : group.children) visit_innermost(child, names, visit);
  names.pop_back();
}

void add_summary_columns(const std::vector<Summary>& summaries, std::vector<SummaryColumn>& columns) {
  for (const Summary& summary : summaries) {
    // Columns are matched by caption only. The first format seen for a caption wins, and columns
    // stay in the order they were first found.
    const bool known = std::any_of(columns.begin(), columns.end(),
                                   [&](const SummaryColumn& c) { return c.caption == summary.caption; });
    if (!known) columns.push_back({summary.caption, summary.format});
  }
}

void add_group_summary_columns(const Group& group, SummaryScope scope, std::vector<SummaryColumn>& columns) {
  // Unless every level is wanted, only the innermost groups contribute.
  if (scope == SummaryScope::all_groups_and_totals || group.children.empty())
    add_summary_columns(group.summaries, columns);
  for (const Group& child : group.children) add_group_summary_columns(child, scope, columns);
}

}  // namespace

std::string cell_text(const Cell& cell, CellFormat format) {
  // Null, text and date cells give the same text whatever the format. Numbers are formatted by the
  // column's format unless that format is text.
  if (std::holds_alternative<data::Null>(cell)) return "";
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* moment = std::get_if<DateTime>(&cell)) return moment->iso();
  if (format == CellFormat::text) return data::to_text(cell);
  if (const auto* whole = std::get_if<std::int64_t>(&cell)) return whole_number_text(*whole, format);
  return number_text(std::get<double>(cell), format);
}

namespace {

// A plain number text ("-1234567.50") with a comma between each three digits of its whole part.
std::string with_thousands(std::string text) {
  // The sign is skipped so that no comma goes right after it.
  const std::size_t start = !text.empty() && text.front() == '-' ? 1 : 0;
  std::size_t end = text.find('.');
  if (end == std::string::npos) end = text.size();
  // Commas are inserted from the right so the earlier positions stay valid. For "-1234567.50", a
  // comma goes in at 5 and then at 2, giving "-1,234,567.50".
  for (std::size_t i = end; i > start + 3; i -= 3) text.insert(i - 3, 1, ',');
  return text;
}

std::string with_currency(std::string amount, std::string_view currency) {
  if (currency.empty()) return amount;
  // The currency goes first, followed by a space, e.g. "EUR 1,234.50".
  return std::string(currency) + " " + amount;
}

}  // namespace

std::string display_number(double value, CellFormat format, std::string_view currency) {
  if (!std::isfinite(value)) return "";
  switch (format) {
    case CellFormat::money:
      return with_currency(with_thousands(money_text(value)), currency);
    case CellFormat::integer:
    case CellFormat::bytes:
      return with_thousands(std::to_string(std::llround(value)));
    case CellFormat::decimal:
      return with_thousands(decimal_text(value));
    case CellFormat::duration:
    case CellFormat::datetime:
    case CellFormat::text:
      break;
  }
  // Durations, dates and text look the same as their stored text.
  return number_text(value, format);
}

std::string display_text(const Cell& cell, CellFormat format, std::string_view currency) {
  // These formats carry no commas or currency.
  if (format == CellFormat::text || format == CellFormat::datetime || format == CellFormat::duration)
    return cell_text(cell, format);
  if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
    // Whole amounts get ".00", so 1234 shows as "EUR 1,234.00".
    if (format == CellFormat::money) return with_currency(with_thousands(fixed_text(*whole * 100, 2)), currency);
    return with_thousands(std::to_string(*whole));
  }
  if (const auto* number = std::get_if<double>(&cell)) return display_number(*number, format, currency);
  return cell_text(cell, format);
}

bool has_no_records(const ReportDocument& report) { return report.groups.empty() && !has_ungrouped_rows(report); }

namespace {

void visit_spooled(const ReportDocument& report, const SpooledRows& spooled, const RowVisit& visit) {
  // With no spooled rows, no spool is needed at all.
  if (spooled.shown <= 0) return;
  if (!report.spool) throw std::logic_error("The report has spooled rows but no spool to read them from");
  // The spool is given the group's range and calls `visit` for each row it reads back.
  report.spool->read(spooled, visit);
}

}  // namespace

void for_each_row(const ReportDocument& report, const Group& group, const RowVisit& visit) {
  // In-memory rows always come before the spooled ones.
  for (const std::vector<Cell>& row : group.rows) visit(row);
  visit_spooled(report, group.spooled, visit);
}

void for_each_ungrouped_row(const ReportDocument& report, const RowVisit& visit) {
  for (const std::vector<Cell>& row : report.rows) visit(row);
  visit_spooled(report, report.spooled_rows, visit);
}

bool has_rows(const Group& group) { return !group.rows.empty() || group.spooled.shown > 0; }

bool has_ungrouped_rows(const ReportDocument& report) {
  return !report.rows.empty() || report.spooled_rows.shown > 0;
}

// Durations and byte counts count as numeric, so they take the numeric branches in the callers.
bool is_numeric(CellFormat format) { return format != CellFormat::text && format != CellFormat::datetime; }

std::string group_heading(const ReportDocument& report, std::size_t level, std::string_view name) {
  std::string heading;
  // A level with no caption, or one past the captions, shows only the name. Otherwise the result
  // reads like "Extension: 201".
  if (level < report.level_captions.size() && !report.level_captions[level].empty()) {
    heading += report.level_captions[level];
    heading += ": ";
  }
  heading += name;
  return heading;
}

void for_each_detail_row(const ReportDocument& report,
                         const std::function<void(const GroupNames&, const std::vector<Cell>&)>& visit) {
  GroupNames names;
  // Ungrouped rows come first and are given an empty name path.
  for_each_ungrouped_row(report, [&](const std::vector<Cell>& row) { visit(names, row); });
  for (const Group& group : report.groups) visit_rows(report, group, names, visit);
}

void for_each_innermost_group(const ReportDocument& report,
                              const std::function<void(const GroupNames&, const Group&)>& visit) {
  GroupNames names;
  for (const Group& group : report.groups) visit_innermost(group, names, visit);
}

std::vector<SummaryColumn> summary_columns(const ReportDocument& report, SummaryScope scope) {
  std::vector<SummaryColumn> columns;
  for (const Group& group : report.groups) add_group_summary_columns(group, scope, columns);
  // The report totals are added after every group's columns, so they only add captions no group
  // had.
  if (scope == SummaryScope::all_groups_and_totals) add_summary_columns(report.totals, columns);
  return columns;
}

const Summary* find_summary(const std::vector<Summary>& summaries, std::string_view caption) {
  const auto found =
      std::find_if(summaries.begin(), summaries.end(), [&](const Summary& s) { return s.caption == caption; });
  // The pointer points into `summaries` and stays valid only while that vector is not changed.
  return found == summaries.end() ? nullptr : &*found;
}

// Opening with "wb" replaces any existing file. The extra quarter in the reserve leaves room past
// the flush size before the buffer must grow.
TextFile::TextFile(const std::filesystem::path& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) throw std::runtime_error("Cannot create the file " + path.string() + ": " + std::strerror(errno));
  buffer_.reserve(kFlushSize + kFlushSize / 4);
}

TextFile::~TextFile() {
  // Failures here go unreported, so only close() tells whether the file was fully written.
  if (file_ != nullptr) std::fclose(file_);
}

void TextFile::flush() {
  if (buffer_.empty()) return;
  // A short write raises an error that names the file and the system error.
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    throw std::runtime_error("Cannot write the file " + path_.string() + ": " + std::strerror(errno));
  buffer_.clear();
}

void TextFile::close() {
  flush();
  std::FILE* file = file_;
  // The handle is cleared before fclose, so the destructor never closes it a second time, even
  // when fclose fails.
  file_ = nullptr;
  if (std::fclose(file) != 0)
    throw std::runtime_error("Cannot write the file " + path_.string() + ": " + std::strerror(errno));
}

}  // namespace corvane::jobs
