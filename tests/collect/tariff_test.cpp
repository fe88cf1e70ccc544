/*
 * Tests parsing and costing of tariffs. Tariff text is parsed into either a Tariff or a list of
 * refusals, and cost() prices a CostBasis for one usage kind by that tariff's rules. The call
 * cases check longest-prefix matching, billing increments and rounding against figures worked by
 * hand. Other cases cover print, web, mail, disk and fax, and the parse tests check that any bad
 * line refuses the whole file and reports its line number and reason. Small helpers build each
 * CostBasis, so a table row fills only the fields its kind reads.
 */
#include "collect/tariff.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvane::collect {
namespace {

// Parses text that every case expects to be valid. Each refusal becomes a test failure naming its
// line, and a refused file gives a default Tariff, so the test goes on to its own checks instead
// of stopping.
Tariff tariff_of(std::string_view text) {
  TariffReading reading = parse_tariff(text);
  for (const auto& refusal : reading.refusals) ADD_FAILURE() << "line " << refusal.line << ": " << refusal.reason;
  return reading.tariff.value_or(Tariff{});
}

// Rates chosen so that each case below can be worked out by hand.
constexpr std::string_view kCallTariff = R"(# prefix class connection per-minute increment first
[calls]
0      national       0.05  0.06  30  60
07     mobile         0.05  0.15  1   30
0044   international  0.10  0.20  60
+447   mobile         0.10  0.35  60   ; "+" is the same as "00"
2      local          0     0.09  1
5      4              0     0.02  60
)";

// One hand-worked call: the dialled number and its duration go in; the expected rating,
// destination class code, seconds billed and whole cents come out.
struct CallCase {
  std::string_view number;
  double seconds;
  Rated rated;
  std::int16_t category;
  std::int64_t billed_seconds;
  std::int64_t cents;
};

TEST(Tariff, CostsCallsByTheLongestPrefixAndTheirIncrements) {
  const Tariff tariff = tariff_of(kCallTariff);
  const CallCase cases[] = {
      // 0.10 + 2 minutes at 0.20: a second into the second minute bills it whole.
      {"0044 20 7946 0000", 61, Rated::by_rule, 10, 120, 50},
      {"0044 20 7946 0000", 60.2, Rated::by_rule, 10, 120, 50},
      // Exactly one increment: 0.10 + 0.35, by 00447 over 0044 and 0.
      {"+44 7700 900123", 60, Rated::by_rule, 7, 60, 45},
      // A call of no duration costs nothing, not even its connection, but keeps its class.
      {"00447700900123", 0, Rated::by_rule, 7, 0, 0},
      // The first increment of 60 s, then increments of 30 s: 0.05 + 0.06 and 0.05 + 0.09.
      {"020-1234-567", 45, Rated::by_rule, 6, 60, 11},
      {"020-1234-567", 61, Rated::by_rule, 6, 90, 14},
      // 07 over 0: 0.05 + 31 s at 0.15 a minute = 0.1275, rounded up to 0.13.
      {"07700 900123", 31, Rated::by_rule, 7, 31, 13},
      {"07700 900123", 12, Rated::by_rule, 7, 30, 13},
      // Half a cent rounds away from zero: 30 s at 0.09 a minute is 0.045.
      {"234 5678", 30, Rated::by_rule, 4, 30, 5},
      {"234 5678", 29, Rated::by_rule, 4, 29, 4},
      // A class given by its code; one second bills the whole first minute.
      {"555-0100", 1, Rated::by_rule, 4, 60, 2},
      // No prefix matches: nothing charged, class unknown, for the importer to count.
      {"1234", 100, Rated::no_rule, 0, 0, 0},
      {"", 100, Rated::no_rule, 0, 0, 0},
      // A duration from a damaged log is held at some thirty years rather than overflowing.
      {"234 5678", 1e30, Rated::by_rule, 4, 1'000'000'000, 150'000'000},
  };
  // Cents are compared as integers, so each row fixes exactly how far the cost was rounded.
  for (const auto& c : cases) {
    CostBasis basis;
    basis.number = c.number;
    basis.seconds = c.seconds;
    const Cost got = cost(tariff, UsageKind::calls, basis);
    // The trace names both number and duration, because several rows share a number and differ
    // only in duration.
    SCOPED_TRACE(std::string(c.number) + " for " + std::to_string(c.seconds) + " s");
    EXPECT_EQ(got.rated, c.rated);
    EXPECT_EQ(got.category, c.category);
    EXPECT_EQ(got.billed_seconds, c.billed_seconds);
    EXPECT_EQ(got.cents, c.cents);
  }
}

// Spaces, hyphens, dots, brackets and tabs are dropped, and a leading "+" becomes "00". This gives
// "+44 20-7946" and "0044207946" the same key for prefix matching.
TEST(Tariff, NormalisesNumbersAlike) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"+44 20-7946", "0044207946"},
      {"0044207946", "0044207946"},
      {"(020) 7946.0000", "02079460000"},
      {"\t555 - 0100 ", "5550100"},
      {"1+2", "1+2"},  // only a leading "+" stands for "00"
  };
  for (const auto& [number, normalised] : cases) EXPECT_EQ(normalise_number(number), normalised) << number;
}

// A print line gives a printer name, its page price, a charge per copy and an optional two-sided
// page price. "*" covers printers without a line of their own, and names match whatever their
// case, as "colour" and "COLOUR" both finding Colour show. For example, 10 two-sided pages on
// "basement" take "*": 10 x 0.04 + 0.00 = 40 cents.
constexpr std::string_view kOtherTariff = R"([print]
*          0.05   0.00  0.04
Colour     0.40   0.10  0.35
reception  0.015  0
[web]
per-megabyte 0.002
[mail]
per-megabyte 0.01
[disk]
per-gigabyte-month 0.10
[fax]
per-page 0.08
)";

// The description in what is printed with any failure, since the rows share one loop.
struct OtherCase {
  std::string_view what;
  UsageKind kind;
  CostBasis basis;
  std::int64_t cents;
};

// Fills only the print fields; the rest of the CostBasis keeps its defaults, as in the helpers
// below.
CostBasis print_job(std::string printer, std::int64_t pages, std::int64_t copies, bool duplex) {
  CostBasis basis;
  basis.printer = std::move(printer);
  basis.pages = pages;
  basis.copies = copies;
  basis.duplex = duplex;
  return basis;
}

// Sizes count in decimal units: 2'500'000 bytes is 2.5 MB in the web case.
CostBasis sized(double bytes) {
  CostBasis basis;
  basis.bytes = bytes;
  return basis;
}

CostBasis dialled(std::string number, double seconds) {
  CostBasis basis;
  basis.number = std::move(number);
  basis.seconds = seconds;
  return basis;
}

CostBasis faxed(std::int64_t pages) {
  CostBasis basis;
  basis.pages = pages;
  return basis;
}

// For disk, 25e9 bytes at 0.10 per gigabyte-month gives 250 cents, so a gigabyte here is 10^9
// bytes.
TEST(Tariff, CostsEachOtherKindByItsRule) {
  const Tariff tariff = tariff_of(kOtherTariff);
  const OtherCase cases[] = {
      {"two copies of 3 pages: 2 x (3 x 0.40 + 0.10)", UsageKind::print, print_job("colour", 3, 2, false), 260},
      {"the same two-sided: 2 x (3 x 0.35 + 0.10)", UsageKind::print, print_job("COLOUR", 3, 2, true), 230},
      {"a printer without a rule takes *", UsageKind::print, print_job("basement", 10, 1, true), 40},
      {"two-sided price defaults to the page price, 0.015 rounds up", UsageKind::print,
       print_job("reception", 1, 1, true), 2},
      {"2.5 MB at 0.002: half a cent rounds up", UsageKind::web, sized(2'500'000), 1},
      {"1.5 MB at 0.01", UsageKind::mail, sized(1'500'000), 2},
      {"25 GB for a month at 0.10", UsageKind::disk, sized(25e9), 250},
      {"7 pages at 0.08", UsageKind::fax, faxed(7), 56},
      {"no pages", UsageKind::fax, faxed(0), 0},
  };
  for (const auto& c : cases) {
    const Cost got = cost(tariff, c.kind, c.basis);
    EXPECT_EQ(got.rated, Rated::by_rule) << c.what;
    EXPECT_EQ(got.cents, c.cents) << c.what;
  }
  // amount() reads the cost back in whole units: 260 cents is 2.60.
  EXPECT_DOUBLE_EQ(cost(tariff, UsageKind::print, print_job("colour", 3, 2, false)).amount(), 2.60);
}

// Only the printer "reception" has a rule and there is no "*". So "basement" has no rule, and so
// does every kind whose section is absent; each is marked no_rule and charged nothing.
TEST(Tariff, SaysWhenNoRuleCoversAKind) {
  const Tariff tariff = tariff_of("[print]\nreception 0.03 0\n");
  const std::pair<UsageKind, CostBasis> cases[] = {
      {UsageKind::print, print_job("basement", 10, 1, false)},
      {UsageKind::web, sized(5e6)},
      {UsageKind::mail, sized(5e6)},
      {UsageKind::disk, sized(5e9)},
      {UsageKind::fax, faxed(3)},
      {UsageKind::calls, dialled("0044", 60)},
  };
  for (const auto& [kind, basis] : cases) {
    const Cost got = cost(tariff, kind, basis);
    EXPECT_EQ(got.rated, Rated::no_rule) << static_cast<int>(kind);
    EXPECT_EQ(got.cents, 0) << static_cast<int>(kind);
  }
}

TEST(Tariff, TheSampleFileLoadsAndCostsItsExamples) {
  // CORVANE_SOURCE_DIR is joined to the path by string literal concatenation, so the file is read
  // from the source tree.
  const TariffReading reading = read_tariff_file(CORVANE_SOURCE_DIR "/docs/samples/tariff.ini");
  for (const auto& refusal : reading.refusals) ADD_FAILURE() << "line " << refusal.line << ": " << refusal.reason;
  ASSERT_TRUE(reading.tariff);
  const std::pair<std::string_view, std::string_view> classes[] = {
      {"+44 7700 900123", "mobile"},   {"0044 20 7946 0000", "international"},
      {"+81 3 1234 5678", "international"}, {"0800 123 456", "toll-free"},
      {"07700 900123", "mobile"},      {"020 7946 0000", "national"},
      {"234 5678", "local"},           {"112", "service"},
  };
  for (const auto& [number, name] : classes) {
    const Cost got = cost(*reading.tariff, UsageKind::calls, dialled(std::string(number), 90));
    EXPECT_EQ(got.rated, Rated::by_rule) << number;
    // destination_class_name turns the category code back into the class name the tariff file
    // uses.
    EXPECT_EQ(destination_class_name(got.category), name) << number;
  }
  // The worked examples the tariff's documentation gives with this file.
  EXPECT_EQ(cost(*reading.tariff, UsageKind::calls, dialled("+44 20 7946 0000", 61)).cents, 50);
  EXPECT_EQ(cost(*reading.tariff, UsageKind::calls, dialled("07700 900123", 31)).cents, 13);
  EXPECT_EQ(cost(*reading.tariff, UsageKind::print, print_job("colour-a3", 3, 2, true)).cents, 230);
}

TEST(Tariff, AFileThatCannotBeReadIsRefused) {
  const TariffReading reading = read_tariff_file("/nonexistent/tariff.ini");
  EXPECT_FALSE(reading.tariff);
  ASSERT_EQ(reading.refusals.size(), 1u);
  EXPECT_EQ(reading.refusals[0].line, 0);
}

// The reason is matched with find as a fragment, so only this part of the wording is fixed.
struct BadCase {
  std::string_view text;
  std::int64_t line;
  std::string_view reason;  // a part of the reason given
};

TEST(Tariff, RefusesEachMalformedLineWithItsNumber) {
  const BadCase cases[] = {
      {"[calls]\n0044 international 0.10 0.20\n", 2, "a call rule is a prefix"},
      {"[calls]\n# a comment\nabc international 0 0.2 60\n", 3, "not a telephone number prefix"},
      {"[calls]\n*72 international 0 0.2 60\n", 2, "not a telephone number prefix"},
      {"[calls]\n0044 abroad 0 0.2 60\n", 2, "not a destination class"},
      {"[calls]\n0044 11 0 0.2 60\n", 2, "not a destination class"},
      {"[calls]\n0044 international -0.10 0.2 60\n", 2, "connection charge \"-0.10\" is negative"},
      {"[calls]\n0044 international 0.10 -0.2 60\n", 2, "rate per minute \"-0.2\" is negative"},
      {"[calls]\n0044 international 0,10 0.2 60\n", 2, "not an amount"},
      {"[calls]\n0044 international 0.10 .2 60\n", 2, "not an amount"},
      {"[calls]\n0044 international 0.10 2. 60\n", 2, "not an amount"},
      {"[calls]\n0044 international 0.10 1e3 60\n", 2, "not an amount"},
      {"[calls]\n0044 international EUR0.10 0.2 60\n", 2, "not an amount"},
      {"[calls]\n0044 international 0.1234567 0.2 60\n", 2, "six after"},
      {"[calls]\n0044 international 1234567890 0.2 60\n", 2, "nine digits"},
      {"[calls]\n0044 international 0 0.2 0\n", 2, "billing increment"},
      {"[calls]\n0044 international 0 0.2 60 1.5\n", 2, "billing increment"},
      {"[calls]\n0044 international 0 0.2 60\n\n+44 international 0 0.3 60\n", 4, "given already on line 2"},
      {"[phones]\n1 local 0 0 60\n", 1, "unknown section [phones]"},
      {"[calls\n1 local 0 0 60\n", 1, "without its closing"},
      {"0044 international 0 0.2 60\n", 1, "before any section"},
      {"[print]\n* 0.05\n", 2, "a print rule is a printer"},
      {"[print]\n* 0.05 -1\n", 2, "charge per copy \"-1\" is negative"},
      {"[print]\nA3 0.05 0\na3 0.04 0\n", 3, "printer \"a3\" is given already on line 2"},
      {"[web]\nper-gigabyte 0.1\n", 2, "\"per-megabyte\" and an amount"},
      {"[mail]\nper-megabyte\n", 2, "\"per-megabyte\" and an amount"},
      {"[disk]\nper-gigabyte-month 0.1 0.2\n", 2, "\"per-gigabyte-month\" and an amount"},
      {"[fax]\nper-page 0.08\nper-page 0.09\n", 3, "rate of [fax] is given already on line 2"},
      {"[fax]\nper-page -0.08\n", 2, "negative"},
  };
  for (const auto& c : cases) {
    const TariffReading reading = parse_tariff(c.text);
    SCOPED_TRACE(std::string(c.text));
    EXPECT_FALSE(reading.tariff);
    // ASSERT rather than EXPECT, so refusals[0] is never read when the list is empty.
    ASSERT_EQ(reading.refusals.size(), 1u);
    EXPECT_EQ(reading.refusals[0].line, c.line);
    EXPECT_NE(reading.refusals[0].reason.find(c.reason), std::string::npos) << reading.refusals[0].reason;
  }
}

TEST(Tariff, RefusesAFileWholeAndListsEveryBadLine) {
  const TariffReading reading = parse_tariff(
      "[calls]\r\n"
      "0044 international 0.10 0.20 60\r\n"
      "0049 international 0.10 x 60\r\n"
      "[print]\r\n"
      "* 0.05 0\r\n"
      "[fax]\r\n"
      "per-page -1\r\n");
  EXPECT_FALSE(reading.tariff);
  ASSERT_EQ(reading.refusals.size(), 2u);
  EXPECT_EQ(reading.refusals[0].line, 3);
  EXPECT_EQ(reading.refusals[1].line, 7);
}

// Section names are trimmed and case-insensitive, as "[ Calls ]" shows. Both "#" and ";" start
// comments. A second [calls] section adds to the rules of the first, which gives two call rules
// here.
TEST(Tariff, TakesCommentsBlankLinesAndRepeatedSections) {
  const Tariff tariff = tariff_of(
      "; the whole office\n"
      "\n"
      "[ Calls ]\n"
      "  0044  international  0.10  0.20  60   # abroad\n"
      "[fax]\n"
      "per-page 0.08\n"
      "[calls]\n"
      "0049 international 0.10 0.25 60\n");
  EXPECT_EQ(tariff.calls.size(), 2u);
  // fax_per_page is held in millionths of a unit, so 0.08 is 80'000, matching the six digits
  // allowed after the point.
  EXPECT_EQ(tariff.fax_per_page, 80'000);
}

}  // namespace
}  // namespace corvane::collect
