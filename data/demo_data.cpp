#include "data/demo_data.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <cctype>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "data/codes.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/schema.h"

namespace corvane::data {
namespace {

// ---------------------------------------------------------------------------------------------
// A pseudo-random generator of our own (xoshiro256**, seeded by splitmix64), so that a seed
// gives the same organisation with every compiler and standard library.

class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (auto& s : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // A whole number in [0, n).
  std::int64_t below(std::int64_t n) {
    return n <= 0 ? 0 : static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return uniform() < p; }

  // Poisson-distributed count for a small mean.
  int poisson(double mean) {
    if (mean <= 0) return 0;
    double limit = std::exp(-mean), product = uniform();
    int n = 0;
    while (product > limit && n < 1000) {
      ++n;
      product *= uniform();
    }
    return n;
  }

  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(below(static_cast<std::int64_t>(N)))];
  }

  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<std::int64_t>(items.size())))];
  }

  std::string id() {
    unsigned char bytes[16];
    std::uint64_t a = next(), b = next();
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<unsigned char>(a >> (8 * i));
      bytes[8 + i] = static_cast<unsigned char>(b >> (8 * i));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return format_id(bytes);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

// ---------------------------------------------------------------------------------------------
// The material of the organisation.

using sv = std::string_view;

inline constexpr std::array<sv, 64> kGivenNames = {
    "Anna",   "Erik",    "Ingrid", "Lars",   "Sofie",  "Magnus", "Kari",   "Jonas",
    "Hilde",  "Per",     "Marit",  "Ola",    "Sigrid", "Henrik", "Astrid", "Tor",
    "Emma",   "James",   "Olivia", "Thomas", "Fiona",  "Callum", "Isla",   "Angus",
    "Laura",  "Daniel",  "Ruth",   "Peter",  "Grace",  "Hamish", "Eilidh", "Robert",
    "Noor",   "Daan",    "Femke",  "Sander", "Lotte",  "Bram",   "Sanne",  "Ruben",
    "Maja",   "Oskar",   "Elin",   "Nils",   "Freya",  "Aksel",  "Tuva",   "Sindre",
    "Helen",  "Martin",  "Claire", "Andrew", "Moira",  "Iain",   "Kirsty", "Neil",
    "Yasmin", "Mateusz", "Aino",   "Jussi",  "Leila",  "Tomas",  "Vera",   "Stian"};
inline constexpr std::array<sv, 64> kSurnames = {
    "Berg",      "Hansen",   "Johansen", "Larsen",   "Andersen", "Nilsen",    "Pedersen",
    "Solberg",   "Haugen",   "Dahl",     "Lunde",    "Moen",     "Strand",    "Eide",
    "Brekke",    "Vik",      "MacLeod",  "Campbell", "Stewart",  "Robertson", "Murray",
    "Fraser",    "Reid",     "Ross",     "Paterson", "Duncan",   "Watt",      "O'Neill",
    "de Vries",  "Jansen",   "van Dijk", "Bakker",   "Visser",   "Smit",      "Meijer",
    "de Boer",   "Mulder",   "Bos",      "Lindqvist", "Nyberg",  "Sandvik",   "Aasen",
    "Kristiansen", "Holm",   "Lie",      "Rønning",  "Østby",    "Smith",     "Brown",
    "Wilson",    "Clarke",   "Walker",   "Wright",   "Hughes",   "Nowak",     "Virtanen",
    "Korhonen",  "Ahmed",    "Novak",    "Horvath",  "Kowalski", "Sørensen",  "Bjørk",
    "McKenzie"};
inline constexpr std::array<sv, 32> kWords = {
    "harbour", "lantern", "granite", "meadow", "compass", "heather", "glacier", "anchor",
    "spruce",  "falcon",  "orchard", "cobalt",  "thistle", "beacon",  "saffron", "juniper",
    "pebble",  "tundra",  "marble",  "willow",  "ember",   "quarry",  "osprey",  "cedar",
    "fjord",   "copper",  "lark",    "summit",  "breeze",  "timber",  "velvet",  "island"};

struct LocationDef {
  sv name, city, prefix, region, country;
};
inline constexpr std::array<LocationDef, 4> kLocations = {{
    {"Oslo Head Office", "Oslo", "+47 22", "Akershus", "Norway"},
    {"Bergen Terminal", "Bergen", "+47 55", "Vestland", "Norway"},
    {"Aberdeen Office", "Aberdeen", "+44 1224", "Aberdeenshire", "United Kingdom"},
    {"Rotterdam Depot", "Rotterdam", "+31 10", "Zuid-Holland", "Netherlands"},
}};

struct UnitDef {
  sv name;
  int parent;  // index in the same list, -1 for a top-level unit
  int cost_center;
};
inline constexpr std::array<UnitDef, 10> kUnits = {{
    {"Executive", -1, 0},
    {"Operations", -1, 1},
    {"Freight Planning", 1, 2},
    {"Terminal Services", 1, 3},
    {"Sales", -1, 4},
    {"Nordic Sales", 4, 5},
    {"UK Sales", 4, 6},
    {"Finance", -1, 7},
    {"Accounts", 7, 7},
    {"IT Services", -1, 7},
}};
struct CostCenterDef {
  sv name;
  int parent;
};
inline constexpr std::array<CostCenterDef, 8> kCostCenters = {{
    {"1000 Management", -1},
    {"2000 Operations", -1},
    {"2100 Planning", 1},
    {"2200 Terminals", 1},
    {"3000 Commercial", -1},
    {"3100 Sales Nordic", 4},
    {"3200 Sales UK", 4},
    {"4000 Finance and IT", -1},
}};
inline constexpr std::array<sv, 10> kTitlesByUnit = {
    "Director",          "Operations Manager", "Freight Planner",   "Terminal Operator",
    "Sales Manager",     "Account Manager",    "Account Manager",   "Finance Manager",
    "Accountant",        "Systems Engineer"};

struct PartnerDef {
  sv company, city;
  int category;  // Billing Network Destination Category of a call to it
  sv number;
};
// Firms the organisation deals with; their numbers are the ones people call most.
inline constexpr std::array<PartnerDef, 16> kPartners = {{
    {"Brekke Shipping AS", "Oslo", 4, "+47 22 41 77 00"},
    {"Nordhavn Customs Brokers", "Bergen", 6, "+47 55 30 12 40"},
    {"Caledonian Haulage Ltd", "Aberdeen", 4, "+44 1224 574 300"},
    {"Maas Container Terminal", "Rotterdam", 10, "+31 10 252 8800"},
    {"Skagen Fish Export", "Skagen", 10, "+45 98 44 12 00"},
    {"Polar Reefer Lines", "Tromsø", 6, "+47 77 60 45 00"},
    {"Hanseatic Freight GmbH", "Hamburg", 10, "+49 40 3786 2200"},
    {"Granite City Fuels", "Aberdeen", 4, "+44 1224 212 980"},
    {"Fjordline Insurance", "Stavanger", 6, "+47 51 84 20 00"},
    {"Baltic Feeder Services", "Gdansk", 10, "+48 58 340 1100"},
    {"Northern Lights Catering", "Oslo", 4, "+47 22 17 36 90"},
    {"Viking Crane Hire", "Drammen", 5, "+47 32 21 05 50"},
    {"Clyde Marine Surveyors", "Glasgow", 6, "+44 141 248 6100"},
    {"Europoort Security BV", "Rotterdam", 4, "+31 10 428 1900"},
    {"Atlantic Pallet Pool", "Dublin", 10, "+353 1 872 4400"},
    {"Sentral Taxi", "Oslo", 1, "02365"},
}};

// The countries called abroad, each by the number of a city of its own.
struct CountryDef {
  sv name, area;  // the country, and the country and area code of its numbers
};
inline constexpr std::array<CountryDef, 10> kCountries = {{
    {"Sweden", "+46 8"},
    {"Denmark", "+45 33"},
    {"Germany", "+49 30"},
    {"United Kingdom", "+44 20"},
    {"Netherlands", "+31 20"},
    {"United States", "+1 212"},
    {"Poland", "+48 22"},
    {"Singapore", "+65 6"},
    {"Brazil", "+55 11"},
    {"China", "+86 10"},
}};

// Where a number leads, from its first digits: the country, and the city where the digits name one
// (a mobile or a country's other numbers name none). The longest prefix that a number begins with
// decides, so that "+47 22" is Oslo while "+47 4" is a Norwegian mobile.
struct DestinationDef {
  sv prefix, country, city;
};
inline constexpr DestinationDef kDestinations[] = {
    {"+47 22", "Norway", "Oslo"},
    {"+47 55", "Norway", "Bergen"},
    {"+47 77", "Norway", "Tromsø"},
    {"+47 51", "Norway", "Stavanger"},
    {"+47 32", "Norway", "Drammen"},
    {"+47 ", "Norway", ""},
    {"02365", "Norway", "Oslo"},  // a taxi firm's short number, only dialled in Norway
    {"+44 1224", "United Kingdom", "Aberdeen"},
    {"+44 141", "United Kingdom", "Glasgow"},
    {"+44 20", "United Kingdom", "London"},
    {"+44 ", "United Kingdom", ""},
    {"+31 10", "Netherlands", "Rotterdam"},
    {"+31 20", "Netherlands", "Amsterdam"},
    {"+31 ", "Netherlands", ""},
    {"+45 98", "Denmark", "Skagen"},
    {"+45 33", "Denmark", "Copenhagen"},
    {"+45 ", "Denmark", ""},
    {"+46 8", "Sweden", "Stockholm"},
    {"+46 ", "Sweden", ""},
    {"+49 40", "Germany", "Hamburg"},
    {"+49 30", "Germany", "Berlin"},
    {"+49 ", "Germany", ""},
    {"+48 58", "Poland", "Gdansk"},
    {"+48 22", "Poland", "Warsaw"},
    {"+48 ", "Poland", ""},
    {"+353 1", "Ireland", "Dublin"},
    {"+353 ", "Ireland", ""},
    {"+1 212", "United States", "New York"},
    {"+1 ", "United States", ""},
    {"+65 6", "Singapore", "Singapore"},
    {"+65 ", "Singapore", ""},
    {"+55 11", "Brazil", "São Paulo"},
    {"+55 ", "Brazil", ""},
    {"+86 10", "China", "Beijing"},
    {"+86 ", "China", ""},
};

// The destination of a number; nothing for a number that names no country (a toll-free or an
// internal one), which stays in the caller's country.
const DestinationDef* destination_of(sv number) {
  const DestinationDef* found = nullptr;
  for (const DestinationDef& d : kDestinations) {
    if (number.starts_with(d.prefix) && (found == nullptr || d.prefix.size() > found->prefix.size())) found = &d;
  }
  return found;
}

// The calls that every busy day has, so that each chart and list of the Dashboard has
// something to show: outgoing calls to each destination class, calls that rang out in the
// longer ring-time bands, incoming calls, and calls with colleagues.
enum class CallWay { outgoing, incoming };
enum class CallWith { outside, colleague };
enum class CallEnd { answered, unanswered };
struct BusyCallDef {
  CallWay way;
  CallWith with;
  CallEnd end;
  int category;                      // of the number called; 0 for any of the person's numbers
  std::int64_t ring_from, ring_to;  // seconds; 0 to 0 for a usual ring time
};
inline constexpr std::array<BusyCallDef, 16> kBusyCalls = {{
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 4, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 4, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 6, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 7, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 10, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 9, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::answered, 1, 0, 0},
    {CallWay::outgoing, CallWith::outside, CallEnd::unanswered, 5, 21, 30},
    {CallWay::outgoing, CallWith::outside, CallEnd::unanswered, 7, 35, 60},
    {CallWay::outgoing, CallWith::outside, CallEnd::unanswered, 4, 61, 95},
    {CallWay::incoming, CallWith::outside, CallEnd::answered, 0, 0, 0},
    {CallWay::incoming, CallWith::outside, CallEnd::answered, 0, 0, 0},
    {CallWay::incoming, CallWith::outside, CallEnd::unanswered, 0, 0, 0},
    {CallWay::outgoing, CallWith::colleague, CallEnd::answered, 0, 0, 0},
    {CallWay::incoming, CallWith::colleague, CallEnd::answered, 0, 0, 0},
    {CallWay::incoming, CallWith::colleague, CallEnd::unanswered, 0, 0, 0},
}};

struct SiteDef {
  sv host, country, mime;
};
inline constexpr std::array<SiteDef, 16> kSites = {{
    {"www.marinetraffic.example", "", "text/html"},
    {"tracking.maasterminal.example", "Netherlands", "text/html"},
    {"portal.brekkeshipping.example", "Norway", "text/html"},
    {"static.cdn.example", "", "image/png"},
    {"img.newsportal.example", "", "image/jpeg"},
    {"www.yr.example", "Norway", "text/html"},
    {"api.customs.example", "Norway", "application/json"},
    {"www.bbc.example", "United Kingdom", "text/html"},
    {"maps.tiles.example", "", "image/png"},
    {"intranet.skerrybay.example", "Norway", "text/html"},
    {"updates.vendor.example", "United States", "application/octet-stream"},
    {"docs.office.example", "United States", "text/html"},
    {"fonts.cdn.example", "", "font/woff2"},
    {"www.havnekontoret.example", "Norway", "text/html"},
    {"banner.ads.example", "", "image/gif"},
    {"www.nrk.example", "Norway", "text/html"},
}};

inline constexpr std::array<sv, 12> kMailSubjects = {
    "Booking confirmation", "RE: Container release", "Invoice attached", "Weekly volumes",
    "FW: Customs clearance", "Vessel delay notice",  "Meeting notes",    "Rate request",
    "RE: Damaged pallets",  "Quarterly forecast",    "Crane schedule",   "Lunch on Friday?"};
inline constexpr std::array<sv, 10> kDocuments = {
    "Bill of Lading.pdf", "Manifest.xlsx", "Invoice.docx",     "Rate Sheet.xlsx",
    "Berth Plan.pdf",     "Minutes.docx",  "Timesheet.xlsx",   "Safety Checklist.pdf",
    "Map - Terminal B.png", "Customs Declaration.pdf"};

// The made-up report files of the persons whose tasks have not yet run: each a summary whose rows
// are the groups its title names, with the figures of its record type over the month before the
// file was made.

// What a made-up report's rows are.
enum class ReportRows {
  chargee,      // the owner, or the owner and the persons the owner manages
  location,     // the organisation's locations
  cost_center,  // the organisation's cost centers
  number,       // the partner firms' numbers the organisation calls most
  device,       // the organisation's print queues
  site,         // the web sites the proxy sees most
  day,          // the days of the period, for a report grouped by nothing else
  folder,       // the shares of the file server
};

// How a report orders its rows; a top list keeps its first kTopRows.
enum class RowOrder { as_listed, by_count, by_cost };
inline constexpr std::size_t kTopRows = 10;

struct ReportTitle {
  sv title, group_column;
  ReportRows rows;
  RowOrder order;
};

// The second column of a record type's summary, after the count.
enum class MeasureKind { seconds, count, hundredths };

// A record type's columns (the count, a measure and the cost) and what one person makes of them:
// records per working day as a share of the calls per day, the measure of one record (in the
// measure column's unit, hundredths where it shows two decimals) and its cost. A snapshot record
// type (disk usage) counts what a person holds rather than what a day adds: files per person, and
// a weekly charge per unit of the measure.
struct RecordFigures {
  sv count_column, measure_column;
  MeasureKind measure_kind;
  double per_day, measure_per_record, cost_per_record;
  bool snapshot;
};

struct ReportKind {
  sv prefix, class_id;
  RecordFigures figures;
  std::array<ReportTitle, 3> titles;
};
inline constexpr std::array<ReportKind, 6> kReportKinds = {{
    {"CDR", "15010200", {"Calls", "Duration", MeasureKind::seconds, 1.0, 190.0, 0.22, false},
     {{{"Calls by Chargee", "Chargee", ReportRows::chargee, RowOrder::as_listed},
       {"Calls by Cost Center", "Cost Center", ReportRows::cost_center, RowOrder::as_listed},
       {"Top Numbers by Cost", "Number", ReportRows::number, RowOrder::by_cost}}}},
    // Disk usage: files held, their size in gigabytes (in hundredths) and the weekly charge per
    // gigabyte.
    {"DUQ", "15040200", {"Files", "Usage (GB)", MeasureKind::hundredths, 4200.0, 0.083, 0.05, true},
     {{{"Disk Usage by Chargee", "Chargee", ReportRows::chargee, RowOrder::as_listed},
       {"Disk Usage Ungrouped", "Folder", ReportRows::folder, RowOrder::as_listed},
       {"Disk Usage by Location", "Location", ReportRows::location, RowOrder::as_listed}}}},
    {"FAX", "15020200", {"Faxes", "Pages", MeasureKind::count, 0.02, 6.5, 0.36, false},
     {{{"FAX by Chargee", "Chargee", ReportRows::chargee, RowOrder::as_listed},
       {"FAX Ungrouped", "Date", ReportRows::day, RowOrder::as_listed},
       {"FAX by Location", "Location", ReportRows::location, RowOrder::as_listed}}}},
    {"MMT", "15070200", {"Messages", "Size (KB)", MeasureKind::count, 0.5, 820.0, 0.0016, false},
     {{{"Mail by Chargee", "Chargee", ReportRows::chargee, RowOrder::as_listed},
       {"Mail Ungrouped", "Date", ReportRows::day, RowOrder::as_listed},
       {"Mail by Location", "Location", ReportRows::location, RowOrder::as_listed}}}},
    {"PRN", "15030200", {"Jobs", "Pages", MeasureKind::count, 0.25, 8.0, 0.32, false},
     {{{"Print Jobs by Chargee", "Chargee", ReportRows::chargee, RowOrder::as_listed},
       {"Print Jobs Ungrouped", "Date", ReportRows::day, RowOrder::as_listed},
       {"Print Jobs by Device", "Device", ReportRows::device, RowOrder::as_listed}}}},
    {"WEB", "15050200", {"Requests", "Bytes", MeasureKind::count, 0.6, 120000.0, 0.0008, false},
     {{{"Web Access by Chargee", "Chargee", ReportRows::chargee, RowOrder::as_listed},
       {"Web Access Ungrouped", "Date", ReportRows::day, RowOrder::as_listed},
       {"Top Sites", "Site", ReportRows::site, RowOrder::by_count}}}},
}};

// The shares of the file server, with the part of a person's files that each holds.
inline constexpr std::array<std::pair<sv, double>, 4> kFileShares = {{
    {"\\\\FS01\\Home$", 1.0},
    {"\\\\FS01\\Shared$", 0.6},
    {"\\\\FS01\\Projects$", 0.35},
    {"\\\\FS01\\Scans$", 0.12},
}};

// The report tasks of the demonstration users, by report class. The first is every user's;
// the calls tasks are the ones a calls-only profile offers.
struct DemoTask {
  std::int64_t class_id;
  sv name, description;
  bool calls;
  sv template_file;  // in Resources/CRpt
  sv format;         // the export format number: 31 PDF, 36 Excel, 5 CSV, 32 HTML
};
inline constexpr std::array<DemoTask, 9> kDemoTasks = {{
    {15011500, "Calls by Chargee", "Monthly cost of calls per person", true, "cdr150001Calls by Chargee.rpt", "31"},
    {15011510, "Calls by Manager", "Calls per person, grouped by manager", true, "cdr151001Calls by Manager.rpt", "36"},
    {15011512, "Calls by Manager and Location", "Calls per person by manager and site", true,
     "cdr151201Calls by Manager and Location.rpt", "31"},
    {15012310, "Calls by Direction", "Incoming and outgoing calls per person", true,
     "cdr231001Calls by Direction and Chargee.rpt", "32"},
    {15040700, "Disk Usage by Chargee", "Storage used per person", false, "duq070001Disk Usage by Chargee.rpt", "5"},
    {15021200, "FAX by Chargee", "Faxes sent per person", false, "fax120001FAX by Chargee.rpt", "31"},
    {15030700, "Print Jobs by Chargee", "Pages printed per person", false, "prn070001Print by Chargee.rpt", "36"},
    {15050800, "Web Access by Chargee", "Web traffic per person", false, "web080001Web by Chargee.rpt", "32"},
    {15070700, "Mail by Chargee", "Mail volume per person", false, "mmt070001Mail by Chargee.rpt", "5"},
}};

// The settings text of a demonstration task, as the settings pages would have written it:
// the task's template, this month to date, and a file in the owner's report archive.
std::string demo_settings_text(const DemoTask& task) {
  const std::string header_end = "\r\n\n\r\n", section_end = "\r\n\n\n\r\n";
  const sv description = task.template_file.substr(9, task.template_file.size() - 13);
  std::string text = "[Template]" + header_end + "\tTemplate Style Description=" + std::string(description) +
                     "\r\n\tTemplate Style=ID:" + std::string(task.template_file) + "\r\n" + section_end;
  text += "[Date]" + header_end +
          "\tDate/Time Origination=Month To Date\r\n\tDate Description=Specifies a range of Date values that "
          "includes all dates from the first day of the month to today.\r\n\tSpecify Certain Days of Week Only=0\r\n"
          "\tDays Of Week=1111111\r\n" + section_end;
  text += "[Export Options]" + header_end + "\tComment=\r\n\tDestination=1\r\n\tDestination Description=Disk File\r\n"
          "\t\tDisk File Name=@Corvane\r\n\t\tPrepend Date=0\r\n\tFormat Type=" + std::string(task.format) + "\r\n" +
          section_end;
  return text;
}

// Profile configuration: 4096 characters, flag position area × 256 + item (1-based).
inline constexpr std::size_t kProfileLength = 4096;
// Code 63 has the bits 1 to 32 set: every mask of every flag tests true.
inline constexpr char kAllBits = '?';
// Code 48 has none of the bits 1, 2, 4, 8 set.
inline constexpr char kNoFlag = '0';
inline constexpr std::size_t kGroupingRestriction = 2560;
inline constexpr std::size_t kEditWindow = kProfileEditWindow;
inline constexpr std::size_t kDashboard = kProfileFlagDashboard;
inline constexpr std::size_t kReports = kProfileFlagReports;

std::string full_profile() {
  std::string p(kProfileLength, kAllBits);
  // Grouping restriction bits clear: nothing is restricted.
  p[kGroupingRestriction - 1] = kNoFlag;
  return p;
}

std::string standard_profile() {
  std::string p(kProfileLength, kAllBits);
  // Restricted grouping, with by Location, Organisation Unit and Cost Center offered.
  p[kGroupingRestriction - 1] = static_cast<char>(48 + 15);
  return p;
}

std::string restricted_profile() {
  std::string p(kProfileLength, kNoFlag);
  p[kReports - 1] = '1';
  p[kDashboard - 1] = '1';
  // Calls only: access flag and the groupings of the call reports, each with the report rights to
  // list, add, edit and delete tasks and their schedules (masks 1, 2, 4 and 8).
  p[4 * 256 + 2 - 1] = '1';
  for (std::size_t item = 3; item < 3 + 45; ++item) p[4 * 256 + item - 1] = kAllBits;
  // Restricted grouping with by Location only (bits 1 and 2: code 51 '3').
  p[kGroupingRestriction - 1] = '3';
  // Records stay editable for 7 days (code 1).
  p[kEditWindow - 1] = '\x01';
  return p;
}

std::string ascii_lower(sv s) {
  std::string out;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (u == 0xC3) continue;  // first byte of æ ø å in UTF-8
    else if (u == 0xB8 || u == 0x98) out += 'o';
    else if (u == 0xA6 || u == 0x86) out += "ae";
    else if (u == 0xA5 || u == 0x85) out += 'a';
  }
  return out;
}

// The first letter of a name, whole even when it takes several bytes in UTF-8.
std::string first_letter(sv name) {
  std::size_t n = 1;
  while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
  return std::string(name.substr(0, n));
}

double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

// Texts of the made-up reports' figures: whole numbers with or without thousands separators,
// hundredths with two decimals, seconds as h:mm:ss.
std::string whole_text(std::int64_t n, bool separators) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (separators)
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return n < 0 ? "-" + digits : digits;
}

std::string hundredths_text(std::int64_t n, bool separators) {
  const std::int64_t whole = (n < 0 ? -n : n) / 100, cents = (n < 0 ? -n : n) % 100;
  return (n < 0 ? "-" : "") + whole_text(whole, separators) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

std::string duration_text(std::int64_t seconds) {
  const std::int64_t minutes = seconds / 60 % 60, rest = seconds % 60;
  return std::to_string(seconds / 3600) + (minutes < 10 ? ":0" : ":") + std::to_string(minutes) +
         (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string html_text(sv text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string csv_text(sv text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The page style of a made-up HTML report: small, self-contained and readable in a mail client.
inline constexpr sv kMadeUpStyle =
    "body{margin:0;padding:16px;color:#1f2933;font-family:'Segoe UI',Roboto,Helvetica,Arial,sans-serif;"
    "font-size:14px}"
    "h1{font-size:22px;margin:0 0 6px}"
    ".report-header{border-bottom:2px solid #3e6a9e;padding-bottom:8px;margin-bottom:12px}"
    ".report-header p{margin:2px 0;color:#52606d}"
    "table{border-collapse:collapse;min-width:60%}"
    "th,td{padding:4px 8px;text-align:left;border-bottom:1px solid #e4e7eb}"
    "thead th{background:#eef2f7;border-bottom:2px solid #9aa5b1}"
    "tbody th{font-weight:normal}"
    ".num{text-align:right;white-space:nowrap}"
    "tr.grand-total th,tr.grand-total td{font-weight:bold;background:#e4ebf5;border-top:3px double #3e6a9e}"
    "@media print{body{padding:0;font-size:10pt}tr{break-inside:avoid}}";

// ---------------------------------------------------------------------------------------------

struct Org {
  std::string id, name, domain;
  std::vector<std::string> locations, units, cost_centers;
  std::vector<std::string> unit_paths, cost_center_paths;
};

struct Person {
  std::string id, org_id, location_id, common_name, logon, extension, phone, mobile, email;
  sv given, surname;
  std::string company;
  std::int64_t object_class = kUserClass;
  int org = 0, location = 0, unit = 0;
  double activity = 1.0;
  bool charged = false;  // has usage records
  std::string manager_id;
  std::string pbx_id, fax_id, print_id, disk_id, web_id, mail_id;
  std::string ip, computer;
};

// The columns of a person's row.
inline constexpr std::array<sv, 44> kPersonColumns = {
    "Person ID", "Organisation ID", "Location ID", "Profile ID", "Object Class ID",
    "Person Type", "Common Name", "Display Name", "Surname", "Given Name", "Initials",
    "Personal Title", "Other Name", "Company", "Department", "Division", "Title",
    "Telephone Number", "Phone Mobile Primary", "E-mail-Addresses",
    "Facsimile Telephone Number", "Phone Home Primary", "Phone Pager Primary",
    "Phone IP Primary", "Phone ISDN Primary", "Employee Number", "WWW Home Page",
    "User Principle Name", "User Password", "Pwd Required", "Pwd Must Change at Next Logon",
    "Pwd Never Expires", "Pwd Last Set", "Bad Password Count", "Locked Out", "Lockout Time",
    "Bad Password Time", "Last Logon", "Logon Count", "Logon Hours", "Account Expires",
    "Receive Task Completion Status Notification", "Created", "Modified"};

// A row of [Person], filled column by column; the columns not set stay null.
struct PersonRow {
  std::vector<Value> values = std::vector<Value>(kPersonColumns.size(), null);
  void set(sv column, Value v) {
    auto it = std::find(kPersonColumns.begin(), kPersonColumns.end(), column);
    if (it == kPersonColumns.end()) throw std::logic_error("[Person] has no column [" + std::string(column) + "]");
    values[static_cast<std::size_t>(it - kPersonColumns.begin())] = std::move(v);
  }
};

struct Contact {
  std::string number, description, company, zone;
  int category;
};

class DemoBuilder {
 public:
  DemoBuilder(Db& db, const DemoOptions& o, std::filesystem::path folder)
      : db_(db), o_(o), folder_(std::move(folder)), rng_(o.seed),
        now_(o.now.value_or(DateTime::now())), today_(now_.date_only()) {}

  std::vector<DemoUser> run() {
    init_schema(db_);
    prepare_database();
    {
      Transaction tx(db_);
      organisations();
      profiles();
      job_servers();
      persons();
      links();
      tx.commit();
    }
    usage();
    report_files();
    report_tasks();
    return users_;
  }

 private:
  void prepare_database() {
    if (o_.replace) {
      Transaction tx(db_);
      for (const std::string& t : schema_tables()) {
        if (t != "Schema Version") db_.execute("DELETE FROM [" + t + "]");
      }
      tx.commit();
      return;
    }
    if (db_.query_one("SELECT COUNT(*) AS [n] FROM [Person]")->integer("n") > 0)
      throw std::runtime_error(
          "The database already holds persons: demonstration data is only added to an empty "
          "database (or with replace, which deletes every row first).");
  }

  void insert(std::string_view table, const std::vector<std::string>& columns,
              const std::vector<Value>& row) {
    db_.execute(insert_sql_of(table, columns), row);
  }

  static std::string insert_sql_of(std::string_view table, const std::vector<std::string>& columns) {
    std::string sql = "INSERT INTO [" + std::string(table) + "] (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", [" : "[") + columns[i] + "]";
    sql += ") VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
    return sql + ")";
  }

  void organisations() {
    orgs_.push_back({rng_.id(), "Skerry Bay Freight AS", "skerrybay.example", {}, {}, {}, {}, {}});
    orgs_.push_back({rng_.id(), "Fjellborg Consulting", "fjellborg.example", {}, {}, {}, {}, {}});
    for (std::size_t o = 0; o < orgs_.size(); ++o) {
      Org& org = orgs_[o];
      insert("Organisation", {"Organisation ID", "Common Name", "Description", "Object Class ID"},
             {org.id, org.name,
              o == 0 ? "Freight forwarding and terminal services" : "Logistics consultants",
              std::int64_t{11000000}});
      std::size_t location_count = o == 0 ? kLocations.size() : 1;
      for (std::size_t l = 0; l < location_count; ++l) {
        org.locations.push_back(rng_.id());
        insert("Location", {"Location ID", "Organisation ID", "Common Name", "Object Class ID"},
               {org.locations.back(), org.id, std::string(kLocations[l].name),
                std::int64_t{11100000}});
      }
      for (const UnitDef& u : kUnits) {
        std::string hierarchy = org.name + "\\";
        if (u.parent >= 0) hierarchy += std::string(kUnits[static_cast<std::size_t>(u.parent)].name) + "\\";
        org.units.push_back(rng_.id());
        org.unit_paths.push_back(hierarchy + std::string(u.name));
        insert("Organisation Unit",
               {"Organisation Unit ID", "Organisation ID", "Common Name", "Hierarchy",
                "Hierarchy Path", "Object Class ID"},
               {org.units.back(), org.id, std::string(u.name), hierarchy, org.unit_paths.back(),
                kOrganisationUnitClass});
      }
      for (const CostCenterDef& c : kCostCenters) {
        std::string hierarchy = org.name + "\\";
        if (c.parent >= 0)
          hierarchy += std::string(kCostCenters[static_cast<std::size_t>(c.parent)].name) + "\\";
        org.cost_centers.push_back(rng_.id());
        org.cost_center_paths.push_back(hierarchy + std::string(c.name));
        insert("Cost Center",
               {"Cost Center ID", "Organisation ID", "Common Name", "Hierarchy", "Hierarchy Path",
                "Object Class ID"},
               {org.cost_centers.back(), org.id, std::string(c.name), hierarchy,
                org.cost_center_paths.back(), kCostCenterClass});
      }
    }
  }

  void profiles() {
    struct P {
      std::string* id;
      sv name, description;
      std::string configuration;
    };
    P list[] = {
        {&full_profile_, "Full Access", "Every record type, grouping and right", full_profile()},
        {&standard_profile_, "Standard User",
         "Every record type; groupings restricted to the user's own location, unit and cost "
         "center",
         standard_profile()},
        {&restricted_profile_, "Restricted", "Calls only, own location", restricted_profile()},
    };
    for (P& p : list) {
      *p.id = rng_.id();
      insert("Profile", {"Profile ID", "Common Name", "Description", "Configuration"},
             {*p.id, std::string(p.name), std::string(p.description), p.configuration});
    }
  }

  void job_servers() {
    const std::pair<sv, sv> servers[] = {
        {"JOBSRV-OSL01", "Report server, Oslo"},
        {"JOBSRV-ABZ01", "Report server, Aberdeen"},
        {"Reporting Cluster", "Any free report server"},
    };
    for (const auto& [name, description] : servers) {
      job_server_ids_.push_back(rng_.id());
      insert("Target Job Server", {"Target Job Server ID", "Common Name", "Description"},
             {job_server_ids_.back(), std::string(name), std::string(description)});
    }
  }

  // ------------------------------------------------------------------------------------------
  // Persons. The loop in persons() draws from the generator in a fixed order, person by
  // person: where the person sits, the contact details, the directory columns and then the
  // account. Changing that order changes every row that follows.

  std::string password() {
    return std::string(rng_.pick(kWords)) + "-" + std::to_string(rng_.between(1000, 9999)) + "-" +
           std::string(rng_.pick(kWords));
  }

  std::string unique_logon(const std::string& base, const std::string& domain) {
    std::string logon = base + "@" + domain;
    for (int n = 2; std::find(logons_.begin(), logons_.end(), logon) != logons_.end(); ++n)
      logon = base + std::to_string(n) + "@" + domain;
    logons_.push_back(logon);
    return logon;
  }

  int person_total() const { return std::max(o_.persons, 8); }
  // The last few persons belong to the second organisation, one of them its administrator.
  int first_of_second_org() const { return person_total() - std::max(2, person_total() / 20); }

  void persons() {
    std::vector<PersonRow> rows;
    std::vector<std::size_t> user_of_row;  // index into users_, kNoUser for contacts
    for (int i = 0; i < person_total(); ++i) {
      const Role role = role_of(i);
      Person p = place_person(i);
      contact_details(p, i, role);
      PersonRow row = directory_row(p, i, role);
      if (role.object_class == kContactClass) {
        user_of_row.push_back(kNoUser);
      } else {
        users_.push_back(account_columns(row, p, i, role));
        user_of_row.push_back(users_.size() - 1);
      }
      rows.push_back(std::move(row));
      persons_.push_back(std::move(p));
    }
    hash_passwords(rows, user_of_row);

    auto bulk = db_.bulk_insert("Person", std::vector<std::string>(kPersonColumns.begin(), kPersonColumns.end()));
    for (const PersonRow& row : rows) bulk->add(row.values);
    bulk->finish();
    choose_managers();
  }

  // What a person is in the directory: the kind printed in the list of users, the object
  // class and the profile.
  struct Role {
    std::string kind;
    std::int64_t object_class = kUserClass;
    std::string profile;
    bool app_admin = false;
  };

  // The suite administrator first, an administrator of each organisation, and contacts and
  // guests among the users; some users have the restricted profile.
  Role role_of(int i) const {
    if (i == 0) return {"application administrator", kAdministratorClass, full_profile_, true};
    if (i == 1 || i == first_of_second_org()) return {"administrator", kAdministratorClass, full_profile_};
    if (i % 9 == 4) return {"contact", kContactClass, standard_profile_};
    if (i % 23 == 7) return {"guest", kGuestClass, restricted_profile_};
    return {"user", kUserClass, i % 5 == 3 ? restricted_profile_ : standard_profile_};
  }

  // Where a person sits (organisation, location, unit) and the name.
  Person place_person(int i) {
    Person p;
    p.id = rng_.id();
    p.org = i >= first_of_second_org() ? 1 : 0;
    const Org& org = orgs_[static_cast<std::size_t>(p.org)];
    p.org_id = org.id;
    p.location = p.org == 0 ? static_cast<int>(rng_.below(static_cast<std::int64_t>(org.locations.size()))) : 0;
    p.location_id = org.locations[static_cast<std::size_t>(p.location)];
    // Executives first, then the rest spread over the units.
    p.unit = i < 2 ? 0 : static_cast<int>(rng_.between(1, static_cast<std::int64_t>(kUnits.size()) - 1));
    p.given = rng_.pick(kGivenNames);
    p.surname = rng_.pick(kSurnames);
    if (i == 0) {
      p.given = "Talvik";
      p.surname = "Administrator";
    }
    return p;
  }

  // What a person's sign-on name and e-mail address begin with: given.surname.
  static std::string name_base(const Person& p) { return ascii_lower(p.given) + "." + ascii_lower(p.surname); }

  // The numbers and addresses a person is reached at, the workstation, and how busy the
  // person is. A contact works for one of the partner firms, everyone else for the
  // organisation.
  void contact_details(Person& p, int i, const Role& role) {
    const bool contact = role.object_class == kContactClass;
    const Org& org = orgs_[static_cast<std::size_t>(p.org)];
    const LocationDef& loc = kLocations[static_cast<std::size_t>(p.location)];
    p.object_class = role.object_class;
    p.common_name = std::string(p.given) + " " + std::string(p.surname);
    p.extension = std::to_string(2000 + i);
    p.phone = std::string(loc.prefix) + " " + std::to_string(rng_.between(20, 89)) + " " + p.extension;
    p.mobile = (p.location >= 2 ? (p.location == 2 ? "+44 7700 " : "+31 6 ") : "+47 9") +
               std::to_string(rng_.between(1000000, 9999999));
    p.company = contact ? std::string(kPartners[static_cast<std::size_t>(i) % kPartners.size()].company) : org.name;
    const std::string domain = contact ? ascii_lower(p.company.substr(0, p.company.find(' '))) + ".example" : org.domain;
    p.email = name_base(p) + "@" + domain;
    p.ip = "10." + std::to_string(p.location + 1) + "." + std::to_string(rng_.between(1, 40)) + "." +
           std::to_string(rng_.between(2, 250));
    p.computer = "WS-" + std::string(loc.city.substr(0, 3)) + "-" + p.extension;
    for (char& c : p.computer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    p.activity = 0.35 + 1.3 * rng_.uniform();
    p.charged = !contact && !role.app_admin;
  }

  // The directory columns of a person's row: identity, organisation, numbers and addresses.
  PersonRow directory_row(const Person& p, int i, const Role& role) {
    const bool contact = role.object_class == kContactClass;
    const Org& org = orgs_[static_cast<std::size_t>(p.org)];
    const LocationDef& loc = kLocations[static_cast<std::size_t>(p.location)];
    PersonRow row;
    // The columns that have defaults are written in full, since a bulk row names them all.
    for (sv column : {"Pwd Required", "Pwd Must Change at Next Logon", "Pwd Never Expires", "Locked Out",
                      "Bad Password Count", "Logon Count", "Receive Task Completion Status Notification"})
      row.set(column, std::int64_t{0});
    row.set("Person ID", p.id);
    // The suite administrator belongs to no organisation: the empty organisation is what
    // makes a signed-on person an application administrator (the null identifier would
    // keep the person from signing on at all).
    row.set("Organisation ID", role.app_admin ? std::string() : p.org_id);
    if (!role.app_admin) row.set("Location ID", p.location_id);
    if (!contact) row.set("Profile ID", role.profile);
    row.set("Object Class ID", p.object_class);
    row.set("Person Type", p.object_class);
    row.set("Common Name", p.common_name);
    row.set("Display Name", std::string(p.surname) + ", " + std::string(p.given));
    row.set("Surname", std::string(p.surname));
    row.set("Given Name", std::string(p.given));
    row.set("Initials", first_letter(p.given) + "." + first_letter(p.surname) + ".");
    row.set("Personal Title", std::string(rng_.chance(0.1) ? "Dr" : rng_.chance(0.5) ? "Ms" : "Mr"));
    if (rng_.chance(0.15)) row.set("Other Name", std::string(p.given.substr(0, 3)));
    row.set("Company", p.company);
    if (p.charged) {
      const UnitDef& unit = kUnits[static_cast<std::size_t>(p.unit)];
      row.set("Department", std::string(unit.name));
      row.set("Division", std::string(kUnits[static_cast<std::size_t>(unit.parent >= 0 ? unit.parent : p.unit)].name));
    }
    row.set("Title", contact          ? std::string(rng_.chance(0.5) ? "Key Account Manager" : "Dispatcher")
                     : role.app_admin ? std::string("Suite Administrator")
                                      : std::string(kTitlesByUnit[static_cast<std::size_t>(p.unit)]));
    row.set("Telephone Number", p.phone);
    row.set("Phone Mobile Primary", p.mobile);
    row.set("E-mail-Addresses", p.email);
    if (rng_.chance(0.3)) row.set("Facsimile Telephone Number", std::string(loc.prefix) + " 10 1999");
    if (rng_.chance(0.4))
      row.set("Phone Home Primary", std::string(loc.prefix) + " " + std::to_string(rng_.between(100000, 999999)));
    if (rng_.chance(0.1)) row.set("Phone Pager Primary", "9" + std::to_string(rng_.between(10000, 99999)));
    if (!contact) row.set("Phone IP Primary", "sip:" + p.email);
    if (rng_.chance(0.05)) row.set("Phone ISDN Primary", std::string(loc.prefix) + " 10 2" + p.extension);
    if (!contact) row.set("Employee Number", "E" + std::to_string(10000 + i));
    if (!contact) row.set("WWW Home Page", "https://intranet." + org.domain + "/people/" + name_base(p));
    row.set("Created", now_.add_days(-o_.days - rng_.between(30, 900)).date_only().add_seconds(9 * 3600));
    row.set("Modified", now_.add_days(-rng_.between(1, 60)));
    return row;
  }

  // The account columns of a person who can sign on: the sign-on name, the password
  // settings and the logon history. Returns the user as printed, with the password in
  // clear; the hash is written later.
  DemoUser account_columns(PersonRow& row, Person& p, int i, const Role& role) {
    const Org& org = orgs_[static_cast<std::size_t>(p.org)];
    p.logon = unique_logon(name_base(p), org.domain);
    std::string pass = password();
    row.set("User Principle Name", p.logon);
    row.set("Pwd Required", std::int64_t{1});
    row.set("Pwd Last Set", now_.add_days(-rng_.between(1, 45)).add_seconds(-rng_.below(86400)));
    row.set("Pwd Never Expires", std::int64_t{p.object_class == kAdministratorClass ? 1 : 0});
    row.set("Bad Password Count", std::int64_t{0});
    row.set("Locked Out", std::int64_t{0});
    row.set("Pwd Must Change at Next Logon", std::int64_t{0});
    row.set("Logon Hours", std::string(168, '1'));
    row.set("Logon Count", rng_.between(5, 900));
    row.set("Last Logon", now_.add_days(-rng_.between(1, 20)).add_seconds(-rng_.below(86400)));
    row.set("Receive Task Completion Status Notification", std::int64_t{rng_.chance(0.5) ? 1 : 0});
    std::string note;
    if (p.object_class == kGuestClass) {
      row.set("Account Expires", today_.add_days(rng_.between(30, 120)));
      row.set("Logon Hours", office_logon_hours());
      note = "office hours only";
    }
    if (std::string state = named_account_state(row, i); !state.empty()) note = state;
    return {p.logon, pass, p.common_name, note.empty() ? role.kind : role.kind + ", " + note};
  }

  // Monday to Friday, 07:00 to 19:00, an hour a character from Sunday midnight on.
  static std::string office_logon_hours() {
    std::string hours(168, '0');
    for (int day = 1; day <= 5; ++day)
      for (int hour = 7; hour < 19; ++hour) hours[static_cast<std::size_t>(day * 24 + hour)] = '1';
    return hours;
  }

  // A few accounts in the states that the logon pages tell apart, so that each page can be
  // tried. Returns the note printed beside the account, empty for the others.
  std::string named_account_state(PersonRow& row, int i) const {
    switch (i) {
      case 6:
        row.set("Pwd Must Change at Next Logon", std::int64_t{1});
        return "must change password";
      case 8: {
        const DateTime when = now_.add_days(-2).add_seconds(-3600);
        row.set("Locked Out", std::int64_t{1});
        row.set("Bad Password Count", std::int64_t{3});
        row.set("Bad Password Time", when);
        row.set("Lockout Time", when);
        return "locked out";
      }
      case 10:
        row.set("Account Expires", today_.add_days(-14));
        return "account expired";
      case 12:
        row.set("Pwd Last Set", now_.add_days(-75));
        return "password older than 60 days";
      default:
        return {};
    }
  }

  static constexpr std::size_t kNoUser = static_cast<std::size_t>(-1);

  // Hashing is the slow part (about 10 ms each): spread it over the cores, each thread
  // taking every n-th row.
  void hash_passwords(std::vector<PersonRow>& rows, const std::vector<std::size_t>& user_of_row) const {
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        for (std::size_t r = w; r < rows.size(); r += workers) {
          if (user_of_row[r] == kNoUser) continue;
          rows[r].set("User Password", hash_password(users_[user_of_row[r]].password));
        }
      });
    }
    for (auto& t : threads) t.join();
  }

  // The first person of each unit who has usage records manages the unit, its cost center
  // and the unit's people.
  void choose_managers() {
    for (std::size_t o = 0; o < orgs_.size(); ++o) {
      for (std::size_t u = 0; u < kUnits.size(); ++u) {
        for (const Person& p : persons_) {
          if (p.org == static_cast<int>(o) && p.unit == static_cast<int>(u) && p.charged) {
            unit_manager_[{o, u}] = p.id;
            break;
          }
        }
      }
    }
  }

  // Rows gathered for one table and written at the end: a connection loads one table at
  // a time.
  struct Rows {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    void add(std::vector<Value> row) { rows.push_back(std::move(row)); }
  };

  void write(Rows& r) {
    auto bulk = db_.bulk_insert(r.table, r.columns);
    for (const auto& row : r.rows) bulk->add(row);
    bulk->finish();
  }

  void links() {
    Rows linked_ou_rows{"Linked OU", {"Organisation Unit ID", "Object Class ID", "Object ID", "Link Type"}, {}};
    Rows linked_cc_rows{"Linked CC", {"Cost Center ID", "Object Class ID", "Object ID", "Link Type"}, {}};
    Rows managed_rows{"Managed By", {"Object Class ID", "Object ID", "Person ID", "Link Type"}, {}};
    Rows address_rows{"Linked Contact Address", {"Object Class ID", "Object ID", "Contact Address", "Link Type"}, {}};
    Rows source_rows{"Data Source", {"Data Source ID", "Organisation ID", "Location ID", "Common Name", "Description", "Object Class ID"}, {}};
    Rows item_rows{"Data Source Item", {"Data Source Item ID", "Data Source ID", "Organisation ID", "Common Name", "Object Class ID", "Person ID"}, {}};
    Rows* linked_ou = &linked_ou_rows;
    Rows* linked_cc = &linked_cc_rows;
    Rows* managed = &managed_rows;
    Rows* address = &address_rows;
    Rows* source = &source_rows;
    Rows* item = &item_rows;

    for (std::size_t o = 0; o < orgs_.size(); ++o) {
      Org& org = orgs_[o];
      for (std::size_t u = 0; u < kUnits.size(); ++u) {
        auto it = unit_manager_.find({o, u});
        if (it == unit_manager_.end()) continue;
        managed->add({kOrganisationUnitClass, org.units[u], it->second, std::int64_t{0}});
        std::size_t cc = static_cast<std::size_t>(kUnits[u].cost_center);
        managed->add({kCostCenterClass, org.cost_centers[cc], it->second, std::int64_t{0}});
      }
      // Data sources: a PBX, a fax server and a print server per location, and one disk,
      // web proxy and mail server for the organisation.
      const std::string& it_manager = unit_manager_.count({o, 9}) ? unit_manager_[{o, 9}] : persons_[1].id;
      std::vector<std::array<std::string, 3>> per_location;
      for (std::size_t l = 0; l < org.locations.size(); ++l) {
        std::array<std::string, 3> ids = {rng_.id(), rng_.id(), rng_.id()};
        std::string city(kLocations[l].city);
        const std::pair<std::int64_t, std::string> defs[] = {
            {kPbxClass, "PBX " + city}, {kFaxClass, "FAX Server " + city}, {kPrintClass, "Print Server " + city}};
        for (std::size_t k = 0; k < 3; ++k) {
          source->add({ids[k], org.id, org.locations[l], defs[k].second, std::string("Collected nightly"), defs[k].first});
          managed->add({defs[k].first, ids[k], it_manager, std::int64_t{0}});
          linked_cc->add({org.cost_centers[7], defs[k].first, ids[k], std::int64_t{0}});
        }
        per_location.push_back(ids);
      }
      std::array<std::string, 3> shared = {rng_.id(), rng_.id(), rng_.id()};
      const std::pair<std::int64_t, std::string> shared_defs[] = {
          {kDiskClass, "File Server " + org.domain}, {kWebClass, "Web Proxy " + org.domain},
          {kMailClass, "Mail Server " + org.domain}};
      for (std::size_t k = 0; k < 3; ++k) {
        source->add({shared[k], org.id, org.locations[0], shared_defs[k].second, std::string("Collected hourly"), shared_defs[k].first});
        managed->add({shared_defs[k].first, shared[k], it_manager, std::int64_t{0}});
      }

      for (Person& p : persons_) {
        if (p.org != static_cast<int>(o)) continue;
        auto& ids = per_location[static_cast<std::size_t>(p.location)];
        p.pbx_id = ids[0];
        p.fax_id = ids[1];
        p.print_id = ids[2];
        p.disk_id = shared[0];
        p.web_id = shared[1];
        p.mail_id = shared[2];
        Value cls = p.object_class;
        address->add({cls, p.id, p.phone, std::int64_t{1}});
        address->add({cls, p.id, p.mobile, std::int64_t{2}});
        address->add({cls, p.id, p.email, std::int64_t{13}});
        if (p.object_class == kContactClass) continue;
        address->add({cls, p.id, "https://intranet." + org.domain + "/people/" + p.logon.substr(0, p.logon.find('@')), std::int64_t{15}});
        if (!p.charged) continue;
        std::size_t cc = static_cast<std::size_t>(kUnits[static_cast<std::size_t>(p.unit)].cost_center);
        linked_ou->add({org.units[static_cast<std::size_t>(p.unit)], cls, p.id, std::int64_t{0}});
        linked_cc->add({org.cost_centers[cc], cls, p.id, std::int64_t{0}});
        auto manager = unit_manager_.find({o, static_cast<std::size_t>(p.unit)});
        if (manager != unit_manager_.end() && manager->second != p.id) {
          p.manager_id = manager->second;
          managed->add({cls, p.id, manager->second, std::int64_t{0}});
          team_[manager->second].push_back(&p);
        } else if (p.unit != 0 && unit_manager_.count({o, 0})) {
          managed->add({cls, p.id, unit_manager_[{o, 0}], std::int64_t{0}});
          team_[unit_manager_[{o, 0}]].push_back(&p);
        }
        item->add({rng_.id(), p.pbx_id, org.id, p.extension, std::int64_t{11101063}, p.id});
        item->add({rng_.id(), p.print_id, org.id, p.logon.substr(0, p.logon.find('@')), std::int64_t{11103040}, p.id});
        item->add({rng_.id(), p.fax_id, org.id, p.logon.substr(0, p.logon.find('@')), std::int64_t{11102040}, p.id});
      }
    }
    for (Rows* r : {linked_ou, linked_cc, managed, address, source, item}) write(*r);
  }

  // ------------------------------------------------------------------------------------------
  // Usage records

  // Commits every so many rows, so that the write-ahead log stays small.
  class Batch {
   public:
    Batch(Db& db, std::string_view table, const std::vector<std::string>& columns)
        : db_(db), table_(table), columns_(columns) {
      open();
    }
    void add(const std::vector<Value>& row) {
      bulk_->add(row);
      if (++count_ % 50000 == 0) {
        close();
        open();
      }
    }
    void close() {
      bulk_->finish();
      bulk_.reset();
      db_.commit();
    }

   private:
    void open() {
      db_.begin();
      bulk_ = db_.bulk_insert(table_, columns_);
    }
    Db& db_;
    std::string table_;
    const std::vector<std::string>& columns_;
    std::unique_ptr<BulkInsert> bulk_;
    std::int64_t count_ = 0;
  };

  // The columns that every usage table shares, filled by common().
  static constexpr std::array<sv, 18> kCommonColumns = {
      "Organisation ID", "Chargee Indicator Linked Person", "Date/Time Origination",
      "Location ID", "Data Source ID", "Data Source Type", "User Name", "Cost Center Code",
      "Business", "Authorised", "Classified", "Alert Status", "Deletion Reason",
      "Processed Status", "Collect TimeStamp", "Collect Timestamp", "Created", "Modified"};

  struct Row {
    const std::vector<std::string>& columns;
    std::vector<Value> values;
    // Positions of kCommonColumns in this table's row, -1 where the table lacks one.
    std::array<std::ptrdiff_t, kCommonColumns.size()> common{};
    explicit Row(const std::vector<std::string>& c) : columns(c), values(c.size(), null) {
      for (std::size_t k = 0; k < kCommonColumns.size(); ++k) {
        auto it = std::find(columns.begin(), columns.end(), kCommonColumns[k]);
        common[k] = it == columns.end() ? -1 : it - columns.begin();
      }
    }
    // Positions are looked up once per table, not per row.
    std::size_t at(std::string_view column) const {
      auto it = std::find(columns.begin(), columns.end(), column);
      if (it == columns.end()) throw std::logic_error("no column " + std::string(column));
      return static_cast<std::size_t>(it - columns.begin());
    }
    void put(std::size_t k, Value v) {
      if (common[k] >= 0) values[static_cast<std::size_t>(common[k])] = std::move(v);
    }
  };

  double weekday_factor(const DateTime& day) const {
    int wd = day.weekday();  // Sunday = 1
    if (wd == 1) return 0.04;
    if (wd == 7) return 0.08;
    return 1.0;
  }

  // A time of day in office hours, most often around midday.
  std::int64_t office_second() {
    double hour = 7.5 + (rng_.uniform() + rng_.uniform() + rng_.uniform()) / 3.0 * 11.0;
    return static_cast<std::int64_t>(hour * 3600.0);
  }

  // The numbers a person calls: six favourite partner firms first, since they are called
  // most, then six other numbers of various destination categories.
  std::vector<Contact> contacts_of(const Person& p) {
    std::vector<Contact> list;
    for (int k = 0; k < 6; ++k) {
      const PartnerDef& partner = kPartners[static_cast<std::size_t>(rng_.below(kPartners.size()))];
      list.push_back(partner_contact(partner));
    }
    for (int k = 0; k < 6; ++k) {
      int category = static_cast<int>(rng_.pick(std::array<int, 8>{4, 4, 5, 6, 7, 7, 9, 10}));
      list.push_back(stranger(p, category, rng_));
    }
    return list;
  }

  static Contact partner_contact(const PartnerDef& partner) {
    const DestinationDef* destination = destination_of(partner.number);
    const sv city = destination && !destination->city.empty() ? destination->city : partner.city;
    return {std::string(partner.number), std::string(partner.company), std::string(partner.company), std::string(city),
            partner.category};
  }

  // A person outside the partner firms with a number of the given destination category,
  // seen from the caller's location.
  static Contact stranger(const Person& p, int category, Random& rng) {
    const LocationDef& loc = kLocations[static_cast<std::size_t>(p.location)];
    std::string number, zone;
    if (category == 7) {
      number = (p.location >= 2 ? "+44 7" : "+47 4") + std::to_string(rng.between(10000000, 99999999));
      zone = "Mobile";
    } else if (category == 9) {
      number = "800 " + std::to_string(rng.between(10000, 99999));
      zone = "Toll Free";
    } else if (category == 10) {
      const CountryDef& c = rng.pick(kCountries);
      number = std::string(c.area) + " " + std::to_string(rng.between(10000000, 99999999));
      zone = std::string(destination_of(number)->city);
    } else {
      number = std::string(loc.prefix) + " " + std::to_string(rng.between(100000, 999999));
      zone = std::string(loc.city);
    }
    sv given = rng.pick(kGivenNames), surname = rng.pick(kSurnames);
    return {number, std::string(given) + " " + std::string(surname), "", zone, category};
  }

  // A number of the given destination category: one of the person's own if there is one,
  // otherwise a partner firm's, otherwise a stranger's.
  static Contact contact_in(const Person& p, const std::vector<Contact>& contacts, int category, Random& rng) {
    std::vector<Contact> found;
    for (const Contact& c : contacts)
      if (c.category == category) found.push_back(c);
    if (found.empty())
      for (const PartnerDef& partner : kPartners)
        if (partner.category == category) found.push_back(partner_contact(partner));
    if (found.empty()) return stranger(p, category, rng);
    return found[static_cast<std::size_t>(rng.below(static_cast<std::int64_t>(found.size())))];
  }

  void usage() {
    std::vector<const Person*> charged;
    for (const Person& p : persons_) {
      if (p.charged) charged.push_back(&p);
    }
    if (charged.empty()) return;
    const DateTime first_day = today_.add_days(-(o_.days - 1));
    calls(charged, first_day);
    faxes(charged, first_day);
    prints(charged, first_day);
    disk(charged, first_day);
    web(charged, first_day);
    mail(charged, first_day);
  }

  // Fills the columns that every usage table shares. The generator is a parameter because
  // the busy day's calls draw from one of their own.
  void common(Row& r, const Person& p, const DateTime& when, std::int64_t source_type,
              const std::string& source_id, Random& rng) const {
    // A record is collected an hour or two after it was made, but the last hours' records are
    // collected no later than the moment the data is made for.
    const DateTime collected = std::min(when.add_seconds(3600 + rng.below(7200)), now_);
    const DateTime written = std::min(collected.add_seconds(60), now_);
    std::int64_t business = rng.chance(0.12) ? (rng.chance(0.8) ? 1 : 2) : 0;
    const Value values[kCommonColumns.size()] = {
        p.org_id, p.id, when, p.location_id, source_id, source_type,
        p.logon.substr(0, p.logon.find('@')),
        std::string(kCostCenters[static_cast<std::size_t>(kUnits[static_cast<std::size_t>(p.unit)].cost_center)].name.substr(0, 4)),
        business, std::int64_t{0}, std::int64_t{0}, std::int64_t{rng.chance(0.01) ? 1 : 0},
        std::int64_t{0}, std::int64_t{2}, collected, collected, written, written};
    for (std::size_t k = 0; k < kCommonColumns.size(); ++k) r.put(k, values[k]);
  }

  // The columns of one usage table: the given ones and those of kCommonColumns that the
  // table has.
  static std::vector<std::string> with_common(std::string_view table, std::vector<std::string> columns) {
    std::vector<std::string> all = schema_columns(table);
    for (sv c : kCommonColumns) {
      bool in_table = std::find(all.begin(), all.end(), c) != all.end();
      bool listed = std::find(columns.begin(), columns.end(), c) != columns.end();
      if (in_table && !listed) columns.emplace_back(c);
    }
    for (const std::string& c : columns) {
      if (std::find(all.begin(), all.end(), c) == all.end())
        throw std::logic_error("[" + std::string(table) + "] has no column [" + c + "]");
    }
    return columns;
  }

  // ------------------------------------------------------------------------------------------
  // Calls. A call is made in steps: what happens (direction, answer, ring and talk time),
  // when, and with whom; each step fills its own columns of the row.

  static const std::vector<std::string>& call_columns() {
    static const std::vector<std::string> columns = with_common(
        "Call Detail Record",
        {"Direction", "Internal", "Answer Status", "Ring Time", "Connected Duration",
         "Talk Duration", "Total Duration", "On Hold", "Queued", "Date/Time Connect",
         "Date/Time Disconnect", "Contact Number", "Contact Description", "Contact Company",
         "Number Dialled", "Number Sent", "Number Sent (Canonical)", "Caller ID Received",
         "Caller ID Received (Canonical)", "Billing Network Destination Category",
         "Billing Network Type", "Destination Metering Zone", "Originating Metering Zone",
         "Chargee Indicator Charge", "Chargee Indicator Type", "Billing Network Cost",
         "Orig/Dest Port Type", "Orig/Dest Port ID", "Dest/Orig Port Type", "Dest/Orig Port ID",
         "Record Type", "Service Type", "Call Type ID", "Operator Assistance", "Redirect Reason",
         "Redirect Status", "Original Party Type", "Original Party ID", "Last Party Type",
         "Last Party ID", "Next Party Type", "Next Party ID", "Destination Country",
         "Priority", "Conference", "LCCR"});
    return columns;
  }

  // Positions of the columns that change from call to call, looked up once.
  struct CallColumns {
    std::size_t direction, internal, answered, ring, connected, talk, total, on_hold, queued,
        t_connect, t_disconnect, number, description, company, dialled, sent, sent_canonical,
        caller, caller_canonical, category, network, dest_zone, orig_zone, charge, network_cost,
        country;
    explicit CallColumns(const Row& r)
        : direction(r.at("Direction")), internal(r.at("Internal")), answered(r.at("Answer Status")),
          ring(r.at("Ring Time")), connected(r.at("Connected Duration")), talk(r.at("Talk Duration")),
          total(r.at("Total Duration")), on_hold(r.at("On Hold")), queued(r.at("Queued")),
          t_connect(r.at("Date/Time Connect")), t_disconnect(r.at("Date/Time Disconnect")),
          number(r.at("Contact Number")), description(r.at("Contact Description")),
          company(r.at("Contact Company")), dialled(r.at("Number Dialled")), sent(r.at("Number Sent")),
          sent_canonical(r.at("Number Sent (Canonical)")), caller(r.at("Caller ID Received")),
          caller_canonical(r.at("Caller ID Received (Canonical)")),
          category(r.at("Billing Network Destination Category")), network(r.at("Billing Network Type")),
          dest_zone(r.at("Destination Metering Zone")), orig_zone(r.at("Originating Metering Zone")),
          charge(r.at("Chargee Indicator Charge")), network_cost(r.at("Billing Network Cost")),
          country(r.at("Destination Country")) {}
  };

  // What happens on a call, before it has a time and a party.
  struct CallPlan {
    bool outbound = false, internal = false, answered = false;
    std::int64_t ring_time = 0, duration = 0;
  };

  // The other end of a call: a colleague's extension or an outside number.
  struct CallParty {
    std::string number, description, company, zone;
    int category = 0;  // Billing Network Destination Category; 0 for a colleague
    std::string country;  // where the number leads; empty for the caller's own country
  };

  // Seconds of ringing: mostly within half a minute, now and then much longer.
  static std::int64_t random_ring_time(Random& rng) {
    return rng.chance(0.08) ? rng.between(31, 95) : rng.between(2, 30);
  }

  // Seconds connected on an answered call: from 18 seconds to about 22 minutes, and now and
  // then a long meeting on top.
  static std::int64_t random_talk_time(Random& rng) {
    double minutes = std::exp(rng.uniform() * 4.2 - 1.2);
    std::int64_t duration = std::max<std::int64_t>(3, static_cast<std::int64_t>(minutes * 60.0));
    if (rng.chance(0.02)) duration += rng.between(1800, 5400);
    return duration;
  }

  static CallPlan random_call_plan(Random& rng) {
    CallPlan plan;
    plan.outbound = rng.chance(0.58);
    plan.internal = rng.chance(0.25);
    plan.answered = rng.chance(plan.outbound ? 0.82 : 0.88);
    plan.ring_time = random_ring_time(rng);
    if (plan.answered) plan.duration = random_talk_time(rng);
    return plan;
  }

  // The same columns on every call of a person: the person's extension and the PBX codes.
  static void put_call_constants(Row& r, const Person& p) {
    auto set = [&](sv column, Value v) { r.values[r.at(column)] = std::move(v); };
    set("Chargee Indicator Type", std::int64_t{11101063});
    set("Orig/Dest Port Type", std::int64_t{11101063});
    set("Orig/Dest Port ID", p.extension);
    set("Dest/Orig Port Type", std::int64_t{11101064});
    set("Record Type", std::int64_t{3});
    set("Service Type", std::int64_t{1});
    set("Operator Assistance", std::int64_t{1});
    set("Original Party Type", std::int64_t{11101063});
    set("Original Party ID", p.extension);
    set("Last Party Type", std::int64_t{11101063});
    set("Last Party ID", p.extension);
    set("Priority", std::int64_t{2});
    set("Conference", std::int64_t{1});
    set("LCCR", std::int64_t{1});
  }

  // Direction, answer and the times of a call that began at `when`.
  static void put_call_times(Row& r, const CallColumns& c, const CallPlan& plan, const DateTime& when,
                             Random& rng) {
    auto& v = r.values;
    v[c.direction] = std::int64_t{plan.outbound ? 1 : 2};
    v[c.internal] = std::int64_t{plan.internal ? 2 : 1};
    v[c.answered] = std::int64_t{plan.answered ? 2 : 1};
    v[c.ring] = plan.ring_time;
    v[c.connected] = plan.duration;
    v[c.talk] = plan.duration;
    v[c.total] = plan.duration + plan.ring_time;
    v[c.on_hold] = std::int64_t{rng.chance(0.05) ? rng.between(5, 120) : 0};
    v[c.queued] = std::int64_t{plan.outbound ? 0 : rng.chance(0.1) ? rng.between(1, 40) : 0};
    const DateTime connect = when.add_seconds(plan.ring_time);
    v[c.t_connect] = plan.answered ? Value(connect) : Value(null);
    v[c.t_disconnect] = connect.add_seconds(plan.duration);
  }

  // A colleague's extension leads to the colleague's own location.
  CallParty colleague(const Person& other) const {
    const LocationDef& where = kLocations[static_cast<std::size_t>(other.location)];
    return {other.extension, other.common_name, orgs_[static_cast<std::size_t>(other.org)].name,
            std::string(where.city), 0, std::string(where.country)};
  }

  // An outside number; the PBX does not know every number's owner.
  static CallParty outside(const Contact& contact, Random& rng) {
    const DestinationDef* destination = destination_of(contact.number);
    return {contact.number, rng.chance(0.85) ? contact.description : std::string(), contact.company,
            contact.zone, contact.category, destination ? std::string(destination->country) : std::string()};
  }

  // Favourites are called far more often than other numbers.
  static const Contact& likely_contact(const std::vector<Contact>& contacts, Random& rng) {
    std::size_t k = rng.chance(0.6) ? static_cast<std::size_t>(rng.below(3))
                                    : static_cast<std::size_t>(rng.below(static_cast<std::int64_t>(contacts.size())));
    return contacts[k];
  }

  CallParty random_party(const CallPlan& plan, const std::vector<const Person*>& charged,
                         const std::vector<Contact>& contacts, Random& rng) const {
    if (plan.internal)
      return colleague(*charged[static_cast<std::size_t>(rng.below(static_cast<std::int64_t>(charged.size())))]);
    return outside(likely_contact(contacts, rng), rng);
  }

  // What an answered outgoing call to an outside number costs: a connection fee and a rate
  // per started minute by destination category; toll-free calls cost nothing.
  static double call_cost(int category, const std::string& number, std::int64_t duration) {
    double per_minute = 0.02;
    switch (category) {
      case 1: per_minute = 0.45; break;
      case 5: per_minute = 0.035; break;
      case 6: per_minute = 0.05; break;
      case 7: per_minute = 0.14; break;
      case 8: per_minute = 0.2; break;
      case 9: per_minute = 0.0; break;
      case 10: per_minute = 0.19 + 0.4 * (static_cast<double>(number.size() % 5) / 5.0); break;
      default: break;
    }
    return round4((category == 9 ? 0.0 : 0.05) + per_minute * std::ceil(static_cast<double>(duration) / 60.0));
  }

  // The party, the numbers as dialled or received, the zones and the cost.
  static void put_call_party(Row& r, const CallColumns& c, const CallPlan& plan, const CallParty& party,
                             const LocationDef& loc) {
    auto& v = r.values;
    const bool charged_call = plan.outbound && plan.answered && !plan.internal;
    const double cost = charged_call ? call_cost(party.category, party.number, plan.duration) : 0.0;
    v[c.number] = party.number;
    v[c.description] = party.description.empty() ? Value(null) : Value(party.description);
    v[c.company] = party.company.empty() ? Value(null) : Value(party.company);
    v[c.category] = std::int64_t{party.category};
    v[c.network] = std::int64_t{0};
    // The country is the number's, whichever way the call went, as a detail report shows it beside
    // the number; the zones are the ends of the call.
    v[c.country] = party.country.empty() ? std::string(loc.country) : party.country;
    v[c.charge] = cost;
    v[c.network_cost] = cost;
    if (plan.outbound) {
      v[c.dialled] = plan.internal ? party.number : "0" + party.number;
      v[c.sent] = party.number;
      v[c.sent_canonical] = party.number;
      v[c.caller] = null;
      v[c.caller_canonical] = null;
      v[c.dest_zone] = party.zone;
      v[c.orig_zone] = std::string(loc.city);
    } else {
      v[c.dialled] = null;
      v[c.sent] = null;
      v[c.sent_canonical] = null;
      v[c.caller] = party.number;
      v[c.caller_canonical] = party.number;
      v[c.dest_zone] = std::string(loc.city);
      v[c.orig_zone] = party.zone;
    }
  }

  void calls(const std::vector<const Person*>& charged, const DateTime& first_day) {
    Batch batch(db_, "Call Detail Record", call_columns());
    Row r(call_columns());
    const CallColumns c(r);
    std::vector<std::vector<Contact>> contacts;  // by position in `charged`
    for (const Person* p : charged) {
      contacts.push_back(contacts_of(*p));
      const LocationDef& loc = kLocations[static_cast<std::size_t>(p->location)];
      put_call_constants(r, *p);
      for (DateTime day = first_day; day <= today_; day = day.add_days(1)) {
        int count = rng_.poisson(o_.calls_per_day * p->activity * weekday_factor(day));
        for (int n = 0; n < count; ++n) {
          DateTime when = day.add_seconds(office_second() + rng_.below(60));
          if (when > now_) continue;
          common(r, *p, when, kPbxClass, p->pbx_id, rng_);
          CallPlan plan = random_call_plan(rng_);
          end_by(plan, now_.seconds() - when.seconds());
          put_call_times(r, c, plan, when, rng_);
          put_call_party(r, c, plan, random_party(plan, charged, contacts.back(), rng_), loc);
          batch.add(r.values);
        }
      }
    }
    busy_day(batch, r, c, charged, contacts);
    batch.close();
  }

  // The first users of the printed list are the ones a newcomer signs on as: each of them
  // who has usage records has had a busy day up to now, with calls of every kind that the
  // Dashboard and QuickView's Today tell apart. Their calls come from a generator of their
  // own, so that every other row stays as the seed makes it, and are written after the
  // other calls, so that those keep their row identifiers.
  void busy_day(Batch& batch, Row& r, const CallColumns& c, const std::vector<const Person*>& charged,
                const std::vector<std::vector<Contact>>& contacts) const {
    if (o_.days < 1) return;
    Random rng(o_.seed ^ 0xB5C0FBCFEC4D3B2Full);
    const DateTime start = busy_day_start();
    const double span = static_cast<double>(now_.seconds() - start.seconds());
    const std::size_t users = std::min(charged.size(), static_cast<std::size_t>(std::max(0, o_.busy_users)));
    for (std::size_t u = 0; u < users; ++u) {
      const Person& p = *charged[u];
      const LocationDef& loc = kLocations[static_cast<std::size_t>(p.location)];
      put_call_constants(r, p);
      const std::vector<BusyCall> day = busy_calls(rng);
      for (std::size_t k = 0; k < day.size(); ++k) {
        // The day is cut into as many equal slots as there are calls, one call somewhere
        // inside each, so that the calls are spread over every hour up to now.
        const double place = (static_cast<double>(k) + 0.1 + 0.8 * rng.uniform()) / static_cast<double>(day.size());
        const DateTime when = start.add_seconds(static_cast<std::int64_t>(place * span));
        CallPlan plan = day[k].plan;
        end_by(plan, now_.seconds() - when.seconds());
        common(r, p, when, kPbxClass, p.pbx_id, rng);
        put_call_times(r, c, plan, when, rng);
        put_call_party(r, c, plan, busy_party(p, day[k], charged, contacts[u], rng), loc);
        batch.add(r.values);
      }
    }
  }

  // The busy day begins when the office opens at 07:00; until it has been open an hour, it
  // begins at midnight, so that there is still room for the calls before now.
  DateTime busy_day_start() const {
    const DateTime opening = today_.add_seconds(7 * 3600);
    return now_ >= opening.add_seconds(3600) ? opening : today_;
  }

  struct BusyCall {
    CallPlan plan;
    int category;  // of the number called; 0 for any of the person's numbers
  };

  // The calls of kBusyCalls with usual ring and talk times, and a few more drawn as on any
  // other day; shuffled, so that the kinds are spread over the day.
  static std::vector<BusyCall> busy_calls(Random& rng) {
    std::vector<BusyCall> day;
    for (const BusyCallDef& def : kBusyCalls) {
      CallPlan plan;
      plan.outbound = def.way == CallWay::outgoing;
      plan.internal = def.with == CallWith::colleague;
      plan.answered = def.end == CallEnd::answered;
      plan.ring_time = def.ring_to > 0 ? rng.between(def.ring_from, def.ring_to) : random_ring_time(rng);
      if (plan.answered) plan.duration = random_talk_time(rng);
      day.push_back({plan, def.category});
    }
    for (std::int64_t n = rng.between(6, 12); n > 0; --n) day.push_back({random_call_plan(rng), 0});
    for (std::size_t i = day.size() - 1; i > 0; --i)
      std::swap(day[i], day[static_cast<std::size_t>(rng.below(static_cast<std::int64_t>(i) + 1))]);
    return day;
  }

  // A call still going on has no record yet: a call that would not have ended by now is
  // shortened until it has. This touches only the last calls of a day that has only just
  // begun.
  static void end_by(CallPlan& plan, std::int64_t seconds_left) {
    if (plan.ring_time + plan.duration <= seconds_left) return;
    plan.ring_time = std::min(plan.ring_time, std::max<std::int64_t>(1, seconds_left / 3));
    if (plan.answered) plan.duration = std::clamp<std::int64_t>(seconds_left - plan.ring_time, 1, plan.duration);
  }

  CallParty busy_party(const Person& p, const BusyCall& call, const std::vector<const Person*>& charged,
                       const std::vector<Contact>& contacts, Random& rng) const {
    if (call.plan.internal) {
      // Someone else: nobody rings his own extension.
      auto k = static_cast<std::size_t>(rng.below(static_cast<std::int64_t>(charged.size())));
      if (charged[k] == &p && charged.size() > 1) k = (k + 1) % charged.size();
      return colleague(*charged[k]);
    }
    if (call.category > 0) return outside(contact_in(p, contacts, call.category, rng), rng);
    return outside(likely_contact(contacts, rng), rng);
  }

  void faxes(const std::vector<const Person*>& charged, const DateTime& first_day) {
    static const std::vector<std::string> columns = with_common(
        "Fax Detail Record",
        {"Direction", "Answer Status", "Number Sent", "Caller ID Received", "Remote ID",
         "Connected Duration", "Pages", "Pages Sent", "Chargee Indicator Charge", "Cost",
         "Contact Number", "Contact Description", "Contact Company", "Subject Heading",
         "Hangup Status Message", "Fax Type ID", "Resolution", "Ring Time", "Computer Name"});
    Batch batch(db_, "Fax Detail Record", columns);
    Row r(columns);
    for (const Person* p : charged) {
      for (DateTime day = first_day; day <= today_; day = day.add_days(1)) {
        int count = rng_.poisson(0.02 * o_.calls_per_day * p->activity * weekday_factor(day));
        for (int c = 0; c < count; ++c) {
          DateTime when = day.add_seconds(office_second());
          if (when > now_) continue;
          common(r, *p, when, kFaxClass, p->fax_id, rng_);
          auto& v = r.values;
          const PartnerDef& partner = rng_.pick(kPartners);
          bool outbound = rng_.chance(0.6), ok = rng_.chance(0.93);
          std::int64_t pages = rng_.between(1, 12);
          v[r.at("Direction")] = std::int64_t{outbound ? 1 : 2};
          v[r.at("Answer Status")] = std::int64_t{ok ? 2 : 1};
          v[r.at("Number Sent")] = outbound ? Value(std::string(partner.number)) : Value(null);
          v[r.at("Caller ID Received")] = outbound ? Value(null) : Value(std::string(partner.number));
          v[r.at("Remote ID")] = std::string(partner.company.substr(0, 12));
          v[r.at("Connected Duration")] = ok ? pages * rng_.between(20, 45) : 0;
          v[r.at("Pages")] = pages;
          v[r.at("Pages Sent")] = ok ? pages : rng_.below(pages);
          double cost = outbound && ok ? round4(0.1 + 0.04 * static_cast<double>(pages)) : 0.0;
          v[r.at("Chargee Indicator Charge")] = cost;
          v[r.at("Cost")] = cost;
          v[r.at("Contact Number")] = std::string(partner.number);
          v[r.at("Contact Description")] = std::string(partner.company);
          v[r.at("Contact Company")] = std::string(partner.company);
          v[r.at("Subject Heading")] = std::string(rng_.pick(kMailSubjects));
          v[r.at("Hangup Status Message")] = std::string(ok ? "Normal call clearing" : "No answer from remote");
          v[r.at("Fax Type ID")] = std::int64_t{1};
          v[r.at("Resolution")] = std::int64_t{rng_.chance(0.7) ? 1 : 3};
          v[r.at("Ring Time")] = rng_.between(2, 20);
          v[r.at("Computer Name")] = p->computer;
          batch.add(v);
        }
      }
    }
    batch.close();
  }

  // The print queue a person prints to: one of three at the person's location.
  static std::string print_queue(const Person& p) {
    return "PRN-" + std::string(kLocations[static_cast<std::size_t>(p.location)].city) + "-" +
           std::to_string(1 + p.unit % 3);
  }

  void prints(const std::vector<const Person*>& charged, const DateTime& first_day) {
    static const std::vector<std::string> columns = with_common(
        "Print Job Detail Record",
        {"Media Type", "Media Size", "Simplex", "Duplex", "Sheets", "Colour", "Monochrome",
         "Pages", "Copies", "Print Duration", "Size", "Chargee Indicator Charge", "Cost",
         "Document Name", "Job Queue", "Device Name", "Computer Name", "Computer IP Address",
         "Resolution"});
    Batch batch(db_, "Print Job Detail Record", columns);
    Row r(columns);
    for (const Person* p : charged) {
      const std::string queue = print_queue(*p);
      for (DateTime day = first_day; day <= today_; day = day.add_days(1)) {
        int count = rng_.poisson(0.25 * o_.calls_per_day * p->activity * weekday_factor(day));
        for (int c = 0; c < count; ++c) {
          DateTime when = day.add_seconds(office_second());
          if (when > now_) continue;
          common(r, *p, when, kPrintClass, p->print_id, rng_);
          auto& v = r.values;
          std::int64_t pages = rng_.chance(0.7) ? rng_.between(1, 4) : rng_.between(5, 60);
          std::int64_t copies = rng_.chance(0.9) ? 1 : rng_.between(2, 5);
          bool duplex = pages > 2 && rng_.chance(0.5);
          bool colour = rng_.chance(0.25);
          std::int64_t total = pages * copies;
          std::int64_t sheets = duplex ? (total + 1) / 2 : total;
          v[r.at("Media Type")] = std::int64_t{1};
          v[r.at("Media Size")] = std::int64_t{p->location == 2 && rng_.chance(0.1) ? 1 : 9};
          v[r.at("Simplex")] = duplex ? 0 : total;
          v[r.at("Duplex")] = duplex ? total : 0;
          v[r.at("Sheets")] = sheets;
          v[r.at("Colour")] = colour ? total : 0;
          v[r.at("Monochrome")] = colour ? 0 : total;
          v[r.at("Pages")] = pages;
          v[r.at("Copies")] = copies;
          v[r.at("Print Duration")] = 4 + total * 2;
          v[r.at("Size")] = pages * rng_.between(40000, 400000);
          double cost = round4(static_cast<double>(total) * (colour ? 0.12 : 0.025));
          v[r.at("Chargee Indicator Charge")] = cost;
          v[r.at("Cost")] = cost;
          v[r.at("Document Name")] = std::string(rng_.pick(kDocuments));
          v[r.at("Job Queue")] = queue;
          v[r.at("Device Name")] = queue;
          v[r.at("Computer Name")] = p->computer;
          v[r.at("Computer IP Address")] = p->ip;
          v[r.at("Resolution")] = std::int64_t{2};
          batch.add(v);
        }
      }
    }
    batch.close();
  }

  void disk(const std::vector<const Person*>& charged, const DateTime& first_day) {
    static const std::vector<std::string> columns = with_common(
        "Disk Usage Log",
        {"Computer IP Address", "Computer Name", "Drive Letter", "Device ID", "Usage Amount",
         "Usage Limit", "Usage Threshold", "Chargee Indicator Charge", "Cost", "Device Name",
         "Container Name", "Logon Name", "Display Name", "Account Status"});
    Batch batch(db_, "Disk Usage Log", columns);
    Row r(columns);
    constexpr std::int64_t kGiB = 1024ll * 1024 * 1024;
    for (const Person* p : charged) {
      double used = (0.5 + 6.0 * rng_.uniform()) * static_cast<double>(kGiB);
      std::string user = p->logon.substr(0, p->logon.find('@'));
      for (DateTime day = first_day; day <= today_; day = day.add_days(1)) {
        // The file server reports every home folder once a week, on Monday night.
        if (day.weekday() != 2) continue;
        DateTime when = day.add_seconds(2 * 3600 + rng_.below(1800));
        if (when > now_) continue;
        used *= 1.0 + (rng_.uniform() - 0.3) * 0.04;
        common(r, *p, when, kDiskClass, p->disk_id, rng_);
        auto& v = r.values;
        std::int64_t amount = static_cast<std::int64_t>(used);
        v[r.at("Computer IP Address")] = std::string("10.1.0.20");
        v[r.at("Computer Name")] = std::string("FS01");
        v[r.at("Drive Letter")] = std::string("H:");
        v[r.at("Device ID")] = std::string("\\\\FS01\\Home$");
        v[r.at("Usage Amount")] = amount;
        v[r.at("Usage Limit")] = 10 * kGiB;
        v[r.at("Usage Threshold")] = 8 * kGiB;
        double cost = round4(static_cast<double>(amount) / static_cast<double>(kGiB) * 0.05);
        v[r.at("Chargee Indicator Charge")] = cost;
        v[r.at("Cost")] = cost;
        v[r.at("Device Name")] = std::string("FS01");
        v[r.at("Container Name")] = "\\\\FS01\\Home$\\" + user;
        v[r.at("Logon Name")] = user;
        v[r.at("Display Name")] = p->common_name;
        v[r.at("Account Status")] = std::int64_t{0};
        batch.add(v);
      }
    }
    batch.close();
  }

  void web(const std::vector<const Person*>& charged, const DateTime& first_day) {
    static const std::vector<std::string> columns = with_common(
        "Proxy Server Log",
        {"Destination Name", "Destination IP Address", "Destination Port", "Object MIME",
         "Object Name", "Object Source", "Time Taken", "Bytes Sent", "Bytes Received",
         "Bandwidth", "Chargee Indicator Charge", "Cost", "Result Code",
         "Result Code Description", "Top Level Domain Country Name", "Contact Description",
         "Contact Company", "Client IP Address", "Client User Name", "Client Agent",
         "Protocol Name", "Operation", "Server Name"});
    Batch batch(db_, "Proxy Server Log", columns);
    Row r(columns);
    for (const Person* p : charged) {
      for (DateTime day = first_day; day <= today_; day = day.add_days(1)) {
        int count = rng_.poisson(0.6 * o_.calls_per_day * p->activity * weekday_factor(day));
        for (int c = 0; c < count; ++c) {
          DateTime when = day.add_seconds(office_second() + rng_.below(60));
          if (when > now_) continue;
          common(r, *p, when, kWebClass, p->web_id, rng_);
          auto& v = r.values;
          const SiteDef& site = rng_.pick(kSites);
          bool cached = rng_.chance(0.3);
          bool missing = rng_.chance(0.03);
          std::int64_t bytes = rng_.between(800, site.mime.starts_with("image") ? 90000 : 400000);
          std::int64_t taken = cached ? rng_.between(2, 30) : rng_.between(40, 2500);
          v[r.at("Destination Name")] = std::string(site.host);
          v[r.at("Destination IP Address")] = "192.0.2." + std::to_string(1 + rng_.below(200));
          v[r.at("Destination Port")] = std::int64_t{443};
          v[r.at("Object MIME")] = std::string(site.mime);
          v[r.at("Object Name")] = "https://" + std::string(site.host) + "/" + std::to_string(rng_.between(1, 9999));
          v[r.at("Object Source")] = std::string(cached ? "Cache" : "Internet");
          v[r.at("Time Taken")] = taken;
          v[r.at("Bytes Sent")] = rng_.between(300, 2000);
          v[r.at("Bytes Received")] = bytes;
          v[r.at("Bandwidth")] = taken > 0 ? bytes * 8 / taken : bytes;
          double cost = cached ? 0.0 : round4(static_cast<double>(bytes) / 1048576.0 * 0.01);
          v[r.at("Chargee Indicator Charge")] = cost;
          v[r.at("Cost")] = cost;
          v[r.at("Result Code")] = std::int64_t{missing ? 404 : cached ? 304 : 200};
          v[r.at("Result Code Description")] = std::string(missing ? "Not Found" : cached ? "Not Modified" : "OK");
          v[r.at("Top Level Domain Country Name")] = site.country.empty() ? Value(null) : Value(std::string(site.country));
          v[r.at("Contact Description")] = null;
          v[r.at("Contact Company")] = null;
          v[r.at("Client IP Address")] = p->ip;
          v[r.at("Client User Name")] = orgs_[static_cast<std::size_t>(p->org)].domain.substr(0, 8) + "\\" + p->logon.substr(0, p->logon.find('@'));
          v[r.at("Client Agent")] = std::string("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
          v[r.at("Protocol Name")] = std::string("https");
          v[r.at("Operation")] = std::int64_t{1};
          v[r.at("Server Name")] = std::string("PROXY01");
          batch.add(v);
        }
      }
    }
    batch.close();
  }

  void mail(const std::vector<const Person*>& charged, const DateTime& first_day) {
    static const std::vector<std::string> columns = with_common(
        "Mail Server Log",
        {"Direction", "Internal", "Remote Address", "Subject", "Bytes Sent", "Bytes Received",
         "Size", "Time Taken", "Chargee Indicator Charge", "Cost", "Top Level Domain Country Name",
         "Contact Description", "Contact Company", "Sender Address", "Recipient Address",
         "Mail Address", "Mail Type ID", "Delivery Status", "Encryption", "Record Type",
         "Server Name", "Cost Center Code"});
    Batch batch(db_, "Mail Server Log", columns);
    Row r(columns);
    for (const Person* p : charged) {
      for (DateTime day = first_day; day <= today_; day = day.add_days(1)) {
        int count = rng_.poisson(0.5 * o_.calls_per_day * p->activity * weekday_factor(day));
        for (int c = 0; c < count; ++c) {
          DateTime when = day.add_seconds(office_second() + rng_.below(60));
          if (when > now_) continue;
          common(r, *p, when, kMailClass, p->mail_id, rng_);
          auto& v = r.values;
          bool outbound = rng_.chance(0.45);
          bool is_internal = rng_.chance(0.4);
          std::string remote, company, description, country;
          if (is_internal) {
            const Person& other = *charged[static_cast<std::size_t>(rng_.below(static_cast<std::int64_t>(charged.size())))];
            remote = other.email;
            description = other.common_name;
            company = orgs_[static_cast<std::size_t>(other.org)].name;
            country = "Norway";
          } else {
            const PartnerDef& partner = rng_.pick(kPartners);
            std::string domain = ascii_lower(partner.company.substr(0, partner.company.find(' ')));
            remote = std::string(rng_.pick(std::array<sv, 4>{"post", "booking", "invoice", "info"})) + "@" + domain + ".example";
            description = std::string(partner.company);
            company = description;
            const DestinationDef* destination = destination_of(partner.number);
            country = destination ? destination->country : "Norway";
          }
          std::int64_t size = rng_.chance(0.2) ? rng_.between(100000, 8000000) : rng_.between(2000, 60000);
          v[r.at("Direction")] = std::int64_t{outbound ? 1 : 2};
          v[r.at("Internal")] = std::int64_t{is_internal ? 2 : 1};
          v[r.at("Remote Address")] = remote;
          v[r.at("Subject")] = std::string(rng_.pick(kMailSubjects));
          v[r.at("Bytes Sent")] = outbound ? size : 0;
          v[r.at("Bytes Received")] = outbound ? 0 : size;
          v[r.at("Size")] = size;
          v[r.at("Time Taken")] = rng_.between(1, 900);
          double cost = round4(static_cast<double>(size) / 1048576.0 * 0.002);
          v[r.at("Chargee Indicator Charge")] = cost;
          v[r.at("Cost")] = cost;
          v[r.at("Top Level Domain Country Name")] = country;
          v[r.at("Contact Description")] = description;
          v[r.at("Contact Company")] = company;
          v[r.at("Sender Address")] = outbound ? p->email : remote;
          v[r.at("Recipient Address")] = outbound ? remote : p->email;
          v[r.at("Mail Address")] = p->email;
          v[r.at("Mail Type ID")] = std::int64_t{2};
          v[r.at("Delivery Status")] = std::int64_t{rng_.chance(0.98) ? 2 : 1};
          v[r.at("Encryption")] = std::int64_t{rng_.chance(0.7) ? 2 : 1};
          v[r.at("Record Type")] = std::int64_t{1};
          v[r.at("Server Name")] = std::string("MAIL01");
          batch.add(v);
        }
      }
    }
    batch.close();
  }

  // ------------------------------------------------------------------------------------------
  // Report files that the job server would have left in the users' folders.

  // Report tasks: every person who signs on has a few, the first always the calls by
  // chargee that the report pages lead to first, the others of the record types the
  // person's profile offers. They draw from a generator of their own, so that every other
  // row stays as the seed makes it.
  void report_tasks() {
    Random rng(o_.seed ^ 0x5EC0DE7A5C0FFEEull);
    std::map<std::string, std::vector<std::string>> notified;  // persons told, by organisation
    for (const Record& r : db_.query("SELECT [Person ID], [Organisation ID] FROM [Person] "
                                     "WHERE [Receive Task Completion Status Notification] <> 0 "
                                     "ORDER BY [Person ID]"))
      notified[r.text("Organisation ID")].push_back(r.text("Person ID"));
    Transaction tx(db_);
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const Role role = role_of(static_cast<int>(i));
      if (role.object_class == kContactClass) continue;
      const Person& p = persons_[i];
      const bool calls_only = role.profile == restricted_profile_;
      std::vector<const DemoTask*> tasks = {&kDemoTasks[0]};
      const std::int64_t more = rng.between(1, 3);
      for (std::int64_t n = 0; n < more; ++n) {
        const DemoTask& task = rng.pick(kDemoTasks);
        if (calls_only && !task.calls) continue;
        if (std::find(tasks.begin(), tasks.end(), &task) == tasks.end()) tasks.push_back(&task);
      }
      // The first users have every task their profile offers, each with a job server and enabled,
      // so that their archives show a report of every kind and format.
      const bool first_run = has_first_run(i) && p.charged;
      if (first_run) {
        tasks.clear();
        for (const DemoTask& task : kDemoTasks)
          if (!calls_only || task.calls) tasks.push_back(&task);
      }
      // The suite administrator belongs to no organisation, and so do that person's tasks.
      const std::string organisation = role.app_admin ? std::string() : p.org_id;
      const Value organisation_id = organisation.empty() ? Value{null} : Value{organisation};
      const std::vector<std::string>& colleagues = notified[organisation];
      for (const DemoTask* task : tasks) {
        Value server = rng.chance(0.8) ? Value{rng.pick(job_server_ids_)} : Value{null};
        if (first_run && std::holds_alternative<Null>(server)) server = job_server_ids_.front();
        const bool mail = !colleagues.empty() && rng.chance(0.5);
        const Value operator_id = mail ? Value{rng.pick(colleagues)} : Value{null};
        const std::string task_id = rng.id();
        insert("Task",
               {"Task ID", "Object Class ID", "Person ID", "Organisation ID", "Common Name", "Description", "Disable",
                "Target Job Server ID", "Notify Level E-mail", "Notify E-mail Operator ID", "Notify Level Pager",
                "Notify Level Netsend", "Notify Level Event Log", "Additional Parameters"},
               {task_id, task->class_id, p.id, organisation_id, std::string(task->name), std::string(task->description),
                std::int64_t{rng.chance(0.1) && !first_run ? 1 : 0}, server, std::int64_t{mail ? 3 : 0}, operator_id,
                std::int64_t{0}, std::int64_t{0}, std::int64_t{rng.chance(0.3) ? 2 : 0}, demo_settings_text(*task)});
        // A task with a job server runs every morning; the tasks of the first users also run once,
        // at the moment the data is made for, so that a runner fills their archives with real
        // reports as soon as it looks (demo-data runs one itself).
        if (std::holds_alternative<Null>(server)) continue;
        const std::vector<Value> key = {task->class_id, task_id, p.id, organisation_id};
        schedule(key, "Every morning", kDaily, morning_start(), next_morning());
        if (first_run) schedule(key, "Once, to begin with", kOnce, now_, zero_day());
      }
    }
    tx.commit();
  }

  // The schedule shapes of the demonstration tasks, as the schedule pages store them.
  static constexpr std::int64_t kOnce = 1;
  static constexpr std::int64_t kDaily = 4;
  static constexpr std::size_t kUsersWithFirstRun = 5;
  // The first persons' tasks run when the data is made: their archives hold the reports of those
  // runs rather than the made-up files of the others.
  static bool has_first_run(std::size_t person) { return person < kUsersWithFirstRun; }

  // The last 06:30 up to now, when the morning schedules begin: a schedule is not made to begin
  // after the moment the data is made for.
  DateTime morning_start() const {
    const DateTime today = today_.add_seconds(6 * 3600 + 30 * 60);
    return today <= now_ ? today : today.add_days(-1);
  }
  // The next 06:30 after now.
  DateTime next_morning() const { return morning_start().add_days(1); }
  // The date-time 0, which stands for no next run (a one-time schedule has none).
  static DateTime zero_day() { return DateTime::from_parts(1899, 12, 30); }

  void schedule(const std::vector<Value>& task_key, std::string_view name, std::int64_t type, const DateTime& start,
                const DateTime& next_run) {
    std::vector<Value> row = task_key;
    for (Value value : std::vector<Value>{rng_schedules_.id(), std::string(name), std::int64_t{0}, type,
                                          std::int64_t{type == kOnce ? 0 : 1}, std::int64_t{1}, start,
                                          DateTime::from_parts(9999, 12, 31), next_run, now_})
      row.push_back(std::move(value));
    insert("Task Schedule",
           {"Object Class ID", "Task ID", "Person ID", "Organisation ID", "Task Schedule ID", "Common Name", "Disable",
            "Frequency Type", "Frequency Interval", "Frequency Subday Type", "Active Start Date and Time",
            "Active End Date and Time", "Next Run Date and Time", "Modified"},
           row);
  }

  void report_files() {
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const Person& p = persons_[i];
      if (!p.charged || has_first_run(i)) continue;
      std::filesystem::path base = folder_ / "WebRpts" / p.org_id / p.id;
      write_reports(p, base / "Current", static_cast<int>(rng_.between(2, 6)), 6);
      write_reports(p, base / "Archive", static_cast<int>(rng_.between(4, 14)), 120);
    }
  }

  void write_reports(const Person& p, const std::filesystem::path& folder, int count, int max_age) {
    std::filesystem::create_directories(folder);
    for (int n = 0; n < count; ++n) {
      const ReportKind& kind = rng_.pick(kReportKinds);
      const ReportTitle& title = kind.titles[static_cast<std::size_t>(rng_.below(3))];
      std::int64_t age = rng_.below(max_age + 1);
      DateTime made = today_.add_days(-age).add_seconds(5 * 3600 + rng_.below(3 * 3600));
      if (made > now_) made = now_;
      std::string file_title(title.title);
      std::replace(file_title.begin(), file_title.end(), ' ', '_');
      sv ext = rng_.pick(std::array<sv, 2>{"csv", "htm"});
      // The archive shows the part between the first "_" and the first "." as the title:
      // the report's title and date, with a running number only where two would clash.
      std::string stem = std::string(kind.prefix) + std::string(kind.class_id) + "_" + file_title + "_" +
                         made.format("yyyy-mm-dd");
      std::filesystem::path file = folder / (stem + "." + std::string(ext));
      if (std::filesystem::exists(file)) file = folder / (stem + "_" + std::to_string(n + 1) + "." + std::string(ext));
      // Each file takes a fixed number of draws from the main generator (ten for a page, 24 for a
      // CSV), so that the names and times of the files after it stay as the seed makes them; the
      // draws seed the generator of the file's figures.
      std::uint64_t seed = 0;
      for (int k = 0; k < (ext == "htm" ? 10 : 24); ++k) seed = (seed ^ rng_.next()) * 0x100000001B3ull;
      Random figures(seed);
      const MadeUpReport report = made_up_report(p, kind, title, made, figures);
      {
        std::ofstream out(file, std::ios::binary);
        out << (ext == "htm" ? report_page(report) : report_csv(report));
      }
      set_file_time(file, made);
    }
  }

  // A made-up report: a row per group, and the grand total that is their sum.
  struct ReportLine {
    std::string label;
    std::int64_t count = 0, measure = 0, cents = 0;
  };
  struct MadeUpReport {
    const ReportKind* kind = nullptr;
    const ReportTitle* title = nullptr;
    std::string organisation, prepared_for;
    DateTime from, to, made;  // the period's first and last day, and when the file was made
    std::vector<ReportLine> rows;
    ReportLine total;
  };

  // A group of a made-up report: its name, how many persons' records it holds and over how many
  // working days (a weekend day counts for little).
  struct ReportGroup {
    std::string label;
    double persons = 0, days = 0;
  };

  // A monthly report: the figures are those of the calendar month before the file was made.
  MadeUpReport made_up_report(const Person& p, const ReportKind& kind, const ReportTitle& title, const DateTime& made,
                              Random& rng) const {
    MadeUpReport report;
    report.kind = &kind;
    report.title = &title;
    report.organisation = orgs_[static_cast<std::size_t>(p.org)].name;
    report.prepared_for = p.common_name;
    report.made = made;
    const DateTime first_of_month = DateTime::from_parts(made.year(), made.month(), 1);
    report.from = first_of_month.add_months(-1);
    report.to = first_of_month.add_days(-1);
    double working_days = 0;
    int weeks = 0;
    for (DateTime day = report.from; day <= report.to; day = day.add_days(1)) {
      working_days += weekday_factor(day);
      if (day.weekday() == 2) ++weeks;  // the file server is scanned every Monday night
    }
    const RecordFigures& f = kind.figures;
    for (const ReportGroup& g : report_groups(p, title.rows, report.from, report.to, working_days, rng)) {
      ReportLine line{g.label};
      const double activity = 0.7 + 0.6 * rng.uniform();
      const double records = f.snapshot ? f.per_day * g.persons : f.per_day * o_.calls_per_day * g.persons * g.days;
      // A small count is drawn as records come, so that a quiet day now and then has one.
      const double mean = records * activity;
      line.count = mean < 30 ? rng.poisson(mean) : std::llround(mean);
      line.measure =
          std::llround(static_cast<double>(line.count) * f.measure_per_record * (0.85 + 0.3 * rng.uniform()));
      const double cost = f.snapshot
                              ? static_cast<double>(line.measure) / 100.0 * f.cost_per_record * weeks
                              : static_cast<double>(line.count) * f.cost_per_record * (0.8 + 0.4 * rng.uniform());
      line.cents = std::llround(cost * 100.0);
      report.rows.push_back(std::move(line));
    }
    if (title.order != RowOrder::as_listed) {
      const bool by_cost = title.order == RowOrder::by_cost;
      std::stable_sort(report.rows.begin(), report.rows.end(), [by_cost](const ReportLine& a, const ReportLine& b) {
        return by_cost ? a.cents > b.cents : a.count > b.count;
      });
      if (report.rows.size() > kTopRows) report.rows.resize(kTopRows);
    }
    report.total.label = "Grand Total";
    for (const ReportLine& line : report.rows) {
      report.total.count += line.count;
      report.total.measure += line.measure;
      report.total.cents += line.cents;
    }
    return report;
  }

  // The groups a made-up report's title names. A by-chargee report and the reports of one person's
  // records (ungrouped, top lists) cover the owner, or the owner and the persons the owner manages;
  // the other groupings cover the owner's organisation.
  std::vector<ReportGroup> report_groups(const Person& p, ReportRows rows, const DateTime& from, const DateTime& to,
                                         double working_days, Random& rng) const {
    std::vector<const Person*> team = {&p};
    if (auto it = team_.find(p.id); it != team_.end()) team.insert(team.end(), it->second.begin(), it->second.end());
    const double own = static_cast<double>(team.size());
    std::vector<ReportGroup> groups;
    switch (rows) {
      case ReportRows::chargee:
        for (const Person* member : team) groups.push_back({member->common_name, 1.0, working_days});
        std::sort(groups.begin(), groups.end(),
                  [](const ReportGroup& a, const ReportGroup& b) { return a.label < b.label; });
        break;
      case ReportRows::location:
        for (std::size_t l = 0; l < orgs_[static_cast<std::size_t>(p.org)].locations.size(); ++l)
          groups.push_back({std::string(kLocations[l].name),
                            colleagues(p, [l](const Person& q) { return q.location == static_cast<int>(l); }),
                            working_days});
        break;
      case ReportRows::cost_center:
        for (std::size_t c = 0; c < kCostCenters.size(); ++c)
          groups.push_back({std::string(kCostCenters[c].name),
                            colleagues(p,
                                       [c](const Person& q) {
                                         return kUnits[static_cast<std::size_t>(q.unit)].cost_center ==
                                                static_cast<int>(c);
                                       }),
                            working_days});
        break;
      case ReportRows::device: {
        // The print queues the organisation's persons print to, named as their print jobs name them.
        std::map<std::string, double> queues;
        for (const Person& q : persons_)
          if (q.charged && q.org == p.org) queues[print_queue(q)] += 1.0;
        for (const auto& [queue, persons] : queues) groups.push_back({queue, persons, working_days});
        break;
      }
      case ReportRows::number:
        for (const PartnerDef& partner : kPartners)
          groups.push_back({std::string(partner.number) + " (" + std::string(partner.company) + ")",
                            own * (0.01 + 0.07 * rng.uniform()), working_days});
        break;
      case ReportRows::site:
        for (const SiteDef& site : kSites)
          groups.push_back({std::string(site.host), own * (0.02 + 0.1 * rng.uniform()), working_days});
        break;
      case ReportRows::day:
        for (DateTime day = from; day <= to; day = day.add_days(1))
          groups.push_back({day.format("yyyy-mm-dd"), own, weekday_factor(day)});
        break;
      case ReportRows::folder:
        for (const auto& [share, part] : kFileShares) groups.push_back({std::string(share), own * part, working_days});
        break;
    }
    return groups;
  }

  // How many of the persons with usage records in the owner's organisation a group holds.
  template <typename InGroup>
  double colleagues(const Person& p, InGroup in_group) const {
    double n = 0;
    for (const Person& q : persons_)
      if (q.charged && q.org == p.org && in_group(q)) n += 1.0;
    return n;
  }

  static std::string measure_text(const MadeUpReport& r, std::int64_t measure, bool separators) {
    switch (r.kind->figures.measure_kind) {
      case MeasureKind::seconds:
        return duration_text(measure);
      case MeasureKind::hundredths:
        return hundredths_text(measure, separators);
      case MeasureKind::count:
        break;
    }
    return whole_text(measure, separators);
  }

  // The CSV of a made-up report: UTF-8 with a byte-order mark, so that a spreadsheet reads the
  // names right; a header row, the groups and the grand total.
  static std::string report_csv(const MadeUpReport& r) {
    const RecordFigures& f = r.kind->figures;
    std::string out = "\xEF\xBB\xBF" + csv_text(r.title->group_column) + "," + csv_text(f.count_column) + "," +
                      csv_text(f.measure_column) + "," + csv_text("Cost") + "\r\n";
    std::vector<const ReportLine*> lines;
    for (const ReportLine& line : r.rows) lines.push_back(&line);
    lines.push_back(&r.total);
    for (const ReportLine* line : lines)
      out += csv_text(line->label) + "," + whole_text(line->count, false) + "," +
             measure_text(r, line->measure, false) + "," + hundredths_text(line->cents, false) + "\r\n";
    return out;
  }

  // The page of a made-up report: one styled, self-contained page with the title, the period, the
  // person it was made for, and the table with its grand total.
  static std::string report_page(const MadeUpReport& r) {
    const RecordFigures& f = r.kind->figures;
    const std::string title = html_text(r.title->title);
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                      "</title>\n<style>" + std::string(kMadeUpStyle) + "</style>\n</head>\n<body>\n";
    out += "<div class=\"report-header\">\n<h1>" + title + "</h1>\n<p>" + html_text(r.organisation) + "</p>\n";
    out += "<p>Period: " + r.from.format("d mmmm yyyy") + " to " + r.to.format("d mmmm yyyy") + "</p>\n";
    out += "<p>Prepared for: " + html_text(r.prepared_for) + "</p>\n";
    out += "<p>Made: " + r.made.format("d mmmm yyyy hh:nn") + "</p>\n</div>\n";
    out += "<table>\n<thead><tr><th scope=\"col\">" + html_text(r.title->group_column) + "</th>";
    for (sv column : {f.count_column, f.measure_column, sv("Cost")})
      out += "<th scope=\"col\" class=\"num\">" + html_text(column) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    auto row = [&](const ReportLine& line, sv css) {
      out += "<tr" + (css.empty() ? std::string() : " class=\"" + std::string(css) + "\"") + "><th scope=\"row\">" +
             html_text(line.label) + "</th><td class=\"num\">" + whole_text(line.count, true) +
             "</td><td class=\"num\">" + measure_text(r, line.measure, true) + "</td><td class=\"num\">" +
             hundredths_text(line.cents, true) + "</td></tr>\n";
    };
    for (const ReportLine& line : r.rows) row(line, "");
    out += "</tbody>\n<tfoot>\n";
    row(r.total, "grand-total");
    out += "</tfoot>\n</table>\n</body>\n</html>\n";
    return out;
  }

  // The archive reads a file's age from its time; Linux cannot set a creation time, so the
  // modification and access times carry it.
  static void set_file_time(const std::filesystem::path& file, const DateTime& when) {
    std::tm tm{};
    tm.tm_year = when.year() - 1900;
    tm.tm_mon = static_cast<int>(when.month()) - 1;
    tm.tm_mday = static_cast<int>(when.day());
    tm.tm_hour = when.hour();
    tm.tm_min = when.minute();
    tm.tm_sec = when.second();
    tm.tm_isdst = -1;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, file.c_str(), times, 0);
  }

  Db& db_;
  const DemoOptions& o_;
  std::filesystem::path folder_;
  Random rng_;
  DateTime now_, today_;
  std::vector<Org> orgs_;
  std::vector<Person> persons_;
  std::vector<std::string> logons_;
  std::map<std::pair<std::size_t, std::size_t>, std::string> unit_manager_;
  // The persons each manager manages, by the manager's identifier.
  std::map<std::string, std::vector<const Person*>> team_;
  std::string full_profile_, standard_profile_, restricted_profile_;
  std::vector<std::string> job_server_ids_;
  // The schedules' identifiers come from a generator of their own, so that the tasks stay as
  // the seed makes them.
  Random rng_schedules_{0x5C4ED01E5ull};
  std::vector<DemoUser> users_;
};

}  // namespace

std::vector<DemoUser> make_demo_data(Db& db, const DemoOptions& options,
                                     const std::filesystem::path& app_folder) {
  return DemoBuilder(db, options, app_folder).run();
}

}  // namespace corvane::data
