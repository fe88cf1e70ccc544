/*
 * Checks the text helpers: comparison that folds the letter case of ASCII letters only, word
 * lookup by position, and split and trim on edge cases.
 */
#include "data/text.h"

#include <gtest/gtest.h>

namespace corvane::data {
namespace {

TEST(Text, ComparisonsIgnoreLetterCaseOnly) {
  EXPECT_TRUE(same_text("Calls", "cALLS"));
  EXPECT_FALSE(same_text("Calls", "Call"));
  EXPECT_FALSE(same_text("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
  CaseInsensitiveLess less;
  // Neither order is less, so the two spellings count as equal.
  EXPECT_FALSE(less("PersonID", "personid"));
  EXPECT_FALSE(less("personid", "PersonID"));
  // A prefix sorts before the longer text, whatever the letter case.
  EXPECT_TRUE(less("Person", "personID"));
  EXPECT_TRUE(less("a", "B"));
}

TEST(Text, EventWordsKeepTheirPositions) {
  const struct {
    std::string_view text;
    std::size_t position;
    std::string_view word;
  } cases[] = {
      {"Calls Today", 0, "Calls"}, {"Calls Today", 1, "Today"}, {"Calls Today", 2, ""},
      {"Calls", 1, ""},            {"Calls  x", 1, ""},         {"Calls  x", 2, "x"},
      {"", 0, ""},
  };
  // Positions count single blanks, so "Calls  x" has an empty word at position 1 and "x" at 2, and
  // a position past the last word gives "".
  for (const auto& c : cases) EXPECT_EQ(word(c.text, c.position), c.word) << c.text << " " << c.position;
  // Empty pieces between and after separators are kept.
  EXPECT_EQ(split("a__b_", '_'), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(trim(" \t "), "");
}

}  // namespace
}  // namespace corvane::data
