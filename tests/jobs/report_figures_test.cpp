// The figures of a report beside its tables, built on both backends: the charts and
// cross-tabs of the report header and footer against the records counted straight from the
// fixture, the layout of each level from its sections and the task's Sections settings, and
// the header's statement of the period and the selections in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/codes.h"
#include "data/ids.h"
#include "data/schema.h"
#include "jobs/report_builder.h"
#include "jobs/runner.h"
#include "settings/group_selection.h"
#include "settings/operators.h"
#include "settings/setting_keys.h"
#include "settings/settings_text.h"
#include "tests/data/test_db.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;
using settings::SectionId;

const std::string kOrg = "{0A000000-0000-0000-0000-000000000001}";
const std::string kOtherOrg = "{0A000000-0000-0000-0000-000000000002}";
const std::string kOslo = "{0E000000-0000-0000-0000-000000000001}";
const std::string kBergen = "{0E000000-0000-0000-0000-000000000002}";
const std::string kStranger = "{0B000000-0000-0000-0000-000000000099}";

// Twelve chargees, so that a chart of them has more than its ten largest; the first six in
// Oslo, the rest in Bergen.
const std::vector<std::string> kNames = {"Ada Lovelace",  "Alan Turing",   "Barbara Liskov", "Charles Babbage",
                                         "Donald Knuth",  "Edsger Dijkstra", "Frances Allen", "Grace Hopper",
                                         "John Backus",   "Ken Thompson",  "Margaret Hamilton", "Niklaus Wirth"};
std::string person_id(std::size_t i) {
  return "{0B000000-0000-0000-0000-0000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "}";
}

// The period: Monday 16 November 2026 to Monday 4 January 2027, fifty days over eight ISO
// weeks (2026 has a 53rd) and three months.
const DateTime kFirstDay = DateTime::from_parts(2026, 11, 16);
constexpr int kDays = 50;
const std::string kPeriod = "Between 2026-11-16 00:00:00 and 2027-01-04 23:59:59";
const std::vector<std::string> kWeeks = {"2026-W47", "2026-W48", "2026-W49", "2026-W50",
                                         "2026-W51", "2026-W52", "2026-W53", "2027-W01"};

constexpr std::string_view kClass = "15011500";
const std::string kTemplateFile = "cdr150001Figures.rpt";

// Calls by location and chargee, with a bar of the chargees and trends per week and month in
// the report header, and a cross-tab of chargee by direction and a map in the footer.
constexpr std::string_view kTemplate = R"json({
  "title": "Calls by Location",
  "source": "Call_Detail_Record",
  "sections": [
    {"area": "RH", "name": "Section1", "text": "Title"},
    {"area": "RH", "name": "Section2", "text": "CHART", "newPageAfter": true,
     "chart": {"kind": "bar", "category": "{Chargee}",
               "value": "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})"}},
    {"area": "RH", "name": "Section3", "text": "CHART",
     "chart": {"kind": "trend", "period": "week", "value": "Sum ({Call_Detail_Record.Chargee Indicator Charge})"}},
    {"area": "RH", "name": "Section4", "text": "CHART", "shown": false,
     "chart": {"kind": "line", "value": "Count ({Call_Detail_Record.Row ID})"}},
    {"area": "GH", "group": 1, "name": "GH1a", "keepTogether": true},
    {"area": "GH", "group": 2, "name": "GH2a"},
    {"area": "D", "name": "Section5", "shown": false, "columns": [
      {"field": "{Call_Detail_Record.Chargee Indicator Charge}", "caption": "Cost", "width": 10, "format": "money"}]},
    {"area": "GF", "group": 2, "name": "GF2a", "shown": false},
    {"area": "GF", "group": 1, "name": "GF1a", "newPageAfter": true},
    {"area": "RF", "name": "Section6", "totals": ["Sum ({Call_Detail_Record.Chargee Indicator Charge})"]},
    {"area": "RF", "name": "Section7", "text": "CROSS-TAB",
     "crossTab": {"rows": "{Chargee}", "columns": "{Call_Detail_Record.Direction}",
                  "value": "Sum ({Call_Detail_Record.Chargee Indicator Charge})"}},
    {"area": "RF", "name": "Section8", "text": "MAP",
     "map": {"field": "{Call_Detail_Record.Destination Country}", "value": "Count ({Call_Detail_Record.Row ID})"}},
    {"area": "RF", "name": "Section9", "text": "CHART",
     "chart": {"kind": "trend", "period": "month", "value": "Sum ({Call_Detail_Record.Chargee Indicator Charge})"}}
  ],
  "groups": [
    {"field": "{Location}", "caption": "Location",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Location})"]},
    {"field": "{Chargee}", "caption": "Chargee",
     "summaries": ["Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})"]}
  ]
})json";

constexpr std::string_view kChargeeSum = "Sum ({Call_Detail_Record.Chargee Indicator Charge}, {Chargee})";

// Calls by direction and chargee: a chargee stands under each direction they called in, and
// is one chargee of the chart.
constexpr std::string_view kDirectionClass = "15012315";
const std::string kDirectionFile = "cdr231501Direction.rpt";
constexpr std::string_view kDirectionTemplate = R"json({
  "sections": [
    {"area": "RH", "name": "Section1", "chart": {"kind": "pie", "category": "{Chargee}",
      "value": "Count ({Call_Detail_Record.Row ID})"}}],
  "groups": [
    {"field": "{Call_Detail_Record.Direction}", "caption": "Direction",
     "summaries": ["Count ({Call_Detail_Record.Row ID}, {Call_Detail_Record.Direction})"]},
    {"field": "{Chargee}", "caption": "Chargee", "summaries": ["Count ({Call_Detail_Record.Row ID}, {Chargee})"]}]
})json";

// Calls by organisation and location, for the owner's fixed selection.
constexpr std::string_view kOrganisationClass = "15010612";
const std::string kOrganisationFile = "cdr061201Organisation.rpt";
constexpr std::string_view kOrganisationTemplate = R"json({"sections": [],
  "groups": [{"field": "{Organisation}", "caption": "Organisation"}, {"field": "{Location}", "caption": "Location"}]})json";

std::string body_of(std::initializer_list<std::pair<std::string_view, std::string_view>> lines) {
  std::string body;
  for (const auto& [key, value] : lines) settings::append_setting(body, key, value);
  return body;
}

// A block of the top-N page: the level alone, or its top N.
std::string top_n_block(std::string_view level, std::string_view n = {}, bool others = false) {
  std::string text;
  settings::append_block_line(text, level);
  if (n.empty()) return text;
  settings::append_setting(text, settings::kApplyKey, "1", 2);
  settings::append_setting(text, settings::kOperatorKey, settings::kTopN, 2);
  settings::append_setting(text, settings::kSortFieldKey, kChargeeSum, 2);
  settings::append_setting(text, settings::kSortNKey, n, 2);
  if (others) settings::append_setting(text, settings::kOthersKey, "1", 2);
  return text;
}

const Chart& chart_at(const std::vector<Figure>& figures, std::size_t i) {
  return std::get<Chart>(figures.at(i).content);
}

class ReportFigures : public ::testing::TestWithParam<Backend> {
 protected:
  ReportFigures() : database_(GetParam()) {
    data::init_schema(*db());
    app_folder_ = std::filesystem::temp_directory_path() / ("corvane-figures-" + data::fnNewId().substr(1, 8));
    const std::filesystem::path folder = app_folder_ / "Resources" / "CRpt";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / kTemplateFile) << kTemplate;
    std::ofstream(folder / kDirectionFile) << kDirectionTemplate;
    std::ofstream(folder / kOrganisationFile) << kOrganisationTemplate;

    db()->execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?), (?, ?)",
                  {kOrg, "Brix Nordic", kOtherOrg, "Elsewhere"});
    db()->execute("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?), (?, ?, ?)",
                  {kOslo, kOrg, "Oslo", kBergen, kOrg, "Bergen"});
    for (std::size_t i = 0; i < kNames.size(); ++i)
      db()->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Common Name]) "
                    "VALUES (?, ?, ?, ?)",
                    {person_id(i), kOrg, i < 6 ? kOslo : kBergen, kNames[i]});
    db()->execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Common Name]) VALUES (?, ?, 'Stranger')",
                  {kStranger, kOtherOrg});
    // Sixty calls: forty days of the period have calls and ten have none; each chargee has a
    // total of their own; a third of the calls are inbound.
    for (int i = 0; i < 60; ++i) {
      const int spread = (i * 7) % 40;
      const int day = spread < 30 ? spread : spread + 10;  // days 30 to 39 have no calls
      add_call(person_id(static_cast<std::size_t>(i) % kNames.size()), kOrg,
               kFirstDay.add_days(day).add_seconds(3600 * (8 + i % 9)), 0.25 * ((i * 37) % 101) + 0.5 * (i % 12),
               i % 3 == 0 ? 2 : 1);
    }
    // Outside the period, and another organisation's.
    add_call(person_id(0), kOrg, kFirstDay.add_days(-1), 500, 1);
    add_call(person_id(0), kOrg, kFirstDay.add_days(kDays), 500, 1);
    add_call(kStranger, kOtherOrg, kFirstDay.add_days(3), 700, 1);
  }
  ~ReportFigures() override {
    std::error_code ignored;
    std::filesystem::remove_all(app_folder_, ignored);
  }

  data::Database::Lease db() { return database_.pool().lease(); }

  void add_call(const std::string& person, const std::string& org, const DateTime& when, double charge,
                int direction) {
    db()->execute("INSERT INTO [Call Detail Record] ([Organisation ID], [Chargee Indicator Linked Person], "
                  "[Date/Time Origination], [Chargee Indicator Charge], [Direction]) VALUES (?, ?, ?, ?, ?)",
                  {org, person, when, charge, std::int64_t{direction}});
  }

  BuiltReport build(const std::vector<std::pair<SectionId, std::string>>& sections = {},
                    std::string_view class_id = kClass, const std::string& file = kTemplateFile,
                    bool restricted = false) {
    settings::SettingsText text;
    text.set_body(SectionId::template_style, body_of({{"Template Style", "ID:" + file}}));
    text.set_body(SectionId::date, body_of({{"Date/Time Origination", kPeriod}}));
    for (const auto& [id, body] : sections) text.set_body(id, body);
    ReportRequest r;
    r.task = {*reports::parse_class_id(class_id), "{0D000000-0000-0000-0000-000000000001}"};
    r.task_name = "Calls of the period";
    r.settings_text = text.text(class_id);
    r.owner = load_owner(*db(), person_id(0));
    if (restricted) {
      // A profile that restricts the owner's grouping to their own part of the organisation.
      r.owner.profile_configuration.assign(data::kProfileFlagGroupingRestriction, '0');
      r.owner.profile_configuration.back() = '1';
    }
    r.run_day = DateTime::from_parts(2027, 1, 5, 6, 30);
    r.app_folder = app_folder_;
    r.currency = "EUR";
    return build_report(database_.pool(), r);
  }

  // The organisation's calls of the period, counted straight from the records.
  struct Record {
    std::string name;
    std::string location;
    int day = 0;  // from the period's first
    double charge = 0;
    int direction = 0;
  };
  std::vector<Record> records() {
    std::vector<Record> result;
    for (const data::Record& row : db()->query(
             "SELECT [Person].[Common Name] AS [P], [Location].[Common Name] AS [L], [Date/Time Origination] AS [D], "
             "[Chargee Indicator Charge] AS [C], [Direction] AS [R] FROM [Call Detail Record] "
             "INNER JOIN [Person] ON [Person].[Person ID] = [Call Detail Record].[Chargee Indicator Linked Person] "
             "INNER JOIN [Location] ON [Location].[Location ID] = [Person].[Location ID] "
             "WHERE [Call Detail Record].[Organisation ID] = ? AND [Date/Time Origination] BETWEEN ? AND ?",
             {kOrg, kFirstDay, kFirstDay.add_days(kDays).add_seconds(-1)})) {
      const int day = static_cast<int>((row.date("D")->date_only().seconds() - kFirstDay.seconds()) / 86400);
      result.push_back({row.text("P"), row.text("L"), day, row.real("C"), static_cast<int>(row.integer("R"))});
    }
    return result;
  }

  data::testing::TestDatabase database_;
  std::filesystem::path app_folder_;
};

// The chart's points as (label, value), for comparing with what the test works out.
using Points = std::vector<std::pair<std::string, double>>;
void expect_points(const Chart& chart, const Points& expected) {
  ASSERT_EQ(chart.points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(chart.points[i].label, expected[i].first) << i;
    EXPECT_NEAR(chart.points[i].value, expected[i].second, 1e-6) << expected[i].first;
  }
}

// The ten largest of some totals by name, largest first, and "Others" for the rest and for
// what is folded already.
Points largest_ten(const std::map<std::string, double>& totals, double folded = 0, bool any_folded = false) {
  Points sorted(totals.begin(), totals.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  Points points(sorted.begin(), sorted.begin() + std::min<std::ptrdiff_t>(10, std::ssize(sorted)));
  for (std::size_t i = 10; i < sorted.size(); ++i) folded += sorted[i].second, any_folded = true;
  if (any_folded) points.emplace_back("Others", folded);
  return points;
}

TEST_P(ReportFigures, TheBarShowsTheTenLargestChargeesAndOthersAsTheReportShowsThem) {
  std::map<std::string, double> totals;
  std::map<std::string, std::map<std::string, double>> by_location;
  for (const Record& record : records()) {
    totals[record.name] += record.charge;
    by_location[record.location][record.name] += record.charge;
  }
  ASSERT_EQ(totals.size(), 12u);
  // With a top-N setting of two chargees per location the chart shows the chargees the report
  // shows; the rest are folded into the report's "OTHERS" and the chart's "Others", or left out.
  std::map<std::string, double> top_two;
  double rest = 0;
  for (const auto& [location, chargees] : by_location) {
    Points sorted(chargees.begin(), chargees.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < sorted.size(); ++i) (i < 2 ? top_two[sorted[i].first] : rest) += sorted[i].second;
  }
  struct Case {
    const char* what;
    std::string top_n;
    Points expected;
  };
  const Case cases[] = {
      {"all chargees", "", largest_ten(totals)},
      {"the top two of each location and the others",
       top_n_block("Location") + top_n_block("Chargee", "2", true), largest_ten(top_two, rest, true)},
      {"the top two of each location", top_n_block("Location") + top_n_block("Chargee", "2"), largest_ten(top_two)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BuiltReport built = build({{SectionId::top_n_sort, c.top_n}});
    ASSERT_EQ(built.document.header_figures.size(), 2u);  // the daily trend's section is hidden
    const Chart& bar = chart_at(built.document.header_figures, 0);
    EXPECT_EQ(bar.kind, ChartKind::bar);
    EXPECT_EQ(bar.title, "Total Cost by Chargee");
    EXPECT_EQ(bar.category_caption, "Chargee");
    EXPECT_EQ(bar.value_caption, "Total Cost");
    EXPECT_EQ(bar.format, CellFormat::money);
    EXPECT_TRUE(built.document.header_figures[0].new_page_after);
    expect_points(bar, c.expected);
  }
}

// A chargee under two directions is one chargee of the chart.
TEST_P(ReportFigures, AChartOfAnInnerLevelMergesItsGroupsAcrossTheirParents) {
  std::map<std::string, double> counts;
  for (const Record& record : records()) counts[record.name] += 1;
  const BuiltReport built = build({}, kDirectionClass, kDirectionFile);
  ASSERT_EQ(built.document.header_figures.size(), 1u);
  const Chart& pie = chart_at(built.document.header_figures, 0);
  EXPECT_EQ(pie.kind, ChartKind::pie);
  EXPECT_EQ(pie.format, CellFormat::integer);
  expect_points(pie, largest_ten(counts));
}

// Each trend has every period of the report's period, in time order, with nothing where no
// call was made.
TEST_P(ReportFigures, ATrendHasEveryPeriodOfTheReportsPeriodInTimeOrder) {
  std::vector<double> per_day(kDays), per_count(kDays);
  for (const Record& record : records()) {
    per_day.at(static_cast<std::size_t>(record.day)) += record.charge;
    per_count.at(static_cast<std::size_t>(record.day)) += 1;
  }
  Points counts, weeks, months = {{"2026-11", 0}, {"2026-12", 0}, {"2027-01", 0}};
  for (const std::string& week : kWeeks) weeks.emplace_back(week, 0);
  for (std::size_t day = 0; day < kDays; ++day) {
    counts.emplace_back(kFirstDay.add_days(static_cast<std::int64_t>(day)).iso().substr(0, 10), per_count[day]);
    weeks[day / 7].second += per_day[day];  // the period begins on a Monday
    months[day < 15 ? 0 : day < 46 ? 1 : 2].second += per_day[day];
  }
  ASSERT_GT(std::count(per_count.begin(), per_count.end(), 0.0), 0) << "the fixture has days without calls";

  const BuiltReport built = build({{SectionId::sections, body_of({{"Section4", "1000"}})}});
  const ReportDocument& document = built.document;
  ASSERT_EQ(document.header_figures.size(), 3u);
  const Chart& week = chart_at(document.header_figures, 1);
  EXPECT_EQ(week.kind, ChartKind::trend);
  EXPECT_EQ(week.title, "Total Cost per week");
  EXPECT_EQ(week.category_caption, "Week");
  expect_points(week, weeks);
  const Chart& day = chart_at(document.header_figures, 2);
  EXPECT_EQ(day.category_caption, "Day");
  EXPECT_EQ(day.title, "Records per day");
  expect_points(day, counts);
  ASSERT_EQ(document.footer_figures.size(), 3u);
  const Chart& month = chart_at(document.footer_figures, 2);
  EXPECT_EQ(month.category_caption, "Month");
  expect_points(month, months);

  // A summary report reads its trends from its own query, grouped by day as well; with the
  // details shown they come from a query of their own, and say the same.
  const BuiltReport detailed =
      build({{SectionId::sections, body_of({{"Section4", "1000"}, {"Section5", "1000"}})}});
  ASSERT_FALSE(detailed.document.columns.empty());
  expect_points(chart_at(detailed.document.header_figures, 1), weeks);
  expect_points(chart_at(detailed.document.header_figures, 2), counts);
  expect_points(chart_at(detailed.document.footer_figures, 2), months);
}

// A date range that reaches back to the earliest records begins at the first of them, rather
// than with a century of empty weeks.
TEST_P(ReportFigures, ATrendOverAllDatesBeginsAtTheFirstRecord) {
  const BuiltReport built = build({{SectionId::date, body_of({{"Date/Time Origination", "All Dates To Yesterday"}})}});
  const ReportDocument& document = built.document;
  EXPECT_EQ(document.header_lines.at(2), "Period: up to 2027-01-04");
  const Chart& week = chart_at(document.header_figures, 1);
  ASSERT_EQ(week.points.size(), kWeeks.size() + 1);
  EXPECT_EQ(week.points.front().label, "2026-W46");  // Sunday 15 November, the day before the period above
  EXPECT_NEAR(week.points.front().value, 500, 1e-9);
  EXPECT_EQ(week.points.back().label, "2027-W01");
  const Chart& month = chart_at(document.footer_figures, 2);
  ASSERT_EQ(month.points.size(), 3u);
  EXPECT_EQ(month.points.front().label, "2026-11");
}

TEST_P(ReportFigures, TheCrossTabHoldsTheSumOfEachChargeeAndDirectionWithItsTotals) {
  std::map<std::string, std::map<std::string, double>> expected;
  std::map<std::string, double> rows, columns;
  double total = 0;
  const std::map<int, std::string> directions = {{1, "Outbound"}, {2, "Inbound"}};
  for (const Record& record : records()) {
    expected[record.name][directions.at(record.direction)] += record.charge;
    rows[record.name] += record.charge;
    columns[directions.at(record.direction)] += record.charge;
    total += record.charge;
  }
  const BuiltReport built = build();
  ASSERT_EQ(built.document.footer_figures.size(), 3u);
  const CrossTab& table = std::get<CrossTab>(built.document.footer_figures[0].content);
  EXPECT_EQ(table.title, "Total Cost by Chargee and Direction");
  EXPECT_EQ(table.row_caption, "Chargee");
  EXPECT_EQ(table.column_caption, "Direction");
  EXPECT_EQ(table.rows, kNames);  // in order of their names
  EXPECT_EQ(table.columns, (std::vector<std::string>{"Inbound", "Outbound"}));
  ASSERT_EQ(table.cells.size(), table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    ASSERT_EQ(table.cells[r].size(), table.columns.size());
    EXPECT_NEAR(table.row_totals[r], rows.at(table.rows[r]), 1e-6) << table.rows[r];
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      SCOPED_TRACE(table.rows[r] + " / " + table.columns[c]);
      const auto& row = expected.at(table.rows[r]);
      const auto cell = row.find(table.columns[c]);
      ASSERT_EQ(table.cells[r][c].has_value(), cell != row.end());
      if (cell != row.end()) {
        EXPECT_NEAR(*table.cells[r][c], cell->second, 1e-6);
      }
    }
  }
  for (std::size_t c = 0; c < table.columns.size(); ++c)
    EXPECT_NEAR(table.column_totals[c], columns.at(table.columns[c]), 1e-6) << table.columns[c];
  EXPECT_NEAR(table.total, total, 1e-6);
  // The map is not drawn: the report says so in one line.
  EXPECT_EQ(std::get<std::string>(built.document.footer_figures[1].content),
            "The map of Records by Destination Country is not drawn in this report.");
  EXPECT_EQ(built.document.currency, "EUR");
}

// Each level's layout comes from its group header and footer sections, with the task's
// Sections settings over the template's own flags.
TEST_P(ReportFigures, LevelLayoutsFollowTheSectionsAndTheirSettings) {
  struct Case {
    const char* what;
    std::string sections;
    std::vector<LevelLayout> expected;  // header, footer, keep together, page before, page after
  };
  const Case cases[] = {
      {"the template's own", "",
       {{true, true, true, false, true}, {true, false, false, false, false}}},
      {"settings over them",
       body_of({{"SectionGH1", "0000"}, {"SectionGF1", "1000"}, {"SectionGH2", "1110"}, {"SectionGF2", "1001"}}),
       {{false, true, false, false, false}, {true, true, true, true, true}}},
      {"a hidden footer's page setting does not apply", body_of({{"SectionGF1", "0001"}}),
       {{true, false, true, false, false}, {true, false, false, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<LevelLayout> got = build({{SectionId::sections, c.sections}}).document.level_layouts;
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].header_shown, c.expected[i].header_shown);
      EXPECT_EQ(got[i].footer_shown, c.expected[i].footer_shown);
      EXPECT_EQ(got[i].keep_together, c.expected[i].keep_together);
      EXPECT_EQ(got[i].new_page_before, c.expected[i].new_page_before);
      EXPECT_EQ(got[i].new_page_after, c.expected[i].new_page_after);
    }
  }
}

// A hidden chart section draws nothing, and a shown one the settings hide neither.
TEST_P(ReportFigures, HiddenChartSectionsDrawNothing) {
  const BuiltReport built =
      build({{SectionId::sections, body_of({{"Section2", "0000"}, {"Section7", "0000"}, {"Section8", "0000"}})}});
  ASSERT_EQ(built.document.header_figures.size(), 1u);
  EXPECT_EQ(chart_at(built.document.header_figures, 0).kind, ChartKind::trend);
  ASSERT_EQ(built.document.footer_figures.size(), 1u);
  EXPECT_EQ(chart_at(built.document.footer_figures, 0).category_caption, "Month");
}

// The header states the period and each selection once, in words.
TEST_P(ReportFigures, TheHeaderStatesThePeriodAndTheSelectionsInWords) {
  const settings::Operator* equal = settings::find_operator("is equal to");
  const settings::Operator* one_of = settings::find_operator("is one of");
  const settings::Operator* between = settings::find_operator("is between");
  ASSERT_TRUE(equal && one_of && between);
  struct Case {
    const char* what;
    std::vector<std::pair<SectionId, std::string>> sections;
    std::string_view class_id;
    std::string file;
    std::vector<std::string> lines;  // after "Report:" and "Prepared for:"
    bool restricted = false;
  };
  const Case cases[] = {
      {"the period alone", {}, kClass, kTemplateFile, {"Period: 2026-11-16 to 2027-01-04"}},
      {"a filter on a coded field states what the report keeps",
       {{SectionId::filter, body_of({{"Direction", "{Call_Detail_Record.Direction} = 2"}})}},
       kClass,
       kTemplateFile,
       {"Period: 2026-11-16 to 2027-01-04", "Direction: not Inbound"}},
      {"a filter on an amount, by its column's caption",
       {{SectionId::filter, body_of({{"Chargee Indicator Charge", "{Call_Detail_Record.Chargee Indicator Charge} > 5"}})}},
       kClass,
       kTemplateFile,
       {"Period: 2026-11-16 to 2027-01-04", "Cost: at most 5"}},
      {"a group selection of names",
       {{SectionId::group_selection,
         settings::selection_block("Location", {one_of, {"Oslo", "Bergen"}}) + settings::empty_block("Chargee")}},
       kClass,
       kTemplateFile,
       {"Period: 2026-11-16 to 2027-01-04", "Location: Oslo, Bergen"}},
      {"a range",
       {{SectionId::group_selection,
         settings::selection_block("Location", {between, {"A", "M"}}) + settings::empty_block("Chargee")}},
       kClass,
       kTemplateFile,
       {"Period: 2026-11-16 to 2027-01-04", "Location: from A to M"}},
      {"a group selection on a coded level names its code text",
       {{SectionId::group_selection, settings::selection_block("Call_Detail_Record.Direction", {equal, {"1 - Outbound"}}) +
                                         settings::empty_block("Chargee")}},
       kDirectionClass,
       kDirectionFile,
       {"Period: 2026-11-16 to 2027-01-04", "Direction: Outbound"}},
      {"the owner's fixed organisation, once though a stored selection says the same",
       {{SectionId::group_selection, settings::selection_block("Organisation", {equal, {"Brix Nordic"}}) +
                                         settings::selection_block("Location", {equal, {"Oslo"}})}},
       kOrganisationClass,
       kOrganisationFile,
       {"Period: 2026-11-16 to 2027-01-04", "Organisation: Brix Nordic", "Location: Oslo"}},
      {"a restricted owner's fixed location takes the place of the stored one",
       {{SectionId::group_selection, settings::selection_block("Organisation", {equal, {"Brix Nordic"}}) +
                                         settings::selection_block("Location", {one_of, {"Oslo", "Bergen"}})}},
       kOrganisationClass,
       kOrganisationFile,
       {"Period: 2026-11-16 to 2027-01-04", "Organisation: Brix Nordic", "Location: Oslo"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = build(c.sections, c.class_id, c.file, c.restricted).document.header_lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Report: Calls of the period");
    EXPECT_EQ(lines[1], "Prepared for: Ada Lovelace, Brix Nordic");
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, c.lines);
  }
}

// The runner hands the configured currency to every report it builds.
TEST(ReportCurrency, IsReadFromTheReportsSectionOfTheConfiguration) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"[Reports]\nCurrency = EUR\n", "EUR"}, {"[Reports]\nCurrency = \u20AC\n", "\u20AC"}};
  for (const auto& [ini, currency] : cases) {
    SCOPED_TRACE(ini);
    EXPECT_EQ(runner_settings(data::Settings::from_text(ini), ".").currency, currency);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportFigures, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
