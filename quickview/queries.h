#pragma once

// The statements of QuickView. Every value — organisation, person, period bounds, paging
// position, edit window, row identifiers, typed text — is a bound parameter; the statement
// text is made only of the catalogue's table and column names and fixed fragments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "quickview/periods.h"
#include "quickview/record_types.h"

namespace corvane::quickview {

inline constexpr int kPageSize = 25;
// The [Business] code of a guest's record, which the person's own marking never changes.
inline constexpr std::int64_t kBusinessGuest = 3;

// The rows of one list: the signed-on person's own records of a type in a period, from a
// paging position on.
struct ListScope {
  const RecordTypeDef* type = nullptr;
  std::string organisation_id;
  std::string person_id;
  TimeBounds bounds;
  std::optional<Position> position;
};

// The page of the list, newest first ([Date/Time Origination] DESC, [Row ID] DESC): the
// columns [Row ID], [Date/Time Origination] and the type's list columns, in that order.
std::vector<data::Record> list_page(data::Db& db, const ListScope& scope, int limit = kPageSize);

// The statement and parameters of list_page, for looking at its query plan.
std::pair<std::string, std::vector<data::Value>> list_statement(const ListScope& scope, int limit = kPageSize);

// A condition beyond the list's scope, for the filters of the export page: its SQL with a '?'
// for each of its parameters, made of the catalogue's column names and fixed fragments only.
struct ExtraCondition {
  std::string sql;
  std::vector<data::Value> params;
};

// Every row of the scope (its position ignored) that meets the conditions, in list order with
// the list's columns; at most `limit` rows when one is given.
std::pair<std::string, std::vector<data::Value>> selection_statement(const ListScope& scope,
                                                                     const std::vector<ExtraCondition>& conditions,
                                                                     std::optional<int> limit);
// The number of those rows.
std::pair<std::string, std::vector<data::Value>> count_statement(const ListScope& scope,
                                                                 const std::vector<ExtraCondition>& conditions);

// Sets [Business] of the listed rows that lie in the scope and, when a window start is
// given, at or after it; a guest's record keeps its code. Gives the number of rows changed.
std::int64_t set_business(data::Db& db, const ListScope& scope, const std::optional<data::DateTime>& editable_from,
                          std::int64_t business, const std::vector<std::int64_t>& rows);

// Sets [Contact Description] of one row under the same conditions.
std::int64_t set_contact_description(data::Db& db, const ListScope& scope,
                                     const std::optional<data::DateTime>& editable_from, std::int64_t row,
                                     std::string_view description);

// Every column of one record of the person, found by its time and row identifier.
std::optional<data::Record> find_record(data::Db& db, const RecordTypeDef& type, std::string_view organisation_id,
                                        std::string_view person_id, const data::DateTime& time, std::int64_t row);

}  // namespace corvane::quickview
