/*
 * Reads an operator's tariff text into a Tariff and costs single usage records by it. parse_tariff
 * feeds each line with its 1-based number to TariffParser, which strips comments, follows the
 * current section heading, sends each rule to the check for that section, and notes a refusal for
 * every bad or repeated rule. Its result holds a tariff only when nothing was refused. cost()
 * picks the rule for a record's kind, forms the product in 128-bit Wide millionths, and rounds to
 * cents once through rounded().
 */
#include "collect/tariff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "data/text.h"

namespace corvane::collect {
namespace {

// none means no heading has been seen yet; unknown means the last heading was refused. unknown is
// the last enumerator, so it also sizes rate_lines_.
enum class Section { none, calls, print, web, mail, disk, fax, unknown };

struct SectionName {
  std::string_view name;
  Section section;
  // The one key of a section that holds a single rate; empty for a section of rules.
  std::string_view rate_key;
};

// Rules in calls and print go to call_line and print_line, which never read rate_key, so it is
// left empty for those two.
inline constexpr SectionName kSections[] = {
    {"calls", Section::calls, ""},
    {"print", Section::print, ""},
    {"web", Section::web, "per-megabyte"},
    {"mail", Section::mail, "per-megabyte"},
    {"disk", Section::disk, "per-gigabyte-month"},
    {"fax", Section::fax, "per-page"},
};

// A name not in kSections gives nullptr, which section_line refuses.
const SectionName* find_section(std::string_view name) {
  for (const auto& row : kSections) {
    if (data::same_text(row.name, name)) return &row;
  }
  return nullptr;
}

// An amount's whole part is kept below a billion, so that every product of an amount and a
// count the costing forms stays well inside 128 bits.
inline constexpr int kMaxWholeDigits = 9;
// Six decimals make the unit a millionth; parse_amount pads a shorter fraction with zeros up to
// six digits.
inline constexpr int kDecimals = 6;
// 86400 seconds is one day; the refusal text in call_line names the same bound.
inline constexpr std::int64_t kMaxIncrement = 86400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A newline is not counted as space because parse_tariff has already split the text at newlines. A
// '\r' counts, so a line ending in CRLF still splits into clean fields.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out += '"';
  return out;
}

// A currency-free decimal: digits, then optionally a point and up to six digits. A sign,
// thousands separators and exponents are refused, so that what the operator reads is what is
// charged. The reason is filled when the text is not an amount.
std::optional<Millionths> parse_amount(std::string_view text, std::string_view what, std::string& reason) {
  // A leading minus is checked first, so "-1" gets its own reason rather than the general "not an
  // amount" one.
  if (!text.empty() && text.front() == '-') {
    reason = what;
    reason += " " + quoted(text) + " is negative";
    return std::nullopt;
  }
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  const bool digits_only = std::all_of(whole.begin(), whole.end(), is_digit) &&
                           std::all_of(fraction.begin(), fraction.end(), is_digit);
  // A point must have digits on both sides: "5" and "5.0" pass, while ".5", "5." and "" are
  // refused.
  const bool well_formed = !whole.empty() && digits_only && (point == std::string_view::npos || !fraction.empty());
  if (!well_formed) {
    reason = what;
    reason += " " + quoted(text) + " is not an amount such as 0.25";
    return std::nullopt;
  }
  if (whole.size() > static_cast<std::size_t>(kMaxWholeDigits) || fraction.size() > static_cast<std::size_t>(kDecimals)) {
    reason = what;
    reason += " " + quoted(text) + " has more than nine digits before the point or six after it";
    return std::nullopt;
  }
  Millionths units = 0;
  // whole has one to nine digits by this point, so from_chars cannot fail or overflow.
  std::from_chars(whole.data(), whole.data() + whole.size(), units);
  // For "0.0125", whole gives 0, and the fraction digits 0, 1, 2, 5 followed by two padded zeros
  // build 0, 1, 12, 125, 1250, 12500.
  for (int i = 0; i < kDecimals; ++i) {
    units = units * 10 + (static_cast<std::size_t>(i) < fraction.size() ? fraction[i] - '0' : 0);
  }
  return units;
}

// A class name is tried first, then a numeric code, which must fall within 0 to 10, the codes of
// kDestinationClasses.
std::optional<std::int16_t> parse_class(std::string_view text) {
  for (const auto& row : kDestinationClasses) {
    if (data::same_text(row.name, text)) return row.code;
  }
  const auto code = data::whole_number(text, 0, 10);
  if (code) return static_cast<std::int16_t>(*code);
  return std::nullopt;
}

// Used only in refusal messages, to list the accepted class names.
std::string class_list() {
  std::string out;
  for (const auto& row : kDestinationClasses) {
    if (!out.empty()) out += ", ";
    out.append(row.name);
  }
  return out;
}

// The line without its comment: a "#" or ";" at its start or after white space begins one.
std::string_view without_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A '#' or ';' inside a word, as in "a#b", is kept, so such text does not lose its tail.
    if ((line[i] == '#' || line[i] == ';') && (i == 0 || is_space(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// Runs of spaces, tabs or '\r' count as one separator, so no field is ever empty.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Reads the lines one by one into a tariff, noting every refusal; the caller keeps the tariff
// only when there is none.
class TariffParser {
 public:
  void line(std::string_view raw, std::int64_t number) {
    const std::string_view text = data::trim(without_comment(raw));
    if (text.empty()) return;
    if (text.front() == '[') {
      section_line(text, number);
      return;
    }
    // Rules under a refused heading are skipped without a refusal of their own, so a bad heading
    // is reported once and not once per rule.
    if (section_ == Section::unknown) return;  // its heading is refused already
    if (section_ == Section::none) {
      refuse(number, "a rule before any section such as [calls]");
      return;
    }
    const auto fields = fields_of(text);
    // none and unknown have returned above, so the default case sees only web, mail, disk and fax,
    // and section_row_ is always set there.
    switch (section_) {
      case Section::calls:
        call_line(fields, number);
        return;
      case Section::print:
        print_line(fields, number);
        return;
      default:
        rate_line(fields, number);
        return;
    }
  }

  // Callable only on an rvalue, because it moves refusals_ and tariff_ out of the parser.
  TariffReading result() && {
    TariffReading reading;
    reading.refusals = std::move(refusals_);
    if (reading.refusals.empty()) reading.tariff = std::move(tariff_);
    return reading;
  }

 private:
  void refuse(std::int64_t number, std::string reason) { refusals_.push_back(Refusal{number, std::move(reason)}); }

  // The caller has checked that text starts with '['. A lone "[" ends with '[' and is refused as
  // unclosed.
  void section_line(std::string_view text, std::int64_t number) {
    if (text.back() != ']') {
      section_ = Section::unknown;
      refuse(number, "a section heading " + quoted(text) + " without its closing \"]\"");
      return;
    }
    // section_row_ changes only on success; after a failure, section_ is unknown, so rate_line is
    // never reached with a stale row.
    const std::string_view name = data::trim(text.substr(1, text.size() - 2));
    const SectionName* row = find_section(name);
    if (row == nullptr) {
      section_ = Section::unknown;
      refuse(number, "unknown section [" + std::string(name) + "] (known: calls, print, web, mail, disk, fax)");
      return;
    }
    section_ = row->section;
    section_row_ = row;
  }

  // The checks run in order and stop at the first failure, so each bad line gets exactly one
  // reason.
  void call_line(const std::vector<std::string_view>& fields, std::int64_t number) {
    if (fields.size() != 5 && fields.size() != 6) {
      refuse(number,
             "a call rule is a prefix, a destination class, a connection charge, a rate per minute and a "
             "billing increment in seconds, and optionally a first increment");
      return;
    }
    CallRule rule;
    // The prefix is normalised the same way as dialled numbers, so "+44" is stored as "0044" and
    // matches dialled "0044…".
    rule.prefix = normalise_number(fields[0]);
    if (rule.prefix.empty() || !std::all_of(rule.prefix.begin(), rule.prefix.end(), is_digit)) {
      refuse(number, "the prefix " + quoted(fields[0]) + " is not a telephone number prefix");
      return;
    }
    const auto category = parse_class(fields[1]);
    if (!category) {
      refuse(number, quoted(fields[1]) + " is not a destination class (one of " + class_list() + ")");
      return;
    }
    rule.category = *category;
    std::string reason;
    const auto connection = parse_amount(fields[2], "the connection charge", reason);
    // The rate is parsed only when the connection charge parsed, so reason keeps the first failure
    // instead of being overwritten.
    const auto per_minute = connection ? parse_amount(fields[3], "the rate per minute", reason) : std::nullopt;
    if (!connection || !per_minute) {
      refuse(number, std::move(reason));
      return;
    }
    rule.connection = *connection;
    rule.per_minute = *per_minute;
    const auto increment = data::whole_number(fields[4], 1, kMaxIncrement);
    // Without a sixth field, the first increment is the same as the increment.
    const auto first = fields.size() == 6 ? data::whole_number(fields[5], 1, kMaxIncrement) : increment;
    if (!increment || !first) {
      refuse(number, "a billing increment is a whole number of seconds from 1 to 86400");
      return;
    }
    rule.increment = *increment;
    rule.first_increment = *first;
    // Duplicates are found after normalisation, so "+44" on one line and "0044" on another
    // collide, and the refusal names the earlier line.
    const auto [earlier, fresh] = call_lines_.emplace(rule.prefix, number);
    if (!fresh) {
      refuse(number, "the prefix " + quoted(fields[0]) + " is given already on line " + std::to_string(earlier->second));
      return;
    }
    tariff_.calls.emplace(rule.prefix, std::move(rule));
  }

  void print_line(const std::vector<std::string_view>& fields, std::int64_t number) {
    if (fields.size() != 3 && fields.size() != 4) {
      refuse(number,
             "a print rule is a printer (or * for every other), a price per page, a charge per copy, and "
             "optionally a price per two-sided page");
      return;
    }
    std::string reason;
    const auto per_page = parse_amount(fields[1], "the price per page", reason);
    const auto per_copy = per_page ? parse_amount(fields[2], "the charge per copy", reason) : std::nullopt;
    // Without a fourth field, a two-sided page costs the same as a one-sided page.
    const auto duplex =
        !per_copy ? std::nullopt
                  : (fields.size() == 4 ? parse_amount(fields[3], "the price per two-sided page", reason) : per_page);
    if (!per_page || !per_copy || !duplex) {
      refuse(number, std::move(reason));
      return;
    }
    // The printer name is lower-cased to match print_cost's lookup, so duplicates are found
    // regardless of case; "*" is unaffected.
    const std::string printer = data::lower_case(fields[0]);
    const auto [earlier, fresh] = print_lines_.emplace(printer, number);
    if (!fresh) {
      refuse(number, "the printer " + quoted(fields[0]) + " is given already on line " + std::to_string(earlier->second));
      return;
    }
    tariff_.printers.emplace(printer, PrintRule{*per_page, *per_copy, *duplex});
  }

  void rate_line(const std::vector<std::string_view>& fields, std::int64_t number) {
    const std::string heading = "[" + std::string(section_row_->name) + "]";
    if (fields.size() != 2 || !data::same_text(fields[0], section_row_->rate_key)) {
      refuse(number, "the rule of " + heading + " is \"" + std::string(section_row_->rate_key) + "\" and an amount");
      return;
    }
    std::string reason;
    const auto amount = parse_amount(fields[1], "the rate", reason);
    if (!amount) {
      refuse(number, std::move(reason));
      return;
    }
    // A zero entry means the rate has not been given yet. That works because parse_tariff numbers
    // lines from 1.
    std::int64_t& earlier = rate_lines_[static_cast<std::size_t>(section_)];
    if (earlier != 0) {
      refuse(number, "the rate of " + heading + " is given already on line " + std::to_string(earlier));
      return;
    }
    earlier = number;
    rate_of(section_) = *amount;
  }

  // The default case serves fax, since only the four rate sections ever call this.
  std::optional<Millionths>& rate_of(Section section) {
    switch (section) {
      case Section::web:
        return tariff_.web_per_megabyte;
      case Section::mail:
        return tariff_.mail_per_megabyte;
      case Section::disk:
        return tariff_.disk_per_gigabyte_month;
      default:
        return tariff_.fax_per_page;
    }
  }

  Tariff tariff_;
  std::vector<Refusal> refusals_;
  Section section_ = Section::none;
  const SectionName* section_row_ = nullptr;
  std::map<std::string, std::int64_t, std::less<>> call_lines_;   // prefix → its line
  std::map<std::string, std::int64_t, std::less<>> print_lines_;  // printer → its line
  std::int64_t rate_lines_[static_cast<std::size_t>(Section::unknown) + 1] = {};
};

// Products of an amount and a count (seconds, pages, bytes) are formed in 128 bits, where none
// of them can overflow; the compiler's extension is named once here.
__extension__ typedef __int128 Wide;

// A non-negative quotient rounded to the nearest whole number, a half away from zero.
std::int64_t rounded(Wide numerator, Wide denominator) {
  // (2n+d)/(2d) is the floor of n/d plus one half. With n=5 and d=10 this gives 20/20=1, so 0.5
  // rounds up. With n=4 and d=10 it gives 18/20=0. A negative numerator would not round this way.
  return static_cast<std::int64_t>((2 * numerator + denominator) / (2 * denominator));
}

// A cent is 0.01 of the unit, which is 10,000 millionths.
inline constexpr Wide kMillionthsPerCent = 10'000;

// A duration or size read from a damaged log can be any number; beyond these (some thirty
// years, an exabyte) it is held at the bound, so that it still converts to a whole number and
// its cost still fits in a record's money column.
inline constexpr double kMostSeconds = 1e9;
inline constexpr double kMostBytes = 1e18;

// The search tries the whole number first, then ever shorter prefixes, so the longest matching
// rule wins. With rules "00" and "0044", the number "00442079" stops at "0044". An empty number
// matches nothing.
const CallRule* call_rule(const Tariff& tariff, std::string_view number) {
  for (std::size_t length = number.size(); length > 0; --length) {
    const auto found = tariff.calls.find(number.substr(0, length));
    if (found != tariff.calls.end()) return &found->second;
  }
  return nullptr;
}

Cost call_cost(const Tariff& tariff, const CostBasis& basis) {
  const CallRule* rule = call_rule(tariff, normalise_number(basis.number));
  if (rule == nullptr) return Cost{};
  Cost cost{Rated::by_rule, 0, rule->category, 0};
  // Zero, negative and NaN durations all fail "> 0", so they cost 0 cents but still carry the
  // rule's category and by_rule.
  if (!(basis.seconds > 0)) return cost;
  // Time is rounded up to whole seconds, so 61.2 s counts as 62 s.
  const auto seconds = static_cast<std::int64_t>(std::ceil(std::min(basis.seconds, kMostSeconds)));
  const std::int64_t beyond = std::max<std::int64_t>(0, seconds - rule->first_increment);
  // With a first increment of 60 and an increment of 30, a 75 s call has 15 s beyond the first
  // increment. That rounds up to one increment of 30, so 90 s are billed. A 30 s call is billed
  // 60.
  cost.billed_seconds = rule->first_increment + (beyond + rule->increment - 1) / rule->increment * rule->increment;
  // The connection charge is scaled by 60 so it shares the per-minute sixtieths. With a connection
  // of 0.10 (100000), a rate of 0.0125 (12500) and 90 s: 6,000,000 + 1,125,000 = 7,125,000.
  // Divided by 600,000 that is 11.875, which rounds to 12 cents.
  const Wide sixtieths = static_cast<Wide>(rule->connection) * 60 +
                             static_cast<Wide>(rule->per_minute) * cost.billed_seconds;
  cost.cents = rounded(sixtieths, 60 * kMillionthsPerCent);
  return cost;
}

Cost print_cost(const Tariff& tariff, const CostBasis& basis) {
  // The name is lower-cased to meet print_line's keys, and the "*" rule is used only when the
  // printer has no rule of its own.
  auto found = tariff.printers.find(data::lower_case(basis.printer));
  if (found == tariff.printers.end()) found = tariff.printers.find("*");
  if (found == tariff.printers.end()) return Cost{};
  const PrintRule& rule = found->second;
  // Negative counts are held at zero, so the cost is never negative.
  const std::int64_t pages = std::max<std::int64_t>(0, basis.pages);
  const std::int64_t copies = std::max<std::int64_t>(0, basis.copies);
  const Millionths page_price = basis.duplex ? rule.duplex_per_page : rule.per_page;
  // With 2 copies of 3 pages at 0.05 (50000) per page plus 0.10 (100000) per copy: 2 × (150000 +
  // 100000) = 500000 millionths, which is 50 cents.
  const Wide total = static_cast<Wide>(copies) * (static_cast<Wide>(pages) * page_price + rule.per_copy);
  return Cost{Rated::by_rule, rounded(total, kMillionthsPerCent), 0, 0};
}

Cost size_cost(const std::optional<Millionths>& rate, double bytes, Wide bytes_per_unit) {
  if (!rate) return Cost{};
  // NaN and non-positive sizes become 0, because the comparison fails. Larger sizes are held at
  // kMostBytes and then rounded to whole bytes.
  const Wide whole_bytes = bytes > 0 ? static_cast<Wide>(std::llround(std::min(bytes, kMostBytes))) : 0;
  // At 0.02 per megabyte (20000), 2,500,000 bytes give 5e10 divided by (1e6 × 1e4), which is 5
  // cents.
  return Cost{Rated::by_rule, rounded(whole_bytes * *rate, bytes_per_unit * kMillionthsPerCent), 0, 0};
}

}  // namespace

std::string_view destination_class_name(std::int16_t code) {
  for (const auto& row : kDestinationClasses) {
    if (row.code == code) return row.name;
  }
  // A code missing from the table falls back to the first row, "unknown".
  return kDestinationClasses[0].name;
}

std::string normalise_number(std::string_view number) {
  std::string out;
  out.reserve(number.size() + 1);
  for (const char c : number) {
    if (is_space(c) || c == '-' || c == '.' || c == '(' || c == ')') continue;
    // Only a '+' that comes before any kept character becomes "00"; a later '+' is kept as it is.
    // So "+44 (20) 7946" becomes "0044207946".
    if (c == '+' && out.empty()) {
      out += "00";
      continue;
    }
    out += c;
  }
  return out;
}

// The loop ends once the text is used up, so a final newline adds no empty line, and a last line
// without a newline is still read.
TariffReading parse_tariff(std::string_view text) {
  TariffParser parser;
  std::int64_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    parser.line(text.substr(0, end), ++number);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::move(parser).result();
}

TariffReading read_tariff_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return TariffReading{std::nullopt, {Refusal{0, "cannot read the tariff file " + path}}};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_tariff(text.str());
}

Cost cost(const Tariff& tariff, UsageKind kind, const CostBasis& basis) {
  switch (kind) {
    case UsageKind::calls:
      return call_cost(tariff, basis);
    case UsageKind::print:
      return print_cost(tariff, basis);
    case UsageKind::web:
      // Web and mail are priced per 1,000,000 bytes, and disk per 1,000,000,000 bytes.
      return size_cost(tariff.web_per_megabyte, basis.bytes, 1'000'000);
    case UsageKind::mail:
      return size_cost(tariff.mail_per_megabyte, basis.bytes, 1'000'000);
    case UsageKind::disk:
      return size_cost(tariff.disk_per_gigabyte_month, basis.bytes, 1'000'000'000);
    case UsageKind::fax:
      // The page count is held at zero or above, as in print_cost.
      if (!tariff.fax_per_page) return Cost{};
      return Cost{Rated::by_rule,
                  rounded(static_cast<Wide>(std::max<std::int64_t>(0, basis.pages)) * *tariff.fax_per_page,
                          kMillionthsPerCent),
                  0, 0};
  }
  // Reached only for a kind value outside the cases listed above.
  return Cost{};
}

}  // namespace corvane::collect
