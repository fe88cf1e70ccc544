#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "data/database.h"

namespace corvane::bench {

// An identifier in braces for the benchmarks' rows, made of a kind letter and a number:
// numbered_id('B', 7) is "{0B000000-0000-0000-0000-000000000007}" (persons are 'B').
std::string numbered_id(char kind, int n);

// A fresh folder under the temporary directory, removed when the program ends.
std::filesystem::path temp_folder(std::string_view name);

// A new SQLite database with the schema, in the folder.
std::unique_ptr<data::Database> open_sqlite(const std::filesystem::path& folder);

// A new database with the schema in the throwaway PostgreSQL cluster, which is started on
// first use and stopped when the program ends. Nothing when the cluster does not start.
std::unique_ptr<data::Database> open_postgresql(const std::filesystem::path& folder, std::string_view name);

}  // namespace corvane::bench
