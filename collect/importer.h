#pragma once

// The import of usage: the lines of a log go through the reader of its kind, and each record
// is matched to its person, costed by the tariff and stored once, in batches.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/readers_calls.h"
#include "collect/tariff.h"
#include "collect/usage_record.h"
#include "data/database.h"

namespace corvane::collect {

// The kind a command line names ("calls", "web", ...), or nothing for a name of no kind.
std::optional<UsageKind> usage_kind_named(std::string_view name);
std::string_view usage_kind_name(UsageKind kind);
// The record table of a kind.
std::string_view usage_table(UsageKind kind);

struct UsageImportOptions {
  UsageKind kind = UsageKind::calls;
  // The layout of a call log; without one, a first line of FreeSWITCH's layout chooses it and
  // Asterisk's is taken otherwise.
  std::optional<CallFormat> call_format;
  // Costs each record as it is stored; without a tariff records are stored at no cost.
  const Tariff* tariff = nullptr;
  // The records written in one transaction.
  std::size_t batch = 1000;
  // When the log was written: the year of a mail log's lines, the moment of a disk list.
  data::DateTime written = data::DateTime::now();
};

struct UsageImportSummary {
  std::int64_t lines_read = 0;
  std::int64_t stored = 0;
  std::int64_t already_there = 0;  // stored by an earlier import
  std::int64_t unassigned = 0;     // stored without a person: no identity matched one
  std::vector<Refusal> refused;
  // Set when the file was stopped as a whole: why.
  std::string file_refused;
};

// A file whose first lines with text, up to this many, are all refused is of another kind.
inline constexpr std::int64_t kLinesToRecogniseAKind = 100;

// Reads the log from `in` and stores its records. A malformed line is refused and the others
// go on; a file whose first lines are all refused stops there. What was stored in batches
// before a failure of the database stays stored, and an import of the same file again adds
// what is missing.
UsageImportSummary import_usage(data::Db& db, std::istream& in, const UsageImportOptions& options);

// The summary as the command prints it, the refused lines listed up to `listed`.
void print_summary(std::ostream& out, const UsageImportSummary& summary, std::size_t listed = 20);

}  // namespace corvane::collect
