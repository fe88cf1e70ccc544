/*
 * Looks up the entries of kOperators by kind or by text, turns a posted kind number into its enum
 * value, and builds a condition's formula fragment from an operator, a field and literals such as
 * quoted_literal writes.
 */
#include "settings/operators.h"

#include "data/text.h"

namespace corvane::settings {

// The pointers refer into the static kOperators array, so they stay valid for the whole program;
// the any kind matches no entry and gives an empty list.
std::vector<const Operator*> operators_of(OperatorKind kind) {
  std::vector<const Operator*> result;
  for (const Operator& op : kOperators) {
    if (op.kind == kind) result.push_back(&op);
  }
  return result;
}

const Operator* find_operator(OperatorKind kind, std::string_view text) {
  for (const Operator& op : kOperators) {
    if (op.kind == kind && op.text == text) return &op;
  }
  return nullptr;
}

// The first entry whose text matches wins; unlike the overload above, the kind is not checked.
const Operator* find_operator(std::string_view text) {
  for (const Operator& op : kOperators) {
    if (data::same_text(op.text, text)) return &op;
  }
  return nullptr;
}

std::optional<OperatorKind> parse_operator_kind(std::string_view posted) {
  if (posted == "0") return OperatorKind::any;
  if (posted == "1") return OperatorKind::comparison;
  if (posted == "2") return OperatorKind::list;
  if (posted == "3") return OperatorKind::range;
  return std::nullopt;
}

// A comparison returns before the negation step, so its negative forms come from their symbol
// alone. Example: "is not one of" on {F} with 1 and 2 gives not ({F} in [1, 2]).
std::optional<std::string> condition_formula(const Operator& op, std::string_view field,
                                             std::span<const std::string> literals) {
  std::string formula;
  switch (op.kind) {
    case OperatorKind::comparison:
      if (literals.size() != 1) return std::nullopt;
      formula = std::string(field) + std::string(op.symbol) + literals[0];
      return formula;
    case OperatorKind::list: {
      if (literals.empty()) return std::nullopt;
      std::string list;
      for (std::size_t i = 0; i < literals.size(); ++i) {
        if (i > 0) list += ", ";
        list += literals[i];
      }
      formula = std::string(field) + " in [" + list + "]";
      break;
    }
    case OperatorKind::range:
      if (literals.size() != 2) return std::nullopt;
      formula = std::string(field) + " in " + literals[0] + " to " + literals[1];
      break;
    case OperatorKind::any:
      return std::nullopt;
  }
  if (op.negated) formula = "not (" + formula + ")";
  return formula;
}

// Example: ab"c becomes "ab""c".
std::string quoted_literal(std::string_view value) {
  std::string literal = "\"";
  for (char c : value) {
    // A quote inside is doubled, so that the value cannot end the text early.
    if (c == '"') literal += '"';
    literal += c;
  }
  literal += '"';
  return literal;
}

}  // namespace corvane::settings
