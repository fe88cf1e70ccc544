// Every level kind of the report definition, run through both of its readers on a small
// organisation of each backend: the Group Selection page's candidates and the job runner's
// report, and the fixed selection of a restricted user whose namesake works in the same
// organisation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "data/codes.h"
#include "data/ids.h"
#include "data/schema.h"
#include "definition/level_kinds.h"
#include "jobs/report_builder.h"
#include "jobs/report_walk.h"
#include "quickview/field_dictionary.h"
#include "settings/group_candidates.h"
#include "settings/group_selection.h"
#include "settings/operators.h"
#include "settings/settings_text.h"
#include "settings/templates.h"
#include "tests/data/test_db.h"

namespace corvane::definition {
namespace {

using data::Backend;
using data::DateTime;
using settings::SectionId;

const std::string kOrgA = "{2A000000-0000-0000-0000-000000000001}";
const std::string kOrgB = "{2A000000-0000-0000-0000-000000000002}";
const std::string kOslo = "{2B000000-0000-0000-0000-000000000001}";
const std::string kBergen = "{2B000000-0000-0000-0000-000000000002}";
const std::string kAberdeen = "{2B000000-0000-0000-0000-000000000003}";
const std::string kOperations = "{2C000000-0000-0000-0000-000000000001}";
const std::string kTerminal = "{2C000000-0000-0000-0000-000000000002}";
const std::string kPartnerSales = "{2C000000-0000-0000-0000-000000000003}";
const std::string kCenter100 = "{2D000000-0000-0000-0000-000000000001}";
const std::string kCenter200 = "{2D000000-0000-0000-0000-000000000002}";
const std::string kCenter900 = "{2D000000-0000-0000-0000-000000000003}";
const std::string kAda = "{2E000000-0000-0000-0000-000000000001}";
const std::string kBo = "{2E000000-0000-0000-0000-000000000002}";
const std::string kKimBergen = "{2E000000-0000-0000-0000-000000000003}";
const std::string kKimOslo = "{2E000000-0000-0000-0000-000000000004}";
const std::string kDi = "{2E000000-0000-0000-0000-000000000005}";
const std::string kAdmin = "{2E000000-0000-0000-0000-0000000000AD}";
const std::string kRestrictedProfile = "{2F000000-0000-0000-0000-000000000001}";
const std::string kPbxOslo = "{20000000-0000-0000-0000-000000000001}";
const std::string kPbxBergen = "{20000000-0000-0000-0000-000000000002}";
const std::string kFaxBergen = "{20000000-0000-0000-0000-000000000003}";
const std::string kPbxAberdeen = "{20000000-0000-0000-0000-000000000004}";
constexpr std::string_view kClass = "15011500";
const DateTime kRunDay = DateTime::from_parts(2027, 1, 5, 6, 30);  // "Yesterday" is 4 January 2027

// A person of the fixture: where they work, what they own, and whom they are managed by.
struct PersonRow {
  const std::string* id;
  const std::string* organisation;
  const std::string* location;
  std::string_view name;
  const std::string* unit;
  const std::string* cost_center;
  const std::string* source;  // the PBX of their location, which their calls come from
  std::string_view item;      // their user ID on it
  std::string_view number;    // their telephone number
};
// Two persons named Kim Berg work for the first organisation, at different places.
const PersonRow kPersons[] = {
    {&kAda, &kOrgA, &kOslo, "Ada Lovelace", &kOperations, &kCenter100, &kPbxOslo, "201", "+47 1"},
    {&kBo, &kOrgA, &kOslo, "Bo Ek", &kTerminal, &kCenter200, &kPbxOslo, "202", "+47 2"},
    {&kKimBergen, &kOrgA, &kBergen, "Kim Berg", &kTerminal, &kCenter200, &kPbxBergen, "301", "+47 3"},
    {&kKimOslo, &kOrgA, &kOslo, "Kim Berg", &kOperations, &kCenter100, &kPbxOslo, "203", "+47 4"},
    {&kDi, &kOrgB, &kAberdeen, "Di Moor", &kPartnerSales, &kCenter900, &kPbxAberdeen, "901", "+44 5"},
};

// One level of each kind, by the template field and caption that give its key, and the
// levels that may stand with it in a template.
struct KindCase {
  LevelKind kind;
  std::string_view field;
  std::string_view caption;
};
const KindCase kKindCases[] = {
    {LevelKind::organisation, "{Organisation}", "Organisation"},
    {LevelKind::location, "{Location}", "Location"},
    {LevelKind::organisation_unit, "{Organisation Unit}", "Organisation Unit"},
    {LevelKind::cost_center, "{Cost Center}", "Cost Center"},
    {LevelKind::chargee, "{Chargee}", "Chargee"},
    {LevelKind::manager, "{Manager}", "Boss"},  // keyed "Manager": its caption qualifies nothing
    {LevelKind::managed_person, "{Manager}", "Manager"},  // "Manager (Person)" above the chargees
    {LevelKind::data_source, "{Call_Detail_Record.Data Source}", "Data Source"},
    {LevelKind::source_item, "{Call_Detail_Record.User ID}", "User ID"},
    {LevelKind::contact_address, "{Call_Detail_Record.Number Dialled}", "Number Dialled"},
    {LevelKind::coded_field, "{Call_Detail_Record.Direction}", "Direction"},
    {LevelKind::other, "{Call_Detail_Record.Billing Network Cost}", "Billing Network Cost"},
};

std::string group_json(std::string_view field, std::string_view caption) {
  return "{\"field\": \"" + std::string(field) + "\", \"caption\": \"" + std::string(caption) + "\"}";
}

// A template of calls grouped by the levels given and then by chargee, with the charged
// person of each call as its detail row.
std::string template_json(std::initializer_list<std::pair<std::string_view, std::string_view>> levels) {
  std::string groups;
  for (const auto& [field, caption] : levels) groups += group_json(field, caption) + ", ";
  groups += group_json("{Chargee}", "Chargee");
  return R"json({"title": "Kinds", "sections": [
      {"area": "D", "name": "Section1", "columns": [
        {"field": "{Call_Detail_Record.Chargee Indicator Linked Person}", "caption": "Person"}]}],
    "groups": [)json" +
         groups + "]}";
}

std::string body_of(std::initializer_list<std::pair<std::string_view, std::string_view>> lines) {
  std::string body;
  for (const auto& [key, value] : lines) settings::append_setting(body, key, value);
  return body;
}

// The persons whose calls a report shows, by its detail rows.
void collect_persons(const jobs::ReportDocument& report, const std::vector<jobs::Group>& groups,
                     std::set<std::string>& persons) {
  for (const jobs::Group& group : groups) {
    jobs::for_each_row(report, group, [&](const std::vector<jobs::Cell>& row) {
      if (const auto* id = std::get_if<std::string>(&row.at(0))) persons.insert(*id);
    });
    collect_persons(report, group.children, persons);
  }
}

class LevelKinds : public ::testing::TestWithParam<Backend> {
 protected:
  LevelKinds() : database_(GetParam()) {
    data::init_schema(*db());
    app_folder_ = std::filesystem::temp_directory_path() / ("corvane-kinds-" + data::fnNewId().substr(1, 8));
    std::filesystem::create_directories(app_folder_ / "Resources" / "CRpt");

    std::string restricted(data::kProfileFlagGroupingRestriction, '0');
    restricted[data::kProfileFlagGroupingRestriction - 1] = '1';
    add("INSERT INTO [Profile] ([Profile ID], [Organisation ID], [Common Name], [Configuration]) VALUES (?, ?, ?, ?)",
        {kRestrictedProfile, kOrgA, "Restricted", restricted});
    add("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?), (?, ?)",
        {kOrgA, "Havnekontoret", kOrgB, "Partner AS"});
    add("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?), (?, ?, ?), "
        "(?, ?, ?)",
        {kOslo, kOrgA, "Oslo", kBergen, kOrgA, "Bergen", kAberdeen, kOrgB, "Aberdeen"});
    add("INSERT INTO [Organisation Unit] ([Organisation Unit ID], [Organisation ID], [Common Name], [Hierarchy], "
        "[Hierarchy Path]) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)",
        {kOperations, kOrgA, "Operations", "Havnekontoret\\", "Havnekontoret\\Operations", kTerminal, kOrgA,
         "Terminal", "Havnekontoret\\Operations\\", "Havnekontoret\\Operations\\Terminal", kPartnerSales, kOrgB,
         "Sales", "Partner AS\\", "Partner\\Sales"});  // a path left from a rename
    add("INSERT INTO [Cost Center] ([Cost Center ID], [Organisation ID], [Common Name], [Hierarchy], [Hierarchy Path]) "
        "VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)",
        {kCenter100, kOrgA, "100", "Havnekontoret\\", "Havnekontoret\\100", kCenter200, kOrgA, "200",
         "Havnekontoret\\", "Havnekontoret\\200", kCenter900, kOrgB, "900", "Partner AS\\", "Partner AS\\900"});
    add("INSERT INTO [Data Source] ([Data Source ID], [Organisation ID], [Location ID], [Common Name], "
        "[Object Class ID]) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)",
        {kPbxOslo, kOrgA, kOslo, "PBX Oslo", data::kPbxClass, kPbxBergen, kOrgA, kBergen, "PBX Bergen",
         data::kPbxClass, kFaxBergen, kOrgA, kBergen, "FAX Bergen", data::kFaxClass, kPbxAberdeen, kOrgB, kAberdeen,
         "PBX Aberdeen", data::kPbxClass});
    add("INSERT INTO [Person] ([Person ID], [Common Name], [Person Type]) VALUES (?, 'Suite Administrator', ?)",
        {kAdmin, data::kAdministratorClass});

    const std::vector<data::DateTime> times = {DateTime::from_parts(2027, 1, 4, 9, 0),
                                               DateTime::from_parts(2027, 1, 4, 10, 0),
                                               DateTime::from_parts(2027, 1, 4, 11, 0)};
    for (const PersonRow& person : kPersons) {
      add("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Common Name], [Person Type], "
          "[Profile ID]) VALUES (?, ?, ?, ?, ?, ?)",
          {*person.id, *person.organisation, *person.location, std::string(person.name), data::kUserClass,
           *person.id == kKimBergen || *person.id == kKimOslo ? data::Value{kRestrictedProfile}
                                                               : data::Value{data::null}});
      add("INSERT INTO [Linked OU] ([Organisation Unit ID], [Object Class ID], [Object ID], [Link Type]) "
          "VALUES (?, ?, ?, 1)",
          {*person.unit, data::kUserClass, *person.id});
      add("INSERT INTO [Linked CC] ([Cost Center ID], [Object Class ID], [Object ID], [Link Type]) VALUES (?, ?, ?, 1)",
          {*person.cost_center, data::kUserClass, *person.id});
      add("INSERT INTO [Data Source Item] ([Data Source Item ID], [Data Source ID], [Organisation ID], [Common Name], "
          "[Object Class ID], [Person ID]) VALUES (?, ?, ?, ?, 11101063, ?)",
          {data::fnNewId(), *person.source, *person.organisation, std::string(person.item), *person.id});
      add("INSERT INTO [Linked Contact Address] ([Object Class ID], [Object ID], [Contact Address], [Link Type]) "
          "VALUES (?, ?, ?, 1)",
          {data::kUserClass, *person.id, std::string(person.number)});
      // A call of every direction, from the person's own extension to the person's own number.
      for (const quickview::CodeLabel& direction : quickview::field_codes(quickview::RecordCode::calls, "Direction"))
        add("INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
            "[Date/Time Origination], [Chargee Indicator Charge], [Direction], [Data Source ID], [User ID], "
            "[Number Dialled]) VALUES (?, ?, ?, 1.5, ?, ?, ?, ?)",
            {*person.organisation, *person.id, times.at(static_cast<std::size_t>(direction.value)), direction.value,
             *person.source, std::string(person.item), std::string(person.number)});
    }
    // Ada's unit and cost center are those of her link of the highest type, not those of an
    // older link; her manager is Bo by her link of the lowest type, not the Kim Berg of a
    // link of a higher type. The Kim Berg of Bergen is managed by Ada, the one of Oslo by Bo.
    add("INSERT INTO [Linked OU] ([Organisation Unit ID], [Object Class ID], [Object ID], [Link Type]) "
        "VALUES (?, ?, ?, 0)",
        {kTerminal, data::kUserClass, kAda});
    add("INSERT INTO [Managed By] ([Object Class ID], [Object ID], [Person ID], [Link Type]) "
        "VALUES (?, ?, ?, 0), (?, ?, ?, 1), (?, ?, ?, 0), (?, ?, ?, 0)",
        {data::kUserClass, kAda, kBo, data::kUserClass, kAda, kKimOslo, data::kUserClass, kKimBergen, kAda,
         data::kUserClass, kKimOslo, kBo});
  }
  ~LevelKinds() override {
    std::error_code ignored;
    std::filesystem::remove_all(app_folder_, ignored);
  }

  data::Database::Lease db() { return database_.pool().lease(); }
  void add(std::string_view sql, std::vector<data::Value> values) { db()->execute(sql, values); }

  // Writes a template and reads it back as the pages do.
  settings::Template write_template(std::string_view file_name, const std::string& json) {
    std::ofstream(app_folder_ / "Resources" / "CRpt" / std::string(file_name)) << json;
    const settings::Template report = settings::open_template(app_folder_, file_name);
    EXPECT_TRUE(report.opened) << json;
    return report;
  }

  jobs::BuiltReport build(std::string_view file_name, const std::string& group_selection, const std::string& owner) {
    settings::SettingsText text;
    text.set_body(SectionId::template_style, body_of({{"Template Style", "ID:" + std::string(file_name)}}));
    text.set_body(SectionId::date, body_of({{"Date/Time Origination", "Yesterday"}}));
    text.set_body(SectionId::group_selection, group_selection);
    jobs::ReportRequest request;
    request.task = {*reports::parse_class_id(kClass), "{2F000000-0000-0000-0000-0000000000AA}"};
    request.task_name = "Kinds";
    request.settings_text = text.text(kClass);
    request.owner = jobs::load_owner(*db(), owner);
    request.run_day = kRunDay;
    request.app_folder = app_folder_;
    return jobs::build_report(database_.pool(), request);
  }

  data::testing::TestDatabase database_;
  std::filesystem::path app_folder_;
};

TEST(LevelKindTable, EveryKindHasACaseHere) {
  for (const LevelKindRow& row : level_kinds()) {
    bool found = false;
    for (const KindCase& c : kKindCases) found = found || c.kind == row.kind;
    EXPECT_TRUE(found) << row.word;
  }
  for (const KindCase& c : kKindCases) {
    const settings::Template report = settings::parse_template(
        "{\"sections\": [], \"groups\": [" + group_json(c.field, c.caption) + ", " +
        group_json("{Chargee}", "Chargee") + "]}");
    ASSERT_TRUE(report.opened) << c.field;
    EXPECT_EQ(level_kind(report.levels.at(0).key), c.kind) << report.levels.at(0).key;
  }
}

// Every value the Group Selection page offers for a level, stored as "is equal to", selects
// records of that value in the runner: for a user of an organisation and for the suite's
// administrator, on every kind of level.
TEST_P(LevelKinds, EveryOfferedValueSelectsRecordsInTheRunner) {
  const settings::Operator* is_equal_to = settings::find_operator("is equal to");
  struct Owner {
    const std::string* person;
    settings::CandidateScope scope;
  };
  const Owner owners[] = {{&kAda, {kOrgA, false}}, {&kAdmin, {{}, true}}};
  int offered = 0;
  for (const KindCase& c : kKindCases) {
    const std::string file_name = "cdr150001Kind " + std::to_string(static_cast<int>(c.kind)) + ".rpt";
    const settings::Template report = write_template(file_name, template_json({{c.field, c.caption}}));
    const std::string& key = report.levels.at(0).key;
    for (const Owner& owner : owners) {
      const std::vector<std::string> values = settings::level_candidates(*db(), report.levels, 0, {}, owner.scope);
      EXPECT_EQ(values.empty(), c.kind == LevelKind::other) << key;
      for (const std::string& value : values) {
        SCOPED_TRACE(key + " = " + value + " for " + *owner.person);
        ++offered;
        const std::string selection =
            settings::selection_block(key, {is_equal_to, {value}}) + settings::empty_block("Chargee");
        const jobs::BuiltReport built = build(file_name, selection, *owner.person);
        EXPECT_GT(built.records, 0);
        // The groups of the level show the value, apart from the persons managed, which are
        // grouped by their manager.
        if (c.kind == LevelKind::managed_person) continue;
        // Two persons of one name are two groups of that name.
        ASSERT_FALSE(built.document.groups.empty());
        for (const jobs::Group& group : built.document.groups) {
          const std::string& shown = group.name;
          EXPECT_TRUE(shown == value || (c.kind == LevelKind::coded_field && value.ends_with(" - " + shown))) << shown;
        }
      }
    }
  }
  EXPECT_GT(offered, 20);
}

// Narrowed by the selection of the level above, the page offers only values that select
// records under that selection too.
TEST_P(LevelKinds, EveryValueOfferedUnderAnUpperSelectionSelectsRecordsUnderIt) {
  const settings::Operator* is_equal_to = settings::find_operator("is equal to");
  const std::vector<settings::UpperSelection> above = {{"Location", is_equal_to, {"Bergen"}}};
  for (const KindCase& c : kKindCases) {
    if (c.kind == LevelKind::location) continue;
    const std::string file_name = "cdr150005Narrowed.rpt";
    const settings::Template report =
        write_template(file_name, template_json({{"{Location}", "Location"}, {c.field, c.caption}}));
    const std::string& key = report.levels.at(1).key;
    const std::vector<std::string> values =
        settings::level_candidates(*db(), report.levels, 1, above, {kOrgA, false});
    EXPECT_EQ(values.empty(), c.kind == LevelKind::other) << key;
    for (const std::string& value : values) {
      SCOPED_TRACE(key + " = " + value + " in Bergen");
      const std::string selection = settings::selection_block("Location", {is_equal_to, {"Bergen"}}) +
                                    settings::selection_block(key, {is_equal_to, {value}}) +
                                    settings::empty_block("Chargee");
      EXPECT_GT(build(file_name, selection, kAda).records, 0);
    }
  }
}

// The runner's grouping follows the same link rules as the candidates: Ada is one group of
// her unit by her link of the highest type and of her manager by her link of the lowest type.
TEST_P(LevelKinds, PersonsWithSeveralLinksAreGroupedOnceByTheOneRule) {
  struct Case {
    const KindCase* kind;
    std::vector<std::string> ada_groups;
  };
  const Case cases[] = {{&kKindCases[2], {"Havnekontoret\\Operations"}}, {&kKindCases[5], {"Bo Ek"}}};
  for (const Case& c : cases) {
    const std::string file_name = "cdr150002Links.rpt";
    write_template(file_name, template_json({{c.kind->field, c.kind->caption}}));
    const jobs::BuiltReport built = build(file_name, "", kAda);
    std::vector<std::string> groups;
    for (const jobs::Group& group : built.document.groups) {
      for (const jobs::Group& person : group.children) {
        if (person.name == "Ada Lovelace") groups.push_back(group.name);
      }
    }
    EXPECT_EQ(groups, c.ada_groups) << c.kind->caption;
    EXPECT_EQ(built.records, 12);  // the organisation's calls, each counted once
  }
}

// Two persons named Kim Berg in one organisation, both restricted to their own part of it:
// whatever the kind of the level, directly below the organisation's or on its own, and with
// the fixed selections the Template page stores for them, neither report holds a call of the
// other. Below the organisation's level the persons' levels, and every level on its own,
// leave the owner their own calls alone; a location, unit or cost center fixed to the owner's
// own shows the calls of that part, a manager level those of the persons the owner manages.
std::set<std::string> expected_persons(LevelKind fixed_kind, const std::string& owner) {
  const bool bergen = owner == kKimBergen;
  switch (fixed_kind) {
    case LevelKind::location: return bergen ? std::set{kKimBergen} : std::set{kAda, kBo, kKimOslo};
    case LevelKind::organisation_unit:
    case LevelKind::cost_center: return bergen ? std::set{kBo, kKimBergen} : std::set{kAda, kKimOslo};
    case LevelKind::manager: return {};  // neither Kim Berg manages anyone
    default: return {owner};
  }
}

TEST_P(LevelKinds, ARestrictedUserNeverSeesANamesakesRecords) {
  const std::pair<const std::string*, const std::string*> pairs[] = {{&kKimBergen, &kKimOslo},
                                                                      {&kKimOslo, &kKimBergen}};
  std::string restricted(data::kProfileFlagGroupingRestriction, '0');
  restricted.back() = '1';
  static const settings::Operator& kIsEqualTo = *settings::find_operator("is equal to");
  for (const bool below_organisation : {true, false}) {
    for (const KindCase& c : kKindCases) {
      const std::string file_name = "cdr150003Restricted.rpt";
      const settings::Template report =
          below_organisation
              ? write_template(file_name, template_json({{"{Organisation}", "Organisation"}, {c.field, c.caption}}))
              : write_template(file_name, template_json({{c.field, c.caption}}));
      for (const auto& [owner, namesake] : pairs) {
        SCOPED_TRACE(report.levels.at(below_organisation ? 1 : 0).key + " for " + *owner);
        // The group selection as the Template page writes it for the owner.
        const settings::FixedSelectionUser user{*owner, false, restricted};
        std::string selection;
        std::string_view above;
        for (const settings::GroupLevel& level : report.levels) {
          if (const auto fixed = settings::fixed_selection(*db(), level.key, above, user)) {
            selection += settings::selection_block(level.key, {&kIsEqualTo, {fixed->name}});
          } else {
            selection += settings::empty_block(level.key);
          }
          above = level.key;
        }
        const jobs::BuiltReport built = build(file_name, selection, *owner);
        std::set<std::string> persons;
        collect_persons(built.document, built.document.groups, persons);
        EXPECT_EQ(persons.count(*namesake), 0u);
        EXPECT_EQ(persons.count(kDi), 0u);
        EXPECT_EQ(persons, expected_persons(below_organisation ? c.kind : LevelKind::other, *owner));
      }
    }
  }
}

// A stored selection that names no item of the level's kind fails the run with the level
// and the value, rather than reporting on nobody or on a namesake.
TEST_P(LevelKinds, AStoredNameThatNamesNoItemFailsTheRun) {
  const settings::Operator* is_one_of = settings::find_operator("is one of");
  struct Case {
    const KindCase* kind;
    std::string value;
  };
  const Case cases[] = {
      // A unit stored by its path under another naming than the page's.
      {&kKindCases[2], "Operations"},
      {&kKindCases[3], "Havnekontoret\\300"},
      {&kKindCases[4], "Kim  Berg"},
      {&kKindCases[5], "Kim Berg"},  // a person, but nobody's manager by the rule
      {&kKindCases[1], "Aberdeen"},  // another organisation's location
  };
  for (const Case& c : cases) {
    const std::string file_name = "cdr150004Stale.rpt";
    const settings::Template report = write_template(file_name, template_json({{c.kind->field, c.kind->caption}}));
    const std::string& key = report.levels.at(0).key;
    const std::string selection =
        settings::selection_block(key, {is_one_of, {c.value}}) + settings::empty_block("Chargee");
    try {
      build(file_name, selection, kAda);
      ADD_FAILURE() << key << " " << c.value << " built";
    } catch (const jobs::RunError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find(std::string(c.kind->caption)), std::string::npos) << text;
      EXPECT_NE(text.find("\"" + c.value + "\""), std::string::npos) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, LevelKinds, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::definition
