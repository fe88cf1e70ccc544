/*
 * Parses a stored filter formula, "{Table.Field}" followed by a list, a range or a comparison, and
 * turns it into SQL with bound parameters. read_formula walks the text with the Reader cursor,
 * taking one literal at a time. condition_on writes a '?' for each value and passes the values on
 * as parameters. filter_condition chains the two, checks the table and column against the schema,
 * and wraps the SQL so that it is true for the records the filter does not match. Text that does
 * not fit the grammar gives nothing rather than a partial condition.
 */
#include "jobs/conditions.h"

#include <charconv>

#include "data/schema.h"
#include "data/text.h"

namespace corvane::jobs {
namespace {

using settings::Operator;
using settings::OperatorKind;

// A cursor over a formula's text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  // Moves the cursor only on an exact match; substr clamps at the end, so a word longer than the
  // rest of the text simply fails.
  bool take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A literal: "text" (a quote inside doubled), DateTime (yyyy, mm, dd, hh, nn ,ss), or a
  // number.
  std::optional<data::Value> literal() {
    if (take("\"")) {
      std::string value;
      while (at_ < text_.size()) {
        const char c = text_[at_++];
        if (c != '"') {
          value += c;
          continue;
        }
        // Inside a string, two quotes in a row stand for one quote and a single quote closes the
        // literal: "a""b" reads as a"b.
        if (take("\"")) {
          value += '"';
          continue;
        }
        return data::Value{value};
      }
      // A string that runs to the end without a closing quote is not a literal.
      return std::nullopt;
    }
    if (take("DateTime (")) {
      int parts[6];
      // Each number must be followed by exactly its separator, including " ," before the seconds
      // and ")" after them.
      const char* separators[] = {", ", ", ", ", ", ", ", " ,", ")"};
      for (int i = 0; i < 6; ++i) {
        const std::optional<std::int64_t> n = whole();
        if (!n || !take(separators[i])) return std::nullopt;
        parts[i] = static_cast<int>(*n);
      }
      // Values outside these ranges give no literal; the year is not checked, and a day such as 31
      // passes here whatever the month.
      if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59 ||
          parts[5] > 59)
        return std::nullopt;
      return data::Value{data::DateTime::from_parts(parts[0], static_cast<unsigned>(parts[1]),
                                                    static_cast<unsigned>(parts[2]), parts[3], parts[4], parts[5])};
    }
    // Anything that is neither a string nor a date-time must be a number, so a bare word fails.
    return number();
  }

 private:
  std::optional<std::int64_t> whole() {
    std::int64_t value = 0;
    const char* begin = text_.data() + at_;
    const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), value);
    if (ec != std::errc() || end == begin) return std::nullopt;
    at_ += static_cast<std::size_t>(end - begin);
    return value;
  }

  std::optional<data::Value> number() {
    const std::size_t start = at_;
    // Scans an optional sign, digits and at most one point, then parses only that span; in "1.2.3"
    // the second point stops the scan, and the caller's done() check then rejects the rest.
    if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
    bool digits = false, point = false;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c >= '0' && c <= '9') {
        digits = true;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++at_;
    }
    if (!digits) return std::nullopt;
    std::string_view text = text_.substr(start, at_ - start);
    // from_chars does not accept a leading '+', so it is dropped before parsing.
    if (text.front() == '+') text.remove_prefix(1);
    if (!point) {
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return data::Value{value};
      // A whole number too large for 64 bits, which a condition form takes as typed, is read
      // as a decimal number, as the databases read such a literal.
      if (ec != std::errc::result_out_of_range) return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return data::Value{value};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

const Operator* named(std::string_view text) { return settings::find_operator(text); }

}  // namespace

std::optional<FormulaCondition> read_formula(std::string_view formula) {
  formula = data::trim(formula);
  // The 5 and 6 strip the five characters of "not (" and the closing ")".
  const bool negated = formula.starts_with("not (") && formula.ends_with(")");
  if (negated) formula = formula.substr(5, formula.size() - 6);
  if (!formula.starts_with("{")) return std::nullopt;
  const std::size_t close = formula.find('}');
  if (close == std::string_view::npos) return std::nullopt;
  // The name needs a dot with text on both sides; only the first dot splits it, so "A.B.C" gives
  // table A and field "B.C".
  const std::string_view name = formula.substr(1, close - 1);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  FormulaCondition condition;
  condition.table = name.substr(0, dot);
  condition.field = name.substr(dot + 1);

  Reader reader(formula.substr(close + 1));
  // " in [" must be tried before " in ", which is its prefix; otherwise a list would be read as a
  // range and fail.
  if (reader.take(" in [")) {
    condition.op = named(negated ? "is not one of" : "is one of");
    do {
      std::optional<data::Value> value = reader.literal();
      if (!value) return std::nullopt;
      condition.values.push_back(std::move(*value));
    } while (reader.take(", "));
    if (!reader.take("]") || !reader.done()) return std::nullopt;
    return condition;
  }
  if (reader.take(" in ")) {
    condition.op = named(negated ? "is not between" : "is between");
    std::optional<data::Value> from = reader.literal();
    if (!from || !reader.take(" to ")) return std::nullopt;
    std::optional<data::Value> to = reader.literal();
    if (!to || !reader.done()) return std::nullopt;
    condition.values = {std::move(*from), std::move(*to)};
    return condition;
  }
  // A negated formula can only be a list or a range.
  if (negated) return std::nullopt;
  // The first symbol that matches is used. If a shorter symbol came before a longer one that
  // starts with it, such as "<" before "<=", it would take the match, and the leftover "=" would
  // then fail as a literal.
  for (const Operator* op : settings::operators_of(OperatorKind::comparison)) {
    if (!reader.take(op->symbol)) continue;
    std::optional<data::Value> value = reader.literal();
    if (!value || !reader.done()) return std::nullopt;
    condition.op = op;
    condition.values = {std::move(*value)};
    return condition;
  }
  return std::nullopt;
}

SqlCondition condition_on(std::string_view column, const FormulaCondition& condition) {
  SqlCondition result;
  result.params = condition.values;
  std::string& sql = result.sql;
  // The condition is expected to come from read_formula, which sets op on every path that returns
  // a condition.
  const Operator& op = *condition.op;
  sql = "(";
  sql += column;
  switch (op.kind) {
    case OperatorKind::comparison:
      sql += op.symbol;
      sql += "?";
      break;
    case OperatorKind::list:
      sql += op.negated ? " NOT IN (" : " IN (";
      // Writes one placeholder per value; three values give "IN (?, ?, ?)".
      for (std::size_t i = 0; i < condition.values.size(); ++i) sql += i == 0 ? "?" : ", ?";
      sql += ")";
      break;
    case OperatorKind::range:
      sql += op.negated ? " NOT BETWEEN ? AND ?" : " BETWEEN ? AND ?";
      break;
    case OperatorKind::any:
      sql += " IS NOT NULL";
      break;
  }
  sql += ")";
  return result;
}

FilterResult filter_condition(std::string_view formula, std::string_view table_alias, std::string_view table) {
  const std::optional<FormulaCondition> condition = read_formula(formula);
  if (!condition) return {std::nullopt, "The filter \"" + std::string(formula) + "\" is not one the pages write."};
  if (!data::same_text(condition->table, table_alias))
    return {std::nullopt, "The filter names the table " + condition->table + ", not " + std::string(table_alias) + "."};
  std::string column;
  // The SQL uses the schema's spelling of the column, not the formula's; if more than one name
  // matches, the last one wins.
  for (const std::string& name : data::schema_columns(table)) {
    if (data::same_text(name, condition->field)) column = name;
  }
  if (column.empty())
    return {std::nullopt, "The table " + std::string(table) + " has no column " + condition->field + "."};
  SqlCondition meets = condition_on("[" + std::string(table) + "].[" + column + "]", *condition);
  // The report discards the records that meet the filter; one whose field is empty meets
  // nothing and stays.
  meets.sql = "(CASE WHEN " + meets.sql + " THEN 1 ELSE 0 END = 0)";
  // An empty error string goes with a condition.
  return {std::move(meets), {}};
}

}  // namespace corvane::jobs
