/*
 * Maps report files between their place under the application folder and their link addresses, and
 * decides whether a requested one may be served. report_link builds the percent-encoded address a
 * page links to; owned_report_file takes such a path back, decodes its four parts, checks the
 * first two against the session's identifiers and the third against the two sub-folders, then
 * hands the name to file_in_folder. Every identifier passes is_plain_file_name as text, and
 * file_in_folder checks the name again after resolving it to a real path.
 */
#include "host/report_files.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "data/text.h"
#include "host/encoding.h"

namespace corvane::host {
namespace {

// Characters that stand in a link's path as they are; everything else is percent-encoded,
// so that a blank, '#', '?', '%' or a quote in a file name neither ends nor changes the link.
bool kept_in_path(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Each other byte becomes '%' plus two upper-case hex digits, high half first: a blank (0x20)
// becomes "%20".
void append_path_segment(std::string& out, std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept_in_path(c)) {
      out += ch;
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

// Compares whole path components, not characters: base /a/b and file /a/bc/x differ at "bc", so
// the file is outside; file != base refuses the folder itself.
bool is_inside(const std::filesystem::path& base, const std::filesystem::path& file) {
  auto [mismatch, unused] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  return mismatch == base.end() && file != base;
}

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

inline constexpr ContentType kReportContentTypes[] = {
    {".pdf", "application/pdf"},
    {".csv", "text/csv"},
    {".tsv", "text/tab-separated-values"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".txt", "text/plain"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".rtf", "application/rtf"},
    {".xml", "text/xml"},
};

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == ".") return false;
  // The explicit length of 3 puts the NUL into the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Any "..", even inside "a..b", is refused.
  return name.find("..") == std::string_view::npos;
}

std::optional<std::filesystem::path> report_folder(const std::filesystem::path& app_folder,
                                                   std::string_view organisation, std::string_view person) {
  if (!is_plain_file_name(organisation) || !is_plain_file_name(person)) return std::nullopt;
  return app_folder / kReportRoot / std::string(organisation) / std::string(person);
}

std::optional<std::filesystem::path> file_in_folder(const std::filesystem::path& folder, std::string_view name) {
  if (!is_plain_file_name(name)) return std::nullopt;
  std::error_code error;
  // Both sides are canonical, so the containment check compares resolved paths.
  const std::filesystem::path base = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  const std::filesystem::path file = std::filesystem::canonical(base / std::string(name), error);
  if (error || !std::filesystem::is_regular_file(file, error) || !is_inside(base, file)) return std::nullopt;
  return file;
}

std::string report_link(std::string_view organisation, std::string_view person, std::string_view sub_folder,
                        std::string_view name) {
  std::string link(kReportRoot);
  for (std::string_view segment : {organisation, person, sub_folder, name}) {
    link += '/';
    append_path_segment(link, segment);
  }
  return link;
}

std::optional<std::filesystem::path> owned_report_file(const std::filesystem::path& app_folder,
                                                       std::string_view url_path, std::string_view organisation,
                                                       std::string_view person) {
  if (organisation.empty() || person.empty()) return std::nullopt;
  // Split before decoding, so an encoded '/' stays inside its part and the plain-name check
  // refuses it.
  const std::vector<std::string_view> raw = data::split(url_path, '/');
  if (raw.size() != 4) return std::nullopt;
  std::array<std::string, 4> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = percent_decode(raw[i], false);
  const auto& [org, owner, sub_folder, name] = parts;
  if (org != organisation || owner != person) return std::nullopt;
  if (sub_folder != kCurrentFolder && sub_folder != kHistoryFolder) return std::nullopt;
  const std::optional<std::filesystem::path> folder = report_folder(app_folder, org, owner);
  if (!folder) return std::nullopt;
  return file_in_folder(*folder / sub_folder, name);
}

std::string_view report_content_type(const std::filesystem::path& file) {
  // Lower-cased first, so "Report.PDF" finds the ".pdf" row.
  const std::string extension = data::lower_case(file.extension().string());
  for (const ContentType& row : kReportContentTypes) {
    if (row.extension == extension) return row.type;
  }
  return "application/octet-stream";
}

}  // namespace corvane::host
