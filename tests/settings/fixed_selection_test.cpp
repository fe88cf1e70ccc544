// The fixed selection of a restricted user, against a small organisation on each backend.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/codes.h"
#include "data/schema.h"
#include "settings/templates.h"
#include "tests/data/test_db.h"

namespace corvane::settings {
namespace {

using data::Backend;
using data::testing::TestDatabase;

// The remaining GUIDs only need to be distinct. Each fixed value below is traced back to one of
// them through the rows the constructor inserts.
const std::string kOrg = "{1A000000-0000-0000-0000-000000000001}";
const std::string kOslo = "{1B000000-0000-0000-0000-000000000001}";
const std::string kSales = "{1C000000-0000-0000-0000-000000000001}";
const std::string kSalesNorth = "{1C000000-0000-0000-0000-000000000002}";
const std::string kCostCenter = "{1D000000-0000-0000-0000-000000000001}";
const std::string kAda = "{1E000000-0000-0000-0000-000000000001}";
// In no organisation, at no location, without a name, and linked to a unit only as an
// object of another class.
const std::string kLoose = "{1E000000-0000-0000-0000-000000000002}";
const std::string kNobody = "{1E000000-0000-0000-0000-0000000000FF}";

// Builds a profile string just long enough to hold the grouping-restriction flag, with every
// character '0'. The flag is a 1-based position, so it is set at index flag - 1, the string's last
// character.
std::string profile(char restriction) {
  std::string configuration(data::kProfileFlagGroupingRestriction, '0');
  configuration[data::kProfileFlagGroupingRestriction - 1] = restriction;
  return configuration;
}
// kRestricted sets only the restriction flag; kOpen leaves it '0'. The tests can therefore tell
// restricted and unrestricted users apart by that one flag.
const std::string kRestricted = profile('1');
const std::string kOpen = profile('0');

class FixedSelection : public ::testing::TestWithParam<Backend> {
 protected:
  // Each test gets a fresh database on the backend given by the parameter, builds the schema on it
  // and fills it with one small organisation.
  FixedSelection() : database_(GetParam()) {
    auto db = database_.pool().lease();
    data::init_schema(*db);
    db->execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?)", {kOrg, "Norrland AB"});
    db->execute("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?)",
                {kOslo, kOrg, "Oslo"});
    // Two units, with North below Sales. Hierarchy holds the parent path with a trailing
    // backslash, and Hierarchy Path holds the full path; the fixed unit name the tests expect is
    // the full path.
    db->execute(
        "INSERT INTO [Organisation Unit] ([Organisation Unit ID], [Organisation ID], [Common Name], [Hierarchy], "
        "[Hierarchy Path]) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)",
        {kSales, kOrg, "Sales", "Norrland\\", "Norrland\\Sales", kSalesNorth, kOrg, "North", "Norrland\\Sales\\",
         "Norrland\\Sales\\North"});
    db->execute(
        "INSERT INTO [Cost Center] ([Cost Center ID], [Organisation ID], [Common Name], [Hierarchy], [Hierarchy Path]) "
        "VALUES (?, ?, ?, ?, ?)",
        {kCostCenter, kOrg, "100", "Norrland\\", "Norrland\\100"});
    // Ada is the only fully placed user: organisation, Oslo location, a name, one unit and one
    // cost center.
    db->execute(
        "INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Person Type], [Common Name]) "
        "VALUES (?, ?, ?, ?, ?)",
        {kAda, kOrg, kOslo, data::kUserClass, "Ada Lovelace"});
    // kLoose points at an organisation ID that has no Organisation row. Every look-up for this
    // person therefore finds nothing or a null value.
    db->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Person Type]) VALUES (?, ?, ?)",
                {kLoose, "{1A000000-0000-0000-0000-0000000000FF}", data::kUserClass});
    // The link of the higher type is the person's unit.
    db->execute(
        "INSERT INTO [Linked OU] ([Organisation Unit ID], [Object Class ID], [Object ID], [Link Type]) "
        "VALUES (?, ?, ?, 0), (?, ?, ?, 1), (?, ?, ?, 0)",
        {kSales, data::kUserClass, kAda, kSalesNorth, data::kUserClass, kAda, kSales, data::kPbxClass, kLoose});
    // Cost centers are linked the same way: Ada directly as a user, kLoose only as a PBX object.
    db->execute(
        "INSERT INTO [Linked CC] ([Cost Center ID], [Object Class ID], [Object ID], [Link Type]) "
        "VALUES (?, ?, ?, 0), (?, ?, ?, 0)",
        {kCostCenter, data::kUserClass, kAda, kCostCenter, data::kPbxClass, kLoose});
  }

  // The name the pages show.
  std::optional<std::string> fixed(std::string_view key, std::string_view above, const FixedSelectionUser& user) {
    // Leases a connection for this one statement, so each look-up runs on its own lease. An empty
    // optional is passed through as nothing fixed.
    const std::optional<FixedValue> value = fixed_selection(*database_.pool().lease(), key, above, user);
    if (!value) return std::nullopt;
    return value->name;
  }
  // The identity the runner compares.
  std::optional<std::string> fixed_identity(std::string_view key, std::string_view above,
                                            const FixedSelectionUser& user) {
    const std::optional<FixedValue> value = fixed_selection(*database_.pool().lease(), key, above, user);
    if (!value) return std::nullopt;
    return value->identity;
  }

  TestDatabase database_;
};

TEST_P(FixedSelection, FixesEachLevelToTheUsersOwnValue) {
  // The fields are the person ID, whether the user is an application administrator, and the
  // profile string. Admin keeps the restricted profile, showing that the administrator flag alone
  // overrides the restriction.
  const FixedSelectionUser restricted{kAda, false, kRestricted};
  const FixedSelectionUser open{kAda, false, kOpen};
  const FixedSelectionUser admin{kAda, true, kRestricted};
  const FixedSelectionUser loose{kLoose, false, kRestricted};
  const FixedSelectionUser nobody{kNobody, false, kRestricted};
  struct Case {
    std::string_view key;
    std::string_view above;
    // A reference is enough here, because the cases only live inside this test, alongside the user
    // objects declared above.
    const FixedSelectionUser& user;
    std::optional<std::string> expected;
  };
  // Lookups ignore case in both the key and the level above: "location" below "ORGANISATION" still
  // fixes Oslo. A level is fixed only when its level above is exactly Organisation. "Managers" and
  // a bare "Manager (" are not manager keys.
  const Case cases[] = {
      // The organisation is fixed for everyone but an application administrator.
      {"Organisation", "", open, "Norrland AB"},
      {"Organisation", "", restricted, "Norrland AB"},
      {"organisation", "", open, "Norrland AB"},
      {"Organisation", "", admin, std::nullopt},
      // The levels below it only under the restriction, and only directly below it.
      {"Location", "Organisation", restricted, "Oslo"},
      {"Location", "Organisation", open, std::nullopt},
      {"Location", "Organisation", admin, std::nullopt},
      {"Location", "Chargee", restricted, std::nullopt},
      {"Location", "", restricted, std::nullopt},
      {"location", "ORGANISATION", restricted, "Oslo"},
      {"Organisation Unit", "Organisation", restricted, "Norrland\\Sales\\North"},
      {"Organisation Unit", "Organisation", open, std::nullopt},
      {"Cost Center", "Organisation", restricted, "Norrland\\100"},
      {"Cost Center", "Location", restricted, std::nullopt},
      {"Manager", "Organisation", restricted, "Ada Lovelace"},
      {"Manager (Person)", "Organisation", restricted, "Ada Lovelace"},
      {"Manager (Location)", "Organisation", restricted, "Ada Lovelace"},
      {"Manager (Person)", "Location", restricted, std::nullopt},
      {"Chargee", "Organisation", restricted, "Ada Lovelace"},
      {"Chargee", "Organisation", open, std::nullopt},
      // Other levels are never fixed.
      {"Call_Detail_Record.Direction", "Organisation", restricted, std::nullopt},
      {"Managers", "Organisation", restricted, std::nullopt},
      {"Manager (", "Organisation", restricted, std::nullopt},
      // Nothing found, or a null value: nothing fixed.
      {"Organisation", "", loose, std::nullopt},
      {"Location", "Organisation", loose, std::nullopt},
      {"Organisation Unit", "Organisation", loose, std::nullopt},
      {"Cost Center", "Organisation", loose, std::nullopt},
      {"Chargee", "Organisation", loose, std::nullopt},
      {"Organisation", "", nobody, std::nullopt},
      {"Chargee", "Organisation", nobody, std::nullopt},
  };
  for (const Case& c : cases) {
    // The message names the key, the level above, the person and the admin flag, so a failing case
    // can be found in the table.
    EXPECT_EQ(fixed(c.key, c.above, c.user), c.expected)
        << c.key << " below \"" << c.above << "\" for " << c.user.person_id << (c.user.app_admin ? " (admin)" : "");
  }
}

// The runner compares what a level is fixed to by identity: the user's organisation,
// location, unit and cost center, and the user as a person on the levels of persons.
TEST_P(FixedSelection, EachFixedValueCarriesItsIdentity) {
  // Restricted user Ada, used with Organisation as the level above for every key.
  const FixedSelectionUser restricted{kAda, false, kRestricted};
  // The unit's identity is North, matching its type-1 link, not Sales. Every person-based level is
  // fixed to Ada herself.
  const std::pair<std::string_view, std::string> cases[] = {
      {"Organisation", kOrg},        {"Location", kOslo}, {"Organisation Unit", kSalesNorth},
      {"Cost Center", kCostCenter}, {"Chargee", kAda},   {"Manager", kAda},
      {"Manager (Person)", kAda},
  };
  for (const auto& [key, identity] : cases)
    EXPECT_EQ(fixed_identity(key, "Organisation", restricted), identity) << key;
}

TEST_P(FixedSelection, ALookUpThatFailsFixesNothing) {
  // Dropping the table makes the cost center query fail. The expectation is that fixed_selection
  // reports nothing fixed instead of propagating the error.
  database_.pool().lease()->execute("DROP TABLE [Linked CC]");
  const FixedSelectionUser restricted{kAda, false, kRestricted};
  EXPECT_EQ(fixed("Cost Center", "Organisation", restricted), std::nullopt);
  // The connection goes on serving the next look-up.
  EXPECT_EQ(fixed("Organisation Unit", "Organisation", restricted), "Norrland\\Sales\\North");
}

// Runs every test of the suite once per backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, FixedSelection, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
