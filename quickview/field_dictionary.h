#pragma once

// The record field dictionary: the fields of each kind of usage record and the texts of
// their stored codes. The report settings pages ask for the lists by position, and the
// QuickView pages and the dashboard show the code texts; all of them read the same tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::quickview {

// The record type code of a report: characters 3 and 4 of its eight-digit object-class
// identifier (15010100 → 01, telephone calls). `none` stands for every other code.
enum class RecordCode : std::uint8_t { none = 0, calls = 1, fax = 2, print = 3, disk = 4, web = 5, mail = 7 };

RecordCode record_code_of(std::string_view class_id);

// One stored code of a coded field and its label, for example {1, "1 - Outbound"}.
struct CodeLabel {
  std::int64_t value;
  std::string_view label;
};

// The field names of a record type, each followed by a tab; empty for an unknown code.
std::string fnRecordFieldList(std::string_view class_id);
// The same with the date and housekeeping fields that a detail sort may use.
std::string fnRecordSortFieldList(std::string_view class_id);
// The entries ("1 - Outbound") of a grouping field, each followed by a tab; empty for an
// unknown field.
std::string fnFieldCodeList(std::string_view field);
// Label and stored value of every code of a coded field, each followed by a carriage return;
// empty when the field has no codes for the report's record type.
std::string fnFieldValueList(std::string_view class_id, std::string_view field);

// The lists behind the answers above, for callers that want them unsplit.
std::span<const std::string_view> record_fields(RecordCode code);
std::span<const std::string_view> record_sort_fields(RecordCode code);

// The codes of a field for a record type (the type-independent fields answer for every
// type); empty when the field is not coded for that type.
std::span<const CodeLabel> field_codes(RecordCode code, std::string_view field);

// The label of one stored code ("1 - Outbound"); nothing when the field or the code has none.
std::optional<std::string_view> code_label(RecordCode code, std::string_view field, std::int64_t value);

// A label as the pages show it: without a leading number and " - " ("1 - Outbound" →
// "Outbound"); labels without such a number are shown whole.
std::string_view label_text(std::string_view label);

// The text a page shows for a stored code: label_text of its label; empty when the field
// or the code has no label.
std::string_view code_text(RecordCode code, std::string_view field, std::int64_t value);
// The same among codes already looked up with field_codes, for a page that shows the field
// in many rows.
std::string_view code_text(std::span<const CodeLabel> codes, std::int64_t value);

}  // namespace corvane::quickview
