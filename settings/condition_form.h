#pragma once

// The condition form of the pages that set a condition on a field or a group level: four
// rows, one per operator kind (any value, a comparison, a list, a range), each with its
// radio button, its operator list and its value controls; the script that enables the row
// of the clicked radio, checks typed values and adds entries to the list; and what the form
// posts back, with the formula it makes.
//
// The controls are named optOperatorType, Oper1ID to Oper3ID, and either the typed boxes
// Txt0, TxtAdd with btnAdd and TxtOneOf, Txt1, Txt2, or, with a legend, the lists Combo0,
// ComboOneOf, Combo1, Combo2; each has an id of the same name.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/writer.h"
#include "host/context.h"
#include "settings/operators.h"

namespace corvane::settings {

// The kind of value a condition compares, numbered as the form's DataType field carries it:
// what a typed box accepts and how a value is written into a formula.
enum class ValueType { date = 0, text = 1, number = 2 };

// One choice of a legend: the label shown and the code stored.
struct LegendEntry {
  std::string_view label;
  std::string code;
};

struct ConditionForm {
  std::string_view head;     // the head of the first column: "Selected Field", "Selected Group"
  std::string_view caption;  // what the condition is about: a field name, a level's caption
  ValueType type = ValueType::text;
  // With a legend the values are chosen from lists of its entries instead of typed.
  std::span<const LegendEntry> legend = {};
  // Items the typed boxes offer while the user types.
  std::span<const std::string> candidates = {};
  // The row checked when the page opens, its operator and the values its typed boxes show:
  // the value of a comparison, the entries of a list, the two ends of a range.
  OperatorKind kind = OperatorKind::any;
  const Operator* op = nullptr;
  std::vector<std::string> values = {};
};

// The script block of the page head, between frame::begin_page and frame::begin_body.
void condition_script(frame::Writer& w, const ConditionForm& form);
// The table of the four rows, inside the page's form.
void condition_table(frame::Writer& w, const ConditionForm& form);

// What a condition form posted. Values are cleaned of carriage returns, line feeds and tabs,
// so that none can end or indent a settings line.
struct PostedCondition {
  OperatorKind kind = OperatorKind::any;
  // Nothing for any value, or for an operator text that is none of its kind's.
  const Operator* op = nullptr;
  // The value of a comparison, the entries of a list in the order given, the two ends of a
  // range.
  std::vector<std::string> values;
};

// Reads the typed boxes, or with a legend the lists. The typed list is the text of TxtOneOf
// split at its line ends, without the empty piece after the last one.
PostedCondition posted_condition(const host::Form& form, std::span<const LegendEntry> legend = {});

// A value as a literal of its type, or nothing when it is not one: a date (yyyy-mm-dd, with
// a time hh:mm or hh:mm:ss and AM or PM allowed) as DateTime (yyyy, mm, dd, hh, nn ,ss); a
// text between double quotes, a quote inside doubled; a number (digits with a sign and a
// decimal point allowed) as typed.
std::optional<std::string> value_literal(ValueType type, std::string_view value);

// The formula of a posted condition on the field (written with its braces). Nothing for any
// value, for a comparison or range with a value that is not of the type (or not a code of
// the legend), or for a list none of whose entries is; other list entries that are not are
// left out.
std::optional<std::string> posted_formula(const PostedCondition& posted, ValueType type, std::string_view field,
                                          std::span<const LegendEntry> legend = {});

}  // namespace corvane::settings
