#pragma once

// The two backends behind Db and the pool; private to the data layer.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"

namespace corvane::data {

class BackendDb : public Db {
 public:
  // Reconnects a session that the server dropped (PostgreSQL); nothing to do for SQLite.
  virtual void ensure_connected() = 0;
  // Rolls back a transaction that a failed request left open.
  virtual void end_open_transaction() = 0;
};

std::unique_ptr<BackendDb> open_sqlite(const ConnectionSettings& settings);
std::unique_ptr<BackendDb> open_postgresql(const ConnectionSettings& settings);

// The portable bulk insert: one prepared INSERT executed per row.
std::unique_ptr<BulkInsert> make_statement_bulk_insert(Db& db, std::string_view table,
                                                       const std::vector<std::string>& columns);

// "INSERT INTO [table] ([a], [b]) VALUES (?, ?)".
std::string insert_sql(std::string_view table, const std::vector<std::string>& columns);

}  // namespace corvane::data
