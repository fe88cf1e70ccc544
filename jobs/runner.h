#pragma once

// The job runner: it claims the occurrences of report tasks' schedules that fall due and the
// runs that persons asked for, builds each report, writes its file into the owner's report
// archive, mails it when the task says so, tells the persons the task's notifications name,
// and records every run. It runs inside the web server, or alone as "corvane jobs".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "data/database.h"
#include "data/datetime.h"
#include "data/settings.h"
#include "jobs/mail.h"
#include "reports/tasks.h"

namespace corvane::jobs {

struct RunnerSettings {
  bool enabled = true;             // [Jobs] Enabled: whether the web server runs tasks too
  std::string job_server;          // [Jobs] JobServer: the [Target Job Server] name it serves
  std::chrono::seconds every{10};  // [Jobs] PollSeconds: how often it looks for due tasks
  // [Jobs] HeartbeatTimeout: a started run whose heartbeat is older is taken for one whose
  // runner stopped, and recorded as failed by the next poll of any runner.
  std::chrono::seconds heartbeat_timeout{120};
  std::filesystem::path app_folder;
  std::string name;                // the runner in the run records: host name and process
  MailRelay mail;
  std::int64_t max_report_rows = 1'000'000;  // [Jobs] MaxReportRows: the most detail rows of one report
  std::string currency;                      // [Reports] Currency: the currency amounts are shown with
};

RunnerSettings runner_settings(const data::Settings& settings, const std::filesystem::path& app_folder);

// The error text of a run that a stopping runner could not let finish.
inline constexpr std::string_view kInterruptedText = "Interrupted: the runner was stopped before the run ended.";

// What a runner's thread and the thread that stops it share: whether to stop after the run
// in progress, which run that is, and whether the runner's loop has ended.
class RunProgress {
 public:
  void request_stop();
  bool stop_requested() const;
  void begin(std::string run_id);
  void end();
  void loop_ended();
  // Waits until the loop has ended or the deadline passes. Gives whether it ended, and
  // otherwise the run then in progress (empty between runs).
  bool wait_until(std::chrono::steady_clock::time_point deadline, std::string& open_run) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stop_ = false;
  bool ended_ = false;
  std::string run_id_;
};

// How often a run in progress writes its heartbeat: several times within the timeout, so
// that a slow beat or two does not make a working run look stopped.
std::chrono::milliseconds heartbeat_interval(std::chrono::seconds timeout);

// Runs what is due at `now`: the runs persons asked for and the occurrences of schedules,
// claimed one at a time, the oldest due first, each run before the next is claimed. First it
// records as failed the runs of other runners whose heartbeat stopped. A connection is leased
// from the pool for each step, never for a whole run; while a run is in progress a thread
// writes its heartbeat. Whatever fails inside one run fails that run alone, with its text,
// and the next is claimed. Gives the number of runs it made. With a progress, it tells which
// run is in progress and claims none once a stop is asked for.
int run_due(data::Database& database, const RunnerSettings& settings, const data::DateTime& now,
            RunProgress* progress = nullptr);

// Opens a database of its own for the one who stops a runner.
using DatabaseOpener = std::function<std::unique_ptr<data::Database>()>;

// Waits until the runner's loop ends or the deadline passes. A run still in progress at the
// deadline is recorded as interrupted through a connection that `open` makes for it: the
// runner's own may be the one its thread is blocked on. Gives whether the loop ended in
// time; when not, the runner's thread is still busy and the caller ends without it.
bool finish_or_interrupt(const RunProgress& progress, std::chrono::steady_clock::time_point deadline,
                         const DatabaseOpener& open);

// A runner on a thread of its own, for the web server: it looks for due tasks every few
// seconds until it is stopped. A database that is not open yet is waited for.
class Runner {
 public:
  Runner(RunnerSettings settings, std::function<data::Database*()> database);
  // Stops after the run in progress and waits for it, however long it takes.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Asks the runner to start no more runs; the one in progress goes on.
  void request_stop();
  // Asks the runner to stop and waits for the run in progress until the deadline (see
  // finish_or_interrupt). When it gives false the runner's thread is still busy: the caller
  // should end the process rather than destroy the runner.
  bool stop(std::chrono::steady_clock::time_point deadline, const DatabaseOpener& open);

 private:
  void loop();

  RunnerSettings settings_;
  std::function<data::Database*()> database_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  RunProgress progress_;
  std::thread thread_;
};

}  // namespace corvane::jobs
