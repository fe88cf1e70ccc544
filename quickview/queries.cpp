#include "quickview/queries.h"

namespace corvane::quickview {
namespace {

using data::DateTime;
using data::Value;

void append_bracketed(std::string& sql, std::string_view name) {
  sql += '[';
  sql += name;
  sql += ']';
}

// The conditions that the list and the changes share: the person's own records of the
// organisation, the period and the paging position.
void append_scope(std::string& sql, std::vector<Value>& params, const ListScope& scope) {
  sql += " WHERE [Organisation ID] = ? AND [Chargee Indicator Linked Person] = ?";
  params.emplace_back(scope.organisation_id);
  params.emplace_back(scope.person_id);
  if (scope.bounds.from) {
    sql += " AND [Date/Time Origination] >= ?";
    params.emplace_back(*scope.bounds.from);
  }
  if (scope.bounds.to) {
    sql += " AND [Date/Time Origination] <= ?";
    params.emplace_back(*scope.bounds.to);
  }
  if (scope.bounds.before) {
    sql += " AND [Date/Time Origination] < ?";
    params.emplace_back(*scope.bounds.before);
  }
  if (scope.position) {
    // The keyset of the list order (time, row): the rows at or below the position's row, so
    // that rows of an earlier time are kept whatever their row identifier. The first bound
    // alone lets the index seek to the position; the second sorts out rows of the same time.
    const Position& p = *scope.position;
    if (p.direction == Position::Direction::at_or_before)
      sql += " AND [Date/Time Origination] <= ? AND ([Date/Time Origination] < ? OR [Row ID] <= ?)";
    else
      sql += " AND [Date/Time Origination] >= ? AND ([Date/Time Origination] > ? OR [Row ID] >= ?)";
    params.emplace_back(p.time);
    params.emplace_back(p.time);
    params.emplace_back(p.row);
  }
  if (scope.type->code == RecordCode::web) {
    // Pictures are left out of web lists. MIME types are matched without regard to case, and
    // a request without a MIME type is no picture.
    sql += " AND ([Object MIME] IS NULL OR NOT LOWER([Object MIME]) LIKE ?)";
    params.emplace_back(std::string("%image%"));
  }
}

void append_window(std::string& sql, std::vector<Value>& params, const std::optional<DateTime>& editable_from) {
  if (!editable_from) return;
  sql += " AND [Date/Time Origination] >= ?";
  params.emplace_back(*editable_from);
}

// "SELECT" with the columns of the list, "FROM" and the type's table.
std::string select_list_columns(const RecordTypeDef& type) {
  std::string sql = "SELECT [Row ID], [Date/Time Origination]";
  for (std::string_view column : type.list_columns) {
    sql += ", ";
    append_bracketed(sql, column);
  }
  sql += " FROM ";
  append_bracketed(sql, type.table);
  return sql;
}

}  // namespace

std::pair<std::string, std::vector<Value>> list_statement(const ListScope& scope, int limit) {
  std::string sql = select_list_columns(*scope.type);
  std::vector<Value> params;
  append_scope(sql, params, scope);
  sql += " ORDER BY [Date/Time Origination] DESC, [Row ID] DESC LIMIT ?";
  params.emplace_back(std::int64_t{limit});
  return {std::move(sql), std::move(params)};
}

namespace {

void append_conditions(std::string& sql, std::vector<Value>& params, const std::vector<ExtraCondition>& conditions) {
  for (const ExtraCondition& condition : conditions) {
    sql += " AND ";
    sql += condition.sql;
    params.insert(params.end(), condition.params.begin(), condition.params.end());
  }
}

}  // namespace

std::pair<std::string, std::vector<Value>> selection_statement(const ListScope& scope,
                                                               const std::vector<ExtraCondition>& conditions,
                                                               std::optional<int> limit) {
  ListScope whole = scope;
  whole.position.reset();
  std::string sql = select_list_columns(*scope.type);
  std::vector<Value> params;
  append_scope(sql, params, whole);
  append_conditions(sql, params, conditions);
  sql += " ORDER BY [Date/Time Origination] DESC, [Row ID] DESC";
  if (limit) {
    sql += " LIMIT ?";
    params.emplace_back(std::int64_t{*limit});
  }
  return {std::move(sql), std::move(params)};
}

std::pair<std::string, std::vector<Value>> count_statement(const ListScope& scope,
                                                           const std::vector<ExtraCondition>& conditions) {
  ListScope whole = scope;
  whole.position.reset();
  std::string sql = "SELECT COUNT(*) AS [COUNT] FROM ";
  append_bracketed(sql, scope.type->table);
  std::vector<Value> params;
  append_scope(sql, params, whole);
  append_conditions(sql, params, conditions);
  return {std::move(sql), std::move(params)};
}

std::vector<data::Record> list_page(data::Db& db, const ListScope& scope, int limit) {
  const auto [sql, params] = list_statement(scope, limit);
  return db.query(sql, params);
}

std::int64_t set_business(data::Db& db, const ListScope& scope, const std::optional<DateTime>& editable_from,
                          std::int64_t business, const std::vector<std::int64_t>& rows) {
  if (rows.empty()) return 0;
  std::string sql = "UPDATE ";
  append_bracketed(sql, scope.type->table);
  sql += " SET [Business] = ?";
  std::vector<Value> params{business};
  append_scope(sql, params, scope);
  append_window(sql, params, editable_from);
  // The page only disables a guest record's box; the rule holds here too.
  sql += " AND COALESCE([Business], 0) <> ?";
  params.emplace_back(kBusinessGuest);
  sql += " AND [Row ID] IN (";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(rows[i]);
  }
  sql += ")";
  return db.execute(sql, params);
}

std::int64_t set_contact_description(data::Db& db, const ListScope& scope, const std::optional<DateTime>& editable_from,
                                     std::int64_t row, std::string_view description) {
  std::string sql = "UPDATE ";
  append_bracketed(sql, scope.type->table);
  sql += " SET [Contact Description] = ?";
  std::vector<Value> params{std::string(description)};
  append_scope(sql, params, scope);
  append_window(sql, params, editable_from);
  sql += " AND [Row ID] = ?";
  params.emplace_back(row);
  return db.execute(sql, params);
}

std::optional<data::Record> find_record(data::Db& db, const RecordTypeDef& type, std::string_view organisation_id,
                                        std::string_view person_id, const DateTime& time, std::int64_t row) {
  std::string sql = "SELECT * FROM ";
  append_bracketed(sql, type.table);
  sql +=
      " WHERE [Organisation ID] = ? AND [Chargee Indicator Linked Person] = ? AND [Date/Time Origination] = ?"
      " AND [Row ID] = ?";
  return db.query_one(sql, {std::string(organisation_id), std::string(person_id), time, row});
}

}  // namespace corvane::quickview
