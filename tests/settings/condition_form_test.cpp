// The condition form: the literals of typed values, the formulas of posted conditions, what
// the form posts back, and its rows with a legend or with candidate items.
#include "settings/condition_form.h"

#include <gtest/gtest.h>

#include "host/context.h"

namespace corvane::settings {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Tests check pieces of the page rather than the whole, so each piece pins attributes and their
// order only within itself.
bool contains(std::string_view page, std::string_view text) { return page.find(text) != std::string_view::npos; }

TEST(ValueLiteral, EachTypeWritesItsLiteralOrRefusesTheValue) {
  struct Case {
    ValueType type;
    std::string_view value;
    // An empty optional means the value is refused.
    std::optional<std::string> literal;
  };
  // A number beyond any decimal number's range is no number a report compares with.
  const std::string beyond_doubles = "1" + std::string(400, '0');
  // Dates accept 12-hour suffixes in either case (12:00 AM is 00, 12:30 pm is 12), surrounding
  // spaces, one-digit months and days and a T separator; impossible dates, 13 PM, 24:00, one-digit
  // minutes, day-first order and an unknown suffix are refused. Text doubles each quote inside its
  // quotes. Numbers keep the typed form, sign and leading point included, but refuse a trailing
  // point, an exponent, other characters and a value past a double's range.
  const Case cases[] = {
      {ValueType::date, "2009-01-31 14:05:00", "DateTime (2009, 01, 31, 14, 05 ,00)"},
      {ValueType::date, "2009-01-31 02:05:00 PM", "DateTime (2009, 01, 31, 14, 05 ,00)"},
      {ValueType::date, "2009-01-31 12:00:00 AM", "DateTime (2009, 01, 31, 00, 00 ,00)"},
      {ValueType::date, "2009-01-31 12:30 pm", "DateTime (2009, 01, 31, 12, 30 ,00)"},
      {ValueType::date, " 2009-1-5 ", "DateTime (2009, 01, 05, 00, 00 ,00)"},
      {ValueType::date, "2008-02-29T23:59:59", "DateTime (2008, 02, 29, 23, 59 ,59)"},
      {ValueType::date, "2009-02-29", std::nullopt},
      {ValueType::date, "2009-01-31 13:00:00 PM", std::nullopt},
      {ValueType::date, "2009-01-31 24:00:00", std::nullopt},
      {ValueType::date, "2009-01-31 14:5", std::nullopt},
      {ValueType::date, "31/01/2009", std::nullopt},
      {ValueType::date, "2009-01-31 14:05:00 XM", std::nullopt},
      {ValueType::date, "", std::nullopt},
      {ValueType::text, "A", "\"A\""},
      {ValueType::text, "say \"hi\"", "\"say \"\"hi\"\"\""},
      {ValueType::text, "", "\"\""},
      {ValueType::number, "10", "10"},
      {ValueType::number, " -2.5 ", "-2.5"},
      {ValueType::number, "+.5", "+.5"},
      {ValueType::number, "5.", std::nullopt},
      {ValueType::number, "1e3", std::nullopt},
      {ValueType::number, "0) or (1", std::nullopt},
      {ValueType::number, "", std::nullopt},
      {ValueType::number, "-", std::nullopt},
      {ValueType::number, "99999999999999999999", "99999999999999999999"},
      {ValueType::number, beyond_doubles, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(value_literal(c.type, c.value), c.literal) << c.value;
}

TEST(PostedCondition, TheCheckedRowGivesTheOperatorAndItsValues) {
  const auto posted = [](Fields fields, std::span<const LegendEntry> legend = {}) {
    return posted_condition(host::Form(std::move(fields)), legend);
  };
  // Kind 1 reads Oper1ID and Txt0; carriage returns, line feeds and tabs are all removed from the
  // single value, so "a\r\nb\tc" becomes "abc".
  PostedCondition c = posted({{"optOperatorType", "1"}, {"Oper1ID", "is less than"}, {"Txt0", "a\r\nb\tc"}});
  EXPECT_EQ(c.kind, OperatorKind::comparison);
  ASSERT_NE(c.op, nullptr);
  EXPECT_EQ(c.op->text, "is less than");
  EXPECT_EQ(c.values, std::vector<std::string>{"abc"});

  // The typed list: line feeds removed, split at carriage returns, the empty last piece left
  // out; tabs inside an entry removed.
  c = posted({{"optOperatorType", "2"}, {"Oper2ID", "is one of"}, {"TxtOneOf", "A\r\nB\tB\r\n\r\nC\r\n"}});
  // Removing line feeds leaves "A\rB\tB\r\rC\r"; splitting at carriage returns gives A, B\tB, an
  // empty piece, C and an empty last piece, and the last is dropped and the tab removed.
  EXPECT_EQ(c.values, (std::vector<std::string>{"A", "BB", "", "C"}));
  // A carriage return alone also separates entries.
  c = posted({{"optOperatorType", "2"}, {"Oper2ID", "is one of"}, {"TxtOneOf", "A\rB"}});
  EXPECT_EQ(c.values, (std::vector<std::string>{"A", "B"}));

  // Kind 3 reads Txt1 and Txt2 as the two ends; a "not" operator carries the negated flag.
  c = posted({{"optOperatorType", "3"}, {"Oper3ID", "is not between"}, {"Txt1", "1"}, {"Txt2", "2"}});
  EXPECT_EQ(c.values, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(c.op->negated);

  // With a legend the lists are read, every chosen option of the multiple list in turn.
  const LegendEntry legend[] = {{"1 - Outbound", "1"}, {"2 - Inbound", "2"}};
  // With a legend both spellings of the multiple list's name are read as chosen options, and the
  // typed TxtOneOf is not used.
  c = posted({{"optOperatorType", "2"}, {"Oper2ID", "is not one of"}, {"ComboOneOf", "1"}, {"comboOneOf", "2"},
              {"TxtOneOf", "x\r"}},
             legend);
  EXPECT_EQ(c.values, (std::vector<std::string>{"1", "2"}));
  c = posted({{"optOperatorType", "3"}, {"Oper3ID", "is between"}, {"Combo1", "1"}, {"Combo2", "2"}}, legend);
  EXPECT_EQ(c.values, (std::vector<std::string>{"1", "2"}));

  // Any value, a kind that is none of the four, or an operator of another kind.
  EXPECT_EQ(posted({{"optOperatorType", "0"}, {"Oper1ID", "is equal to"}}).op, nullptr);
  EXPECT_EQ(posted({{"optOperatorType", "7"}, {"Oper1ID", "is equal to"}}).op, nullptr);
  EXPECT_EQ(posted({{"Oper1ID", "is equal to"}}).op, nullptr);
  EXPECT_EQ(posted({{"optOperatorType", "1"}, {"Oper1ID", "is one of"}}).op, nullptr);
  EXPECT_EQ(posted({{"optOperatorType", "1"}, {"Oper1ID", "Is Equal To"}}).op, nullptr);
}

TEST(PostedFormula, ValuesAreWrittenByTypeAndInvalidOnesDropTheCondition) {
  const std::string f = "{Call_Detail_Record.Ring Time}";
  const auto formula = [&](OperatorKind kind, std::string_view op, std::vector<std::string> values, ValueType type,
                           std::span<const LegendEntry> legend = {}) {
    // The condition is built from kind, the operator found by its text within that kind and the
    // values, then written against f.
    return posted_formula({kind, find_operator(kind, op), std::move(values)}, type, f, legend);
  };
  EXPECT_EQ(formula(OperatorKind::comparison, "is equal to", {"2009-01-31 02:05:00 PM"}, ValueType::date),
            f + " = DateTime (2009, 01, 31, 14, 05 ,00)");
  // For a comparison or a range, one value that is not of the type drops the whole condition.
  EXPECT_EQ(formula(OperatorKind::comparison, "is equal to", {"yesterday"}, ValueType::date), std::nullopt);
  EXPECT_EQ(formula(OperatorKind::range, "is between", {"2009-01-01", "no date"}, ValueType::date), std::nullopt);
  // In a list the entries that are not of the type are left out; with none left, no formula.
  EXPECT_EQ(formula(OperatorKind::list, "is one of", {"2009-01-01", "no date", "2009-01-02 08:00"}, ValueType::date),
            f + " in [DateTime (2009, 01, 01, 00, 00 ,00), DateTime (2009, 01, 02, 08, 00 ,00)]");
  EXPECT_EQ(formula(OperatorKind::list, "is one of", {"no date"}, ValueType::date), std::nullopt);
  EXPECT_EQ(formula(OperatorKind::list, "is one of", {}, ValueType::text), std::nullopt);
  // A negated operator wraps the whole list test in not (...).
  EXPECT_EQ(formula(OperatorKind::list, "is not one of", {"A", "B"}, ValueType::text),
            "not (" + f + " in [\"A\", \"B\"])");
  // A range is written as "in low to high".
  EXPECT_EQ(formula(OperatorKind::range, "is between", {"10", "20"}, ValueType::number), f + " in 10 to 20");
  EXPECT_EQ(formula(OperatorKind::comparison, "is greater than", {"1 or 1=1"}, ValueType::number), std::nullopt);
  // The any kind gives no formula even with a value.
  EXPECT_EQ(formula(OperatorKind::any, "is equal to", {"1"}, ValueType::number), std::nullopt);

  // With a legend only its codes are taken; one chosen code is a list of one.
  const LegendEntry legend[] = {{"1 - Outbound", "1"}, {"2 - Inbound", "2"}};
  EXPECT_EQ(formula(OperatorKind::list, "is one of", {"2"}, ValueType::number, legend), f + " in [2]");
  // 9 is no legend code and is left out, so only 2 remains.
  EXPECT_EQ(formula(OperatorKind::list, "is one of", {"2", "9"}, ValueType::number, legend), f + " in [2]");
  // With a legend, a comparison whose value is no code is dropped.
  EXPECT_EQ(formula(OperatorKind::comparison, "is equal to", {"9"}, ValueType::number, legend), std::nullopt);
}

// Takes a function pointer so condition_table and condition_script are written the same way; the
// page is the response's body after the writer has run.
std::string written(const ConditionForm& form, void (*writer)(frame::Writer&, const ConditionForm&)) {
  host::Response response;
  frame::Writer w(response);
  writer(w, form);
  return response.body();
}

TEST(ConditionTable, TheFourRowsStartWithAnyValueCheckedAndTheOtherControlsDisabled) {
  // With no operator chosen the form opens on the any-value row with every other row's controls
  // disabled; the caption is escaped, and the number type fills Txt0 and Txt2 with 0.
  const ConditionForm form{.head = "Selected Field", .caption = "Account <Code>", .type = ValueType::number};
  const std::string table = written(form, condition_table);
  for (std::string_view shown : {
           ">Selected Field<", ">Account &lt;Code&gt;<",
           "<INPUT TYPE=\"RADIO\" NAME=\"optOperatorType\" ID=\"OptA\" VALUE=\"0\" CHECKED ONCLICK=\"OptA_onclick()\">",
           "<INPUT TYPE=\"RADIO\" NAME=\"optOperatorType\" ID=\"OptD\" VALUE=\"3\" ONCLICK=\"OptD_onclick()\">",
           "<SELECT NAME=\"Oper1ID\" ID=\"Oper1ID\" SIZE=\"1\" DISABLED>",
           "<OPTION VALUE=\"is greater than or equal to\">is greater than or equal to</OPTION>",
           "<INPUT TYPE=\"TEXT\" NAME=\"Txt0\" ID=\"Txt0\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"0\" "
           "ONBLUR=\"Txt0_onblur()\" DISABLED>",
           "<INPUT TYPE=\"TEXT\" NAME=\"TxtAdd\" ID=\"TxtAdd\" SIZE=\"50\"",
           "<INPUT TYPE=\"BUTTON\" NAME=\"btnAdd\" ID=\"btnAdd\" VALUE=\"Add\" ONCLICK=\"btnAdd_onclick()\" DISABLED>",
           "<TEXTAREA NAME=\"TxtOneOf\" ID=\"TxtOneOf\" COLS=\"45\" ROWS=\"10\" READONLY DISABLED></TEXTAREA>",
           "NAME=\"Txt2\" ID=\"Txt2\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"0\""})
    EXPECT_TRUE(contains(table, shown)) << shown;
  // Without candidates there is no datalist, and without a legend no Combo lists.
  EXPECT_FALSE(contains(table, "DATALIST"));
  EXPECT_FALSE(contains(table, "Combo"));

  const std::string script = written(form, condition_script);
  // The script's data type is 2 for a number here and 1 for text further down.
  EXPECT_TRUE(contains(script, "var kDataType = 2;"));
  // kRowControls is ordered like optOperatorType's values, the any-value row first with no
  // controls.
  EXPECT_TRUE(contains(script, "var kRowControls = [[], [\"Oper1ID\", \"Txt0\"], [\"Oper2ID\", \"TxtAdd\", "
                               "\"btnAdd\", \"TxtOneOf\"], [\"Oper3ID\", \"Txt1\", \"Txt2\"]];"));
  for (std::string_view handler : {"function OptA_onclick()", "function OptD_onclick()", "function Txt0_onblur()",
                                   "function Txt2_onblur()", "function btnAdd_onclick()"})
    EXPECT_TRUE(contains(script, handler)) << handler;
}

TEST(ConditionTable, ALegendIsOfferedInListsOfItsEntries) {
  // Entries pair the shown text with the code; the first is preselected in Combo0.
  const LegendEntry legend[] = {{"0 - Unknown", "0"}, {"1 - Outbound", "1"}};
  const ConditionForm form{
      .head = "Selected Field", .caption = "Direction", .type = ValueType::number, .legend = legend};
  const std::string table = written(form, condition_table);
  for (std::string_view shown :
       {"<SELECT NAME=\"Combo0\" ID=\"Combo0\" SIZE=\"1\" DISABLED>",
        "<OPTION SELECTED VALUE=\"0\">0 - Unknown</OPTION>",
        "<OPTION VALUE=\"1\">1 - Outbound</OPTION>",
        "<SELECT NAME=\"ComboOneOf\" ID=\"ComboOneOf\" SIZE=\"10\" MULTIPLE DISABLED>",
        "<SELECT NAME=\"Combo1\" ID=\"Combo1\"", "<SELECT NAME=\"Combo2\" ID=\"Combo2\""})
    EXPECT_TRUE(contains(table, shown)) << shown;
  // A legend replaces every text box, so no control named Txt appears and the script has no add
  // handler.
  EXPECT_FALSE(contains(table, "Txt"));
  const std::string script = written(form, condition_script);
  EXPECT_TRUE(contains(script, "[[], [\"Oper1ID\", \"Combo0\"], [\"Oper2ID\", \"ComboOneOf\"], [\"Oper3ID\", "
                               "\"Combo1\", \"Combo2\"]]"));
  EXPECT_FALSE(contains(script, "btnAdd_onclick"));
}

TEST(ConditionTable, CandidateItemsAndAPresetSelectionAreOffered) {
  // As a group level shows its stored selection and the items it may choose from.
  const std::vector<std::string> candidates = {"Bergen", "Oslo \"Sentrum\""};
  // A preset list kind with "is not one of" checks and enables the list row while the others stay
  // disabled; values fill the read-only text area one per CRLF line, escaped, and candidates go
  // into the CandidateItems datalist used by both TxtAdd and Txt0.
  ConditionForm form{.head = "Selected Group", .caption = "Location", .type = ValueType::text,
                     .candidates = candidates, .kind = OperatorKind::list,
                     .op = find_operator(OperatorKind::list, "is not one of"), .values = {"Bergen", "<Oslo>"}};
  std::string table = written(form, condition_table);
  for (std::string_view shown : {
           ">Selected Group<", ">Location<",
           "ID=\"OptA\" VALUE=\"0\" ONCLICK", "ID=\"OptC\" VALUE=\"2\" CHECKED ONCLICK",
           "<SELECT NAME=\"Oper2ID\" ID=\"Oper2ID\" SIZE=\"1\">",
           "<OPTION SELECTED VALUE=\"is not one of\">is not one of</OPTION>",
           "<SELECT NAME=\"Oper1ID\" ID=\"Oper1ID\" SIZE=\"1\" DISABLED>",
           "NAME=\"TxtAdd\" ID=\"TxtAdd\" SIZE=\"50\" MAXLENGTH=\"64\" VALUE=\"\" LIST=\"CandidateItems\">",
           "READONLY>Bergen\r\n&lt;Oslo&gt;\r\n</TEXTAREA>",
           "NAME=\"Txt0\" ID=\"Txt0\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"\" LIST=\"CandidateItems\"",
           "<DATALIST ID=\"CandidateItems\">", "<OPTION VALUE=\"Oslo &quot;Sentrum&quot;\">"})
    EXPECT_TRUE(contains(table, shown)) << shown;

  // Switching to a comparison puts the value into Txt0 with its blur handler and leaves the list
  // area empty and disabled; the text type gives data type 1.
  form.kind = OperatorKind::comparison;
  form.op = find_operator(OperatorKind::comparison, "is equal to");
  form.values = {"Oslo \"Sentrum\""};
  table = written(form, condition_table);
  EXPECT_TRUE(contains(table, "NAME=\"Txt0\" ID=\"Txt0\" SIZE=\"64\" MAXLENGTH=\"64\" "
                              "VALUE=\"Oslo &quot;Sentrum&quot;\" "
                              "LIST=\"CandidateItems\" ONBLUR=\"Txt0_onblur()\">"));
  EXPECT_TRUE(contains(table, "<OPTION SELECTED VALUE=\"is equal to\">"));
  EXPECT_TRUE(contains(table, "READONLY DISABLED></TEXTAREA>"));
  EXPECT_TRUE(contains(written(form, condition_script), "var kDataType = 1;"));
}

TEST(ConditionTable, ADateBoxStartsAtThePresentTime) {
  const ConditionForm form{.head = "Selected Field", .caption = "Ring Time", .type = ValueType::date};
  const std::string table = written(form, condition_table);
  // Txt1's default value starts right after this prefix.
  const std::string box = "NAME=\"Txt1\" ID=\"Txt1\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"";
  const std::size_t at = table.find(box);
  ASSERT_NE(at, std::string::npos);
  // 22 characters cover a date in the 12-hour form with its suffix; the exact time comes from the
  // clock and is not compared, only that the date parser accepts it and that it ends in AM or PM.
  const std::string shown = table.substr(at + box.size(), 22);  // yyyy-mm-dd hh:mm:ss AM
  EXPECT_TRUE(value_literal(ValueType::date, shown).has_value()) << shown;
  EXPECT_TRUE(shown.ends_with(" AM") || shown.ends_with(" PM")) << shown;
}

}  // namespace
}  // namespace corvane::settings
