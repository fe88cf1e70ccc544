#pragma once

// The keys of the settings lines that the settings pages write and the job runner reads.

#include <string_view>

#include "definition/export_formats.h"

namespace corvane::settings {

// "[Details Sort Order]": a line per sort field ("0" ascending, "1" descending), then the
// record limit.
inline constexpr std::string_view kLimitKey = "Limit Records Displayed to:";
// "[Top [N] Sort]": the lines of a level's block.
inline constexpr std::string_view kApplyKey = "Apply on this Group";
inline constexpr std::string_view kOperatorKey = "Operator";
inline constexpr std::string_view kSortFieldKey = "Sort Field";
inline constexpr std::string_view kSortNKey = "Sort N";
inline constexpr std::string_view kOthersKey = "Include Other Groups as OTHERS";
// The values of its Operator line.
inline constexpr std::string_view kTopN = "Top N";
inline constexpr std::string_view kBottomN = "Bottom N";
inline constexpr std::string_view kAllGroups = "All";
// "[Addition/Adjustment]".
inline constexpr std::string_view kUsingKey = "Using";
inline constexpr std::string_view kValueKey = "Value";
// "[Export Options]".
inline constexpr std::string_view kCommentKey = "Comment";
inline constexpr std::string_view kDestinationKey = "Destination";
inline constexpr std::string_view kDestinationDescriptionKey = "Destination Description";
inline constexpr std::string_view kDiskFileNameKey = "Disk File Name";
inline constexpr std::string_view kPrependDateKey = "Prepend Date";
inline constexpr std::string_view kFormatTypeKey = "Format Type";
inline constexpr std::string_view kFormatTypeDescriptionKey = "Format Type Description";
inline constexpr std::string_view kDateFormatKey = definition::kDateFormatKey;
inline constexpr std::string_view kNumberFormatKey = definition::kNumberFormatKey;
inline constexpr std::string_view kLinesPerPageKey = definition::kLinesPerPageKey;
inline constexpr std::string_view kFieldDelimiterKey = definition::kFieldDelimiterKey;
inline constexpr std::string_view kStringDelimiterKey = definition::kStringDelimiterKey;
inline constexpr std::string_view kPageNavigatorKey = definition::kPageNavigatorKey;
inline constexpr std::string_view kSeparatedPagesKey = definition::kSeparatedPagesKey;
// The "Disk File Name" that sends the file to the owner's report archive.
inline constexpr std::string_view kArchiveFolder = "@Corvane";

}  // namespace corvane::settings
