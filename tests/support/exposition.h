/*
 * parse_exposition walks the text one line at a time, and sorts each line into a skipped comment,
 * a # HELP or # TYPE line, or a sample that becomes a Sample in Exposition::samples. At the first
 * fault it stores a message in Exposition::error and returns what it has gathered so far. # TYPE
 * lines fill Exposition::types, which family_of reads so that a histogram's _bucket, _sum and
 * _count samples mark their base family as already seen. After the last line, each histogram
 * family's buckets are grouped by their other labels and checked, and Exposition::value finds the
 * matching _count and _sum.
 */
#pragma once

// A strict reader of the Prometheus text exposition format (version 0.0.4), for tests that
// check what /metrics says: every line must be a comment, a # HELP or # TYPE line, or a
// sample `name{label="value",...} value`, and a histogram's buckets must be cumulative and
// end with le="+Inf" equal to its _count. The first fault found is named with its line.

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// One sample line; the labels are kept in a map, so their order does not matter, and a repeated
// label is refused while parsing.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  // +Inf, -Inf and NaN are stored as the matching double values.
  double value = 0;
};

struct Exposition {
  std::vector<Sample> samples;
  std::map<std::string, std::string> types;  // family name → counter, gauge, histogram, ...
  // Set by the first fault; samples and types read before it stay in place.
  std::string error;                          // empty when the text is valid

  // The value of the sample of that name whose labels include these; nothing when absent.
  std::optional<double> value(std::string_view name, const std::map<std::string, std::string>& labels = {}) const {
    // Returns the first sample in file order whose name matches and which has every wanted label
    // with that value; extra labels on the sample are ignored, so with no labels wanted the first
    // sample of that name answers.
    for (const Sample& sample : samples) {
      if (sample.name != name) continue;
      bool match = true;
      for (const auto& [key, wanted] : labels) {
        auto it = sample.labels.find(key);
        if (it == sample.labels.end() || it->second != wanted) match = false;
      }
      if (match) return sample.value;
    }
    return std::nullopt;
  }
};

namespace exposition_detail {

inline bool is_name_start(char c, bool colon) {
  // Colons are allowed only when colon is true, that is, for metric names.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
}
inline bool is_name_char(char c, bool colon) { return is_name_start(c, colon) || (c >= '0' && c <= '9'); }

// A metric name (colons allowed) or a label name (no colons) at the front of `text`.
inline std::optional<std::string> take_name(std::string_view& text, bool colon) {
  // On failure nothing is consumed; on success the name is removed from the front of text.
  if (text.empty() || !is_name_start(text.front(), colon)) return std::nullopt;
  std::size_t n = 1;
  while (n < text.size() && is_name_char(text[n], colon)) ++n;
  std::string name(text.substr(0, n));
  text.remove_prefix(n);
  return name;
}

inline std::optional<double> parse_value(std::string_view text) {
  // These tokens match only in this exact spelling; "+inf" goes on to strtod.
  if (text == "+Inf") return HUGE_VAL;
  if (text == "-Inf") return -HUGE_VAL;
  if (text == "NaN") return std::nan("");
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod must use the whole token, so "1.5x" stops at x and is refused.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // strtod takes words such as "inf" and "nan" that the format does not.
  for (char c : copy) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  }
  return value;
}

// The family a sample belongs to: a histogram's _bucket, _sum and _count belong to it.
inline std::string family_of(const std::string& name, const std::map<std::string, std::string>& types) {
  for (std::string_view suffix : {"_bucket", "_sum", "_count"}) {
    // The size check keeps a name that is only the suffix, such as "_count", from being cut down
    // to an empty base.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      std::string base = name.substr(0, name.size() - suffix.size());
      auto it = types.find(base);
      // A suffix is removed only when the base is typed histogram or summary; "req_count" without
      // a TYPE for "req" stays its own family.
      if (it != types.end() && (it->second == "histogram" || it->second == "summary")) return base;
    }
  }
  return name;
}

}  // namespace exposition_detail

inline Exposition parse_exposition(std::string_view text) {
  using namespace exposition_detail;
  Exposition out;
  // fail sets the message and returns a copy of out, with the samples and types gathered so far.
  auto fail = [&out](int line, const std::string& why) {
    out.error = "line " + std::to_string(line) + ": " + why;
    return out;
  };
  if (text.empty() || text.back() != '\n') return fail(0, "the text does not end with a line feed");
  std::set<std::string> seen_families;
  std::set<std::string> helped;
  int number = 0;
  while (!text.empty()) {
    ++number;
    // The final-line-feed check above ensures find always succeeds, so end + 1 never passes the
    // end of text.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // An empty line is skipped but still counted, so later line numbers stay right.
    if (line.empty()) continue;
    if (line.front() == '#') {
      std::string_view rest = line.substr(1);
      const bool help = rest.starts_with(" HELP ");
      const bool type = rest.starts_with(" TYPE ");
      // A line such as "#HELP x" without the blank, or any other text after '#', is taken as a
      // plain comment.
      if (!help && !type) continue;  // a plain comment
      // " HELP " and " TYPE " are both six characters long.
      rest.remove_prefix(6);
      std::optional<std::string> name = take_name(rest, true);
      if (!name) return fail(number, "a # HELP or # TYPE line without a valid metric name");
      // A blank must follow the name, so a # HELP with empty text still needs a trailing blank.
      if (rest.empty() || rest.front() != ' ') return fail(number, "no blank after the metric name");
      rest.remove_prefix(1);
      if (help) {
        if (!helped.insert(*name).second) return fail(number, "a second # HELP for " + *name);
        for (std::size_t i = 0; i < rest.size(); ++i) {
          if (rest[i] == '\\' && (i + 1 == rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != 'n')))
            return fail(number, "a bad escape in the help text");
          // The escaped character is skipped, so "\\\\n" reads as an escaped backslash followed by
          // a plain n.
          if (rest[i] == '\\') ++i;
        }
        continue;
      }
      static const std::set<std::string_view> kTypes = {"counter", "gauge", "histogram", "summary", "untyped"};
      // The rest of the line must be exactly one type word, with no trailing blank.
      if (!kTypes.contains(rest)) return fail(number, "unknown type '" + std::string(rest) + "'");
      // seen_families holds the families of samples already read, so a TYPE after them, or a
      // second TYPE, is refused.
      if (out.types.contains(*name) || seen_families.contains(*name))
        return fail(number, "# TYPE for " + *name + " after its samples or a second time");
      out.types[*name] = std::string(rest);
      continue;
    }

    Sample sample;
    std::optional<std::string> name = take_name(line, true);
    if (!name) return fail(number, "a sample without a valid metric name");
    sample.name = *name;
    // The braces are optional; a sample may have no labels.
    if (!line.empty() && line.front() == '{') {
      line.remove_prefix(1);
      while (true) {
        // Checked at the top of each pass, so both "{}" and a trailing comma before '}' are
        // accepted.
        if (!line.empty() && line.front() == '}') {
          line.remove_prefix(1);
          break;
        }
        std::optional<std::string> label = take_name(line, false);
        if (!label) return fail(number, "a bad label name");
        if (!line.starts_with("=\"")) return fail(number, "a label without =\"");
        line.remove_prefix(2);
        std::string value;
        bool closed = false;
        // Characters are copied until the closing quote, with \\, \" and \n decoded.
        while (!line.empty()) {
          const char c = line.front();
          line.remove_prefix(1);
          if (c == '"') {
            closed = true;
            break;
          }
          if (c == '\n') return fail(number, "a line feed in a label value");
          if (c != '\\') {
            value += c;
            continue;
          }
          if (line.empty()) return fail(number, "a label value ends with a backslash");
          const char escaped = line.front();
          line.remove_prefix(1);
          if (escaped == '\\') value += '\\';
          else if (escaped == '"') value += '"';
          else if (escaped == 'n') value += '\n';
          else return fail(number, std::string("a bad escape \\") + escaped + " in a label value");
        }
        if (!closed) return fail(number, "an unterminated label value");
        // Each label name may appear once per sample.
        if (!sample.labels.emplace(*label, value).second) return fail(number, "the label " + *label + " twice");
        // A comma starts another label; a '}' is left for the top of the loop to close the set.
        if (!line.empty() && line.front() == ',') line.remove_prefix(1);
        else if (line.empty() || line.front() != '}') return fail(number, "labels not separated by commas");
      }
    }
    // Exactly one blank separates the name or labels from the value.
    if (line.empty() || line.front() != ' ') return fail(number, "no blank before the value");
    line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    std::optional<double> value = parse_value(line.substr(0, blank));
    if (!value) return fail(number, "a bad value '" + std::string(line.substr(0, blank)) + "'");
    // An optional time stamp after a second blank must be a whole integer; from_chars accepts a
    // leading minus, and the value is not kept.
    if (blank != std::string_view::npos) {
      std::string_view stamp = line.substr(blank + 1);
      long long ms = 0;
      auto [p, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), ms);
      if (ec != std::errc() || p != stamp.data() + stamp.size()) return fail(number, "a bad time stamp");
    }
    sample.value = *value;
    // The family is found with the types known so far, so a later TYPE for it is refused.
    seen_families.insert(family_of(sample.name, out.types));
    out.samples.push_back(std::move(sample));
  }

  // Each histogram: per set of other labels, buckets in rising order of le with counts that
  // never fall, the last le="+Inf" and equal to _count, and a _sum.
  for (const auto& [family, type] : out.types) {
    if (type != "histogram") continue;
    // Each set of labels other than le gets its own list of (le, count) pairs, kept in file order.
    std::map<std::map<std::string, std::string>, std::vector<std::pair<double, double>>> series;
    for (const Sample& sample : out.samples) {
      if (sample.name != family + "_bucket") continue;
      auto le = sample.labels.find("le");
      if (le == sample.labels.end()) return fail(0, family + "_bucket without le");
      std::optional<double> bound = parse_value(le->second);
      if (!bound) return fail(0, family + "_bucket with le=\"" + le->second + "\"");
      auto others = sample.labels;
      // le is removed so the rest can be looked up on _count and _sum.
      others.erase("le");
      series[others].emplace_back(*bound, sample.value);
    }
    // A histogram family with a TYPE but no _bucket samples is a fault.
    if (series.empty()) return fail(0, "the histogram " + family + " has no buckets");
    for (const auto& [labels, buckets] : series) {
      for (std::size_t i = 1; i < buckets.size(); ++i) {
        // The order checked is the order in the file, not a sorted one; for example le 0.1, 0.5,
        // +Inf with counts 2, 5, 5 passes.
        if (!(buckets[i].first > buckets[i - 1].first)) return fail(0, family + ": le not rising");
        if (buckets[i].second < buckets[i - 1].second) return fail(0, family + ": buckets not cumulative");
      }
      if (!std::isinf(buckets.back().first)) return fail(0, family + ": the last bucket is not le=\"+Inf\"");
      std::optional<double> count = out.value(family + "_count", labels);
      // Equality is exact: a +Inf bucket of 5 needs a _count of 5 with the same other labels.
      if (!count || *count != buckets.back().second) return fail(0, family + ": +Inf bucket differs from _count");
      // Each label set needs its own _sum.
      if (!out.value(family + "_sum", labels)) return fail(0, family + ": no _sum");
    }
  }
  return out;
}

}  // namespace corvane::testing
