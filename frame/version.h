/*
 * Version numbers and product strings for the page head and footer; kVersionText spells out the
 * three numbers, so change them together.
 */
#pragma once

#include <string_view>

namespace corvane::frame {

inline constexpr int kVersionMajor = 7;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 169;
inline constexpr std::string_view kApplicationTitle = "Brix Talvik 2009 Corvane";
inline constexpr std::string_view kVersionText = "7.0.169";
inline constexpr std::string_view kMakerWebSite = "https://www.quillmar.example/";

}  // namespace corvane::frame
