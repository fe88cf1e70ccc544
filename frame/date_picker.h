#pragma once

// The date and time pickers of the pages that ask for a day or a range. A picker is a
// standard date or time input with the control's id; beside it a hidden field named after
// the control with "Value" appended carries the picked value to the server as a day serial
// (days since 30 December 1899, the time of day as the fraction), which is what the
// submit handlers read.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "data/datetime.h"
#include "frame/writer.h"

namespace corvane::frame {

enum class PickerKind {
  date,  // an <input type="date">; its hidden field holds the whole day number
  time,  // an <input type="time" step="1">; its hidden field holds the fraction of the day
};

struct PickerId {
  std::string_view id;  // the control id, for example "DTPickerDate0"
  PickerKind kind;
};

// The script block of the page head: for every picker a change handler "<id>_Change()" that
// writes the picker's value as a day serial into the hidden field "<id>Value" of the form.
void picker_script(Writer& w, std::initializer_list<PickerId> pickers);

// The hidden field "<id>Value" holding the serial of the value (in double quotes), then the
// input with the id and name "<id>" showing the same value; its ONCHANGE calls "<id>_Change()".
void picker(Writer& w, int depth, PickerId picker, const data::DateTime& value);

// The serial text the hidden field holds: the whole day number for a date ("39877"), the
// fraction of the day for a time ("0.5").
std::string serial_text(PickerKind kind, const data::DateTime& value);

// A posted serial: a finite decimal number (blanks around it allowed); nothing when the text
// is not a number.
std::optional<double> parse_serial(std::string_view text);

// The day of a posted date serial (its whole part); nothing when it is not a number or lies
// outside the days the pickers allow (1 January 1601 to 31 December 9999).
std::optional<data::DateTime> picked_date(std::string_view date_serial);

// The seconds of the day of a posted time serial (a fraction of a day from 0 up to, not
// including, 1); nothing when it is not a number or outside that range.
std::optional<std::int64_t> picked_time_of_day(std::string_view time_serial);

// The date-time of a posted date serial and time serial added together; nothing when either
// is not a number or the sum lies outside the days the pickers allow.
std::optional<data::DateTime> picked_date_time(std::string_view date_serial, std::string_view time_serial);

}  // namespace corvane::frame
