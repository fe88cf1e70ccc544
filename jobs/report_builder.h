#pragma once

// A report task's report, built from what the task's pages store: the template the settings
// name, the records of the task's record type in the settings' date range, narrowed by the
// filter, the group selections and the owner's fixed selections, grouped by the template's
// levels with their summaries, cut by the top-N settings, sorted and limited as the detail
// sort says, with the addition or adjustment applied.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "data/datetime.h"
#include "jobs/report_document.h"
#include "reports/tasks.h"

namespace corvane::jobs {

// A run that cannot go on: the template is missing, a setting names a column the records do
// not have, a value is of the wrong kind. Its text is what the run's record shows.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::int64_t kDefaultMaxReportRows = 1'000'000;

// The person a task belongs to, as the report's scope needs them.
struct Owner {
  std::string person_id;
  std::string name;
  std::string organisation_id;    // empty for the suite's administrator, who belongs to none
  std::string organisation_name;
  std::string profile_configuration;

  bool app_admin() const { return organisation_id.empty(); }
};

// The owner of a task; RunError when the person no longer exists.
Owner load_owner(data::Db& db, std::string_view person_id);

struct ReportRequest {
  reports::TaskRef task;
  std::string task_name;
  std::string settings_text;
  Owner owner;
  data::DateTime run_day;  // the day the date range is counted from
  std::filesystem::path app_folder;
  // The most detail rows the report may have ([Jobs] MaxReportRows): past it the run fails
  // rather than fill the disk and the archive.
  std::int64_t max_rows = kDefaultMaxReportRows;
  // Where the detail rows wait while the report is written; the system's temporary folder
  // when empty.
  std::filesystem::path spool_folder;
  // The currency amounts are shown with ([Reports] Currency); empty: none.
  std::string currency;
};

// The report as built: its groups and figures in memory, its detail rows in a spool file
// that the document reads them back from and that goes away with the document.
struct BuiltReport {
  ReportDocument document;
  std::int64_t records = 0;         // the records the report covers
  std::vector<std::string> notes;   // what the run's record should say besides its outcome
};

// Builds the report; RunError for settings the records cannot meet or a report past its
// most detail rows, data::DbError for a failing database. A connection is leased from the
// pool only while a query runs: the rows stream from the database into the groups and the
// spool, and none is held while the report is written.
BuiltReport build_report(data::Database& database, const ReportRequest& request);

}  // namespace corvane::jobs
