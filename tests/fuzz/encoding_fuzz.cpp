// The conversions between the program's UTF-8 and the Windows-1252 of the wire, the UTF-8
// check they rest on (against a decoder written apart from it), and the escaping of page
// values and of download names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/encoding.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using corvane::fuzz::printable;

namespace {

// The code points of a text when it is well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
std::optional<std::vector<char32_t>> reference_decode(std::string_view text) {
  std::vector<char32_t> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0, minimum = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    points.push_back(cp);
    i += length;
  }
  return points;
}

// Whether Windows-1252 has a byte for the code point: ASCII, U+00A0 to U+00FF, the 27
// characters of 0x80-0x9F, and the five undefined bytes carried as the controls of their number.
bool in_cp1252(char32_t cp) {
  static constexpr char32_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                       0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return true;
  if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D) return true;
  for (const char32_t high : kHigh) {
    if (high == cp) return true;
  }
  return false;
}

void check_conversions(std::string_view bytes) {
  // Every byte string is Windows-1252 text: its UTF-8 is valid and converts back to it.
  const std::string utf8 = host::cp1252_to_utf8(bytes);
  FUZZ_CHECK(host::is_valid_utf8(utf8), printable(bytes));
  FUZZ_CHECK(host::utf8_to_cp1252(utf8) == bytes, printable(bytes));

  const std::optional<std::vector<char32_t>> points = reference_decode(bytes);
  FUZZ_CHECK(host::is_valid_utf8(bytes) == points.has_value(), printable(bytes));

  const std::string wire = host::utf8_to_cp1252(bytes);
  std::string appended = "HTTP/1.1 200 OK\r\n\r\n";
  host::append_cp1252(appended, bytes);
  FUZZ_CHECK(appended == "HTTP/1.1 200 OK\r\n\r\n" + wire, printable(bytes));
  if (!points) return;
  // Valid text comes back from the wire as it was: characters Windows-1252 has as its bytes,
  // the others as the references a browser posts back.
  bool representable = true;
  for (const char32_t cp : *points) representable = representable && in_cp1252(cp);
  const std::string back = host::cp1252_to_utf8(wire);
  if (representable) {
    FUZZ_CHECK(back == bytes, printable(bytes));
    FUZZ_CHECK(wire.size() == points->size(), printable(bytes));
  }
  if (bytes.find("&#") == std::string_view::npos)
    FUZZ_CHECK(host::decode_posted_references(back) == bytes, printable(bytes) + " came back as " + printable(back));
}

void check_escaping(std::string_view bytes) {
  const std::string escaped = host::html_escape(bytes);
  FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos, printable(bytes));
  // Every '&' begins one of the five references, and undoing them gives the text again.
  std::string undone;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '&') {
      undone += escaped[i];
      continue;
    }
    bool known = false;
    for (const auto& [reference, c] : {std::pair<std::string_view, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
                                        {"&quot;", '"'}, {"&#39;", '\''}}) {
      if (std::string_view(escaped).substr(i, reference.size()) != reference) continue;
      undone += c;
      i += reference.size() - 1;
      known = true;
      break;
    }
    FUZZ_CHECK(known, printable(bytes));
  }
  FUZZ_CHECK(undone == bytes, printable(bytes));

  // A download name cannot break its header: printable ASCII only, the fallback name within
  // its quotes, and the UTF-8 name percent-encoded.
  const std::string disposition = host::content_disposition(bytes);
  for (const char ch : disposition) {
    const auto c = static_cast<unsigned char>(ch);
    FUZZ_CHECK(c >= 0x20 && c < 0x7F, printable(bytes) + " gave " + printable(disposition));
  }
  static constexpr std::string_view kStart = "attachment; filename=\"";
  static constexpr std::string_view kExtended = "\"; filename*=UTF-8''";
  FUZZ_CHECK(disposition.starts_with(kStart), printable(disposition));
  // The fallback name may itself read "; filename*=UTF-8''" right after the opening quote: the
  // separator is looked for after it.
  const std::size_t extended = disposition.find(kExtended, kStart.size());
  FUZZ_CHECK(extended != std::string::npos && disposition.find('"', kStart.size()) == extended, printable(disposition));
  const std::string name = host::percent_decode(std::string_view(disposition).substr(extended + kExtended.size()), false);
  FUZZ_CHECK(name == (bytes.empty() ? std::string_view("download") : bytes), printable(disposition));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_conversions(bytes);
  check_escaping(bytes);
  return 0;
}
