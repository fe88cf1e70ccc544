#pragma once

// The Directory: the people of the [Person] table by kind, listed by letter or found with
// the advanced search form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/codes.h"
#include "data/database.h"
#include "frame/writer.h"
#include "host/context.h"

namespace corvane::directory {

// ---------------------------------------------------------------------------------------------
// Directory kinds

enum class Scope {
  all_organisations,  // the suite's administrators belong to no organisation
  own_organisation,   // only the signed-on user's organisation
};

struct Kind {
  std::string_view name;        // the event name and the posted PersonTypeID
  std::string_view link_label;  // the label of its navigation link; empty when none offers it
  std::int64_t object_class_id;
  Scope scope;
  std::string_view plural;       // the word of its empty-result messages
  std::string_view scope_words;  // "for ..." in its empty-result messages
};

// In the order of the navigation links; Guests is reached only through an event or a post.
inline constexpr Kind kKinds[] = {
    {"Admins", "Administrators", data::kAdministratorClass, Scope::all_organisations, "Administrators", "Brix Talvik"},
    {"Contacts", "Contacts", data::kContactClass, Scope::own_organisation, "Contacts", "this organisation"},
    {"Users", "Users", data::kUserClass, Scope::own_organisation, "Users", "this organisation"},
    {"Guests", "", data::kGuestClass, Scope::own_organisation, "Guests", "this organisation"},
};

// The kind of that name (letter case ignored); nullptr for a name outside the four.
const Kind* find_kind(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Searchable person fields

struct Field {
  std::string_view label;   // on the form and in the person block, without the colon
  std::string_view name;    // the form controls are "txt" + name and "SearchType" + name
  std::string_view column;  // the [Person] column
  int size;
  int max_length;
};

// In the order of the search form.
inline constexpr Field kFields[] = {
    {"Display Name", "DisplayName", "Display Name", 64, 128},
    {"Common Name", "CommonName", "Common Name", 64, 64},
    {"Surname", "Surname", "Surname", 64, 64},
    {"Given Name", "GivenName", "Given Name", 64, 64},
    {"Initials", "Initials", "Initials", 10, 64},
    {"Personal Title", "PersonalTitle", "Personal Title", 6, 64},
    {"Other Name", "OtherName", "Other Name", 48, 64},
    {"Company", "Company", "Company", 64, 64},
    {"Department", "Department", "Department", 64, 64},
    {"Division", "Division", "Division", 64, 64},
    {"Job Title", "JobTitle", "Title", 64, 64},
    {"Telephone Number", "TelephoneNumber", "Telephone Number", 32, 64},
    {"Phone Mobile Primary", "PhoneMobilePrimary", "Phone Mobile Primary", 32, 64},
    {"E-mail-Addresses", "EmailAddresses", "E-mail-Addresses", 64, 64},
    {"Facsimile Telephone Number", "FacsimileTelephoneNumber", "Facsimile Telephone Number", 32, 64},
    {"Phone Home Primary", "PhoneHomePrimary", "Phone Home Primary", 32, 64},
    {"Phone Pager Primary", "PhonePagerPrimary", "Phone Pager Primary", 32, 64},
    {"Phone IP Primary", "PhoneIPPrimary", "Phone IP Primary", 32, 64},
    {"Phone ISDN Primary", "PhoneISDNPrimary", "Phone ISDN Primary", 32, 64},
    {"Employee Number", "EmployeeNumber", "Employee Number", 64, 64},
    {"WWW Home Page", "WWWHomePage", "WWW Home Page", 64, 64},
};
inline constexpr std::size_t kFieldCount = std::size(kFields);

// The order in which criteria are joined and a person's details are listed: the names
// first (title, given name, initials, surname), then the rest as on the form. Positions in
// kFields.
inline constexpr std::array<std::size_t, kFieldCount> kDetailOrder = {0,  1,  5,  3,  4,  2,  6,  7,  8,  9, 10,
                                                                      11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

consteval bool is_permutation_of_fields() {
  std::array<bool, kFieldCount> seen{};
  for (std::size_t position : kDetailOrder) {
    if (position >= kFieldCount || seen[position]) return false;
    seen[position] = true;
  }
  return true;
}
static_assert(kFieldCount == 21);
static_assert(is_permutation_of_fields(), "every field is listed exactly once");

// ---------------------------------------------------------------------------------------------
// Match modes

enum class MatchMode { begins_with = 0, contains = 1, ends_with = 2 };

struct MatchModeOption {
  MatchMode mode;
  std::string_view text;
};

inline constexpr MatchModeOption kMatchModes[] = {
    {MatchMode::begins_with, "begins with"},
    {MatchMode::contains, "contains"},
    {MatchMode::ends_with, "ends with"},
};

// The posted value of a match-mode list. A browser always posts one of the three options;
// anything else (missing, not a number, outside 0 to 2) is read as "begins with", the
// option the list shows first.
MatchMode parse_match_mode(std::string_view posted);

// The LIKE pattern of a typed value: the value matched literally (its wildcards escaped for
// ESCAPE '\'), with '%' where the mode leaves text open.
std::string like_pattern(std::string_view value, MatchMode mode);

// ---------------------------------------------------------------------------------------------
// Queries

struct Criterion {
  const Field* field;
  MatchMode mode;
  std::string value;  // as typed: not trimmed, letter case ignored by the match
};

// The persons of a kind, in its scope, that meet every criterion; ordered by surname, given
// name, initials, personal title and display name.
std::vector<data::Record> find_persons(data::Db& db, const Kind& kind, std::string_view organisation_id,
                                       const std::vector<Criterion>& criteria);
// The persons of a kind, in its scope, whose surname or display name begins with the letter.
std::vector<data::Record> persons_by_letter(data::Db& db, const Kind& kind, std::string_view organisation_id,
                                            std::string_view letter);

// ---------------------------------------------------------------------------------------------
// Shared page blocks

enum class DirectoryPage { search_form, search_results, letter_list };

struct NavigationState {
  DirectoryPage page;
  std::string_view kind;             // as received; may name no kind
  std::string_view letter = {};      // letter list: the current letter
  std::string_view event = {};       // letter list: the received event name
  std::optional<std::size_t> count = {};  // result pages: the number of matching records
};

// The navigation line, kind links, letter buttons and the Advanced Search cell.
void navigation_block(frame::Writer& w, const NavigationState& state);
// The heading and the detail rows of one person.
void person_block(frame::Writer& w, const data::Record& person);
// The paragraph for a kind name outside the four.
void unknown_kind_message(frame::Writer& w, std::string_view kind);

// ---------------------------------------------------------------------------------------------
// Handlers

void Directory_UserEvent(host::Context& ctx, std::string_view event);
void DirectorySearch_UserEvent(host::Context& ctx, std::string_view event);
void DirectorySearch_OnSubmit(host::Context& ctx);
void DirectoryResults_UserEvent(host::Context& ctx, std::string_view event);

}  // namespace corvane::directory
