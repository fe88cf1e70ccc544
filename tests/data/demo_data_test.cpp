#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "data/demo_data.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/schema.h"
#include "data/schema_catalogue.h"
#include "test_db.h"

namespace corvane::data {
namespace {

using testing::TestDatabase;

DemoOptions small_options(std::uint64_t seed) {
  DemoOptions o;
  o.persons = 24;
  o.days = 21;
  o.seed = seed;
  o.now = DateTime::from_parts(2024, 3, 14, 15, 30, 0);
  return o;
}

// Every row of every table as text, password hashes left out (they are salted).
std::vector<std::string> dump(Db& db) {
  std::vector<std::string> out;
  for (const std::string& table : schema_tables()) {
    if (table == "Schema Version") continue;
    for (const Record& r : db.query("SELECT * FROM [" + table + "]")) {
      std::string line = table + ":";
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (r.name(i) == "User Password") continue;
        line += to_text(r.at(i)) + "|";
      }
      out.push_back(line);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::int64_t count(Db& db, const std::string& sql, const std::vector<Value>& params = {}) {
  return db.query_one(sql, params)->integer("n");
}

class DemoDataTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DemoDataTest, BuildsABelievableOrganisation) {
  TestDatabase t(GetParam());
  auto lease = t.pool().lease();
  Db& db = *lease;
  auto users = make_demo_data(db, small_options(3), t.folder());

  // Directory kinds.
  for (std::int64_t kind : {12010000, 12020000, 12030000, 12040000}) {
    EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Person] WHERE [Object Class ID] = ?", {kind}), 0)
        << kind;
  }
  // Every sign-on name comes with a password that matches its stored hash.
  ASSERT_FALSE(users.empty());
  for (const DemoUser& u : users) {
    auto person = db.query_one("SELECT * FROM [Person] WHERE [User Principle Name] = ?", {u.logon_name});
    ASSERT_TRUE(person) << u.logon_name;
    EXPECT_TRUE(verify_password(person->text("User Password"), u.password)) << u.logon_name;
    EXPECT_FALSE(person->is_null("Profile ID"));
    EXPECT_EQ(person->text("Logon Hours").size(), 168u);
  }
  // One application administrator: a person who can sign on with an empty organisation.
  auto admins = db.query("SELECT * FROM [Person] WHERE [Organisation ID] = '' AND [Profile ID] IS NOT NULL");
  ASSERT_EQ(admins.size(), 1u);
  // A profile with every flag and one restricted.
  auto full = db.query_one("SELECT [Configuration] FROM [Profile] WHERE [Common Name] = 'Full Access'");
  auto restricted = db.query_one("SELECT [Configuration] FROM [Profile] WHERE [Common Name] = 'Restricted'");
  ASSERT_TRUE(full && restricted);
  std::string f = full->text("Configuration"), r = restricted->text("Configuration");
  EXPECT_EQ(f[3713 - 1] & 1, 1);
  EXPECT_EQ(f[1026 - 1] & 15, 15);
  EXPECT_EQ(f[2560 - 1] & 1, 0) << "grouping is not restricted";
  EXPECT_EQ(r[2560 - 1] & 1, 1);
  EXPECT_EQ(r[1281 - 1] & 1, 0) << "no disk reports";

  // Usage of every kind, within the period, charged to persons of the organisation.
  for (const char* table : {"Call Detail Record", "Fax Detail Record", "Print Job Detail Record",
                            "Disk Usage Log", "Proxy Server Log", "Mail Server Log"}) {
    std::string from = std::string(" FROM [") + table + "]";
    EXPECT_GT(count(db, "SELECT COUNT(*) AS [n]" + from), 0) << table;
    EXPECT_EQ(count(db, "SELECT COUNT(*) AS [n]" + from + " WHERE [Date/Time Origination] > ? OR "
                        "[Date/Time Origination] < ?",
                    {DateTime::from_parts(2024, 3, 14, 15, 30, 0), DateTime::from_parts(2024, 2, 23)}),
              0)
        << table;
    EXPECT_EQ(count(db, "SELECT COUNT(*) AS [n]" + from + " WHERE [Chargee Indicator Linked Person] "
                        "NOT IN (SELECT [Person ID] FROM [Person])"),
              0)
        << table;
  }
  EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Call Detail Record] WHERE [Direction] = 1 AND "
                      "[Internal] = 1 AND [Answer Status] = 2 AND [Chargee Indicator Charge] > 0"),
            0);
  EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Call Detail Record] WHERE [Direction] = 2"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(DISTINCT [Billing Network Destination Category]) AS [n] FROM "
                      "[Call Detail Record]"),
            3);
  EXPECT_GT(count(db, "SELECT COUNT(*) AS [n] FROM [Target Job Server]"), 0);

  // Report files of every kind in the users' folders, named so that the archive lists them.
  std::set<std::string> prefixes;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.folder() / "WebRpts")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string name = entry.path().filename().string();
    prefixes.insert(name.substr(0, 3));
    EXPECT_NE(name.find('_'), std::string::npos);
    std::string folder = entry.path().parent_path().filename().string();
    EXPECT_TRUE(folder == "Current" || folder == "Archive") << entry.path();
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(prefixes, (std::set<std::string>{"CDR", "DUQ", "FAX", "MMT", "PRN", "WEB"}));

  EXPECT_THROW(make_demo_data(db, small_options(3), t.folder()), std::exception)
      << "a database with persons is not filled twice";
}

// The persons behind the first users of the list who can have usage records: the
// application administrator belongs to no organisation and has none.
std::vector<std::string> first_charged_persons(Db& db, const std::vector<DemoUser>& users, std::size_t n) {
  std::vector<std::string> ids;
  for (const DemoUser& u : users) {
    if (ids.size() == n) break;
    auto person = db.query_one("SELECT [Person ID], [Organisation ID] FROM [Person] WHERE [User Principle Name] = ?",
                               {u.logon_name});
    if (person && !person->text("Organisation ID").empty()) ids.push_back(person->text("Person ID"));
  }
  return ids;
}

// The Dashboard's destination classes of an outside call, by destination category.
std::string destination_class(std::int64_t category) {
  if (category <= 0) return "unknown";
  if (category <= 1) return "service";
  if (category <= 4) return "local";
  if (category <= 6) return "national";
  if (category <= 8) return "mobile";
  if (category <= 9) return "toll free";
  return "international";
}

TEST_P(DemoDataTest, TheFirstUsersPrintedHaveABusyDayUpToNow) {
  struct Case {
    const char* name;
    DateTime now;
    int hours;  // the calls fall in at least this many different hours
  };
  const Case cases[] = {
      {"a Thursday afternoon", DateTime::from_parts(2024, 3, 14, 15, 30, 0), 8},
      {"a Sunday morning", DateTime::from_parts(2024, 3, 17, 10, 5, 0), 3},
      {"just after midnight", DateTime::from_parts(2024, 3, 14, 0, 20, 0), 1},
  };
  const std::set<std::string> all_classes = {"service", "local", "national", "mobile", "toll free",
                                             "international"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDatabase t(GetParam());
    auto lease = t.pool().lease();
    Db& db = *lease;
    DemoOptions o = small_options(7);
    o.now = c.now;
    auto users = make_demo_data(db, o, t.folder());
    const DateTime midnight = c.now.date_only();

    // A newcomer tries the first few users printed, not only the first.
    const auto persons = first_charged_persons(db, users, 5);
    ASSERT_EQ(persons.size(), 5u);
    for (const std::string& person : persons) {
      SCOPED_TRACE(person);
      auto calls = db.query("SELECT * FROM [Call Detail Record] WHERE [Chargee Indicator Linked Person] = ? AND "
                            "[Date/Time Origination] >= ?",
                            {person, midnight});
      EXPECT_GE(calls.size(), 20u);
      std::set<int> hours;
      std::set<std::pair<std::int64_t, std::int64_t>> direction_and_internal;
      std::set<std::int64_t> answer_states;
      std::set<std::string> classes;
      for (const Record& call : calls) {
        const DateTime when = *call.date("Date/Time Origination");
        EXPECT_LE(when, c.now) << "a call in the future: " << when.iso();
        // Before the office opens the day has no calls but the busy day's, and those have
        // all ended by now.
        if (c.now.hour() < 7) {
          const DateTime end = *call.date("Date/Time Disconnect");
          EXPECT_LE(end, c.now) << "a call still going on: " << end.iso();
        }
        hours.insert(when.hour());
        const std::int64_t direction = call.integer("Direction"), internal = call.integer("Internal");
        const bool answered = call.integer("Answer Status") == 2;
        direction_and_internal.insert({direction, internal});
        answer_states.insert(call.integer("Answer Status"));
        const bool outside = internal == 1;
        if (direction == 1 && outside) classes.insert(destination_class(call.integer("Billing Network Destination Category")));
        // Durations and costs as on any other day: time connected only when answered, a
        // charge only for an answered outgoing call to an outside number that is not free.
        EXPECT_EQ(call.integer("Connected Duration") > 0, answered);
        const bool paid = answered && direction == 1 && outside && call.integer("Billing Network Destination Category") != 9;
        EXPECT_EQ(call.real("Chargee Indicator Charge") > 0, paid) << when.iso();
      }
      EXPECT_GE(static_cast<int>(hours.size()), c.hours);
      EXPECT_EQ(direction_and_internal, (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}))
          << "both directions, with colleagues and with outside numbers";
      EXPECT_EQ(answer_states, (std::set<std::int64_t>{1, 2}));
      EXPECT_EQ(classes, all_classes) << "every destination class of the Dashboard";
    }
  }
}

// Where a dialled number leads, by its country code and, where the code names one, its city: the
// first digits of the numbers the demonstration dials.
struct NumberPlace {
  std::string_view prefix, country, city;
};
constexpr NumberPlace kNumberPlaces[] = {
    {"+47 22 ", "Norway", "Oslo"},
    {"+47 55 ", "Norway", "Bergen"},
    {"+47 77 ", "Norway", "Tromsø"},
    {"+47 51 ", "Norway", "Stavanger"},
    {"+47 32 ", "Norway", "Drammen"},
    {"+47 ", "Norway", ""},
    {"+44 1224 ", "United Kingdom", "Aberdeen"},
    {"+44 141 ", "United Kingdom", "Glasgow"},
    {"+44 20 ", "United Kingdom", "London"},
    {"+44 ", "United Kingdom", ""},
    {"+31 10 ", "Netherlands", "Rotterdam"},
    {"+31 20 ", "Netherlands", "Amsterdam"},
    {"+31 ", "Netherlands", ""},
    {"+45 98 ", "Denmark", "Skagen"},
    {"+45 ", "Denmark", ""},
    {"+46 ", "Sweden", ""},
    {"+49 40 ", "Germany", "Hamburg"},
    {"+49 ", "Germany", ""},
    {"+48 58 ", "Poland", "Gdansk"},
    {"+48 ", "Poland", ""},
    {"+353 1 ", "Ireland", "Dublin"},
    {"+1 ", "United States", ""},
    {"+65 ", "Singapore", ""},
    {"+55 ", "Brazil", ""},
    {"+86 ", "China", ""},
};

const NumberPlace* place_of(std::string_view number) {
  const NumberPlace* found = nullptr;
  for (const NumberPlace& place : kNumberPlaces)
    if (number.starts_with(place.prefix) && (!found || place.prefix.size() > found->prefix.size())) found = &place;
  return found;
}

// A call to or from an outside number gives the number's country as its destination country, and
// the number's city as the zone at the number's end of the call.
TEST_P(DemoDataTest, DestinationsFollowTheNumbers) {
  TestDatabase t(GetParam());
  auto lease = t.pool().lease();
  Db& db = *lease;
  make_demo_data(db, small_options(5), t.folder());
  std::set<std::string> countries;
  std::int64_t with_city = 0;
  for (const Record& call : db.query("SELECT [Contact Number], [Direction], [Destination Country], "
                                     "[Destination Metering Zone], [Originating Metering Zone] "
                                     "FROM [Call Detail Record] WHERE [Internal] = 1")) {
    const std::string number = call.text("Contact Number");
    if (!number.starts_with("+")) continue;
    SCOPED_TRACE(number);
    const NumberPlace* place = place_of(number);
    ASSERT_NE(place, nullptr) << "a number of no known country";
    EXPECT_EQ(call.text("Destination Country"), place->country);
    countries.insert(call.text("Destination Country"));
    if (place->city.empty()) continue;
    ++with_city;
    const bool outbound = call.integer("Direction") == 1;
    EXPECT_EQ(call.text(outbound ? "Destination Metering Zone" : "Originating Metering Zone"), place->city);
  }
  EXPECT_GT(with_city, 0);
  // The numbers lead to more than the organisation's own countries.
  EXPECT_GT(countries.size(), 3u);
}

// The dates of a row that lie ahead by their nature: deadlines and plans, not moments at which
// something was done.
constexpr std::pair<std::string_view, std::string_view> kDatesAhead[] = {
    {"Person", "Account Expires"},
    {"Task Schedule", "Next Run Date and Time"},
    {"Task Schedule", "Active End Date and Time"},
    {"Web Session", "Expires"},
    {"Call Detail Record", "Scheduled Delete"},
    {"Fax Detail Record", "Scheduled Delete"},
    {"Print Job Detail Record", "Scheduled Delete"},
    {"Disk Usage Log", "Scheduled Delete"},
    {"Proxy Server Log", "Scheduled Delete"},
    {"Mail Server Log", "Scheduled Delete"},
};

// Nothing of the demonstration is stamped after the moment it is made for: no time of any table
// (the schema's own version row aside) and no report file's time.
TEST_P(DemoDataTest, NoRowIsStampedAfterTheMomentTheDataIsMadeFor) {
  TestDatabase t(GetParam());
  auto lease = t.pool().lease();
  Db& db = *lease;
  DemoOptions o = small_options(9);
  // Made for now, so that the files' times can be held against the clock; in the morning before the
  // office opens, and in the afternoon, when the last calls are not yet collected.
  for (int hour : {5, 15}) {
    SCOPED_TRACE(hour);
    o.now = DateTime::now().date_only().add_seconds(hour * 3600 + 17 * 60 + 3);
    if (*o.now > DateTime::now()) o.now = o.now->add_days(-1);
    o.replace = true;
    std::filesystem::remove_all(t.folder() / "WebRpts");
    make_demo_data(db, o, t.folder());
    for (const ColumnDef& column : kColumns) {
      if (column.kind != ColumnKind::datetime || column.table == "Schema Version") continue;
      if (std::find(std::begin(kDatesAhead), std::end(kDatesAhead), std::pair{column.table, column.column}) !=
          std::end(kDatesAhead))
        continue;
      EXPECT_EQ(count(db,
                      "SELECT COUNT(*) AS [n] FROM [" + std::string(column.table) + "] WHERE [" +
                          std::string(column.column) + "] > ?",
                      {*o.now}),
                0)
          << column.table << "." << column.column;
    }
    const auto latest = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(t.folder() / "WebRpts"))
      if (entry.is_regular_file()) EXPECT_LE(entry.last_write_time(), latest) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoDataTest, testing::kBothBackends, testing::backend_name);

TEST(DemoData, TheSameSeedGivesTheSameRows) {
  TestDatabase a(Backend::sqlite), b(Backend::sqlite), c(Backend::sqlite);
  auto users_a = make_demo_data(*a.pool().lease(), small_options(11), a.folder());
  auto users_b = make_demo_data(*b.pool().lease(), small_options(11), b.folder());
  make_demo_data(*c.pool().lease(), small_options(12), c.folder());
  auto rows_a = dump(*a.pool().lease());
  EXPECT_EQ(rows_a, dump(*b.pool().lease()));
  EXPECT_NE(rows_a, dump(*c.pool().lease()));
  ASSERT_EQ(users_a.size(), users_b.size());
  for (std::size_t i = 0; i < users_a.size(); ++i) {
    EXPECT_EQ(users_a[i].logon_name, users_b[i].logon_name);
    EXPECT_EQ(users_a[i].password, users_b[i].password);
  }

  // Replacing empties the tables first and gives the same rows again.
  DemoOptions again = small_options(11);
  again.replace = true;
  make_demo_data(*b.pool().lease(), again, b.folder());
  EXPECT_EQ(dump(*b.pool().lease()), rows_a);
}

}  // namespace
}  // namespace corvane::data

