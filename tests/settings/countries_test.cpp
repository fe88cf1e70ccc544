// The countries of the Mapping page and the lookup of a stored code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "settings/countries.h"

namespace corvane::settings {
namespace {

// The codes as the Mapping page lists them, top to bottom.
constexpr std::string_view kPageOrder =
    "AF AL DZ AS AD AO AI AQ AG AR AM AW AC AU AT AZ BS BH BD BB BY BE BZ BJ BM BT BO BA BW BV BR IO BN BG BF BI "
    "KH CM CA CV KY CF TD CL CN CX CP CC CO KM CG CD CK CR CI HR CU CY CZ DK DG DJ DM DO EC EG SV GQ ER EE ET FK "
    "FO FJ FI FR FX GF PF TF GA GM GE DE GH GI GR GL GD GP GU GT GN GW GY HT HM VA HN HK HU IS IN ID IR IQ IE IL "
    "IT JM JP JO KZ KE KI KP KR KW KG LA LV LB LS LR LY LI LT LU MO MK MG MW MY MV ML MT MH MQ MR MU YT MX FM MD "
    "MC MN ME MS MA MZ MM NA NR NP NL AN NC NZ NI NE NG NU NF MP NO OM PK PW PA PG PY PE PH PN PL PT PR QA RE RO "
    "RU RW KN LC MF VC WS SM ST SA SN RS SC SL SG SK SI SB SO ZA GS ES LK SH PM SD SR SJ SZ SE CH SY TW TJ TZ TH "
    "TL TG TK TO TT TN TR TM TC TV UG UA AE GB US UM UY UZ VU VE VN VG VI WF EH YE YU ZM ZW";

// Joins every code of kCountries with single spaces, so one comparison checks the order and also
// catches any missing or extra code. The first code gets no leading space because joined is still
// empty at that point.
TEST(Countries, CodesFollowThePageOrder) {
  std::string joined;
  for (const Country& country : kCountries) {
    if (!joined.empty()) joined += ' ';
    joined += country.code;
  }
  EXPECT_EQ(joined, kPageOrder);
}

TEST(Countries, NamesAreWrittenAsThePageShowsThem) {
  struct Case {
    std::string_view code;
    std::string_view name;
  };
  // Each case looks up a code and compares the name exactly, punctuation and spelling included.
  // The ASSERT ends the test at the first code that is not found, so a null country is never
  // dereferenced.
  const Case cases[] = {
      {"AF", "Afghanistan"},
      {"CI", "Cote d'Ivoire"},
      {"FK", "Falkland Islands (Islas Malvinas)"},
      {"HK", "Hong Kong SAR"},
      {"KR", "Korea, Republic of"},
      {"KP", "Korea, Democratic People's Republic of"},
      {"TZ", "Tanzania, United Repulic of"},
      {"TL", "Timor-Leste"},
      {"VI", "Virgin Islands (U.S.)"},
      {"VG", "Virgin Islands (British)"},
      {"FX", "France, Metropolitan"},
      {"MO", "Macao SAR"},
      {"MK", "Macedonia, Former Yugoslav Republic of"},
      {"AN", "Netherlands Antilles"},
      {"YU", "Yugoslavia"},
      {"UM", "U.S. Minor Outlying Islands"},
      {"ZW", "Zimbabwe"},
  };
  for (const Case& c : cases) {
    const Country* country = find_country(c.code);
    ASSERT_NE(country, nullptr) << c.code;
    EXPECT_EQ(country->name, c.name) << c.code;
  }
}

// Letter case is ignored when names are compared, as a reader of the list would.
std::string folded(std::string_view name) {
  // Works on a copy, so the stored name is never changed.
  std::string result(name);
  // Each byte goes through unsigned char because std::tolower takes only values representable as
  // unsigned char, or EOF. A plain negative char would be outside that range.
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

TEST(Countries, NamesAreAlphabeticalApartFromThoseThePageKeepsInPlace) {
  // These four codes are skipped entirely. They are not checked, and they never become the
  // previous name that the next country is compared with.
  const std::set<std::string_view> kept_in_place = {"VA", "SH", "PM", "UM"};
  // Starts empty, which compares less than any non-empty name, so the first country passes
  // whatever its name.
  std::string previous;
  for (const Country& country : kCountries) {
    if (kept_in_place.contains(country.code)) continue;
    const std::string name = folded(country.name);
    // The comparison is strict, so two names that are equal after folding also fail. For example,
    // "Niger" followed by "niger" fails.
    EXPECT_LT(previous, name) << country.code;
    previous = name;
  }
}

TEST(Countries, NamesAreUnique) {
  std::set<std::string_view> names;
  // insert reports false in .second when the name is already in the set, so only the second holder
  // of a repeated name is reported.
  for (const Country& country : kCountries) EXPECT_TRUE(names.insert(country.name).second) << country.name;
}

TEST(Countries, OnlyAnExactCodeFindsACountry) {
  struct Case {
    std::string_view code;
    std::string_view name;  // empty: no country
  };
  // Matching is exact. Lower or mixed case, a leading or trailing space, one or three letters, and
  // codes absent from the table such as "XX" or "PS" all give null.
  const Case cases[] = {
      {"TL", "Timor-Leste"}, {"GB", "United Kingdom"}, {"tl", ""}, {"Tl", ""},  {"", ""},   {"XX", ""},
      {"PS", ""},            {"T", ""},                {"TLS", ""}, {" TL", ""}, {"TL ", ""},
  };
  for (const Case& c : cases) {
    const Country* country = find_country(c.code);
    // A null result becomes an empty view, so found and not-found cases share one comparison with
    // the empty-name convention of Case.
    EXPECT_EQ(country ? country->name : std::string_view{}, c.name) << '"' << c.code << '"';
  }
}

TEST(Countries, EveryCountryIsFoundByItsOwnCode) {
  // Compares addresses, not names. If two entries shared a code, the lookup would return only one
  // of them and the other entry would fail here.
  for (const Country& country : kCountries) EXPECT_EQ(find_country(country.code), &country) << country.code;
}

}  // namespace
}  // namespace corvane::settings
