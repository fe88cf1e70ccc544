#pragma once

// The kinds of a report's group levels, one row each: the SQL expression of a group's name,
// the one of its identity, what the Group Selection page offers and a stored selection
// compares, the candidate query's pieces, and the rule that fixes the level for a user whose
// grouping is restricted. The settings pages and the job runner read these rows and nothing
// else, so that a value a page offers is the very value the runner compares.
//
// The expressions are written over three aliases that both the runner's report query and
// the candidate queries provide: [Organisation], [Person] (the person charged) and
// [Location] (that person's location). "{T}" stands for the record table, which only the
// report query has; the rows that name it say so.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvane::definition {

// What a level groups by.
enum class LevelKind {
  organisation,
  location,
  organisation_unit,
  cost_center,
  chargee,          // the charged persons ("Chargee", "Owner", "User")
  manager,          // the persons who manage them ("Manager", "Manager (...)" of a part)
  managed_person,   // "Manager (Person)": grouped by manager, selected by the persons managed
  data_source,      // the record's data source ("Data Source")
  source_item,      // an item of a data source the record names ("Extension", "User ID", ...)
  contact_address,  // a number or address of a person ("Calling Number", "Mail Address", ...)
  coded_field,      // a record field with code texts ("Direction", "Area Class", ...)
  other,            // any other record field: no items to offer
};

// When a level is fixed for a user, and to what.
enum class FixedWhen {
  never,
  always,                         // every user but an application administrator
  restricted_below_organisation,  // directly below an "Organisation" level, under the restriction
};
enum class FixedTo {
  nothing,
  own_group,  // the group of this kind the user belongs to, by the row's own expressions
  self,       // the user as a person (a manager level fixed to the persons the user manages)
};

struct LevelKindRow {
  LevelKind kind;
  std::string_view word;  // the kind as texts name it
  // The name a group shows, and the identity it is one group by. Empty: the record field of
  // the level's key is both (the runner fills it in).
  std::string_view name_sql;
  std::string_view identity_sql;
  // What a stored selection compares, and the identity a fixed selection compares. Empty:
  // the group's name and identity.
  std::string_view selection_sql;
  std::string_view selection_identity_sql;
  // The value the Group Selection page offers, in the candidate query. Empty: the selection
  // expression itself, so that page and runner compare the same text. Only the kinds whose
  // runner expression reads the record table offer the directory's item instead.
  std::string_view candidate_sql;
  std::string_view candidate_joins;  // beyond the organisation's persons and their locations
  std::string_view candidate_rows;   // what restricts the kind's own rows ("?" bound by the caller)
  FixedWhen fixed_when;
  FixedTo fixed_to;
  // A stored "is equal to" or "is one of" must name an item of the directory: a name that
  // names none fails the run rather than silently reporting on nobody, or on others.
  bool names_directory_items;
};

std::span<const LevelKindRow> level_kinds();
const LevelKindRow& level_row(LevelKind kind);

// The kind of a level by its key ("Organisation", "Manager (Person)", "Call_Detail_Record.Direction").
LevelKind level_kind(std::string_view level_key);
// The field of a record-field level: the part of the key after the table's name.
std::string_view field_of(std::string_view level_key);

// The class of the data sources of the record type a level's key names by its table
// ("Call_Detail_Record.Extension": the PBXs); 0 when the key names none.
std::int64_t source_class_of(std::string_view level_key);

// The link types of the persons' addresses a record field holds (telephone numbers, mail
// addresses, web addresses); nothing for a field that holds none.
struct LinkTypes {
  std::int64_t first, last;
};
std::optional<LinkTypes> address_link_types(std::string_view field);

// The pieces of the candidate query: the organisations with their persons and the persons'
// locations; the condition that keeps one organisation.
inline constexpr std::string_view kCandidateBase =
    "FROM [Organisation] "
    "LEFT JOIN [Person] ON [Person].[Organisation ID] = [Organisation].[Organisation ID] "
    "LEFT JOIN [Location] ON [Location].[Location ID] = [Person].[Location ID] ";
inline constexpr std::string_view kCandidateOrganisations = "[Organisation].[Object Class ID] = 11000000";
inline constexpr std::string_view kCandidateOwnOrganisation = "[Organisation].[Organisation ID] = ?";

// The statement a fixed value is looked up with: the user's own row, under the same aliases,
// with the fixed identity as [ID] and its name as [NAME] put in front of kFixedFrom.
inline constexpr std::string_view kFixedFrom =
    " FROM [Person] LEFT JOIN [Organisation] ON [Organisation].[Organisation ID] = [Person].[Organisation ID] "
    "LEFT JOIN [Location] ON [Location].[Location ID] = [Person].[Location ID] WHERE [Person].[Person ID] = ?";
// A user fixed as a person: identity and name.
inline constexpr std::string_view kSelfIdentity = "[Person].[Person ID]";
inline constexpr std::string_view kSelfName = "[Person].[Common Name]";

}  // namespace corvane::definition
