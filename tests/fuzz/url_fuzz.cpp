// The request target of a page or a report file as the host reads it: the item and the event
// of "/corvane?WCI=Item&WCE=Event", the percent-decoding under them, the URLs the pages link
// with (which must come back as the event they carry), and the "/WebRpts/..." paths, which
// may only ever reach a file of the signed-on person's own folders.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "host/context.h"
#include "host/dispatch.h"
#include "host/encoding.h"
#include "host/report_files.h"
#include "tests/fuzz/fuzz_check.h"

namespace fs = std::filesystem;
using namespace corvane;
using corvane::fuzz::printable;

namespace {

inline constexpr std::string_view kOrganisation = "Org 1";
inline constexpr std::string_view kPerson = "Person 7";

// An application folder with one person's report files, a neighbour's file, a file above the
// report root and links that lead out of the person's folders.
struct AppFolder {
  fs::path root;
  fs::path current;  // canonical
  fs::path archive;  // canonical

  AppFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    const fs::path person = root / host::kReportRoot / std::string(kOrganisation) / std::string(kPerson);
    const fs::path other = root / host::kReportRoot / std::string(kOrganisation) / "Other";
    fs::create_directories(person / host::kCurrentFolder / "Folder");
    fs::create_directories(person / host::kHistoryFolder);
    fs::create_directories(other / host::kCurrentFolder);
    for (const fs::path& file : {person / host::kCurrentFolder / "Report.pdf", person / host::kHistoryFolder / "Old 100%.csv",
                                 other / host::kCurrentFolder / "Secret.pdf", root / "Secret.txt"})
      std::ofstream(file) << "x";
    fs::create_symlink("../../Other/Current/Secret.pdf", person / host::kCurrentFolder / "Link.pdf");
    fs::create_symlink("Report.pdf", person / host::kCurrentFolder / "Alias.pdf");
    current = fs::canonical(person / host::kCurrentFolder);
    archive = fs::canonical(person / host::kHistoryFolder);
  }
  ~AppFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const AppFolder& app() {
  static const AppFolder folder;
  return folder;
}

// What the host makes of a query value: '+' as a blank, then UTF-8 when valid, otherwise
// Windows-1252.
std::string arrived(std::string_view sent) {
  std::string text(sent);
  for (char& c : text) {
    if (c == '+') c = ' ';
  }
  return host::is_valid_utf8(text) ? text : host::cp1252_to_utf8(text);
}

// A report file that a request reached must be one of the person's own.
void check_owned(const std::optional<fs::path>& file, std::string_view url_path) {
  if (!file) return;
  FUZZ_CHECK(file->parent_path() == app().current || file->parent_path() == app().archive,
             "path " + printable(url_path) + " reached " + file->string());
  std::error_code error;
  FUZZ_CHECK(fs::is_regular_file(*file, error), "path " + printable(url_path) + " reached " + file->string());
}

void check_target(std::string_view target) {
  host::Request request;
  host::parse_target(target, request);
  FUZZ_CHECK(host::is_valid_utf8(request.item), "item of " + printable(target));
  FUZZ_CHECK(!request.event || host::is_valid_utf8(*request.event), "event of " + printable(target));
  if (target.find('?') == std::string_view::npos) FUZZ_CHECK(request.item.empty() && !request.event, printable(target));

  // The routes read the path before the query.
  const std::string_view path = target.substr(0, target.find('?'));
  static constexpr std::string_view kReports = "/WebRpts/";
  if (path.starts_with(kReports)) {
    const std::string_view url_path = path.substr(kReports.size());
    check_owned(host::owned_report_file(app().root, url_path, kOrganisation, kPerson), url_path);
  }
}

void check_event_round_trip(std::string_view event) {
  // Any bytes survive the encoding, '+' arriving as a blank.
  const std::string encoded = host::encode_event(event);
  std::string expected(event);
  for (char& c : expected) {
    if (c == '+') c = ' ';
  }
  FUZZ_CHECK(host::percent_decode(encoded, true) == expected, "event " + printable(event));

  // A page writes the URL into attributes and scripts: nothing in it may end one.
  const std::string url = host::URLFor("Item", event);
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    FUZZ_CHECK(c > 0x20 && c < 0x7F && std::string_view("\"'<>\\#`").find(ch) == std::string_view::npos,
               "URL " + printable(url));
  }

  // The URL read back as a request gives the item and the event.
  host::Request request;
  host::parse_target("/" + url, request);
  FUZZ_CHECK(request.item == "Item", "URL " + printable(url));
  if (event.empty()) {
    FUZZ_CHECK(!request.event, "URL " + printable(url));
  } else {
    FUZZ_CHECK(request.event && *request.event == arrived(event),
               "URL " + printable(url) + " gave " + printable(request.event.value_or("(none)")));
  }
}

void check_report_link(std::string_view name) {
  for (const std::string_view folder : {host::kCurrentFolder, host::kHistoryFolder}) {
    const std::string link = host::report_link(kOrganisation, kPerson, folder, name);
    const std::string_view url_path = std::string_view(link).substr(host::kReportRoot.size() + 1);
    const std::optional<fs::path> file = host::owned_report_file(app().root, url_path, kOrganisation, kPerson);
    check_owned(file, url_path);
    // A link to a file of the person's folder reaches it.
    if (folder == host::kCurrentFolder && (name == "Report.pdf" || name == "Alias.pdf"))
      FUZZ_CHECK(file && *file == app().current / "Report.pdf", "link " + printable(link));
    if (folder == host::kHistoryFolder && name == "Old 100%.csv")
      FUZZ_CHECK(file && *file == app().archive / name, "link " + printable(link));
    // A link leaves no part of the name to be read as a separator or a query.
    FUZZ_CHECK(link.find_first_of("?# \"") == std::string::npos, "link " + printable(link));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  app();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_target(input);
  // The same bytes as an event and as the name of a report file.
  check_event_round_trip(input);
  check_report_link(input);
  // Decoding never grows a text, and a text without escapes stays as it is.
  for (const bool plus : {false, true}) {
    const std::string decoded = host::percent_decode(input, plus);
    FUZZ_CHECK(decoded.size() <= input.size(), printable(input));
    if (input.find('%') == std::string_view::npos && (!plus || input.find('+') == std::string_view::npos))
      FUZZ_CHECK(decoded == input, printable(input));
    FUZZ_CHECK(host::is_valid_utf8(host::decode_url_text(input, plus)), printable(input));
  }
  return 0;
}
