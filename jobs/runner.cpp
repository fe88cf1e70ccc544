#include "jobs/runner.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <exception>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "data/ids.h"
#include "data/logging.h"
#include "data/metrics.h"
#include "data/setting_catalogue.h"
#include "data/text.h"
#include "definition/export_formats.h"
#include "host/report_files.h"
#include "jobs/claims.h"
#include "jobs/report_builder.h"
#include "jobs/runs.h"
#include "reports/catalogue.h"
#include "settings/export_options.h"
#include "settings/setting_keys.h"
#include "settings/settings_text.h"

namespace corvane::jobs {
namespace {

using data::DateTime;
using settings::SectionId;

// A person's first mail address (link types 13 and 14).
inline constexpr std::string_view kMailAddress =
    "SELECT [Contact Address] FROM [Linked Contact Address] WHERE [Object ID] = ? AND [Link Type] BETWEEN 13 AND 14 "
    "ORDER BY [Link Type], [Contact Address]";

// ---------------------------------------------------------------------------------------------
// The file

// The file of a format number is the report definition's.
using definition::file_kind;
using definition::FileKind;

// A title as it may stand in a file name: letters, digits and hyphens, every run of anything
// else one underscore, at most 60 characters.
std::string safe_title(std::string_view title) {
  std::string safe;
  for (char c : title) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (plain) {
      safe += c;
    } else if (!safe.empty() && safe.back() != '_') {
      safe += '_';
    }
    if (safe.size() >= 60) break;
  }
  while (!safe.empty() && safe.back() == '_') safe.pop_back();
  return safe.empty() ? std::string("Report") : safe;
}

struct ExportChoice {
  int destination = static_cast<int>(settings::Destination::mail);
  int format = 31;
  std::string disk_file_name;
  bool prepend_date = false;
  FormatOptions options;
  std::vector<std::string> mail_to, mail_cc;
  std::string mail_subject;
};

ExportChoice export_choice(const std::string& settings_text) {
  ExportChoice choice;
  const std::string body = settings::read_section(settings_text, SectionId::export_options);
  auto value = [&](std::string_view key) { return settings::find_setting(body, key); };
  if (auto v = value(settings::kDestinationKey)) choice.destination = static_cast<int>(data::whole_number(*v, 0, 99).value_or(2));
  if (auto v = value(settings::kFormatTypeKey)) choice.format = static_cast<int>(data::whole_number(*v, 0, 99).value_or(31));
  choice.disk_file_name = value(settings::kDiskFileNameKey).value_or("");
  choice.prepend_date = value(settings::kPrependDateKey).value_or("0") == "1";
  if (auto v = value(settings::kLinesPerPageKey))
    choice.options.lines_per_page = static_cast<int>(data::whole_number(*v, 10, 9999).value_or(60));
  if (auto v = value(settings::kFieldDelimiterKey); v && !v->empty()) choice.options.field_delimiter = *v;
  if (auto v = value(settings::kStringDelimiterKey)) choice.options.string_delimiter = *v;
  choice.options.html_page_navigator = value(settings::kPageNavigatorKey).value_or("1") == "1";
  choice.options.html_separated_pages = value(settings::kSeparatedPagesKey).value_or("1") == "1";
  choice.mail_to = address_list(value("Mail To List").value_or(""));
  choice.mail_cc = address_list(value("Mail Cc List").value_or(""));
  choice.mail_subject = value("Mail Subject").value_or("");
  return choice;
}

void write_file(const ReportDocument& document, const FileKind& kind, const FormatOptions& options,
                const std::filesystem::path& path) {
  switch (kind.format) {
    case FileFormat::pdf: write_pdf(document, options, path); return;
    case FileFormat::xlsx: write_xlsx(document, options, path); return;
    case FileFormat::html: write_html(document, options, path); return;
    case FileFormat::csv:
    case FileFormat::tsv:
    case FileFormat::char_separated: write_delimited(document, kind.format, options, path); return;
  }
}

inline constexpr std::string_view kPartialSuffix = ".partial";
// A temporary report file untouched for this long belongs to no run in progress: a run
// writes its file in one go once the report is built.
inline constexpr auto kAbandonedPartialAge = std::chrono::hours(1);

// A run killed while it wrote its file (the process ended by a signal, the machine by a
// power cut) leaves the temporary file behind: hidden from the archive, but taking its room
// for good. The next report stored in the folder removes such files; a recent one may be a
// run of another node in progress and is left alone.
void remove_abandoned_partials(const std::filesystem::path& folder) {
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with('.') || !name.ends_with(kPartialSuffix)) continue;
    std::error_code ignored;
    const auto written = it->last_write_time(ignored);
    if (ignored || now - written < kAbandonedPartialAge) continue;
    if (std::filesystem::remove(it->path(), ignored))
      data::log_error("corvane jobs: removed the temporary report file " + it->path().string() +
                      " that an ended run left");
  }
}

// Writes the report under a temporary name in the owner's Current folder and gives it its
// name there once it is whole, so that the archive never shows part of a file.
std::filesystem::path store_report(const ReportDocument& document, const FileKind& kind, const FormatOptions& options,
                                   const std::filesystem::path& folder, const std::string& stem) {
  std::filesystem::create_directories(folder);
  remove_abandoned_partials(folder);
  const std::filesystem::path partial =
      folder / ("." + stem + "." + data::fnNewId().substr(1, 8) + std::string(kPartialSuffix));
  try {
    write_file(document, kind, options, partial);
    // A link fails where a file of the name exists, where a rename would replace it: two runs
    // that finish at once never take each other's name.
    for (int n = 1;; ++n) {
      const std::filesystem::path target =
          folder / (stem + (n == 1 ? std::string() : "_" + std::to_string(n)) + "." + std::string(kind.extension));
      std::error_code taken;
      std::filesystem::create_hard_link(partial, target, taken);
      if (taken == std::errc::file_exists) continue;
      if (taken) throw std::filesystem::filesystem_error("cannot name the report file", target, taken);
      std::filesystem::remove(partial);
      return target;
    }
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    // The temporary name means nothing to the person who reads the run's error: it names
    // the report's own file instead.
    std::string text = error.what();
    const std::string temporary = partial.string();
    const std::size_t at = text.find(temporary);
    if (at == std::string::npos) throw;
    text.replace(at, temporary.size(), (folder / (stem + "." + std::string(kind.extension))).string());
    throw std::runtime_error(text);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Notifications

struct Outcome {
  bool succeeded = false;
  std::string error;
};

// Whether a channel's level asks to hear of this outcome: 1 success, 2 failure, 3 either.
bool wants(std::int64_t level, bool succeeded) {
  return level == 3 || (level == 1 && succeeded) || (level == 2 && !succeeded);
}

std::string person_mail(data::Database& database, std::string_view person_id) {
  const std::optional<data::Record> row = database.lease()->query_one(kMailAddress, {std::string(person_id)});
  return row ? row->text("Contact Address") : std::string();
}

// Tells the persons the task's notifications name, by mail: the relay is the one way this
// system reaches a person, so the pager and network-message channels go by mail too. The
// event-log channel writes a line to the runner's log. Gives what could not be delivered.
std::string notify(data::Database& database, const RunnerSettings& settings, const data::Record& task, const Outcome& outcome,
                   const std::string& file_name) {
  const std::string name = task.text("Common Name");
  const std::string verdict = outcome.succeeded ? "succeeded" : "failed";
  std::string text = "The report task \"" + name + "\" " + verdict + " at " + DateTime::now().iso() + ".\n";
  if (!file_name.empty()) text += "Its report is " + file_name + " in your report archive.\n";
  if (!outcome.error.empty()) text += "\n" + outcome.error + "\n";

  struct Channel {
    std::string_view level_column, person_column, label;
  };
  static constexpr Channel kChannels[] = {
      {"Notify Level E-mail", "Notify E-mail Operator ID", "E-mail"},
      {"Notify Level Pager", "Notify Pager Operator ID", "Pager"},
      {"Notify Level Netsend", "Notify Netsend Operator ID", "Net send"},
  };
  std::string failures;
  for (const Channel& channel : kChannels) {
    if (!wants(task.integer(channel.level_column), outcome.succeeded)) continue;
    const std::string person = task.text(channel.person_column);
    if (data::fnIsEmptyId(person)) continue;
    const std::string address = person_mail(database, person);
    if (address.empty()) {
      failures += std::string(channel.label) + " notice: the person has no mail address. ";
      continue;
    }
    MailMessage message{{address}, {}, "Report task \"" + name + "\" " + verdict, text, std::nullopt};
    if (const std::string error = send_mail(settings.mail, message); !error.empty())
      failures += std::string(channel.label) + " notice not sent: " + error + " ";
  }
  if (wants(task.integer("Notify Level Event Log"), outcome.succeeded))
    data::log_error("corvane jobs: report task \"" + name + "\" " + verdict +
                    (outcome.error.empty() ? std::string() : ": " + outcome.error));
  return failures;
}

// ---------------------------------------------------------------------------------------------
// One run

struct Delivered {
  std::string file_name;
  std::int64_t records = 0;
  std::vector<std::string> notes;
};

Delivered produce(data::Database& database, const RunnerSettings& settings, const Claim& claim,
                  const data::Record& task, const DateTime& run_day) {
  const reports::RecordTypeRow* type = reports::record_type_of_id(claim.task.class_id.digits);
  if (type == nullptr)
    throw RunError("The task's report class " + claim.task.class_id.digits + " names no record type this system knows.");
  const Owner owner = load_owner(*database.lease(), claim.person_id);
  const std::optional<std::filesystem::path> owner_folder =
      host::report_folder(settings.app_folder, owner.organisation_id, owner.person_id);
  if (!owner_folder) throw RunError("The task's owner has no report archive: they belong to no organisation.");
  const std::filesystem::path current_folder = *owner_folder / host::kCurrentFolder;
  // The detail rows wait beside the report's file, on the archive's disk: a temporary folder
  // in memory would hold them in memory after all.
  std::filesystem::create_directories(current_folder);
  const ReportRequest request{claim.task, task.text("Common Name"), task.text("Additional Parameters"), owner,
                              run_day, settings.app_folder, settings.max_report_rows, current_folder,
                              settings.currency};
  BuiltReport built = build_report(database, request);
  Delivered delivered;
  delivered.records = built.records;
  delivered.notes = built.notes;

  const ExportChoice choice = export_choice(request.settings_text);
  std::optional<FileKind> kind = file_kind(choice.format);
  if (!kind) {
    delivered.notes.push_back("The format " + std::to_string(choice.format) +
                              " is not one the job runner writes: the report is a PDF.");
    kind = definition::kPdfFile;
  }
  std::string title = request.task_name;
  // A file name typed on the export page names the report; only its name counts, never a
  // folder, so the file stays in the owner's archive.
  if (choice.destination == static_cast<int>(settings::Destination::disk_file) && !choice.disk_file_name.empty() &&
      !data::same_text(choice.disk_file_name, settings::kArchiveFolder)) {
    std::string typed = std::filesystem::path(choice.disk_file_name).filename().stem().string();
    const std::size_t slash = typed.find_last_of("\\/:");
    if (slash != std::string::npos) typed = typed.substr(slash + 1);
    if (!typed.empty()) title = typed;
  }
  const std::string stem = std::string(reports::report_file_prefix(*type)) + std::string(claim.task.class_id.digits) +
                           "_" + safe_title(title) + "_" + run_day.format("yyyy-mm-dd") + "_" +
                           DateTime::now().format("hhnnss");
  const std::filesystem::path file = store_report(built.document, *kind, choice.options,
                                                  current_folder, stem);
  delivered.file_name = file.filename().string();

  if (choice.destination == static_cast<int>(settings::Destination::mail) && !choice.mail_to.empty()) {
    MailMessage message;
    message.to = choice.mail_to;
    message.cc = choice.mail_cc;
    message.subject = choice.mail_subject.empty() ? request.task_name : choice.mail_subject;
    message.body = "The report \"" + request.task_name + "\" of " + owner.name + " is attached.\n";
    message.attachment = Attachment{file, delivered.file_name, std::string(kind->content_type)};
    if (const std::string error = send_mail(settings.mail, message); !error.empty())
      throw RunError("The report " + delivered.file_name + " is in the archive, but it could not be mailed: " + error);
  } else if (choice.destination == static_cast<int>(settings::Destination::exchange) ||
             choice.destination == static_cast<int>(settings::Destination::odbc)) {
    delivered.notes.push_back("The destination " + std::to_string(choice.destination) +
                              " is not available here: the report is in the archive only.");
  }
  return delivered;
}

// Records how a run ended. A database that refuses the end now is asked again a few times;
// when it still refuses, the run stays open without a heartbeat, and the next poll of any
// runner records it as failed once its heartbeat is older than the timeout.
void record_end(data::Database& database, const std::string& run_id, const RunEnd& end) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    std::string failure;
    try {
      finish_run(*database.lease(), run_id, end, DateTime::now());
      data::metrics().count_job_run(end.outcome == kSucceeded);
      return;
    } catch (const data::DbError& error) {
      failure = error.description();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (attempt == kAttempts) {
      data::log_error("corvane jobs: the end of the run " + run_id + " could not be recorded: " + failure);
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(attempt));
  }
}

std::string text_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const data::DbError& error) {
    return "The database refused a statement of the run: " + error.description();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "The run ended on an error of an unknown kind.";
  }
}

// Runs one claimed piece of work and tells the persons the task names. Gives how the run
// ended; what fails inside it fails the run, with its text, and never reaches the caller.
RunEnd execute(data::Database& database, const RunnerSettings& settings, const Claim& claim) {
  std::optional<data::Record> task;
  try {
    task = reports::find_task(*database.lease(), claim.task, claim.person_id);
  } catch (...) {
    return RunEnd{kFailed, 0, "", "The task could not be read. " + text_of(std::current_exception())};
  }
  if (!task) return RunEnd{kFailed, 0, "", "The task no longer exists."};
  RunEnd end{kSucceeded, 0, "", ""};
  Delivered delivered;
  // The file name of a failed mail delivery is kept: the report itself is in the archive.
  try {
    delivered = produce(database, settings, claim, *task, claim.due);
  } catch (const RunError& error) {
    end.outcome = kFailed;
    end.error = error.what();
  } catch (const data::DbError& error) {
    end.outcome = kFailed;
    end.error = "The database refused the report's query: " + error.description();
  } catch (const std::exception& error) {
    end.outcome = kFailed;
    end.error = std::string("The report could not be written: ") + error.what();
  } catch (...) {
    end.outcome = kFailed;
    end.error = text_of(std::current_exception());
  }
  end.rows = delivered.records;
  end.file_name = delivered.file_name;
  for (const std::string& note : delivered.notes) end.error += (end.error.empty() ? "" : " ") + note;
  std::string undelivered;
  try {
    undelivered = notify(database, settings, *task, {end.outcome == kSucceeded, end.error}, delivered.file_name);
  } catch (...) {
    // A notice that cannot even be tried (its person's address not read, say) fails the run:
    // the persons the task names were not told.
    end.outcome = kFailed;
    undelivered = "The notices could not be sent: " + text_of(std::current_exception());
  }
  if (!undelivered.empty()) end.error += (end.error.empty() ? "" : " ") + undelivered;
  return end;
}

// Writes the heartbeat of the run in progress from a thread of its own, every interval until
// it is destroyed, each beat on a short lease of its own. A beat that finds no free connection
// in time, or that fails, is left out; the next one tries again.
class Heartbeat {
 public:
  Heartbeat(data::Database& database, std::string run_id, std::chrono::milliseconds every)
      : database_(database), run_id_(std::move(run_id)), every_(every), thread_([this] { loop(); }) {}
  ~Heartbeat() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, every_, [this] { return stopping_; })) {
      lock.unlock();
      try {
        if (std::optional<data::Database::Lease> db = database_.try_lease(every_)) beat(**db, run_id_, DateTime::now());
      } catch (const data::DbError& error) {
        data::log_error("corvane jobs: the heartbeat of the run " + run_id_ +
                        " was not written: " + error.description());
      } catch (const std::exception& error) {
        data::log_error("corvane jobs: the heartbeat of the run " + run_id_ + " was not written: " + error.what());
      }
      lock.lock();
    }
  }

  data::Database& database_;
  const std::string run_id_;
  const std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

RunnerSettings runner_settings(const data::Settings& settings, const std::filesystem::path& app_folder) {
  RunnerSettings runner;
  using enum data::Setting;
  runner.enabled = data::setting_flag<jobs_enabled>(settings);
  runner.job_server = data::setting_text<jobs_job_server>(settings);
  runner.every = std::chrono::seconds(data::setting_whole<jobs_poll_seconds>(settings));
  runner.heartbeat_timeout = std::chrono::seconds(data::setting_whole<jobs_heartbeat_timeout>(settings));
  runner.app_folder = app_folder;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  runner.name = std::string(host) + ":" + std::to_string(getpid());
  runner.mail = mail_relay(settings);
  runner.max_report_rows = data::setting_whole<jobs_max_report_rows>(settings);
  runner.currency = data::setting_text<reports_currency>(settings);
  return runner;
}

void RunProgress::request_stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
}

bool RunProgress::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void RunProgress::begin(std::string run_id) {
  std::lock_guard lock(mutex_);
  run_id_ = std::move(run_id);
}

void RunProgress::end() {
  std::lock_guard lock(mutex_);
  run_id_.clear();
}

void RunProgress::loop_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    run_id_.clear();
  }
  changed_.notify_all();
}

bool RunProgress::wait_until(std::chrono::steady_clock::time_point deadline, std::string& open_run) const {
  std::unique_lock lock(mutex_);
  if (changed_.wait_until(lock, deadline, [this] { return ended_; })) return true;
  open_run = run_id_;
  return false;
}

namespace {

// Marks the run in progress for as long as execute() works on it, however execute() ends.
class RunInProgress {
 public:
  RunInProgress(RunProgress* progress, const std::string& run_id) : progress_(progress) {
    if (progress_) progress_->begin(run_id);
  }
  ~RunInProgress() {
    if (progress_) progress_->end();
  }
  RunInProgress(const RunInProgress&) = delete;
  RunInProgress& operator=(const RunInProgress&) = delete;

 private:
  RunProgress* progress_;
};

RunEnd interrupted() { return RunEnd{kFailed, 0, "", std::string(kInterruptedText)}; }

}  // namespace

std::chrono::milliseconds heartbeat_interval(std::chrono::seconds timeout) {
  const std::chrono::milliseconds quarter = std::chrono::milliseconds(timeout) / 4;
  return std::clamp<std::chrono::milliseconds>(quarter, std::chrono::milliseconds(250), std::chrono::seconds(10));
}

int run_due(data::Database& database, const RunnerSettings& settings, const DateTime& now, RunProgress* progress) {
  auto stopping = [progress] { return progress != nullptr && progress->stop_requested(); };
  const std::int64_t recovered = recover_stopped_runs(*database.lease(), DateTime::now(), settings.heartbeat_timeout);
  if (recovered > 0)
    data::log_error("corvane jobs: " + std::to_string(recovered) + (recovered == 1 ? " run was" : " runs were") +
                    " recorded as failed: " + std::string(kRunnerStoppedText));
  int runs = 0;
  while (!stopping()) {
    const std::optional<Claim> claim = claim_next(*database.lease(), settings.job_server, settings.name, now);
    if (!claim) break;
    RunInProgress in_progress(progress, claim->run_id);
    RunEnd end;
    {
      const Heartbeat heartbeat(database, claim->run_id, heartbeat_interval(settings.heartbeat_timeout));
      end = execute(database, settings, *claim);
    }
    record_end(database, claim->run_id, end);
    ++runs;
  }
  return runs;
}

bool finish_or_interrupt(const RunProgress& progress, std::chrono::steady_clock::time_point deadline,
                         const DatabaseOpener& open) {
  std::string open_run;
  if (progress.wait_until(deadline, open_run)) return true;
  if (open_run.empty()) return false;
  // A run that cannot be recorded now stays open until its heartbeat is older than the
  // timeout; the next poll of any runner then records it as stopped.
  try {
    std::unique_ptr<data::Database> database = open();
    auto db = database->lease();
    finish_run(*db, open_run, interrupted(), DateTime::now());
    data::log_error("corvane jobs: the run " + open_run + " did not end in time and is recorded as interrupted");
  } catch (const data::DbError& error) {
    data::log_error("corvane jobs: the interrupted run " + open_run + " could not be recorded: " + error.description());
  } catch (const std::exception& error) {
    data::log_error("corvane jobs: the interrupted run " + open_run + " could not be recorded: " + error.what());
  }
  return false;
}

Runner::Runner(RunnerSettings settings, std::function<data::Database*()> database)
    : settings_(std::move(settings)), database_(std::move(database)), thread_([this] { loop(); }) {}

Runner::~Runner() {
  request_stop();
  thread_.join();
}

void Runner::request_stop() {
  progress_.request_stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

bool Runner::stop(std::chrono::steady_clock::time_point deadline, const DatabaseOpener& open) {
  request_stop();
  return finish_or_interrupt(progress_, deadline, open);
}

namespace {

// A report holds its groups in memory (its rows go to a spool file), and the allocator keeps
// what a run freed in the arena of the thread that ran it. Once a poll's runs are done the
// free memory goes back to the system, so that a report of many groups does not keep the
// server's resident memory raised until the next one.
void give_back_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

void Runner::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    if (data::Database* database = database_()) {
      try {
        if (run_due(*database, settings_, DateTime::now(), &progress_) > 0) give_back_free_memory();
      } catch (const data::DbError& error) {
        data::log_error("corvane jobs: " + settings_.name + ": " + error.description());
      } catch (const std::exception& error) {
        data::log_error("corvane jobs: " + settings_.name + ": " + error.what());
      }
    }
    lock.lock();
    wake_.wait_for(lock, settings_.every, [this] { return stopping_; });
  }
  progress_.loop_ended();
}

}  // namespace corvane::jobs
