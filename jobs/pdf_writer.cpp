// The report as a printed document. The writer lays the report out twice: once to count its
// pages, which "Page n of m" needs, and once to paint them, each page written to the file as
// soon as it is full. A report of any length thus holds one page in memory, never the whole
// document (a PDF library that keeps every page until it saves would). Text is set in the
// standard Helvetica fonts, which every PDF reader has and from which text can be copied and
// extracted; libharu gives their metrics. Their encoding is Windows-1252, so the document's
// UTF-8 is converted and a character that Windows-1252 lacks is printed as '?'. Charts are
// drawn as the page's own vector graphics. Where a group is to be kept on one page, its size
// is worked out from the numbers of its rows, so that no row is read more often than the two
// passes read it.

#include <hpdf.h>
#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <variant>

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
  std::string graphics;  // the fills and strokes of the charts, as content stream operators
};

// What the layout does with a page once it is full.
using PageSink = std::function<void(PageContent&&)>;

// Whether a layout pass only counts the pages or paints them too.
enum class Pass { count, paint };

// The place of a table column across the page.
struct ColumnPlace {
  float x;
  float width;
  Align align;
};

// How much of a page a part of the report takes.
struct Extent {
  float height = 0;
  int lines = 0;
};

Extent operator+(Extent a, Extent b) { return {a.height + b.height, a.lines + b.lines}; }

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

void append_numbers(std::string& out, std::initializer_list<double> values) {
  for (const double value : values) {
    append_number(out, value);
    out += ' ';
  }
}

struct Rgb {
  float r, g, b;
};

// The fills of a chart's series, in turn; neighbouring slices of a pie differ in hue and in
// lightness, so that they stay apart on a grey printer too.
inline constexpr Rgb kPalette[] = {
    {0.22F, 0.43F, 0.69F}, {0.93F, 0.56F, 0.20F}, {0.33F, 0.64F, 0.33F}, {0.80F, 0.27F, 0.27F},
    {0.58F, 0.46F, 0.74F}, {0.55F, 0.36F, 0.30F}, {0.89F, 0.52F, 0.76F}, {0.50F, 0.50F, 0.50F},
    {0.74F, 0.74F, 0.22F}, {0.09F, 0.75F, 0.81F}, {0.68F, 0.78F, 0.91F}, {1.00F, 0.73F, 0.47F},
};
inline constexpr Rgb kAxisColour{0.25F, 0.25F, 0.25F};
inline constexpr Rgb kGridColour{0.85F, 0.85F, 0.85F};

const Rgb& palette(std::size_t i) { return kPalette[i % std::size(kPalette)]; }

// Chart sizes in points.
inline constexpr float kChartTextSize = 7;
inline constexpr float kBarPitch = 14;    // a bar and the space to the next, where a page has room
inline constexpr float kBarShare = 0.7F;  // of the pitch, the bar
inline constexpr float kAxisLabelsHeight = 14;
inline constexpr float kPieRadius = 70;
inline constexpr float kTrendPlotHeight = 140;
inline constexpr std::size_t kMostTrendColumns = 16;  // a longer trend is drawn as a line
inline constexpr float kLowestCrossTabColumn = 40;
inline constexpr float kWidestValueColumn = 90;
inline constexpr double kPi = 3.14159265358979323846;

// The range of a value axis, widened to round numbers, and the step between its marks.
struct Scale {
  double low = 0;
  double high = 1;
  double step = 1;

  // The place of a value between the places of the range's ends.
  float at(double value, float from, float to) const {
    return from + static_cast<float>((value - low) / (high - low)) * (to - from);
  }
};

// A step of about `raw` seconds that a clock shows as a round time: a minute, five, a quarter
// of an hour, an hour, six hours, or a round number of hours.
double duration_step(double raw) {
  constexpr double kSteps[] = {1, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
  for (const double step : kSteps)
    if (step >= raw) return step;
  const double hours = raw / 3600;
  const double magnitude = std::pow(10.0, std::floor(std::log10(hours)));
  for (const double factor : {1.0, 2.0, 5.0})
    if (factor * magnitude >= hours) return factor * magnitude * 3600;
  return 10 * magnitude * 3600;
}

// A scale from zero (or the lowest value, when it is negative) to the highest value, with
// about four steps of 1, 2, 2.5 or 5 times a power of ten; whole steps for counts, and steps
// of round times for durations.
Scale scale_of(const std::vector<double>& values, CellFormat format) {
  double low = 0;
  double high = 0;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (high - low <= 0) high = low + 1;
  const double raw = (high - low) / 4;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (const double factor : {1.0, 2.0, 2.5, 5.0})
    if (factor * magnitude >= raw) {
      step = factor * magnitude;
      break;
    }
  if (format == CellFormat::integer || format == CellFormat::bytes) step = std::max(1.0, std::ceil(step));
  if (format == CellFormat::duration) step = duration_step(raw);
  return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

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
    lay_out_summary_columns();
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
    state_ = {};
    new_page();
    report_header();
    for (const Figure& figure : report_.header_figures) draw_figure(figure);
    if (has_no_records(report_)) text_line(kNoRecordsText, Face::regular, kHeaderSize, left());
    if (has_ungrouped_rows(report_))
      detail_table(
          report_.rows.size() + static_cast<std::size_t>(std::max<std::int64_t>(report_.spooled_rows.shown, 0)),
          [&](const RowVisit& visit) { for_each_ungrouped_row(report_, visit); });
    group_list(report_.groups, 0);
    report_footer();
    (*sink_)(std::move(page_));
    return pages_;
  }

 private:
  // The part of the layout's state that a measuring run changes and gives back.
  struct State {
    float y = 0;
    int lines_on_page = 0;
    bool break_pending = false;         // the next thing placed starts a page
    bool groups_started = false;        // a group has been placed
    bool after_heading = false;         // the last line placed is a group heading
    bool after_subtotal = false;        // the last line placed is a group's footer
    std::size_t summary_head_page = 0;  // the page the summary columns' headings were last placed on
  };

  float indent(std::size_t level) const { return left() + static_cast<float>(level) * kLevelIndent; }

  const LevelLayout& level_layout(std::size_t level) const {
    static const LevelLayout defaults;
    return level < report_.level_layouts.size() ? report_.level_layouts[level] : defaults;
  }

  // Without a detail table a group without groups below it is one row of a summary table.
  bool summary_report() const { return columns_.empty(); }
  bool is_summary_row(const Group& group) const { return summary_report() && group.children.empty(); }
  static std::size_t row_count(const Group& group) {
    return group.rows.size() + static_cast<std::size_t>(std::max<std::int64_t>(group.spooled.shown, 0));
  }

  // -----------------------------------------------------------------------------------------
  // Room on the page

  // Whether `lines` lines of `height` points in all still fit on the page. A positive
  // lines-per-page setting of the task caps the lines of a page as well, so a user who asked
  // for short pages gets them; the page's height decides otherwise. While a part is measured,
  // its page is endless.
  bool fits(float height, int lines) const {
    if (measuring_) return true;
    if (state_.y - height < body_bottom()) return false;
    return lines_per_page_ <= 0 || state_.lines_on_page + lines <= lines_per_page_ || state_.lines_on_page == 0;
  }

  // Whether a part of that extent fits on a page of its own.
  bool fits_a_page(Extent extent) const {
    return extent.height <= body_top() - body_bottom() && (lines_per_page_ <= 0 || extent.lines <= lines_per_page_);
  }

  void new_page() {
    if (pages_ > 0) (*sink_)(std::move(page_));
    page_ = {};
    ++pages_;
    state_.y = body_top();
    state_.lines_on_page = 0;
    state_.break_pending = false;
  }

  // Starts a page unless this one is still empty.
  void turn_page() {
    if (measuring_) return;
    state_.break_pending = false;
    if (state_.lines_on_page > 0) new_page();
  }

  // Makes room for a part that is not to be split: a page asked for by the part before comes
  // first, and the part moves to the next page when this one holds something and has too
  // little room left.
  void make_room(Extent extent) {
    if (measuring_) return;
    if (state_.break_pending) turn_page();
    if (!fits(extent.height, extent.lines) && state_.lines_on_page > 0) new_page();
  }

  // Takes the room of a part drawn at once (a chart), for which room has been made with its
  // title, and gives the top of its room.
  float reserve(float height) {
    const int lines = static_cast<int>(std::ceil(height / line_height(kBodySize)));
    const float top = state_.y;
    state_.y -= height;
    state_.lines_on_page += lines;
    return top;
  }

  // The extent of a part as `lay` places it, on an endless page and placing nothing. No row is
  // read to measure it: a detail table is measured by its number of rows.
  Extent measure(const std::function<void()>& lay) {
    const State saved = state_;
    const bool painting = painting_;
    const bool measuring = measuring_;
    measuring_ = true;
    painting_ = false;
    constexpr float kEndless = 1e9F;
    state_.y = kEndless;
    state_.lines_on_page = 0;
    lay();
    const Extent extent{kEndless - state_.y, state_.lines_on_page};
    state_ = saved;
    painting_ = painting;
    measuring_ = measuring;
    return extent;
  }

  // Takes the room of one line of that size, on a new page when this one is full, and gives
  // its baseline.
  float next_line(float size) {
    const float height = line_height(size);
    make_room({height, 1});
    if (!fits(height, 1)) new_page();
    const float baseline = state_.y - size;
    state_.y -= height;
    ++state_.lines_on_page;
    state_.after_heading = false;
    state_.after_subtotal = false;
    return baseline;
  }

  // -----------------------------------------------------------------------------------------
  // Placing

  void place(float x, float baseline, Face face, float size, std::string text) {
    if (painting_) page_.texts.push_back({x, baseline, face, size, std::move(text)});
  }

  void place_aligned(float x, float width, Align align, float baseline, Face face, float size, std::string_view utf8) {
    if (!painting_) return;
    place_fitted(x, width, align, baseline, face, size, convert_(utf8));
  }

  // The same for a text already in Windows-1252.
  void place_fitted(float x, float width, Align align, float baseline, Face face, float size, std::string text) {
    if (!painting_) return;
    text = fonts_.fit(std::move(text), face, size, width);
    const float at = align == Align::right ? x + width - fonts_.width(text, face, size) : x;
    place(at, baseline, face, size, std::move(text));
  }

  void place_centred(float centre, float baseline, float size, std::string_view utf8) {
    if (!painting_) return;
    std::string text = convert_(utf8);
    place(centre - fonts_.width(text, Face::regular, size) / 2, baseline, Face::regular, size, std::move(text));
  }

  void text_line(std::string_view utf8, Face face, float size, float x) {
    const float baseline = next_line(size);
    if (painting_) place(x, baseline, face, size, fonts_.fit(convert_(utf8), face, size, right() - x));
  }

  void rule(float x1, float x2) {
    if (painting_) page_.rules.push_back({x1, x2, state_.y + 1});
    state_.y -= 2;
  }

  // Vector graphics; nothing while counting.
  void fill(const Rgb& colour) {
    append_numbers(page_.graphics, {colour.r, colour.g, colour.b});
    page_.graphics += "rg\n";
  }
  void stroke(const Rgb& colour, float width) {
    append_numbers(page_.graphics, {colour.r, colour.g, colour.b});
    page_.graphics += "RG ";
    append_number(page_.graphics, width);
    page_.graphics += " w\n";
  }
  void rectangle(float x, float y, float width, float height) {
    append_numbers(page_.graphics, {x, y, width, height});
    page_.graphics += "re f\n";
  }
  void segment(float x1, float y1, float x2, float y2) {
    append_numbers(page_.graphics, {x1, y1});
    page_.graphics += "m ";
    append_numbers(page_.graphics, {x2, y2});
    page_.graphics += "l S\n";
  }

  // -----------------------------------------------------------------------------------------
  // Table headings

  // A caption on at most two lines of the width: the second line takes the words after the
  // last space at which the first still fits; whatever still does not fit is cut.
  std::vector<std::string> heading_lines(std::string_view utf8, float width) const {
    std::string text = convert_(utf8);
    if (fonts_.width(text, Face::bold, kBodySize) <= width) return {text};
    std::size_t split = text.rfind(' ');
    while (split != std::string::npos && split > 0 &&
           fonts_.width(std::string_view(text).substr(0, split), Face::bold, kBodySize) > width)
      split = text.rfind(' ', split - 1);
    if (split == std::string::npos || split == 0) return {fonts_.fit(text, Face::bold, kBodySize, width)};
    return {text.substr(0, split), fonts_.fit(text.substr(split + 1), Face::bold, kBodySize, width)};
  }

  // The headings of a table of numbers: `first` over the name column at `x`, each caption
  // over its column, on one or two lines, the last lines level; a rule below.
  struct TableHeading {
    std::vector<ColumnPlace> places;
    std::vector<std::vector<std::string>> captions;  // the lines of each column's caption
    int lines = 1;
  };

  TableHeading table_heading(std::vector<ColumnPlace> places, const std::vector<std::string>& captions) const {
    TableHeading heading{std::move(places), {}, 1};
    for (std::size_t i = 0; i < captions.size(); ++i) {
      heading.captions.push_back(heading_lines(captions[i], heading.places[i].width - kCellPadding));
      heading.lines = std::max(heading.lines, static_cast<int>(heading.captions.back().size()));
    }
    return heading;
  }

  static Extent heading_extent(const TableHeading& heading) {
    return {static_cast<float>(heading.lines) * line_height(kBodySize) + 2, heading.lines};
  }

  void place_heading(const TableHeading& heading, std::string_view first, float x) {
    const float name_end = heading.places.empty() ? right() : heading.places.front().x;
    for (int line = 0; line < heading.lines; ++line) {
      const float baseline = next_line(kBodySize);
      if (!painting_) continue;
      if (line == heading.lines - 1)
        place_aligned(x, name_end - x - kCellPadding, Align::left, baseline, Face::bold, kBodySize, first);
      for (std::size_t i = 0; i < heading.places.size(); ++i) {
        const std::vector<std::string>& lines = heading.captions[i];
        const int index = line - (heading.lines - static_cast<int>(lines.size()));
        if (index < 0) continue;
        const ColumnPlace& c = heading.places[i];
        place_fitted(c.x + kCellPadding / 2, c.width - kCellPadding, c.align, baseline, Face::bold, kBodySize,
                     lines[static_cast<std::size_t>(index)]);
      }
    }
    rule(x, right());
  }

  // -----------------------------------------------------------------------------------------
  // The report header and footer

  void report_header() {
    text_line(report_.title, Face::bold, kTitleSize, left());
    for (const std::string& line : report_.header_lines) text_line(line, Face::regular, kHeaderSize, left());
    state_.y -= line_height(kHeaderSize) / 2;
  }

  void report_footer() {
    if (!report_.totals.empty()) {
      state_.y -= line_height(kFooterSize) / 2;
      subtotal_row(kGrandTotalText, report_.totals, 0, true);
    }
    for (const Figure& figure : report_.footer_figures) draw_figure(figure);
    // The lines after the totals are kept on one page.
    make_room({line_height(kFooterSize) * static_cast<float>(report_.footer_lines.size()),
               static_cast<int>(report_.footer_lines.size())});
    for (const std::string& line : report_.footer_lines) text_line(line, Face::regular, kFooterSize, left());
  }

  // -----------------------------------------------------------------------------------------
  // Detail tables

  static Extent detail_heading_extent() { return {line_height(kBodySize) + 2, 1}; }
  static Extent rows_extent(std::size_t rows) {
    return {static_cast<float>(rows) * line_height(kBodySize), static_cast<int>(rows)};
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

  // The detail table of the `count` rows that `rows` hands over, with its headings again at
  // the top of every page it runs onto; the headings never end a page without the first rows.
  void detail_table(std::size_t count, const std::function<void(const RowVisit&)>& rows) {
    if (columns_.empty()) return;
    if (measuring_) {
      const Extent extent = detail_heading_extent() + rows_extent(count);
      state_.y -= extent.height;
      state_.lines_on_page += extent.lines;
      return;
    }
    std::size_t heading_page = 0;
    bool first = true;
    rows([&](const std::vector<Cell>& row) {
      Extent needed = rows_extent(first ? std::min<std::size_t>(count, 2) : 1);
      if (heading_page != pages_) needed = needed + detail_heading_extent();
      make_room(needed);
      if (heading_page != pages_) {
        column_headings();
        heading_page = pages_;
      }
      first = false;
      const float baseline = next_line(kBodySize);
      if (!painting_) return;
      for (std::size_t i = 0; i < columns_.size() && i < row.size(); ++i) {
        const ColumnPlace& c = columns_[i];
        place_aligned(c.x + kCellPadding / 2, c.width - kCellPadding, c.align, baseline, Face::regular, kBodySize,
                      display_text(row[i], report_.columns[i].format, report_.currency));
      }
    });
  }

  // -----------------------------------------------------------------------------------------
  // Summaries

  // The summary columns stand at the right of the page, the same at every level, so that the
  // totals of a location and of its chargees can be compared down the page; the name of a
  // group or of its total takes the rest of the line.
  void lay_out_summary_columns() {
    summary_columns_ = summary_columns(report_, SummaryScope::all_groups_and_totals);
    if (summary_columns_.empty()) return;
    const float count = static_cast<float>(summary_columns_.size());
    const float usable = right() - left();
    float width = std::clamp(usable * 0.6F / count, 56.0F, 110.0F);
    width = std::min(width, (usable - 120) / count);
    std::vector<ColumnPlace> places;
    std::vector<std::string> captions;
    for (std::size_t i = 0; i < summary_columns_.size(); ++i) {
      places.push_back({right() - (count - static_cast<float>(i)) * width, width, Align::right});
      captions.push_back(summary_columns_[i].caption);
    }
    summary_heading_ = table_heading(std::move(places), captions);
  }

  void summary_heading(std::string_view first, float x) {
    place_heading(summary_heading_, first, x);
    state_.summary_head_page = pages_;
  }

  // A row of the summary columns: a group's name or "Total for …", and its summaries.
  void summary_row(std::string_view label, const std::vector<Summary>& summaries, float x, Face face) {
    const float baseline = next_line(kBodySize);
    if (!painting_) return;
    const float name_end = summary_heading_.places.empty() ? right() : summary_heading_.places.front().x;
    place_aligned(x, name_end - x, Align::left, baseline, face, kBodySize, label);
    for (std::size_t i = 0; i < summary_columns_.size(); ++i) {
      const Summary* summary = find_summary(summaries, summary_columns_[i].caption);
      if (summary == nullptr) continue;
      const ColumnPlace& c = summary_heading_.places[i];
      place_aligned(c.x + kCellPadding / 2, c.width - kCellPadding, Align::right, baseline, face, kBodySize,
                    display_text(summary->value, summary->format, report_.currency));
    }
  }

  // A group's footer, or the grand total: one row under the summary columns. Below a detail
  // table the captions of the summaries stand above it, once for the footers that follow each
  // other (a chargee's and its location's); in a summary report they are repeated only where
  // the page does not show them yet. The grand total is ruled off.
  void subtotal_row(std::string_view label, const std::vector<Summary>& summaries, std::size_t level, bool ruled) {
    const auto captions = [&] {
      return state_.summary_head_page != pages_ || (!summary_report() && !state_.after_subtotal);
    };
    Extent needed = rows_extent(1);
    if (captions() || ruled) needed = needed + heading_extent(summary_heading_);
    make_room(needed);
    if (captions())
      summary_heading("", indent(level));
    else if (ruled)
      rule(left(), right());
    summary_row(label, summaries, indent(level), Face::bold);
    state_.after_subtotal = true;
  }

  // A run of groups without groups below them, in a summary report: a table of one row per
  // group, headed by the level's caption and the summaries' captions on every page it runs
  // onto; the headings never end a page without the first rows.
  void summary_table(std::span<const Group> groups, std::size_t level) {
    const LevelLayout& layout = level_layout(level);
    const std::string_view caption =
        level < report_.level_captions.size() ? std::string_view(report_.level_captions[level]) : std::string_view();
    std::size_t heading_page = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (layout.new_page_before && page_break_allowed()) turn_page();
      Extent needed = rows_extent(i == 0 ? std::min<std::size_t>(groups.size(), 2) : 1);
      if (heading_page != pages_) needed = needed + heading_extent(summary_heading_);
      make_room(needed);
      if (heading_page != pages_) {
        summary_heading(caption, indent(level));
        heading_page = pages_;
      }
      state_.groups_started = true;
      summary_row(groups[i].name, groups[i].summaries, indent(level), Face::regular);
      if (layout.new_page_after && !measuring_) state_.break_pending = true;
    }
  }

  // -----------------------------------------------------------------------------------------
  // Groups

  static Extent group_heading_extent() { return {line_height(kGroupSize) * 1.25F, 1}; }

  void group_heading_line(std::string_view text, std::size_t level) {
    state_.y -= line_height(kGroupSize) / 4;
    text_line(text, Face::bold, kGroupSize, indent(level));
    state_.after_heading = true;
  }

  // Whether a group starts a page: its level asks for it, or the level of its first group
  // does, whose page break comes before the headings of the groups it is the first of. The
  // first group of the report follows the report header, and a group right under the heading
  // of the group it is the first of stays with it.
  bool starts_a_page(const Group& group, std::size_t level) const {
    if (level_layout(level).new_page_before) return true;
    if (group.children.empty()) return false;
    if (is_summary_row(group.children.front())) return level_layout(level + 1).new_page_before;
    return starts_a_page(group.children.front(), level + 1);
  }

  bool page_break_allowed() const { return state_.groups_started && !state_.after_heading; }

  // The groups of a level in report order: each run of summary rows as one table, the others
  // as sections.
  void group_list(const std::vector<Group>& groups, std::size_t level) {
    for (std::size_t i = 0; i < groups.size();) {
      if (!is_summary_row(groups[i])) {
        group_block(groups[i], level);
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < groups.size() && is_summary_row(groups[end])) ++end;
      summary_table(std::span<const Group>(groups).subspan(i, end - i), level);
      i = end;
    }
  }

  // The extent from the start of a group down to its first rows, which its heading (and the
  // headings of its first groups) must not be parted from.
  Extent lead_of(const Group& group, std::size_t level) const {
    Extent lead;
    if (level_layout(level).header_shown) lead = group_heading_extent();
    if (!columns_.empty() && has_rows(group))
      return lead + detail_heading_extent() + rows_extent(std::min<std::size_t>(row_count(group), 2));
    if (group.children.empty()) return lead;
    if (is_summary_row(group.children.front())) {
      const std::size_t rows = group.children.size() > 1 && is_summary_row(group.children[1]) ? 2 : 1;
      return lead + heading_extent(summary_heading_) + rows_extent(rows);
    }
    return lead + lead_of(group.children.front(), level + 1);
  }

  void group_block(const Group& group, std::size_t level) {
    const LevelLayout& layout = level_layout(level);
    if (!measuring_) {
      if (starts_a_page(group, level) && page_break_allowed()) turn_page();
      if (layout.keep_together) {
        const Extent whole = measure([&] { group_contents(group, level); });
        if (fits_a_page(whole)) make_room(whole);
      }
      make_room(lead_of(group, level));
    }
    state_.groups_started = true;
    group_contents(group, level);
    if (layout.new_page_after && !measuring_) state_.break_pending = true;
  }

  void group_contents(const Group& group, std::size_t level) {
    const LevelLayout& layout = level_layout(level);
    if (layout.header_shown) group_heading_line(group_heading(report_, level, group.name), level);
    if (has_rows(group))
      detail_table(row_count(group), [&](const RowVisit& visit) { for_each_row(report_, group, visit); });
    group_list(group.children, level + 1);
    if (layout.footer_shown && !group.summaries.empty())
      subtotal_row("Total for " + group.name, group.summaries, level, false);
  }

  // -----------------------------------------------------------------------------------------
  // Figures

  void draw_figure(const Figure& figure) {
    if (figure.new_page_before) turn_page();
    if (const auto* given = std::get_if<Chart>(&figure.content)) {
      // A value that is no number (a sum that overflowed) is drawn as nothing rather than
      // breaking the page's graphics.
      Chart chart = *given;
      for (ChartPoint& point : chart.points)
        if (!std::isfinite(point.value)) point.value = 0;
      if (chart.kind == ChartKind::trend)
        trend_chart(chart);
      else if (chart.kind == ChartKind::pie && pie_can_show(chart))
        pie_chart(chart);
      else
        bar_chart(chart);
    } else if (const auto* table = std::get_if<CrossTab>(&figure.content)) {
      cross_tab(*table);
    } else {
      const float height = line_height(kHeaderSize) * 1.5F;
      make_room({height, 1});
      state_.y -= line_height(kHeaderSize) / 2;
      text_line(std::get<std::string>(figure.content), Face::regular, kHeaderSize, left());
    }
    if (figure.new_page_after) state_.break_pending = true;
  }

  static Extent figure_title_extent() { return {line_height(kGroupSize) * 1.5F, 1}; }

  void figure_title(std::string_view title) {
    state_.y -= line_height(kGroupSize) / 2;
    text_line(title, Face::bold, kGroupSize, left());
  }

  std::string chart_number(double value, CellFormat format) const {
    return display_number(value, format, report_.currency);
  }

  // A chart without points says so under its title.
  bool chart_is_empty(const Chart& chart) {
    if (!chart.points.empty()) return false;
    make_room(figure_title_extent() + Extent{line_height(kBodySize), 1});
    figure_title(chart.title);
    text_line(kNoRecordsText, Face::regular, kBodySize, left());
    return true;
  }

  // Value axis marks along the foot of a horizontal bar chart, from `from` to `to`.
  void horizontal_axis(const Scale& scale, CellFormat format, float from, float to, float y) {
    stroke(kAxisColour, kRuleWidth);
    segment(from, y, to, y);
    for (double v = scale.low; v <= scale.high + scale.step / 2; v += scale.step) {
      const float x = scale.at(v, from, to);
      segment(x, y, x, y - 2);
      place_centred(x, y - 2 - kChartTextSize, kChartTextSize, display_number(v, format, ""));
    }
  }

  // The points of a level's largest groups, largest first; "Others" stays last, whatever its
  // size, since it stands for the rest.
  static std::vector<ChartPoint> largest_first(const Chart& chart) {
    std::vector<ChartPoint> points = chart.points;
    const auto others = [](const ChartPoint& p) { return p.label == "Others" || p.label == "OTHERS"; };
    std::stable_sort(points.begin(), points.end(), [&](const ChartPoint& a, const ChartPoint& b) {
      if (others(a) != others(b)) return others(b);
      return a.value > b.value;
    });
    return points;
  }

  // The pitch of `count` bars or legend lines: closer together where they would not fit a page
  // with the chart's title and `besides` points more.
  float bar_pitch(std::size_t count, float besides) const {
    const float room = body_top() - body_bottom() - figure_title_extent().height - besides;
    return std::min(kBarPitch, room / static_cast<float>(std::max<std::size_t>(count, 1)));
  }

  // A horizontal bar per point: its label on the left, the bar from the value axis, its value
  // after the bar.
  void bar_chart(const Chart& chart) {
    if (chart_is_empty(chart)) return;
    const std::vector<ChartPoint> points = largest_first(chart);
    const float pitch = bar_pitch(points.size(), 4 + kAxisLabelsHeight);
    const float thickness = pitch * kBarShare;
    const float height = static_cast<float>(points.size()) * pitch + 4 + kAxisLabelsHeight;
    make_room(figure_title_extent() + Extent{height, static_cast<int>(std::ceil(height / line_height(kBodySize)))});
    figure_title(chart.title);
    const float top = reserve(height);
    if (!painting_) return;

    float label_width = 0;
    float value_width = 0;
    std::vector<double> values;
    for (const ChartPoint& p : points) {
      label_width = std::max(label_width, fonts_.width(convert_(p.label), Face::regular, kChartTextSize));
      value_width = std::max(
          value_width, fonts_.width(convert_(chart_number(p.value, chart.format)), Face::regular, kChartTextSize));
      values.push_back(p.value);
    }
    label_width = std::min(label_width, (right() - left()) * 0.3F);
    const float from = left() + label_width + 6;
    const float to = right() - value_width - 6;
    const Scale scale = scale_of(values, chart.format);
    const float zero = scale.at(0, from, to);
    const float foot = top - static_cast<float>(points.size()) * pitch - 2;

    fill(palette(0));
    for (std::size_t i = 0; i < points.size(); ++i) {
      const float bar_top = top - static_cast<float>(i) * pitch - (pitch - thickness) / 2;
      const float end = scale.at(points[i].value, from, to);
      rectangle(std::min(zero, end), bar_top - thickness, std::abs(end - zero), thickness);
      const float baseline = bar_top - thickness / 2 - kChartTextSize / 3;
      place_aligned(left(), label_width, Align::left, baseline, Face::regular, kChartTextSize, points[i].label);
      place_aligned(std::max(zero, end) + 3, value_width + 3, Align::left, baseline, Face::regular, kChartTextSize,
                    chart_number(points[i].value, chart.format));
    }
    stroke(kAxisColour, kRuleWidth);
    segment(zero, top, zero, foot);
    horizontal_axis(scale, chart.format, from, to, foot);
  }

  static bool pie_can_show(const Chart& chart) {
    double total = 0;
    for (const ChartPoint& p : chart.points) {
      if (!(p.value >= 0)) return false;
      total += p.value;
    }
    return total > 0;
  }

  // The outline of a slice: from the centre out, along the circle from `from` to `to` (in
  // radians, counterclockwise when positive) in Bézier segments of at most a quarter turn,
  // and back.
  void slice(float cx, float cy, float r, double from, double to) {
    std::string& g = page_.graphics;
    append_numbers(g, {cx, cy});
    g += "m ";
    append_numbers(g, {cx + r * std::cos(from), cy + r * std::sin(from)});
    g += "l\n";
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(to - from) / (kPi / 2) - 1e-9)));
    const double turn = (to - from) / segments;
    const double k = 4.0 / 3.0 * std::tan(turn / 4);
    for (int i = 0; i < segments; ++i) {
      const double a = from + turn * i;
      const double b = a + turn;
      append_numbers(g, {cx + r * (std::cos(a) - k * std::sin(a)), cy + r * (std::sin(a) + k * std::cos(a)),
                         cx + r * (std::cos(b) + k * std::sin(b)), cy + r * (std::sin(b) - k * std::cos(b)),
                         cx + r * std::cos(b), cy + r * std::sin(b)});
      g += "c\n";
    }
    g += "h f\n";
  }

  // Slices clockwise from the top, largest first, with a legend of labels, values and shares.
  void pie_chart(const Chart& chart) {
    const std::vector<ChartPoint> points = largest_first(chart);
    const float pitch = bar_pitch(points.size(), 8);
    const float legend = static_cast<float>(points.size()) * pitch;
    const float height = std::max(2 * kPieRadius, legend) + 8;
    make_room(figure_title_extent() + Extent{height, static_cast<int>(std::ceil(height / line_height(kBodySize)))});
    figure_title(chart.title);
    const float top = reserve(height);
    if (!painting_) return;

    double total = 0;
    for (const ChartPoint& p : points) total += p.value;
    const float cx = left() + kPieRadius + 4;
    const float cy = top - 4 - kPieRadius;
    const float legend_x = cx + kPieRadius + 24;
    double angle = kPi / 2;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double share = points[i].value / total;
      fill(palette(i));
      if (share > 0) slice(cx, cy, kPieRadius, angle, angle - 2 * kPi * share);
      angle -= 2 * kPi * share;
      const float row_top = top - static_cast<float>(i) * pitch - 2;
      const float swatch = std::min(8.0F, pitch * kBarShare);
      rectangle(legend_x, row_top - swatch, swatch, swatch);
      char percent[16];
      std::snprintf(percent, sizeof percent, " (%.1f %%)", 100 * share);
      place_aligned(legend_x + 12, right() - legend_x - 12, Align::left, row_top - 7, Face::regular, kChartTextSize,
                    points[i].label + ": " + chart_number(points[i].value, chart.format) + percent);
    }
  }

  // The points in time order, as columns when they are few, else as a line; the value axis on
  // the left with a light line across at each mark, the periods below.
  void trend_chart(const Chart& chart) {
    if (chart_is_empty(chart)) return;
    const float height = kTrendPlotHeight + kAxisLabelsHeight + 6;
    make_room(figure_title_extent() + Extent{height, static_cast<int>(std::ceil(height / line_height(kBodySize)))});
    figure_title(chart.title);
    const float top = reserve(height);
    if (!painting_) return;

    std::vector<double> values;
    for (const ChartPoint& p : chart.points) values.push_back(p.value);
    const Scale scale = scale_of(values, chart.format);
    float mark_width = 0;
    for (double v = scale.low; v <= scale.high + scale.step / 2; v += scale.step)
      mark_width = std::max(mark_width,
                            fonts_.width(convert_(display_number(v, chart.format, "")), Face::regular, kChartTextSize));
    const float from = left() + mark_width + 6;
    const float to = right() - 4;
    const float plot_top = top - 4;
    const float plot_foot = plot_top - kTrendPlotHeight;
    for (double v = scale.low; v <= scale.high + scale.step / 2; v += scale.step) {
      const float y = scale.at(v, plot_foot, plot_top);
      stroke(v == 0 ? kAxisColour : kGridColour, kRuleWidth);
      segment(from, y, to, y);
      place_aligned(left(), mark_width, Align::right, y - kChartTextSize / 3, Face::regular, kChartTextSize,
                    display_number(v, chart.format, ""));
    }
    stroke(kAxisColour, kRuleWidth);
    segment(from, plot_foot, from, plot_top);

    const std::size_t count = chart.points.size();
    const float slot = (to - from) / static_cast<float>(count);
    const auto centre = [&](std::size_t i) { return from + (static_cast<float>(i) + 0.5F) * slot; };
    const float zero = scale.at(0, plot_foot, plot_top);
    if (count <= kMostTrendColumns) {
      fill(palette(0));
      for (std::size_t i = 0; i < count; ++i) {
        const float end = scale.at(chart.points[i].value, plot_foot, plot_top);
        rectangle(centre(i) - slot * 0.3F, std::min(zero, end), slot * 0.6F, std::abs(end - zero));
      }
      for (std::size_t i = 0; i < count; ++i) {
        const std::string value = chart_number(chart.points[i].value, chart.format);
        if (fonts_.width(convert_(value), Face::regular, kChartTextSize - 1) > slot) continue;
        place_centred(centre(i), std::max(zero, scale.at(chart.points[i].value, plot_foot, plot_top)) + 2,
                      kChartTextSize - 1, value);
      }
    } else {
      stroke(palette(0), 1.2F);
      std::string& g = page_.graphics;
      for (std::size_t i = 0; i < count; ++i) {
        append_numbers(g, {centre(i), scale.at(chart.points[i].value, plot_foot, plot_top)});
        g += i == 0 ? "m " : "l ";
      }
      g += "S\n";
      fill(palette(0));
      for (std::size_t i = 0; i < count; ++i)
        rectangle(centre(i) - 1.5F, scale.at(chart.points[i].value, plot_foot, plot_top) - 1.5F, 3, 3);
    }
    // The periods under the plot, as many as have room, evenly.
    float label_width = 0;
    for (const ChartPoint& p : chart.points)
      label_width = std::max(label_width, fonts_.width(convert_(p.label), Face::regular, kChartTextSize));
    const std::size_t every = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((label_width + 4) / slot)));
    for (std::size_t i = 0; i < count; i += every)
      place_centred(centre(i), plot_foot - 2 - kChartTextSize, kChartTextSize, chart.points[i].label);
  }

  // The value of a cross-tab's cell, where column `c` past the last column is the row's total
  // and row `r` past the last row holds the column totals.
  static std::optional<double> cross_tab_value(const CrossTab& table, std::size_t r, std::size_t c) {
    const std::size_t last_row = table.rows.size();
    const std::size_t last_column = table.columns.size();
    if (r == last_row) {
      if (c == last_column) return table.total;
      return c < table.column_totals.size() ? std::optional<double>(table.column_totals[c]) : std::nullopt;
    }
    if (c == last_column)
      return r < table.row_totals.size() ? std::optional<double>(table.row_totals[r]) : std::nullopt;
    return r < table.cells.size() && c < table.cells[r].size() ? table.cells[r][c] : std::nullopt;
  }

  // A table of the rows by the columns with a total column and a total row; its headings are
  // repeated on every page it runs onto. Columns that do not fit across the page follow in
  // further tables of the same rows, the total column in the last.
  void cross_tab(const CrossTab& table) {
    const float usable = right() - left();
    float name_width = fonts_.width(convert_(table.row_caption), Face::bold, kBodySize);
    for (const std::string& row : table.rows)
      name_width = std::max(name_width, fonts_.width(convert_(row), Face::regular, kBodySize));
    // A point over the widest name, which the rounding of the columns' places would cut.
    name_width = std::min(name_width + kCellPadding + 1, usable * 0.35F);
    // A column is as wide as its widest value, so that no amount is cut.
    const std::size_t columns = table.columns.size() + 1;
    float value_width = 0;
    for (std::size_t r = 0; r <= table.rows.size(); ++r)
      for (std::size_t c = 0; c < columns; ++c)
        if (const std::optional<double> value = cross_tab_value(table, r, c))
          value_width = std::max(
              value_width,
              fonts_.width(convert_(display_number(*value, table.format, report_.currency)), Face::bold, kBodySize));
    const float narrowest = std::max(kLowestCrossTabColumn, value_width + kCellPadding);
    const std::size_t per_table = std::max<std::size_t>(1, static_cast<std::size_t>((usable - name_width) / narrowest));
    const std::string title = table.title.empty() ? table.value_caption : table.title;
    for (std::size_t from = 0; from < columns; from += per_table)
      cross_tab_part(table, from, std::min(columns, from + per_table), name_width,
                     from == 0 ? title : title + " (continued)");
  }

  // The columns [from, to) of a cross-tab.
  void cross_tab_part(const CrossTab& table, std::size_t from, std::size_t to, float name_width,
                      const std::string& title) {
    const float count = static_cast<float>(to - from);
    const float width = std::min(kWidestValueColumn, (right() - left() - name_width) / count);
    const float first = right() - count * width;
    std::vector<ColumnPlace> places;
    std::vector<std::string> captions;
    for (std::size_t c = from; c < to; ++c) {
      places.push_back({first + static_cast<float>(c - from) * width, width, Align::right});
      captions.push_back(c < table.columns.size() ? table.columns[c] : "Total");
    }
    const TableHeading heading = table_heading(std::move(places), captions);

    const std::size_t rows = table.rows.size() + 1;
    make_room(figure_title_extent() + heading_extent(heading) + rows_extent(std::min<std::size_t>(rows, 2)));
    figure_title(title);
    std::size_t heading_page = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const bool totals = r == table.rows.size();
      const Face face = totals ? Face::bold : Face::regular;
      Extent needed = rows_extent(1);
      if (heading_page != pages_) needed = needed + heading_extent(heading);
      make_room(needed);
      if (heading_page != pages_) {
        place_heading(heading, table.row_caption, left());
        heading_page = pages_;
      } else if (totals) {
        rule(left(), right());
      }
      const float baseline = next_line(kBodySize);
      if (!painting_) continue;
      place_aligned(left(), first - left() - kCellPadding, Align::left, baseline, face, kBodySize,
                    totals ? std::string_view("Total") : std::string_view(table.rows[r]));
      for (std::size_t c = from; c < to; ++c) {
        const std::optional<double> value = cross_tab_value(table, r, c);
        if (!value) continue;
        const ColumnPlace& place = heading.places[c - from];
        place_aligned(place.x + kCellPadding / 2, place.width - kCellPadding, Align::right, baseline, face, kBodySize,
                      display_number(*value, table.format, report_.currency));
      }
    }
  }

  const ReportDocument& report_;
  const Fonts& fonts_;
  const Cp1252Converter& convert_;
  const int lines_per_page_;
  bool landscape_ = false;
  float page_width_ = kA4Short;
  float page_height_ = kA4Long;
  std::vector<ColumnPlace> columns_;
  std::vector<SummaryColumn> summary_columns_;
  TableHeading summary_heading_;
  bool painting_ = false;
  bool measuring_ = false;
  const PageSink* sink_ = nullptr;
  PageContent page_;
  std::size_t pages_ = 0;
  State state_;
};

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

// The content stream of a page: its graphics, under its texts, then its rules.
std::string paint_page(const Fonts& fonts, const PdfLayout& layout, const PageContent& content,
                       const std::string& page_header, std::size_t number, std::size_t count) {
  std::string page_number = "Page " + std::to_string(number) + " of " + std::to_string(count);
  const float number_x = (layout.page_width() - fonts.width(page_number, Face::regular, kPageMarkSize)) / 2;
  const float header_y = layout.page_height() - kMargin - kPageMarkSize;

  std::string out;
  if (!content.graphics.empty()) out += "q\n" + content.graphics + "Q\n";
  out += "BT\n";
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
