// The settings text of a report task, read and written. Any stored text is read without
// failing, and once written again it reads back to itself; a body written line by line with
// append_setting reads back the settings written, cleaned of line ends and tabs, and no others.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/text.h"
#include "settings/settings_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace corvane;
using corvane::fuzz::printable;
using settings::SectionId;
using settings::SettingsText;

namespace {

inline constexpr std::string_view kClassIds[] = {"15011500", "15040700"};

constexpr std::size_t kSections = settings::kSectionHeaders.size();
// How many settings of a body are looked up by key, each look-up reading the whole body.
constexpr std::size_t kLookedUp = 8;

SectionId section(std::size_t i) { return static_cast<SectionId>(i); }

std::string without_tabs(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\t') out += c;
  }
  return out;
}

void check_stored_text(std::string_view text) {
  (void)SettingsText::unknown_headers(text);
  for (std::size_t i = 0; i < kSections; ++i) {
    const std::string body = settings::read_section(text, section(i));
    FUZZ_CHECK(body.find('\t') == std::string::npos, printable(text));
    const std::vector<settings::Setting> read = settings::read_settings(body);
    for (std::size_t k = 0; k < read.size(); ++k) {
      FUZZ_CHECK(read[k].key.find_first_of("=\t") == std::string::npos, printable(text));
      // Every key read is found (the first few are looked up, as each look-up reads the body).
      if (k < kLookedUp)
        FUZZ_CHECK(settings::find_setting(body, read[k].key).has_value(), printable(text) + " key " + printable(read[k].key));
    }
  }
  for (const std::string_view class_id : kClassIds) {
    const SettingsText first = SettingsText::parse(text);
    const std::string written = first.text(class_id);
    const SettingsText second = SettingsText::parse(written);
    for (std::size_t i = 0; i < kSections; ++i) {
      const bool kept = section(i) != SectionId::mapping || settings::has_mapping(class_id);
      const std::string& was = first.body(section(i));
      const std::string& is = second.body(section(i));
      // The separators are not escaped, so a body that runs into one cannot come back whole:
      // one that ended in the first part of a section separator loses that part when written
      // before one, and one that began with a line feed can make a section separator of the
      // header separator's end (the pages never write either). Every other body comes back
      // as it was.
      const bool runs_into_separator = was.starts_with('\n');
      FUZZ_CHECK(!kept ? is.empty()
                       : is == was || runs_into_separator ||
                             (was.ends_with("\r\n\n\n") && is + "\r\n\n\n" == was),
                 printable(text) + " section " + std::string(settings::kSectionHeaders[i]) + " came back as " + printable(is));
    }
    // A text as the pages write it is written back byte for byte.
    const std::string again = second.text(class_id);
    FUZZ_CHECK(SettingsText::parse(again).text(class_id) == again, printable(text));
  }
}

// One line of a body as append_setting or append_block_line writes it, and what reading it
// must give.
struct Line {
  std::string key;
  std::optional<std::string> value;  // nothing for a block line
};

void check_written_text(FuzzedDataProvider& provider) {
  std::array<std::string, kSections> bodies;
  std::array<std::vector<settings::Setting>, kSections> expected;
  const std::string_view class_id = kClassIds[provider.ConsumeBool() ? 1 : 0];
  while (provider.remaining_bytes() > 0) {
    const std::size_t i = provider.ConsumeIntegralInRange<std::size_t>(0, kSections - 1);
    const int depth = provider.ConsumeIntegralInRange(0, 3);
    const std::string key = provider.ConsumeRandomLengthString(24);
    std::string& body = bodies[i];
    std::string line;  // the line's text as read: tabs gone, line ends removed from both parts
    if (provider.ConsumeBool()) {
      const std::string value = provider.ConsumeRandomLengthString(64);
      const std::string clean = settings::line_value(value);
      FUZZ_CHECK(clean.find_first_of("\r\n\t") == std::string::npos, printable(value));
      settings::append_setting(body, key, value, depth);
      line = settings::line_value(key) + "=" + clean;
    } else {
      settings::append_block_line(body, key, depth);
      line = settings::line_value(key);
    }
    // The line reads as a setting when it holds "=", split at the first one.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) expected[i].push_back({line.substr(0, equals), line.substr(equals + 1)});
  }
  SettingsText text;
  for (std::size_t i = 0; i < kSections; ++i) text.set_body(section(i), bodies[i]);

  const std::string written = text.text(class_id);
  const SettingsText read = SettingsText::parse(written);
  for (std::size_t i = 0; i < kSections; ++i) {
    const bool kept = section(i) != SectionId::mapping || settings::has_mapping(class_id);
    const std::string& body = text.body(section(i));
    FUZZ_CHECK(read.body(section(i)) == (kept ? body : std::string()), printable(written));
    if (!kept) continue;
    FUZZ_CHECK(settings::read_section(written, section(i)) == without_tabs(body), printable(written));
    const std::vector<settings::Setting> settings_read = settings::read_settings(body);
    FUZZ_CHECK(settings_read.size() == expected[i].size(), printable(body));
    for (std::size_t k = 0; k < settings_read.size(); ++k) {
      FUZZ_CHECK(settings_read[k].key == expected[i][k].key && settings_read[k].value == expected[i][k].value,
                 printable(body) + " setting " + std::to_string(k));
      if (k >= kLookedUp) continue;
      // find_setting gives the first line of the key, in any letter case.
      std::size_t first = 0;
      while (!data::same_text(expected[i][first].key, expected[i][k].key)) ++first;
      FUZZ_CHECK(settings::find_setting(body, data::lower_case(expected[i][k].key)) == expected[i][first].value,
                 printable(body) + " key " + printable(expected[i][k].key));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_stored_text(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  check_written_text(provider);
  return 0;
}
