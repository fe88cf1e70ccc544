// The directory's queries of [Person]. Column names come only from the field catalogue;
// everything typed or carried in a link is a bound parameter.
#include "directory/directory.h"

namespace corvane::directory {
namespace {

inline constexpr std::string_view kOrderBy =
    " ORDER BY [Surname], [Given Name], [Initials], [Personal Title], [Display Name]";

// The columns a person block shows, and the scope of a kind.
std::string select_persons(const Kind& kind, std::string_view organisation_id, std::vector<data::Value>& params) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (i > 0) sql += ", ";
    sql += '[';
    sql += kFields[i].column;
    sql += ']';
  }
  sql += " FROM [Person] WHERE ";
  if (kind.scope == Scope::own_organisation) {
    sql += "[Organisation ID] = ? AND ";
    params.emplace_back(std::string(organisation_id));
  }
  sql += "[Object Class ID] = ?";
  params.emplace_back(kind.object_class_id);
  return sql;
}

// Text matches ignore letter case on every backend, as the directory always has: both
// sides are lowered, whatever the backend's LIKE does with case.
void append_like(std::string& sql, std::string_view column) {
  sql += "LOWER([";
  sql += column;
  sql += "]) LIKE LOWER(?) ESCAPE '\\'";
}

}  // namespace

std::vector<data::Record> find_persons(data::Db& db, const Kind& kind, std::string_view organisation_id,
                                       const std::vector<Criterion>& criteria) {
  std::vector<data::Value> params;
  std::string sql = select_persons(kind, organisation_id, params);
  for (const Criterion& criterion : criteria) {
    sql += " AND ";
    append_like(sql, criterion.field->column);
    params.emplace_back(like_pattern(criterion.value, criterion.mode));
  }
  sql += kOrderBy;
  return db.query(sql, params);
}

std::vector<data::Record> persons_by_letter(data::Db& db, const Kind& kind, std::string_view organisation_id,
                                            std::string_view letter) {
  std::vector<data::Value> params;
  std::string sql = select_persons(kind, organisation_id, params);
  sql += " AND (";
  append_like(sql, "Surname");
  sql += " OR ";
  append_like(sql, "Display Name");
  sql += ")";
  const std::string pattern = like_pattern(letter, MatchMode::begins_with);
  params.emplace_back(pattern);
  params.emplace_back(pattern);
  sql += kOrderBy;
  return db.query(sql, params);
}

}  // namespace corvane::directory
