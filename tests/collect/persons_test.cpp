#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "collect/persons.h"
#include "data/codes.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/schema.h"
#include "tests/data/test_db.h"

namespace corvane::collect {
namespace {

using data::Backend;
using data::testing::TestDatabase;

class Persons : public ::testing::TestWithParam<Backend> {
 protected:
  Persons() : database_(GetParam()) {
    data::init_schema(*db());
    // Lines that name 'Standard User' in the profile column resolve to this row, and its id is
    // what ann gets at 462.
    db()->execute("INSERT INTO [Profile] ([Profile ID], [Common Name], [Configuration]) VALUES (?, 'Standard User', '')",
                  {kStandardProfile});
  }

  // Each call leases its own connection from the pool; *db() keeps that lease until the end of the
  // statement it appears in.
  data::Database::Lease db() { return database_.pool().lease(); }

  PersonsImportSummary import(const std::string& csv, bool disable_missing = false) {
    std::istringstream in(csv);
    // With disable_missing true, persons the file does not list are disabled as well (see
    // MissingPersonsAreDisabledOnlyWhenAsked).
    return import_persons(*db(), in, {disable_missing});
  }

  std::int64_t count(const std::string& table) {
    return db()->query_one("SELECT COUNT(*) AS [n] FROM [" + table + "]")->integer("n");
  }

  std::optional<data::Record> person(const std::string& logon) {
    return db()->query_one("SELECT * FROM [Person] WHERE [User Principle Name] = ?", {logon});
  }

  std::string person_id(const std::string& logon) {
    auto row = person(logon);
    // An unknown logon gives an empty id, so manager_of on it finds no row.
    return row ? row->text("Person ID") : std::string();
  }

  // Whose an identity is, found as an importer of usage finds it.
  std::string logon_of_item(const std::string& value, std::int64_t item_class) {
    // Both the value and the class are matched, because one value such as "ann.l" is an item of
    // two classes (489, 490).
    auto row = db()->query_one(
        "SELECT [Person].[User Principle Name] AS [logon] FROM [Data Source Item] JOIN [Person] ON "
        "[Person].[Person ID] = [Data Source Item].[Person ID] WHERE [Data Source Item].[Common Name] = ? AND "
        "[Data Source Item].[Object Class ID] = ?",
        {value, item_class});
    return row ? row->text("logon") : std::string();
  }

  std::string logon_of_address(const std::string& address) {
    auto row = db()->query_one(
        "SELECT [Person].[User Principle Name] AS [logon] FROM [Linked Contact Address] JOIN [Person] ON "
        "[Person].[Person ID] = [Linked Contact Address].[Object ID] WHERE [Contact Address] = ?",
        {address});
    return row ? row->text("logon") : std::string();
  }

  std::string manager_of(const std::string& logon) {
    auto rows = db()->query(
        "SELECT [Manager].[User Principle Name] AS [logon] FROM [Managed By] JOIN [Person] AS [Manager] ON "
        "[Manager].[Person ID] = [Managed By].[Person ID] WHERE [Managed By].[Object ID] = ?",
        {person_id(logon)});
    // Returns "" for no manager and "several" for more than one, so a manager link left behind
    // after a change shows up as a failure at 543.
    if (rows.size() != 1) return rows.empty() ? std::string() : "several";
    return rows.front().text("logon");
  }

  static constexpr const char* kStandardProfile = "{0F000000-0000-0000-0000-000000000001}";
  // Fourteen columns; each case line below has thirteen commas to match, and several extensions in
  // one field are separated by ';'.
  static constexpr const char* kHeader =
      "logon name,common name,e-mail,organisation,location,cost center,organisation unit,manager,profile,"
      "extensions,phone numbers,user names,ip addresses,mail addresses\n";

  TestDatabase database_;
};

// Each case line is either written in full or refused on its own; the other lines go on being
// imported.
TEST_P(Persons, EachLineIsWrittenWholeOrRefusedWithItsNumberAndWhy) {
  struct Case {
    const char* line;
    const char* refused;  // part of the reason; empty for a line that is written
  };
  // ANN is refused as a line listed earlier, even though ann was written in a different case, so
  // logons are compared without regard to case.
  const std::vector<Case> cases = {
      {"ann,\"Lind, Ann \"\"Annie\"\"\",ann@acme.example,Acme,Oslo,Finance,Back Office,,Standard User,"
       "2001;2002,+47 22 00 20 01,ann,10.0.0.1,ann.lind@acme.example",
       ""},
      {"bo,Bo Berg,,Acme,,,,ann,,2003,,,,", ""},
      {",No Logon,,Acme,,,,,,2004,,,,", "no logon name"},
      {"cy,Cy,,Acme,,,,,Nobody's Profile,2005,,,,", "no profile is named 'Nobody's Profile'"},
      {"di,Di,,Acme,,,,nosuchperson,,2006,,,,", "the manager 'nosuchperson' is the logon name of no person"},
      {"ed,Ed,,,,,,,,2007,,,,", "no organisation"},
      {"ANN,Ann again,,Acme,,,,,,,,,,", "listed on an earlier line"},
  };
  std::string csv = kHeader;
  for (const Case& c : cases) csv += std::string(c.line) + "\n";
  const PersonsImportSummary summary = import(csv);

  EXPECT_TRUE(summary.file_refused.empty());
  EXPECT_EQ(summary.lines_read, static_cast<std::int64_t>(cases.size()));
  std::int64_t written = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    const std::int64_t line = static_cast<std::int64_t>(i) + 2;
    // A refusal is found by its line number; a refusal for a line with no case would go unchecked
    // here.
    auto refusal = std::find_if(summary.refused.begin(), summary.refused.end(),
                                [&](const Refusal& r) { return r.line == line; });
    if (std::string(cases[i].refused).empty()) {
      EXPECT_EQ(refusal, summary.refused.end()) << (refusal == summary.refused.end() ? "" : refusal->reason);
      ++written;
      continue;
    }
    ASSERT_NE(refusal, summary.refused.end());
    EXPECT_NE(refusal->reason.find(cases[i].refused), std::string::npos) << refusal->reason;
  }
  // Only ann and bo are written, so created is 2, and the count of Person rows matches it at 456.
  EXPECT_EQ(summary.created, written);
  // Nothing of a refused line was written: its extension names no one.
  for (const char* extension : {"2004", "2005", "2006", "2007"})
    EXPECT_EQ(logon_of_item(extension, 11101063), "") << extension;
  EXPECT_EQ(count("Person"), written);

  auto ann = person("ann");
  ASSERT_TRUE(ann);
  // The CSV quoting is undone: the outer quotes go, each doubled quote becomes one, and the comma
  // stays in the name.
  EXPECT_EQ(ann->text("Common Name"), "Lind, Ann \"Annie\"");
  EXPECT_EQ(ann->text("E-mail-Addresses"), "ann@acme.example");
  EXPECT_EQ(ann->text("Profile ID"), kStandardProfile);
  EXPECT_FALSE(data::fnIsEmptyId(ann->text("Organisation ID")));
  auto location = db()->query_one("SELECT [Common Name] FROM [Location] WHERE [Location ID] = ?", {ann->text("Location ID")});
  ASSERT_TRUE(location);
  EXPECT_EQ(location->text("Common Name"), "Oslo");
  auto unit = db()->query_one(
      "SELECT [Organisation Unit].[Common Name] AS [n] FROM [Linked OU] JOIN [Organisation Unit] ON "
      "[Organisation Unit].[Organisation Unit ID] = [Linked OU].[Organisation Unit ID] WHERE [Object ID] = ?",
      {ann->text("Person ID")});
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->text("n"), "Back Office");
  auto cc = db()->query_one(
      "SELECT [Cost Center].[Common Name] AS [n] FROM [Linked CC] JOIN [Cost Center] ON "
      "[Cost Center].[Cost Center ID] = [Linked CC].[Cost Center ID] WHERE [Object ID] = ?",
      {ann->text("Person ID")});
  ASSERT_TRUE(cc);
  EXPECT_EQ(cc->text("n"), "Finance");
  // bo names ann, who is written on the line before.
  EXPECT_EQ(manager_of("bo"), "ann");
}

TEST_P(Persons, IdentitiesAreLinkedSoThatUsageFindsItsPerson) {
  import(std::string(kHeader) +
         "ann,Ann,ann@acme.example,Acme,Oslo,,,,,2001;2002,+47 22 00 20 01,ann.l,10.0.0.1,ann.lind@acme.example\n"
         "bo,Bo,,Acme,Bergen,,,,,3001,,bo,10.0.0.2,\n");
  // Each extension in a ';' list becomes its own item pointing at the same person.
  EXPECT_EQ(logon_of_item("2001", 11101063), "ann");
  EXPECT_EQ(logon_of_item("2002", 11101063), "ann");
  EXPECT_EQ(logon_of_item("3001", 11101063), "bo");
  EXPECT_EQ(logon_of_item("ann.l", 11103040), "ann");  // print
  EXPECT_EQ(logon_of_item("ann.l", 11110020), "ann");  // web
  EXPECT_EQ(logon_of_item("10.0.0.2", 11110010), "bo");
  // Phone numbers, mail addresses and the e-mail column all become Linked Contact Address rows for
  // the person.
  EXPECT_EQ(logon_of_address("+47 22 00 20 01"), "ann");
  EXPECT_EQ(logon_of_address("ann.lind@acme.example"), "ann");
  EXPECT_EQ(logon_of_address("ann@acme.example"), "ann");
  // The extensions are items of a PBX of the person's organisation, each at its location.
  auto sources = db()->query(
      "SELECT DISTINCT [Data Source].[Location ID] AS [l] FROM [Data Source Item] JOIN [Data Source] ON "
      "[Data Source].[Data Source ID] = [Data Source Item].[Data Source ID] WHERE [Data Source].[Object Class ID] = ?",
      {data::kPbxClass});
  // Oslo and Bergen give two PBX data sources, one for each location, and one of them is named
  // 'PBX Bergen'.
  EXPECT_EQ(sources.size(), 2u);
  EXPECT_TRUE(db()->query_one("SELECT 1 AS [x] FROM [Data Source] WHERE [Common Name] = 'PBX Bergen'"));

  // An extension that moves to another person names only the new one.
  import(std::string(kHeader) + "bo,Bo,,Acme,Bergen,,,,,3001;2002,,,,\n");
  // 2002 now names bo only, while ann's 2001 stays hers, because disable_missing is off and ann is
  // left alone.
  EXPECT_EQ(logon_of_item("2002", 11101063), "bo");
  EXPECT_EQ(logon_of_item("2001", 11101063), "ann");
}

TEST_P(Persons, ASecondImportUpdatesAndAddsNothing) {
  const std::string csv = std::string(kHeader) +
                          "ann,Ann,ann@acme.example,Acme,Oslo,Finance,Back Office,,Standard User,2001,+47 1,ann,"
                          "10.0.0.1,ann.l@acme.example\n"
                          "bo,Bo,,Acme,Oslo,Finance,Back Office,ann,,2002;2003,,bo,,\n";
  // Every table the import writes to is counted before and after a second identical import, to
  // show that the second one adds no row.
  const std::vector<std::string> tables = {"Person", "Organisation", "Location", "Organisation Unit", "Cost Center",
                                           "Linked OU", "Linked CC", "Managed By", "Data Source", "Data Source Item",
                                           "Linked Contact Address"};
  const PersonsImportSummary first = import(csv);
  EXPECT_EQ(first.created, 2);
  std::vector<std::int64_t> before;
  for (const std::string& t : tables) before.push_back(count(t));
  const PersonsImportSummary second = import(csv);
  EXPECT_EQ(second.created, 0);
  // Both unchanged persons are reported as updated.
  EXPECT_EQ(second.updated, 2);
  EXPECT_TRUE(second.refused.empty());
  for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(count(tables[i]), before[i]) << tables[i];

  // A changed common name is updated in place.
  import(std::string(kHeader) + "bo,Bo Berg,,Acme,,,,,,,,,,\n");
  EXPECT_EQ(person("bo")->text("Common Name"), "Bo Berg");
  EXPECT_EQ(count("Person"), 2);
}

TEST_P(Persons, AManagerMayBeListedBelowAndAChangedManagerReplacesTheOld) {
  import(std::string(kHeader) +
         "bo,Bo,,Acme,,,,cy,,,,,,\n"
         "cy,Cy,,Acme,,,,ann,,,,,,\n"
         "ann,Ann,,Acme,,,,,,,,,,\n");
  EXPECT_EQ(manager_of("bo"), "cy");
  EXPECT_EQ(manager_of("cy"), "ann");
  EXPECT_EQ(manager_of("ann"), "");
  // A manager already in the database may be named by a later file that does not list them.
  import(std::string(kHeader) + "bo,Bo,,Acme,,,,ann,,,,,,\n");
  EXPECT_EQ(manager_of("bo"), "ann");
}

TEST_P(Persons, MissingPersonsAreDisabledOnlyWhenAsked) {
  std::istringstream none;
  const std::string admin_id = create_admin(*db(), "root", "Root", "pw-1");
  import(std::string(kHeader) + "ann,Ann,,Acme,,,,,,,,,,\nbo,Bo,,Acme,,,,,,,,,,\n");
  const std::string only_ann = std::string(kHeader) + "ann,Ann,,Acme,,,,,,,,,,\n";

  EXPECT_EQ(import(only_ann).disabled, 0);
  // A person who has not been disabled has a null Account Expires; disabling sets it.
  EXPECT_TRUE(person("bo")->is_null("Account Expires"));

  // bo is missing from only_ann, so he alone is disabled, and the count is 1.
  EXPECT_EQ(import(only_ann, true).disabled, 1);
  EXPECT_FALSE(person("bo")->is_null("Account Expires"));
  EXPECT_TRUE(person("ann")->is_null("Account Expires"));
  // The administrator belongs to no organisation and is never disabled by an import.
  EXPECT_TRUE(person("root")->is_null("Account Expires"));
  // A person already disabled is not counted again.
  EXPECT_EQ(import(only_ann, true).disabled, 0);
}

TEST_P(Persons, AFileWithoutALogonColumnIsRefusedWhole) {
  // The whole file is refused before any row is written, so no Organisation row exists even though
  // the line named Acme.
  const PersonsImportSummary summary = import("common name,organisation,extensions\nAnn,Acme,2001\n");
  EXPECT_NE(summary.file_refused.find("logon name"), std::string::npos);
  EXPECT_EQ(count("Person"), 0);
  EXPECT_EQ(count("Organisation"), 0);
  EXPECT_FALSE(import("").file_refused.empty());
}

TEST_P(Persons, HeadersInAnyOrderAndCaseWithAByteOrderMarkAndWindowsLineEnds) {
  // The quoted common name holds a CRLF that is kept as it is (579), and the empty line before
  // bo's record is skipped rather than refused: refused stays empty and created is 2.
  const PersonsImportSummary summary =
      import("\xEF\xBB\xBF" "EXTENSIONS,Organisation,Logon Name,Common Name\r\n2001,Acme,ann,\"Ann\r\nLind\"\r\n\r\n"
             "2002,Acme,bo,Bo\r\n");
  EXPECT_TRUE(summary.refused.empty());
  EXPECT_EQ(summary.created, 2);
  EXPECT_EQ(logon_of_item("2001", 11101063), "ann");
  EXPECT_EQ(person("ann")->text("Common Name"), "Ann\r\nLind");
  EXPECT_EQ(logon_of_item("2002", 11101063), "bo");
}

TEST_P(Persons, AnImportDoesNotTurnTheAdministratorIntoAPersonOfAnOrganisation) {
  create_admin(*db(), "root", "Root", "pw-1");
  const PersonsImportSummary summary = import(std::string(kHeader) + "root,Root,,Acme,,,,,,2001,,,,\n");
  ASSERT_EQ(summary.refused.size(), 1u);
  EXPECT_EQ(summary.refused[0].line, 2);
  EXPECT_TRUE(data::fnIsEmptyId(person("root")->text("Organisation ID")));
  // The organisation the line named was made before the line was refused, and went with it.
  EXPECT_EQ(count("Organisation"), 0);
  EXPECT_EQ(logon_of_item("2001", 11101063), "");
}

TEST_P(Persons, TheAdministratorCreatedSignsOnWithThePasswordAndMustChangeIt) {
  // create_admin returns the new Person ID, compared at 598.
  const std::string id = create_admin(*db(), "root", "Suite Root", "Secret-2027");
  auto admin = person("root");
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->text("Person ID"), id);
  EXPECT_EQ(admin->text("Common Name"), "Suite Root");
  // The password is stored in a form that verify_password checks; a wrong password is rejected.
  EXPECT_TRUE(data::verify_password(admin->text("User Password"), "Secret-2027"));
  EXPECT_FALSE(data::verify_password(admin->text("User Password"), "secret-2028"));
  EXPECT_TRUE(admin->boolean("Pwd Must Change at Next Logon"));
  EXPECT_TRUE(admin->boolean("Pwd Required"));
  // Organisation ID holds a value that fnIsEmptyId accepts rather than NULL.
  EXPECT_FALSE(admin->is_null("Organisation ID"));
  EXPECT_TRUE(data::fnIsEmptyId(admin->text("Organisation ID")));
  auto profile = db()->query_one("SELECT [Configuration] FROM [Profile] WHERE [Profile ID] = ?", {admin->text("Profile ID")});
  ASSERT_TRUE(profile);
  // The profile made for administrators has a Configuration of 4096 characters.
  EXPECT_EQ(profile->text("Configuration").size(), 4096u);

  // A second administrator shares the profile the first one made.
  create_admin(*db(), "root2", "", "Other-1");
  EXPECT_EQ(person("root2")->text("Profile ID"), admin->text("Profile ID"));
  EXPECT_EQ(person("root2")->text("Common Name"), "root2");

  struct Refused {
    const char* logon;
    const char* password;
    const char* reason;
  };
  // ROOT is refused as already existing, so administrator logons are also compared without regard
  // to case; a logon of a single space counts as empty.
  for (const Refused& r : {Refused{"ROOT", "pw", "already exists"}, Refused{"new", "", "password is empty"},
                           Refused{" ", "pw", "logon name is empty"}}) {
    SCOPED_TRACE(r.logon);
    try {
      create_admin(*db(), r.logon, "X", r.password);
      ADD_FAILURE() << "not refused";
    } catch (const AdminRefused& refused) {
      EXPECT_NE(std::string(refused.what()).find(r.reason), std::string::npos) << refused.what();
    }
  }
  // None of the refused calls added a person, so only root and root2 remain.
  EXPECT_EQ(count("Person"), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, Persons, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::collect
