/*
 * Builds the JSON layout of a standard report from an eight-digit class ID, and holds the tables
 * that other code reads too: the field each primary grouping groups by, and the per-backend SQL of
 * date parts. standard_template finds the record type through the catalogue, then this file's row
 * of what that type sums and lists. Next it takes the grouping named by digits five and six, the
 * breakdown named by digits seven and eight, and the grouping's field; if any lookup fails it
 * returns an empty string. From these it builds the group levels, then the sections, charts,
 * detail columns and summaries, and returns them as indented JSON.
 */
#include "definition/standard_template.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/text.h"
#include "reports/catalogue.h"

namespace corvane::definition {
namespace {

using Json = nlohmann::ordered_json;
using reports::Pattern;

// ---------------------------------------------------------------------------------------------
// The group field of each primary grouping. A grouping of one name groups by the same field in
// every record type that has it; the fields are the record columns that hold what the grouping
// names (the extension is the station's port, the line the trunk's).

inline constexpr GroupingField kGroupingFields[] = {
    {"Ungrouped", "", ""},
    {"by Access Code", "Access Code Dialled", "Access Code"},
    {"by Account", "Account Code", "Account"},
    {"by Answer Status", "Answer Status", "Answer Status"},
    {"by Application Protocol", "Protocol Name", "Application Protocol"},
    {"by Area Classification", "Billing Network Destination Category", "Area Classification"},
    {"by Authentication Status", "Authentication Status", "Authentication Status"},
    {"by Authorised Status", "Authorised", "Authorised Status"},
    {"by Authority PIN", "Authority Code", "Authority PIN"},
    {"by Billing Network Name", "Billing Network Name", "Billing Network Name"},
    {"by Billing Network Type", "Billing Network Type", "Billing Network Type"},
    {"by Break In/Out Status", "Break In/Out", "Break In/Out Status"},
    {"by Business Status", "Business", "Business Status"},
    {"by Cache Status", "Object Source", "Cache Status"},
    {"by Calling Number", "Caller ID Received", "Calling Number"},
    {"by Calling Number (Canonical)", "Caller ID Received (Canonical)", "Calling Number (Canonical)"},
    {"by Category", "Categories", "Category"},
    {"by Channel ID", "Channel ID", "Channel ID"},
    {"by Chargee", "{Chargee}", "Chargee"},
    {"by Client Application", "Client Agent", "Client Application"},
    {"by Client IP Address", "Client IP Address", "Client IP Address"},
    {"by Client User Name", "Client User Name", "Client User Name"},
    {"by Computer IP Address", "Computer IP Address", "Computer IP Address"},
    {"by Computer Name", "Computer Name", "Computer Name"},
    {"by Container Name", "Container Name", "Container Name"},
    {"by Cost Center Code", "Cost Center Code", "Cost Center Code"},
    {"by Data Source", "Data Source", "Data Source"},
    {"by Date", "Date/Time Origination (Date)", "Date"},
    {"by Destination Carrier", "Destination Carrier", "Destination Carrier"},
    {"by Destination Country", "Destination Country", "Destination Country"},
    {"by Destination Region", "Destination Metering Zone", "Destination Region"},
    {"by Destination State or Province", "IDD Area Code", "Destination State or Province"},
    {"by Device ID", "Device ID", "Device ID"},
    {"by Device Name", "Device Name", "Device Name"},
    {"by Direction", "Direction", "Direction"},
    {"by Display Name", "Display Name", "Display Name"},
    {"by Domain Country ID", "Top Level Domain ID", "Domain Country ID"},
    {"by Domain Country Name", "Top Level Domain Country Name", "Domain Country Name"},
    {"by Extension", "Orig/Dest Port ID", "Extension"},
    {"by File Type (MIME)", "Object MIME", "File Type (MIME)"},
    {"by Gateway", "Dest/Orig Device Name", "Gateway"},
    {"by Guest ID", "Guest ID", "Guest ID"},
    {"by Hangup Status", "Hangup Status", "Hangup Status"},
    {"by Hour", "Date/Time Origination (Hour)", "Hour"},
    {"by Job Queue", "Job Queue", "Job Queue"},
    {"by Least Cost Routing Status", "LCCR", "Least Cost Routing Status"},
    {"by Line", "Dest/Orig Port ID", "Line"},
    {"by Local Address", "Local Address", "Local Address"},
    {"by Location", "{Location}", "Location"},
    {"by Logon Name", "Logon Name", "Logon Name"},
    {"by Mail Address", "Mail Address", "Mail Address"},
    {"by Mail Address Domain", "Mail Address Domain", "Mail Address Domain"},
    {"by Media Colour", "Media Colour", "Media Colour"},
    {"by Media Size", "Media Size", "Media Size"},
    {"by Media Type", "Media Type", "Media Type"},
    {"by Media Weight", "Media Weight", "Media Weight"},
    {"by Monthday", "Date/Time Origination (Monthday)", "Monthday"},
    {"by Number Dialled", "Number Dialled", "Number Dialled"},
    {"by Number Dialled (Canonical)", "Number Sent (Canonical)", "Number Dialled (Canonical)"},
    {"by Operation", "Operation", "Operation"},
    {"by Operator Assistance", "Operator Assistance", "Operator Assistance"},
    {"by Originating Carrier", "Originating Carrier", "Originating Carrier"},
    {"by Originating Country", "Originating Country", "Originating Country"},
    {"by Originating Region", "Originating Metering Zone", "Originating Region"},
    {"by Originating State or Province", "IDD Area Code", "Originating State or Province"},
    {"by Page Count", "Pages", "Page Count"},
    {"by Pages Sent", "Pages Sent", "Pages Sent"},
    // A print record counts the sheets taken from each tray; the first tray's count stands for
    // the tray used.
    {"by Paper Tray", "Tray 1", "Paper Tray"},
    {"by Priority", "Priority", "Priority"},
    {"by Priority Level", "Priority", "Priority Level"},
    {"by Rate Period", "Billing Network Rate Period", "Rate Period"},
    {"by Redirect Status", "Redirect Status", "Redirect Status"},
    {"by Referring Server Name", "Referring Server Name", "Referring Server Name"},
    {"by Remote Address", "Remote Address", "Remote Address"},
    {"by Remote Party", "Contact Number", "Remote Party"},
    {"by Requested Domain", "Destination Name", "Requested Domain"},
    {"by Requested Page", "Object Name", "Requested Page"},
    {"by Requested URL", "Object Name", "Requested URL"},
    {"by Resolution", "Resolution", "Resolution"},
    {"by Server Name", "Server Name", "Server Name"},
    {"by Sheet Count", "Sheets", "Sheet Count"},
    {"by Speed", "Speed", "Speed"},
    {"by Transport Protocol", "Transport Protocol", "Transport Protocol"},
    {"by Type of Service", "Service Type", "Type of Service"},
    {"by User ID", "User ID", "User ID"},
    {"by User Name", "User Name", "User Name"},
    {"by Weekday", "Date/Time Origination (Weekday)", "Weekday"},
};

// ---------------------------------------------------------------------------------------------
// Date parts. SQLite counts the weekdays from Sunday as 0, PostgreSQL's ISODOW from Monday as 1;
// both are turned into 1 for Monday to 7 for Sunday, and the names follow from that number.

#define CORVANE_SQLITE_ISO_DAY "((CAST(strftime('%w', {C}) AS INTEGER) + 6) % 7 + 1)"
// ISODOW already counts Monday as 1 and Sunday as 7, so a cast is all it needs. The SQLite form
// maps %w by (w + 6) % 7 + 1: Sunday 0 gives 7, Monday 1 gives 1, Saturday 6 gives 6.
#define CORVANE_PG_ISO_DAY "CAST(EXTRACT(ISODOW FROM {C}) AS INTEGER)"
// Ends with the END that closes the CASE each weekday row opens, so the name expression reads CASE
// <day number> WHEN 1 THEN 'Monday' ... END.
#define CORVANE_DAY_NAMES                                                                                   \
  " WHEN 1 THEN 'Monday' WHEN 2 THEN 'Tuesday' WHEN 3 THEN 'Wednesday' WHEN 4 THEN 'Thursday' WHEN 5 THEN " \
  "'Friday' WHEN 6 THEN 'Saturday' WHEN 7 THEN 'Sunday' END"

// Only the weekday has ordering SQL (the day number), so its groups sort Monday to Sunday rather
// than by name. The others leave it empty and date_part_order_sql returns an empty string for
// them; their zero-padded text already sorts in time order.
inline constexpr DatePartRow kDateParts[] = {
    {DatePart::date, "Date", "strftime('%Y-%m-%d', {C})", "to_char({C}, 'YYYY-MM-DD')", {}, {}},
    {DatePart::hour, "Hour", "strftime('%H', {C})", "to_char({C}, 'HH24')", {}, {}},
    {DatePart::monthday, "Monthday", "strftime('%d', {C})", "to_char({C}, 'DD')", {}, {}},
    {DatePart::weekday, "Weekday", "CASE " CORVANE_SQLITE_ISO_DAY CORVANE_DAY_NAMES,
     "CASE " CORVANE_PG_ISO_DAY CORVANE_DAY_NAMES, CORVANE_SQLITE_ISO_DAY, CORVANE_PG_ISO_DAY},
};

#undef CORVANE_SQLITE_ISO_DAY
#undef CORVANE_PG_ISO_DAY
#undef CORVANE_DAY_NAMES

// Fails the build if a row is added, dropped or moved away from the position of its DatePart
// enumerator.
constexpr bool date_parts_follow_their_enumerators() {
  for (std::size_t i = 0; i < std::size(kDateParts); ++i) {
    if (kDateParts[i].part != static_cast<DatePart>(i)) return false;
  }
  return true;
}
static_assert(date_parts_follow_their_enumerators(), "one row per date part, in the order of the parts");

// Replaces each "{C}" with column_sql: "strftime('%d', {C})" with column X gives "strftime('%d',
// X)". The search resumes in sql after each placeholder, so a "{C}" inside column_sql is never
// expanded again. Text without a placeholder is returned unchanged.
std::string with_column(std::string_view sql, std::string_view column_sql) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = sql.find("{C}"); at != std::string_view::npos; at = sql.find("{C}", start)) {
    result.append(sql.substr(start, at - start));
    result.append(column_sql);
    // Skips the three characters of "{C}".
    start = at + 3;
  }
  result.append(sql.substr(start));
  return result;
}

// ---------------------------------------------------------------------------------------------
// The parts of the organisation a breakdown adds.

struct Part {
  std::string_view field;
  std::string_view caption;
};
// Braced fields name parts of the organisation rather than record columns; standard_template uses
// them as they are, without the record type's alias.
inline constexpr Part kOrganisation = {"{Organisation}", "Organisation"};
inline constexpr Part kLocation = {"{Location}", "Location"};
inline constexpr Part kUnit = {"{Organisation Unit}", "Organisation Unit"};
inline constexpr Part kCostCenter = {"{Cost Center}", "Cost Center"};
inline constexpr Part kManager = {"{Manager}", "Manager"};
inline constexpr Part kChargee = {"{Chargee}", "Chargee"};

// The levels of each breakdown (digits 7-8 of the identifier). A grouping broken down by
// chargee is a record field, and its groups are divided into the chargees' parts and the
// chargees; a grouping broken down by manager is a person or a person's item, which belongs to
// one part and one manager, so those come above it, each manager directly above what it
// manages.
struct Breakdown {
  Pattern pattern;
  std::string_view code;
  // True: the parts go above the grouping's own field; false: below it.
  bool above_primary;
  std::array<const Part*, 2> parts;  // outer first; nullptr for none
};
// Looked up by pattern and code together; a code a pattern has no row for yields no template. With
// chargee "11", "by Extension" gives the levels Organisation, Extension, Manager, Chargee; with
// manager "12" a grouping gives Organisation, Location, Manager, then its own field.
inline constexpr Breakdown kBreakdowns[] = {
    {Pattern::leaf, "00", false, {}},
    {Pattern::chargee, "00", false, {}},
    {Pattern::chargee, "10", false, {&kChargee, nullptr}},
    {Pattern::chargee, "11", false, {&kManager, &kChargee}},
    {Pattern::chargee, "12", false, {&kLocation, &kChargee}},
    {Pattern::chargee, "13", false, {&kUnit, &kChargee}},
    {Pattern::chargee, "14", false, {&kCostCenter, &kChargee}},
    {Pattern::chargee, "20", false, {&kLocation, nullptr}},
    {Pattern::manager, "00", true, {}},
    {Pattern::manager, "10", true, {&kManager, nullptr}},
    {Pattern::manager, "12", true, {&kLocation, &kManager}},
    {Pattern::manager, "13", true, {&kUnit, &kManager}},
    {Pattern::manager, "14", true, {&kCostCenter, &kManager}},
    {Pattern::manager, "20", true, {&kLocation, nullptr}},
    {Pattern::manager, "30", true, {&kUnit, nullptr}},
    {Pattern::manager, "40", true, {&kCostCenter, nullptr}},
};

// ---------------------------------------------------------------------------------------------
// What each record type sums and lists.

struct Measure {
  std::string_view column;
  std::string_view caption;  // the detail column's caption, which the summaries' captions take
  std::string_view format;
};
struct DetailColumn {
  std::string_view column;
  std::string_view caption;
  int width;
  std::string_view format;
};
struct RecordTypeReport {
  std::string_view code;    // the catalogue's record type code
  std::string_view noun;    // "All ..." of the ungrouped report
  std::string_view period;  // the trend's period
  // Always summed first, charted in both charts, and written as the last detail column.
  Measure cost;
  std::array<Measure, 2> measures;      // summed besides the cost; an empty column for none
  std::array<DetailColumn, 4> details;  // before the cost and the measures
};

// One row per record type code; a type the catalogue has but this table lacks gets no template.
inline constexpr RecordTypeReport kRecordTypeReports[] = {
    {"PBX",
     "Calls",
     "day",
     {"Chargee Indicator Charge", "Cost", "money"},
     {{{"Total Duration", "Duration", "duration"}, {}}},
     {{{"Date/Time Origination", "Date/Time", 20, "datetime"},
       {"Number Dialled", "Number Dialled", 18, "text"},
       {"Contact Description", "Party", 22, "text"},
       {"Destination Country", "Destination", 18, "text"}}}},
    {"FAX",
     "FAX",
     "day",
     {"Cost", "Cost", "money"},
     {{{"Pages", "Pages", "integer"}, {"Total Duration", "Duration", "duration"}}},
     {{{"Date/Time Origination", "Date/Time", 20, "datetime"},
       {"Number Dialled", "Number Dialled", 18, "text"},
       {"Contact Description", "Recipient", 22, "text"},
       {}}}},
    {"PRN",
     "Print Jobs",
     "day",
     {"Cost", "Cost", "money"},
     {{{"Pages", "Pages", "integer"}, {}}},
     {{{"Date/Time Origination", "Date/Time", 20, "datetime"},
       {"Document Name", "Document", 30, "text"},
       {"Device Name", "Printer", 18, "text"},
       {}}}},
    {"DUQ",
     "Disk Usage",
     "day",
     {"Cost", "Cost", "money"},
     {{{"Usage Amount", "Usage", "bytes"}, {}}},
     {{{"Date/Time Origination", "Date/Time", 20, "datetime"},
       {"Drive Letter", "Drive", 6, "text"},
       {"Container Name", "Container", 30, "text"},
       {}}}},
    {"WEB",
     "Web Requests",
     "day",
     {"Cost", "Cost", "money"},
     {{{"Bytes Received", "Received", "bytes"}, {}}},
     {{{"Date/Time Origination", "Date/Time", 20, "datetime"},
       {"Destination Name", "Domain", 24, "text"},
       {"Object Name", "Page", 40, "text"},
       {}}}},
    {"MMT",
     "Mail",
     "day",
     {"Cost", "Cost", "money"},
     {{{"Size", "Size", "bytes"}, {}}},
     {{{"Date/Time Origination", "Date/Time", 20, "datetime"},
       {"Sender Address", "Sender", 24, "text"},
       {"Recipient Address", "Recipient", 24, "text"},
       {"Subject", "Subject", 30, "text"}}}},
};

// An exact, case-sensitive match on the code, unlike the case-insensitive comparisons of
// data/text.
const RecordTypeReport* report_of(std::string_view code) {
  for (const RecordTypeReport& row : kRecordTypeReports) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Matches the grouping's two digits exactly; the first match wins.
const reports::Grouping* grouping_of(const reports::RecordTypeRow& type, std::string_view digits) {
  for (const reports::Grouping& grouping : type.groupings) {
    if (grouping.digits == digits) return &grouping;
  }
  return nullptr;
}

// Both the pattern and the code must match, so a leaf grouping accepts only "00".
const Breakdown* breakdown_of(Pattern pattern, std::string_view code) {
  for (const Breakdown& row : kBreakdowns) {
    if (row.pattern == pattern && row.code == code) return &row;
  }
  return nullptr;
}

// Empty text counts as digits; standard_template checks the length of eight first.
bool is_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct Level {
  std::string field;  // braces included
  std::string caption;
};

// Alias A and column Cost give "{A.Cost}".
std::string record_field(std::string_view alias, std::string_view column) {
  std::string field = "{";
  field += alias;
  field += '.';
  field += column;
  field += '}';
  return field;
}

// "Sum ({A.Cost}, {Location})"; without a group field, "Sum ({A.Cost})".
std::string summary(std::string_view function, const std::string& field, const std::string& group_field) {
  std::string text(function);
  text += " (";
  text += field;
  if (!group_field.empty()) {
    text += ", ";
    text += group_field;
  }
  text += ')';
  return text;
}

// The summaries of a level (or, without a group field, the grand totals): the cost, the
// records, then the type's measures.
Json summaries(const RecordTypeReport& report, std::string_view alias, const std::string& group_field) {
  Json list = Json::array();
  list.push_back(summary("Sum", record_field(alias, report.cost.column), group_field));
  // Records are counted by the type's Row ID column.
  list.push_back(summary("Count", record_field(alias, "Row ID"), group_field));
  for (const Measure& measure : report.measures) {
    // Empty measure slots are skipped, so a FAX level gets four summaries and a PBX level three.
    if (!measure.column.empty()) list.push_back(summary("Sum", record_field(alias, measure.column), group_field));
  }
  return list;
}

// ordered_json keeps keys in the order they are set, so every section is written as area, name,
// text.
Json section(std::string_view area, std::string_view name, const std::string& text) {
  Json json;
  json["area"] = area;
  json["name"] = name;
  json["text"] = text;
  return json;
}

// group is the 1-based level number and the name is built from it: area "GH" with group 2 is named
// "GH2a".
Json group_section(std::string_view area, std::size_t group, const std::string& text, bool keep_together) {
  Json json;
  json["area"] = area;
  json["group"] = group;
  json["name"] = std::string(area) + std::to_string(group) + "a";
  json["keepTogether"] = keep_together;
  json["text"] = text;
  return json;
}

std::string title_of(const reports::RecordTypeRow& type, const RecordTypeReport& report,
                     const reports::Grouping& grouping, std::string_view class_id) {
  // The ungrouped report is titled from the noun alone: "All Calls" for PBX.
  if (grouping.name == "Ungrouped") return "All " + std::string(report.noun);
  std::string title(type.label);
  title += ' ';
  title += grouping.name;
  // Appended after a comma unless it is empty or "Only".
  const std::string sub = reports::fnRptGroupBySubName(class_id);
  if (!sub.empty() && sub != "Only") {
    title += ", ";
    title += sub;
  }
  return title;
}

// Lowers only the first letter, and only when the second is not upper case: "Location" becomes
// "location" and "Cost Center" becomes "cost Center", while "IP Address" stays as it is.
std::string lower_first(std::string text) {
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text.front() = static_cast<char>(text.front() - 'A' + 'a');
  return text;
}

}  // namespace

std::span<const GroupingField> grouping_fields() { return kGroupingFields; }

// An exact, case-sensitive match on the grouping's name; "Ungrouped" matches a row whose field is
// empty.
const GroupingField* find_grouping_field(std::string_view grouping_name) {
  for (const GroupingField& row : kGroupingFields) {
    if (row.grouping == grouping_name) return &row;
  }
  return nullptr;
}

std::span<const DatePartRow> date_parts() { return kDateParts; }

// Splits off a date part named by a case-insensitive suffix: "Date/Time Origination (Hour)" gives
// "Date/Time Origination" with the Hour row. The field must be longer than the suffix, so "
// (Hour)" alone matches nothing. Fields not ending in ')' are rejected before any suffix is built.
std::optional<DerivedField> derived_field(std::string_view field) {
  if (!field.ends_with(')')) return std::nullopt;
  for (const DatePartRow& part : kDateParts) {
    const std::string suffix = " (" + std::string(part.word) + ")";
    if (field.size() <= suffix.size() || !data::same_text(field.substr(field.size() - suffix.size()), suffix)) continue;
    return DerivedField{std::string(field.substr(0, field.size() - suffix.size())), &part};
  }
  return std::nullopt;
}

// Only Backend::postgresql takes the PostgreSQL text; every other backend takes the SQLite text.
std::string date_part_name_sql(const DatePartRow& part, data::Backend backend, std::string_view column_sql) {
  return with_column(backend == data::Backend::postgresql ? part.postgresql_name : part.sqlite_name, column_sql);
}

std::string date_part_order_sql(const DatePartRow& part, data::Backend backend, std::string_view column_sql) {
  return with_column(backend == data::Backend::postgresql ? part.postgresql_order : part.sqlite_order, column_sql);
}

std::string standard_template(std::string_view class_id) {
  // Anything but eight digits starting with "15" gives an empty string, as does every failed
  // lookup below, so an empty result means no template.
  if (class_id.size() != 8 || !is_digits(class_id) || !class_id.starts_with("15")) return {};
  const reports::RecordTypeRow* type = reports::record_type_of_id(class_id);
  if (type == nullptr) return {};
  const RecordTypeReport* report = report_of(type->code);
  // The fifth and sixth digits name the grouping within the record type.
  const reports::Grouping* grouping = grouping_of(*type, class_id.substr(4, 2));
  if (report == nullptr || grouping == nullptr) return {};
  // The seventh and eighth digits name the breakdown, read under the grouping's pattern.
  const Breakdown* breakdown = breakdown_of(grouping->pattern, class_id.substr(6, 2));
  // The grouping's name must match a row of kGroupingFields exactly.
  const GroupingField* primary = find_grouping_field(grouping->name);
  if (breakdown == nullptr || primary == nullptr) return {};
  const std::string_view alias = type->alias;

  // The levels: the organisation, then the grouping's field with its breakdown.
  std::vector<Level> levels = {{std::string(kOrganisation.field), std::string(kOrganisation.caption)}};
  // Keeps the breakdown's order, outer first, and skips its empty slots.
  std::vector<Level> parts;
  for (const Part* part : breakdown->parts) {
    if (part != nullptr) parts.push_back({std::string(part->field), std::string(part->caption)});
  }
  // Parts above the field go right after the organisation, so each manager sits directly above the
  // person or item it manages.
  if (breakdown->above_primary) levels.insert(levels.end(), parts.begin(), parts.end());
  // "Ungrouped" has no field, so a leaf "00" ungrouped report has the organisation as its only
  // level.
  if (!primary->field.empty()) {
    levels.push_back(
        {primary->field.starts_with("{") ? std::string(primary->field) : record_field(alias, primary->field),
         std::string(primary->caption)});
  }
  // Parts below the field divide each of its groups further.
  if (!breakdown->above_primary) levels.insert(levels.end(), parts.begin(), parts.end());

  // The bar chart shows the first level below the organisation, or the organisation itself
  // in a report of no other level.
  const Level& charted = levels.size() > 1 ? levels[1] : levels[0];
  // The cost field feeds both the bar chart and the trend chart.
  const std::string cost = record_field(alias, report->cost.column);

  // ordered_json writes title, source, sections and groups in the order they are set here.
  Json document;
  document["title"] = title_of(*type, *report, *grouping, class_id);
  document["source"] = alias;
  Json sections = Json::array();
  // Sections follow the report's order: report header, page header, group headers, detail, group
  // footers, report footer.
  sections.push_back(section("RH", "Section1", "Title, reporting period and selection criteria"));
  Json bar = section("RH", "Section2", "CHART bar: cost by " + lower_first(charted.caption));
  // The bar's value sums the cost per charted group, e.g. "Sum ({A.Cost}, {Location})" when
  // Location is the first level below the organisation.
  bar["chart"] = {{"kind", "bar"}, {"category", charted.field}, {"value", summary("Sum", cost, charted.field)}};
  sections.push_back(std::move(bar));
  Json trend = section("RH", "Section3", "CHART trend: cost per " + std::string(report->period));
  // No group field: the trend sums the report's whole cost per period.
  trend["chart"] = {{"kind", "trend"}, {"period", report->period}, {"value", summary("Sum", cost, {})}};
  sections.push_back(std::move(trend));
  sections.push_back(section("PH", "Section4", "Column headings, print date and page number"));
  // Headers are numbered 1 to n from outer to inner; only the innermost is kept together.
  for (std::size_t i = 0; i < levels.size(); ++i)
    sections.push_back(group_section("GH", i + 1, levels[i].caption + " name", i + 1 == levels.size()));

  Json details = section("D", "Section5", "Detail table of the records");
  // The detail section is hidden, but its columns are still defined.
  details["shown"] = false;
  Json columns = Json::array();
  // Every detail column is a record field of the type's alias.
  const auto add_column = [&](std::string_view column, std::string_view caption, int width, std::string_view format) {
    columns.push_back(
        {{"field", record_field(alias, column)}, {"caption", caption}, {"width", width}, {"format", format}});
  };
  // Columns go in this order: the details with their own widths, the measures, then the cost last,
  // both at width 12. PBX gives Date/Time, Number Dialled, Party, Destination, Duration, Cost.
  for (const DetailColumn& column : report->details) {
    if (!column.column.empty()) add_column(column.column, column.caption, column.width, column.format);
  }
  for (const Measure& measure : report->measures) {
    if (!measure.column.empty()) add_column(measure.column, measure.caption, 12, measure.format);
  }
  add_column(report->cost.column, report->cost.caption, 12, report->cost.format);
  details["columns"] = std::move(columns);
  sections.push_back(std::move(details));

  // Footers run from n down to 1, so each footer closes the header of the same number, innermost
  // first; all are kept together.
  for (std::size_t i = levels.size(); i > 0; --i)
    sections.push_back(group_section("GF", i, "Subtotals for the " + lower_first(levels[i - 1].caption), true));
  Json totals = section("RF", "Section6", "Grand totals");
  totals["keepTogether"] = true;
  // With no group field, the grand totals sum over the whole report.
  totals["totals"] = summaries(*report, alias, {});
  sections.push_back(std::move(totals));
  document["sections"] = std::move(sections);

  Json groups = Json::array();
  // Groups are listed outer to inner, each with its summaries taken over its own field.
  for (const Level& level : levels)
    groups.push_back(
        {{"field", level.field}, {"caption", level.caption}, {"summaries", summaries(*report, alias, level.field)}});
  document["groups"] = std::move(groups);
  // The JSON is indented by two spaces.
  return document.dump(2);
}

}  // namespace corvane::definition
