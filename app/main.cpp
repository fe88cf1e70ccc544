#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/check_config.h"
#include "app/web_items.h"
#include "collect/importer.h"
#include "collect/persons.h"
#include "collect/readers_web_print.h"
#include "collect/tariff.h"
#include "data/database.h"
#include "data/demo_data.h"
#include "data/logging.h"
#include "data/schema.h"
#include "data/settings.h"
#include "frame/version.h"
#include "host/dispatch.h"
#include "host/server.h"
#include "jobs/runner.h"

namespace {

using namespace corvane;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  corvane serve     [--config FILE]   run the web server (and the report tasks, unless\n"
    "                                      [Jobs] Enabled is false)\n"
    "  corvane jobs      [--config FILE] [--once]\n"
    "                                      run the report tasks as they fall due; --once runs\n"
    "                                      what is due now and ends\n"
    "  corvane init-db   [--config FILE]   create or upgrade the database schema\n"
    "  corvane check-config [--config FILE] [--readme README.md]\n"
    "                                      print the settings in effect and where each comes\n"
    "                                      from; fails on a value that cannot be used; --readme\n"
    "                                      rewrites the README's configuration block instead\n"
    "  corvane demo-data [--config FILE] [--persons N] [--days D] [--seed S]\n"
    "                                      fill the database with a demonstration organisation\n"
    "  corvane create-admin --logon NAME --name \"Common Name\" [--config FILE]\n"
    "                                      create an application administrator; the password\n"
    "                                      is read from standard input (one line) and must be\n"
    "                                      changed at the first sign-on\n"
    "  corvane import persons FILE.csv [--disable-missing] [--config FILE]\n"
    "                                      create and update persons from a CSV with a header\n"
    "                                      row; --disable-missing disables the persons the\n"
    "                                      file does not list\n"
    "  corvane import calls|web|print|mail|fax|disk [--format asterisk|freeswitch]\n"
    "                 [--tariff FILE] [--config FILE] FILE...\n"
    "                                      store the usage records of the logs ('-' reads\n"
    "                                      standard input) once each, matched to persons and\n"
    "                                      costed by the tariff when one is given\n"
    "  corvane --help | --version\n";

struct Options {
  std::string command;
  std::filesystem::path config = "corvane.ini";
  data::DemoOptions demo;
  bool once = false;
  std::filesystem::path readme;  // check-config --readme: the README whose block is rewritten
  std::string logon, common_name;  // create-admin
  std::string import_kind;          // import: what the files hold
  std::vector<std::string> files;   // import
  bool disable_missing = false;     // import persons
  std::string call_format;          // import calls: --format
  std::filesystem::path tariff;     // import of usage: --tariff
};

std::optional<long long> number_of(const std::string& text) {
  try {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    if (used == text.size() && value >= 0) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Reads the command line; prints what is wrong and returns nothing for a bad one.
std::optional<Options> parse_command_line(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  if (args.empty()) {
    std::cerr << kUsage;
    return std::nullopt;
  }
  options.command = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool has_value = i + 1 < args.size();
    if (arg == "--config" && has_value) {
      options.config = args[++i];
      continue;
    }
    if (options.command == "check-config" && arg == "--readme" && has_value) {
      options.readme = args[++i];
      continue;
    }
    if (options.command == "create-admin" && (arg == "--logon" || arg == "--name") && has_value) {
      (arg == "--logon" ? options.logon : options.common_name) = args[++i];
      continue;
    }
    if (options.command == "import" && arg == "--disable-missing") {
      options.disable_missing = true;
      continue;
    }
    if (options.command == "import" && (arg == "--format" || arg == "--tariff") && has_value) {
      if (arg == "--format") options.call_format = args[++i];
      else options.tariff = args[++i];
      continue;
    }
    if (options.command == "import" && (arg == "-" || arg.rfind("--", 0) != 0)) {
      (options.import_kind.empty() ? options.import_kind : options.files.emplace_back()) = arg;
      continue;
    }
    if (options.command == "jobs" && arg == "--once") {
      options.once = true;
      continue;
    }
    if (options.command == "demo-data" && has_value &&
        (arg == "--persons" || arg == "--days" || arg == "--seed")) {
      auto value = number_of(args[++i]);
      if (!value) {
        std::cerr << "corvane: " << arg << " needs a whole number, not '" << args[i] << "'\n";
        return std::nullopt;
      }
      if (arg == "--persons") options.demo.persons = static_cast<int>(*value);
      else if (arg == "--days") options.demo.days = static_cast<int>(*value);
      else options.demo.seed = static_cast<std::uint64_t>(*value);
      continue;
    }
    std::cerr << "corvane: unknown or incomplete option '" << arg << "'\n" << kUsage;
    return std::nullopt;
  }
  return options;
}

std::filesystem::path config_folder(const std::filesystem::path& config) {
  auto folder = std::filesystem::absolute(config).parent_path();
  return folder.empty() ? std::filesystem::current_path() : folder;
}

std::unique_ptr<data::Database> open_database(const host::WebSettings& web, std::size_t size) {
  return data::Database::open(data::ConnectionSettings::from_settings(web.app_folder), size);
}

int init_db(const host::WebSettings& web) {
  auto database = open_database(web, 1);
  auto db = database->lease();
  data::init_schema(*db);
  std::cout << "The database schema is up to date.\n";
  return 0;
}

int demo_data(const host::WebSettings& web, const data::DemoOptions& options) {
  // Two connections, as a runner needs: one for a run's steps, one for its heartbeat.
  auto database = open_database(web, 2);
  std::vector<data::DemoUser> users;
  {
    auto db = database->lease();
    data::init_schema(*db);
    users = data::make_demo_data(*db, options, web.app_folder);
  }
  // The first users' tasks are due at once: a runner of every task makes their reports now, so that
  // their archives hold real reports with the runs that made them. It mails nobody while the data
  // is made, whatever relay is set.
  jobs::RunnerSettings runner = jobs::runner_settings(data::installed_settings(), web.app_folder);
  runner.job_server.clear();
  runner.mail = {};
  const int runs = jobs::run_due(*database, runner, data::DateTime::now());
  std::cout << "Demonstration reports made: " << runs << "\n";
  std::cout << "Demonstration users (sign-on name, password, kind):\n";
  for (const auto& user : users)
    std::cout << "  " << user.logon_name << "  " << user.password << "  " << user.kind << "\n";
  return 0;
}

// Reads one line from standard input without showing it when it is typed at a terminal.
std::string read_password(std::istream& in) {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::cerr << "Password: " << std::flush;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(in, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

int create_admin(const host::WebSettings& web, const Options& options) {
  if (options.logon.empty()) {
    std::cerr << "corvane: create-admin needs --logon NAME\n";
    return 2;
  }
  const std::string password = read_password(std::cin);
  auto database = open_database(web, 1);
  auto db = database->lease();
  data::init_schema(*db);
  try {
    collect::create_admin(*db, options.logon, options.common_name, password);
  } catch (const collect::AdminRefused& refused) {
    std::cerr << "corvane: no administrator was created: " << refused.what() << "\n";
    return 1;
  }
  std::cout << "Application administrator '" << options.logon
            << "' created; the password must be changed at the first sign-on.\n";
  return 0;
}

int import_persons(const host::WebSettings& web, const Options& options) {
  if (options.files.size() != 1) {
    std::cerr << "corvane: import persons needs one file\n" << kUsage;
    return 2;
  }
  std::ifstream file;
  if (options.files[0] != "-") {
    file.open(options.files[0], std::ios::binary);
    if (!file) {
      std::cerr << "corvane: cannot read '" << options.files[0] << "'\n";
      return 1;
    }
  }
  std::istream& in = options.files[0] == "-" ? std::cin : file;
  auto database = open_database(web, 1);
  auto db = database->lease();
  data::init_schema(*db);
  const collect::PersonsImportSummary summary = collect::import_persons(*db, in, {options.disable_missing});
  collect::print_summary(std::cout, summary);
  return summary.file_refused.empty() && summary.refused.empty() ? 0 : 1;
}

// When a log file was last written, which dates the lines that carry no year or moment of
// their own; standard input is written now.
data::DateTime written_at(const std::string& path) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return data::DateTime::now();
  const auto system = std::chrono::file_clock::to_sys(written);
  return collect::server_local_time(
      std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count());
}

int import_usage(const host::WebSettings& web, const Options& options, collect::UsageKind kind) {
  if (options.files.empty()) {
    std::cerr << "corvane: import " << options.import_kind << " needs at least one file\n" << kUsage;
    return 2;
  }
  collect::UsageImportOptions import;
  import.kind = kind;
  if (!options.call_format.empty()) {
    if (kind != collect::UsageKind::calls || (options.call_format != "asterisk" && options.call_format != "freeswitch")) {
      std::cerr << "corvane: --format is asterisk or freeswitch, for calls only\n";
      return 2;
    }
    import.call_format =
        options.call_format == "asterisk" ? collect::CallFormat::asterisk : collect::CallFormat::freeswitch;
  }
  std::optional<collect::Tariff> tariff;
  if (!options.tariff.empty()) {
    collect::TariffReading reading = collect::read_tariff_file(options.tariff.string());
    if (!reading.tariff) {
      std::cerr << "corvane: the tariff '" << options.tariff.string() << "' was refused, nothing was imported:\n";
      for (const collect::Refusal& refusal : reading.refusals)
        std::cerr << "  line " << refusal.line << ": " << refusal.reason << "\n";
      return 1;
    }
    tariff = std::move(reading.tariff);
    import.tariff = &*tariff;
  }
  auto database = open_database(web, 1);
  auto db = database->lease();
  data::init_schema(*db);
  int outcome = 0;
  for (const std::string& name : options.files) {
    std::ifstream file;
    if (name != "-") {
      file.open(name, std::ios::binary);
      if (!file) {
        std::cerr << "corvane: cannot read '" << name << "'\n";
        outcome = 1;
        continue;
      }
    }
    import.written = name == "-" ? data::DateTime::now() : written_at(name);
    std::istream& in = name == "-" ? std::cin : file;
    const collect::UsageImportSummary summary = collect::import_usage(*db, in, import);
    std::cout << (name == "-" ? std::string("standard input") : name) << ":\n";
    collect::print_summary(std::cout, summary);
    if (!summary.file_refused.empty() || !summary.refused.empty()) outcome = 1;
  }
  return outcome;
}

int import(const host::WebSettings& web, const Options& options) {
  if (options.import_kind == "persons") return import_persons(web, options);
  if (const auto kind = collect::usage_kind_named(options.import_kind)) return import_usage(web, options, *kind);
  std::cerr << "corvane: import persons, calls, web, print, mail, fax or disk\n" << kUsage;
  return 2;
}

// Every open connection holds a file descriptor, so the server may hold as many as the
// system lets the process have.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Connections beyond the descriptors the process may open would only fail at accept: the
// limit leaves room for the database, the files the pages read and the listening socket.
host::WebSettings fit_to_open_file_limit(host::WebSettings web) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return web;
  constexpr rlim_t kReserved = 128;
  if (limit.rlim_cur > kReserved && web.limits.max_connections > limit.rlim_cur - kReserved)
    web.limits.max_connections = static_cast<std::size_t>(limit.rlim_cur - kReserved);
  return web;
}

// How often a server whose database could not be opened tries again.
constexpr std::chrono::seconds kDatabaseRetry{2};

// Ends the process at once, after a stop that could not wait for everything: a worker or
// the job runner is still inside a call (usually to the database) that nothing can cut
// short, and destroying what it uses would be unsafe. What had to be recorded (a run cut
// off) has been; the database connections end with the process. The stop was the one asked
// for, so it is still a success. The log lines still queued get the same short time as at
// a normal stop.
[[noreturn]] void end_without_waiting() {
  data::stop_log_writer(std::chrono::steady_clock::now() + data::kLogDrainTime);
  std::cout.flush();
  std::clog.flush();
  std::_Exit(0);
}

// The stop signals, blocked in every thread so that one thread can take them with sigwait.
sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

// Runs the report tasks as they fall due until a signal ends it; with --once, what is due now.
int run_jobs(const host::WebSettings& web, bool once) {
  jobs::RunnerSettings settings = jobs::runner_settings(data::installed_settings(), web.app_folder);
  // Two connections: one for the run's steps, one for its heartbeat, so that a long query
  // never holds the heartbeat back until the run looks stopped.
  if (once) {
    auto database = open_database(web, 2);
    data::init_schema(*database->lease());
    const int runs = jobs::run_due(*database, settings, data::DateTime::now());
    std::cout << runs << (runs == 1 ? " run" : " runs") << " made.\n";
    return 0;
  }
  const sigset_t stop_signals = block_stop_signals();
  // Started after the signals are blocked, so that its thread does not take them.
  const data::LogWriterScope log_writer;
  host::DatabaseSource database(
      [&web] {
        auto database = open_database(web, 2);
        auto db = database->lease();
        data::init_schema(*db);
        return database;
      },
      kDatabaseRetry);
  std::cout << "Corvane " << frame::kVersionText << " running report tasks"
            << (settings.job_server.empty() ? std::string() : " for job server " + settings.job_server) << std::endl;
  {
    jobs::Runner runner(std::move(settings), [&database] { return database.get(); });
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // The run in progress may finish within the shutdown time; one that does not is
    // recorded as interrupted.
    const auto deadline = std::chrono::steady_clock::now() + web.shutdown_timeout;
    if (!runner.stop(deadline, [&web] { return open_database(web, 1); })) end_without_waiting();
  }
  return 0;
}

int serve(host::WebSettings web) {
  // The access log may go to a pipe: a reader that goes away must not end the server; the
  // write fails instead, and the request is answered all the same.
  std::signal(SIGPIPE, SIG_IGN);
  // The signals that end the server are taken by one thread, so that the server stops
  // cleanly instead of inside a signal handler.
  const sigset_t stop_signals = block_stop_signals();
  // The access and error lines go through one writer thread from here on, so that a log
  // that cannot take them never holds up a connection; it outlives the server and the
  // runner, and writes their last lines as it stops.
  const data::LogWriterScope log_writer;
  raise_open_file_limit();
  web = fit_to_open_file_limit(std::move(web));

  // A database that cannot be opened does not stop the server: every page that needs it
  // shows why, and a background thread keeps trying until it opens.
  host::DatabaseSource database(
      [&web] {
        auto database = open_database(web, static_cast<std::size_t>(web.db_pool));
        auto db = database->lease();
        data::init_schema(*db);
        return database;
      },
      kDatabaseRetry);

  host::install_web_items(app::web_items());
  host::Server server(web, database);
  int port = 0;
  try {
    port = server.bind();
  } catch (const std::system_error& error) {
    std::string reason = error.code() == std::errc::address_in_use ? "address already in use" : error.what();
    std::cerr << "corvane: cannot listen on " << web.listen_host << ":" << web.listen_port << ": " << reason << "\n";
    return 1;
  }
  std::cout << "Corvane " << frame::kVersionText << " listening on http://" << web.listen_host << ":" << port << "/"
            << std::endl;

  // The report tasks run beside the pages unless this node is told to leave them to others.
  std::optional<jobs::Runner> runner;
  if (jobs::RunnerSettings settings = jobs::runner_settings(data::installed_settings(), web.app_folder);
      settings.enabled)
    runner.emplace(std::move(settings), [&database] { return database.get(); });

  // A stop signal starts one shutdown time within which everything must end: the server
  // refuses new connections and answers the requests it has, while the runner starts no
  // further run and finishes the one in progress. Past that time whatever is left is cut
  // off: the open connections are closed, an open run is recorded as interrupted, and the
  // process ends without waiting for threads still inside a call.
  // Whichever comes first, the signal or the server ending on its own, sets the deadline.
  std::atomic<bool> stop_taken{false};
  std::chrono::steady_clock::time_point deadline{};
  bool drained = true;
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    if (stop_taken.exchange(true)) return;
    deadline = std::chrono::steady_clock::now() + web.shutdown_timeout;
    if (runner) runner->request_stop();
    drained = server.shutdown(deadline);
  });
  server.run();
  if (!stop_taken.exchange(true)) deadline = std::chrono::steady_clock::now() + web.shutdown_timeout;
  // When the server ended on its own, wake the signal thread so that it can finish.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  // Through the log writer, as a standard error that cannot take the line must not keep the
  // process from ending.
  if (!drained)
    data::log_error("corvane: requests still in progress after " + std::to_string(web.shutdown_timeout.count()) +
                    " seconds were cut off");
  const bool runner_ended = !runner || runner->stop(deadline, [&web] { return open_database(web, 1); });
  if (!drained || !runner_ended) end_without_waiting();
  // The runner, the server and then the database pool close in that order as they go.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "Brix Corvane " << frame::kVersionText << "\n";
    return 0;
  }
  auto options = parse_command_line(argc, argv);
  if (!options) return 2;

  // check-config reads the settings itself and says what is wrong with them; the readers
  // below would log the same faults a second time.
  if (options->command == "check-config" && !options->readme.empty())
    return app::write_readme_block(options->readme, std::cerr);
  if (options->command == "check-config") return app::check_config(options->config, std::cout, std::cerr);
  data::install_settings(data::Settings::load(options->config));
  auto web = host::WebSettings::from(data::installed_settings(), config_folder(options->config));
  try {
    if (options->command == "serve") return serve(web);
    if (options->command == "init-db") return init_db(web);
    if (options->command == "jobs") return run_jobs(web, options->once);
    if (options->command == "demo-data") return demo_data(web, options->demo);
    if (options->command == "create-admin") return create_admin(web, *options);
    if (options->command == "import") return import(web, *options);
  } catch (const data::DbError& error) {
    std::cerr << "corvane: " << error.source() << " error " << error.number() << ": " << error.description() << "\n";
    return 1;
  }
  std::cerr << "corvane: unknown command '" << options->command << "'\n" << kUsage;
  return 2;
}
