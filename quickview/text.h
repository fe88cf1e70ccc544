#pragma once

// Small text helpers of the QuickView pages.

#include <string_view>
#include <vector>

namespace corvane::quickview {

// Equal without regard to letter case (ASCII), as the pages compare event words.
bool same_text(std::string_view a, std::string_view b);

// The pieces of a text between separators; empty pieces are kept.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace corvane::quickview
