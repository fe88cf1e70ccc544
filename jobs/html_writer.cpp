// The report as one HTML page. The host serves report pages in a sandbox, so the page is
// self-contained: its styles are in the page and it has no scripts. Every text of the
// document is escaped; only the markup written here as literals is trusted.

#include <algorithm>
#include <functional>

#include "host/encoding.h"
#include "jobs/report_document.h"
#include "jobs/report_walk.h"

namespace corvane::jobs {
namespace {

inline constexpr std::string_view kStyle =
    "body{font-family:Helvetica,Arial,sans-serif;font-size:10pt;margin:1.5em}"
    "h1{font-size:16pt;margin:0 0 .3em}"
    "h2,h3,h4,h5,h6{font-size:11pt;margin:.9em 0 .3em}"
    ".page-header{color:#555;font-size:9pt}"
    ".report-header p{margin:.1em 0}"
    "nav ul{list-style:none;padding:0}nav li{display:inline;margin-right:1em}"
    "section.group{margin-left:1.2em}"
    "section.level-0{margin-left:0}"
    "table{border-collapse:collapse;margin:.3em 0}"
    "th,td{padding:.1em .6em;text-align:left;vertical-align:top}"
    "thead th{border-bottom:1px solid #888}"
    ".num{text-align:right}"
    "table.footer th{text-align:left}"
    ".empty{font-style:italic}"
    "@media print{section.page+section.page{break-before:page}}";

class HtmlPage {
 public:
  explicit HtmlPage(const std::filesystem::path& path) : file_(path), out_(file_.buffer()) {}

  // Literal markup of the writer.
  HtmlPage& operator<<(std::string_view markup) {
    out_ += markup;
    return *this;
  }
  // A text of the document.
  HtmlPage& text(std::string_view value) {
    host::append_html_escaped(out_, value);
    return *this;
  }
  HtmlPage& number(std::size_t value) {
    out_ += std::to_string(value);
    return *this;
  }

  // Called between the blocks of the page: the text gathered so far goes to the file.
  void flush_if_full() { file_.flush_if_full(); }
  void close() { file_.close(); }

 private:
  TextFile file_;
  std::string& out_;
};

std::string_view cell_class(CellFormat format) { return is_numeric(format) ? " class=\"num\"" : ""; }

void write_summaries(HtmlPage& page, std::string_view heading, const std::vector<Summary>& summaries) {
  page << "<table class=\"footer\">\n<tr><th colspan=\"2\">";
  page.text(heading);
  page << "</th></tr>\n";
  for (const Summary& summary : summaries) {
    page << "<tr><td>";
    page.text(summary.caption);
    page << "</td><td" << cell_class(summary.format) << ">";
    page.text(cell_text(summary.value, summary.format));
    page << "</td></tr>\n";
  }
  page << "</table>\n";
}

class HtmlReport {
 public:
  HtmlReport(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path)
      : report_(report),
        separated_pages_(options.html_separated_pages),
        navigator_(options.html_page_navigator && options.html_separated_pages && !report.groups.empty()),
        page_(path) {}

  void write() {
    page_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    page_.text(report_.title);
    page_ << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
    write_report_header();
    if (navigator_) write_navigator();
    if (has_no_records(report_)) page_ << "<p class=\"empty\">" << kNoRecordsText << "</p>\n";
    if (has_ungrouped_rows(report_))
      write_details([&](const RowVisit& visit) { for_each_ungrouped_row(report_, visit); });
    for (std::size_t i = 0; i < report_.groups.size(); ++i) write_group(report_.groups[i], 0, i);
    write_report_footer();
    page_ << "</body>\n</html>\n";
    page_.close();
  }

 private:
  void write_report_header() {
    page_ << "<header class=\"report-header\">\n";
    if (!report_.page_header.empty()) {
      page_ << "<p class=\"page-header\">";
      page_.text(report_.page_header);
      page_ << "</p>\n";
    }
    page_ << "<h1>";
    page_.text(report_.title);
    page_ << "</h1>\n";
    for (const std::string& line : report_.header_lines) {
      page_ << "<p>";
      page_.text(line);
      page_ << "</p>\n";
    }
    page_ << "</header>\n";
  }

  // Links to the groups of the first level, which start a printed page each.
  void write_navigator() {
    page_ << "<nav>\n<ul>\n";
    for (std::size_t i = 0; i < report_.groups.size(); ++i) {
      page_ << "<li><a href=\"#group-";
      page_.number(i + 1);
      page_ << "\">";
      page_.text(report_.groups[i].name);
      page_ << "</a></li>\n";
    }
    page_ << "</ul>\n</nav>\n";
  }

  // The detail table of the rows that `rows` hands over.
  void write_details(const std::function<void(const RowVisit&)>& rows) {
    if (report_.columns.empty()) return;
    page_ << "<table class=\"details\">\n<thead><tr>";
    for (const Column& column : report_.columns) {
      page_ << "<th" << cell_class(column.format) << ">";
      page_.text(column.caption);
      page_ << "</th>";
    }
    page_ << "</tr></thead>\n<tbody>\n";
    rows([&](const std::vector<Cell>& row) {
      page_ << "<tr>";
      for (std::size_t i = 0; i < report_.columns.size(); ++i) {
        page_ << "<td" << cell_class(report_.columns[i].format) << ">";
        if (i < row.size()) page_.text(cell_text(row[i], report_.columns[i].format));
        page_ << "</td>";
      }
      page_ << "</tr>\n";
      page_.flush_if_full();
    });
    page_ << "</tbody>\n</table>\n";
  }

  // A group of the first level has an anchor for the navigator; `index` counts those.
  void write_group(const Group& group, std::size_t level, std::size_t index) {
    page_ << "<section class=\"group level-";
    page_.number(level);
    if (level == 0 && separated_pages_) page_ << " page";
    page_ << "\"";
    if (level == 0) {
      page_ << " id=\"group-";
      page_.number(index + 1);
      page_ << "\"";
    }
    page_ << ">\n";
    const std::size_t heading = std::min<std::size_t>(level + 2, 6);
    page_ << "<h";
    page_.number(heading);
    page_ << ">";
    page_.text(group_heading(report_, level, group.name));
    page_ << "</h";
    page_.number(heading);
    page_ << ">\n";
    if (has_rows(group)) write_details([&](const RowVisit& visit) { for_each_row(report_, group, visit); });
    for (const Group& child : group.children) write_group(child, level + 1, 0);
    if (!group.summaries.empty()) write_summaries(page_, "Total for " + group.name, group.summaries);
    page_ << "</section>\n";
    page_.flush_if_full();
  }

  void write_report_footer() {
    if (report_.totals.empty() && report_.footer_lines.empty()) return;
    page_ << "<footer class=\"report-footer\">\n";
    if (!report_.totals.empty()) write_summaries(page_, kGrandTotalText, report_.totals);
    for (const std::string& line : report_.footer_lines) {
      page_ << "<p>";
      page_.text(line);
      page_ << "</p>\n";
    }
    page_ << "</footer>\n";
  }

  const ReportDocument& report_;
  const bool separated_pages_;
  const bool navigator_;
  HtmlPage page_;
};

}  // namespace

void write_html(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path) {
  HtmlReport(report, options, path).write();
}

}  // namespace corvane::jobs
