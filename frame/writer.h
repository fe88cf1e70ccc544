#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "frame/global.h"
#include "host/context.h"
#include "host/encoding.h"

namespace corvane::frame {

// Markup that is written as it stands: the system's own HTML, or text that has already
// been escaped. Everything else handed to the writer is escaped.
class Html {
 public:
  explicit Html(std::string markup) : markup_(std::move(markup)) {}
  const std::string& str() const { return markup_; }

 private:
  std::string markup_;
};

enum class LineEnd { crlf, cr };

// Writes a page line by line: indentation + parts + line end. String literals and Html
// are the page's own markup; std::string, string_view and C strings are values and are
// HTML-escaped; numbers are written in decimal.
class Writer {
 public:
  explicit Writer(host::Response& response, LineEnd end = LineEnd::crlf)
      : response_(response), end_(end == LineEnd::crlf ? "\r\n" : "\r") {}
  explicit Writer(host::Context& context, LineEnd end = LineEnd::crlf) : Writer(context.response, end) {}

  template <class... Parts>
  void line(int depth, const Parts&... parts) {
    text(depth, parts...);
    response_.write(end_);
  }

  // A line written without its line end; the next write continues it.
  template <class... Parts>
  void text(int depth, const Parts&... parts) {
    std::string buffer = fnIndent(static_cast<std::int16_t>(depth), 0);
    (append(buffer, parts), ...);
    response_.write(buffer);
  }

  // An empty line.
  void blank() { response_.write(end_); }

 private:
  template <std::size_t N>
  static void append(std::string& out, const char (&literal)[N]) {
    out.append(literal, N - 1);
  }
  static void append(std::string& out, const Html& markup) { out += markup.str(); }
  static void append(std::string& out, std::string_view value) { out += host::html_escape(value); }
  template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
  static void append(std::string& out, Number number) {
    out += std::to_string(number);
  }

  host::Response& response_;
  std::string_view end_;
};

}  // namespace corvane::frame
