#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"

namespace corvane::data {

// The version of the table catalogue; init_schema records it in [Schema Version].
inline constexpr int kSchemaVersion = 4;

enum class ColumnKind {
  row_id,     // the row number the database assigns; the key of the table
  id,         // an identifier text in braces
  text,       // short text
  long_text,  // text of any length
  boolean,    // 0/1, never NULL
  small_int,  // a code
  integer,
  big_int,
  money,      // costs and charges, exact decimals
  real,
  datetime,
};

struct ColumnDef {
  std::string_view table;
  std::string_view column;
  ColumnKind kind;
  // The default of a column that other programs may leave out of an insert; empty for none.
  std::string_view default_value;
};

struct TableDef {
  std::string_view table;
  // The key column, unless the table's key is its [Row ID].
  std::string_view primary_key;
};

struct IndexDef {
  std::string_view table;
  std::string_view name;
  std::string_view columns;  // bracketed, comma-separated
  bool unique;
  // The condition of a partial index, which holds only the rows that meet it; empty for all.
  std::string_view where = {};
};

std::span<const TableDef> schema_table_defs();
std::span<const ColumnDef> schema_column_defs();
std::span<const IndexDef> schema_index_defs();

// The names of the catalogue's tables, and the columns of one table in table order.
std::vector<std::string> schema_tables();
std::vector<std::string> schema_columns(std::string_view table);

// The CREATE statements of the catalogue for one backend, in the order they run.
std::vector<std::string> schema_ddl(Backend backend);

// Creates every missing table, column and index of the catalogue and records the version.
// Running it on an up-to-date database changes nothing.
void init_schema(Db& db);

// What the database holds: the columns of a table as it is now, in table order (empty when
// the table does not exist), and a description of every table, column and index, for
// comparing a database before and after.
std::vector<std::string> database_columns(Db& db, std::string_view table);
std::vector<std::string> schema_listing(Db& db);

// The schema version recorded in the database, 0 when none.
int schema_version(Db& db);

}  // namespace corvane::data
