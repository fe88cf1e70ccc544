#pragma once

#include <ctime>
#include <string>

#include "data/database.h"

namespace corvane::data {

inline constexpr std::string_view kNullId = "{00000000-0000-0000-0000-000000000000}";

std::string fnNullId();
bool fnIsEmptyId(const Value& value);
bool fnIsEmptyId(std::string_view value);
// Without these a std::string or a literal would match both overloads above.
inline bool fnIsEmptyId(const std::string& value) { return fnIsEmptyId(std::string_view(value)); }
inline bool fnIsEmptyId(const char* value) { return fnIsEmptyId(std::string_view(value)); }
// A new random identifier: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string fnNewId();
// The identifier text of 16 bytes: first field and the next two as big-endian numbers,
// the last eight bytes in order.
std::string format_id(const unsigned char (&bytes)[16]);

// The server's current offset from UTC in minutes, positive east of UTC, daylight saving
// included while it is in effect.
int fnTimeZoneBias();
// The same for a given moment, under the process's time-zone rules (TZ).
int time_zone_bias_at(std::time_t when);

}  // namespace corvane::data
