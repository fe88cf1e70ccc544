#include "host/encoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace corvane::host {
namespace {

// The code points of bytes 0x80–0x9F in Windows-1252; 0 marks the five undefined bytes,
// which are carried through as the control characters of the same number.
inline constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The defined bytes of 0x80–0x9F keyed by their code point, in code point order, so that
// the conversion to Windows-1252 finds a byte by a binary search.
struct HighMapping {
  char16_t code_point;
  unsigned char byte;
};

constexpr std::size_t count_defined_high_bytes() {
  std::size_t count = 0;
  for (char16_t cp : kHighControls) count += cp != 0 ? 1 : 0;
  return count;
}

constexpr auto sorted_high_mappings() {
  std::array<HighMapping, count_defined_high_bytes()> mappings{};
  std::size_t n = 0;
  for (std::size_t k = 0; k < std::size(kHighControls); ++k)
    if (kHighControls[k] != 0) mappings[n++] = {kHighControls[k], static_cast<unsigned char>(0x80 + k)};
  std::sort(mappings.begin(), mappings.end(),
            [](const HighMapping& a, const HighMapping& b) { return a.code_point < b.code_point; });
  return mappings;
}

inline constexpr auto kHighMappings = sorted_high_mappings();
static_assert(kHighMappings.size() == 27, "Windows-1252 defines 27 of the bytes 0x80-0x9F");

// The characters that HTML text and attribute values cannot carry as they are.
constexpr std::array<bool, 256> escaped_bytes() {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("&<>\"'")) table[c] = true;
  return table;
}

inline constexpr std::array<bool, 256> kEscapedBytes = escaped_bytes();

// The length of the run of ASCII bytes at the start of the text, tested eight bytes at a
// time: nearly all of a page is ASCII, and the run is appended in one go.
std::size_t ascii_run(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

void append_character_reference(std::string& out, long cp) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, cp);
  out += "&#";
  out.append(digits, end);
  out += ';';
}

// The Windows-1252 byte of a code point above 0x7F, or -1 when Windows-1252 has none.
int cp1252_byte(long cp) {
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<int>(cp);
  const auto found = std::lower_bound(kHighMappings.begin(), kHighMappings.end(), cp,
                                      [](const HighMapping& m, long value) { return m.code_point < value; });
  if (found != kHighMappings.end() && found->code_point == cp) return found->byte;
  // The five undefined bytes travel as the control characters of the same number.
  if (cp >= 0x80 && cp <= 0x9F && kHighControls[cp - 0x80] == 0) return static_cast<int>(cp);
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one UTF-8 sequence at text[i] and moves past it; returns the code point, or -1
// (after moving one byte on) for a malformed sequence.
long next_code_point(std::string_view text, std::size_t& i) {
  auto lead = static_cast<unsigned char>(text[i]);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
  if (extra == 0) {
    ++i;
    return lead;
  }
  if (extra < 0 || i + extra >= text.size()) {
    ++i;
    return -1;
  }
  long cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr long kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (next_code_point(text, i) < 0) return false;
  }
  return true;
}

void append_cp1252(std::string& out, std::string_view utf8) {
  out.reserve(out.size() + utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t run = ascii_run(utf8.substr(i));
    out.append(utf8.data() + i, run);
    i += run;
    if (i == utf8.size()) return;
    const long cp = next_code_point(utf8, i);
    if (cp < 0) {
      out += '?';
      continue;
    }
    const int byte = cp1252_byte(cp);
    if (byte >= 0) {
      out += static_cast<char>(byte);
      continue;
    }
    append_character_reference(out, cp);
  }
}

std::string utf8_to_cp1252(std::string_view utf8) {
  std::string out;
  append_cp1252(out, utf8);
  return out;
}

std::string cp1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      char16_t cp = kHighControls[c - 0x80];
      append_utf8(out, cp != 0 ? cp : c);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_as_blank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() &&
               hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string decode_posted_references(std::string posted) {
  // Most fields hold no reference: they are handed back as they came.
  if (posted.find("&#") == std::string::npos) return posted;
  const std::string_view text = posted;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find("&#", i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    std::size_t j = amp + 2;
    std::uint32_t cp = 0;
    while (j < text.size() && j - amp < 10 && text[j] >= '0' && text[j] <= '9') cp = cp * 10 + (text[j++] - '0');
    const bool digits = j > amp + 2;
    const bool valid = cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (digits && j < text.size() && text[j] == ';' && valid) {
      append_utf8(out, cp);
      i = j + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string decode_url_text(std::string_view text, bool plus_as_blank) {
  std::string raw = percent_decode(text, plus_as_blank);
  if (is_valid_utf8(raw)) return raw;
  return cp1252_to_utf8(raw);
}

void append_html_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (true) {
    std::size_t run = i;
    while (run < text.size() && !kEscapedBytes[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) return;
    switch (text[run]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
    i = run + 1;
  }
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_html_escaped(out, text);
  return out;
}

std::string content_disposition(std::string_view file_name) {
  if (file_name.empty()) file_name = "download";
  std::string out = "attachment; filename=\"";
  for (std::size_t i = 0; i < file_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(file_name[i]);
    if (c >= 0x80) {
      // One '_' for the whole character: its continuation bytes are skipped.
      while (i + 1 < file_name.size() && (static_cast<unsigned char>(file_name[i + 1]) & 0xC0) == 0x80) ++i;
      out += '_';
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"; filename*=UTF-8''";
  // The characters that may stand as they are in an extended header value; every other
  // byte of the UTF-8 name is percent-encoded.
  static constexpr std::string_view kKept = "!#$&+-.^_`|~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : file_name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool letter_or_digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter_or_digit || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace corvane::host
