#pragma once

// The conditions of a task's settings as a report query applies them: the formula fragments
// that the filter and group-selection pages store, read back into a field, an operator and
// typed values, and turned into SQL with bound parameters. A formula is never evaluated as
// text, so a value in it can only ever be a value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "settings/operators.h"

namespace corvane::jobs {

// A stored formula read back: "{Table.Field}", its operator and its values.
struct FormulaCondition {
  std::string table;  // as the formula names it, for example "Call_Detail_Record"
  std::string field;  // for example "Direction"
  const settings::Operator* op = nullptr;
  std::vector<data::Value> values;  // text, whole or decimal numbers, date-times
};

// Reads a formula the settings pages wrote; nothing for any other text.
std::optional<FormulaCondition> read_formula(std::string_view formula);

// A condition of a query: its SQL, with a '?' for each of its parameters.
struct SqlCondition {
  std::string sql;
  std::vector<data::Value> params;
};

// The condition on a column, written "[Table].[Column]".
SqlCondition condition_on(std::string_view column_sql, const FormulaCondition& condition);

// The condition of a filter line on the record table: true for the records the report keeps,
// which are those that do not meet the filter (a record whose field is empty is kept).
// Nothing, with the reason, when the formula names another table or a column the table does
// not have.
struct FilterResult {
  std::optional<SqlCondition> condition;
  std::string error;
};
FilterResult filter_condition(std::string_view formula, std::string_view table_alias, std::string_view table);

}  // namespace corvane::jobs
