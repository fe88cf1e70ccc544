#pragma once

// The items a group level of a report can be limited to: the names of the organisation's
// parts and persons that the level groups by, narrowed by the selections of the levels
// above it, or the code texts of a coded record field. What a kind of level offers is the
// report definition's row of that kind, the same expression the job runner compares.

#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "definition/level_kinds.h"
#include "settings/operators.h"
#include "settings/templates.h"

namespace corvane::settings {

using definition::level_kind;
using definition::LevelKind;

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

// Whether the chosen level offers exactly that name in the scope, the levels above left
// open. data::DbError when the query fails: the caller cannot tell the answer.
bool level_offers(data::Db& db, const std::vector<GroupLevel>& levels, std::size_t chosen, std::string_view name,
                  const CandidateScope& scope);

}  // namespace corvane::settings
