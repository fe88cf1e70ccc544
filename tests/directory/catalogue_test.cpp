// The directory's catalogues and the reading of posted match modes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "directory/directory.h"

namespace corvane::directory {
namespace {

// find_kind returns a pointer that is null for an unknown name, and the loop turns null into 0.
// The table therefore checks both the four kinds, in any letter case, and near misses: the
// singular "Guest", the empty name, and a kind followed by more text.
TEST(DirectoryCatalogue, KindsAreFoundWithoutRegardToCase) {
  struct Case {
    std::string_view name;
    std::int64_t object_class_id;  // 0: no such kind
  };
  const Case cases[] = {{"Admins", 12010000}, {"USERS", 12020000}, {"contacts", 12030000}, {"Guests", 12040000},
                        {"Guest", 0},         {"", 0},             {"Users A", 0}};
  for (const Case& c : cases) {
    const Kind* kind = find_kind(c.name);
    EXPECT_EQ(kind ? kind->object_class_id : 0, c.object_class_id) << c.name;
  }
}

// set::insert reports false for a value already present. A field that repeats an earlier field's
// name or column fails, and the message names it.
TEST(DirectoryCatalogue, FieldNamesAndColumnsAreUnique) {
  std::set<std::string_view> names, columns;
  for (const Field& field : kFields) {
    EXPECT_TRUE(names.insert(field.name).second) << field.name;
    EXPECT_TRUE(columns.insert(field.column).second) << field.column;
  }
}

// Only 0, 1 and 2 choose a mode, and spaces around the digit are tolerated (" 1 " gives contains).
// Out-of-range, negative, empty, trailing-letter, non-numeric and overflowing input all fall back
// to begins_with.
TEST(DirectoryCatalogue, MatchModesOutsideTheThreeOptionsBeginWith) {
  struct Case {
    std::string_view posted;
    MatchMode mode;
  };
  const Case cases[] = {{"0", MatchMode::begins_with}, {"1", MatchMode::contains}, {"2", MatchMode::ends_with},
                        {" 1 ", MatchMode::contains},  {"3", MatchMode::begins_with}, {"-1", MatchMode::begins_with},
                        {"", MatchMode::begins_with},  {"1x", MatchMode::begins_with}, {"x", MatchMode::begins_with},
                        {"99999999999", MatchMode::begins_with}};
  for (const Case& c : cases) EXPECT_EQ(parse_match_mode(c.posted), c.mode) << c.posted;
}

// like_pattern adds % on the open side or sides and puts a backslash before a typed %, _ or
// backslash. For example, "100%" with begins_with becomes 100\%% and "a_b" with ends_with becomes
// %a\_b. Spaces stay as typed.
TEST(DirectoryCatalogue, PatternsEscapeWildcardsOfTheTypedValue) {
  struct Case {
    std::string_view value;
    MatchMode mode;
    std::string_view pattern;
  };
  const Case cases[] = {{"Smi", MatchMode::begins_with, "Smi%"},
                        {"Smi", MatchMode::contains, "%Smi%"},
                        {"Smi", MatchMode::ends_with, "%Smi"},
                        {"100%", MatchMode::begins_with, "100\\%%"},
                        {"a_b", MatchMode::ends_with, "%a\\_b"},
                        {"C:\\", MatchMode::contains, "%C:\\\\%"},
                        {" x ", MatchMode::begins_with, " x %"}};
  for (const Case& c : cases) EXPECT_EQ(like_pattern(c.value, c.mode), c.pattern) << c.value;
}

}  // namespace
}  // namespace corvane::directory
