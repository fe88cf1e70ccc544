#pragma once

// What the file writers share beyond the document itself: the walk over its groups in
// report order, the columns of summaries that the tabular formats lay out, and the few
// texts that every format prints the same way.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/report_document.h"

namespace corvane::jobs {

inline constexpr std::string_view kNoRecordsText = "No records were selected for this report.";
inline constexpr std::string_view kGrandTotalText = "Grand total";

// The names of the groups that hold a row or a group, first level first. An innermost group
// above the last level (a folded "OTHERS" group, say) has fewer names than there are levels.
using GroupNames = std::vector<std::string_view>;

// A report with neither groups nor detail rows: the selection found no records.
bool has_no_records(const ReportDocument& report);

using RowVisit = std::function<void(const std::vector<Cell>&)>;

// The detail rows of a group, or of a report without levels: the held ones, then the spooled
// ones read back from the document's spool.
void for_each_row(const ReportDocument& report, const Group& group, const RowVisit& visit);
void for_each_ungrouped_row(const ReportDocument& report, const RowVisit& visit);
bool has_rows(const Group& group);
bool has_ungrouped_rows(const ReportDocument& report);

// Numbers are right-aligned in every format that aligns; texts and dates are not.
bool is_numeric(CellFormat format);

// The caption of a group of that level ("Location: Oslo"), or its name alone when the
// document gives no caption for the level.
std::string group_heading(const ReportDocument& report, std::size_t level, std::string_view name);

// Every detail row in report order with the names of its groups: first the rows of a report
// without levels, then the rows of each group.
void for_each_detail_row(const ReportDocument& report,
                         const std::function<void(const GroupNames&, const std::vector<Cell>&)>& visit);

// Every group without groups below it, in report order, with its own name last.
void for_each_innermost_group(const ReportDocument& report,
                              const std::function<void(const GroupNames&, const Group&)>& visit);

// A summary column of the tabular formats: its caption and its format, as the first summary
// of that caption gives them.
struct SummaryColumn {
  std::string caption;
  CellFormat format = CellFormat::text;
};

// Which summaries make the summary columns.
enum class SummaryScope { innermost_groups, all_groups_and_totals };

// The captions of the summaries in order of first appearance. The groups of a report
// normally all carry the same summaries, so this is nearly always the list of one footer;
// taking the union keeps a value whose caption appears only in some footers.
std::vector<SummaryColumn> summary_columns(const ReportDocument& report, SummaryScope scope);

// The summary of that caption in a footer, or nothing.
const Summary* find_summary(const std::vector<Summary>& summaries, std::string_view caption);

// The file of a text writer, written through a buffer as the writer goes; throws
// std::runtime_error naming the file and the system's reason when it cannot be created or
// written.
class TextFile {
 public:
  explicit TextFile(const std::filesystem::path& path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The text gathered so far goes to the file once the buffer holds this much.
  static constexpr std::size_t kFlushSize = 1 << 16;

  std::string& buffer() { return buffer_; }
  // Writes the buffer out when it is full.
  void flush_if_full() {
    if (buffer_.size() >= kFlushSize) flush();
  }
  // Writes the rest and closes the file.
  void close();

 private:
  void flush();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
};

}  // namespace corvane::jobs
