#include "settings/group_candidates.h"

#include <array>

#include "data/codes.h"
#include "data/text.h"
#include "quickview/field_dictionary.h"
#include "reports/catalogue.h"

namespace corvane::settings {
namespace {

// The candidate queries are put together from these fixed pieces; every value that comes
// from a user (the organisation, the upper levels' selections) is a bound parameter.

// The persons and parts of one organisation, reached through the part the report breaks
// its persons down by. Persons without a link still count (left joins).
inline constexpr std::string_view kFromLocations =
    "FROM [Organisation] "
    "LEFT JOIN [Location] ON [Location].[Organisation ID] = [Organisation].[Organisation ID] "
    "LEFT JOIN [Person] ON [Person].[Location ID] = [Location].[Location ID] ";
inline constexpr std::string_view kFromUnits =
    "FROM [Organisation] "
    "LEFT JOIN [Organisation Unit] ON [Organisation Unit].[Organisation ID] = [Organisation].[Organisation ID] "
    "AND [Organisation Unit].[Object Class ID] = 11210000 "
    "LEFT JOIN [Linked OU] ON [Linked OU].[Organisation Unit ID] = [Organisation Unit].[Organisation Unit ID] "
    "LEFT JOIN [Person] ON [Person].[Person ID] = [Linked OU].[Object ID] "
    "AND [Person].[Person Type] = [Linked OU].[Object Class ID] "
    "LEFT JOIN [Location] ON [Location].[Location ID] = [Person].[Location ID] ";
inline constexpr std::string_view kFromCostCenters =
    "FROM [Organisation] "
    "LEFT JOIN [Cost Center] ON [Cost Center].[Organisation ID] = [Organisation].[Organisation ID] "
    "AND [Cost Center].[Object Class ID] = 11220000 "
    "LEFT JOIN [Linked CC] ON [Linked CC].[Cost Center ID] = [Cost Center].[Cost Center ID] "
    "LEFT JOIN [Person] ON [Person].[Person ID] = [Linked CC].[Object ID] "
    "AND [Person].[Person Type] = [Linked CC].[Object Class ID] "
    "LEFT JOIN [Location] ON [Location].[Location ID] = [Person].[Location ID] ";
// The manager of each person, by the person's own managed-by link.
inline constexpr std::string_view kManagerJoins =
    "LEFT JOIN [Managed By] AS [Management] ON [Management].[Object ID] = [Person].[Person ID] "
    "AND [Management].[Object Class ID] = [Person].[Person Type] "
    "LEFT JOIN [Person] AS [Manager] ON [Manager].[Person ID] = [Management].[Person ID] ";

// The data sources of the organisation's locations, the items of data sources that persons
// own, and the numbers and addresses linked to persons.
inline constexpr std::string_view kSourceJoins =
    "LEFT JOIN [Data Source] ON [Data Source].[Location ID] = [Location].[Location ID] ";
inline constexpr std::string_view kItemJoins =
    "LEFT JOIN [Data Source Item] ON [Data Source Item].[Person ID] = [Person].[Person ID] "
    "LEFT JOIN [Data Source] AS [Item Source] ON [Item Source].[Data Source ID] = [Data Source Item].[Data Source ID] ";
inline constexpr std::string_view kAddressJoins =
    "LEFT JOIN [Linked Contact Address] AS [Address] ON [Address].[Object ID] = [Person].[Person ID] "
    "AND [Address].[Object Class ID] = [Person].[Person Type] ";

inline constexpr std::string_view kOrganisationName = "[Organisation].[Common Name]";
inline constexpr std::string_view kLocationName = "[Location].[Common Name]";
inline constexpr std::string_view kUnitName =
    "(COALESCE([Organisation Unit].[Hierarchy], '') || [Organisation Unit].[Common Name])";
inline constexpr std::string_view kCostCenterName =
    "(COALESCE([Cost Center].[Hierarchy], '') || [Cost Center].[Common Name])";
inline constexpr std::string_view kPersonName = "[Person].[Common Name]";
inline constexpr std::string_view kManagerName = "[Manager].[Common Name]";
inline constexpr std::string_view kSourceName = "[Data Source].[Common Name]";
inline constexpr std::string_view kItemName = "[Data Source Item].[Common Name]";
inline constexpr std::string_view kAddressName = "[Address].[Contact Address]";

// What restricts each kind's own rows: the classes of the parts, and the kinds of persons
// that manage others (users, contacts and guests of the suite).
inline constexpr std::string_view kOrganisationRows = "[Organisation].[Object Class ID] = 11000000";
inline constexpr std::string_view kLocationRows = "[Location].[Object Class ID] = 11100000";
inline constexpr std::string_view kUnitRows = "[Organisation Unit].[Organisation Unit ID] IS NOT NULL";
inline constexpr std::string_view kCostCenterRows = "[Cost Center].[Cost Center ID] IS NOT NULL";
inline constexpr std::string_view kPersonRows = "[Person].[Person ID] IS NOT NULL";
inline constexpr std::string_view kManagerRows = "[Manager].[Person Type] IN (12020000, 12030000, 12050000)";
inline constexpr std::string_view kManagedRows =
    "[Person].[Person ID] IS NOT NULL AND [Manager].[Person Type] IN (12020000, 12030000, 12050000)";

// The data sources and items of the report's record type, and the link types of the kind of
// address a field holds, are bound as parameters.
inline constexpr std::string_view kSourceRows = "[Data Source].[Object Class ID] = ?";
inline constexpr std::string_view kItemRows = "[Item Source].[Object Class ID] = ?";
inline constexpr std::string_view kAddressRows = "[Address].[Link Type] BETWEEN ? AND ?";

inline constexpr std::string_view kOwnOrganisation = "[Organisation].[Organisation ID] = ?";

// The name of a level's items in the query of that reach; empty when the reach does not
// hold them.
std::string_view name_of(LevelKind kind, Dimension reach) {
  switch (kind) {
    case LevelKind::organisation: return kOrganisationName;
    case LevelKind::location: return kLocationName;
    case LevelKind::organisation_unit: return reach == Dimension::organisation_unit ? kUnitName : std::string_view();
    case LevelKind::cost_center: return reach == Dimension::cost_center ? kCostCenterName : std::string_view();
    case LevelKind::chargee:
    case LevelKind::managed_person: return kPersonName;
    case LevelKind::manager: return kManagerName;
    case LevelKind::data_source: return kSourceName;
    case LevelKind::source_item: return kItemName;
    case LevelKind::contact_address: return kAddressName;
    default: return {};
  }
}

std::string_view rows_of(LevelKind kind) {
  switch (kind) {
    case LevelKind::organisation: return kOrganisationRows;
    case LevelKind::location: return kLocationRows;
    case LevelKind::organisation_unit: return kUnitRows;
    case LevelKind::cost_center: return kCostCenterRows;
    case LevelKind::chargee: return kPersonRows;
    case LevelKind::manager: return kManagerRows;
    case LevelKind::managed_person: return kManagedRows;
    case LevelKind::data_source: return kSourceRows;
    case LevelKind::source_item: return kItemRows;
    case LevelKind::contact_address: return kAddressRows;
    default: return {};
  }
}

std::string_view from_of(Dimension reach) {
  switch (reach) {
    case Dimension::organisation_unit: return kFromUnits;
    case Dimension::cost_center: return kFromCostCenters;
    case Dimension::location: break;
  }
  return kFromLocations;
}

// The condition of an upper level's selection on its items' name, with its values bound.
void append_condition(std::string& sql, std::vector<data::Value>& params, std::string_view name,
                      const UpperSelection& selection) {
  const Operator& op = *selection.op;
  const std::vector<std::string>& values = selection.values;
  switch (op.kind) {
    case OperatorKind::comparison:
      if (values.empty()) return;
      sql += " AND (";
      sql += name;
      sql += op.symbol;
      sql += "?)";
      params.emplace_back(values[0]);
      return;
    case OperatorKind::list: {
      if (values.empty()) return;
      sql += " AND (";
      sql += name;
      sql += op.negated ? " NOT IN (" : " IN (";
      for (std::size_t i = 0; i < values.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
        params.emplace_back(values[i]);
      }
      sql += "))";
      return;
    }
    case OperatorKind::range:
      if (values.size() < 2) return;
      sql += " AND (";
      sql += name;
      sql += op.negated ? " NOT BETWEEN ? AND ?)" : " BETWEEN ? AND ?)";
      params.emplace_back(values[0]);
      params.emplace_back(values[1]);
      return;
    case OperatorKind::any:
      return;
  }
}

// The field of a record-field level: the part of the key after the table's name.
std::string_view field_of(std::string_view key) {
  const std::size_t dot = key.find('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

// The record fields that name a data source, an item of one, or a person's number or
// address; the addresses with the range of link types that holds them (telephone numbers,
// mail addresses, web addresses).
inline constexpr std::array<std::string_view, 2> kSourceFields = {"Data Source", "Data Source Name"};
inline constexpr std::array<std::string_view, 15> kItemFields = {
    "Extension",     "Line",         "User ID",      "User Name",  "Authority PIN",
    "Account",       "Gateway",      "Device Name",  "Device ID",  "Computer Name",
    "Job Queue",     "Channel ID",   "Logon Name",   "Container Name", "Client User Name"};
struct AddressField {
  std::string_view field;
  std::int64_t first_link, last_link;
};
inline constexpr AddressField kAddressFields[] = {
    {"Calling Number", 1, 12},  {"Calling Number (Canonical)", 1, 12}, {"Number Dialled", 1, 12},
    {"Number Dialled (Canonical)", 1, 12}, {"Remote Party", 1, 12},   {"Mail Address", 13, 14},
    {"Local Address", 13, 14},  {"Remote Address", 13, 14},            {"Requested URL", 15, 16},
};

template <std::size_t N>
bool is_one_of(std::string_view field, const std::array<std::string_view, N>& fields) {
  for (std::string_view f : fields) {
    if (data::same_text(f, field)) return true;
  }
  return false;
}

const AddressField* address_field(std::string_view field) {
  for (const AddressField& address : kAddressFields) {
    if (data::same_text(address.field, field)) return &address;
  }
  return nullptr;
}

// The class of the data sources of the record type a level's key names by its table
// ("Call_Detail_Record.Extension": the PBXs); 0 when the key names none.
std::int64_t source_class_of(std::string_view key) {
  static constexpr std::pair<std::string_view, std::int64_t> kSources[] = {
      {"PBX", data::kPbxClass},   {"FAX", data::kFaxClass}, {"PRN", data::kPrintClass},
      {"DUQ", data::kDiskClass}, {"WEB", data::kWebClass}, {"MMT", data::kMailClass}};
  const std::string_view table = key.substr(0, key.find('.'));
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    if (!data::same_text(type.alias, table)) continue;
    for (const auto& [code, source] : kSources) {
      if (code == type.code) return source;
    }
  }
  return 0;
}

// The joins a kind of level needs beyond the persons and their managers.
std::string_view joins_of(LevelKind kind) {
  switch (kind) {
    case LevelKind::data_source: return kSourceJoins;
    case LevelKind::source_item: return kItemJoins;
    case LevelKind::contact_address: return kAddressJoins;
    default: return {};
  }
}

}  // namespace

LevelKind level_kind(std::string_view key) {
  if (data::same_text(key, "Organisation")) return LevelKind::organisation;
  if (data::same_text(key, "Location")) return LevelKind::location;
  if (data::same_text(key, "Organisation Unit")) return LevelKind::organisation_unit;
  if (data::same_text(key, "Cost Center")) return LevelKind::cost_center;
  if (data::same_text(key, "Chargee") || data::same_text(key, "Owner") || data::same_text(key, "User"))
    return LevelKind::chargee;
  if (data::same_text(key, "Manager (Person)")) return LevelKind::managed_person;
  if (data::same_text(key, "Manager") || data::lower_case(key).starts_with("manager (")) return LevelKind::manager;
  const std::string_view field = field_of(key);
  if (!quickview::fnFieldCodeList(field).empty()) return LevelKind::coded_field;
  if (is_one_of(field, kSourceFields)) return LevelKind::data_source;
  if (is_one_of(field, kItemFields)) return LevelKind::source_item;
  if (address_field(field) != nullptr) return LevelKind::contact_address;
  return LevelKind::other;
}

Dimension grouping_dimension(const std::vector<GroupLevel>& levels) {
  for (const GroupLevel& level : levels) {
    if (level_kind(level.key) == LevelKind::cost_center) return Dimension::cost_center;
  }
  for (const GroupLevel& level : levels) {
    if (level_kind(level.key) == LevelKind::organisation_unit) return Dimension::organisation_unit;
  }
  return Dimension::location;
}

std::vector<std::string> level_candidates(data::Db& db, const std::vector<GroupLevel>& levels, std::size_t chosen,
                                          const std::vector<UpperSelection>& above, const CandidateScope& scope) {
  if (chosen >= levels.size()) return {};
  const LevelKind kind = level_kind(levels[chosen].key);
  if (kind == LevelKind::coded_field) {
    // The list is held here: the pieces split from it point into it.
    const std::string list = quickview::fnFieldCodeList(field_of(levels[chosen].key));
    std::vector<std::string> codes;
    for (std::string_view entry : data::split(list, '\t')) {
      if (!entry.empty()) codes.emplace_back(entry);
    }
    return codes;
  }
  if (kind == LevelKind::other) return {};

  // A unit or cost center level is reached through its own links, whatever the report's
  // other levels are.
  Dimension reach = grouping_dimension(levels);
  if (kind == LevelKind::organisation_unit) reach = Dimension::organisation_unit;
  if (kind == LevelKind::cost_center) reach = Dimension::cost_center;

  const std::string_view name = name_of(kind, reach);
  std::string sql = "SELECT DISTINCT ";
  sql += name;
  sql += " AS [NAME] ";
  sql += from_of(reach);
  sql += kManagerJoins;
  sql += joins_of(kind);
  sql += "WHERE ";
  sql += rows_of(kind);
  sql += " AND ";
  sql += name;
  sql += " IS NOT NULL";
  std::vector<data::Value> params;
  const std::string& key = levels[chosen].key;
  if (kind == LevelKind::data_source || kind == LevelKind::source_item) params.emplace_back(source_class_of(key));
  if (kind == LevelKind::contact_address) {
    const AddressField* address = address_field(field_of(key));
    params.emplace_back(address->first_link);
    params.emplace_back(address->last_link);
  }
  if (!scope.all_organisations) {
    sql += " AND ";
    sql += kOwnOrganisation;
    params.emplace_back(scope.organisation_id);
  }
  for (const UpperSelection& selection : above) {
    if (selection.op == nullptr) continue;
    // Only the organisation's parts and persons narrow another level's items; the joins of
    // the sources and addresses are there for their own levels alone.
    const LevelKind upper_kind = level_kind(selection.key);
    if (!joins_of(upper_kind).empty() && upper_kind != kind) continue;
    const std::string_view upper = name_of(upper_kind, reach);
    if (!upper.empty()) append_condition(sql, params, upper, selection);
  }
  sql += " ORDER BY [NAME]";

  std::vector<std::string> names;
  try {
    for (const data::Record& row : db.query(sql, params)) names.push_back(row.text("NAME"));
  } catch (const data::DbError&) {
    return {};
  }
  return names;
}

}  // namespace corvane::settings
