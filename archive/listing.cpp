/*
 * Turns the entries of one report folder into the rows the archive pages show. list_reports walks
 * the folder and keeps names that start with the kind's prefix and have a title. It resolves each
 * kept name through host::file_in_folder, reads its size and times with stat, and sorts the result
 * by name. The pages pick the kind with kind_of_event, filter rows by age_in_days and format them
 * with size_in_kilobytes and type_description.
 */
#include "archive/listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "data/text.h"
#include "host/report_files.h"

namespace corvane::archive {
namespace {

// type_description lower-cases the extension before comparing, so a row can match only if its
// extension is written in lower case.
struct TypeDescription {
  std::string_view extension;  // lower case, without the dot
  std::string_view description;
};

// The descriptions a desktop shows for the types of file the job server writes.
inline constexpr TypeDescription kTypeDescriptions[] = {
    {"pdf", "Adobe Acrobat Document"},
    {"xls", "Microsoft Excel Worksheet"},
    {"xlsx", "Microsoft Excel Worksheet"},
    {"csv", "Microsoft Excel Comma Separated Values File"},
    {"doc", "Microsoft Word Document"},
    {"docx", "Microsoft Word Document"},
    {"rtf", "Rich Text Format"},
    {"htm", "HTML Document"},
    {"html", "HTML Document"},
    {"txt", "Text Document"},
    {"xml", "XML Document"},
    {"rpt", "Crystal Reports"},
};

// localtime_r fills a tm owned by this call, in the machine's zone; tm counts years from 1900 and
// months from 0, hence the +1900 and +1.
data::DateTime local_time(std::time_t seconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return data::DateTime::from_parts(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                    static_cast<unsigned>(tm.tm_mday), tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The size check makes a name shorter than the prefix fail, rather than comparing a cut-off piece
// of it.
bool starts_with_text(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && data::same_text(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// A substring search on lower-cased text, so the label may stand anywhere in the event:
// "today+calls" also finds calls.
const reports::RecordTypeRow* kind_of_event(std::string_view event) {
  const std::string folded = data::lower_case(event);
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    if (folded.find(data::lower_case(type.label)) != std::string::npos) return &type;
  }
  return nullptr;
}

// "Calls_Daily_Summary.pdf" has its dot at 19 and underscore at 5, so the title is characters 6 to
// 18, "Daily_Summary", shown as "Daily Summary".
std::optional<std::string> display_title(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot < 2) return std::nullopt;
  // An "_" after the first "." does not start the title: the title would end before it began.
  const std::size_t underscore = name.find('_');
  const std::size_t start = underscore < dot ? underscore + 1 : 0;
  std::string title(name.substr(start, dot - start));
  std::replace(title.begin(), title.end(), '_', ' ');
  return title;
}

// 512 bytes gives 0 (rest 512, whole 0 is even), 513 gives 1, and 1600 gives 2 (rest 576).
std::uintmax_t size_in_kilobytes(std::uintmax_t bytes) {
  const std::uintmax_t whole = bytes / 1024;
  const std::uintmax_t rest = bytes % 1024;
  if (rest > 512 || (rest == 512 && whole % 2 == 1)) return whole + 1;
  return whole;
}

// rfind takes the last dot: "a.tar.gz" gives "GZ File", and "x.PDF" matches the pdf row.
std::string type_description(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "File";
  const std::string extension = data::lower_case(name.substr(dot + 1));
  for (const TypeDescription& row : kTypeDescriptions) {
    if (row.extension == extension) return std::string(row.description);
  }
  std::string description;
  for (char c : extension) description += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  description += " File";
  return description;
}

// Both times are cut to midnight first, so only dates count; the absolute value treats a date
// after today like one before it.
std::int64_t age_in_days(const data::DateTime& when, const data::DateTime& today) {
  const std::int64_t days = (when.date_only().seconds() - today.date_only().seconds()) / 86400;
  return days < 0 ? -days : days;
}

std::vector<ReportFile> list_reports(const std::filesystem::path& folder, std::string_view prefix) {
  std::vector<ReportFile> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return files;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (!starts_with_text(name, prefix)) continue;
    std::optional<std::string> title = display_title(name);
    if (!title) continue;
    const auto file = host::file_in_folder(folder, name);
    if (!file) continue;
    struct stat status {};
    if (::stat(file->c_str(), &status) != 0) continue;
    files.push_back({std::move(name), std::move(*title), static_cast<std::uintmax_t>(status.st_size),
                     local_time(status.st_atime), local_time(status.st_mtime)});
  }
  // directory_iterator yields entries in no set order, so sorting makes the page order stable.
  std::sort(files.begin(), files.end(), [](const ReportFile& a, const ReportFile& b) {
    return data::CaseInsensitiveLess()(a.name, b.name);
  });
  return files;
}

}  // namespace corvane::archive
