// The report as a printed document, written with libharu. The writer lays the whole report
// out first, page by page, and paints the pages afterwards: only then is the number of pages
// known that "Page n of m" needs. Text is set in the standard Helvetica fonts, which every
// PDF reader has and from which text can be copied and extracted; their encoding is
// Windows-1252, so the document's UTF-8 is converted and a character that Windows-1252 lacks
// is printed as '?'.

#include <hpdf.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "jobs/report_document.h"
#include "jobs/report_walk.h"

namespace corvane::jobs {
namespace {

// Sizes in points (1/72 inch).
inline constexpr float kMargin = 36;
inline constexpr float kA4Short = 595.276F;
inline constexpr float kA4Long = 841.89F;
inline constexpr float kTitleSize = 16;
inline constexpr float kHeaderSize = 10;
inline constexpr float kGroupSize = 10;
inline constexpr float kBodySize = 8;
inline constexpr float kFooterSize = 9;
inline constexpr float kPageMarkSize = 8;  // the page header and the page number
inline constexpr float kLeading = 1.35F;   // line height as a multiple of the font size
inline constexpr float kLevelIndent = 12;
// A template gives column widths in characters; this is the width of an average character
// of the body font, from which a column's share of the page is worked out.
inline constexpr float kCharWidth = kBodySize * 0.5F;
inline constexpr float kCellPadding = 6;
inline constexpr float kSummaryCaptionWidth = 200;
inline constexpr float kSummaryValueWidth = 90;
inline constexpr float kRuleWidth = 0.5F;

float line_height(float size) { return size * kLeading; }

// Converts UTF-8 to the Windows-1252 bytes of the standard fonts' encoding.
class Cp1252Converter {
 public:
  Cp1252Converter() : cd_(iconv_open("WINDOWS-1252", "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("Cannot convert text to Windows-1252 for the PDF: iconv has no converter");
  }
  ~Cp1252Converter() { iconv_close(cd_); }
  Cp1252Converter(const Cp1252Converter&) = delete;
  Cp1252Converter& operator=(const Cp1252Converter&) = delete;

  std::string operator()(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char buffer[256];
    while (in_left > 0) {
      char* next = buffer;
      std::size_t room = sizeof buffer;
      const std::size_t result = iconv(cd_, &in, &in_left, &next, &room);
      out.append(buffer, static_cast<std::size_t>(next - buffer));
      if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // A character without a byte in Windows-1252, or a malformed sequence: one '?' for it.
      out += '?';
      const std::size_t skip = sequence_length(std::string_view(in, in_left));
      in += skip;
      in_left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Control characters (a tab or a line break inside a value) would print as nothing.
    for (char& c : out)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
  }

 private:
  // The bytes of the UTF-8 sequence that starts the text: its first byte and the
  // continuation bytes that follow, at most four in all.
  static std::size_t sequence_length(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && length < 4 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return length;
  }

  iconv_t cd_;
};

// libharu reports an error through a handler and then returns from the failing call; the
// handler keeps the first error and the writer turns it into an exception at its next check.
struct HaruError {
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void HPDF_STDCALL keep_error(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
  auto* kept = static_cast<HaruError*>(data);
  if (kept->error == HPDF_OK) *kept = {error, detail};
}

std::string haru_error_text(const HaruError& error) {
  char code[48];
  std::snprintf(code, sizeof code, "libharu error 0x%04X, detail %u", static_cast<unsigned>(error.error),
                static_cast<unsigned>(error.detail));
  switch (error.error) {
    case HPDF_FILE_OPEN_ERROR:
      return std::string("the file cannot be created (") + code + ")";
    case HPDF_FILE_IO_ERROR:
      return std::string("the file cannot be written (") + code + ")";
    case HPDF_FAILD_TO_ALLOC_MEM:
      return std::string("out of memory (") + code + ")";
    default:
      return code;
  }
}

class HaruDocument {
 public:
  explicit HaruDocument(const std::filesystem::path& path) : path_(path), doc_(HPDF_New(keep_error, &error_)) {
    if (!doc_) throw std::runtime_error("Cannot start the PDF document " + path_.string() + ": out of memory");
  }
  ~HaruDocument() { HPDF_Free(doc_); }
  HaruDocument(const HaruDocument&) = delete;
  HaruDocument& operator=(const HaruDocument&) = delete;

  HPDF_Doc get() const { return doc_; }

  void check(std::string_view step) const {
    if (error_.error != HPDF_OK)
      throw std::runtime_error("Cannot write the PDF document " + path_.string() + " while " + std::string(step) +
                               ": " + haru_error_text(error_));
  }

 private:
  const std::filesystem::path& path_;
  HaruError error_;
  HPDF_Doc doc_;
};

enum class Face { regular, bold };
enum class Align { left, right };

struct Fonts {
  HPDF_Font regular;
  HPDF_Font bold;

  HPDF_Font of(Face face) const { return face == Face::bold ? bold : regular; }

  float width(std::string_view text, Face face, float size) const {
    const HPDF_TextWidth measured = HPDF_Font_TextWidth(of(face), reinterpret_cast<const HPDF_BYTE*>(text.data()),
                                                        static_cast<HPDF_UINT>(text.size()));
    return static_cast<float>(measured.width) * size / 1000;
  }

  // The text cut to the longest start that fits the width.
  std::string fit(std::string text, Face face, float size, float max_width) const {
    if (width(text, face, size) <= max_width) return text;
    const HPDF_UINT fitting = HPDF_Font_MeasureText(of(face), reinterpret_cast<const HPDF_BYTE*>(text.data()),
                                                    static_cast<HPDF_UINT>(text.size()), std::max(max_width, 0.0F),
                                                    size, 0, 0, HPDF_FALSE, nullptr);
    text.resize(std::min<std::size_t>(fitting, text.size()));
    return text;
  }
};

// A text placed on a page: its left edge and baseline, in Windows-1252.
struct PlacedText {
  float x;
  float y;
  Face face;
  float size;
  std::string text;
};

// A horizontal rule.
struct PlacedRule {
  float x1;
  float x2;
  float y;
};

struct PageContent {
  std::vector<PlacedText> texts;
  std::vector<PlacedRule> rules;
};

// The place of a detail column across the page.
struct ColumnPlace {
  float x;
  float width;
  Align align;
};

class PdfLayout {
 public:
  PdfLayout(const ReportDocument& report, const FormatOptions& options, const Fonts& fonts,
            const Cp1252Converter& convert)
      : report_(report), fonts_(fonts), convert_(convert), lines_per_page_(options.lines_per_page) {
    float natural = 0;
    for (const Column& column : report.columns)
      natural += static_cast<float>(std::max(column.width, 1)) * kCharWidth + kCellPadding;
    landscape_ = natural > kA4Short - 2 * kMargin;
    page_width_ = landscape_ ? kA4Long : kA4Short;
    page_height_ = landscape_ ? kA4Short : kA4Long;
    // The columns share the width of the page in proportion to their widths in characters.
    const float scale = natural > 0 ? (right() - left()) / natural : 1;
    float x = left();
    for (const Column& column : report.columns) {
      const float width = (static_cast<float>(std::max(column.width, 1)) * kCharWidth + kCellPadding) * scale;
      columns_.push_back({x, width, is_numeric(column.format) ? Align::right : Align::left});
      x += width;
    }
  }

  bool landscape() const { return landscape_; }
  float page_width() const { return page_width_; }
  float page_height() const { return page_height_; }
  float left() const { return kMargin; }
  float right() const { return page_width_ - kMargin; }
  // The page header stands above the body and the page number below it.
  float body_top() const { return page_height_ - kMargin - line_height(kPageMarkSize) - 6; }
  float body_bottom() const { return kMargin + line_height(kPageMarkSize) + 6; }

  std::vector<PageContent> lay_out() {
    new_page();
    report_header();
    if (has_no_records(report_)) text_line(kNoRecordsText, Face::regular, kHeaderSize, left());
    if (!report_.rows.empty()) detail_table(report_.rows);
    for (const Group& group : report_.groups) group_block(group, 0);
    report_footer();
    return std::move(pages_);
  }

 private:
  float indent(std::size_t level) const { return left() + static_cast<float>(level) * kLevelIndent; }

  // Whether `lines` lines of `height` points in all still fit on the page. A positive
  // lines-per-page setting of the task caps the lines of a page as well, so a user who asked
  // for short pages gets them; the page's height decides otherwise.
  bool fits(float height, int lines) const {
    if (y_ - height < body_bottom()) return false;
    return lines_per_page_ <= 0 || lines_on_page_ + lines <= lines_per_page_ || lines_on_page_ == 0;
  }

  void new_page() {
    pages_.emplace_back();
    y_ = body_top();
    lines_on_page_ = 0;
  }

  void keep_together(float height, int lines) {
    if (!fits(height, lines) && lines_on_page_ > 0) new_page();
  }

  // Takes the room of one line of that size, on a new page when this one is full, and gives
  // its baseline.
  float next_line(float size) {
    const float height = line_height(size);
    if (!fits(height, 1)) new_page();
    const float baseline = y_ - size;
    y_ -= height;
    ++lines_on_page_;
    return baseline;
  }

  void place(float x, float baseline, Face face, float size, std::string text) {
    pages_.back().texts.push_back({x, baseline, face, size, std::move(text)});
  }

  void place_aligned(float x, float width, Align align, float baseline, Face face, float size, std::string_view utf8) {
    std::string text = fonts_.fit(convert_(utf8), face, size, width);
    const float at = align == Align::right ? x + width - fonts_.width(text, face, size) : x;
    place(at, baseline, face, size, std::move(text));
  }

  void text_line(std::string_view utf8, Face face, float size, float x) {
    const float baseline = next_line(size);
    place(x, baseline, face, size, fonts_.fit(convert_(utf8), face, size, right() - x));
  }

  void rule(float x1, float x2) {
    pages_.back().rules.push_back({x1, x2, y_ + 1});
    y_ -= 2;
  }

  void report_header() {
    text_line(report_.title, Face::bold, kTitleSize, left());
    for (const std::string& line : report_.header_lines) text_line(line, Face::regular, kHeaderSize, left());
    y_ -= line_height(kHeaderSize) / 2;
  }

  void column_headings() {
    const float baseline = next_line(kBodySize);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const ColumnPlace& c = columns_[i];
      place_aligned(c.x + kCellPadding / 2, c.width - kCellPadding, c.align, baseline, Face::bold, kBodySize,
                    report_.columns[i].caption);
    }
    rule(left(), right());
  }

  // The detail table, with its headings again at the top of every page it runs onto.
  void detail_table(const std::vector<std::vector<Cell>>& rows) {
    if (columns_.empty() || rows.empty()) return;
    const float row_height = line_height(kBodySize);
    keep_together(2 * row_height + 2, 2);
    column_headings();
    for (const std::vector<Cell>& row : rows) {
      if (!fits(row_height, 1)) {
        new_page();
        column_headings();
      }
      const float baseline = next_line(kBodySize);
      for (std::size_t i = 0; i < columns_.size() && i < row.size(); ++i) {
        const ColumnPlace& c = columns_[i];
        place_aligned(c.x + kCellPadding / 2, c.width - kCellPadding, c.align, baseline, Face::regular, kBodySize,
                      cell_text(row[i], report_.columns[i].format));
      }
    }
  }

  // "Total for Oslo" or "Grand total" with a line per summary below it, kept on one page.
  void summary_block(std::string_view heading, const std::vector<Summary>& summaries, float x) {
    const float height = line_height(kFooterSize) * static_cast<float>(summaries.size() + 1);
    keep_together(height, static_cast<int>(summaries.size()) + 1);
    text_line(heading, Face::bold, kFooterSize, x);
    const float caption_x = x + kLevelIndent;
    // The values of every footer stand in one column, whatever the level, so that the totals
    // of a location and of its chargees can be compared down the page.
    const float value_x =
        std::min(indent(report_.level_captions.size()) + kSummaryCaptionWidth, right() - kSummaryValueWidth);
    for (const Summary& summary : summaries) {
      const float baseline = next_line(kFooterSize);
      place_aligned(caption_x, value_x - caption_x - kCellPadding, Align::left, baseline, Face::regular, kFooterSize,
                    summary.caption);
      place_aligned(value_x, kSummaryValueWidth, Align::right, baseline, Face::regular, kFooterSize,
                    cell_text(summary.value, summary.format));
    }
  }

  void group_block(const Group& group, std::size_t level) {
    // A group heading is not left alone at the foot of a page.
    const int following = group.rows.empty() ? 1 : 2;
    keep_together(line_height(kGroupSize) + static_cast<float>(following) * line_height(kBodySize) + 2, 1 + following);
    y_ -= line_height(kGroupSize) / 4;
    text_line(group_heading(report_, level, group.name), Face::bold, kGroupSize, indent(level));
    detail_table(group.rows);
    for (const Group& child : group.children) group_block(child, level + 1);
    if (!group.summaries.empty()) summary_block("Total for " + group.name, group.summaries, indent(level));
  }

  void report_footer() {
    // The grand totals and the lines after them are kept on one page.
    const int lines =
        static_cast<int>(report_.totals.size() + (report_.totals.empty() ? 0 : 1) + report_.footer_lines.size());
    keep_together(line_height(kFooterSize) * (static_cast<float>(lines) + 0.5F) + 2, lines);
    if (!report_.totals.empty()) {
      y_ -= line_height(kFooterSize) / 2;
      rule(left(), right());
      summary_block(kGrandTotalText, report_.totals, left());
    }
    for (const std::string& line : report_.footer_lines) text_line(line, Face::regular, kFooterSize, left());
  }

  const ReportDocument& report_;
  const Fonts& fonts_;
  const Cp1252Converter& convert_;
  const int lines_per_page_;
  bool landscape_ = false;
  float page_width_ = kA4Short;
  float page_height_ = kA4Long;
  std::vector<ColumnPlace> columns_;
  std::vector<PageContent> pages_;
  float y_ = 0;
  int lines_on_page_ = 0;
};

void paint_text(HPDF_Page page, const Fonts& fonts, const PlacedText& text) {
  if (text.text.empty()) return;
  HPDF_Page_SetFontAndSize(page, fonts.of(text.face), text.size);
  HPDF_Page_TextOut(page, text.x, text.y, text.text.c_str());
}

void paint_page(HPDF_Page page, const Fonts& fonts, const PdfLayout& layout, const PageContent& content,
                const std::string& page_header, std::size_t number, std::size_t count) {
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, layout.landscape() ? HPDF_PAGE_LANDSCAPE : HPDF_PAGE_PORTRAIT);
  std::string page_number = "Page " + std::to_string(number) + " of " + std::to_string(count);
  const float number_x = (layout.page_width() - fonts.width(page_number, Face::regular, kPageMarkSize)) / 2;
  const float header_y = layout.page_height() - kMargin - kPageMarkSize;

  HPDF_Page_BeginText(page);
  if (!page_header.empty())
    paint_text(page, fonts, {layout.left(), header_y, Face::regular, kPageMarkSize, page_header});
  for (const PlacedText& text : content.texts) paint_text(page, fonts, text);
  paint_text(page, fonts, {number_x, kMargin, Face::regular, kPageMarkSize, std::move(page_number)});
  HPDF_Page_EndText(page);

  // A stroke without a path is an error to libharu, so a page without rules strokes nothing.
  if (page_header.empty() && content.rules.empty()) return;
  HPDF_Page_SetLineWidth(page, kRuleWidth);
  if (!page_header.empty()) {
    HPDF_Page_MoveTo(page, layout.left(), header_y - 4);
    HPDF_Page_LineTo(page, layout.right(), header_y - 4);
  }
  for (const PlacedRule& rule : content.rules) {
    HPDF_Page_MoveTo(page, rule.x1, rule.y);
    HPDF_Page_LineTo(page, rule.x2, rule.y);
  }
  HPDF_Page_Stroke(page);
}

}  // namespace

void write_pdf(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path) {
  const Cp1252Converter convert;
  HaruDocument doc(path);
  HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
  HPDF_SetInfoAttr(doc.get(), HPDF_INFO_TITLE, convert(report.title).c_str());
  HPDF_SetInfoAttr(doc.get(), HPDF_INFO_CREATOR, "Corvane");
  const Fonts fonts{HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding"),
                    HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding")};
  doc.check("loading the fonts");

  PdfLayout layout(report, options, fonts, convert);
  const std::vector<PageContent> pages = layout.lay_out();
  doc.check("laying out the pages");

  const std::string page_header =
      fonts.fit(convert(report.page_header), Face::regular, kPageMarkSize, layout.right() - layout.left());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const HPDF_Page page = HPDF_AddPage(doc.get());
    doc.check("adding page " + std::to_string(i + 1));
    paint_page(page, fonts, layout, pages[i], page_header, i + 1, pages.size());
    doc.check("painting page " + std::to_string(i + 1));
  }
  HPDF_SaveToFile(doc.get(), path.c_str());
  doc.check("saving");
}

}  // namespace corvane::jobs
