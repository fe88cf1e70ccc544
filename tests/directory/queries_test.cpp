// The directory's queries on both backends: typed text matches literally, in any letter
// case, and each kind keeps to its scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/ids.h"
#include "data/schema.h"
#include "directory/directory.h"
#include "tests/data/test_db.h"

namespace corvane::directory {
namespace {

using data::Backend;
using data::testing::TestDatabase;

// The searches run as kOwn, so kOther's rows show which kinds reach past the searcher's
// organisation and which keep to it.
const std::string kOwn = "{0A000000-0000-0000-0000-000000000001}";
const std::string kOther = "{0B000000-0000-0000-0000-000000000002}";

// Runs once per backend. Each test gets a fresh TestDatabase whose schema is created in the
// constructor, before any add can insert into it.
class DirectoryQueries : public ::testing::TestWithParam<Backend> {
 protected:
  DirectoryQueries() : database(GetParam()) {
    auto db = database.pool().lease();
    data::init_schema(*db);
  }

  // Inserts one person with a new identifier. The object class value decides which kind finds the
  // person; the values paired with kind names in KindsKeepToTheirScope show which goes with which.
  void add(const std::string& organisation, std::int64_t object_class, const std::string& surname,
           const std::string& display_name) {
    auto db = database.pool().lease();
    db->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Object Class ID], [Surname], [Display Name]) "
                "VALUES (?, ?, ?, ?, ?)",
                {data::fnNewId(), organisation, object_class, surname, display_name});
  }

  // Sorted so that the comparisons do not depend on the order in which a backend returns rows.
  std::vector<std::string> surnames(const std::vector<data::Record>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.text("Surname"));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Builds one criterion on the Surname entry of kFields and searches as kOwn. kind_name must name
  // a kind that find_kind knows, since its result is dereferenced.
  std::vector<std::string> search(std::string_view kind_name, const std::string& value, MatchMode mode) {
    const Field* surname = nullptr;
    for (const Field& field : kFields) {
      if (field.column == "Surname") surname = &field;
    }
    auto db = database.pool().lease();
    return surnames(find_persons(*db, *find_kind(kind_name), kOwn, {{surname, mode, value}}));
  }

  TestDatabase database;
};

TEST_P(DirectoryQueries, TypedTextMatchesLiterallyInAnyLetterCase) {
  // The names come in pairs, so that reading the typed text as a pattern would also match the
  // neighbour. For example, "100%" used as a wildcard would also find "100 Percent", "a_b" would
  // find "axb", and "\" used as an escape would find "backslash".
  for (const std::string name : {"100% Sure", "100 Percent", "a_b", "axb", "[x]", "x", "O'Brien", "Obrien",
                                 "semi;colon", "back\\slash", "backslash"})
    add(kOwn, 12020000, name, name);
  struct Case {
    std::string value;
    MatchMode mode;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"100%", MatchMode::begins_with, {"100% Sure"}},
      {"a_b", MatchMode::contains, {"a_b"}},
      {"[x", MatchMode::begins_with, {"[x]"}},
      {"o'b", MatchMode::begins_with, {"O'Brien"}},
      {";", MatchMode::contains, {"semi;colon"}},
      {"\\", MatchMode::contains, {"back\\slash"}},
      {"SURE", MatchMode::ends_with, {"100% Sure"}},
  };
  // Streaming the value names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(search("Users", c.value, c.mode), c.expected) << c.value;
}

TEST_P(DirectoryQueries, KindsKeepToTheirScope) {
  add(kOwn, 12010000, "Admin Own", "");
  add(kOther, 12010000, "Admin Other", "");
  add(kOwn, 12020000, "User Own", "");
  add(kOther, 12020000, "User Other", "");
  add(kOwn, 12030000, "Contact Own", "");
  // An empty value with contains matches every person of the kind. Admins reach both
  // organisations, while users and contacts stay within kOwn; the lower-case "users" still selects
  // that kind.
  EXPECT_EQ(search("Admins", "", MatchMode::contains), (std::vector<std::string>{"Admin Other", "Admin Own"}));
  EXPECT_EQ(search("users", "", MatchMode::contains), std::vector<std::string>{"User Own"});
  EXPECT_EQ(search("Contacts", "", MatchMode::contains), std::vector<std::string>{"Contact Own"});

  // The letter list finds a person without a surname by the display name.
  add(kOwn, 12020000, "", "Mailroom");
  auto db = database.pool().lease();
  // "Mailroom" has an empty surname, so it can only be listed under "m" through its display name.
  auto rows = persons_by_letter(*db, *find_kind("Users"), kOwn, "m");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("Display Name"), "Mailroom");
}

INSTANTIATE_TEST_SUITE_P(Backends, DirectoryQueries, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::directory
