/*
 * Writes, and reads back, the form that sets one report condition as one of four rows: any value,
 * a comparison, a list of values, or a range. Each row pairs a radio with its controls, which are
 * typed boxes or, when the form has a legend, lists of the legend's entries. condition_script
 * emits the page script that enables only the checked row's controls and checks typed dates and
 * numbers. condition_table writes the matching table. posted_condition collects the posted row,
 * operator and values, and posted_formula turns them into a formula through value_literal,
 * rechecking each value the way the script does.
 */
#include "settings/condition_form.h"

#include <array>
#include <charconv>
#include <chrono>

#include "data/datetime.h"
#include "data/text.h"
#include "frame/page_frame.h"
#include "settings/settings_text.h"

namespace corvane::settings {
namespace {

using frame::Html;
using frame::Writer;

// The controls of the rows of the kinds, in row order; the first is the operator list.
struct RowControls {
  std::string_view radio;  // the id of the radio, whose click handler is named after it
  // The control names for typed values, and the legend's are alike. Empty slots are padding:
  // script_names skips them, and posted_condition stops reading values at the first one.
  std::array<std::string_view, 4> typed;
  std::array<std::string_view, 4> legend;
};

// Indexed by row_of, so the entry at position n serves the kind whose value is n. Row 0 has no
// controls, which is why fnEnableRow starts at 1.
inline constexpr std::array<RowControls, 4> kRows = {{
    {"OptA", {}, {}},
    {"OptB", {"Oper1ID", "Txt0"}, {"Oper1ID", "Combo0"}},
    {"OptC", {"Oper2ID", "TxtAdd", "btnAdd", "TxtOneOf"}, {"Oper2ID", "ComboOneOf"}},
    {"OptD", {"Oper3ID", "Txt1", "Txt2"}, {"Oper3ID", "Combo1", "Combo2"}},
}};

std::size_t row_of(OperatorKind kind) { return static_cast<std::size_t>(kind); }

// The same check of a typed date as the page's script makes: yyyy-mm-dd, then optionally a
// blank (or a T), hh:mm, optionally :ss, and optionally AM or PM.
std::optional<data::DateTime> typed_date(std::string_view text) {
  // The server's twin of fnIsDate: the same shapes pass here and in the script, so a value the
  // page accepts is not rejected when posted.
  text = data::trim(text);
  std::size_t at = 0;
  const auto number = [&](std::size_t min_digits, std::size_t max_digits) -> std::optional<int> {
    int value = 0;
    std::size_t digits = 0;
    while (at < text.size() && digits < max_digits && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      ++digits;
    }
    if (digits < min_digits) return std::nullopt;
    return value;
  };
  const auto skip = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  const auto year = number(4, 4);
  if (!year || !skip('-')) return std::nullopt;
  const auto month = number(1, 2);
  if (!month || !skip('-')) return std::nullopt;
  const auto day = number(1, 2);
  if (!day) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  // Anything after the day must start with a blank or T. A run of them is skipped, as the script's
  // [ T]+ allows.
  if (at < text.size()) {
    if (text[at] != ' ' && text[at] != 'T') return std::nullopt;
    while (at < text.size() && (text[at] == ' ' || text[at] == 'T')) ++at;
    const auto h = number(1, 2);
    if (!h || !skip(':')) return std::nullopt;
    // Minutes need exactly two digits, while the hour may have one, so "9:5" fails and "9:05"
    // passes.
    const auto m = number(2, 2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (skip(':')) {
      const auto s = number(2, 2);
      if (!s) return std::nullopt;
      second = *s;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size()) {
      const std::string_view half = text.substr(at);
      const bool am = data::same_text(half, "AM"), pm = data::same_text(half, "PM");
      if (!am && !pm) return std::nullopt;
      // With AM or PM the hour is on a 12-hour clock. 12 AM becomes 0, 12 PM stays 12, and 1 PM
      // becomes 1 % 12 + 12 = 13.
      if (hour < 1 || hour > 12) return std::nullopt;
      hour = hour % 12 + (pm ? 12 : 0);
    }
  }
  // year_month_day::ok() rejects a day past the month's end, such as the 30th of month 2, and also
  // month 0 or day 0.
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return data::DateTime::from_parts(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day), hour, minute,
                                    second);
}

// The same check of a typed number as the page's script makes: a sign, digits and a
// decimal point with digits after it, blanks around.
bool typed_number(std::string_view text) {
  text = data::trim(text);
  // Only one sign is dropped, so "+-5" fails the digit test below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(whole) || !digits(fraction)) return false;
  // A bare whole part needs digits. With a point, the fraction needs them: "5" and ".5" pass,
  // while "5.", "." and "" fail, as in fnIsNumber.
  if (point == std::string_view::npos) return !whole.empty();
  return !fraction.empty();
}

// Whether a typed number is within the range of the decimal numbers the job runner reads a
// formula's numbers as: a number of hundreds of digits is no number any report compares with.
bool within_doubles(std::string_view typed) {
  std::string_view text = data::trim(typed);
  // from_chars takes a leading '-' but not a '+', so only the '+' is removed. The value is parsed
  // only to learn whether it fits a double: digits beyond a double's range give
  // result_out_of_range.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// What a typed box shows when the page opens without a value of its own.
std::string default_value(ValueType type) {
  switch (type) {
    // The same shape as fnNow writes: a 12-hour clock with AM or PM.
    case ValueType::date: return data::DateTime::now().format("yyyy-mm-dd hh:nn:ss AMPM");
    case ValueType::number: return "0";
    case ValueType::text: return {};
  }
  return {};
}

// Writes a script array of the non-empty names, so {"Oper1ID", "Txt0", "", ""} becomes ["Oper1ID",
// "Txt0"] and row 0 gives [].
void script_names(Writer& w, std::span<const std::string_view> names) {
  w.text(0, "[");
  bool first = true;
  for (std::string_view name : names) {
    if (name.empty()) continue;
    w.text(0, Html(first ? "\"" : ", \""), Html(name), "\"");
    first = false;
  }
  w.text(0, "]");
}

Html disabled_unless(bool enabled) { return Html(enabled ? "" : " DISABLED"); }

// The attribute of a typed box that offers the candidate items, which follow the table.
Html candidate_list(const ConditionForm& form) {
  return Html(form.candidates.empty() ? "" : " LIST=\"CandidateItems\"");
}

void head_cell(Writer& w, std::string_view text) {
  w.line(5, "<TH ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"2\">", text, "</FONT></TH>");
}

void operator_list(Writer& w, const ConditionForm& form, OperatorKind kind) {
  const std::string_view name = kRows[row_of(kind)].typed[0];
  // An operator shows as chosen only on the form's current row, and only when it is the same
  // object as form.op.
  const bool enabled = form.kind == kind;
  w.line(6, "<SELECT NAME=\"", Html(name), "\" ID=\"", Html(name), "\" SIZE=\"1\"", disabled_unless(enabled), ">");
  for (const Operator* op : operators_of(kind))
    w.line(7, "<OPTION ", Html(enabled && op == form.op ? "SELECTED " : ""), "VALUE=\"", op->text, "\">", op->text,
           "</OPTION>");
  w.line(6, "</SELECT>");
}

// A list of the legend's entries, the first chosen.
void legend_list(Writer& w, const ConditionForm& form, OperatorKind kind, std::string_view name) {
  // The list row allows several entries to be chosen, and each chosen one is posted as its own
  // ComboOneOf field.
  const bool multiple = kind == OperatorKind::list;
  w.line(6, "<SELECT NAME=\"", Html(name), "\" ID=\"", Html(name), "\"",
         Html(multiple ? " SIZE=\"10\" MULTIPLE" : " SIZE=\"1\""), disabled_unless(form.kind == kind), ">");
  bool first = true;
  for (const LegendEntry& entry : form.legend) {
    w.line(7, "<OPTION ", Html(first ? "SELECTED " : ""), "VALUE=\"", entry.code, "\">", entry.label, "</OPTION>");
    first = false;
  }
  w.line(6, "</SELECT>");
}

// A typed box of a single value, checked by the script when the user leaves it.
void value_box(Writer& w, const ConditionForm& form, OperatorKind kind, std::string_view name, std::size_t value) {
  const bool preset = form.kind == kind;
  // A stored value is shown only on the current row and only if the form holds that many values.
  // Otherwise the box starts at its type's default.
  const std::string shown = preset && value < form.values.size() ? form.values[value] : default_value(form.type);
  w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"", Html(name), "\" ID=\"", Html(name),
         "\" SIZE=\"64\" MAXLENGTH=\"64\" VALUE=\"", shown, "\"", candidate_list(form), " ONBLUR=\"", Html(name),
         "_onblur()\"", disabled_unless(preset), ">");
}

void row_begin(Writer& w, const ConditionForm& form, OperatorKind kind, std::string_view first_cell) {
  const std::size_t row = row_of(kind);
  w.line(4, "<TR>");
  w.line(5, "<TD VALIGN=\"TOP\"><FONT FACE=\"Arial\" SIZE=\"2\">", first_cell, "</FONT></TD>");
  // The radio's VALUE is the row index, which posted_condition hands to parse_operator_kind.
  w.line(5, "<TD VALIGN=\"TOP\"><INPUT TYPE=\"RADIO\" NAME=\"optOperatorType\" ID=\"", Html(kRows[row].radio),
         "\" VALUE=\"", row, "\"", Html(form.kind == kind ? " CHECKED" : ""), " ONCLICK=\"", Html(kRows[row].radio),
         "_onclick()\"></TD>");
  w.line(5, "<TD VALIGN=\"TOP\"><FONT FACE=\"Arial\" SIZE=\"2\">");
}

// Ends the operator cell of a row and begins its values cell.
void values_cell(Writer& w) {
  w.line(5, "</FONT></TD>");
  w.line(5, "<TD VALIGN=\"TOP\"><FONT FACE=\"Arial\" SIZE=\"2\">");
}

void row_end(Writer& w) {
  w.line(5, "</FONT></TD>");
  w.line(4, "</TR>");
}

}  // namespace

void condition_script(Writer& w, const ConditionForm& form) {
  const bool legend = !form.legend.empty();
  frame::script_begin(w);
  // The script treats 0 as a date and 2 as a number. Any other type gets no typed check.
  w.line(1, "var kDataType = ", static_cast<int>(form.type), ";");
  w.text(1, "var kRowControls = [");
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    if (row > 0) w.text(0, ", ");
    // With a legend, the rows enable their lists instead of their typed boxes.
    script_names(w, legend ? kRows[row].legend : kRows[row].typed);
  }
  w.text(0, "];");
  w.end_line();
  // Only the controls of the checked row are enabled, and so only they are posted.
  w.line(1, "function fnEnableRow(row) {");
  w.line(2, "for (var i = 1; i < kRowControls.length; i++)");
  w.line(3, "for (var j = 0; j < kRowControls[i].length; j++)");
  w.line(4, "document.getElementById(kRowControls[i][j]).disabled = (i != row);");
  w.line(1, "}");
  for (std::size_t row = 0; row < kRows.size(); ++row)
    w.line(1, "function ", Html(kRows[row].radio), "_onclick() { fnEnableRow(", row, "); }");
  // Legend values come only from the lists' own options, so no typed checks are written.
  if (legend) {
    frame::script_end(w);
    return;
  }
  // The checks of a date and of a number are the server's own (typed_date, typed_number).
  w.line(1, "function fnIsDate(text) {");
  w.line(2, "var m = /^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})",
         "(?:[ T]+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*(AM|PM)?)?\\s*$/i.exec(text);");
  w.line(2, "if (!m) return false;");
  w.line(2, "var year = Number(m[1]), month = Number(m[2]), day = Number(m[3]);");
  w.line(2, "var hour = m[4] ? Number(m[4]) : 0, minute = m[5] ? Number(m[5]) : 0, second = m[6] ? Number(m[6]) : 0;");
  w.line(2, "if (m[7] ? (hour < 1 || hour > 12) : hour > 23) return false;");
  w.line(2, "if (month < 1 || month > 12 || day < 1 || minute > 59 || second > 59) return false;");
  // Day 0 of the next month is the last day of this one, because setUTCFullYear takes a zero-based
  // month. For month 2 of a leap year this gives 29. UTC keeps the local time zone from shifting
  // the day.
  w.line(2, "var last = new Date(0);");
  w.line(2, "last.setUTCFullYear(year, month, 0);");
  w.line(2, "return day <= last.getUTCDate();");
  w.line(1, "}");
  w.line(1, "function fnIsNumber(text) {");
  w.line(2, "return /^\\s*[+-]?(\\d+(\\.\\d+)?|\\.\\d+)\\s*$/.test(text);");
  w.line(1, "}");
  // The present date and time as the boxes of a date show it: yyyy-mm-dd hh:mm:ss AM/PM.
  w.line(1, "function fnNow() {");
  w.line(2, "var d = new Date();");
  w.line(2, "var two = function (n) { return (n < 10 ? \"0\" : \"\") + n; };");
  // Hours 0 and 12 both show as 12, as a 12-hour clock needs. The AM or PM suffix below comes from
  // the 24-hour value.
  w.line(2, "var hour = d.getHours() % 12 == 0 ? 12 : d.getHours() % 12;");
  w.line(2, "return d.getFullYear() + \"-\" + two(d.getMonth() + 1) + \"-\" + two(d.getDate()) + \" \" + two(hour) + "
            "\":\" + two(d.getMinutes()) + \":\" + two(d.getSeconds()) + (d.getHours() < 12 ? \" AM\" : \" PM\");");
  w.line(1, "}");
  w.line(1, "function fnCheckValue(id) {");
  w.line(2, "var box = document.getElementById(id);");
  // A box left with an invalid date or number is reset to now or to 0. A typed box therefore never
  // keeps a value the server's check would reject.
  w.line(2, "if (kDataType == 0 && !fnIsDate(box.value)) box.value = fnNow();");
  w.line(2, "if (kDataType == 2 && !fnIsNumber(box.value)) box.value = \"0\";");
  w.line(1, "}");
  for (std::string_view box : {"Txt0", "Txt1", "Txt2"})
    w.line(1, "function ", Html(box), "_onblur() { fnCheckValue(\"", Html(box), "\"); }");
  // An entry ends with a carriage return; the list holds no tabs.
  w.line(1, "function btnAdd_onclick() {");
  w.line(2, "var entry = document.getElementById(\"TxtAdd\").value;");
  // An invalid entry is ignored without a message.
  w.line(2, "if (kDataType == 0 && !fnIsDate(entry)) return;");
  w.line(2, "if (kDataType == 2 && !fnIsNumber(entry)) return;");
  w.line(2, "var list = document.getElementById(\"TxtOneOf\");");
  // The list is READONLY, so this button is the only way entries reach it. Each ends with a
  // carriage return, which posted_condition splits on.
  w.line(2, "list.value = (list.value + entry + \"\\r\").replace(/\\t/g, \"\");");
  w.line(1, "}");
  frame::script_end(w);
}

void condition_table(Writer& w, const ConditionForm& form) {
  const bool legend = !form.legend.empty();
  w.line(2, "<TABLE BORDER=0 WIDTH=100%>");
  w.line(3, "<THEAD>");
  w.line(4, "<TR>");
  head_cell(w, form.head);
  w.line(5, "<TH></TH>");
  head_cell(w, "Operator");
  head_cell(w, "Values");
  w.line(4, "</TR>");
  w.line(3, "</THEAD>");
  w.line(3, "<TBODY>");

  row_begin(w, form, OperatorKind::any, form.caption);
  w.line(6, "is any value");
  values_cell(w);
  row_end(w);

  row_begin(w, form, OperatorKind::comparison, "");
  operator_list(w, form, OperatorKind::comparison);
  values_cell(w);
  if (legend) legend_list(w, form, OperatorKind::comparison, "Combo0");
  else value_box(w, form, OperatorKind::comparison, "Txt0", 0);
  row_end(w);

  row_begin(w, form, OperatorKind::list, "");
  operator_list(w, form, OperatorKind::list);
  values_cell(w);
  if (legend) {
    legend_list(w, form, OperatorKind::list, "ComboOneOf");
  } else {
    const bool preset = form.kind == OperatorKind::list;
    // The entry box and Add button belong to the list row, so they are enabled only when that row
    // is current.
    w.line(6, "<INPUT TYPE=\"TEXT\" NAME=\"TxtAdd\" ID=\"TxtAdd\" SIZE=\"50\" MAXLENGTH=\"64\" VALUE=\"\"",
           candidate_list(form), disabled_unless(preset), ">");
    w.line(6, "<INPUT TYPE=\"BUTTON\" NAME=\"btnAdd\" ID=\"btnAdd\" VALUE=\"Add\" ONCLICK=\"btnAdd_onclick()\"",
           disabled_unless(preset), "><BR>");
    // Each entry ends with a line end, as the script adds them.
    std::string entries;
    // Stored values are shown only when the list row is current. Each ends in CR LF, which
    // posted_condition reads back like the script's own line ends.
    if (preset) {
      for (const std::string& value : form.values) {
        entries += value;
        entries += "\r\n";
      }
    }
    w.line(6, "<TEXTAREA NAME=\"TxtOneOf\" ID=\"TxtOneOf\" COLS=\"45\" ROWS=\"10\" READONLY", disabled_unless(preset),
           ">", entries, "</TEXTAREA>");
  }
  row_end(w);

  row_begin(w, form, OperatorKind::range, "");
  operator_list(w, form, OperatorKind::range);
  values_cell(w);
  if (legend) legend_list(w, form, OperatorKind::range, "Combo1");
  else value_box(w, form, OperatorKind::range, "Txt1", 0);
  w.line(6, "and");
  if (legend) legend_list(w, form, OperatorKind::range, "Combo2");
  else value_box(w, form, OperatorKind::range, "Txt2", 1);
  row_end(w);

  w.line(3, "</TBODY>");
  w.line(2, "</TABLE>");
  // The DATALIST that candidate_list's LIST attribute refers to is written only when there are
  // candidates, matching that attribute.
  if (!form.candidates.empty()) {
    w.line(2, "<DATALIST ID=\"CandidateItems\">");
    for (const std::string& item : form.candidates) w.line(3, "<OPTION VALUE=\"", item, "\">");
    w.line(2, "</DATALIST>");
  }
}

PostedCondition posted_condition(const host::Form& form, std::span<const LegendEntry> legend) {
  PostedCondition posted;
  const std::optional<OperatorKind> kind = parse_operator_kind(form("optOperatorType"));
  // An unknown row, or the any-value row, gives the default PostedCondition with no operator or
  // values.
  if (!kind || *kind == OperatorKind::any) return posted;
  const RowControls& row = kRows[row_of(*kind)];
  posted.kind = *kind;
  // The operator list's name is the first control in both the typed and the legend arrays, so
  // typed[0] serves either way.
  posted.op = find_operator(*kind, form(row.typed[0]));
  const auto& controls = legend.empty() ? row.typed : row.legend;
  if (*kind != OperatorKind::list) {
    // Reads value controls in order up to the first empty slot: one value for a comparison, two
    // for a range.
    for (std::size_t i = 1; i < controls.size() && !controls[i].empty(); ++i)
      posted.values.push_back(line_value(form(controls[i])));
    return posted;
  }
  // Each chosen option arrives as its own ComboOneOf field, so every field is scanned instead of a
  // single lookup.
  if (!legend.empty()) {
    // Every option chosen in the multiple list comes as a field of its own.
    for (std::size_t i = 0; i < form.count(); ++i) {
      if (data::same_text(form.key(i), "ComboOneOf")) posted.values.push_back(line_value(form.value(i)));
    }
    return posted;
  }
  // A browser sends the list's line ends as CR LF: the line feeds go, and the text splits at
  // the carriage returns.
  std::string typed;
  for (char c : form("TxtOneOf")) {
    if (c != '\n') typed += c;
  }
  std::vector<std::string_view> entries = data::split(typed, '\r');
  // Only the empty piece after the final carriage return is dropped. For example "a\r\nb\r\n"
  // becomes "a\rb\r" and splits into a, b and an empty piece, leaving a and b. Empty entries
  // between two returns are kept.
  if (!entries.empty() && entries.back().empty()) entries.pop_back();
  for (std::string_view entry : entries) posted.values.push_back(line_value(entry));
  return posted;
}

std::optional<std::string> value_literal(ValueType type, std::string_view value) {
  switch (type) {
    case ValueType::date: {
      const std::optional<data::DateTime> date = typed_date(value);
      if (!date) return std::nullopt;
      // Gives a DateTime call whose arguments are the date's parts in order.
      return "DateTime (" + date->format("yyyy, mm, dd, hh, nn ,ss") + ")";
    }
    case ValueType::number:
      if (!typed_number(value) || !within_doubles(value)) return std::nullopt;
      // The trimmed text is used as it was typed, with any sign.
      return std::string(data::trim(value));
    case ValueType::text: return quoted_literal(value);
  }
  return std::nullopt;
}

std::optional<std::string> posted_formula(const PostedCondition& posted, ValueType type, std::string_view field,
                                          std::span<const LegendEntry> legend) {
  if (!posted.op) return std::nullopt;
  // Without a legend any value is allowed. With one, a value must be one of its codes, so a posted
  // option the page did not offer is not used.
  const auto offered = [&](const std::string& value) {
    if (legend.empty()) return true;
    for (const LegendEntry& entry : legend) {
      if (entry.code == value) return true;
    }
    return false;
  };
  std::vector<std::string> literals;
  for (const std::string& value : posted.values) {
    std::optional<std::string> literal = offered(value) ? value_literal(type, value) : std::nullopt;
    if (literal) {
      literals.push_back(std::move(*literal));
    } else if (posted.kind != OperatorKind::list) {
      return std::nullopt;
    }
  }
  return condition_formula(*posted.op, field, literals);
}

}  // namespace corvane::settings
