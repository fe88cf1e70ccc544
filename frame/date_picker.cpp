/*
 * Converts between DateTime values and the day serials that the pickers' hidden fields carry.
 * picker_script writes the browser-side converters and one change handler per picker; the page
 * head must hold it before the pickers that call those handlers. picker writes the hidden field
 * and the visible input with matching values, and serial_text gives the hidden field's starting
 * text. parse_serial and the picked_ functions read a posted serial back and reject text that is
 * not a number or that falls outside the picker range.
 */
#include "frame/date_picker.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "data/text.h"
#include "frame/page_frame.h"

namespace corvane::frame {
namespace {

// The first and the last day a picker offers, as day serials.
inline constexpr double kFirstSerial = -109205;
inline constexpr double kLastSerial = 2958466;  // the end of 31 December 9999

inline constexpr std::int64_t kSecondsPerDay = 86400;

using data::trim;

std::optional<data::DateTime> in_picker_range(double serial) {
  // The upper bound is exclusive, so every time on 31 December 9999 is accepted but nothing after
  // it.
  if (serial < kFirstSerial || serial >= kLastSerial) return std::nullopt;
  return data::DateTime::from_day_serial(serial);
}

}  // namespace

void picker_script(Writer& w, std::initializer_list<PickerId> pickers) {
  // A date input gives "yyyy-mm-dd" and a time input "hh:mm" or "hh:mm:ss"; the hidden field
  // gets the day serial, or nothing when the input was cleared, which the server refuses.
  frame::script_begin(w);
  w.line(1, "function fnDateSerial(text) {");
  w.line(2, "var p = text.split(\"-\");");
  w.line(2, "if (p.length != 3) return \"\";");
  w.line(2, "var d = new Date(0);");
  w.line(2, "d.setUTCFullYear(Number(p[0]), Number(p[1]) - 1, Number(p[2]));");
  w.line(2, "var base = new Date(0);");
  w.line(2, "base.setUTCFullYear(1899, 11, 30);");
  // Both dates are set in UTC from the same zero time, so no time zone shifts the count of days.
  w.line(2, "return String(Math.round((d.getTime() - base.getTime()) / 86400000));");
  w.line(1, "}");
  w.line(1, "function fnTimeSerial(text) {");
  w.line(2, "var p = text.split(\":\");");
  w.line(2, "if (p.length < 2) return \"\";");
  w.line(2, "var s = Number(p[0]) * 3600 + Number(p[1]) * 60 + (p.length > 2 ? Math.floor(Number(p[2])) : 0);");
  // For example "12:00" gives 43200 seconds and the serial "0.5".
  w.line(2, "return String(s / 86400);");
  w.line(1, "}");
  for (const PickerId& p : pickers) {
    const frame::Html id{std::string(p.id)};
    w.line(1, "function ", id, "_Change() {");
    w.line(2, "document.getElementById(\"", id, "Value\").value = ",
           p.kind == PickerKind::date ? "fnDateSerial" : "fnTimeSerial", "(document.getElementById(\"", id,
           "\").value);");
    w.line(1, "}");
  }
  frame::script_end(w);
}

void picker(Writer& w, int depth, PickerId picker, const data::DateTime& value) {
  // The hidden field starts with the serial of the shown value, so a form posted without a change
  // still carries that value.
  const std::string serial = serial_text(picker.kind, value);
  w.line(depth, "<INPUT TYPE=\"hidden\" NAME=\"", picker.id, "Value\" ID=\"", picker.id, "Value\" VALUE=\"", serial,
         "\">");
  if (picker.kind == PickerKind::date) {
    // MIN and MAX match the days in_picker_range accepts. REQUIRED keeps the input from being
    // cleared, since a cleared input would post an empty serial.
    w.line(depth, "<INPUT TYPE=\"date\" ID=\"", picker.id, "\" NAME=\"", picker.id, "\" VALUE=\"",
           value.format("yyyy-mm-dd"), "\" MIN=\"1601-01-01\" MAX=\"9999-12-31\" REQUIRED ONCHANGE=\"", picker.id,
           "_Change()\">");
    return;
  }
  w.line(depth, "<INPUT TYPE=\"time\" STEP=\"1\" ID=\"", picker.id, "\" NAME=\"", picker.id, "\" VALUE=\"",
         value.format("hh:nn:ss"), "\" REQUIRED ONCHANGE=\"", picker.id, "_Change()\">");
}

std::string serial_text(PickerKind kind, const data::DateTime& value) {
  const std::int64_t day_seconds = value.seconds() - value.date_only().seconds();
  if (kind == PickerKind::date) {
    const auto day = static_cast<std::int64_t>(std::llround(value.date_only().day_serial()));
    return std::to_string(day);
  }
  // Fifteen significant digits, as the pickers of the suite wrote a serial; enough to give
  // back the exact second.
  char buffer[32];
  // For example a value at 18:00 is 64800 seconds into its day and gives "0.75".
  std::snprintf(buffer, sizeof buffer, "%.15g", static_cast<double>(day_seconds) / kSecondsPerDay);
  return buffer;
}

std::optional<double> parse_serial(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // std::from_chars takes no leading '+', so one is dropped here; the fixed format also refuses
  // exponent forms such as "1e5".
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<data::DateTime> picked_date(std::string_view date_serial) {
  const std::optional<double> date = parse_serial(date_serial);
  if (!date) return std::nullopt;
  // Only the whole part counts: "39877.75" gives the day 39877.
  return in_picker_range(std::floor(*date));
}

std::optional<std::int64_t> picked_time_of_day(std::string_view time_serial) {
  const std::optional<double> serial = parse_serial(time_serial);
  if (!serial || *serial < 0 || *serial >= 1) return std::nullopt;
  const auto seconds = static_cast<std::int64_t>(std::llround(*serial * kSecondsPerDay));
  // A fraction just below 1 can round up to 86400 seconds, which would be the next day, so it is
  // refused.
  if (seconds >= kSecondsPerDay) return std::nullopt;
  return seconds;
}

std::optional<data::DateTime> picked_date_time(std::string_view date_serial, std::string_view time_serial) {
  const std::optional<double> date = parse_serial(date_serial);
  const std::optional<double> time = parse_serial(time_serial);
  if (!date || !time) return std::nullopt;
  return in_picker_range(*date + *time);
}

}  // namespace corvane::frame
