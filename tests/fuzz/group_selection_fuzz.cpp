// The "[Group Selection]" section: the stored blocks of a report's levels, read from any body,
// and the body after a new selection of one level. The levels above keep their blocks as they
// were, the chosen level reads back the selection made (values cleaned of line ends and tabs,
// its formula the one the job runner reads as that selection), and the levels below are
// cleared.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/text.h"
#include "jobs/conditions.h"
#include "settings/group_selection.h"
#include "settings/operators.h"
#include "settings/settings_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using corvane::fuzz::printable;
using settings::GroupLevel;
using settings::OperatorKind;

namespace {

// Keys of the shipped templates' levels, and a manager keyed by the level it qualifies.
inline constexpr std::string_view kKeys[] = {
    "Organisation", "Location", "Organisation Unit", "Cost Center", "Chargee", "Manager (Person)",
    "Call_Detail_Record.Direction", "Call_Detail_Record.Account Code", "LOCATION"};

// A key as a level line can carry it: not blank, no blanks around it, no "=" and nothing that
// would end or indent the line. Templates give such keys; the others are read without failing
// but promise nothing.
bool is_clean_key(std::string_view key) {
  return !key.empty() && data::trim(key) == key && key.find_first_of("=\r\n\t") == std::string_view::npos;
}

std::vector<GroupLevel> fuzzed_levels(FuzzedDataProvider& provider) {
  std::vector<GroupLevel> levels(provider.ConsumeIntegralInRange(0, 5));
  for (GroupLevel& level : levels) {
    level.key = provider.ConsumeBool() ? std::string(kKeys[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)])
                                       : provider.ConsumeRandomLengthString(20);
    level.caption = level.key;
    level.field = "{" + level.key + "}";
  }
  return levels;
}

// The values the block of a selection keeps: the value of a comparison, the entries of a
// list, the two ends of a range.
std::vector<std::string> kept_values(const settings::LevelSelection& selection) {
  std::vector<std::string> kept;
  if (selection.op == nullptr) return kept;
  const std::size_t most = selection.op->kind == OperatorKind::comparison ? 1
                           : selection.op->kind == OperatorKind::range    ? 2
                                                                          : selection.values.size();
  for (std::size_t i = 0; i < selection.values.size() && i < most; ++i)
    kept.push_back(settings::line_value(selection.values[i]));
  return kept;
}

void check(FuzzedDataProvider& provider) {
  const std::vector<GroupLevel> levels = fuzzed_levels(provider);
  const std::size_t chosen = provider.ConsumeIntegralInRange<std::size_t>(0, levels.size());
  settings::LevelSelection selection;
  if (provider.ConsumeBool()) {
    selection.op = &settings::kOperators[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(settings::kOperators) - 1)];
    const int count = provider.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) selection.values.push_back(provider.ConsumeRandomLengthString(30));
  }
  const std::string body = provider.ConsumeRemainingBytesAsString();

  // Any body is read without failing.
  const std::vector<std::optional<std::string>> before = settings::stored_blocks(body, levels);
  FUZZ_CHECK(before.size() == levels.size(), printable(body));
  // Every block is made of whole lines, so that it can be written back before another.
  for (const std::optional<std::string>& block : before) FUZZ_CHECK(!block || block->ends_with('\n'), printable(body));
  const std::vector<settings::UpperSelection> stored = settings::stored_selections(body, levels);
  FUZZ_CHECK(stored.size() == levels.size(), printable(body));
  for (std::size_t i = 0; i < levels.size(); ++i) FUZZ_CHECK(stored[i].key == levels[i].key, printable(body));

  const std::string result = settings::body_with_selection(body, levels, chosen, selection);
  for (const GroupLevel& level : levels) {
    if (!level.key.empty() && !is_clean_key(level.key)) return;
  }

  const std::vector<std::optional<std::string>> after = settings::stored_blocks(result, levels);
  const std::vector<settings::UpperSelection> read = settings::stored_selections(result, levels);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::string& key = levels[i].key;
    if (key.empty()) {
      FUZZ_CHECK(!after[i], printable(result));
      continue;
    }
    FUZZ_CHECK(after[i].has_value(), printable(body) + " gave " + printable(result) + " without level " + printable(key));
    if (i < chosen) {
      FUZZ_CHECK(*after[i] == before[i].value_or(settings::empty_block(key)),
                 printable(body) + " gave " + printable(result) + " at level " + printable(key));
      continue;
    }
    if (i > chosen) {
      FUZZ_CHECK(*after[i] == settings::empty_block(key) && read[i].op == nullptr && read[i].values.empty(),
                 printable(result) + " at level " + printable(key));
      continue;
    }
    FUZZ_CHECK(read[i].op == selection.op && read[i].values == kept_values(selection),
               printable(result) + " at level " + printable(key));
    // The formula is the selection's when its values fit the operator, and empty otherwise.
    const std::optional<std::string> formula = settings::find_setting(*after[i], "Formula");
    if (selection.op == nullptr) {
      FUZZ_CHECK(formula == "", printable(result));
      continue;
    }
    const std::size_t count = selection.values.size();
    const bool fits = selection.op->kind == OperatorKind::comparison ? count == 1
                      : selection.op->kind == OperatorKind::range    ? count == 2
                                                                     : count >= 1;
    FUZZ_CHECK(formula.has_value() && formula->empty() != fits, printable(result));
    if (!fits) continue;
    const std::optional<jobs::FormulaCondition> condition = jobs::read_formula(*formula);
    FUZZ_CHECK(condition && condition->op == selection.op, printable(*formula));
    std::vector<data::Value> values;
    for (const std::string& value : kept_values(selection)) values.emplace_back(value);
    FUZZ_CHECK(condition->values == values && "{" + condition->table + "." + condition->field + "}" ==
                                                  settings::kLevelFieldPlaceholder,
               printable(*formula));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  check(provider);
  return 0;
}
