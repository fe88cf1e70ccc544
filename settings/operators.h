#pragma once

// The operators of a condition, as the filter and group-selection pages offer them, and the
// formula fragment each writes in the syntax of the report engine: braces around a field,
// "=", "<>", ">", ">=", "<", "<=", "in" with a list in square brackets or a range with "to",
// and negation by "not (" and a closing parenthesis.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings {

// The kinds, in the order of the rows of a condition form (the value of optOperatorType).
enum class OperatorKind { any = 0, comparison = 1, list = 2, range = 3 };

struct Operator {
  OperatorKind kind;
  std::string_view text;    // as the lists show it and the settings store it
  std::string_view symbol;  // comparison operators only
  bool negated = false;     // "is not one of", "is not between"
};

// In the order of their lists: Oper1ID (comparison), Oper2ID (list), Oper3ID (range).
inline constexpr Operator kOperators[] = {
    {OperatorKind::comparison, "is equal to", " = "},
    {OperatorKind::comparison, "is not equal to", " <> "},
    {OperatorKind::comparison, "is greater than", " > "},
    {OperatorKind::comparison, "is greater than or equal to", " >= "},
    {OperatorKind::comparison, "is less than", " < "},
    {OperatorKind::comparison, "is less than or equal to", " <= "},
    {OperatorKind::list, "is one of", ""},
    {OperatorKind::list, "is not one of", "", true},
    {OperatorKind::range, "is between", ""},
    {OperatorKind::range, "is not between", "", true},
};

// The operators of one kind, in list order.
std::vector<const Operator*> operators_of(OperatorKind kind);
// The operator of that kind with that text (compared exactly, as a list posts it); nothing
// for a text that is none of the kind's.
const Operator* find_operator(OperatorKind kind, std::string_view text);
// The operator with that text, of any kind (letter case ignored), as the settings store it.
const Operator* find_operator(std::string_view text);
// The kind of a posted optOperatorType ("0" to "3"); nothing for anything else.
std::optional<OperatorKind> parse_operator_kind(std::string_view posted);

// The formula fragment of a condition on the field (written with its braces) with the
// values already written as literals: one for a comparison, the entries of a list, the two
// ends of a range. Nothing when the values do not fit the operator (no list entry, not
// exactly one or two values).
std::optional<std::string> condition_formula(const Operator& op, std::string_view field,
                                             std::span<const std::string> literals);

// A text value as a literal: between double quotes, a quote inside doubled.
std::string quoted_literal(std::string_view value);

}  // namespace corvane::settings
