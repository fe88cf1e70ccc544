/*
 * Helpers shared by the benchmark programs: identifiers for test rows, temporary folders, and
 * SQLite or PostgreSQL databases with the schema already made. One file-scope Resources object
 * records each folder that temp_folder hands out and the info file of the PostgreSQL cluster. Its
 * destructor stops the cluster and removes those folders when the program ends. The cluster is
 * started on the first open_postgresql call, and later calls only read the info file written then.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/schema.h"

namespace corvane::bench {
namespace {

// The throwaway cluster and the folders of the databases. Made before any benchmark's
// databases (which are made on first use), it is destroyed after them, so every database is
// closed by the time the cluster stops.
struct Resources {
  std::filesystem::path cluster_info;
  bool cluster_tried = false;
  std::vector<std::filesystem::path> folders;
  // The cluster is stopped only when its start succeeded, which is when cluster_info was set.
  // Removal errors go into an unused error_code, so the destructor does not throw at exit.
  ~Resources() {
    if (!cluster_info.empty())
      std::system(("sh '" CORVANE_SOURCE_DIR "/tests/pg/stop.sh' '" + cluster_info.string() + "'").c_str());
    std::error_code ignored;
    for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
  }
};
Resources resources;

// The maintenance database of the cluster; nothing when the cluster does not start.
std::optional<data::ConnectionSettings> cluster_settings(const std::filesystem::path& folder) {
  // cluster_tried limits the start to one attempt per process, even when it fails. The info file
  // lands in the folder of the first caller.
  if (!resources.cluster_tried) {
    resources.cluster_tried = true;
    std::filesystem::path info = folder / "pg-cluster.txt";
    std::string start = "sh '" CORVANE_SOURCE_DIR "/tests/pg/start.sh' '" + info.string() + "' >/dev/null";
    if (std::system(start.c_str()) == 0) resources.cluster_info = info;
    else std::cerr << "PostgreSQL: the test cluster did not start; only SQLite is measured\n";
  }
  if (resources.cluster_info.empty()) return std::nullopt;
  std::map<std::string, std::string> values;
  std::ifstream in(resources.cluster_info);
  // Each "key=value" line is split at its first '='; lines without one are skipped. A key that is
  // missing reads as an empty string through operator[].
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  data::ConnectionSettings settings;
  settings.backend = data::Backend::postgresql;
  settings.server = values["host"];
  settings.port = values["port"];
  settings.user = values["user"];
  // This connects to the "postgres" database; open_postgresql creates its own database through it.
  settings.database = "postgres";
  settings.app_folder = folder;
  return settings;
}

}  // namespace

std::string numbered_id(char kind, int n) {
  char buffer[48];
  // "%012d" pads n to twelve digits after the kind letter, and an int never needs more. So 'A', 1
  // gives the 38-character kOrganisation id used by the benches, which fits the 48-byte buffer.
  std::snprintf(buffer, sizeof buffer, "{0%c000000-0000-0000-0000-%012d}", kind, n);
  return buffer;
}

std::filesystem::path temp_folder(std::string_view name) {
  // The process id in the name keeps concurrent runs apart. Registering the folder in resources is
  // what removes it at normal exit.
  auto folder = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  resources.folders.push_back(folder);
  return folder;
}

std::unique_ptr<data::Database> open_sqlite(const std::filesystem::path& folder) {
  data::ConnectionSettings settings;
  settings.backend = data::Backend::sqlite;
  settings.database = (folder / "calls.db").string();
  settings.app_folder = folder;
  auto database = data::Database::open(settings, 1);
  data::init_schema(*database->lease());
  return database;
}

std::unique_ptr<data::Database> open_postgresql(const std::filesystem::path& folder, std::string_view name) {
  std::optional<data::ConnectionSettings> settings = cluster_settings(folder);
  if (!settings) return nullptr;
  // A throwaway one-connection pool to the maintenance database runs CREATE DATABASE and is freed
  // at the end of this statement. The settings are then pointed at the new database.
  data::Database::open(*settings, 1)->lease()->execute("CREATE DATABASE \"" + std::string(name) + "\"");
  settings->database = name;
  auto database = data::Database::open(*settings, 1);
  data::init_schema(*database->lease());
  return database;
}

}  // namespace corvane::bench
