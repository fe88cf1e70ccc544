#pragma once

// The job runner: it claims the occurrences of report tasks' schedules that fall due and the
// runs that persons asked for, builds each report, writes its file into the owner's report
// archive, mails it when the task says so, tells the persons the task's notifications name,
// and records every run. It runs inside the web server, or alone as "corvane jobs".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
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
  std::filesystem::path app_folder;
  std::string name;                // the runner in the run records: host name and process
  MailRelay mail;
};

RunnerSettings runner_settings(const data::Settings& settings, const std::filesystem::path& app_folder);

// Runs what is due at `now`: the runs persons asked for and the occurrences of schedules.
// Gives the number of runs it made.
int run_due(data::Db& db, const RunnerSettings& settings, const data::DateTime& now);

// A runner on a thread of its own, for the web server: it looks for due tasks every few
// seconds until it is stopped. A database that is not open yet is waited for.
class Runner {
 public:
  Runner(RunnerSettings settings, std::function<data::Database*()> database);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

 private:
  void loop();

  RunnerSettings settings_;
  std::function<data::Database*()> database_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvane::jobs
