#pragma once

// The whole selection of a QuickView list, narrowed by filters that fit the record type, shown
// as a count and its first rows, and downloaded as CSV. The selection keeps the list's rules:
// the signed-on person's own records of their organisation, in the period, every filter a
// bound parameter.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "host/context.h"
#include "quickview/queries.h"

namespace corvane::quickview {

void QuickViewExport_UserEvent(host::Context& ctx, std::string_view event);
void QuickViewExport_OnSubmit(host::Context& ctx);

// ---------------------------------------------------------------------------------------------
// Filters

enum class FilterKind {
  contains,          // the column holds the typed text, letter case ignored
  choice,            // the column holds the chosen code
  at_least_seconds,  // a duration of at least the typed seconds (or h:mm:ss)
  at_least_amount,   // a cost of at least the typed amount
};

struct Choice {
  std::string_view value;  // the option's value: a code, or empty for any
  std::string_view text;
};

// One filter of a record type's page: its form field, its label, and the column it narrows.
struct FilterDef {
  std::string_view control;
  std::string_view label;
  FilterKind kind;
  std::string_view column;
  std::span<const Choice> choices;  // for a choice
};

// The filters of a record type, in the order of its page.
std::span<const FilterDef> filters_of(RecordCode code);

// The conditions of the posted filters; the text of what could not be read (for example a
// duration that is no duration) when a value is not one its filter takes.
struct PostedFilters {
  std::vector<ExtraCondition> conditions;
  std::string error;
};
PostedFilters posted_filters(RecordCode code, const host::Form& form);

// ---------------------------------------------------------------------------------------------
// The CSV

// The name of the downloaded file: "Calls_ThisMonth_2026-12-12.csv".
std::string export_file_name(std::string_view type, std::string_view period, const data::DateTime& today);

// Writes the whole selection as CSV: a byte-order mark, the header row of the record page's
// captions, then every row as the database reads it, so that it is never held whole.
void write_csv(data::Db& db, const ListScope& scope, const std::vector<ExtraCondition>& conditions,
               host::ByteSink& out);

}  // namespace corvane::quickview
