// The formula fragments of the condition operators.
#include "settings/operators.h"

#include <gtest/gtest.h>

namespace corvane::settings {
namespace {

// Literals are passed already quoted as formula text; condition_formula only places them around
// the field.
TEST(ConditionFormula, EachOperatorWritesItsFragment) {
  struct Case {
    std::string_view op;
    std::vector<std::string> literals;
    std::optional<std::string> formula;
  };
  const std::string f = "{Call_Detail_Record.Cost}";
  // The negated forms wrap the whole positive fragment in "not (...)". A list without entries, a
  // range with one bound, or a comparison without a value yields no formula.
  const Case cases[] = {
      {"is equal to", {"5"}, f + " = 5"},
      {"is not equal to", {"5"}, f + " <> 5"},
      {"is greater than", {"5"}, f + " > 5"},
      {"is greater than or equal to", {"5"}, f + " >= 5"},
      {"is less than", {"5"}, f + " < 5"},
      {"is less than or equal to", {"5"}, f + " <= 5"},
      {"is one of", {"\"A\"", "\"B\""}, f + " in [\"A\", \"B\"]"},
      {"is not one of", {"\"A\"", "\"B\""}, "not (" + f + " in [\"A\", \"B\"])"},
      {"is between", {"10", "20"}, f + " in 10 to 20"},
      {"is not between", {"10", "20"}, "not (" + f + " in 10 to 20)"},
      {"is one of", {}, std::nullopt},
      {"is between", {"10"}, std::nullopt},
      {"is equal to", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The plain lookup takes the text without regard to case.
    const Operator* op = find_operator(c.op);
    ASSERT_NE(op, nullptr) << c.op;
    EXPECT_EQ(condition_formula(*op, f, c.literals), c.formula) << c.op;
  }
}

TEST(ConditionFormula, OperatorsAreFoundByKindAndText) {
  // The fixed operator sets: six comparisons, two lists and two ranges.
  EXPECT_EQ(operators_of(OperatorKind::comparison).size(), 6u);
  EXPECT_EQ(operators_of(OperatorKind::list).size(), 2u);
  EXPECT_EQ(operators_of(OperatorKind::range).size(), 2u);
  EXPECT_EQ(find_operator(OperatorKind::list, "is between"), nullptr);
  // Looking up within one kind needs the exact text, while the plain lookup below ignores case.
  // "is any value." is not an operator at all.
  EXPECT_EQ(find_operator(OperatorKind::comparison, "Is Equal To"), nullptr);
  EXPECT_NE(find_operator("Is Equal To"), nullptr);
  EXPECT_EQ(find_operator("is any value."), nullptr);
  // Kinds are parsed from their page numbers: "3" is a range, while "4" and the empty string are
  // no kind.
  EXPECT_EQ(parse_operator_kind("3"), OperatorKind::range);
  EXPECT_EQ(parse_operator_kind("4"), std::nullopt);
  EXPECT_EQ(parse_operator_kind(""), std::nullopt);
  // A literal gets surrounding quotes, and each inner quote is doubled.
  EXPECT_EQ(quoted_literal("Oslo \"Sentrum\""), "\"Oslo \"\"Sentrum\"\"\"");
}

}  // namespace
}  // namespace corvane::settings
