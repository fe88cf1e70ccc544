#include "jobs/runner.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "data/ids.h"
#include "data/logging.h"
#include "data/metrics.h"
#include "data/text.h"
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

struct FileKind {
  FileFormat format;
  std::string_view extension;
};

// The file a format number asks for; the formats the runner does not write give a PDF.
std::optional<FileKind> file_kind(int format_number) {
  switch (format_number) {
    case 31: return FileKind{FileFormat::pdf, "pdf"};
    case 5: return FileKind{FileFormat::csv, "csv"};
    case 6: return FileKind{FileFormat::tsv, "tsv"};
    case 7: return FileKind{FileFormat::char_separated, "txt"};
    case 36:
    case 38: return FileKind{FileFormat::xlsx, "xlsx"};
    case 24:
    case 25:
    case 32: return FileKind{FileFormat::html, "htm"};
    default: return std::nullopt;
  }
}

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
                              run_day, settings.app_folder, settings.max_report_rows, current_folder};
  BuiltReport built = build_report(database, request);
  Delivered delivered;
  delivered.records = built.records;
  delivered.notes = built.notes;

  const ExportChoice choice = export_choice(request.settings_text);
  std::optional<FileKind> kind = file_kind(choice.format);
  if (!kind) {
    delivered.notes.push_back("The format " + std::to_string(choice.format) +
                              " is not one the job runner writes: the report is a PDF.");
    kind = FileKind{FileFormat::pdf, "pdf"};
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
    message.attachment = Attachment{file, delivered.file_name, std::string(host::report_content_type(file))};
    if (const std::string error = send_mail(settings.mail, message); !error.empty())
      throw RunError("The report " + delivered.file_name + " is in the archive, but it could not be mailed: " + error);
  } else if (choice.destination == static_cast<int>(settings::Destination::exchange) ||
             choice.destination == static_cast<int>(settings::Destination::odbc)) {
    delivered.notes.push_back("The destination " + std::to_string(choice.destination) +
                              " is not available here: the report is in the archive only.");
  }
  return delivered;
}

// Runs one claimed occurrence under the run record `run_id`, records how it ended and tells
// the persons the task names. Nothing it meets stops the runner.
void execute(data::Database& database, const RunnerSettings& settings, const Claim& claim, const std::string& run_id) {
  const std::optional<data::Record> task = reports::find_task(*database.lease(), claim.task, claim.person_id);
  if (!task) {
    finish_run(*database.lease(), run_id, {kFailed, 0, "", "The task no longer exists."}, DateTime::now());
    data::metrics().count_job_run(false);
    return;
  }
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
  }
  end.rows = delivered.records;
  end.file_name = delivered.file_name;
  for (const std::string& note : delivered.notes) end.error += (end.error.empty() ? "" : " ") + note;
  const std::string undelivered =
      notify(database, settings, *task, {end.outcome == kSucceeded, end.error}, delivered.file_name);
  if (!undelivered.empty()) end.error += (end.error.empty() ? "" : " ") + undelivered;
  finish_run(*database.lease(), run_id, end, DateTime::now());
  data::metrics().count_job_run(end.outcome == kSucceeded);
}

}  // namespace

RunnerSettings runner_settings(const data::Settings& settings, const std::filesystem::path& app_folder) {
  RunnerSettings runner;
  runner.enabled = !data::same_text(settings.get("Jobs", "Enabled", "true"), "false") &&
                   settings.get("Jobs", "Enabled", "true") != "0";
  runner.job_server = settings.get("Jobs", "JobServer", "");
  runner.every = std::chrono::seconds(data::whole_number(settings.get("Jobs", "PollSeconds", "10"), 1, 3600).value_or(10));
  runner.app_folder = app_folder;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  runner.name = std::string(host) + ":" + std::to_string(getpid());
  runner.mail = mail_relay(settings);
  runner.max_report_rows = data::whole_number(settings.get("Jobs", "MaxReportRows", ""), 1, INT64_MAX)
                               .value_or(kDefaultMaxReportRows);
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

int run_due(data::Database& database, const RunnerSettings& settings, const DateTime& now, RunProgress* progress) {
  auto stopping = [progress] { return progress != nullptr && progress->stop_requested(); };
  int runs = 0;
  // The asked-for runs are claimed together, each with its start written: those a stop
  // leaves unmade are ended at once rather than left open.
  for (const RequestedRun& requested : claim_requested(*database.lease(), settings.job_server, settings.name, now)) {
    if (stopping()) {
      finish_run(*database.lease(), requested.run_id, interrupted(), DateTime::now());
      continue;
    }
    RunInProgress in_progress(progress, requested.run_id);
    execute(database, settings, requested.claim, requested.run_id);
    ++runs;
  }
  if (stopping()) return runs;
  // A claimed occurrence has moved its schedule on: one a stop leaves unmade is recorded,
  // so that it does not vanish without a trace.
  for (const Claim& claim : claim_due(*database.lease(), settings.job_server, now)) {
    const std::string run_id = start_run(*database.lease(), claim, settings.name, DateTime::now());
    if (stopping()) {
      finish_run(*database.lease(), run_id, interrupted(), DateTime::now());
      continue;
    }
    RunInProgress in_progress(progress, run_id);
    execute(database, settings, claim, run_id);
    ++runs;
  }
  return runs;
}

bool finish_or_interrupt(const RunProgress& progress, std::chrono::steady_clock::time_point deadline,
                         const DatabaseOpener& open) {
  std::string open_run;
  if (progress.wait_until(deadline, open_run)) return true;
  if (open_run.empty()) return false;
  // A run that cannot be recorded now stays open until the claims take it for abandoned.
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

// A report is built whole in memory: its rows, its pages and its file. The allocator keeps
// what a run freed in the arena of the thread that ran it, and each larger report raised
// the server's resident memory for good, which a long-running server showed as steady
// growth. Once a poll's runs are done the free memory goes back to the system.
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
