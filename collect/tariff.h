#pragma once

// The tariff that costs usage records: a plain text file an operator writes, read whole or
// refused whole, and the cost of one record by it. Amounts are held as whole millionths of the
// currency unit, so that a rate of 0.0125 is exact and a cost is rounded to cents once, at the
// end, half away from zero as the reports round.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/usage_record.h"

namespace corvane::collect {

// An amount in millionths of the currency unit: 0.0125 is 12500.
using Millionths = std::int64_t;

// The destination classes a call is costed by, with the code its record stores in
// [Billing Network Destination Category]. A tariff names them by name or by code.
struct DestinationClass {
  std::int16_t code;
  std::string_view name;
};

inline constexpr DestinationClass kDestinationClasses[] = {
    {0, "unknown"},  {1, "service"},  {2, "community"}, {3, "neighbourhood"},
    {4, "local"},    {5, "regional"}, {6, "national"},  {7, "mobile"},
    {8, "pager"},    {9, "toll-free"}, {10, "international"},
};

// The name of a destination class by its code; "unknown" for a code not in the table.
std::string_view destination_class_name(std::int16_t code);

// A call rule: the first increment is billed whole as soon as the call lasts at all, then each
// further increment begun is billed whole.
struct CallRule {
  std::string prefix;  // normalised, see normalise_number
  std::int16_t category = 0;
  Millionths connection = 0;
  Millionths per_minute = 0;
  std::int64_t increment = 1;        // seconds
  std::int64_t first_increment = 1;  // seconds; the increment unless the rule says otherwise
};

// A print rule: each copy costs its pages at the page price (the duplex page price for a
// two-sided job) and the copy charge.
struct PrintRule {
  Millionths per_page = 0;
  Millionths per_copy = 0;
  Millionths duplex_per_page = 0;
};

struct Tariff {
  // Call rules by normalised prefix; a number takes the rule of its longest matching prefix.
  std::map<std::string, CallRule, std::less<>> calls;
  // Print rules by printer name in lower case; "*" is the rule of every other printer.
  std::map<std::string, PrintRule, std::less<>> printers;
  std::optional<Millionths> web_per_megabyte;     // a megabyte is 1,000,000 bytes
  std::optional<Millionths> mail_per_megabyte;
  std::optional<Millionths> disk_per_gigabyte_month;  // a gigabyte is 1,000,000,000 bytes
  std::optional<Millionths> fax_per_page;
};

// A tariff read from its text, or every line that keeps it from being read (with its number
// and why). A text with any bad line gives no tariff at all.
struct TariffReading {
  std::optional<Tariff> tariff;
  std::vector<Refusal> refusals;
};

TariffReading parse_tariff(std::string_view text);
// The same from a file; a file that cannot be read is one refusal on line 0.
TariffReading read_tariff_file(const std::string& path);

// A dialled number as the tariff matches it: spaces, tabs, dashes, dots and parentheses are
// dropped, and a leading "+" is written as the international "00", so "+44 20-7946" and
// "0044207946" are the same number.
std::string normalise_number(std::string_view number);

// Whether a rule of the tariff applied to the record.
enum class Rated { by_rule, no_rule };

struct Cost {
  Rated rated = Rated::no_rule;
  std::int64_t cents = 0;
  std::int16_t category = 0;         // calls: the destination class's code, 0 when no rule
  std::int64_t billed_seconds = 0;   // calls: the duration rounded up to the increments
  double amount() const { return static_cast<double>(cents) / 100.0; }
};

// The cost of one record. A record no rule covers (a call no prefix matches, a printer with
// no rule and no "*" rule, a kind the tariff leaves out) costs nothing and says so; the
// importer counts those. A call of no duration costs nothing, not even its connection.
Cost cost(const Tariff& tariff, UsageKind kind, const CostBasis& basis);

}  // namespace corvane::collect
