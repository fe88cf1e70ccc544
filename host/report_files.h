#pragma once

// The report files that the job server leaves for each person under
// AppFolder/WebRpts/<organisation>/<person>/Current and /Archive: where they are, which names
// may stand for one of them, and how the host serves them to their owner alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

inline constexpr std::string_view kReportRoot = "WebRpts";
inline constexpr std::string_view kCurrentFolder = "Current";
inline constexpr std::string_view kHistoryFolder = "Archive";

// A name that can only mean a file directly inside one folder: not empty, no separator of
// either platform, no "..", no NUL.
bool is_plain_file_name(std::string_view name);

// AppFolder/WebRpts/<organisation>/<person>; nothing when either identifier is not a plain
// name, so that a session value can never lead out of the report root.
std::optional<std::filesystem::path> report_folder(const std::filesystem::path& app_folder,
                                                   std::string_view organisation, std::string_view person);

// The regular file of that plain name in the folder, after resolving symbolic links; nothing
// when the name is not plain, the file is missing or not a regular file, or it resolves to a
// place outside the folder.
std::optional<std::filesystem::path> file_in_folder(const std::filesystem::path& folder, std::string_view name);

// The address by which a page links a report file, relative to the application:
// "WebRpts/<organisation>/<person>/<Current|Archive>/<name>", each part percent-encoded.
std::string report_link(std::string_view organisation, std::string_view person, std::string_view sub_folder,
                        std::string_view name);

// The file that a request for "/WebRpts/..." names, when the signed-on person owns it: the
// path after "/WebRpts/" must be <organisation>/<person>/<Current|Archive>/<name> with the
// session's own organisation and person and a plain name (encoded separators stay inside the
// name and so refuse it). Nothing otherwise.
std::optional<std::filesystem::path> owned_report_file(const std::filesystem::path& app_folder,
                                                       std::string_view url_path, std::string_view organisation,
                                                       std::string_view person);

// The content type of a report file by its extension, in any letter case.
std::string_view report_content_type(const std::filesystem::path& file);

}  // namespace corvane::host
