#pragma once

// The report files of one folder as the archive pages list them: which kind an event names,
// the files of that kind with their titles, sizes, types and times, and their ages.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/datetime.h"
#include "reports/catalogue.h"

namespace corvane::archive {

// The record type whose label the event contains first, in the catalogue's order and without
// regard to letter case ("calls", "Calls+Today"); nullptr when it contains none.
const reports::RecordTypeRow* kind_of_event(std::string_view event);

// The title a file name shows: the part after the first "_" (from the start when there is
// none, or only after the first ".") and before the first ".", with every "_" a blank. Nothing
// for a name that is not listed: no "." or a first "." at position 2 or earlier (from 1).
std::optional<std::string> display_title(std::string_view name);

// Bytes as whole kilobytes, a half going to the even neighbour (1536 and 2560 both give 2).
std::uintmax_t size_in_kilobytes(std::uintmax_t bytes);

// The description of a file's type, by its extension: "Adobe Acrobat Document", "Microsoft
// Excel Worksheet", ...; any other extension in upper case and " File"; "File" without one.
std::string type_description(std::string_view name);

// The absolute number of calendar days between the date of a time and today.
std::int64_t age_in_days(const data::DateTime& when, const data::DateTime& today);

struct ReportFile {
  std::string name;
  std::string title;
  std::uintmax_t bytes = 0;
  data::DateTime accessed;
  data::DateTime created;
};

// The files of the folder whose names start with the prefix (letter case ignored) and follow
// the title rule, sorted by name without regard to letter case. Folders, entries that resolve
// to a place outside the folder, names that could not be posted back as a plain name, and files
// that vanish while being read are left out. A missing folder lists nothing.
//
// A file's creation time is its last modification time: Linux keeps no creation time that a
// program can set, report files are written once, and a move into the history keeps it.
std::vector<ReportFile> list_reports(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace corvane::archive
