#pragma once

#include <string>
#include <string_view>

namespace corvane::data {

// Writes one line of the error log to standard error: the UTC time to the second, a blank,
// and the text with its line breaks turned into blanks, so that a line stays one line for
// the tools that read the log. The line goes out in one write: lines of several threads
// never interleave.
void log_error(std::string_view text);

// Writes the whole text to a file descriptor, going on after a short write (a full pipe) or
// an interrupted one. A log that cannot be written (a full disk, a closed pipe) gives up
// quietly: logging never stops the work it records.
void write_whole(int fd, std::string_view text);

// The text as it is logged: control characters (line breaks, tabs, escapes) as blanks.
std::string one_line(std::string_view text);

}  // namespace corvane::data
