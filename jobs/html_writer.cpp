// The report as one HTML page. The host serves report pages in a sandbox and the page is
// also sent as a mail attachment, so it is self-contained: its styles are in the page, it
// has no scripts, no fonts, no images and no links out of it, and the charts are drawn as
// SVG inside it. The styles keep to what mail clients show (tables, plain selectors, system
// fonts, a width that a reading pane holds), and a print style lays the groups out on pages.
// Every text of the document is escaped; only the markup written here as literals is trusted.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "data/text.h"
#include "host/encoding.h"
#include "jobs/report_document.h"
#include "jobs/report_walk.h"

namespace corvane::jobs {
namespace {

inline constexpr std::string_view kStyle =
    "body{margin:0;padding:16px;background:#fff;color:#1f2933;"
    "font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,sans-serif;"
    "font-size:14px;line-height:1.4}"
    ".report{max-width:960px;margin:0 auto}"
    "h1{font-size:22px;margin:0 0 6px}"
    "h2{font-size:17px}h3{font-size:15px}h4,h5,h6{font-size:14px}"
    "h2,h3,h4,h5,h6{margin:18px 0 6px}"
    ".page-header{color:#52606d;font-size:12px;margin:0 0 8px}"
    ".report-header{border-bottom:2px solid #3e6a9e;padding-bottom:8px;margin-bottom:12px}"
    ".report-header p{margin:2px 0}"
    "nav ul{list-style:none;padding:0;margin:8px 0}nav li{display:inline;margin-right:12px}"
    "nav a{color:#3e6a9e}"
    "section.group{margin-left:16px}section.level-0{margin-left:0}"
    "table{border-collapse:collapse;margin:6px 0 12px}"
    "caption{text-align:left;font-weight:bold;padding:4px 0}"
    "th,td{padding:4px 8px;text-align:left;vertical-align:top;border-bottom:1px solid #e4e7eb}"
    "thead th{background:#eef2f7;border-bottom:2px solid #9aa5b1;font-weight:bold}"
    "tbody th{font-weight:normal}"
    "table.totals thead th{background:none;border-bottom:1px solid #cbd2d9;color:#52606d;font-size:12px;"
    "font-weight:normal}"
    // The tables of summaries share their columns' widths, so that the subtotals and the grand
    // total stand under the groups' figures.
    "table.summary,table.totals,table.details{width:100%}"
    "table.summary,table.totals{table-layout:fixed}"
    "table.summary thead th:first-child,table.totals thead th:first-child{width:40%}"
    ".num{text-align:right;white-space:nowrap}"
    "tr.subtotal th,tr.subtotal td{font-weight:bold;background:#f5f7fa;border-top:1px solid #9aa5b1}"
    "tr.grand-total th,tr.grand-total td{font-weight:bold;background:#e4ebf5;border-top:3px double #3e6a9e}"
    "td.total{font-weight:bold}"
    "figure{margin:16px 0}"
    "figcaption{font-weight:bold;margin-bottom:6px}"
    "svg{max-width:100%;height:auto;font-family:inherit}"
    ".note,.empty{font-style:italic;color:#52606d}"
    ".visually-hidden{position:absolute;width:1px;height:1px;margin:-1px;padding:0;overflow:hidden;"
    "clip:rect(0 0 0 0);white-space:nowrap;border:0}"
    "@media print{"
    "body{padding:0;font-size:10pt}"
    ".report{max-width:none}"
    "nav{display:none}"
    "section.page+section.page,.break-before{break-before:page;page-break-before:always}"
    ".break-after{break-after:page;page-break-after:always}"
    ".keep,figure,tr{break-inside:avoid;page-break-inside:avoid}"
    "h1,h2,h3,h4,h5,h6,caption,figcaption{break-after:avoid;page-break-after:avoid}"
    "thead{display:table-header-group}"
    "thead th,tr.subtotal th,tr.subtotal td,tr.grand-total th,tr.grand-total td{"
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "}";

inline constexpr std::string_view kTotalText = "Total";
inline constexpr std::string_view kNoValuesText = "There are no values to draw.";

// The colours of the slices of a pie in their order, the first also of bars and columns; the
// point that folds the smaller groups together is grey in either chart.
inline constexpr std::array<std::string_view, 10> kPalette = {
    "#3e6a9e", "#e08e2b", "#4c9a5b", "#c44e52", "#8172b2", "#937860", "#da8bc3", "#5f9ea0", "#ccb974", "#64b5cd",
};
inline constexpr std::string_view kFoldColour = "#9aa5b1";
inline constexpr std::string_view kAxisColour = "#9aa5b1";
inline constexpr std::string_view kLabelColour = "#1f2933";

// The point of a bar chart or pie that stands for the groups beyond the largest ones.
bool is_fold(const ChartPoint& point) { return data::same_text(point.label, "Others"); }

// A coordinate of a drawing with one decimal at most, in the C locale whatever the process's.
std::string coordinate(double value) {
  if (!std::isfinite(value)) value = 0;
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  std::string result(text, error == std::errc() ? end : text);
  if (result.size() > 2 && result.substr(result.size() - 2) == ".0") result.resize(result.size() - 2);
  if (result == "-0") result = "0";
  return result;
}

// A label cut to `length` characters with an ellipsis: an SVG text does not wrap, and the
// whole label is in the point's title and in the table of values.
std::string shortened(std::string_view label, std::size_t length) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if ((static_cast<unsigned char>(label[i]) & 0xC0) == 0x80) continue;
    if (++characters > length) return std::string(label.substr(0, i)) + "\xE2\x80\xA6";
  }
  return std::string(label);
}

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
  HtmlPage& at(double value) {
    out_ += coordinate(value);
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

const LevelLayout& level_layout(const ReportDocument& report, std::size_t level) {
  static const LevelLayout kDefault;
  return level < report.level_layouts.size() ? report.level_layouts[level] : kDefault;
}

// The classes of the print style that a level's layout or a figure asks for, each with a
// leading space.
std::string print_classes(const LevelLayout& layout) {
  std::string classes;
  if (layout.keep_together) classes += " keep";
  if (layout.new_page_before) classes += " break-before";
  if (layout.new_page_after) classes += " break-after";
  return classes;
}

std::string print_classes(const Figure& figure) {
  return print_classes(LevelLayout{.new_page_before = figure.new_page_before, .new_page_after = figure.new_page_after});
}

// A row of summaries: a group's subtotal, or the grand total, under the summary columns.
struct TotalRow {
  std::string heading;
  const std::vector<Summary>* summaries = nullptr;
  std::string_view row_class;
};

class HtmlReport {
 public:
  HtmlReport(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path)
      : report_(report),
        separated_pages_(options.html_separated_pages),
        navigator_(options.html_page_navigator && options.html_separated_pages && !report.groups.empty()),
        summary_columns_(summary_columns(report, SummaryScope::all_groups_and_totals)),
        page_(path) {}

  void write() {
    page_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n<title>";
    page_.text(report_.title);
    page_ << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<div class=\"report\">\n";
    write_report_header();
    if (navigator_) write_navigator();
    write_figures(report_.header_figures);
    if (has_no_records(report_)) page_ << "<p class=\"empty\">" << kNoRecordsText << "</p>\n";
    // Without details the groups' tables end with the grand total themselves.
    std::optional<TotalRow> footer_total = grand_total();
    if (report_.columns.empty()) {
      write_summary_groups(report_.groups, 0, footer_total);
      footer_total.reset();
    } else {
      if (has_ungrouped_rows(report_))
        write_details([&](const RowVisit& visit) { for_each_ungrouped_row(report_, visit); });
      for (std::size_t i = 0; i < report_.groups.size(); ++i) write_group(report_.groups[i], 0, i);
    }
    write_report_footer(footer_total);
    write_figures(report_.footer_figures);
    page_ << "</div>\n</body>\n</html>\n";
    page_.close();
  }

 private:
  std::optional<TotalRow> grand_total() const {
    if (report_.totals.empty()) return std::nullopt;
    return TotalRow{std::string(kGrandTotalText), &report_.totals, "grand-total"};
  }

  std::optional<TotalRow> subtotal(const Group& group, std::size_t level) const {
    if (group.summaries.empty() || !level_layout(report_, level).footer_shown) return std::nullopt;
    return TotalRow{"Total for " + group.name, &group.summaries, "subtotal"};
  }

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

  // ---------------------------------------------------------------------------------------
  // Tables of summaries

  // The heading row of a table of summaries: the caption of its first column, then the
  // summaries'.
  void write_summary_heading(std::string_view first) {
    page_ << "<thead><tr><th scope=\"col\">";
    page_.text(first);
    page_ << "</th>";
    for (const SummaryColumn& column : summary_columns_) {
      page_ << "<th scope=\"col\"" << cell_class(column.format) << ">";
      page_.text(column.caption);
      page_ << "</th>";
    }
    page_ << "</tr></thead>\n";
  }

  void write_summary_cells(const std::vector<Summary>& summaries) {
    for (const SummaryColumn& column : summary_columns_) {
      page_ << "<td" << cell_class(column.format) << ">";
      if (const Summary* summary = find_summary(summaries, column.caption))
        page_.text(display_text(summary->value, summary->format, report_.currency));
      page_ << "</td>";
    }
  }

  void write_total_row(const TotalRow& total) {
    page_ << "<tr class=\"" << total.row_class << "\"><th scope=\"row\">";
    page_.text(total.heading);
    page_ << "</th>";
    write_summary_cells(*total.summaries);
    page_ << "</tr>\n";
  }

  // A table of one row of summaries: a subtotal or the grand total after the rows or groups
  // it sums up.
  void write_total_table(const TotalRow& total) {
    page_ << "<table class=\"totals\">\n";
    write_summary_heading("");
    page_ << "<tbody>\n";
    write_total_row(total);
    page_ << "</tbody>\n</table>\n";
  }

  // The groups of one level of a report without details: each group with groups below it as a
  // headed section, each run of groups without as one table with a row per group. The total
  // of the groups' parent (or the grand total) ends the last table when a table comes last,
  // and follows as a table of its own otherwise.
  void write_summary_groups(const std::vector<Group>& groups, std::size_t level, const std::optional<TotalRow>& total) {
    bool total_written = false;
    for (std::size_t i = 0; i < groups.size();) {
      if (!groups[i].children.empty()) {
        write_summary_section(groups[i], level, i);
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < groups.size() && groups[end].children.empty()) ++end;
      const bool last = end == groups.size();
      write_summary_table(groups, i, end, level, last ? total : std::nullopt);
      total_written = last && total;
      i = end;
    }
    if (total && !total_written) write_total_table(*total);
  }

  void write_summary_section(const Group& group, std::size_t level, std::size_t index) {
    open_section(group, level, index);
    write_summary_groups(group.children, level + 1, subtotal(group, level));
    page_ << "</section>\n";
    page_.flush_if_full();
  }

  // The groups [begin, end) of a level as rows of one table; a row of the first level has the
  // anchor that the navigator links to.
  void write_summary_table(const std::vector<Group>& groups, std::size_t begin, std::size_t end, std::size_t level,
                           const std::optional<TotalRow>& total) {
    page_ << "<table class=\"summary\">\n";
    write_summary_heading(level < report_.level_captions.size() ? report_.level_captions[level] : "");
    page_ << "<tbody>\n";
    for (std::size_t i = begin; i < end; ++i) {
      page_ << "<tr";
      if (level == 0) {
        page_ << " id=\"group-";
        page_.number(i + 1);
        page_ << "\"";
      }
      page_ << "><td>";
      page_.text(groups[i].name);
      page_ << "</td>";
      write_summary_cells(groups[i].summaries);
      page_ << "</tr>\n";
      page_.flush_if_full();
    }
    if (total) write_total_row(*total);
    page_ << "</tbody>\n</table>\n";
  }

  // ---------------------------------------------------------------------------------------
  // Groups with details

  // The section of a group, with its heading where its level's layout shows it. A group of the
  // first level has an anchor for the navigator; `index` counts those.
  void open_section(const Group& group, std::size_t level, std::size_t index) {
    const LevelLayout& layout = level_layout(report_, level);
    page_ << "<section class=\"group level-";
    page_.number(level);
    if (level == 0 && separated_pages_) page_ << " page";
    page_ << print_classes(layout) << "\"";
    if (level == 0) {
      page_ << " id=\"group-";
      page_.number(index + 1);
      page_ << "\"";
    }
    page_ << ">\n";
    if (!layout.header_shown) return;
    const std::size_t heading = std::min<std::size_t>(level + 2, 6);
    page_ << "<h";
    page_.number(heading);
    page_ << ">";
    page_.text(group_heading(report_, level, group.name));
    page_ << "</h";
    page_.number(heading);
    page_ << ">\n";
  }

  // The detail table of the rows that `rows` hands over, written row by row as they come.
  void write_details(const std::function<void(const RowVisit&)>& rows) {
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
        if (i < row.size()) page_.text(display_text(row[i], report_.columns[i].format, report_.currency));
        page_ << "</td>";
      }
      page_ << "</tr>\n";
      page_.flush_if_full();
    });
    page_ << "</tbody>\n</table>\n";
  }

  void write_group(const Group& group, std::size_t level, std::size_t index) {
    open_section(group, level, index);
    if (has_rows(group)) write_details([&](const RowVisit& visit) { for_each_row(report_, group, visit); });
    for (const Group& child : group.children) write_group(child, level + 1, 0);
    if (const std::optional<TotalRow> total = subtotal(group, level)) write_total_table(*total);
    page_ << "</section>\n";
    page_.flush_if_full();
  }

  void write_report_footer(const std::optional<TotalRow>& total) {
    if (!total && report_.footer_lines.empty()) return;
    page_ << "<footer class=\"report-footer\">\n";
    if (total) write_total_table(*total);
    for (const std::string& line : report_.footer_lines) {
      page_ << "<p>";
      page_.text(line);
      page_ << "</p>\n";
    }
    page_ << "</footer>\n";
  }

  // ---------------------------------------------------------------------------------------
  // Charts, cross-tabs and notes

  void write_figures(const std::vector<Figure>& figures) {
    for (const Figure& figure : figures) {
      const std::string breaks = print_classes(figure);
      if (const auto* chart = std::get_if<Chart>(&figure.content)) write_chart(*chart, breaks);
      if (const auto* table = std::get_if<CrossTab>(&figure.content)) write_cross_tab(*table, breaks);
      if (const auto* note = std::get_if<std::string>(&figure.content)) {
        page_ << "<p class=\"note" << breaks << "\">";
        page_.text(*note);
        page_ << "</p>\n";
      }
      page_.flush_if_full();
    }
  }

  std::string value_text(double value, CellFormat format) const {
    return display_number(value, format, report_.currency);
  }

  // A chart as a drawing for the eye, and its values as a table that a screen reader reads
  // in the drawing's place.
  void write_chart(const Chart& chart, std::string_view breaks) {
    const std::size_t id = ++figures_written_;
    page_ << "<figure class=\"chart" << breaks << "\">\n<figcaption>";
    page_.text(chart.title);
    page_ << "</figcaption>\n";
    if (chart.points.empty()) {
      page_ << "<p class=\"note\">" << kNoValuesText << "</p>\n</figure>\n";
      return;
    }
    page_ << "<svg role=\"img\" aria-labelledby=\"chart-";
    page_.number(id);
    page_ << "-title\" aria-describedby=\"chart-";
    page_.number(id);
    page_ << "-desc\"";
    switch (chart.kind) {
      case ChartKind::bar:
        draw_bars(chart, id);
        break;
      case ChartKind::pie:
        draw_pie(chart, id);
        break;
      case ChartKind::trend:
        draw_trend(chart, id);
        break;
    }
    page_ << "</svg>\n";
    write_chart_values(chart, id);
    page_ << "</figure>\n";
  }

  // The rest of the opening tag, the title and the description of a drawing.
  void open_drawing(const Chart& chart, std::size_t id, double width, double height, std::string_view kind) {
    page_ << " width=\"";
    page_.at(width);
    page_ << "\" height=\"";
    page_.at(height);
    page_ << "\" viewBox=\"0 0 ";
    page_.at(width);
    page_ << " ";
    page_.at(height);
    page_ << "\" font-size=\"12\">\n<title id=\"chart-";
    page_.number(id);
    page_ << "-title\">";
    page_.text(chart.title);
    page_ << "</title>\n<desc id=\"chart-";
    page_.number(id);
    page_ << "-desc\">" << kind << " of ";
    page_.text(chart.value_caption);
    page_ << " by ";
    page_.text(chart.category_caption);
    page_ << "; the values follow in a table.</desc>\n";
  }

  // The tooltip of a bar, column or slice: its label and value.
  void write_point_title(const ChartPoint& point, CellFormat format) {
    page_ << "<title>";
    page_.text(point.label);
    page_ << ": ";
    page_.text(value_text(point.value, format));
    page_ << "</title>";
  }

  // Bars across the page, the largest first, each with its label before it and its value
  // after it. The point that folds the smaller groups together stays last.
  void draw_bars(const Chart& chart, std::size_t id) {
    std::vector<const ChartPoint*> points;
    for (const ChartPoint& point : chart.points) points.push_back(&point);
    const bool folded = is_fold(*points.back());
    std::stable_sort(points.begin(), points.end() - (folded ? 1 : 0),
                     [](const ChartPoint* a, const ChartPoint* b) { return a->value > b->value; });
    double largest = 0;
    for (const ChartPoint* point : points) largest = std::max(largest, point->value);

    constexpr double kWidth = 640, kLabels = 190, kValues = 120, kRow = 24, kBar = 16, kTop = 6;
    constexpr std::size_t kLabelLength = 28;
    const double plot = kWidth - kLabels - kValues;
    open_drawing(chart, id, kWidth, kTop * 2 + kRow * static_cast<double>(points.size()), "Bar chart");
    for (std::size_t i = 0; i < points.size(); ++i) {
      const ChartPoint& point = *points[i];
      const double y = kTop + kRow * static_cast<double>(i);
      const double length = largest > 0 && point.value > 0 ? plot * point.value / largest : 0;
      const double baseline = y + kBar / 2 + 4;
      page_ << "<g>";
      write_point_title(point, chart.format);
      page_ << "<text x=\"";
      page_.at(kLabels - 8);
      page_ << "\" y=\"";
      page_.at(baseline);
      page_ << "\" text-anchor=\"end\" fill=\"" << kLabelColour << "\">";
      page_.text(shortened(point.label, kLabelLength));
      page_ << "</text><rect x=\"";
      page_.at(kLabels);
      page_ << "\" y=\"";
      page_.at(y);
      page_ << "\" width=\"";
      page_.at(length);
      page_ << "\" height=\"";
      page_.at(kBar);
      page_ << "\" fill=\"" << (folded && i + 1 == points.size() ? kFoldColour : kPalette[0]) << "\"/><text x=\"";
      page_.at(kLabels + length + 6);
      page_ << "\" y=\"";
      page_.at(baseline);
      page_ << "\" fill=\"" << kLabelColour << "\">";
      page_.text(value_text(point.value, chart.format));
      page_ << "</text></g>\n";
    }
  }

  // Slices from the top clockwise in the document's order, with a legend of labels, values
  // and shares beside the circle.
  void draw_pie(const Chart& chart, std::size_t id) {
    double whole = 0;
    for (const ChartPoint& point : chart.points)
      if (std::isfinite(point.value) && point.value > 0) whole += point.value;
    constexpr double kWidth = 640, kRadius = 100, kCentre = 115, kLegend = 250, kRow = 20;
    constexpr std::size_t kLabelLength = 32;
    const double height = std::max(2 * kCentre, 16 + kRow * static_cast<double>(chart.points.size()));
    open_drawing(chart, id, kWidth, height, "Pie chart");
    const auto colour = [&](std::size_t i) {
      const bool fold = i + 1 == chart.points.size() && is_fold(chart.points[i]);
      return fold ? kFoldColour : kPalette[i % kPalette.size()];
    };
    double angle = 0;
    for (std::size_t i = 0; i < chart.points.size() && whole > 0; ++i) {
      const ChartPoint& point = chart.points[i];
      if (!std::isfinite(point.value) || point.value <= 0) continue;
      const double share = point.value / whole;
      page_ << "<g>";
      write_point_title(point, chart.format);
      if (share >= 1) {
        page_ << "<circle cx=\"";
        page_.at(kCentre);
        page_ << "\" cy=\"";
        page_.at(kCentre);
        page_ << "\" r=\"";
        page_.at(kRadius);
        page_ << "\" fill=\"" << colour(i) << "\"/></g>\n";
        continue;
      }
      const double end = angle + share * 2 * std::numbers::pi;
      page_ << "<path d=\"M";
      page_.at(kCentre);
      page_ << " ";
      page_.at(kCentre);
      page_ << "L";
      page_.at(kCentre + kRadius * std::sin(angle));
      page_ << " ";
      page_.at(kCentre - kRadius * std::cos(angle));
      page_ << "A";
      page_.at(kRadius);
      page_ << " ";
      page_.at(kRadius);
      page_ << " 0 " << (share > 0.5 ? "1" : "0") << " 1 ";
      page_.at(kCentre + kRadius * std::sin(end));
      page_ << " ";
      page_.at(kCentre - kRadius * std::cos(end));
      page_ << "Z\" fill=\"" << colour(i) << "\" stroke=\"#fff\"/></g>\n";
      angle = end;
    }
    for (std::size_t i = 0; i < chart.points.size(); ++i) {
      const ChartPoint& point = chart.points[i];
      const double y = 12 + kRow * static_cast<double>(i);
      page_ << "<rect x=\"";
      page_.at(kLegend);
      page_ << "\" y=\"";
      page_.at(y);
      page_ << "\" width=\"12\" height=\"12\" fill=\"" << colour(i) << "\"/><text x=\"";
      page_.at(kLegend + 18);
      page_ << "\" y=\"";
      page_.at(y + 11);
      page_ << "\" fill=\"" << kLabelColour << "\">";
      page_.text(shortened(point.label, kLabelLength));
      page_ << ": ";
      page_.text(value_text(point.value, chart.format));
      if (whole > 0 && point.value > 0) {
        page_ << " (";
        page_.text(display_number(std::round(1000 * point.value / whole) / 10, CellFormat::decimal, ""));
        page_ << "%)";
      }
      page_ << "</text>\n";
    }
  }

  // Columns over the periods in time order, with the largest value marked on the axis and
  // as many period labels as fit under the columns.
  void draw_trend(const Chart& chart, std::size_t id) {
    double largest = 0;
    for (const ChartPoint& point : chart.points) largest = std::max(largest, point.value);
    constexpr double kWidth = 640, kHeight = 240, kLeft = 112, kRight = 8, kTop = 20, kBottom = 32;
    constexpr double kLabelSpace = 72;  // the width a period label needs under its column
    const double plot_width = kWidth - kLeft - kRight, plot_height = kHeight - kTop - kBottom;
    const double slot = plot_width / static_cast<double>(chart.points.size());
    const std::size_t label_every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(kLabelSpace / slot)));
    const bool values_shown = slot >= kLabelSpace;
    const double axis = kTop + plot_height;
    open_drawing(chart, id, kWidth, kHeight, "Column chart");
    // The axis with the largest value and nought.
    page_ << "<line x1=\"";
    page_.at(kLeft);
    page_ << "\" y1=\"";
    page_.at(axis);
    page_ << "\" x2=\"";
    page_.at(kWidth - kRight);
    page_ << "\" y2=\"";
    page_.at(axis);
    page_ << "\" stroke=\"" << kAxisColour << "\"/>\n";
    if (largest > 0) {
      page_ << "<line x1=\"";
      page_.at(kLeft);
      page_ << "\" y1=\"";
      page_.at(kTop);
      page_ << "\" x2=\"";
      page_.at(kWidth - kRight);
      page_ << "\" y2=\"";
      page_.at(kTop);
      page_ << "\" stroke=\"" << kAxisColour << "\" stroke-dasharray=\"4 4\"/><text x=\"";
      page_.at(kLeft - 6);
      page_ << "\" y=\"";
      page_.at(kTop + 4);
      page_ << "\" text-anchor=\"end\" fill=\"" << kLabelColour << "\">";
      page_.text(value_text(largest, chart.format));
      page_ << "</text>\n";
    }
    page_ << "<text x=\"";
    page_.at(kLeft - 6);
    page_ << "\" y=\"";
    page_.at(axis + 4);
    page_ << "\" text-anchor=\"end\" fill=\"" << kLabelColour << "\">";
    page_.text(value_text(0, chart.format));
    page_ << "</text>\n";
    for (std::size_t i = 0; i < chart.points.size(); ++i) {
      const ChartPoint& point = chart.points[i];
      const double height = largest > 0 && point.value > 0 ? plot_height * point.value / largest : 0;
      const double centre = kLeft + slot * (static_cast<double>(i) + 0.5);
      page_ << "<g>";
      write_point_title(point, chart.format);
      page_ << "<rect x=\"";
      page_.at(centre - slot * 0.35);
      page_ << "\" y=\"";
      page_.at(axis - height);
      page_ << "\" width=\"";
      page_.at(slot * 0.7);
      page_ << "\" height=\"";
      page_.at(height);
      page_ << "\" fill=\"" << kPalette[0] << "\"/>";
      if (values_shown) {
        page_ << "<text x=\"";
        page_.at(centre);
        page_ << "\" y=\"";
        page_.at(axis - height - 4);
        page_ << "\" text-anchor=\"middle\" font-size=\"10\" fill=\"" << kLabelColour << "\">";
        page_.text(value_text(point.value, chart.format));
        page_ << "</text>";
      }
      if (i % label_every == 0) {
        page_ << "<text x=\"";
        page_.at(centre);
        page_ << "\" y=\"";
        page_.at(axis + 16);
        page_ << "\" text-anchor=\"middle\" font-size=\"10\" fill=\"" << kLabelColour << "\">";
        page_.text(point.label);
        page_ << "</text>";
      }
      page_ << "</g>\n";
    }
  }

  void write_chart_values(const Chart& chart, std::size_t id) {
    page_ << "<table class=\"visually-hidden\" id=\"chart-";
    page_.number(id);
    page_ << "-values\">\n<caption>";
    page_.text(chart.title);
    page_ << "</caption>\n<thead><tr><th scope=\"col\">";
    page_.text(chart.category_caption);
    page_ << "</th><th scope=\"col\" class=\"num\">";
    page_.text(chart.value_caption);
    page_ << "</th></tr></thead>\n<tbody>\n";
    for (const ChartPoint& point : chart.points) {
      page_ << "<tr><th scope=\"row\">";
      page_.text(point.label);
      page_ << "</th><td class=\"num\">";
      page_.text(value_text(point.value, chart.format));
      page_ << "</td></tr>\n";
    }
    page_ << "</tbody>\n</table>\n";
  }

  // A summary over two fields: a row per value of the one, a column per value of the other,
  // the totals of each row at its end and of each column in the last row.
  void write_cross_tab(const CrossTab& table, std::string_view breaks) {
    page_ << "<figure class=\"cross-tab" << breaks << "\">\n<figcaption>";
    page_.text(table.title);
    page_ << "</figcaption>\n<table class=\"cross-tab\">\n<thead>\n<tr><th></th><th scope=\"colgroup\" colspan=\"";
    page_.number(table.columns.size() + 1);
    page_ << "\">";
    page_.text(table.column_caption);
    page_ << "</th></tr>\n<tr><th scope=\"col\">";
    page_.text(table.row_caption);
    page_ << "</th>";
    for (const std::string& column : table.columns) {
      page_ << "<th scope=\"col\" class=\"num\">";
      page_.text(column);
      page_ << "</th>";
    }
    page_ << "<th scope=\"col\" class=\"num\">" << kTotalText << "</th></tr>\n</thead>\n<tbody>\n";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      page_ << "<tr><th scope=\"row\">";
      page_.text(table.rows[r]);
      page_ << "</th>";
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        page_ << "<td class=\"num\">";
        if (r < table.cells.size() && c < table.cells[r].size() && table.cells[r][c])
          page_.text(value_text(*table.cells[r][c], table.format));
        page_ << "</td>";
      }
      page_ << "<td class=\"num total\">";
      if (r < table.row_totals.size()) page_.text(value_text(table.row_totals[r], table.format));
      page_ << "</td></tr>\n";
      page_.flush_if_full();
    }
    page_ << "<tr class=\"subtotal\"><th scope=\"row\">" << kTotalText << "</th>";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      page_ << "<td class=\"num\">";
      if (c < table.column_totals.size()) page_.text(value_text(table.column_totals[c], table.format));
      page_ << "</td>";
    }
    page_ << "<td class=\"num\">";
    page_.text(value_text(table.total, table.format));
    page_ << "</td></tr>\n</tbody>\n</table>\n</figure>\n";
  }

  const ReportDocument& report_;
  const bool separated_pages_;
  const bool navigator_;
  const std::vector<SummaryColumn> summary_columns_;
  HtmlPage page_;
  std::size_t figures_written_ = 0;
};

}  // namespace

void write_html(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path) {
  HtmlReport(report, options, path).write();
}

}  // namespace corvane::jobs
