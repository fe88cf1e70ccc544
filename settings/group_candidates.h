#pragma once

// The items a group level of a report can be limited to: the names of the organisation's
// parts and persons that the level groups by, narrowed by the selections of the levels
// above it, or the code texts of a coded record field.

#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "settings/operators.h"
#include "settings/templates.h"

namespace corvane::settings {

// What a level groups by.
enum class LevelKind {
  organisation,
  location,
  organisation_unit,
  cost_center,
  chargee,         // the charged persons ("Chargee", "Owner", "User")
  manager,         // the persons who manage them ("Manager", "Manager (...)" of a part)
  managed_person,  // "Manager (Person)": the persons a manager manages
  data_source,     // the record's data source ("Data Source")
  source_item,     // an item of a data source the record names ("Extension", "User ID", ...)
  contact_address, // a number or address of a person ("Calling Number", "Mail Address", ...)
  coded_field,     // a record field with code texts ("Direction", "Area Class", ...)
  other,           // any other record field: no items to offer
};

LevelKind level_kind(std::string_view level_key);

// The part of the organisation a report breaks its persons down by: cost center or
// organisation unit when one of its levels is one, else location.
enum class Dimension { location, organisation_unit, cost_center };
Dimension grouping_dimension(const std::vector<GroupLevel>& levels);

// The stored selection of a level above the chosen one.
struct UpperSelection {
  std::string key;
  const Operator* op = nullptr;  // nullptr: no selection
  std::vector<std::string> values;
};

// Whose items are offered: one organisation's, or every organisation's for the suite's
// administrator, who belongs to none.
struct CandidateScope {
  std::string organisation_id;
  bool all_organisations = false;
};

// The distinct names of the chosen level in name order, narrowed by the upper levels'
// selections. Every value is a bound parameter; a query that fails offers nothing.
std::vector<std::string> level_candidates(data::Db& db, const std::vector<GroupLevel>& levels, std::size_t chosen,
                                          const std::vector<UpperSelection>& above, const CandidateScope& scope);

}  // namespace corvane::settings
