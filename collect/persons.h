#pragma once

// The persons of the directory as an organisation already keeps them elsewhere: the first
// application administrator of a fresh database, and a CSV of persons with the identities
// their usage arrives under, linked to each person as the suite links them.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "collect/usage_record.h"
#include "data/database.h"

namespace corvane::collect {

// Why an administrator could not be made, in words an operator reads.
class AdminRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates an application administrator: a person of no organisation with the full-access
// profile (made when the database has none of that name), who must change the password at
// the first sign-on. Refuses (AdminRefused) an empty logon name, an empty password and a
// logon name some person already has. Returns the new person's identifier.
std::string create_admin(data::Db& db, const std::string& logon_name, const std::string& common_name,
                         const std::string& password);

struct PersonsImportOptions {
  // Persons of an organisation with a logon name that the file does not list are disabled
  // (their account expires now); otherwise they are left as they are.
  bool disable_missing = false;
};

struct PersonsImportSummary {
  std::int64_t lines_read = 0;  // data lines, the header not counted
  std::int64_t created = 0;
  std::int64_t updated = 0;
  std::int64_t disabled = 0;
  std::vector<Refusal> refused;
  // Set when the file as a whole was refused (nothing was written): why.
  std::string file_refused;
};

// Reads a CSV of persons with a header row and creates or updates each person by logon name.
// Each line is written whole or not at all; a bad line is refused with its number and why and
// the others go on.
PersonsImportSummary import_persons(data::Db& db, std::istream& in, const PersonsImportOptions& options = {});

// The summary as the command prints it.
void print_summary(std::ostream& out, const PersonsImportSummary& summary);

}  // namespace corvane::collect
