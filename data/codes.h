#pragma once

// Numbers that several parts of the system share, held once: positions of the profile
// flags, the object classes of persons, and the error numbers of the failures that end on
// the error page.

#include <cstdint>

namespace corvane::data {

// Positions in a profile's configuration text (area * 256 + item).
inline constexpr std::int32_t kProfileFlagDashboard = 3713;  // Dashboard and QuickView (mask 1)
inline constexpr std::int32_t kProfileFlagReports = 1025;    // the Report pages (mask 1)
inline constexpr std::int32_t kProfileEditWindow = 3722;     // the code of QuickView's edit window
// Grouping restricted to the user's own part of the organisation (mask 1); masks 2, 4 and 8
// still offer the groupings by location, organisation unit and cost center.
inline constexpr std::int32_t kProfileFlagGroupingRestriction = 2560;

// The object classes of persons, which the directory's kinds select.
inline constexpr std::int64_t kAdministratorClass = 12010000;
inline constexpr std::int64_t kUserClass = 12020000;
inline constexpr std::int64_t kContactClass = 12030000;
inline constexpr std::int64_t kGuestClass = 12040000;

// The object classes of the organisation's parts and of the record sources (data sources).
inline constexpr std::int64_t kOrganisationUnitClass = 11210000;
inline constexpr std::int64_t kCostCenterClass = 11220000;
inline constexpr std::int64_t kPbxClass = 11101000;
inline constexpr std::int64_t kFaxClass = 11102000;
inline constexpr std::int64_t kPrintClass = 11103000;
inline constexpr std::int64_t kDiskClass = 11107000;
inline constexpr std::int64_t kWebClass = 11110000;
inline constexpr std::int64_t kMailClass = 11113000;

// Error numbers of failures that are not the database's own.
inline constexpr long kInvalidProcedureCall = 5;
inline constexpr long kTypeMismatch = 13;
inline constexpr long kFileAlreadyExists = 58;
inline constexpr long kInvalidUseOfNull = 94;
// The provider's number for an operation that ran out of time.
inline constexpr long kTimeoutExpired = -2147217871;

}  // namespace corvane::data
