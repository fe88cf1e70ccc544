#pragma once

// A fresh, empty database of either backend for one test: an SQLite file in a temporary
// folder, or a new database in the throwaway PostgreSQL cluster that the CTest fixture
// started (its details are in the file named by CORVANE_TEST_PG).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/database.h"

namespace corvane::data::testing {

class TestDatabase {
 public:
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const ConnectionSettings& settings() const { return settings_; }
  Database& pool() { return *pool_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  ConnectionSettings settings_;
  std::filesystem::path folder_;
  std::string pg_database_;
  std::unique_ptr<Database> pool_;
};

// Connection settings of the test cluster's maintenance database.
ConnectionSettings pg_cluster_settings();

std::string backend_name(const ::testing::TestParamInfo<Backend>& info);

inline const auto kBothBackends = ::testing::Values(Backend::sqlite, Backend::postgresql);

}  // namespace corvane::data::testing
