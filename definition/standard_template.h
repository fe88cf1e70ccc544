#pragma once

// The standard report definition of a report class: made from the class identifier alone, so
// that every class of the catalogue has a report even where no template file of its own is
// shipped. Its group levels are the organisation, the primary grouping's field and the
// breakdown the identifier names; its summaries are the record type's records, cost and
// measures; its details are hidden; it charts the first level and the cost over time.
//
// The groupings that name a part of a record's time ("by Date", "by Hour", ...) group by a
// field derived from the record's time, written with the part in brackets after the column:
// "{Call_Detail_Record.Date/Time Origination (Weekday)}". The job runner knows these fields by
// the table of date parts below.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/database.h"

namespace corvane::definition {

// ---------------------------------------------------------------------------------------------
// The group field of each primary grouping

// One primary grouping's level: its field as a template writes it without braces and without
// the table's alias where it is a record field ("{Chargee}" for a part of the organisation,
// "Access Code Dialled" for a record column, "Date/Time Origination (Hour)" for a derived
// field), and the level's caption. "Ungrouped" has no field.
struct GroupingField {
  std::string_view grouping;  // the grouping's name in the catalogue ("by Access Code")
  std::string_view field;
  std::string_view caption;
};

// Every primary grouping name of the catalogue, whichever record types have it.
std::span<const GroupingField> grouping_fields();
const GroupingField* find_grouping_field(std::string_view grouping_name);

// ---------------------------------------------------------------------------------------------
// Fields derived from a record's time

enum class DatePart { date, hour, monthday, weekday };

// A part of a date and time as the name of a group, on each backend. "{C}" stands for the
// column. A part whose names do not sort in their natural order has an order expression
// besides, by which its groups are listed (the weekdays, Monday first).
struct DatePartRow {
  DatePart part;
  std::string_view word;  // in brackets after the column: "Date", "Hour", "Monthday", "Weekday"
  std::string_view sqlite_name;
  std::string_view postgresql_name;
  std::string_view sqlite_order;  // empty: the names sort naturally
  std::string_view postgresql_order;
};

std::span<const DatePartRow> date_parts();

// The record column and date part a derived field names ("Date/Time Origination (Hour)");
// nothing for a field that is not a part of a column.
struct DerivedField {
  std::string column;
  const DatePartRow* part = nullptr;
};
std::optional<DerivedField> derived_field(std::string_view field);

// The SQL of a part's name, or of its order (empty when it has none), over a column's SQL.
std::string date_part_name_sql(const DatePartRow& part, data::Backend backend, std::string_view column_sql);
std::string date_part_order_sql(const DatePartRow& part, data::Backend backend, std::string_view column_sql);

// ---------------------------------------------------------------------------------------------
// The standard definition

// The standard definition of a class as the JSON text of a template file; empty for an
// identifier that names no class of the catalogue (an unknown record type or grouping, or a
// breakdown its grouping does not have).
std::string standard_template(std::string_view class_id);

}  // namespace corvane::definition
