/*
 * Compares, orders, trims, splits and parses text held in string_views. Only the ASCII letters A
 * to Z fold, so equality and ordering agree with fold_case. trim, split and word return views into
 * the caller's text, which must outlive them.
 */
#include "data/text.h"

#include <charconv>

#include <algorithm>

namespace corvane::data {

bool same_text(std::string_view a, std::string_view b) {
  // The size check comes first, so std::equal, which reads b for a's length, never runs past b's
  // end.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_case(x) == fold_case(y); });
}

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return fold_case(x) < fold_case(y); });
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_case(c);
  return out;
}

std::string_view trim(std::string_view text) {
  // The six C white-space characters; any other byte, including non-ASCII spaces, is kept.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Empty pieces are kept: "a,,b" gives "a", "", "b"; "a," ends with an empty piece; empty text
  // gives one empty piece.
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view word(std::string_view text, std::size_t position, char separator) {
  // Each pass drops one piece and its separator: "Calls Today" at position 1 leaves "Today", while
  // at position 2 no separator is left and the result is empty.
  for (; position > 0; --position) {
    const std::size_t end = text.find(separator);
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, text.find(separator));
}

std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t low, std::int64_t high) {
  text = trim(text);
  std::int64_t value = 0;
  // from_chars takes no leading white space or '+', which is why the text is trimmed first;
  // "12abc" fails the end check, and both limits are inclusive.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

bool starts_like_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace corvane::data
