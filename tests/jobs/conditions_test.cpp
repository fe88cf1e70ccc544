// Stored filter and selection formulas read back, and applied as SQL with bound values.
#include "jobs/conditions.h"

#include <gtest/gtest.h>

#include "data/schema.h"
#include "settings/condition_form.h"
#include "tests/data/test_db.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;
using data::Value;

// Each case pairs a formula as the pages write it with the operator text and the typed values
// read_formula must give. Together they cover ranges written "in a to b", lists in brackets, not
// (...) around both, DateTime (...) literals, negative decimals, and a doubled quote inside a
// string, which reads as one quote.
TEST(FormulaConditions, TheFormulasThePagesWriteAreReadBack) {
  struct Case {
    std::string_view formula;
    std::string_view op;
    std::vector<Value> values;
  };
  const Case cases[] = {
      {"{Call_Detail_Record.Billing Network Cost} in 10 to 20", "is between", {std::int64_t{10}, std::int64_t{20}}},
      {"not ({Call_Detail_Record.Account Code} in [\"A\", \"B\"])", "is not one of", {std::string("A"), std::string("B")}},
      {"{Call_Detail_Record.Ring Time} = DateTime (2009, 01, 31, 14, 05 ,00)", "is equal to",
       {DateTime::from_parts(2009, 1, 31, 14, 5, 0)}},
      {"{Call_Detail_Record.Direction} in [2]", "is one of", {std::int64_t{2}}},
      {"{Call_Detail_Record.Billing Network Cost} >= -1.5", "is greater than or equal to", {-1.5}},
      {"{Table_Name.Field Name} = \"Oslo \"\"Sentrum\"\"\"", "is equal to", {std::string("Oslo \"Sentrum\"")}},
      {"not ({Call_Detail_Record.Account Code} in \"100\" to \"199\")", "is not between",
       {std::string("100"), std::string("199")}},
  };
  for (const Case& c : cases) {
    const std::optional<FormulaCondition> read = read_formula(c.formula);
    ASSERT_TRUE(read) << c.formula;
    EXPECT_EQ(read->op->text, c.op) << c.formula;
    EXPECT_EQ(read->values, c.values) << c.formula;
  }
  // field holds only the column part after the table and dot, space included.
  EXPECT_EQ(read_formula("{Table_Name.Field Name} = \"x\"")->field, "Field Name");
  // A whole number that 64 bits cannot hold, as a condition form writes it when typed, is read
  // as a decimal number rather than refused.
  for (const auto& [typed, read] : {std::pair<std::string_view, double>{"99999999999999999999", 1e20},
                                    {"-99999999999999999999", -1e20}, {"+18446744073709551616", 18446744073709551616.0}}) {
    // value_literal turns typed text into a formula literal. All three inputs exceed the int64
    // maximum of 9223372036854775807, so they read as doubles; for example "+18446744073709551616"
    // is 2^64.
    const std::optional<std::string> literal = settings::value_literal(settings::ValueType::number, typed);
    ASSERT_TRUE(literal) << typed;
    const std::string formula = "{Call_Detail_Record.Billing Network Cost} > " + *literal;
    const std::optional<FormulaCondition> condition = read_formula(formula);
    ASSERT_TRUE(condition) << formula;
    EXPECT_EQ(condition->values, std::vector<Value>{read}) << formula;
  }
  // The int64 maximum itself still reads as a whole number.
  EXPECT_EQ(read_formula("{Call_Detail_Record.Cost} = 9223372036854775807")->values,
            std::vector<Value>{std::int64_t{9223372036854775807}});
  // Each must give nullopt: empty text, an unknown operator, a field without a table, text after
  // the value, an unclosed string, an empty list, not around an equality, month 13, a range with
  // no upper bound, and a field without braces.
  for (std::string_view bad : {"", "{Call_Detail_Record.Cost} LIKE 5", "{Cost} = 5", "{Call_Detail_Record.Cost} = 5 OR 1=1",
                               "{Call_Detail_Record.Cost} = \"open", "{Call_Detail_Record.Cost} in []",
                               "not ({Call_Detail_Record.Cost} = 5)", "{Call_Detail_Record.Cost} = DateTime (2009, 13, 01, 00, 00 ,00)",
                               "{Call_Detail_Record.Cost} in 1 to", "Call_Detail_Record.Cost = 5"})
    EXPECT_FALSE(read_formula(bad)) << bad;
}

class FilterConditions : public ::testing::TestWithParam<Backend> {
 protected:
  // Four rows with costs 5, 15, 25 and null.
  FilterConditions() : database_(GetParam()) {
    data::Db& db = *lease_;
    data::init_schema(db);
    const std::pair<std::int64_t, Value> calls[] = {
        {1, std::int64_t{5}}, {2, std::int64_t{15}}, {3, std::int64_t{25}}, {4, data::null}};
    // Account codes are built as "1", the row, "0", so row 2 gets "120".
    for (const auto& [row, cost] : calls) {
      db.execute("INSERT INTO [Call Detail Record] ([Row ID], [Billing Network Cost], [Account Code]) VALUES (?, ?, ?)",
                 {row, cost, "1" + std::to_string(row) + "0"});
    }
  }

  // The rows the report keeps under the filter.
  std::vector<std::int64_t> kept(std::string_view formula) {
    // The formula's table name is checked against "Call_Detail_Record", and the SQL is written for
    // the table "Call Detail Record".
    const FilterResult result = filter_condition(formula, "Call_Detail_Record", "Call Detail Record");
    EXPECT_TRUE(result.condition) << result.error;
    if (!result.condition) return {};
    std::vector<std::int64_t> rows;
    // The condition's SQL goes into WHERE with its values bound as params. Ordering by Row ID
    // makes the result comparable with a fixed list.
    for (const data::Record& r :
         lease_->query("SELECT [Row ID] FROM [Call Detail Record] WHERE " + result.condition->sql + " ORDER BY [Row ID]",
                       result.condition->params))
      rows.push_back(r.integer("Row ID"));
    return rows;
  }

  // database_ is declared before lease_, so it is built first and lease_'s initializer can use its
  // pool; the lease is returned before the database goes.
  data::testing::TestDatabase database_;
  data::Database::Lease lease_ = database_.pool().lease();
};

using Rows = std::vector<std::int64_t>;

// A filter names the rows to discard, so the kept rows are those that fail it. For example, "in 10
// to 20" drops only row 2 (15). Row 4's null cost meets neither the filter nor its not (...) form,
// so it is kept both times.
TEST_P(FilterConditions, TheRecordsThatMeetAFilterAreDiscarded) {
  EXPECT_EQ(kept("{Call_Detail_Record.Billing Network Cost} in 10 to 20"), (Rows{1, 3, 4}));
  EXPECT_EQ(kept("not ({Call_Detail_Record.Billing Network Cost} in 10 to 20)"), (Rows{2, 4}));
  EXPECT_EQ(kept("{Call_Detail_Record.Billing Network Cost} > 10"), (Rows{1, 4}));
  EXPECT_EQ(kept("{Call_Detail_Record.Account Code} in [\"110\", \"130\"]"), (Rows{2, 4}));
  EXPECT_EQ(kept("not ({Call_Detail_Record.Account Code} in [\"110\", \"130\"])"), (Rows{1, 3}));
  // A value that looks like SQL is compared as a value.
  EXPECT_EQ(kept("{Call_Detail_Record.Account Code} = \"110' OR '1'='1\""), (Rows{1, 2, 3, 4}));
}

TEST_P(FilterConditions, AFilterOnAnotherTableOrAMissingColumnIsAnError) {
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"{Fax_Detail_Record.Extension} = \"1\"", "names the table Fax_Detail_Record"},
      {"{Call_Detail_Record.No Such Column} = 1", "has no column No Such Column"},
      {"{Call_Detail_Record.Account Code} ~ 1", "is not one the pages write"},
  };
  // Each filter must be refused, with an error containing the given phrase.
  for (const auto& [formula, error] : bad) {
    const FilterResult result = filter_condition(formula, "Call_Detail_Record", "Call Detail Record");
    EXPECT_FALSE(result.condition) << formula;
    EXPECT_NE(result.error.find(error), std::string::npos) << result.error;
  }
}

// Runs both fixtures' tests on SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, FilterConditions, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
