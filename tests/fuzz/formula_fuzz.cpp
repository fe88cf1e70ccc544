// The formulas of filters and group selections. Any stored text is read without failing, and
// what it reads as is written back to a formula that reads the same; a condition posted by a
// condition form is written to a formula that the job runner reads back as posted; and the SQL
// made of a filter carries its values as parameters only.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/datetime.h"
#include "data/schema.h"
#include "data/text.h"
#include "host/context.h"
#include "jobs/conditions.h"
#include "settings/condition_form.h"
#include "settings/operators.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using corvane::fuzz::printable;
using jobs::FormulaCondition;
using settings::OperatorKind;

namespace {

inline constexpr std::string_view kAlias = "Call_Detail_Record";
inline constexpr std::string_view kTable = "Call Detail Record";

std::string date_literal(const data::DateTime& date) {
  return "DateTime (" + date.format("yyyy, mm, dd, hh, nn ,ss") + ")";
}

// A value as the pages would write it as a literal.
std::string literal_of(const data::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return settings::quoted_literal(*text);
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
  if (const auto* date = std::get_if<data::DateTime>(&value)) return date_literal(*date);
  // The shortest decimals that read back as the same double, with a point so that they do.
  char digits[400];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, std::get<double>(value), std::chars_format::fixed);
  if (ec != std::errc()) std::abort();
  std::string number(digits, end);
  if (number.find('.') == std::string::npos) number += ".0";
  return number;
}

// A typed number as its digits say: whole when it has no point, otherwise a double.
data::Value typed_number(std::string_view typed) {
  std::string_view text = data::trim(typed);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.find('.') == std::string_view::npos) {
    std::int64_t whole = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec == std::errc() && end == text.data() + text.size()) return whole;
  }
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec == std::errc() && end == text.data() + text.size()) return number;
  return data::null;
}

std::string describe(const FormulaCondition& condition) {
  std::string text = condition.table + "." + condition.field + " " + std::string(condition.op->text);
  for (const data::Value& value : condition.values) text += " " + literal_of(value);
  return text;
}

bool same(const FormulaCondition& a, const FormulaCondition& b) {
  return a.table == b.table && a.field == b.field && a.op == b.op && a.values == b.values;
}

// The SQL of a condition holds the column and the fixed words of its operator, and a '?' for
// each value: never a value itself.
void check_sql(const jobs::SqlCondition& condition, std::string_view column, std::string_view formula) {
  std::string rest = condition.sql;
  for (std::size_t at = rest.find(column); at != std::string::npos; at = rest.find(column)) rest.erase(at, column.size());
  std::size_t marks = 0;
  for (const char c : rest) {
    marks += c == '?';
    FUZZ_CHECK(std::string_view("()?,=<> ABCDEHIKLNOSTUW01").find(c) != std::string_view::npos,
               printable(formula) + " gave " + printable(condition.sql));
  }
  FUZZ_CHECK(marks == condition.params.size(), printable(formula) + " gave " + printable(condition.sql));
}

void check_stored_formula(std::string_view formula) {
  const std::optional<FormulaCondition> read = jobs::read_formula(formula);
  const jobs::FilterResult filter = jobs::filter_condition(formula, kAlias, kTable);
  FUZZ_CHECK(filter.condition.has_value() != !filter.error.empty(), printable(formula));
  if (!read) {
    FUZZ_CHECK(!filter.condition, printable(formula));
    return;
  }
  FUZZ_CHECK(read->op != nullptr && !read->table.empty() && !read->field.empty(), printable(formula));
  const std::size_t count = read->values.size();
  switch (read->op->kind) {
    case OperatorKind::comparison: FUZZ_CHECK(count == 1, printable(formula)); break;
    case OperatorKind::list: FUZZ_CHECK(count >= 1, printable(formula)); break;
    case OperatorKind::range: FUZZ_CHECK(count == 2, printable(formula)); break;
    case OperatorKind::any: FUZZ_CHECK(false, printable(formula)); break;
  }
  if (filter.condition) {
    FUZZ_CHECK(data::same_text(read->table, kAlias), printable(formula));
    std::string column;
    for (const std::string& name : data::schema_columns(kTable)) {
      if (data::same_text(name, read->field)) column = name;
    }
    FUZZ_CHECK(!column.empty(), printable(formula));
    check_sql(*filter.condition, "[" + std::string(kTable) + "].[" + column + "]", formula);
  }

  // Written again from what was read, the formula reads the same. Dates out of the years the
  // pages write are left out: they stand for whatever day they roll over to.
  std::vector<std::string> literals;
  for (const data::Value& value : read->values) {
    if (const auto* date = std::get_if<data::DateTime>(&value); date && (date->year() < 1 || date->year() > 9999))
      return;
    literals.push_back(literal_of(value));
  }
  if (read->field.find('}') != std::string::npos) return;
  const std::optional<std::string> rewritten =
      settings::condition_formula(*read->op, "{" + read->table + "." + read->field + "}", literals);
  FUZZ_CHECK(rewritten.has_value(), printable(formula));
  const std::optional<FormulaCondition> again = jobs::read_formula(*rewritten);
  FUZZ_CHECK(again && same(*again, *read),
             printable(formula) + " read as " + describe(*read) + ", written as " + printable(*rewritten));
}

// A condition form posted with typed values, as the filter page receives it.
void check_posted_condition(FuzzedDataProvider& provider) {
  static const std::vector<std::string> columns = data::schema_columns(kTable);
  const std::string& column = columns[provider.ConsumeIntegralInRange<std::size_t>(0, columns.size() - 1)];
  const auto type = static_cast<settings::ValueType>(provider.ConsumeIntegralInRange(0, 2));
  const auto kind = static_cast<OperatorKind>(provider.ConsumeIntegralInRange(1, 3));
  const std::vector<const settings::Operator*> operators = settings::operators_of(kind);
  const settings::Operator* op = operators[provider.ConsumeIntegralInRange<std::size_t>(0, operators.size() - 1)];

  std::vector<std::pair<std::string, std::string>> fields = {
      {"optOperatorType", std::to_string(static_cast<int>(kind))}};
  static constexpr std::string_view kOperatorLists[] = {"", "Oper1ID", "Oper2ID", "Oper3ID"};
  fields.emplace_back(std::string(kOperatorLists[static_cast<int>(kind)]), std::string(op->text));
  switch (kind) {
    case OperatorKind::comparison: fields.emplace_back("Txt0", provider.ConsumeRandomLengthString(40)); break;
    case OperatorKind::list: fields.emplace_back("TxtOneOf", provider.ConsumeRandomLengthString(200)); break;
    case OperatorKind::range:
      fields.emplace_back("Txt1", provider.ConsumeRandomLengthString(40));
      fields.emplace_back("Txt2", provider.ConsumeRandomLengthString(40));
      break;
    case OperatorKind::any: break;
  }
  const settings::PostedCondition posted = settings::posted_condition(host::Form(fields));
  FUZZ_CHECK(posted.op == op, op->text);
  const std::string field = "{" + std::string(kAlias) + "." + column + "}";
  const std::optional<std::string> formula = settings::posted_formula(posted, type, field);
  if (!formula) return;

  // Each posted value that the formula took comes back from it as the job runner reads it.
  const std::optional<FormulaCondition> read = jobs::read_formula(*formula);
  FUZZ_CHECK(read.has_value(), "posted " + printable(posted.values.empty() ? "" : posted.values[0]) + " wrote " + printable(*formula));
  FUZZ_CHECK(read->op == op && read->table == kAlias && read->field == column, printable(*formula));
  std::vector<std::string> taken;
  for (const std::string& value : posted.values) {
    const std::optional<std::string> literal = settings::value_literal(type, value);
    if (literal) taken.push_back(value);
  }
  FUZZ_CHECK(read->values.size() == taken.size(), printable(*formula));
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const data::Value& value = read->values[i];
    switch (type) {
      case settings::ValueType::text:
        FUZZ_CHECK(value == data::Value{taken[i]}, printable(taken[i]) + " in " + printable(*formula));
        break;
      case settings::ValueType::date:
        FUZZ_CHECK(std::holds_alternative<data::DateTime>(value) &&
                       "DateTime (" + std::get<data::DateTime>(value).format("yyyy, mm, dd, hh, nn ,ss") + ")" ==
                           *settings::value_literal(type, taken[i]),
                   printable(taken[i]) + " in " + printable(*formula));
        break;
      case settings::ValueType::number:
        FUZZ_CHECK(value == typed_number(taken[i]), printable(taken[i]) + " in " + printable(*formula));
        break;
    }
  }
  const jobs::FilterResult filter = jobs::filter_condition(*formula, kAlias, kTable);
  FUZZ_CHECK(filter.condition.has_value(), printable(*formula) + ": " + filter.error);
  check_sql(*filter.condition, "[" + std::string(kTable) + "].[" + column + "]", *formula);
  FUZZ_CHECK(filter.condition->params.size() == read->values.size(), printable(*formula));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_stored_formula(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  check_posted_condition(provider);
  return 0;
}
