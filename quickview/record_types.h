#pragma once

// The six kinds of usage record that QuickView lists, with their tables and the columns the
// result list shows.

#include <span>
#include <string_view>

#include "quickview/field_dictionary.h"

namespace corvane::quickview {

struct RecordTypeDef {
  std::string_view name;   // the word carried in event names ("Calls")
  std::string_view image;  // the picture of its link and of the record page
  std::string_view table;
  RecordCode code;
  // The columns of the result list after [Row ID] and [Date/Time Origination], in order.
  std::span<const std::string_view> list_columns;
};

// In the order of the type links.
std::span<const RecordTypeDef> record_types();

// The type named by an event piece (letter case ignored); nothing for another word.
const RecordTypeDef* find_record_type(std::string_view name);

}  // namespace corvane::quickview
