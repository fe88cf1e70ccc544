// The Dashboard of a busy user (500 calls on the day shown) in a call table of 2 million rows,
// on SQLite and on PostgreSQL: the nine queries alone, and the whole page request.
//
// PostgreSQL runs in a throwaway cluster started with tests/pg/start.sh; when it cannot be
// started, only SQLite is measured. Before measuring, the plan of every query is checked for
// the person-and-date index and the result is printed.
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

#include "dashboard/dashboard.h"
#include "dashboard/queries.h"
#include "bench/bench_support.h"
#include "data/database.h"
#include "data/schema.h"
#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/indentation.h"
#include "host/session.h"

namespace {

using namespace corvane;

// A response header of the usual length, which the host writes before the page.
constexpr std::string_view kResponseHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=windows-1252\r\nCache-Control: no-store\r\n"
    "Expires: 0\r\nContent-Length: 75000\r\n\r\n";

constexpr std::int64_t kRows = 2'000'000;
constexpr int kBusyCalls = 500;
constexpr int kPersons = 400;
constexpr int kDays = 365;
const std::string kOrganisation = "{0A000000-0000-0000-0000-000000000001}";
const data::DateTime kDay = data::DateTime::from_parts(2009, 3, 5);
const std::string kIndex = "IX_Call Detail Record_Chargee Indicator Linked Person";

std::string person_id(int n) { return bench::numbered_id('B', n); }

// Person 0 is the busy user: 500 calls on kDay. Every other call goes to a random person on a
// random day of the year before and including kDay.
void fill(data::Db& db) {
  static const char* const kZones[] = {"London", "Leeds", "Mobile", "Freephone", "Abroad", "Perth", "Cardiff"};
  std::mt19937_64 random(11);
  data::Transaction transaction(db);
  auto insert = db.bulk_insert(
      "Call Detail Record",
      {"Organisation ID", "Chargee Indicator Linked Person", "Date/Time Origination", "Direction", "Internal",
       "Answer Status", "Ring Time", "Billing Network Destination Category", "Contact Number",
       "Contact Description", "Destination Metering Zone", "Originating Metering Zone", "Connected Duration",
       "Chargee Indicator Charge"});
  auto add = [&](int person, const data::DateTime& when) {
    const std::int64_t contact = static_cast<std::int64_t>(random() % 300);
    // Built by appending: GCC 12 warns falsely about "literal" + std::string in Release builds.
    std::string number = "0";
    number += std::to_string(201000000 + contact);
    std::string name = "Contact ";
    name += std::to_string(contact);
    insert->add({kOrganisation, person_id(person), when, std::int64_t(random() % 4 == 0 ? 2 : 1),
                 std::int64_t(random() % 5 == 0 ? 2 : 1), std::int64_t(random() % 4 == 0 ? 1 : 2),
                 std::int64_t(random() % 90), std::int64_t(random() % 12),
                 std::move(number), std::move(name),
                 kZones[contact % std::size(kZones)], kZones[(contact + 3) % std::size(kZones)],
                 std::int64_t(random() % 3600), static_cast<double>(random() % 2000) / 100.0});
  };
  for (std::int64_t i = 0; i < kRows - kBusyCalls; ++i) {
    const int person = 1 + static_cast<int>(random() % (kPersons - 1));
    const auto day = static_cast<std::int64_t>(random() % kDays);
    add(person, kDay.add_days(-day).add_seconds(static_cast<std::int64_t>(random() % 86400)));
  }
  for (int i = 0; i < kBusyCalls; ++i) add(0, kDay.add_seconds(static_cast<std::int64_t>(random() % 86400)));
  insert->finish();
  transaction.commit();
}

// Whether every query's plan reads through the person-and-date index.
void report_plans(data::Db& db, const char* backend) {
  const dashboard::CallScope scope = dashboard::day_scope(kOrganisation, person_id(0), kDay);
  for (dashboard::Query q : dashboard::kQueries) {
    std::string plan;
    const std::string prefix = db.backend() == data::Backend::sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ";
    for (const data::Record& row : db.query(prefix + dashboard::query_sql(q, scope), dashboard::query_parameters(scope)))
      plan += row.text(db.backend() == data::Backend::sqlite ? "detail" : "QUERY PLAN") + " | ";
    std::cerr << backend << " query " << static_cast<int>(q) << (plan.find(kIndex) != std::string::npos ? " uses " : " DOES NOT use ")
              << "the index: " << plan << "\n";
  }
}

struct Backend {
  std::unique_ptr<data::Database> database;
  std::filesystem::path folder;
};

Backend open_sqlite() {
  Backend b;
  b.folder = bench::temp_folder("corvane-dashboard-bench-");
  b.database = bench::open_sqlite(b.folder);
  auto db = b.database->lease();
  fill(*db);
  db->execute("ANALYZE");
  report_plans(*db, "SQLite");
  return b;
}

Backend open_postgresql() {
  Backend b;
  b.folder = bench::temp_folder("corvane-dashboard-bench-pg-");
  b.database = bench::open_postgresql(b.folder, "corvane_dashboard_bench");
  if (!b.database) return b;
  auto db = b.database->lease();
  fill(*db);
  db->execute("ANALYZE");
  report_plans(*db, "PostgreSQL");
  return b;
}

Backend& backend(int which) {
  static Backend sqlite = open_sqlite();
  if (which == 0) return sqlite;
  static Backend postgresql = open_postgresql();
  return postgresql;
}

// The nine queries for the busy user's day (arg 1: 0 SQLite, 1 PostgreSQL).
void BM_BusyUserFigures(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  auto db = b.database->lease();
  const dashboard::CallScope scope = dashboard::day_scope(kOrganisation, person_id(0), kDay);
  std::int64_t calls = 0;
  for (auto _ : state) {
    dashboard::DashboardFigures f = dashboard::load_figures(*db, scope);
    calls = f.status[0].volume + f.status[1].volume;
    benchmark::DoNotOptimize(f);
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_BusyUserFigures)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole page request in-process as the host serves it: through the dispatch (guard,
// error trap), session, queries, the page written with indentation on (as it is after the
// application start) and the body converted to Windows-1252 for the wire.
void BM_BusyUserPage(benchmark::State& state) {
  Backend& b = backend(static_cast<int>(state.range(0)));
  if (!b.database) {
    state.SkipWithError("PostgreSQL is not available");
    return;
  }
  static constexpr host::WebItem kItems[] = {
      {"DashboardResults", host::Guard::signed_on, nullptr, dashboard::DashboardResults_UserEvent}};
  host::install_web_items(kItems);
  host::switch_indentation_on();
  host::Services services;
  services.database = b.database.get();
  services.app_folder = b.folder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    host::Request request;
    request.item = "DashboardResults";
    request.event = "Calls Range";
    host::Session session("bench", {{"PersonID", person_id(0)},
                                    {"OrganisationID", kOrganisation},
                                    {"DashboardDate", dashboard::stored_day_text(kDay)}});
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
BENCHMARK(BM_BusyUserPage)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
