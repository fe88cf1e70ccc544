// The catalogue of settings over all its rows: every default is usable by its own parser,
// every row is in the README's block (which must be the block rendered from the table), the
// parsers accept the same spellings wherever a value is read, and the environment overrides a
// value of every kind.
#include "data/setting_catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/settings.h"
#include "data/text.h"

namespace corvane::data {
namespace {

// A folder that holds a Resources folder, as the application folder must.
class AppFolder {
 public:
  AppFolder() {
    std::random_device random;
    // The random suffix keeps folders of concurrent runs apart; create_directories also makes the
    // folder itself.
    path_ = std::filesystem::temp_directory_path() / ("corvane-catalogue-" + std::to_string(random()));
    std::filesystem::create_directories(path_ / "Resources");
  }
  ~AppFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets one environment variable for a scope.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    // The last argument 1 replaces any value the variable already had.
    setenv(name_.c_str(), value.c_str(), 1);
  }
  // The variable is removed at the end of the scope, not set back to a value it held before.
  ~ScopedVariable() { unsetenv(name_.c_str()); }

 private:
  std::string name_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops each '\n', so a text ending in a newline gives no empty last line, while a last
  // line without a newline is still kept.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines that differ between two texts, as a diff shows them: "-" for a line of the
// README that the table does not give, "+" for a line of the table that the README lacks, each
// with its line number in its own text. A longest common run of lines keeps an inserted row
// from marking every line after it.
std::string difference(const std::string& readme, const std::string& rendered) {
  const std::vector<std::string> a = lines_of(readme);
  const std::vector<std::string> b = lines_of(rendered);
  // common[i][j] is the length of the longest common run of lines of a from i and b from j; the
  // extra row and column stay 0 and end the recursion.
  std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // Filled from the ends backwards, so each cell's neighbours below and to the right are ready.
  // For a = {x, y} and b = {y}: common[1][0] = 1, common[0][1] = 0, so common[0][0] = max(1, 0) =
  // 1.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  }
  std::string out;
  std::size_t i = 0, j = 0;
  // Equal lines advance both texts. Otherwise a line of a is dropped as "-" when that keeps at
  // least as many common lines as dropping b's line, so on a tie removals print before additions.
  // With the example above, x prints as "-1: x", and then y matches y.
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i, ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      out += "-" + std::to_string(i + 1) + ": " + a[i] + "\n";
      ++i;
    } else {
      out += "+" + std::to_string(j + 1) + ": " + b[j] + "\n";
      ++j;
    }
  }
  return out;
}

std::string read_readme() {
  // Read as binary so carriage returns are kept, and a missing file yields an empty text, which
  // the test then reports.
  std::ifstream in(CORVANE_README, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingCatalogue, EveryRowIsWellFormedAndItsDefaultIsUsable) {
  AppFolder folder;
  std::set<std::string> keys;
  for (const SettingRow& row : kSettingCatalogue) {
    SCOPED_TRACE(std::string(row.section) + "." + std::string(row.name));
    // Section and name are lower-cased, so two rows differing only in letter case count as one;
    // the newline between them keeps "ab"+"c" apart from "a"+"bc".
    EXPECT_TRUE(keys.insert(lower_case(row.section) + "\n" + lower_case(row.name)).second) << "declared twice";
    // Looking the row up by the lower-cased names must return this very row, so lookup ignores
    // letter case.
    EXPECT_EQ(find_setting(lower_case(row.section), lower_case(row.name)), &row);
    EXPECT_FALSE(row.help.empty());
    // An empty fault means the row's own parser accepts its default; the folder is passed because
    // some checks need an application folder holding Resources.
    EXPECT_EQ(setting_fault(row, row.default_value, folder.path()), "");
    if (row.kind == SettingKind::whole || row.kind == SettingKind::optional_whole) {
      EXPECT_LE(row.low, row.high);
    }
    if (row.kind == SettingKind::seconds) {
      EXPECT_GT(row.high, 0);
    }
    // A choice's help names every choice, as the README shows it.
    if (row.kind == SettingKind::choice) {
      EXPECT_FALSE(row.choices.empty());
      // Each '|'-separated choice must appear in the help text.
      for (std::string_view choice : split(row.choices, '|')) EXPECT_NE(row.help.find(choice), std::string::npos);
    }
    // What is read from the environment alone is a secret, and check-config never shows it.
    if (row.origin == SettingOrigin::environment_only) {
      EXPECT_EQ(row.secrecy, Secrecy::secret);
    }
  }
  // An unknown name yields nullptr rather than a row.
  EXPECT_EQ(find_setting("Web", "NoSuchSetting"), nullptr);
}

// The block is regenerated with `corvane check-config --readme README.md`.
TEST(SettingCatalogue, TheReadmeBlockIsTheOneRenderedFromTheTable) {
  const std::string readme = read_readme();
  ASSERT_FALSE(readme.empty()) << CORVANE_README;
  // nullopt means no fenced block was found under the Configuration heading.
  const std::optional<std::string> block = readme_settings_block(readme);
  ASSERT_TRUE(block) << "README.md has no fenced block under \"## Configuration\"";
  const std::string rendered = settings_readme_block();
  // A plain comparison inside EXPECT_TRUE keeps the failure message to the line diff instead of
  // printing both whole blocks.
  EXPECT_TRUE(*block == rendered) << "README.md's configuration block differs from the catalogue "
                                     "(run corvane check-config --readme README.md):\n"
                                  << difference(*block, rendered);

  // Every row is in it: as a value line, or as its variable when it is read from there alone.
  const std::vector<std::string> lines = lines_of(*block);
  for (const SettingRow& row : kSettingCatalogue) {
    // Rows read from the environment alone appear as a comment line ";   " followed by the
    // variable name; other rows appear as their name, a blank, and "= " followed by the default.
    const std::string start = row.origin == SettingOrigin::environment_only
                                  ? ";   " + Settings::environment_name(row.section, row.name) + " "
                                  : std::string(row.name) + " ";
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(start) && (row.origin == SettingOrigin::environment_only ||
                                         line.find("= " + std::string(row.default_value)) != std::string::npos);
    });
    EXPECT_TRUE(found) << row.section << "." << row.name;
  }

  // Rewriting the README changes its block alone, and a README without one is left as it is.
  const std::string changed = "# Title\n\n## Configuration\n\nText.\n\n```\nold\n```\n\n## Next\n\n```\nkept\n```\n";
  // Only the fenced block under Configuration is replaced by the rendered one; the block under the
  // next heading stays as it was.
  EXPECT_EQ(with_settings_readme_block(changed),
            "# Title\n\n## Configuration\n\nText.\n\n```\n" + rendered + "```\n\n## Next\n\n```\nkept\n```\n");
  // A fenced block under a later heading does not count, so the text without a block of its own
  // yields nullopt.
  EXPECT_EQ(with_settings_readme_block("# Title\n\n## Configuration\n\nNo block.\n\n## Next\n\n```\nx\n```\n"),
            std::nullopt);
}

TEST(SettingCatalogue, EachParserAcceptsTheSameSpellingsWherever) {
  const SettingRow& poll = setting_row(Setting::jobs_poll_seconds);
  const SettingRow& port = setting_row(Setting::sql_port);
  const SettingRow& timeout = setting_row(Setting::web_header_timeout);
  const SettingRow& store = setting_row(Setting::web_session_store);

  // Spellings are accepted in any letter case, and surrounding blanks are trimmed, as " true "
  // shows.
  for (std::string_view yes : {"true", "TRUE", "True", "yes", "Yes", "on", "ON", "1", " true "})
    EXPECT_EQ(parse_flag(yes), true) << yes;
  for (std::string_view no : {"false", "False", "no", "NO", "off", "Off", "0"}) EXPECT_EQ(parse_flag(no), false) << no;
  for (std::string_view neither : {"", "maybe", "2", "y", "enabled", "truefalse"})
    EXPECT_EQ(parse_flag(neither), std::nullopt) << neither;

  EXPECT_EQ(parse_whole(poll, "1"), 1);
  EXPECT_EQ(parse_whole(poll, " 3600 "), 3600);
  // The polling row's range, as these cases show, is 1 to 3600; units, fractions and signs are
  // refused.
  for (std::string_view refused : {"0", "3601", "-5", "ten", "10s", "1.5", ""})
    EXPECT_EQ(parse_whole(poll, refused), std::nullopt) << refused;

  // The outer optional tells accepted from refused; an accepted empty value gives an inner
  // nullopt, meaning no port, while 0 and words are refused outright.
  EXPECT_EQ(parse_optional_whole(port, ""), std::optional<std::optional<std::int64_t>>(std::in_place, std::nullopt));
  EXPECT_EQ(parse_optional_whole(port, "5432"), std::optional<std::optional<std::int64_t>>(std::in_place, 5432));
  EXPECT_EQ(parse_optional_whole(port, "0"), std::nullopt);
  EXPECT_EQ(parse_optional_whole(port, "pg"), std::nullopt);

  EXPECT_EQ(parse_seconds(timeout, "10"), std::chrono::seconds(10));
  // Fractions are accepted, so 0.25 gives 250 milliseconds; 0, negatives, nan, inf, values above
  // 86400 and unit suffixes are refused.
  EXPECT_EQ(parse_seconds(timeout, "0.25"), std::chrono::milliseconds(250));
  for (std::string_view refused : {"0", "-1", "nan", "inf", "1e300", "86401", "10s", ""})
    EXPECT_EQ(parse_seconds(timeout, refused), std::nullopt) << refused;

  // Choices match in any letter case and come back in the catalogue's lower-case spelling.
  EXPECT_EQ(parse_choice(store, "Database"), "database");
  EXPECT_EQ(parse_choice(store, "memory"), "memory");
  EXPECT_EQ(parse_choice(store, "redis"), std::nullopt);
  EXPECT_EQ(parse_choice(store, ""), std::nullopt);

  const std::optional<ListenAddress> listen = parse_listen("0.0.0.0:9090");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->host, "0.0.0.0");
  EXPECT_EQ(listen->port, 9090);
  // An IPv6 host keeps its brackets, and port 0 is accepted; a missing host or port, a named port
  // and 65536 are refused.
  EXPECT_EQ(parse_listen("[::1]:0")->host, "[::1]");
  for (std::string_view refused : {"127.0.0.1", ":8080", "127.0.0.1:65536", "127.0.0.1:http", "127.0.0.1:"})
    EXPECT_EQ(parse_listen(refused), std::nullopt) << refused;

  EXPECT_EQ(parse_address_list("127.0.0.1, ::1"), (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(parse_address_list(" 10.0.0.1;10.0.0.2  ::ffff:127.0.0.1 "),
            (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "::ffff:127.0.0.1"}));
  EXPECT_EQ(parse_address_list(""), std::vector<std::string>{});
  EXPECT_EQ(parse_address_list("127.0.0.1, proxy.example"), std::nullopt);
  EXPECT_EQ(parse_address_list("10.0.0.0/8"), std::nullopt);
}

// A reader of each kind: the value it gives, as text, so that one table covers them all.
struct KindCase {
  Setting id;
  // The value written after "name = " in a settings file.
  std::string file_value;
  // The value set in the setting's environment variable.
  std::string environment_value;
  // Renders the setting's value as text, so one expected string fits each kind.
  std::function<std::string(const Settings&)> read;
  // The texts expected from empty Settings, from the file, and from the file with the variable
  // set.
  std::string from_default, from_file, from_environment;
};

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  // The separator is added before every value but the first, so {"a", "b"} gives "a|b" and an
  // empty list gives "".
  for (const std::string& value : values) out += (out.empty() ? "" : "|") + value;
  return out;
}

TEST(SettingCatalogue, TheEnvironmentOverridesTheFileForEveryKind) {
  using enum Setting;
  const KindCase cases[] = {
      {jobs_job_server, "JOBSRV-A", "JOBSRV-B", [](const Settings& s) { return setting_text<jobs_job_server>(s); }, "",
       "JOBSRV-A", "JOBSRV-B"},
      {web_access_log, "access.log", "off", [](const Settings& s) { return setting_text<web_access_log>(s); }, "-",
       "access.log", "off"},
      {web_app_folder, "/srv/a", "/srv/b", [](const Settings& s) { return setting_text<web_app_folder>(s); }, ".",
       "/srv/a", "/srv/b"},
      {web_session_store, "DATABASE", "Memory", [](const Settings& s) { return setting_choice<web_session_store>(s); },
       "memory", "database", "memory"},
      {web_secure_cookies, "yes", "off",
       [](const Settings& s) { return std::string(setting_flag<web_secure_cookies>(s) ? "on" : "off"); }, "off", "on",
       "off"},
      {jobs_poll_seconds, "30", "45",
       [](const Settings& s) { return std::to_string(setting_whole<jobs_poll_seconds>(s)); }, "10", "30", "45"},
      {sql_port, "5433", "",
       [](const Settings& s) {
         const std::optional<std::int64_t> port = setting_optional_whole<sql_port>(s);
         return port ? std::to_string(*port) : std::string("none");
       },
       "none", "5433", "none"},
      {web_header_timeout, "2.5", "7",
       [](const Settings& s) { return std::to_string(setting_seconds<web_header_timeout>(s).count()); }, "10000",
       "2500", "7000"},
      {web_listen, "0.0.0.0:9090", "127.0.0.1:0",
       [](const Settings& s) {
         const ListenAddress listen = setting_listen<web_listen>(s);
         return listen.host + " " + std::to_string(listen.port);
       },
       "127.0.0.1 8080", "0.0.0.0 9090", "127.0.0.1 0"},
      {web_admin_from, "10.0.0.1", "192.0.2.1 192.0.2.2",
       [](const Settings& s) { return joined(setting_addresses<web_admin_from>(s)); }, "127.0.0.1|::1", "10.0.0.1",
       "192.0.2.1|192.0.2.2"},
  };
  std::set<SettingKind> covered;
  for (const KindCase& c : cases) {
    const SettingRow& row = setting_row(c.id);
    SCOPED_TRACE(std::string(row.section) + "." + std::string(row.name));
    // Records every kind a case covers, for the check after the loop.
    covered.insert(row.kind);
    // Settings{} holds no values, so each reader must fall back to the row's default.
    EXPECT_EQ(c.read(Settings{}), c.from_default);
    // Trailing blanks in the file are not part of the value.
    const Settings file = Settings::from_text("[" + std::string(row.section) + "]\n" + std::string(row.name) + " = " +
                                              c.file_value + "   \n");
    EXPECT_EQ(c.read(file), c.from_file);
    // The variable lives until the end of this iteration, so the next case starts with it unset.
    ScopedVariable variable(Settings::environment_name(row.section, row.name), c.environment_value);
    // The same file object is read again, so the variable takes effect when the value is read, not
    // when the file was parsed; for sql_port, the empty variable even overrides the file's 5433.
    EXPECT_EQ(c.read(file), c.from_environment);
  }
  for (const SettingRow& row : kSettingCatalogue)
    EXPECT_TRUE(covered.contains(row.kind)) << "no case of the kind of " << row.section << "." << row.name;
}

TEST(SettingCatalogue, AnAccountReadFromTheEnvironmentAloneIgnoresTheFile) {
  const SettingRow& password = setting_row(Setting::mail_password);
  const Settings file = Settings::from_text("[Mail]\nPassword = written-down\n");
  // The file's Password line is ignored, since this setting is read from the environment alone.
  EXPECT_EQ(setting_text<Setting::mail_password>(file), "");
  ScopedVariable variable(Settings::environment_name(password.section, password.name), "from-environment");
  EXPECT_EQ(setting_text<Setting::mail_password>(file), "from-environment");
}

TEST(SettingCatalogue, AValueItsParserRefusesGivesTheDefault) {
  const Settings file = Settings::from_text(
      "[Web]\nThreads = eight\nSecureCookies = maybe\nHeaderTimeout = 0\nListen = 127.0.0.1\nAdminFrom = "
      "localhost\nSessionStore = redis\n[Jobs]\nEnabled = sometimes\nPollSeconds = 0\n[SQL Server]\nPort = pg\n");
  using enum Setting;
  // Each value here is refused by its parser, so each read gives the row's default, for example 8
  // threads, 10 poll seconds, and port 8080.
  EXPECT_EQ(setting_whole<web_threads>(file), 8);
  EXPECT_FALSE(setting_flag<web_secure_cookies>(file));
  EXPECT_EQ(setting_seconds<web_header_timeout>(file), std::chrono::seconds(10));
  EXPECT_EQ(setting_listen<web_listen>(file).port, 8080);
  EXPECT_EQ(setting_addresses<web_admin_from>(file), (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(setting_choice<web_session_store>(file), "memory");
  EXPECT_TRUE(setting_flag<jobs_enabled>(file));
  EXPECT_EQ(setting_whole<jobs_poll_seconds>(file), 10);
  EXPECT_EQ(setting_optional_whole<sql_port>(file), std::nullopt);
}

}  // namespace
}  // namespace corvane::data
