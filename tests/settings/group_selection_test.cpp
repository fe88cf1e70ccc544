// The blocks of the group-selection section, and the items a level can be limited to on a
// small organisation of each backend.
#include "settings/group_selection.h"

#include <gtest/gtest.h>

#include "data/schema.h"
#include "tests/data/test_db.h"

namespace corvane::settings {
namespace {

using data::Backend;
using data::testing::TestDatabase;

std::vector<GroupLevel> levels_of(std::initializer_list<std::string_view> keys) {
  std::vector<GroupLevel> levels;
  for (std::string_view key : keys) levels.push_back({std::string(key), std::string(key), "{" + std::string(key) + "}", {}});
  return levels;
}

const Operator* op(std::string_view text) { return find_operator(text); }

TEST(GroupSelectionBlocks, EachOperatorWritesItsValueLinesAndFormula) {
  EXPECT_EQ(selection_block("Location", {op("is one of"), {"Oslo", "Bergen"}}),
            "\tLocation\r\n\t\tOperator=is one of\r\n\t\tValues=Oslo\r\n\t\tValues=Bergen\r\n"
            "\t\tFormula={Table_Name.Field Name} in [\"Oslo\", \"Bergen\"]\r\n\t\tApply Highlights=0\r\n");
  EXPECT_EQ(selection_block("Location", {op("is not between"), {"A", "M"}}),
            "\tLocation\r\n\t\tOperator=is not between\r\n\t\tValue From=A\r\n\t\tValue To=M\r\n"
            "\t\tFormula=not ({Table_Name.Field Name} in \"A\" to \"M\")\r\n\t\tApply Highlights=0\r\n");
  EXPECT_EQ(selection_block("Chargee", {op("is greater than"), {"Ada"}}),
            "\tChargee\r\n\t\tOperator=is greater than\r\n\t\tValue From=Ada\r\n"
            "\t\tFormula={Table_Name.Field Name} > \"Ada\"\r\n\t\tApply Highlights=0\r\n");
  EXPECT_EQ(selection_block("Chargee", {}), "\tChargee\r\n\t\tFormula=\r\n\t\tApply Highlights=0\r\n");
  // A list without entries keeps its operator and has an empty formula; a value with line
  // breaks stays on one line.
  EXPECT_EQ(selection_block("Chargee", {op("is one of"), {}}),
            "\tChargee\r\n\t\tOperator=is one of\r\n\t\tFormula=\r\n\t\tApply Highlights=0\r\n");
  EXPECT_EQ(selection_block("Chargee", {op("is equal to"), {"Ada\r\n[Filter]"}}),
            "\tChargee\r\n\t\tOperator=is equal to\r\n\t\tValue From=Ada[Filter]\r\n"
            "\t\tFormula={Table_Name.Field Name} = \"Ada[Filter]\"\r\n\t\tApply Highlights=0\r\n");
}

TEST(GroupSelectionBlocks, ANewSelectionKeepsTheLevelsAboveAndClearsTheLevelsBelow) {
  const auto levels = levels_of({"Organisation", "Location", "Chargee"});
  const std::string organisation = selection_block("Organisation", {op("is equal to"), {"Havnekontoret"}});
  const std::string location = selection_block("Location", {op("is equal to"), {"Oslo"}});
  const std::string chargee = selection_block("Chargee", {op("is one of"), {"Ada", "Bo"}});
  const std::string body = organisation + location + chargee;

  EXPECT_EQ(body_with_selection(body, levels, 0, {op("is not equal to"), {"Other"}}),
            selection_block("Organisation", {op("is not equal to"), {"Other"}}) + empty_block("Location") +
                empty_block("Chargee"));
  EXPECT_EQ(body_with_selection(body, levels, 1, {}),
            organisation + selection_block("Location", {}) + empty_block("Chargee"));
  // Level lines are found without regard to case; a level missing from the body gets an
  // empty block; lines of levels the report does not have are dropped.
  const std::string odd = "\tlocation\r\n\t\tOperator=is equal to\r\n\tRetired Level\r\n\t\tApply Highlights=0\r\n";
  EXPECT_EQ(body_with_selection(odd, levels, 2, {op("is equal to"), {"Ada"}}),
            empty_block("Organisation") + "\tlocation\r\n\t\tOperator=is equal to\r\n" +
                selection_block("Chargee", {op("is equal to"), {"Ada"}}));

  const std::vector<UpperSelection> stored = stored_selections(body, levels);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].op, op("is equal to"));
  EXPECT_EQ(stored[0].values, std::vector<std::string>{"Havnekontoret"});
  EXPECT_EQ(stored[2].values, (std::vector<std::string>{"Ada", "Bo"}));
  EXPECT_EQ(stored_selections("\tLocation\r\n\t\tOperator=is any value.\r\n", levels)[1].op, nullptr);
}

// A block is kept as it was stored, whatever its place in the body: one that ends in a bare
// line feed (another writer's line ends) stays so when it comes last, and only a body cut
// short gets a line end.
TEST(GroupSelectionBlocks, StoredBlocksAreWholeLinesKeptAsTheyWere) {
  const auto levels = levels_of({"Location", "Chargee"});
  const std::string location = "\tLocation\n\t\tOperator=is equal to\n\t\tValue From=Oslo\n";
  const std::pair<std::string, std::string> cases[] = {
      {location, location},
      {"\tLocation\r\n\t\tOperator=is equal to", "\tLocation\r\n\t\tOperator=is equal to\r\n"},
      {"\tLocation\r\n\t\tValue From=Oslo\r", "\tLocation\r\n\t\tValue From=Oslo\r\r\n"},
  };
  for (const auto& [body, block] : cases) EXPECT_EQ(stored_blocks(body, levels)[0], block) << body;
  // Kept above a new selection and read again, the block is the same.
  const std::string body = body_with_selection(location + empty_block("Chargee"), levels, 2, {});
  EXPECT_EQ(body, location + empty_block("Chargee"));
  const std::string moved = empty_block("Chargee") + location;
  EXPECT_EQ(stored_blocks(moved, levels)[0], location);
}

TEST(GroupSelectionLevels, KindsFollowTheKeys) {
  EXPECT_EQ(level_kind("organisation"), LevelKind::organisation);
  EXPECT_EQ(level_kind("Manager (Person)"), LevelKind::managed_person);
  EXPECT_EQ(level_kind("Manager (Extension)"), LevelKind::manager);
  EXPECT_EQ(level_kind("Owner"), LevelKind::chargee);
  EXPECT_EQ(level_kind("Call_Detail_Record.Direction"), LevelKind::coded_field);
  EXPECT_EQ(level_kind("Call_Detail_Record.Number Dialled"), LevelKind::contact_address);
  EXPECT_EQ(level_kind("Call_Detail_Record.Extension"), LevelKind::source_item);
  EXPECT_EQ(level_kind("Call_Detail_Record.Billing Network Cost"), LevelKind::other);
  // "Manager (" alone qualifies nothing and is a field of no table.
  EXPECT_EQ(level_kind("Manager ("), LevelKind::other);
}

// Two organisations; the first with two locations, a unit and a cost center, persons linked
// to them and a manager.
class GroupCandidates : public ::testing::TestWithParam<Backend> {
 protected:
  GroupCandidates() : database_(GetParam()) {
    data::Db& db = *lease_;
    data::init_schema(db);
    const auto add = [&](std::string_view sql, std::vector<data::Value> values) { db.execute(sql, values); };
    add("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?), (?, ?)",
        {kOrgA, "Havnekontoret", kOrgB, "Partner AS"});
    add("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)",
        {"{L1}", kOrgA, "Oslo", "{L2}", kOrgA, "Bergen", "{L3}", kOrgB, "Aberdeen"});
    add("INSERT INTO [Organisation Unit] ([Organisation Unit ID], [Organisation ID], [Common Name], [Hierarchy]) "
        "VALUES (?, ?, ?, ?)",
        {"{U1}", kOrgA, "Operations", "Havnekontoret\\"});
    add("INSERT INTO [Cost Center] ([Cost Center ID], [Organisation ID], [Common Name], [Hierarchy]) VALUES (?, ?, ?, ?)",
        {"{C1}", kOrgA, "Terminal", "Havnekontoret\\"});
    const std::pair<std::string, std::string> persons[] = {
        {"{P1}", "Ada"}, {"{P2}", "Bo"}, {"{P3}", "Cy"}, {"{P4}", "Di"}};
    const std::string places[] = {"{L1}", "{L1}", "{L2}", "{L3}"};
    for (std::size_t i = 0; i < 4; ++i) {
      add("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Common Name], [Person Type]) "
          "VALUES (?, ?, ?, ?, 12020000)",
          {persons[i].first, i < 3 ? kOrgA : kOrgB, places[i], persons[i].second});
    }
    // Ada and Cy are in the unit and the cost center; Bo manages Ada.
    for (const char* person : {"{P1}", "{P3}"}) {
      add("INSERT INTO [Linked OU] ([Organisation Unit ID], [Object Class ID], [Object ID], [Link Type]) "
          "VALUES ('{U1}', 12020000, ?, 0)",
          {std::string(person)});
      add("INSERT INTO [Linked CC] ([Cost Center ID], [Object Class ID], [Object ID], [Link Type]) "
          "VALUES ('{C1}', 12020000, ?, 0)",
          {std::string(person)});
    }
    add("INSERT INTO [Managed By] ([Object Class ID], [Object ID], [Person ID], [Link Type]) VALUES (12020000, ?, ?, 0)",
        {"{P1}", "{P2}"});
    // A PBX in Oslo and a fax server in Bergen; Ada has an extension and a fax user name,
    // and a telephone number and a mail address, Bo a telephone number.
    add("INSERT INTO [Data Source] ([Data Source ID], [Organisation ID], [Location ID], [Common Name], "
        "[Object Class ID]) VALUES (?, ?, ?, ?, 11101000), (?, ?, ?, ?, 11102000)",
        {"{S1}", kOrgA, "{L1}", "PBX Oslo", "{S2}", kOrgA, "{L2}", "FAX Bergen"});
    add("INSERT INTO [Data Source Item] ([Data Source Item ID], [Data Source ID], [Organisation ID], [Common Name], "
        "[Object Class ID], [Person ID]) VALUES (?, ?, ?, ?, 11101063, ?), (?, ?, ?, ?, 11102040, ?)",
        {"{I1}", "{S1}", kOrgA, "201", "{P1}", "{I2}", "{S2}", kOrgA, "ada", "{P1}"});
    add("INSERT INTO [Linked Contact Address] ([Object Class ID], [Object ID], [Contact Address], [Link Type]) "
        "VALUES (12020000, ?, ?, 1), (12020000, ?, ?, 13), (12020000, ?, ?, 2)",
        {"{P1}", "+47 1", "{P1}", "ada@example.org", "{P2}", "+47 2"});
  }

  std::vector<std::string> candidates(std::initializer_list<std::string_view> keys, std::size_t chosen,
                                      std::vector<UpperSelection> above = {}, bool admin = false) {
    return level_candidates(*lease_, levels_of(keys), chosen, above, {kOrgA, admin});
  }

  static constexpr const char* kOrgA = "{A}";
  static constexpr const char* kOrgB = "{B}";
  TestDatabase database_;
  data::Database::Lease lease_ = database_.pool().lease();
};

using Names = std::vector<std::string>;

TEST_P(GroupCandidates, ItemsOfEachKindInTheUsersOrganisation) {
  EXPECT_EQ(candidates({"Organisation"}, 0), Names{"Havnekontoret"});
  EXPECT_EQ(candidates({"Organisation"}, 0, {}, true), (Names{"Havnekontoret", "Partner AS"}));
  EXPECT_EQ(candidates({"Organisation", "Location"}, 1), (Names{"Bergen", "Oslo"}));
  EXPECT_EQ(candidates({"Organisation", "Location", "Chargee"}, 2), (Names{"Ada", "Bo", "Cy"}));
  EXPECT_EQ(candidates({"Organisation", "Organisation Unit"}, 1), Names{"Havnekontoret\\Operations"});
  // A person without a cost center is still in a report by cost center (in its "(None)"
  // group), so the persons offered below a cost center level are all of them.
  EXPECT_EQ(candidates({"Organisation", "Cost Center", "Chargee"}, 2), (Names{"Ada", "Bo", "Cy"}));
  EXPECT_EQ(candidates({"Organisation", "Cost Center", "Chargee"}, 2,
                       {{"Organisation", nullptr, {}}, {"Cost Center", op("is equal to"), {"Havnekontoret\\Terminal"}}}),
            (Names{"Ada", "Cy"}));
  EXPECT_EQ(candidates({"Organisation", "Manager", "Chargee"}, 1), Names{"Bo"});
  EXPECT_EQ(candidates({"Organisation", "Manager (Person)", "Chargee"}, 1), Names{"Ada"});
  EXPECT_EQ(candidates({"Organisation", "Call_Detail_Record.Direction"}, 1).empty(), false);
  EXPECT_EQ(candidates({"Organisation", "Call_Detail_Record.Billing Network Cost"}, 1), Names{});
  EXPECT_EQ(candidates({"Organisation"}, 3), Names{});
}

TEST_P(GroupCandidates, TheSelectionsOfTheLevelsAboveNarrowTheItems) {
  const std::initializer_list<std::string_view> keys = {"Organisation", "Location", "Chargee"};
  EXPECT_EQ(candidates(keys, 2, {{"Organisation", nullptr, {}}, {"Location", op("is equal to"), {"Oslo"}}}),
            (Names{"Ada", "Bo"}));
  EXPECT_EQ(candidates(keys, 2, {{"Organisation", nullptr, {}}, {"Location", op("is not one of"), {"Oslo"}}}),
            Names{"Cy"});
  EXPECT_EQ(candidates(keys, 2, {{"Location", op("is between"), {"A", "C"}}}), Names{"Cy"});
  // A value that looks like SQL is only ever a value.
  EXPECT_EQ(candidates(keys, 2, {{"Location", op("is equal to"), {"Oslo' OR '1'='1"}}}), Names{});
  // An administrator is offered every organisation's items, narrowed the same way.
  EXPECT_EQ(candidates(keys, 1, {{"Organisation", op("is one of"), {"Partner AS"}}}, true), Names{"Aberdeen"});
}

TEST_P(GroupCandidates, DataSourcesTheirItemsAndPersonsAddresses) {
  EXPECT_EQ(candidates({"Organisation", "Call_Detail_Record.Data Source"}, 1), Names{"PBX Oslo"});
  EXPECT_EQ(candidates({"Organisation", "Fax_Detail_Record.Data Source"}, 1), Names{"FAX Bergen"});
  EXPECT_EQ(candidates({"Organisation", "Call_Detail_Record.Extension"}, 1), Names{"201"});
  EXPECT_EQ(candidates({"Organisation", "Fax_Detail_Record.User ID"}, 1), Names{"ada"});
  EXPECT_EQ(candidates({"Organisation", "Call_Detail_Record.Calling Number"}, 1), (Names{"+47 1", "+47 2"}));
  EXPECT_EQ(candidates({"Organisation", "Mail_Server_Log.Mail Address"}, 1), Names{"ada@example.org"});
  // The persons' places narrow their items and addresses.
  const std::initializer_list<std::string_view> keys = {"Organisation", "Location", "Call_Detail_Record.Calling Number"};
  EXPECT_EQ(candidates(keys, 2, {{"Organisation", nullptr, {}}, {"Location", op("is equal to"), {"Bergen"}}}),
            Names{});
  EXPECT_EQ(candidates(keys, 2, {{"Organisation", nullptr, {}}, {"Location", op("is equal to"), {"Oslo"}}}),
            (Names{"+47 1", "+47 2"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupCandidates, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::settings
