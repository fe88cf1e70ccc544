#include "definition/level_kinds.h"

#include <array>
#include <utility>

#include "data/codes.h"
#include "data/text.h"
#include "quickview/field_dictionary.h"
#include "reports/catalogue.h"

namespace corvane::definition {
namespace {

// A person's organisation unit and cost center are those of the person's link of the
// highest link type, and a person's manager is the manager (a user, contact or guest of
// the suite) of the person's managed-by link of the lowest link type: one each, so that
// every record counts once, and the same in the candidates as in the report.
#define CORVANE_UNIT_LINK                                                                                         \
  "FROM [Linked OU] INNER JOIN [Organisation Unit] "                                                              \
  "ON [Organisation Unit].[Organisation Unit ID] = [Linked OU].[Organisation Unit ID] "                           \
  "AND [Organisation Unit].[Object Class ID] = 11210000 "                                                         \
  "WHERE [Linked OU].[Object ID] = [Person].[Person ID] AND [Linked OU].[Object Class ID] = [Person].[Person Type] " \
  "ORDER BY [Linked OU].[Link Type] DESC, [Organisation Unit].[Organisation Unit ID] LIMIT 1)"
#define CORVANE_COST_CENTER_LINK                                                                                  \
  "FROM [Linked CC] INNER JOIN [Cost Center] ON [Cost Center].[Cost Center ID] = [Linked CC].[Cost Center ID] "   \
  "AND [Cost Center].[Object Class ID] = 11220000 "                                                               \
  "WHERE [Linked CC].[Object ID] = [Person].[Person ID] AND [Linked CC].[Object Class ID] = [Person].[Person Type] " \
  "ORDER BY [Linked CC].[Link Type] DESC, [Cost Center].[Cost Center ID] LIMIT 1)"
#define CORVANE_MANAGER_LINK                                                                                      \
  "FROM [Managed By] INNER JOIN [Person] AS [Manager] ON [Manager].[Person ID] = [Managed By].[Person ID] "       \
  "AND [Manager].[Person Type] IN (12020000, 12030000, 12050000) "                                                \
  "WHERE [Managed By].[Object ID] = [Person].[Person ID] AND [Managed By].[Object Class ID] = [Person].[Person Type] " \
  "ORDER BY [Managed By].[Link Type], [Manager].[Person ID] LIMIT 1)"

// A unit's and a cost center's name is the path of its parents followed by its own name,
// as the Group Selection page has always offered it and stored selections hold it.
inline constexpr std::string_view kUnitName =
    "(SELECT COALESCE([Organisation Unit].[Hierarchy], '') || [Organisation Unit].[Common Name] " CORVANE_UNIT_LINK;
inline constexpr std::string_view kUnitIdentity =
    "(SELECT [Organisation Unit].[Organisation Unit ID] " CORVANE_UNIT_LINK;
inline constexpr std::string_view kCostCenterName =
    "(SELECT COALESCE([Cost Center].[Hierarchy], '') || [Cost Center].[Common Name] " CORVANE_COST_CENTER_LINK;
inline constexpr std::string_view kCostCenterIdentity =
    "(SELECT [Cost Center].[Cost Center ID] " CORVANE_COST_CENTER_LINK;
inline constexpr std::string_view kManagerName = "(SELECT [Manager].[Common Name] " CORVANE_MANAGER_LINK;
inline constexpr std::string_view kManagerIdentity = "(SELECT [Manager].[Person ID] " CORVANE_MANAGER_LINK;
inline constexpr std::string_view kManaged = "(SELECT [Manager].[Person ID] " CORVANE_MANAGER_LINK " IS NOT NULL";

#undef CORVANE_UNIT_LINK
#undef CORVANE_COST_CENTER_LINK
#undef CORVANE_MANAGER_LINK

inline constexpr std::string_view kOrganisationName = "[Organisation].[Common Name]";
inline constexpr std::string_view kOrganisationIdentity = "[Organisation].[Organisation ID]";
inline constexpr std::string_view kLocationName = "[Location].[Common Name]";
inline constexpr std::string_view kLocationIdentity = "[Location].[Location ID]";
inline constexpr std::string_view kPersonName = "[Person].[Common Name]";
inline constexpr std::string_view kPersonIdentity = "[Person].[Person ID]";

// The record's own data source in the report; in the candidates, the data sources of the
// persons' locations, of the report's record type.
inline constexpr std::string_view kRecordSourceName =
    "(SELECT [Data Source].[Common Name] FROM [Data Source] "
    "WHERE [Data Source].[Data Source ID] = {T}.[Data Source ID])";
inline constexpr std::string_view kRecordSourceIdentity = "{T}.[Data Source ID]";
inline constexpr std::string_view kSourceName = "[Data Source].[Common Name]";
inline constexpr std::string_view kSourceJoins =
    "LEFT JOIN [Data Source] ON [Data Source].[Location ID] = [Location].[Location ID] ";
inline constexpr std::string_view kSourceRows = "[Data Source].[Object Class ID] = ?";

// The items of data sources that persons own, and the numbers and addresses linked to
// persons: the report compares the record's field itself.
inline constexpr std::string_view kItemName = "[Data Source Item].[Common Name]";
inline constexpr std::string_view kItemJoins =
    "LEFT JOIN [Data Source Item] ON [Data Source Item].[Person ID] = [Person].[Person ID] "
    "LEFT JOIN [Data Source] AS [Item Source] ON [Item Source].[Data Source ID] = [Data Source Item].[Data Source ID] ";
inline constexpr std::string_view kItemRows = "[Item Source].[Object Class ID] = ?";
inline constexpr std::string_view kAddressName = "[Address].[Contact Address]";
inline constexpr std::string_view kAddressJoins =
    "LEFT JOIN [Linked Contact Address] AS [Address] ON [Address].[Object ID] = [Person].[Person ID] "
    "AND [Address].[Object Class ID] = [Person].[Person Type] ";
inline constexpr std::string_view kAddressRows = "[Address].[Link Type] BETWEEN ? AND ?";

using enum LevelKind;
using enum FixedWhen;
using enum FixedTo;

inline constexpr std::array<LevelKindRow, 12> kLevelKinds = {{
    {organisation, "organisation", kOrganisationName, kOrganisationIdentity, {}, {}, {}, {}, {}, always, own_group,
     true},
    {location, "location", kLocationName, kLocationIdentity, {}, {}, {}, {}, {}, restricted_below_organisation,
     own_group, true},
    {organisation_unit, "organisation unit", kUnitName, kUnitIdentity, {}, {}, {}, {}, {},
     restricted_below_organisation, own_group, true},
    {cost_center, "cost center", kCostCenterName, kCostCenterIdentity, {}, {}, {}, {}, {},
     restricted_below_organisation, own_group, true},
    {chargee, "person", kPersonName, kPersonIdentity, {}, {}, {}, {}, {}, restricted_below_organisation, own_group,
     true},
    {manager, "manager", kManagerName, kManagerIdentity, {}, {}, {}, {}, {}, restricted_below_organisation, self, true},
    {managed_person, "person", kManagerName, kManagerIdentity, kPersonName, kPersonIdentity, {}, {}, kManaged,
     restricted_below_organisation, self, true},
    {data_source, "data source", kRecordSourceName, kRecordSourceIdentity, {}, {}, kSourceName, kSourceJoins,
     kSourceRows, never, nothing, false},
    {source_item, "item", {}, {}, {}, {}, kItemName, kItemJoins, kItemRows, never, nothing, false},
    {contact_address, "address", {}, {}, {}, {}, kAddressName, kAddressJoins, kAddressRows, never, nothing, false},
    {coded_field, "code", {}, {}, {}, {}, {}, {}, {}, never, nothing, false},
    {other, "value", {}, {}, {}, {}, {}, {}, {}, never, nothing, false},
}};

constexpr bool rows_follow_the_kinds() {
  for (std::size_t i = 0; i < kLevelKinds.size(); ++i) {
    if (kLevelKinds[i].kind != static_cast<LevelKind>(i)) return false;
  }
  return true;
}
static_assert(rows_follow_the_kinds(), "one row per level kind, in the order of the kinds");

// The kinds whose report expression reads only the organisation's parts and persons are
// offered by that very expression: what the page offers is what the runner compares.
constexpr bool directory_kinds_offer_their_own_expression() {
  for (const LevelKindRow& row : kLevelKinds) {
    const bool reads_records = row.name_sql.empty() || row.name_sql.find("{T}") != std::string_view::npos;
    if (!reads_records && !row.candidate_sql.empty()) return false;
    if (reads_records && row.fixed_to != FixedTo::nothing) return false;
    if ((row.fixed_when == FixedWhen::never) != (row.fixed_to == FixedTo::nothing)) return false;
    if (row.names_directory_items && reads_records) return false;
  }
  return true;
}
static_assert(directory_kinds_offer_their_own_expression(),
              "a kind of the organisation's parts and persons offers the expression the runner compares, and only "
              "those kinds are fixed or name directory items");

// The record fields that name a data source, an item of one, or a person's number or
// address; the addresses with the range of link types that holds them (telephone numbers,
// mail addresses, web addresses).
inline constexpr std::array<std::string_view, 2> kSourceFields = {"Data Source", "Data Source Name"};
inline constexpr std::array<std::string_view, 15> kItemFields = {
    "Extension", "Line",        "User ID",       "User Name",     "Authority PIN",
    "Account",   "Gateway",     "Device Name",   "Device ID",     "Computer Name",
    "Job Queue", "Channel ID",  "Logon Name",    "Container Name", "Client User Name"};
struct AddressField {
  std::string_view field;
  LinkTypes links;
};
inline constexpr AddressField kAddressFields[] = {
    {"Calling Number", {1, 12}},  {"Calling Number (Canonical)", {1, 12}}, {"Number Dialled", {1, 12}},
    {"Number Dialled (Canonical)", {1, 12}}, {"Remote Party", {1, 12}},   {"Mail Address", {13, 14}},
    {"Local Address", {13, 14}},  {"Remote Address", {13, 14}},            {"Requested URL", {15, 16}},
};

// The data sources of each record type, by the type's code.
inline constexpr std::pair<std::string_view, std::int64_t> kRecordSources[] = {
    {"PBX", data::kPbxClass}, {"FAX", data::kFaxClass}, {"PRN", data::kPrintClass},
    {"DUQ", data::kDiskClass}, {"WEB", data::kWebClass}, {"MMT", data::kMailClass}};

template <std::size_t N>
bool is_one_of(std::string_view field, const std::array<std::string_view, N>& fields) {
  for (std::string_view f : fields) {
    if (data::same_text(f, field)) return true;
  }
  return false;
}

}  // namespace

std::span<const LevelKindRow> level_kinds() { return kLevelKinds; }

const LevelKindRow& level_row(LevelKind kind) { return kLevelKinds[static_cast<std::size_t>(kind)]; }

std::string_view field_of(std::string_view key) {
  const std::size_t dot = key.find('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

std::optional<LinkTypes> address_link_types(std::string_view field) {
  for (const AddressField& address : kAddressFields) {
    if (data::same_text(address.field, field)) return address.links;
  }
  return std::nullopt;
}

LevelKind level_kind(std::string_view key) {
  if (data::same_text(key, "Organisation")) return organisation;
  if (data::same_text(key, "Location")) return location;
  if (data::same_text(key, "Organisation Unit")) return organisation_unit;
  if (data::same_text(key, "Cost Center")) return cost_center;
  if (data::same_text(key, "Chargee") || data::same_text(key, "Owner") || data::same_text(key, "User")) return chargee;
  if (data::same_text(key, "Manager (Person)")) return managed_person;
  // "Manager (" alone qualifies nothing.
  if (data::same_text(key, "Manager") || (key.size() > 9 && data::lower_case(key).starts_with("manager (")))
    return manager;
  const std::string_view field = field_of(key);
  if (!quickview::fnFieldCodeList(field).empty()) return coded_field;
  if (is_one_of(field, kSourceFields)) return data_source;
  if (is_one_of(field, kItemFields)) return source_item;
  if (address_link_types(field)) return contact_address;
  return other;
}

std::int64_t source_class_of(std::string_view key) {
  const std::string_view table = key.substr(0, key.find('.'));
  for (const reports::RecordTypeRow& type : reports::report_record_types()) {
    if (!data::same_text(type.alias, table)) continue;
    for (const auto& [code, source] : kRecordSources) {
      if (code == type.code) return source;
    }
  }
  return 0;
}

}  // namespace corvane::definition
