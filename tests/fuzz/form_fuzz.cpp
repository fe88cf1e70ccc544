// Posted forms as the host reads them: application/x-www-form-urlencoded bodies in
// Windows-1252, with the numeric references a browser sends for characters Windows-1252 lacks.
// Whatever is posted, the fields are valid UTF-8; and what a page shows, posted back as a
// browser posts it, arrives as it was shown.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/context.h"
#include "host/encoding.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using corvane::fuzz::printable;

namespace {

// A field as a browser posts it: the page's Windows-1252 bytes, '+' for a blank and %XX for
// every byte but letters, digits and "*-._".
std::string browser_encoded(std::string_view cp1252) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : cp1252) {
    const auto c = static_cast<unsigned char>(ch);
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      std::string_view("*-._").find(ch) != std::string_view::npos;
    if (kept) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A text as a page may show it: UTF-8 (fuzz bytes that are not taken as Windows-1252).
std::string page_text(std::string bytes) {
  return host::is_valid_utf8(bytes) ? bytes : host::cp1252_to_utf8(bytes);
}

void check_any_body(std::string_view body) {
  const host::Form form = host::Form::parse(body);
  std::size_t pieces = 0;
  for (std::size_t start = 0; start <= body.size();) {
    const std::size_t amp = body.find('&', start);
    const std::size_t end = amp == std::string_view::npos ? body.size() : amp;
    pieces += end > start ? 1 : 0;
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  FUZZ_CHECK(form.count() == pieces, printable(body));
  for (std::size_t i = 0; i < form.count(); ++i) {
    FUZZ_CHECK(host::is_valid_utf8(form.key(i)) && host::is_valid_utf8(form.value(i)), printable(body));
    // A field is found by its name, the first of its name answering.
    FUZZ_CHECK(form.has(form.key(i)), printable(body));
  }

  // References are never longer than what they stand for, and text without them is kept.
  const std::string decoded = host::decode_posted_references(std::string(body));
  FUZZ_CHECK(decoded.size() <= body.size(), printable(body));
  if (body.find("&#") == std::string_view::npos) FUZZ_CHECK(decoded == body, printable(body));
  if (host::is_valid_utf8(body)) FUZZ_CHECK(host::is_valid_utf8(decoded), printable(body));
}

void check_round_trip(FuzzedDataProvider& provider) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  const int count = provider.ConsumeIntegralInRange(1, 6);
  for (int i = 0; i < count && provider.remaining_bytes() > 0; ++i) {
    std::string name = page_text(provider.ConsumeRandomLengthString(24));
    std::string value = page_text(provider.ConsumeRandomLengthString(200));
    // A text that holds "&#" itself is posted the same as a reference, and cannot come back
    // apart from one.
    if (name.find("&#") != std::string::npos || value.find("&#") != std::string::npos) continue;
    if (!body.empty()) body += '&';
    body += browser_encoded(host::utf8_to_cp1252(name));
    body += '=';
    body += browser_encoded(host::utf8_to_cp1252(value));
    fields.emplace_back(std::move(name), std::move(value));
  }
  const host::Form form = host::Form::parse(body);
  FUZZ_CHECK(form.count() == fields.size(), printable(body));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FUZZ_CHECK(form.key(i) == fields[i].first, printable(body) + " key " + printable(form.key(i)));
    FUZZ_CHECK(form.value(i) == fields[i].second, printable(body) + " value " + printable(form.value(i)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_any_body(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  check_round_trip(provider);
  return 0;
}
