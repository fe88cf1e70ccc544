#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.h"
#include "data/datetime.h"
#include "host/context.h"

namespace corvane::signon {

// A Windows identity vouched for by the trusted front end, split into its name and domain.
struct WindowsIdentity {
  std::string name;
  std::string domain;
};

// Splits "DOMAIN\\user" or "user@domain". Nothing when the text is empty or either part is
// missing: a bare name would match the same name in every domain.
std::optional<WindowsIdentity> split_windows_identity(std::string_view identity);

// The persons who may sign on with this logon name (letter case ignored).
std::vector<data::Record> persons_by_logon_name(data::Db& db, std::string_view logon_name);
// The persons whose logon name begins with name@domain (letter case ignored, the name and
// domain matched literally).
std::vector<data::Record> persons_by_windows_identity(data::Db& db, const WindowsIdentity& identity);
// The signed-on person's row.
std::optional<data::Record> person_by_id(data::Db& db, std::string_view person_id);
// The [Configuration] of a profile; nothing when the profile is missing or has none.
std::optional<std::string> profile_configuration(data::Db& db, std::string_view profile_id);

// Writes the changed columns of a [Person] row back in place.
void save_person(data::Db& db, data::Record& person);

// A wrong password: the count rises and the account locks at the third failure in a row.
void record_bad_password(data::Db& db, std::string_view person_id, const data::DateTime& now);
// A successful logon: the count of failures cleared, the logon time and count, and a
// clear-text password replaced by its hash when one is given. Recorded only while the
// account is not locked; false when it was locked meanwhile.
bool record_logon(data::Db& db, std::string_view person_id, const data::DateTime& now,
                  const std::optional<std::string>& password_hash);

// True when the typed password is the stored one: a stored hash is verified; a stored
// clear-text value (left by another program of the suite) is compared ignoring letter case.
// A Null password matches nothing.
bool password_matches(const data::Record& person, std::string_view typed);
// True when [User Password] still holds clear text that a logon should replace by its hash.
bool has_clear_text_password(const data::Record& person);
// Stores a new password (hashed) with the time it was set, and clears the demand to change it.
void set_new_password(data::Record& person, std::string_view password, const data::DateTime& now);

}  // namespace corvane::signon
