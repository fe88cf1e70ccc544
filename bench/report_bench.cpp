// A monthly cost summary by chargee (the shipped "Calls by Chargee" template: organisation,
// location, chargee, details hidden) over one organisation's month of a call table of 1 million
// rows, rendered to a PDF, against the bare aggregate query of the same figures, on SQLite and
// on PostgreSQL. The ratio of the two is the cost the report adds to its query.
//
// And the whole table as a detail report (the shipped "All Calls" template: one level, every
// call a row) for the suite's administrator, to PDF, CSV and XLSX, against the bare query of
// the same rows: its time, and how far the process's peak memory rose while the report was
// built and written, which must not grow with the report.
#include <benchmark/benchmark.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "bench/bench_support.h"
#include "data/database.h"
#include "jobs/report_builder.h"

namespace {

using namespace corvane;

constexpr std::int64_t kRows = 1'000'000;
constexpr int kOrganisations = 4;
constexpr int kPersons = 100;  // per organisation
constexpr int kLocations = 5;  // per organisation
constexpr int kDays = 365;
const data::DateTime kRunDay = data::DateTime::from_parts(2009, 4, 2, 6, 30);  // "Last Full Month": March

constexpr int kAdministrator = 9999;  // the number of the administrator's person
constexpr std::string_view kCountries[] = {"Norway", "Sweden", "Denmark", "Germany", "United Kingdom"};

std::string id(char kind, int n) { return bench::numbered_id(kind, n); }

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
  for (std::int64_t i = 0; i < kRows; ++i) {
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
    fill(*db);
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

void BM_BareAggregateQuery(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  auto db = b.database->lease();
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto result = db->query(kBareQuery, {id('A', 0), data::DateTime::from_parts(2009, 3, 1),
                                               data::DateTime::from_parts(2009, 3, 31, 23, 59, 59)});
    rows = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["chargees"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareAggregateQuery)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The report of an application user of organisation 0, built from the task's settings and
// written to a PDF.
void BM_MonthlySummaryPdf(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  jobs::ReportRequest request;
  request.task = {*reports::parse_class_id("15011500"), id('D', 1)};
  request.task_name = "Monthly cost summary";
  request.settings_text =
      "[Template]\r\n\n\r\n\tTemplate Style=ID:cdr150001Calls by Chargee.rpt\r\n\r\n\n\n\r\n"
      "[Date]\r\n\n\r\n\tDate/Time Origination=Last Full Month\r\n\r\n\n\n\r\n";
  request.owner = jobs::load_owner(*b.database->lease(), id('B', 0));
  request.run_day = kRunDay;
  request.app_folder = CORVANE_SOURCE_DIR;
  const std::filesystem::path pdf = b.folder / "summary.pdf";
  std::int64_t records = 0;
  for (auto _ : state) {
    const jobs::BuiltReport built = jobs::build_report(*b.database, request);
    jobs::write_pdf(built.document, {}, pdf);
    records = built.records;
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
}
BENCHMARK(BM_MonthlySummaryPdf)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
