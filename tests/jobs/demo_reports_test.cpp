// The demonstration's first users find real reports in their archives: their
// tasks fall due at the moment the data is made for, and a runner of every task
// (as "corvane demo-data" runs one) makes their files, of every format the
// tasks write, on both backends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "data/demo_data.h"
#include "data/schema.h"
#include "host/report_files.h"
#include "jobs/runner.h"
#include "jobs/runs.h"
#include "tests/data/test_db.h"

namespace corvane::jobs {
namespace {

using data::Backend;
using data::DateTime;

std::string first_bytes(const std::filesystem::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// What a report file of each kind begins with.
struct FileKind {
  std::string_view extension;
  std::string_view opening;
};
constexpr FileKind kFileKinds[] = {
    {".pdf", "%PDF-"}, {".xlsx", "PK\x03\x04"},  // a zip archive
    {".csv", ""},      {".htm", "<"},           {".html", "<"},
};

const FileKind* kind_of(const std::filesystem::path& file) {
  for (const FileKind& kind : kFileKinds)
    if (file.extension() == kind.extension) return &kind;
  return nullptr;
}

class DemoReports : public ::testing::TestWithParam<Backend> {};

TEST_P(DemoReports, TheFirstUsersArchivesHoldTheReportsTheirTasksMadeWhenTheDataWasMade) {
  data::testing::TestDatabase t(GetParam());
  std::filesystem::create_directory_symlink(std::filesystem::path(CORVANE_SOURCE_DIR) / "Resources",
                                            t.folder() / "Resources");
  data::DemoOptions options;
  options.persons = 14;
  options.days = 20;
  {
    auto db = t.pool().lease();
    data::init_schema(*db);
    data::make_demo_data(*db, options, t.folder());
  }
  RunnerSettings settings;
  settings.app_folder = t.folder();
  settings.name = "demo-data";
  const int runs = run_due(t.pool(), settings, DateTime::now());
  const DateTime made = DateTime::now();
  ASSERT_GT(runs, 0);

  // Every run of the first users' tasks succeeded with a file of its owner's
  // archive.
  std::map<std::filesystem::path, std::string> files_of_runs;  // file, its run's outcome
  std::set<std::string> persons;
  for (const data::Record& run : t.pool().lease()->query("SELECT [Task Run].*, [Task].[Organisation ID] "
                                                         "AS [Organisation] FROM [Task Run] JOIN [Task] "
                                                         "ON [Task].[Task ID] = [Task Run].[Task ID] AND "
                                                         "[Task].[Person ID] = [Task Run].[Person ID]")) {
    SCOPED_TRACE(run.text("File Name") + " " + run.text("Error Text"));
    EXPECT_EQ(run.text("Outcome"), kSucceeded);
    EXPECT_LE(*run.date("Ended"), made);
    const auto folder = host::report_folder(t.folder(), run.text("Organisation"), run.text("Person ID"));
    ASSERT_TRUE(folder);
    files_of_runs[*folder / host::kCurrentFolder / run.text("File Name")] = run.text("Outcome");
    persons.insert(run.text("Person ID"));
  }
  EXPECT_EQ(files_of_runs.size(), static_cast<std::size_t>(runs));

  // Their folders hold those files and nothing made up; each is a real file of
  // its kind.
  std::set<std::string> extensions;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(t.folder() / host::kReportRoot)) {
    if (!entry.is_regular_file()) continue;
    const std::string person = entry.path().parent_path().parent_path().filename().string();
    if (!persons.contains(person)) continue;
    SCOPED_TRACE(entry.path().string());
    EXPECT_TRUE(files_of_runs.contains(entry.path())) << "a file no run made";
    const FileKind* kind = kind_of(entry.path());
    ASSERT_NE(kind, nullptr);
    EXPECT_GT(entry.file_size(), 0u);
    EXPECT_EQ(first_bytes(entry.path(), kind->opening.size()), kind->opening);
    extensions.insert(entry.path().extension().string());
  }
  for (const auto& [file, outcome] : files_of_runs) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  // Among them every format the tasks write.
  for (std::string_view extension : {".pdf", ".xlsx", ".csv"})
    EXPECT_TRUE(extensions.contains(std::string(extension))) << extension;
  EXPECT_TRUE(extensions.contains(".htm") || extensions.contains(".html"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoReports, data::testing::kBothBackends, data::testing::backend_name);

}  // namespace
}  // namespace corvane::jobs
