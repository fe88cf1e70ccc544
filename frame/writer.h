#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "data/database.h"
#include "frame/global.h"
#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"

namespace corvane::frame {

// Markup that is written as it stands: the system's own HTML, or text that has already
// been escaped. Everything else handed to the writer is escaped. Markup built at run time
// is held by the Html; the system's constants (literals and string_view constants) are
// only viewed, since they outlive any page.
class Html {
 public:
  explicit Html(std::string markup) : owned_(std::move(markup)), owns_(true) {}
  explicit Html(std::string_view markup) : view_(markup) {}
  explicit Html(const char* markup) : view_(markup) {}
  std::string_view str() const { return owns_ ? std::string_view(owned_) : view_; }

 private:
  std::string owned_;
  std::string_view view_;
  bool owns_ = false;
};

// A link to a web item: <A HREF=url>label</A>. The URL is made by URLFor, so it holds no
// blank or double quote and stands unquoted, as the pages have always written it; it is
// escaped like any value. The label is a value (escaped) or the page's own markup.
class Link {
 public:
  Link(std::string_view item, std::string_view event, std::string_view label)
      : url_(host::URLFor(item, event)), label_(label) {}
  Link(std::string_view item, std::string_view event, Html label)
      : url_(host::URLFor(item, event)), label_(label.str()), label_is_markup_(true) {}
  Link(std::string_view item, std::string_view event, const char* label) : Link(item, event, Html(label)) {}

  const std::string& url() const { return url_; }
  std::string_view label() const { return label_; }
  bool label_is_markup() const { return label_is_markup_; }

 private:
  std::string url_;
  std::string label_;
  bool label_is_markup_ = false;
};

enum class LineEnd { crlf, cr };

// Writes a page line by line: indentation + parts + line end. String literals and Html
// are the page's own markup; std::string, string_view and C strings are values and are
// HTML-escaped; a data::Value is written as data::to_text gives it, escaped; numbers are
// written in decimal. Every part goes straight into the response's page, so writing a
// line makes no string of its own.
class Writer {
 public:
  explicit Writer(host::Response& response, LineEnd end = LineEnd::crlf)
      : page_(response.page()), end_(end == LineEnd::crlf ? "\r\n" : "\r") {}
  explicit Writer(host::Context& context, LineEnd end = LineEnd::crlf) : Writer(context.response, end) {}

  template <class... Parts>
  void line(int depth, const Parts&... parts) {
    text(depth, parts...);
    page_.append(end_);
  }

  // A line written without its line end; the next write continues it.
  template <class... Parts>
  void text(int depth, const Parts&... parts) {
    append_indent(page_, depth, 0);
    (append(parts), ...);
  }

  // Ends a line that text() began.
  void end_line() { page_.append(end_); }

  // An empty line.
  void blank() { page_.append(end_); }

 private:
  template <std::size_t N>
  void append(const char (&literal)[N]) {
    page_.append(literal, N - 1);
  }
  void append(const Html& markup) { page_.append(markup.str()); }
  void append(const Link& link) {
    page_.append("<A HREF=");
    host::append_html_escaped(page_, link.url());
    page_.push_back('>');
    if (link.label_is_markup()) page_.append(link.label());
    else host::append_html_escaped(page_, link.label());
    page_.append("</A>");
  }
  void append(std::string_view value) { host::append_html_escaped(page_, value); }
  // Only a Value itself: a string or a number must not be taken for one.
  template <class V>
    requires std::same_as<V, data::Value>
  void append(const V& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      host::append_html_escaped(page_, *text);
      return;
    }
    // Numbers and dates are written with digits and separators alone: nothing to escape.
    data::append_text(page_, value);
  }
  template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
  void append(Number number) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
    page_.append(digits, end);
  }

  std::string& page_;
  std::string_view end_;
};

}  // namespace corvane::frame
