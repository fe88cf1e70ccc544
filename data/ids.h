#pragma once

#include <string>

#include "data/database.h"

namespace corvane::data {

inline constexpr std::string_view kNullId = "{00000000-0000-0000-0000-000000000000}";

std::string fnNullId();
bool fnIsEmptyId(const Value& value);
bool fnIsEmptyId(std::string_view value);
// A new random identifier: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string fnNewId();
// The identifier text of 16 bytes: first field and the next two as big-endian numbers,
// the last eight bytes in order.
std::string format_id(const unsigned char (&bytes)[16]);

// The server's current offset from UTC in minutes, positive east of UTC, daylight saving
// included while it is in effect.
int fnTimeZoneBias();

}  // namespace corvane::data
