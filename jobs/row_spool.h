#pragma once

// The detail rows of a report kept on disk while the report is built and written: the rows
// come from the database in one pass, are appended to the spool as they come, and are read
// back group by group in report order when a writer lays the report out. Only the groups and
// their figures stay in memory, so a report of a million records takes no more memory than
// one of a thousand.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "jobs/report_document.h"

namespace corvane::jobs {

class RowSpool {
 public:
  // Creates the spool file in `folder` without a name (host::open_unnamed_file): the file goes
  // away with the spool, and with the process should it end before the report is written.
  explicit RowSpool(const std::filesystem::path& folder);
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Appends a row and gives where it starts.
  std::uint64_t append(const std::vector<Cell>& row);
  // Where the next row will start.
  std::uint64_t end() const { return written_; }

  // A change every row read back goes through (the addition spread over a column, say).
  void set_transform(std::function<void(std::vector<Cell>&)> transform) { transform_ = std::move(transform); }

  // Reads the first `rows.shown` rows of the ranges back, in order.
  void read(const SpooledRows& rows, const std::function<void(const std::vector<Cell>&)>& visit);

 private:
  void put(const void* bytes, std::size_t size);
  void get(void* bytes, std::size_t size);
  void put_varint(std::uint64_t value);
  std::uint64_t get_varint();

  std::filesystem::path folder_;  // named in its errors: the file itself has no name
  std::FILE* file_ = nullptr;
  std::uint64_t written_ = 0;
  std::string encoded_;  // the row being appended
  std::vector<Cell> row_;  // the row being read
  std::function<void(std::vector<Cell>&)> transform_;
};

}  // namespace corvane::jobs
