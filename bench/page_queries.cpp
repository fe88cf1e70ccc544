// The data limit of the HTTP benchmark (bench/http/run.py): the queries of a page run in a
// loop, on one or more threads, against the database that a `corvane serve` of the same
// configuration uses, with the project's own query functions, so that the loop runs exactly
// what the page runs.
//
//   page_queries positions --config FILE --users FILE [--per-user N] [--seed S]
//       For each sign-on name in the users file (one a line), the person's Next positions of
//       the QuickView list of calls of this year: the last row of a randomly chosen full page
//       of the list, as the Next link of that page carries it. Prints the number of calls in
//       the table as "# calls N", then one line per position:
//       sign-on name TAB person ID TAB organisation ID TAB position
//   page_queries run --config FILE --positions FILE --page list|dashboard
//                    [--day YYYY-MM-DD] [--threads N] [--seconds S] [--seed S]
//       The list query (a random person and a random one of their positions per iteration) or
//       the nine Dashboard queries (a random person per iteration) of the whole day given, as
//       the Dashboard's Range period shows it, or of today from midnight on without --day. Prints
//       "RESULT iterations=N seconds=S rate=R p50_us=P p99_us=Q cpu_s=C" (C: this process's CPU
//       time over the measured seconds).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/queries.h"
#include "data/database.h"
#include "data/datetime.h"
#include "data/setting_catalogue.h"
#include "data/settings.h"
#include "quickview/periods.h"
#include "quickview/queries.h"
#include "quickview/record_types.h"
#include "signon/accounts.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// The period of the benchmarked list; the HTTP load asks for the same one.
constexpr quickview::Period kPeriod = quickview::Period::this_year;

struct Target {
  std::string logon;
  std::string person_id;
  std::string organisation_id;
  std::string position;  // the Next position, as the event carries it
};

std::map<std::string, std::string> options_of(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  return options;
}

std::string option(const std::map<std::string, std::string>& options, const std::string& name,
                   const std::string& fallback = {}) {
  auto it = options.find(name);
  if (it != options.end()) return it->second;
  if (fallback.empty()) {
    std::cerr << "page_queries: " << name << " is missing\n";
    std::exit(2);
  }
  return fallback;
}

// Opens the database of a configuration as `corvane serve --config FILE` would.
std::unique_ptr<data::Database> open_database(const std::filesystem::path& config, std::size_t size) {
  data::Settings settings = data::Settings::load(config);
  const std::filesystem::path folder = data::resolve_path(data::setting_text<data::Setting::web_app_folder>(settings),
                                                          std::filesystem::absolute(config).parent_path());
  data::install_settings(std::move(settings));
  return data::Database::open(data::ConnectionSettings::from_settings(folder), size);
}

quickview::ListScope list_scope(const Target& target) {
  quickview::ListScope scope;
  scope.type = quickview::find_record_type("Calls");
  scope.organisation_id = target.organisation_id;
  scope.person_id = target.person_id;
  scope.bounds = quickview::period_bounds(kPeriod, data::DateTime::now(), std::nullopt);
  if (!target.position.empty()) {
    quickview::Position position{};
    if (quickview::parse_position(target.position, position) != quickview::PositionParse::valid) {
      std::cerr << "page_queries: not a list position: " << target.position << "\n";
      std::exit(2);
    }
    scope.position = position;
  }
  return scope;
}

int positions(const std::map<std::string, std::string>& options) {
  auto database = open_database(option(options, "--config"), 1);
  auto db = database->lease();
  const int per_user = std::stoi(option(options, "--per-user", "40"));
  std::mt19937_64 random(std::stoull(option(options, "--seed", "1")));

  std::cout << "# calls " << db->query("SELECT count(*) AS n FROM [Call Detail Record]", {}).front().integer("n")
            << "\n";
  std::ifstream users(option(options, "--users"));
  for (std::string logon; std::getline(users, logon);) {
    if (logon.empty()) continue;
    std::vector<data::Record> persons = signon::persons_by_logon_name(*db, logon);
    if (persons.size() != 1) {
      std::cerr << "page_queries: no single person signs on as " << logon << "\n";
      continue;
    }
    Target target{logon, persons.front().text("Person ID"), persons.front().text("Organisation ID"), {}};
    // The whole list of the period, newest first, as the pages walk it.
    const std::vector<data::Record> rows = quickview::list_page(*db, list_scope(target), 1'000'000);
    const std::size_t full_pages = rows.size() / quickview::kPageSize;
    if (full_pages == 0) {
      std::cerr << "page_queries: " << logon << " has no full page of calls this year\n";
      continue;
    }
    std::uniform_int_distribution<std::size_t> page(1, full_pages);
    for (int i = 0; i < per_user; ++i) {
      const data::Record& last = rows[page(random) * quickview::kPageSize - 1];
      std::cout << logon << '\t' << target.person_id << '\t' << target.organisation_id << '\t'
                << quickview::next_position(last.date("Date/Time Origination").value_or(data::DateTime{}),
                                            last.integer("Row ID"))
                << "\n";
    }
  }
  return 0;
}

std::vector<Target> read_targets(const std::string& file) {
  std::vector<Target> targets;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() == 4) targets.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return targets;
}

int run(const std::map<std::string, std::string>& options) {
  const std::string page = option(options, "--page");
  if (page != "list" && page != "dashboard") {
    std::cerr << "page_queries: --page is list or dashboard\n";
    return 2;
  }
  const int threads = std::max(1, std::stoi(option(options, "--threads", "1")));
  const double seconds = std::stod(option(options, "--seconds", "5"));
  const std::uint64_t seed = std::stoull(option(options, "--seed", "1"));
  const std::vector<Target> targets = read_targets(option(options, "--positions"));
  std::optional<data::DateTime> day;
  if (const std::string text = option(options, "--day", "-"); text != "-") {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) {
      std::cerr << "page_queries: --day is YYYY-MM-DD\n";
      return 2;
    }
    day = data::DateTime::from_parts(y, m, d);
  }
  if (targets.empty()) {
    std::cerr << "page_queries: no positions\n";
    return 2;
  }
  // The Dashboard asks for the person's day only: one entry per person.
  std::vector<Target> persons;
  for (const Target& t : targets)
    if (std::none_of(persons.begin(), persons.end(), [&](const Target& p) { return p.person_id == t.person_id; }))
      persons.push_back(t);

  auto database = open_database(option(options, "--config"), static_cast<std::size_t>(threads));
  std::atomic<bool> measuring{false}, stop{false};
  std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto db = database->lease();
      std::mt19937_64 random(seed * 1000 + static_cast<std::uint64_t>(t));
      std::vector<std::uint32_t>& mine = latencies[static_cast<std::size_t>(t)];
      std::size_t sink = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        const auto start = Clock::now();
        if (page == "list") {
          const Target& target = targets[random() % targets.size()];
          sink += quickview::list_page(*db, list_scope(target)).size();
        } else {
          const Target& target = persons[random() % persons.size()];
          const dashboard::CallScope scope =
              day ? dashboard::day_scope(target.organisation_id, target.person_id, *day)
                  : dashboard::from_scope(target.organisation_id, target.person_id, data::DateTime::now().date_only());
          sink += dashboard::load_figures(*db, scope).calls_by_cost.size();
        }
        if (measuring.load(std::memory_order_relaxed))
          mine.push_back(static_cast<std::uint32_t>(
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
      }
      if (sink == static_cast<std::size_t>(-1)) std::cerr << "";
    });
  }
  // A short warm-up, then the measured time.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto cpu_seconds = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double cpu_before = cpu_seconds();
  measuring = true;
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpu = cpu_seconds() - cpu_before;
  stop = true;
  for (std::thread& w : workers) w.join();

  std::vector<std::uint32_t> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto percentile = [&](double p) {
    return all.empty() ? 0u : all[std::min(all.size() - 1, static_cast<std::size_t>(p / 100.0 * all.size()))];
  };
  std::cout << "RESULT iterations=" << all.size() << " seconds=" << elapsed
            << " rate=" << static_cast<double>(all.size()) / elapsed << " p50_us=" << percentile(50)
            << " p99_us=" << percentile(99) << " cpu_s=" << cpu << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "positions") return positions(options_of(argc, argv));
    if (command == "run") return run(options_of(argc, argv));
  } catch (const data::DbError& error) {
    std::cerr << "page_queries: " << error.number() << " " << error.source() << ": " << error.description() << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "page_queries: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "Usage: page_queries positions|run --config FILE ... (see bench/page_queries.cpp)\n";
  return 2;
}
