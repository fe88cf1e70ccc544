#pragma once

// What the fuzz targets share: a check of a property that must hold for every input, which
// says what failed and stops the process so that libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvane::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, std::string_view detail) {
  std::fprintf(stderr, "\n%s:%d: property broken: %s\n", file, line, condition);
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

// Bytes shown as a C string literal, so that a failing value can be pasted into a test.
inline std::string printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += "\"\"";  // so that a following hex digit is not read as part of the escape
    }
  }
  out += '"';
  return out;
}

}  // namespace corvane::fuzz

// Checks a property; on failure prints it with the detail (a std::string or string_view
// built only then) and aborts.
#define FUZZ_CHECK(condition, detail)                                           \
  do {                                                                          \
    if (!(condition)) ::corvane::fuzz::fail(__FILE__, __LINE__, #condition, detail); \
  } while (false)
