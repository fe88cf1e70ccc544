#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
      if (entry.is_regular_file()) {
        EXPECT_LE(entry.last_write_time(), latest) << entry.path();
      }
  }
}

// A made-up report file read back: the header, a row per group and the grand total, each row its
// label and its figures as whole numbers (seconds for h:mm:ss, hundredths for two decimals).
struct ReadReport {
  std::vector<std::string> header, labels;
  std::vector<std::vector<std::int64_t>> figures;
  std::string total_label;
  std::vector<std::int64_t> total;
};

std::int64_t figure_of(std::string text) {
  std::erase(text, ',');
  if (auto colon = text.find(':'); colon != std::string::npos) {
    const auto second_colon = text.find(':', colon + 1);
    return std::stoll(text.substr(0, colon)) * 3600 +
           std::stoll(text.substr(colon + 1, second_colon - colon - 1)) * 60 +
           std::stoll(text.substr(second_colon + 1));
  }
  if (auto dot = text.find('.'); dot != std::string::npos)
    return std::stoll(text.substr(0, dot)) * 100 + std::stoll(text.substr(dot + 1));
  return std::stoll(text);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields of one CSV line: quoted texts (a doubled quote stands for one) and bare figures.
std::vector<std::string> csv_fields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void add_line(ReadReport& report, std::vector<std::string> cells) {
  std::vector<std::int64_t> figures;
  for (std::size_t i = 1; i < cells.size(); ++i) figures.push_back(figure_of(cells[i]));
  report.labels.push_back(cells[0]);
  report.figures.push_back(figures);
}

// The last line is the grand total.
void split_total(ReadReport& report) {
  ASSERT_FALSE(report.labels.empty());
  report.total_label = report.labels.back();
  report.total = report.figures.back();
  report.labels.pop_back();
  report.figures.pop_back();
}

ReadReport read_csv_report(const std::string& text) {
  ReadReport report;
  std::size_t at = 3;  // after the byte-order mark
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::vector<std::string> fields = csv_fields(std::string_view(text).substr(at, end - at));
    if (report.header.empty())
      report.header = fields;
    else
      add_line(report, fields);
  }
  split_total(report);
  return report;
}

std::string between(const std::string& text, std::string_view open, std::string_view close, std::size_t& at) {
  const std::size_t begin = text.find(open, at);
  if (begin == std::string::npos) return at = std::string::npos, std::string();
  const std::size_t end = text.find(close, begin + open.size());
  at = end + close.size();
  return text.substr(begin + open.size(), end - begin - open.size());
}

ReadReport read_page_report(const std::string& text) {
  ReadReport report;
  for (std::size_t at = text.find("<thead>"); at != std::string::npos;) {
    std::string cell = between(text, "<th scope=\"col\"", "</th>", at);
    if (at == std::string::npos || cell.empty()) break;
    report.header.push_back(cell.substr(cell.find('>') + 1));
    if (text.compare(at, 5, "</tr>") == 0) break;
  }
  for (std::size_t at = text.find("<tbody>"); at != std::string::npos;) {
    std::string row = between(text, "<tr", "</tr>", at);
    if (at == std::string::npos) break;
    std::size_t in = 0;
    std::vector<std::string> cells = {between(row, "<th scope=\"row\">", "</th>", in)};
    while (true) {
      std::string cell = between(row, "<td class=\"num\">", "</td>", in);
      if (in == std::string::npos) break;
      cells.push_back(cell);
    }
    add_line(report, cells);
  }
  split_total(report);
  return report;
}

std::vector<std::string> texts(Db& db, const std::string& sql, const std::vector<Value>& params) {
  std::vector<std::string> out;
  for (const Record& r : db.query(sql, params)) out.push_back(r.text("name"));
  return out;
}

// A made-up file's owner and the day its name gives.
struct MadeUpFile {
  std::string organisation, person;
  DateTime made;
};

// The persons whose reports have not yet run have made-up report files; each is a summary whose
// rows are the groups its title names, whose grand total is the sum of its rows, and whose CSV is
// UTF-8 with a byte-order mark, so that a spreadsheet reads "Rønning" right.
TEST_P(DemoDataTest, MadeUpReportFilesListTheGroupsTheirTitlesName) {
  TestDatabase t(GetParam());
  auto lease = t.pool().lease();
  Db& db = *lease;
  make_demo_data(db, small_options(3), t.folder());

  using Rows = std::function<std::vector<std::string>(const MadeUpFile&)>;
  const Rows locations = [&](const MadeUpFile& f) {
    return texts(db, "SELECT [Common Name] AS [name] FROM [Location] WHERE [Organisation ID] = ?", {f.organisation});
  };
  // The owner and the persons the owner manages.
  const Rows chargees = [&](const MadeUpFile& f) {
    return texts(db,
                 "SELECT [Common Name] AS [name] FROM [Person] WHERE [Person ID] = ? OR [Person ID] IN "
                 "(SELECT [Object ID] FROM [Managed By] WHERE [Person ID] = ?)",
                 {f.person, f.person});
  };
  struct Case {
    std::string_view title;  // as the file name spells it
    std::vector<std::string_view> columns;
    Rows rows;
  };
  const Case cases[] = {
      {"FAX_by_Location", {"Location", "Faxes", "Pages", "Cost"}, locations},
      {"Disk_Usage_by_Location", {"Location", "Files", "Usage (GB)", "Cost"}, locations},
      {"Calls_by_Cost_Center",
       {"Cost Center", "Calls", "Duration", "Cost"},
       [&](const MadeUpFile& f) {
         return texts(db, "SELECT [Common Name] AS [name] FROM [Cost Center] WHERE [Organisation ID] = ?",
                      {f.organisation});
       }},
      {"Calls_by_Chargee", {"Chargee", "Calls", "Duration", "Cost"}, chargees},
      {"Print_Jobs_by_Chargee", {"Chargee", "Jobs", "Pages", "Cost"}, chargees},
      {"Print_Jobs_by_Device",
       {"Device", "Jobs", "Pages", "Cost"},
       [&](const MadeUpFile& f) {
         return texts(db,
                      "SELECT DISTINCT [Device Name] AS [name] FROM [Print Job Detail Record] "
                      "WHERE [Organisation ID] = ?",
                      {f.organisation});
       }},
      // A report grouped by nothing else lists the days of its month: the one before the file was made.
      {"Mail_Ungrouped",
       {"Date", "Messages", "Size (KB)", "Cost"},
       [](const MadeUpFile& f) {
         std::vector<std::string> days;
         const DateTime first = DateTime::from_parts(f.made.year(), f.made.month(), 1);
         for (DateTime day = first.add_months(-1); day < first; day = day.add_days(1))
           days.push_back(day.format("yyyy-mm-dd"));
         return days;
       }},
  };

  std::map<std::string_view, int> seen;
  int teams = 0;  // by-chargee reports of a manager, listing more than the owner
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.folder() / "WebRpts")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const Case* c = nullptr;
    for (const Case& candidate : cases)
      if (name.find("_" + std::string(candidate.title) + "_") != std::string::npos) c = &candidate;
    if (c == nullptr) continue;
    SCOPED_TRACE(entry.path().string());
    ++seen[c->title];
    const std::filesystem::path owner = entry.path().parent_path().parent_path();
    const std::size_t date_at = name.find('_', name.find(c->title) + c->title.size()) + 1;
    const MadeUpFile file{owner.parent_path().filename().string(), owner.filename().string(),
                          *DateTime::parse(name.substr(date_at, 10))};
    const std::string text = file_text(entry.path());
    ReadReport report;
    if (name.ends_with(".csv")) {
      EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
      report = read_csv_report(text);
    } else {
      const std::string owner_name =
          db.query_one("SELECT [Common Name] FROM [Person] WHERE [Person ID] = ?", {file.person})->text("Common Name");
      std::string heading(c->title);
      std::replace(heading.begin(), heading.end(), '_', ' ');
      EXPECT_NE(text.find("<h1>" + heading + "</h1>"), std::string::npos);
      EXPECT_NE(text.find("<p>Period: "), std::string::npos);
      EXPECT_NE(text.find("<p>Prepared for: " + owner_name + "</p>"), std::string::npos);
      report = read_page_report(text);
    }
    EXPECT_EQ(report.header, std::vector<std::string>(c->columns.begin(), c->columns.end()));
    std::vector<std::string> expected = c->rows(file), labels = report.labels;
    std::sort(expected.begin(), expected.end());
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, expected);
    if (c->columns.front() == "Chargee" && labels.size() > 1) ++teams;
    EXPECT_EQ(report.total_label, "Grand Total");
    std::vector<std::int64_t> sums(report.total.size(), 0);
    for (const auto& figures : report.figures) {
      ASSERT_EQ(figures.size(), sums.size());
      for (std::size_t k = 0; k < sums.size(); ++k) sums[k] += figures[k];
    }
    EXPECT_EQ(report.total, sums) << "the grand total is the sum of the rows";
    EXPECT_GT(report.total.front(), 0) << "a month of an organisation or a person has records";
  }
  for (const Case& c : cases) EXPECT_GT(seen[c.title], 0) << "no made-up " << c.title << " file";
  EXPECT_GT(teams, 0) << "a manager's by-chargee report lists the persons managed";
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

