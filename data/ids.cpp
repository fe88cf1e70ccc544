#include "data/ids.h"

#include <sodium.h>

#include <ctime>
#include <stdexcept>

#include "data/password.h"

namespace corvane::data {

std::string fnNullId() { return std::string(kNullId); }

bool fnIsEmptyId(std::string_view value) { return value.empty() || value == kNullId; }

bool fnIsEmptyId(const Value& value) {
  if (std::holds_alternative<Null>(value)) return true;
  return fnIsEmptyId(std::string_view(to_text(value)));
}

std::string format_id(const unsigned char (&bytes)[16]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(38);
  out += '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  out += '}';
  return out;
}

std::string fnNewId() {
  // The null identifier would make every new row collide with the others: no identifier at
  // all is the only safe answer when there is no random source.
  if (!sodium_ready()) throw std::runtime_error("The random number source cannot be started: no new identifier");
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // Mark it as a random (version 4, RFC 4122 variant) GUID, as other tools expect.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  return format_id(bytes);
}

int time_zone_bias_at(std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

int fnTimeZoneBias() { return time_zone_bias_at(std::time(nullptr)); }

}  // namespace corvane::data
