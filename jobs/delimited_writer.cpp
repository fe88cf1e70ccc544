// The data exports: CSV, tab-separated and character-separated values. They carry the
// records and nothing of the printed report (no title, no footers, no totals), so that a
// spreadsheet or another program reads them as one table. Each file begins with the UTF-8
// byte-order mark, as the QuickView export does: without it a spreadsheet reads the file in the
// system's code page and garbles every name with a letter outside ASCII.

#include <algorithm>
#include <stdexcept>

#include "data/text.h"
#include "jobs/report_document.h"
#include "jobs/report_walk.h"

namespace corvane::jobs {
namespace {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Delimiters {
  std::string field;
  std::string string;  // empty: values are written without enclosing
};

Delimiters delimiters_of(FileFormat format, const FormatOptions& options) {
  switch (format) {
    case FileFormat::csv:
      return {",", "\""};
    case FileFormat::tsv:
      return {"\t", ""};
    case FileFormat::char_separated:
      // A task saved without a field delimiter still gets a file that splits into fields.
      return {options.field_delimiter.empty() ? "," : options.field_delimiter, options.string_delimiter};
    case FileFormat::pdf:
    case FileFormat::xlsx:
    case FileFormat::html:
      break;
  }
  throw std::invalid_argument("The delimited writer cannot write format " + std::to_string(static_cast<int>(format)));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class DelimitedFile {
 public:
  DelimitedFile(Delimiters delimiters, const std::filesystem::path& path)
      : delimiters_(std::move(delimiters)), file_(path), out_(file_.buffer()) {
    out_ += kByteOrderMark;
  }

  void text(std::string_view value) {
    separate();
    std::string safe = data::starts_like_formula(value) ? "'" : "";
    safe += value;
    if (delimiters_.string.empty()) {
      // Nothing encloses the value, so whatever would split it is blanked out.
      replace_all(safe, delimiters_.field, " ");
      std::replace(safe.begin(), safe.end(), '\r', ' ');
      std::replace(safe.begin(), safe.end(), '\n', ' ');
      out_ += safe;
      return;
    }
    std::string doubled = delimiters_.string;
    doubled += delimiters_.string;
    replace_all(safe, delimiters_.string, doubled);
    out_ += delimiters_.string;
    out_ += safe;
    out_ += delimiters_.string;
  }

  // Numbers and dates are written plain so that a spreadsheet reads them as numbers and dates;
  // a text (a stored string, or any value of a text column) is enclosed.
  void cell(const Cell& value, CellFormat format) {
    if (std::holds_alternative<data::Null>(value)) {
      empty();
      return;
    }
    if (std::holds_alternative<std::string>(value) || format == CellFormat::text) {
      text(cell_text(value, format));
      return;
    }
    separate();
    out_ += cell_text(value, format);
  }

  void empty() { separate(); }

  void end_row() {
    out_ += "\r\n";
    first_in_row_ = true;
    file_.flush_if_full();
  }

  void close() { file_.close(); }

 private:
  void separate() {
    if (!first_in_row_) out_ += delimiters_.field;
    first_in_row_ = false;
  }

  Delimiters delimiters_;
  TextFile file_;
  std::string& out_;
  bool first_in_row_ = true;
};

void write_names(DelimitedFile& file, const GroupNames& names, std::size_t levels) {
  for (std::size_t level = 0; level < levels; ++level) {
    if (level < names.size())
      file.text(names[level]);
    else
      file.empty();
  }
}

}  // namespace

void write_delimited(const ReportDocument& report, FileFormat format, const FormatOptions& options,
                     const std::filesystem::path& path) {
  DelimitedFile file(delimiters_of(format, options), path);
  const std::size_t levels = report.level_captions.size();
  for (const std::string& caption : report.level_captions) file.text(caption);

  if (!report.columns.empty()) {
    for (const Column& column : report.columns) file.text(column.caption);
    file.end_row();
    for_each_detail_row(report, [&](const GroupNames& names, const std::vector<Cell>& row) {
      write_names(file, names, levels);
      for (std::size_t i = 0; i < report.columns.size(); ++i) {
        if (i < row.size())
          file.cell(row[i], report.columns[i].format);
        else
          file.empty();
      }
      file.end_row();
    });
  } else {
    // Without details the export is the table of the innermost groups and their footers.
    const std::vector<SummaryColumn> summaries = summary_columns(report, SummaryScope::innermost_groups);
    for (const SummaryColumn& summary : summaries) file.text(summary.caption);
    file.end_row();
    for_each_innermost_group(report, [&](const GroupNames& names, const Group& group) {
      write_names(file, names, levels);
      for (const SummaryColumn& column : summaries) {
        const Summary* summary = find_summary(group.summaries, column.caption);
        if (summary)
          file.cell(summary->value, summary->format);
        else
          file.empty();
      }
      file.end_row();
    });
  }
  file.close();
}

}  // namespace corvane::jobs
