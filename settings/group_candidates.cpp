#include "settings/group_candidates.h"

#include "data/text.h"
#include "quickview/field_dictionary.h"

namespace corvane::settings {
namespace {

using definition::LevelKindRow;

// The value a kind offers in the candidate query: the directory's item for the kinds whose
// report expression reads the record, else the very expression a selection compares.
std::string_view offered_sql(const LevelKindRow& row) {
  if (!row.candidate_sql.empty()) return row.candidate_sql;
  return row.selection_sql.empty() ? row.name_sql : row.selection_sql;
}

// The condition of an upper level's selection on its items' name, with its values bound.
void append_condition(std::string& sql, std::vector<data::Value>& params, std::string_view name,
                      const UpperSelection& selection) {
  const Operator& op = *selection.op;
  const std::vector<std::string>& values = selection.values;
  switch (op.kind) {
    case OperatorKind::comparison:
      if (values.empty()) return;
      sql += " AND (";
      sql += name;
      sql += op.symbol;
      sql += "?)";
      params.emplace_back(values[0]);
      return;
    case OperatorKind::list: {
      if (values.empty()) return;
      sql += " AND (";
      sql += name;
      sql += op.negated ? " NOT IN (" : " IN (";
      for (std::size_t i = 0; i < values.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
        params.emplace_back(values[i]);
      }
      sql += "))";
      return;
    }
    case OperatorKind::range:
      if (values.size() < 2) return;
      sql += " AND (";
      sql += name;
      sql += op.negated ? " NOT BETWEEN ? AND ?)" : " BETWEEN ? AND ?)";
      params.emplace_back(values[0]);
      params.emplace_back(values[1]);
      return;
    case OperatorKind::any:
      return;
  }
}

struct CandidateQuery {
  std::string sql;
  std::vector<data::Value> params;
};

// The candidate query of a level of a kind with items in the directory: its items' names
// in the scope, with the parameters of the kind's own rows bound. The caller adds further
// conditions and the order.
CandidateQuery candidate_query(const GroupLevel& level, const CandidateScope& scope) {
  const LevelKind kind = level_kind(level.key);
  const LevelKindRow& row = definition::level_row(kind);
  const std::string_view name = offered_sql(row);
  CandidateQuery query;
  std::string& sql = query.sql;
  sql = "SELECT DISTINCT ";
  sql += name;
  sql += " AS [NAME] ";
  sql += definition::kCandidateBase;
  sql += row.candidate_joins;
  sql += "WHERE ";
  sql += definition::kCandidateOrganisations;
  sql += " AND ";
  sql += name;
  sql += " IS NOT NULL";
  if (!row.candidate_rows.empty()) {
    sql += " AND ";
    sql += row.candidate_rows;
  }
  if (kind == LevelKind::data_source || kind == LevelKind::source_item)
    query.params.emplace_back(definition::source_class_of(level.key));
  if (kind == LevelKind::contact_address) {
    const std::optional<definition::LinkTypes> links = definition::address_link_types(definition::field_of(level.key));
    query.params.emplace_back(links->first);
    query.params.emplace_back(links->last);
  }
  if (!scope.all_organisations) {
    sql += " AND ";
    sql += definition::kCandidateOwnOrganisation;
    query.params.emplace_back(scope.organisation_id);
  }
  return query;
}

bool has_directory_items(LevelKind kind) { return kind != LevelKind::coded_field && kind != LevelKind::other; }

}  // namespace

std::vector<std::string> level_candidates(data::Db& db, const std::vector<GroupLevel>& levels, std::size_t chosen,
                                          const std::vector<UpperSelection>& above, const CandidateScope& scope) {
  if (chosen >= levels.size()) return {};
  const LevelKind kind = level_kind(levels[chosen].key);
  if (kind == LevelKind::coded_field) {
    // The list is held here: the pieces split from it point into it.
    const std::string list = quickview::fnFieldCodeList(definition::field_of(levels[chosen].key));
    std::vector<std::string> codes;
    for (std::string_view entry : data::split(list, '\t')) {
      if (!entry.empty()) codes.emplace_back(entry);
    }
    return codes;
  }
  if (!has_directory_items(kind)) return {};

  CandidateQuery query = candidate_query(levels[chosen], scope);
  for (const UpperSelection& selection : above) {
    if (selection.op == nullptr) continue;
    // Only the organisation's parts and persons narrow another level's items; the joins of
    // the sources and addresses are there for their own levels alone.
    const LevelKind upper_kind = level_kind(selection.key);
    const LevelKindRow& upper = definition::level_row(upper_kind);
    if (!has_directory_items(upper_kind)) continue;
    if (!upper.candidate_joins.empty() && upper_kind != kind) continue;
    const std::string_view upper_name = offered_sql(upper);
    if (upper_name.empty() || upper_name.find("{T}") != std::string_view::npos) continue;
    append_condition(query.sql, query.params, upper_name, selection);
  }
  query.sql += " ORDER BY [NAME]";

  std::vector<std::string> names;
  try {
    for (const data::Record& row : db.query(query.sql, query.params)) names.push_back(row.text("NAME"));
  } catch (const data::DbError&) {
    return {};
  }
  return names;
}

bool level_offers(data::Db& db, const std::vector<GroupLevel>& levels, std::size_t chosen, std::string_view name,
                  const CandidateScope& scope) {
  if (chosen >= levels.size() || !has_directory_items(level_kind(levels[chosen].key))) return false;
  CandidateQuery query = candidate_query(levels[chosen], scope);
  query.sql += " AND ";
  query.sql += offered_sql(definition::level_row(level_kind(levels[chosen].key)));
  query.sql += " = ?";
  query.params.emplace_back(std::string(name));
  return db.query_one(query.sql, query.params).has_value();
}

}  // namespace corvane::settings
