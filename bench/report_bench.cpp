// The monthly cost summary by chargee (the shipped "Calls by Chargee" template: organisation,
// location, chargee, details hidden, its bar chart of the chargees' cost, with a trend of the
// cost per day added) over one organisation's month of a call table, rendered to a PDF and to
// a workbook, against the bare aggregate query of the same figures, on SQLite and on
// PostgreSQL. Each run of the report reports its ratio to the bare query: the cost the report
// adds to its query.
//
// And the whole table as a detail report (the shipped "All Calls" template: one level, every
// call a row) for the suite's administrator, to PDF, CSV and XLSX, against the bare query of
// the same rows: its time, and how far the process's peak memory rose while the report was
// built and written, which must not grow with the report.
//
// The table holds a million calls; CORVANE_BENCH_CALLS sets another number, for a run by hand:
//   CORVANE_BENCH_CALLS=10000000 report_bench --benchmark_filter='Aggregate|Summary'
// measures the summary over ten million calls without the detail reports of them all.
#include <benchmark/benchmark.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "data/database.h"
#include "jobs/report_builder.h"

namespace {

using namespace corvane;

constexpr std::int64_t kDefaultCalls = 1'000'000;
constexpr int kOrganisations = 4;
constexpr int kPersons = 100;  // per organisation
constexpr int kLocations = 5;  // per organisation
constexpr int kDays = 365;
const data::DateTime kRunDay = data::DateTime::from_parts(2009, 4, 2, 6, 30);  // "Last Full Month": March

constexpr int kAdministrator = 9999;  // the number of the administrator's person
constexpr std::string_view kCountries[] = {"Norway", "Sweden", "Denmark", "Germany", "United Kingdom"};

std::string id(char kind, int n) { return bench::numbered_id(kind, n); }

// The number of calls in the table: CORVANE_BENCH_CALLS when it is a positive whole number.
std::int64_t call_count() {
  static const std::int64_t calls = [] {
    const char* text = std::getenv("CORVANE_BENCH_CALLS");
    if (text == nullptr || *text == '\0') return kDefaultCalls;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (*end == '\0' && n > 0) return static_cast<std::int64_t>(n);
    std::cerr << "CORVANE_BENCH_CALLS=" << text << " is not a number of calls; the table holds " << kDefaultCalls
              << "\n";
    return kDefaultCalls;
  }();
  return calls;
}

void fill(data::Db& db) {
  std::mt19937_64 random(7);
  data::Transaction transaction(db);
  for (int o = 0; o < kOrganisations; ++o) {
    db.execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name]) VALUES (?, ?)",
               {id('A', o), "Organisation " + std::to_string(o)});
    for (int l = 0; l < kLocations; ++l)
      db.execute("INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name]) VALUES (?, ?, ?)",
                 {id('E', o * kLocations + l), id('A', o), "Site " + std::to_string(l)});
    for (int p = 0; p < kPersons; ++p)
      db.execute("INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Common Name]) VALUES (?, ?, ?, ?)",
                 {id('B', o * kPersons + p), id('A', o), id('E', o * kLocations + p % kLocations),
                  "Person " + std::to_string(o * kPersons + p)});
  }
  // The suite's administrator, who belongs to no organisation and reports on them all.
  db.execute("INSERT INTO [Person] ([Person ID], [Common Name]) VALUES (?, 'Administrator')", {id('B', kAdministrator)});
  auto insert = db.bulk_insert("Call Detail Record", {"Organisation ID", "Chargee Indicator Linked Person",
                                                      "Date/Time Origination", "Total Duration",
                                                      "Chargee Indicator Charge", "Direction", "Number Dialled",
                                                      "Destination Country"});
  for (std::int64_t i = 0, calls = call_count(); i < calls; ++i) {
    const int o = static_cast<int>(random() % kOrganisations);
    const int p = o * kPersons + static_cast<int>(random() % kPersons);
    const auto day = static_cast<std::int64_t>(random() % kDays);
    insert->add({id('A', o), id('B', p),
                 kRunDay.date_only().add_days(-day).add_seconds(static_cast<std::int64_t>(random() % 86400)),
                 std::int64_t(random() % 3600), static_cast<double>(random() % 2000) / 100.0,
                 std::int64_t(random() % 2 + 1), "+47 " + std::to_string(20000000 + random() % 80000000),
                 std::string(kCountries[random() % std::size(kCountries)])});
  }
  insert->finish();
  transaction.commit();
}

struct Backend {
  std::unique_ptr<data::Database> database;
  std::filesystem::path folder;
};

Backend& backend(int which) {
  static Backend sqlite = [] {
    Backend b;
    b.folder = bench::temp_folder("corvane-report-bench-");
    b.database = bench::open_sqlite(b.folder);
    auto db = b.database->lease();
    // The fill is one transaction: with the connection's small page cache SQLite writes the
    // index pages it touches out again and again, and ten million calls take hours. The cache
    // is as the server has it again for the measurements.
    const std::int64_t cache = db->query_one("PRAGMA cache_size")->integer("cache_size");
    db->execute("PRAGMA cache_size = -4000000");
    fill(*db);
    db->execute("PRAGMA cache_size = " + std::to_string(cache));
    db->execute("ANALYZE");
    return b;
  }();
  if (which == 0) return sqlite;
  static Backend postgresql = [] {
    Backend b;
    b.folder = bench::temp_folder("corvane-report-bench-pg-");
    b.database = bench::open_postgresql(b.folder, "corvane_report_bench");
    if (!b.database) return b;
    auto db = b.database->lease();
    fill(*db);
    db->execute("ANALYZE");
    return b;
  }();
  return postgresql;
}

// The figures of the report straight from the records: cost, calls and duration by chargee.
constexpr std::string_view kBareQuery =
    "SELECT [Chargee Indicator Linked Person], SUM([Chargee Indicator Charge]), COUNT(*), SUM([Total Duration]) "
    "FROM [Call Detail Record] WHERE [Organisation ID] = ? AND [Date/Time Origination] BETWEEN ? AND ? "
    "GROUP BY [Chargee Indicator Linked Person]";

// The bare query once: the number of chargees it gives.
std::size_t run_bare_query(data::Db& db) {
  const auto result = db.query(kBareQuery, {id('A', 0), data::DateTime::from_parts(2009, 3, 1),
                                            data::DateTime::from_parts(2009, 3, 31, 23, 59, 59)});
  benchmark::DoNotOptimize(result);
  return result.size();
}

void BM_BareAggregateQuery(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  auto db = b.database->lease();
  std::size_t rows = 0;
  for (auto _ : state) rows = run_bare_query(*db);
  state.counters["chargees"] = static_cast<double>(rows);
  state.counters["calls"] = static_cast<double>(call_count());
}
BENCHMARK(BM_BareAggregateQuery)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The shipped "Calls by Chargee" template with a trend of the cost per day added to its report
// header after the bar chart, in an application folder of the benchmark's own.
constexpr std::string_view kSummaryTemplate = "cdr150091Calls by Chargee with Trend.rpt";

std::filesystem::path summary_app_folder(const std::filesystem::path& folder) {
  const std::filesystem::path app = folder / "app";
  const std::filesystem::path templates = app / "Resources" / "CRpt";
  if (std::filesystem::exists(templates / kSummaryTemplate)) return app;
  std::filesystem::create_directories(templates);
  std::ifstream in(std::filesystem::path(CORVANE_SOURCE_DIR) / "Resources/CRpt/cdr150001Calls by Chargee.rpt");
  nlohmann::json report = nlohmann::json::parse(in);
  report["title"] = "Monthly cost summary by chargee";
  auto& sections = report["sections"];
  const auto chart = std::find_if(sections.begin(), sections.end(),
                                  [](const nlohmann::json& section) { return section.contains("chart"); });
  const nlohmann::json trend = {
      {"area", "RH"},
      {"name", "Section9"},
      {"shown", true},
      {"keepTogether", false},
      {"newPageBefore", false},
      {"newPageAfter", false},
      {"text", "CHART trend: cost per day"},
      {"chart",
       {{"kind", "trend"}, {"period", "day"}, {"value", "Sum ({Call_Detail_Record.Chargee Indicator Charge})"}}}};
  sections.insert(chart == sections.end() ? sections.begin() : chart + 1, trend);
  std::ofstream(templates / kSummaryTemplate) << report.dump(2);
  return app;
}

// The summary of an application user of organisation 0, built from the task's settings and
// written to the format (0 PDF, 1 XLSX); its ratio to the bare query, timed beside it.
void BM_MonthlySummary(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(1)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  static constexpr std::string_view kExtensions[] = {"pdf", "xlsx"};
  const auto format = static_cast<std::size_t>(state.range(0));
  jobs::ReportRequest request;
  request.task = {*reports::parse_class_id("15011500"), id('D', 1)};
  request.task_name = "Monthly cost summary";
  request.settings_text = "[Template]\r\n\n\r\n\tTemplate Style=ID:" + std::string(kSummaryTemplate) +
                          "\r\n\r\n\n\n\r\n"
                          "[Date]\r\n\n\r\n\tDate/Time Origination=Last Full Month\r\n\r\n\n\n\r\n";
  request.owner = jobs::load_owner(*b.database->lease(), id('B', 0));
  request.run_day = kRunDay;
  request.app_folder = summary_app_folder(b.folder);
  request.spool_folder = b.folder;
  const std::filesystem::path file = b.folder / ("summary." + std::string(kExtensions[format]));

  // The bare query's best of a few runs, so that a cold cache does not flatter the ratio.
  double query_ms = 0;
  {
    auto db = b.database->lease();
    for (int i = 0; i < 3; ++i) {
      const Clock::time_point start = Clock::now();
      run_bare_query(*db);
      const double ms = milliseconds_since(start);
      query_ms = i == 0 ? ms : std::min(query_ms, ms);
    }
  }

  std::int64_t records = 0;
  std::size_t charts = 0;
  double report_ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const jobs::BuiltReport built = jobs::build_report(*b.database, request);
    if (format == 0)
      jobs::write_pdf(built.document, {}, file);
    else
      jobs::write_xlsx(built.document, {}, file);
    report_ms += milliseconds_since(start);
    records = built.records;
    charts = 0;
    for (const auto* figures : {&built.document.header_figures, &built.document.footer_figures})
      for (const jobs::Figure& figure : *figures) charts += std::holds_alternative<jobs::Chart>(figure.content);
  }
  report_ms /= static_cast<double>(state.iterations());
  state.counters["calls"] = static_cast<double>(call_count());
  state.counters["records"] = static_cast<double>(records);
  state.counters["charts"] = static_cast<double>(charts);
  state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024.0;
  state.counters["bare_query_ms"] = query_ms;
  state.counters["ratio_to_query"] = query_ms > 0 ? report_ms / query_ms : 0;
  state.SetLabel(std::string(kExtensions[format]) + (state.range(1) == 1 ? " on PostgreSQL" : " on SQLite"));
}
BENCHMARK(BM_MonthlySummary)
    ->ArgNames({"format", "postgresql"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The detail report of every call

// The process's peak memory from a starting point: the free memory is given back and the
// peak reset to what the process holds now, so the peak read afterwards is what the work in
// between took at most.
class PeakMemory {
 public:
  PeakMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    // Writing 5 resets the peak (VmHWM) to the present size (VmRSS).
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = status_kb("VmRSS:");
  }

  // The growth in megabytes.
  double growth_mb() const { return static_cast<double>(status_kb("VmHWM:") - start_) / 1024.0; }

 private:
  static std::int64_t status_kb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
    }
    return 0;
  }

  std::int64_t start_ = 0;
};

// The calls of the year before the run day, which is every call of the table.
const data::DateTime kYearFrom = kRunDay.date_only().add_days(-kDays);
const data::DateTime kYearTo = kRunDay.date_only().add_seconds(86399);

// The rows of the detail report as the database gives them, read one at a time and dropped.
constexpr std::string_view kBareDetailQuery =
    "SELECT [Organisation].[Common Name], [Date/Time Origination], [Number Dialled], [Destination Country], "
    "[Total Duration], [Chargee Indicator Charge] FROM [Call Detail Record] "
    "LEFT JOIN [Organisation] ON [Organisation].[Organisation ID] = [Call Detail Record].[Organisation ID] "
    "WHERE [Date/Time Origination] BETWEEN ? AND ? "
    "ORDER BY 1, [Date/Time Origination], [Call Detail Record].[Row ID]";

void BM_BareDetailQuery(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    b.database->lease()->for_each(kBareDetailQuery, {kYearFrom, kYearTo}, [&](const data::Record& row) {
      benchmark::DoNotOptimize(row);
      ++rows;
      return true;
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareDetailQuery)->ArgName("postgresql")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The detail report built and written to the format (0 PDF, 1 CSV, 2 XLSX).
void BM_DetailReport(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(1)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  static constexpr std::string_view kExtensions[] = {"pdf", "csv", "xlsx"};
  const auto format = static_cast<std::size_t>(state.range(0));
  jobs::ReportRequest request;
  request.task = {*reports::parse_class_id("15010100"), id('D', 2)};
  request.task_name = "Every call";
  request.settings_text = "[Template]\r\n\n\r\n\tTemplate Style=ID:cdr010001All Calls.rpt\r\n\r\n\n\n\r\n"
                          "[Date]\r\n\n\r\n\tDate/Time Origination=Between " +
                          kYearFrom.iso() + " and " + kYearTo.iso() + "\r\n\r\n\n\n\r\n";
  request.owner = jobs::load_owner(*b.database->lease(), id('B', kAdministrator));
  request.run_day = kRunDay;
  request.app_folder = CORVANE_SOURCE_DIR;
  request.spool_folder = b.folder;
  const std::filesystem::path file = b.folder / ("every-call." + std::string(kExtensions[format]));
  std::int64_t records = 0;
  double growth = 0;
  for (auto _ : state) {
    const PeakMemory peak;
    {
      const jobs::BuiltReport built = jobs::build_report(*b.database, request);
      const jobs::FormatOptions options;
      switch (format) {
        case 0: jobs::write_pdf(built.document, options, file); break;
        case 1: jobs::write_delimited(built.document, jobs::FileFormat::csv, options, file); break;
        default: jobs::write_xlsx(built.document, options, file); break;
      }
      records = built.records;
    }
    growth = peak.growth_mb();
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["peak_growth_MB"] = growth;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  // The label names the format and the database, which the arguments give as numbers.
  state.SetLabel(std::string(kExtensions[format]) + (state.range(1) == 1 ? " on PostgreSQL" : " on SQLite"));
  std::filesystem::remove(file);
}
BENCHMARK(BM_DetailReport)
    ->ArgNames({"format", "postgresql"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
