/*
 * Builds the per-test databases: an SQLite file in a fresh temporary folder, or a newly named
 * database on the PostgreSQL cluster that the file named by CORVANE_TEST_PG describes. The
 * constructor opens a pool of two connections on it. The destructor closes that pool before it
 * drops the PostgreSQL database and removes the folder.
 */
#include "test_db.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>

namespace corvane::data::testing {
namespace {

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place and creates the folder; on failure it
  // returns null, and the constructor then throws.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

std::string unique_name() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The process id, a per-process counter and a random part keep names apart across parallel test
  // processes and within one process.
  return "corvane_t_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
         std::to_string(rd() % 100000);
}

}  // namespace

ConnectionSettings pg_cluster_settings() {
  const char* file = std::getenv("CORVANE_TEST_PG");
  if (!file || !*file)
    throw std::runtime_error(
        "CORVANE_TEST_PG is not set: the PostgreSQL tests need the cluster that ctest starts");
  std::ifstream in(file);
  if (!in) throw std::runtime_error(std::string("cannot read ") + file + ": the cluster did not start");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // Each line is split at its first '='; lines without one are skipped, and a later duplicate
    // key replaces an earlier one.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ConnectionSettings s;
  s.backend = Backend::postgresql;
  s.server = values["host"];
  s.port = values["port"];
  s.user = values["user"];
  // Connects to the maintenance database, from which other databases can be created and dropped.
  s.database = "postgres";
  s.timeout_seconds = 10;
  return s;
}

TestDatabase::TestDatabase(Backend backend) : folder_(make_temp_folder()) {
  if (backend == Backend::sqlite) {
    settings_.backend = Backend::sqlite;
    settings_.app_folder = folder_;
    settings_.database = "test";
  } else {
    settings_ = pg_cluster_settings();
    settings_.app_folder = folder_;
    pg_database_ = unique_name();
    // A one-connection pool creates the test database and is closed at the end of the branch,
    // before the test's own pool opens.
    auto admin = Database::open(pg_cluster_settings(), 1);
    admin->lease()->execute("CREATE DATABASE \"" + pg_database_ + "\"");
    settings_.database = pg_database_;
  }
  pool_ = Database::open(settings_, 2);
}

TestDatabase::~TestDatabase() {
  // The pool is closed first, because PostgreSQL refuses to drop a database that still has open
  // connections.
  pool_.reset();
  if (!pg_database_.empty()) {
    // Any failure while dropping is swallowed, since a destructor must not throw.
    try {
      auto admin = Database::open(pg_cluster_settings(), 1);
      admin->lease()->execute("DROP DATABASE IF EXISTS \"" + pg_database_ + "\"");
    } catch (...) {
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

}  // namespace corvane::data::testing
