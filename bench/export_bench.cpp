// The CSV export of a QuickView selection of 100,000 calls (one person's year in a table of a
// million calls), written row by row from the database cursor as the server sends it, against
// the sqlite3 shell writing the same query as CSV from the same file. The memory of the
// process is read before and after each export: it stays flat, as nothing is held whole.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "data/database.h"
#include "quickview/export.h"

namespace {

using namespace corvane;

constexpr std::int64_t kRows = 1'000'000;
constexpr std::int64_t kSelected = 100'000;
constexpr int kPersons = 50;
const std::string kOrganisation = "{0A000000-0000-0000-0000-000000000001}";
const data::DateTime kToday = data::DateTime::now().date_only();

std::string person_id(int n) { return bench::numbered_id('B', n); }

// Person 0 has kSelected calls this year; the others share the rest.
void fill(data::Db& db) {
  std::mt19937_64 random(5);
  data::Transaction transaction(db);
  auto insert = db.bulk_insert("Call Detail Record",
                               {"Organisation ID", "Chargee Indicator Linked Person", "Date/Time Origination",
                                "Direction", "Internal", "Answer Status", "Number Sent (Canonical)", "Connected Duration",
                                "Chargee Indicator Charge", "Contact Description", "Business", "Processed Status"});
  const data::DateTime year = data::DateTime::from_parts(kToday.year(), 1, 1);
  const std::int64_t seconds = kToday.seconds() - year.seconds() + 86399;
  for (std::int64_t i = 0; i < kRows; ++i) {
    const int person = i < kSelected ? 0 : 1 + static_cast<int>(random() % (kPersons - 1));
    insert->add({kOrganisation, person_id(person),
                 year.add_seconds(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(seconds))),
                 std::int64_t(random() % 2 + 1), std::int64_t(random() % 2 + 1), std::int64_t(2),
                 "+4722" + std::to_string(100000 + random() % 900000), std::int64_t(random() % 3600),
                 static_cast<double>(random() % 2000) / 100.0, random() % 5 == 0 ? data::Value{"Client, \"A\""} : data::Value{},
                 std::int64_t(random() % 3), std::int64_t(1)});
  }
  insert->finish();
  transaction.commit();
}

struct Backend {
  std::unique_ptr<data::Database> database;
  std::filesystem::path folder;
};

Backend& sqlite() {
  static Backend b = [] {
    Backend made;
    made.folder = bench::temp_folder("corvane-export-bench-");
    made.database = bench::open_sqlite(made.folder);
    auto db = made.database->lease();
    fill(*db);
    db->execute("ANALYZE");
    return made;
  }();
  return b;
}

// The bytes of a download counted and dropped, as a socket that keeps up would take them.
class CountingSink : public host::ByteSink {
 public:
  void write(std::string_view bytes) override { count += bytes.size(); }
  std::size_t count = 0;
};

// The resident memory of the process in KiB, from /proc/self/status ("VmRSS" or "VmHWM").
long memory_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

quickview::ListScope year_scope() {
  quickview::ListScope scope;
  scope.type = quickview::find_record_type("Calls");
  scope.organisation_id = kOrganisation;
  scope.person_id = person_id(0);
  scope.bounds = quickview::period_bounds(quickview::Period::this_year, data::DateTime::now(), std::nullopt);
  return scope;
}

void BM_ExportCsv(benchmark::State& state) {
  Backend& b = sqlite();
  auto db = b.database->lease();
  const quickview::ListScope scope = year_scope();
  std::size_t bytes = 0;
  long grown = 0;
  for (auto _ : state) {
    // The peak is reset before each export (Linux: "5" into clear_refs), so that it is the
    // peak of the export alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = memory_kib("VmRSS:");
    CountingSink sink;
    quickview::write_csv(*db, scope, {}, sink);
    bytes = sink.count;
    grown = std::max(grown, memory_kib("VmHWM:") - before);
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kSelected), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["csv_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_growth_KiB"] = static_cast<double>(grown);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The sqlite3 shell writing the same rows (the same statement, its parameters written in) as CSV.
void BM_Sqlite3ShellCsv(benchmark::State& state) {
  Backend& b = sqlite();
  const quickview::ListScope scope = year_scope();
  auto [sql, params] = quickview::selection_statement(scope, {}, std::nullopt);
  // The parameters are identifiers and times the bench made itself, written in as literals.
  for (const data::Value& value : params) sql.replace(sql.find('?'), 1, "'" + data::to_text(value) + "'");
  const std::string rendered = data::render_sql(sql, data::Backend::sqlite);
  const std::filesystem::path script = b.folder / "export.sql";
  std::ofstream(script) << rendered << ";\n";
  std::filesystem::path file;
  for (const auto& entry : std::filesystem::directory_iterator(b.folder))
    if (entry.path().extension() == ".db") file = entry.path();
  const std::string command = "sqlite3 -csv -header '" + file.string() + "' < '" +
                              script.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sqlite3 failed");
      return;
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(kSelected), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sqlite3ShellCsv)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
