// The directory over an organisation of 10,000 persons: the queries alone, and the whole
// search request from the posted form to the written page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/ids.h"
#include "data/schema.h"
#include "directory/directory.h"
#include "host/context.h"
#include "host/session.h"

namespace {

using namespace corvane;

// All rows go into one SQLite file in a single transaction; the count feeds the fill loop and the
// phone and employee numbers.
constexpr int kPersons = 10'000;
const std::string kOrganisation = "{0A000000-0000-0000-0000-000000000001}";

// A temporary SQLite database holding the persons, made once for all benchmarks.
class Fixture {
 public:
  // The single lease opened here makes the schema and then fills it, and it is released when the
  // constructor returns.
  Fixture() {
    folder_ = std::filesystem::temp_directory_path() / ("corvane-directory-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    data::ConnectionSettings settings;
    settings.backend = data::Backend::sqlite;
    settings.database = (folder_ / "directory.db").string();
    settings.app_folder = folder_;
    database_ = data::Database::open(settings, 1);
    auto db = database_->lease();
    data::init_schema(*db);
    fill(*db);
  }
  // The database is closed before the folder is removed, so the SQLite file is no longer held open
  // when it is deleted.
  ~Fixture() {
    database_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  data::Database& database() { return *database_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  static void fill(data::Db& db) {
    static const char* const kStarts[] = {"Ab",  "Bar", "Cal", "Dun", "El",  "Far", "Gor", "Hal",  "Ing",
                                          "Jar", "Kel", "Lam", "Mor", "Nor", "Ost", "Pem", "Quin", "Ros",
                                          "Smi", "Tor", "Ul",  "Ver", "Wes", "Yar", "Zel"};
    static const char* const kEnds[] = {"th", "son", "ley", "ford", "wick", "er", "ton", "by", "more", "dale"};
    static const char* const kGiven[] = {"Ann", "Ben", "Cara", "Dev", "Eli", "Fay", "Gus", "Hana", "Ivo", "Jo"};
    static const char* const kDepartments[] = {"Finance", "Sales", "Support", "Research", "Legal", "Operations"};
    // The fixed seed gives the same surnames, given names and departments on every run, so row
    // counts compare across runs.
    std::mt19937 random(7);
    data::Transaction transaction(db);
    auto insert = db.bulk_insert("Person", {"Person ID", "Organisation ID", "Object Class ID", "Surname", "Given Name",
                                            "Initials", "Display Name", "Common Name", "Department", "Telephone Number",
                                            "E-mail-Addresses", "Employee Number"});
    for (int i = 0; i < kPersons; ++i) {
      // There are 25 starts times 10 ends, so 250 possible surnames; for example "Smi" + "th"
      // gives "Smith".
      const std::string surname =
          std::string(kStarts[random() % std::size(kStarts)]) + kEnds[random() % std::size(kEnds)];
      const std::string given = kGiven[random() % std::size(kGiven)];
      // The conditions are tested in order. i = 0 and i = 100 give 12030000, since 20 divides them
      // first. i = 1 and i = 51 give 12040000, and i = 2 gives 12020000.
      const std::int64_t object_class = i % 20 == 0 ? 12030000 : i % 50 == 1 ? 12040000 : 12020000;
      // Common name, e-mail, telephone and employee number include i, so each of them differs from
      // row to row. The telephone runs from "+44 20 7946 1000" to "+44 20 7946 10999".
      insert->add({data::fnNewId(), kOrganisation, object_class, surname, given, given.substr(0, 1),
                   given + " " + surname, given + surname + std::to_string(i),
                   kDepartments[random() % std::size(kDepartments)], "+44 20 7946 " + std::to_string(1000 + i),
                   given + "." + surname + std::to_string(i) + "@brix.example", std::to_string(100000 + i)});
    }
    insert->finish();
    transaction.commit();
  }

  std::filesystem::path folder_;
  std::unique_ptr<data::Database> database_;
};

// This is a function-local static, so it is built on the first call, before that benchmark's timed
// loop. It is then shared by every benchmark and destroyed at program exit.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// This is a linear search of directory::kFields by name. A name that is not there throws
// logic_error instead of returning a dangling reference.
const directory::Field& field(std::string_view name) {
  for (const directory::Field& f : directory::kFields)
    if (f.name == name) return f;
  throw std::logic_error("no such field");
}

void BM_SearchSurnameBeginsWith(benchmark::State& state) {
  // The lease is taken once, outside the timed loop, and is kept until the function returns.
  auto db = fixture().database().lease();
  const directory::Kind& users = *directory::find_kind("Users");
  const std::vector<directory::Criterion> criteria = {{&field("Surname"), directory::MatchMode::begins_with, "smi"}};
  std::size_t rows = 0;
  // Only the result size of the last iteration reaches the rows counter.
  for (auto _ : state) rows = directory::find_persons(*db, users, kOrganisation, criteria).size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchSurnameBeginsWith)->Unit(benchmark::kMillisecond);

void BM_SearchThreeFieldsContains(benchmark::State& state) {
  auto db = fixture().database().lease();
  const directory::Kind& users = *directory::find_kind("Users");
  const std::vector<directory::Criterion> criteria = {
      {&field("GivenName"), directory::MatchMode::contains, "an"},
      {&field("Department"), directory::MatchMode::contains, "es"},
      {&field("EmailAddresses"), directory::MatchMode::ends_with, "@brix.example"}};
  std::size_t rows = 0;
  for (auto _ : state) rows = directory::find_persons(*db, users, kOrganisation, criteria).size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchThreeFieldsContains)->Unit(benchmark::kMillisecond);

void BM_LetterList(benchmark::State& state) {
  auto db = fixture().database().lease();
  const directory::Kind& users = *directory::find_kind("Users");
  std::size_t rows = 0;
  for (auto _ : state) rows = directory::persons_by_letter(*db, users, kOrganisation, "M").size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LetterList)->Unit(benchmark::kMillisecond);

// The whole search request in-process: form reading, query and the written page.
void BM_SearchPage(benchmark::State& state) {
  // The services borrow the fixture's database and folder, and they live for the whole benchmark.
  host::Services services;
  services.database = &fixture().database();
  services.app_folder = fixture().folder();
  const host::Form form({{"PersonTypeID", "Users"},
                         {"txtSurname", std::string(state.range(0) ? "S" : "Smith")},
                         {"SearchTypeSurname", "0"},
                         {"btnSearch", "Search"}});
  std::size_t bytes = 0;
  // Request, session and response are rebuilt each iteration, so no session or response state
  // carries over between runs. The form built above is copied in each time.
  for (auto _ : state) {
    host::Request request;
    request.method = "POST";
    request.item = "DirectorySearch";
    request.event = "OnSubmit";
    request.form = form;
    host::Session session("bench", {{"PersonID", std::string("{11111111-2222-3333-4444-555555555555}")},
                                    {"OrganisationID", kOrganisation}});
    host::Response response;
    host::Context ctx(request, session, response, services);
    // The handler is called directly, without a dispatch step, so only form reading, the query and
    // page writing are timed.
    directory::DirectorySearch_OnSubmit(ctx);
    bytes = response.body().size();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
// 0: a surname that few persons have; 1: every surname beginning with S (a long page).
BENCHMARK(BM_SearchPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
