#pragma once

// The summaries a template's group or report footer may ask for ("Sum ({...})"), one row
// each: the function's word in the template and the words its caption begins with.

#include <array>
#include <optional>
#include <string_view>

namespace corvane::definition {

enum class SummaryFunction { sum, count, average, minimum, maximum };

struct SummaryRow {
  SummaryFunction function;
  std::string_view word;     // as the template writes it, letter case as shown
  std::string_view caption;  // put before the field's caption in a report: "Total Cost"
  // What the Top [N] Sort page writes for the word and its opening "({" ("The Sum of "); empty:
  // the page shows the summary's text as it stands.
  std::string_view page_words;
};

inline constexpr std::array<SummaryRow, 5> kSummaries = {{
    {SummaryFunction::sum, "Sum", "Total ", "The Sum of "},
    {SummaryFunction::count, "Count", "Count of ", "The Count of "},
    {SummaryFunction::average, "Average", "Average ", "The Average of "},
    {SummaryFunction::minimum, "Minimum", "Smallest ", {}},
    {SummaryFunction::maximum, "Maximum", "Largest ", {}},
}};

// The caption of a count of the records themselves rather than of a field.
inline constexpr std::string_view kRecordsCaption = "Records";

constexpr const SummaryRow* find_summary(std::string_view word) {
  for (const SummaryRow& row : kSummaries) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

constexpr bool summaries_follow_their_functions() {
  for (std::size_t i = 0; i < kSummaries.size(); ++i) {
    if (kSummaries[i].function != static_cast<SummaryFunction>(i) || kSummaries[i].word.empty()) return false;
  }
  return true;
}
static_assert(summaries_follow_their_functions(), "one row per summary function, in the order of the functions");

}  // namespace corvane::definition
