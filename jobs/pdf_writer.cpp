// The report as a printed document. The writer lays the report out twice: once to count its
// pages, which "Page n of m" needs, and once to paint them, each page written to the file as
// soon as it is full. A report of any length thus holds one page in memory, never the whole
// document (a PDF library that keeps every page until it saves would). Text is set in the
// standard Helvetica fonts, which every PDF reader has and from which text can be copied and
// extracted; libharu gives their metrics. Their encoding is Windows-1252, so the document's
// UTF-8 is converted and a character that Windows-1252 lacks is printed as '?'.

#include <hpdf.h>
#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

// What the layout does with a page once it is full.
using PageSink = std::function<void(PageContent&&)>;

// Whether a layout pass only counts the pages or paints them too.
enum class Pass { count, paint };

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

  // Lays the report out and hands each page to `sink` as it is full; gives the number of
  // pages. A counting pass places no texts: where the lines go does not depend on them.
  std::size_t lay_out(Pass pass, const PageSink& sink) {
    painting_ = pass == Pass::paint;
    sink_ = &sink;
    pages_ = 0;
    page_ = {};
    new_page();
    report_header();
    if (has_no_records(report_)) text_line(kNoRecordsText, Face::regular, kHeaderSize, left());
    if (has_ungrouped_rows(report_))
      detail_table([&](const RowVisit& visit) { for_each_ungrouped_row(report_, visit); });
    for (const Group& group : report_.groups) group_block(group, 0);
    report_footer();
    (*sink_)(std::move(page_));
    return pages_;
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
    if (pages_ > 0) (*sink_)(std::move(page_));
    page_ = {};
    ++pages_;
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
    if (painting_) page_.texts.push_back({x, baseline, face, size, std::move(text)});
  }

  void place_aligned(float x, float width, Align align, float baseline, Face face, float size, std::string_view utf8) {
    if (!painting_) return;
    std::string text = fonts_.fit(convert_(utf8), face, size, width);
    const float at = align == Align::right ? x + width - fonts_.width(text, face, size) : x;
    place(at, baseline, face, size, std::move(text));
  }

  void text_line(std::string_view utf8, Face face, float size, float x) {
    const float baseline = next_line(size);
    if (painting_) place(x, baseline, face, size, fonts_.fit(convert_(utf8), face, size, right() - x));
  }

  void rule(float x1, float x2) {
    if (painting_) page_.rules.push_back({x1, x2, y_ + 1});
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

  // The detail table of the rows that `rows` hands over (at least one), with its headings
  // again at the top of every page it runs onto.
  void detail_table(const std::function<void(const RowVisit&)>& rows) {
    if (columns_.empty()) return;
    const float row_height = line_height(kBodySize);
    keep_together(2 * row_height + 2, 2);
    column_headings();
    rows([&](const std::vector<Cell>& row) {
      if (!fits(row_height, 1)) {
        new_page();
        column_headings();
      }
      const float baseline = next_line(kBodySize);
      if (!painting_) return;
      for (std::size_t i = 0; i < columns_.size() && i < row.size(); ++i) {
        const ColumnPlace& c = columns_[i];
        place_aligned(c.x + kCellPadding / 2, c.width - kCellPadding, c.align, baseline, Face::regular, kBodySize,
                      cell_text(row[i], report_.columns[i].format));
      }
    });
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
    const int following = has_rows(group) ? 2 : 1;
    keep_together(line_height(kGroupSize) + static_cast<float>(following) * line_height(kBodySize) + 2, 1 + following);
    y_ -= line_height(kGroupSize) / 4;
    text_line(group_heading(report_, level, group.name), Face::bold, kGroupSize, indent(level));
    if (has_rows(group)) detail_table([&](const RowVisit& visit) { for_each_row(report_, group, visit); });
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
  bool painting_ = false;
  const PageSink* sink_ = nullptr;
  PageContent page_;
  std::size_t pages_ = 0;
  float y_ = 0;
  int lines_on_page_ = 0;
};

// A number of a content stream or an object: at most three decimals, no trailing zeros.
void append_number(std::string& out, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string_view shown = text;
  shown = shown.substr(0, shown.find_last_not_of('0') + 1);
  if (shown.back() == '.') shown.remove_suffix(1);
  if (shown == "-0") shown = "0";
  out += shown;
}

// A string of Windows-1252 bytes as a PDF literal string.
void append_string(std::string& out, std::string_view bytes) {
  out += '(';
  for (const char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
}

// The resource names of the two faces in every page's resources.
std::string_view font_name(Face face) { return face == Face::bold ? "/F2" : "/F1"; }

void paint_text(std::string& out, const PlacedText& text) {
  if (text.text.empty()) return;
  out += font_name(text.face);
  out += ' ';
  append_number(out, text.size);
  out += " Tf 1 0 0 1 ";
  append_number(out, text.x);
  out += ' ';
  append_number(out, text.y);
  out += " Tm ";
  append_string(out, text.text);
  out += " Tj\n";
}

void paint_rule(std::string& out, float x1, float x2, float y) {
  append_number(out, x1);
  out += ' ';
  append_number(out, y);
  out += " m ";
  append_number(out, x2);
  out += ' ';
  append_number(out, y);
  out += " l\n";
}

// The content stream of a page: its texts, then its rules.
std::string paint_page(const Fonts& fonts, const PdfLayout& layout, const PageContent& content,
                       const std::string& page_header, std::size_t number, std::size_t count) {
  std::string page_number = "Page " + std::to_string(number) + " of " + std::to_string(count);
  const float number_x = (layout.page_width() - fonts.width(page_number, Face::regular, kPageMarkSize)) / 2;
  const float header_y = layout.page_height() - kMargin - kPageMarkSize;

  std::string out = "BT\n";
  if (!page_header.empty()) paint_text(out, {layout.left(), header_y, Face::regular, kPageMarkSize, page_header});
  for (const PlacedText& text : content.texts) paint_text(out, text);
  paint_text(out, {number_x, kMargin, Face::regular, kPageMarkSize, std::move(page_number)});
  out += "ET\n";

  if (page_header.empty() && content.rules.empty()) return out;
  append_number(out, kRuleWidth);
  out += " w\n";
  if (!page_header.empty()) paint_rule(out, layout.left(), layout.right(), header_y - 4);
  for (const PlacedRule& rule : content.rules) paint_rule(out, rule.x1, rule.x2, rule.y);
  out += "S\n";
  return out;
}

// The PDF file, written object by object as the pages come. The objects are numbered ahead:
// the catalogue, the page tree, the two fonts and the document information first, then each
// page and its content stream, so that the page tree written last can list every page
// without the writer keeping more than each object's place in the file.
class PdfFile {
 public:
  static constexpr int kCatalog = 1, kPageTree = 2, kRegularFont = 3, kBoldFont = 4, kInfo = 5, kFirstPage = 6;

  PdfFile(const std::filesystem::path& path, float width, float height)
      : path_(path), file_(std::fopen(path.c_str(), "wb")), width_(width), height_(height) {
    if (file_ == nullptr)
      throw std::runtime_error("Cannot write the PDF document " + path.string() + ": the file cannot be created (" +
                               std::strerror(errno) + ")");
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~PdfFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  void begin(std::string_view title) {
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    object(kRegularFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    object(kBoldFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    std::string info = "<< /Title ";
    append_string(info, title);
    info += " /Creator (Corvane) /Producer (Corvane) >>";
    object(kInfo, info);
  }

  void add_page(const std::string& content) {
    const int page = kFirstPage + 2 * static_cast<int>(pages_);
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    append_number(body, width_);
    body += ' ';
    append_number(body, height_);
    body += "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>";
    object(page, body);

    uLongf size = compressBound(static_cast<uLong>(content.size()));
    compressed_.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(compressed_.data()), &size,
                  reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
      throw std::runtime_error("Cannot write the PDF document " + path_.string() + ": a page cannot be compressed");
    compressed_.resize(size);
    start(page + 1);
    write("<< /Length " + std::to_string(size) + " /Filter /FlateDecode >>\nstream\n");
    write(compressed_);
    write("\nendstream\nendobj\n");
    ++pages_;
  }

  void finish() {
    std::string tree = "<< /Type /Pages /Count " + std::to_string(pages_) + " /Kids [";
    start(kPageTree);
    write(tree);
    for (std::size_t i = 0; i < pages_; ++i) write(std::to_string(kFirstPage + 2 * i) + " 0 R ");
    write("] >>\nendobj\n");

    const std::uint64_t xref = written_;
    const std::size_t objects = kFirstPage + 2 * pages_;
    write("xref\n0 " + std::to_string(objects) + "\n0000000000 65535 f \n");
    char entry[24];
    for (std::size_t n = 1; n < objects; ++n) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[n]));
      write(entry);
    }
    write("trailer\n<< /Size " + std::to_string(objects) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n");
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) fail();
  }

 private:
  void start(int number) {
    if (offsets_.size() <= static_cast<std::size_t>(number)) offsets_.resize(static_cast<std::size_t>(number) + 1);
    offsets_[static_cast<std::size_t>(number)] = written_;
    write(std::to_string(number) + " 0 obj\n");
  }

  void object(int number, std::string_view body) {
    start(number);
    write(body);
    write("\nendobj\n");
  }

  void write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
    written_ += bytes.size();
  }

  [[noreturn]] void fail() const {
    throw std::runtime_error("Cannot write the PDF document " + path_.string() + ": the file cannot be written (" +
                             std::strerror(errno) + ")");
  }

  const std::filesystem::path& path_;
  std::FILE* file_;
  const float width_, height_;
  std::size_t pages_ = 0;
  std::uint64_t written_ = 0;
  std::vector<std::uint64_t> offsets_;  // the place of each object in the file
  std::string compressed_;
};

}  // namespace

void write_pdf(const ReportDocument& report, const FormatOptions& options, const std::filesystem::path& path) {
  const Cp1252Converter convert;
  // libharu measures the text of the standard fonts; the file is written here, page by page.
  HaruDocument metrics(path);
  const Fonts fonts{HPDF_GetFont(metrics.get(), "Helvetica", "WinAnsiEncoding"),
                    HPDF_GetFont(metrics.get(), "Helvetica-Bold", "WinAnsiEncoding")};
  metrics.check("loading the fonts");

  PdfLayout layout(report, options, fonts, convert);
  const std::size_t count = layout.lay_out(Pass::count, [](PageContent&&) {});

  const std::string page_header =
      fonts.fit(convert(report.page_header), Face::regular, kPageMarkSize, layout.right() - layout.left());
  PdfFile file(path, layout.page_width(), layout.page_height());
  file.begin(convert(report.title));
  std::size_t number = 0;
  layout.lay_out(Pass::paint, [&](PageContent&& page) {
    ++number;
    file.add_page(paint_page(fonts, layout, page, page_header, number, count));
  });
  metrics.check("laying out the pages");
  file.finish();
}

}  // namespace corvane::jobs
