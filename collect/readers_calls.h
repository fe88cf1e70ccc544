#pragma once

// Readers of the call detail records that the open PBXs write by default: Asterisk's Master.csv
// and FreeSWITCH's CSV of call detail records. Both give one call a line; the readers tell the
// extension from the outside number to know the call's direction and whose it is.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/usage_record.h"

namespace corvane::collect {

// The call detail record layouts the readers know.
enum class CallFormat { asterisk, freeswitch };

// The fields of one comma-separated line: quoted or bare, a doubled quote inside quotes
// standing for one quote (and, where `backslash_escapes`, a backslash before a quote as well).
// Empty when the line's quoting is broken (a quote never closed, text after a closing quote).
std::optional<std::vector<std::string>> split_csv_line(std::string_view line, bool backslash_escapes = false);

// Whether a line is plainly a record (or the header row) of `format`: its field count, its times
// where the layout has them. The readers use it to say which format a refused line is of.
bool looks_like(CallFormat format, std::string_view line);

// Whether a number is an extension of the PBX rather than an outside number: a short run of digits.
bool is_extension(std::string_view number);

std::unique_ptr<LogReader> make_asterisk_cdr_reader();
std::unique_ptr<LogReader> make_freeswitch_cdr_reader();

}  // namespace corvane::collect
