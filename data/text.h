#pragma once

// Text helpers that every part of the system shares: comparisons without regard to letter
// case (as every comparison of names, events and passwords is), trimming and splitting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::data {

// ASCII letters folded to lower case; other bytes as they are.
constexpr char fold_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal without regard to letter case.
bool same_text(std::string_view a, std::string_view b);

// Ordering without regard to letter case, for maps keyed by names.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

std::string lower_case(std::string_view text);

// Without leading and trailing white space.
std::string_view trim(std::string_view text);

// The pieces of a text between separators; empty pieces are kept, so an event's words keep
// their positions.
std::vector<std::string_view> split(std::string_view text, char separator);

// The piece at that position (from 0) between separators; empty when there are fewer. The
// words of an event name: "Calls Today" gives "Calls" and "Today".
std::string_view word(std::string_view text, std::size_t position, char separator = ' ');

// Whether a spreadsheet that opens a file would run a cell of this text as a formula: it
// begins with "=", "+", "-" or "@" (or a tab or carriage return, which some strip first).
// Such a cell is written with a leading apostrophe, which makes it plain text there.
bool starts_like_formula(std::string_view text);

// A whole number typed into a form or stored in a text, white space around it allowed,
// within its limits; nothing for anything else.
std::optional<std::int64_t> whole_number(std::string_view text, std::int64_t low, std::int64_t high);

}  // namespace corvane::data
