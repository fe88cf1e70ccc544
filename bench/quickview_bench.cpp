// The QuickView result list in a call table of a million rows of 200 persons, on SQLite and
// on PostgreSQL: the first page, a page deep in the list (by its keyset position), and the
// whole page request.
//
// PostgreSQL runs in a throwaway cluster started with tests/pg/start.sh; when it cannot be
// started, only SQLite is measured. Before measuring, the plan of the list query is printed
// with whether it reads through the person-and-date index.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "data/database.h"
#include "data/schema.h"
#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/indentation.h"
#include "host/session.h"
#include "quickview/queries.h"
#include "quickview/quickview.h"

namespace {

using namespace corvane;

// A response header of the usual length, which the host writes before the page.
constexpr std::string_view kResponseHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1252\r\nCache-Control: no-store\r\n"
    "Expires: 0\r\nContent-Length: 75000\r\n\r\n";

constexpr std::int64_t kRows = 1'000'000;
constexpr int kPersons = 200;
constexpr int kDays = 365;
const std::string kOrganisation = "{0A000000-0000-0000-0000-000000000001}";
const data::DateTime kToday = data::DateTime::now().date_only();
const std::string kIndex = "IX_Call Detail Record_Chargee Indicator Linked Person";

std::string person_id(int n) { return bench::numbered_id('B', n); }

// Calls of random persons at random times of the last year.
void fill(data::Db& db) {
  std::mt19937_64 random(5);
  data::Transaction transaction(db);
  auto insert = db.bulk_insert("Call Detail Record",
                               {"Organisation ID", "Chargee Indicator Linked Person", "Date/Time Origination",
                                "Direction", "Internal", "Answer Status", "Business", "Connected Duration",
                                "Chargee Indicator Charge", "Contact Description", "Number Sent (Canonical)",
                                "Redirect Reason", "Processed Status"});
  for (std::int64_t i = 0; i < kRows; ++i) {
    const int person = static_cast<int>(random() % kPersons);
    const auto day = static_cast<std::int64_t>(random() % kDays);
    insert->add({kOrganisation, person_id(person),
                 kToday.add_days(-day).add_seconds(static_cast<std::int64_t>(random() % 86400)),
                 std::int64_t(1 + random() % 2), std::int64_t(random() % 3), std::int64_t(random() % 3),
                 std::int64_t(random() % 4), std::int64_t(random() % 3600), static_cast<double>(random() % 2000) / 100.0,
                 "Contact " + std::to_string(random() % 300), std::to_string(201000000 + random() % 300),
                 std::int64_t(random() % 28), std::int64_t(2)});
  }
  insert->finish();
  transaction.commit();
}

quickview::ListScope scope_for(std::optional<quickview::Position> position) {
  quickview::ListScope scope;
  scope.type = quickview::find_record_type("Calls");
  scope.organisation_id = kOrganisation;
  scope.person_id = person_id(7);
  scope.bounds = quickview::period_bounds(quickview::Period::this_year, kToday, std::nullopt);
  scope.bounds.from = kToday.add_days(-kDays);  // the whole year of data, whatever today is
  scope.position = position;
  return scope;
}

// A position about 4,000 rows down the person's list of some 5,000.
quickview::Position deep_position(data::Db& db) {
  const std::vector<data::Record> rows = quickview::list_page(db, scope_for(std::nullopt), 4000);
  const data::Record& last = rows.back();
  return {quickview::Position::Direction::at_or_before, *last.date("Date/Time Origination"), last.integer("Row ID")};
}

void report_plans(data::Db& db, const char* backend) {
  const bool sqlite = db.backend() == data::Backend::sqlite;
  const std::string prefix = sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ";
  for (const auto& [name, position] : {std::pair<const char*, std::optional<quickview::Position>>{"first page", std::nullopt},
                                       {"deep page", deep_position(db)}}) {
    const auto [sql, params] = quickview::list_statement(scope_for(position));
    std::string plan;
    for (const data::Record& row : db.query(prefix + sql, params)) plan += row.text(sqlite ? "detail" : "QUERY PLAN") + " | ";
    std::cerr << backend << " " << name << (plan.find(kIndex) != std::string::npos ? " uses " : " DOES NOT use ")
              << "the index: " << plan << "\n";
  }
}

struct Backend {
  std::unique_ptr<data::Database> database;
  std::filesystem::path folder;
  quickview::Position deep{};
};

Backend open_sqlite() {
  Backend b;
  b.folder = bench::temp_folder("corvane-quickview-bench-");
  b.database = bench::open_sqlite(b.folder);
  auto db = b.database->lease();
  fill(*db);
  db->execute("ANALYZE");
  report_plans(*db, "SQLite");
  b.deep = deep_position(*db);
  return b;
}

Backend open_postgresql() {
  Backend b;
  b.folder = bench::temp_folder("corvane-quickview-bench-pg-");
  b.database = bench::open_postgresql(b.folder, "corvane_quickview_bench");
  if (!b.database) return b;
  auto db = b.database->lease();
  fill(*db);
  db->execute("ANALYZE");
  report_plans(*db, "PostgreSQL");
  b.deep = deep_position(*db);
  return b;
}

Backend& backend(int which) {
  static Backend sqlite = open_sqlite();
  if (which == 0) return sqlite;
  static Backend postgresql = open_postgresql();
  return postgresql;
}

// One page of 25 rows (arg 1: 0 SQLite, 1 PostgreSQL; arg 2: 0 first page, 1 deep page).
void BM_ListPage(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  auto db = b.database->lease();
  const quickview::ListScope scope = scope_for(state.range(1) ? std::optional(b.deep) : std::nullopt);
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<data::Record> page = quickview::list_page(*db, scope);
    rows = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListPage)->ArgNames({"postgresql", "deep"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// The whole result page request in-process as the host serves it: through the dispatch
// (guard, error trap), session, query, the page written with indentation on (as it is after
// the application start) and the body converted to Windows-1252 for the wire.
void BM_ResultsPage(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  static constexpr host::WebItem kItems[] = {
      {"QuickViewResults", host::Guard::signed_on, nullptr, quickview::QuickViewResults_UserEvent}};
  host::install_web_items(kItems);
  host::switch_indentation_on();
  host::Services services;
  services.database = b.database.get();
  services.app_folder = b.folder;
  const std::string event = "Calls ThisYear " +
                            (state.range(1) ? quickview::next_position(b.deep.time, b.deep.row)
                                            : std::string(quickview::kFirstPosition));
  std::size_t bytes = 0;
  for (auto _ : state) {
    host::Request request;
    request.item = "QuickViewResults";
    request.event = event;
    host::Session session("bench", {{"PersonID", person_id(7)}, {"OrganisationID", kOrganisation}});
    host::Response response;
    host::Context ctx(request, session, response, services);
    host::dispatch(ctx);
    // The host appends the converted page to the response header in one buffer.
    std::string wire(kResponseHeader);
    host::append_cp1252(wire, response.body());
    bytes = wire.size() - kResponseHeader.size();
    benchmark::DoNotOptimize(wire);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResultsPage)->ArgNames({"postgresql", "deep"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
