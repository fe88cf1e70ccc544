/*
 * Holds the database side of sign-on: finding the [Person] rows that a logon name or a verified
 * Windows identity names, reading a profile's configuration, testing a typed password against the
 * stored one, and recording failed and successful logons. Failures and logons are each written by
 * one UPDATE that changes the counters inside the row, and a logon counts only while the row is
 * unlocked, so record_bad_password and record_logon can run at the same moment without a wrong
 * password going uncounted. set_new_password changes only the record in memory; the table changes
 * through save_person.
 */
#include "signon/accounts.h"

#include <algorithm>
#include <cctype>

#include "data/ids.h"
#include "data/password.h"
#include "data/text.h"

namespace corvane::signon {
namespace {

// The statements of the sign-on pages. Logon names are compared in lower case so that the
// comparison ignores letter case on every backend.
inline constexpr std::string_view kPersonsByLogonName =
    "SELECT * FROM [Person] WHERE [Organisation ID] <> ? AND LOWER([User Principle Name]) = LOWER(?) "
    "AND [Profile ID] IS NOT NULL";
// The name and domain are escaped with the backslash that the ESCAPE clause names, so only the %
// that persons_by_windows_identity appends acts as a wildcard.
inline constexpr std::string_view kPersonsByWindowsIdentity =
    "SELECT * FROM [Person] WHERE [Organisation ID] <> ? AND LOWER([User Principle Name]) LIKE LOWER(?) "
    "ESCAPE '\\' AND [Profile ID] IS NOT NULL";
inline constexpr std::string_view kPersonById = "SELECT * FROM [Person] WHERE [Person ID] = ?";
inline constexpr std::string_view kProfileById = "SELECT * FROM [Profile] WHERE [Profile ID] = ?";

// The count is raised in the row itself rather than read, raised and written back, so that
// wrong passwords sent at the same moment each count and none slips past the lock-out.
inline constexpr std::string_view kRecordBadPassword =
    "UPDATE [Person] SET [Bad Password Time] = ?, "
    "[Bad Password Count] = COALESCE([Bad Password Count], 0) + 1, "
    "[Lockout Time] = CASE WHEN COALESCE([Bad Password Count], 0) + 1 >= ? AND COALESCE([Locked Out], 0) = 0 "
    "THEN ? ELSE [Lockout Time] END, "
    "[Locked Out] = CASE WHEN COALESCE([Bad Password Count], 0) + 1 >= ? THEN 1 ELSE [Locked Out] END "
    "WHERE [Person ID] = ?";
// A logon counts only while the row is unlocked, so that a right password sent together
// with wrong ones cannot sign on past the lock that one of them set.
inline constexpr std::string_view kRecordLogon =
    "UPDATE [Person] SET [Bad Password Count] = 0, [Last Logon] = ?, "
    "[Logon Count] = COALESCE([Logon Count], 0) + 1 "
    "WHERE [Person ID] = ? AND COALESCE([Locked Out], 0) = 0";
// The same as kRecordLogon, and also replaces [User Password] with the hash passed in.
inline constexpr std::string_view kRecordLogonWithHash =
    "UPDATE [Person] SET [Bad Password Count] = 0, [Last Logon] = ?, "
    "[Logon Count] = COALESCE([Logon Count], 0) + 1, [User Password] = ? "
    "WHERE [Person ID] = ? AND COALESCE([Locked Out], 0) = 0";

// The threshold for kRecordBadPassword. With a count of 2 before a failure, 2 + 1 >= 3 sets
// [Locked Out] to 1 and [Lockout Time] to now. A later failure on the locked row still raises the
// count but keeps the first lockout time.
inline constexpr std::int64_t kLockOutCount = 3;

}  // namespace

std::optional<WindowsIdentity> split_windows_identity(std::string_view identity) {
  WindowsIdentity result;
  // The backslash is tested first, so "CORP\jo@x" gives domain "CORP" and name "jo@x". "jo@"
  // leaves the domain empty and gives nothing.
  if (auto slash = identity.find('\\'); slash != std::string_view::npos) {
    result.domain = identity.substr(0, slash);
    result.name = identity.substr(slash + 1);
  } else if (auto at = identity.find('@'); at != std::string_view::npos) {
    result.name = identity.substr(0, at);
    result.domain = identity.substr(at + 1);
  }
  if (result.name.empty() || result.domain.empty()) return std::nullopt;
  return result;
}

std::vector<data::Record> persons_by_logon_name(data::Db& db, std::string_view logon_name) {
  // data::fnNullId() fills the [Organisation ID] <> ? test, so rows whose organisation holds that
  // value are never found.
  return db.query(kPersonsByLogonName, {data::fnNullId(), std::string(logon_name)});
}

std::vector<data::Record> persons_by_windows_identity(data::Db& db, const WindowsIdentity& identity) {
  std::string pattern = data::like_escape(identity.name);
  pattern += '@';
  pattern += data::like_escape(identity.domain);
  pattern += '%';
  return db.query(kPersonsByWindowsIdentity, {data::fnNullId(), pattern});
}

std::optional<data::Record> person_by_id(data::Db& db, std::string_view person_id) {
  return db.query_one(kPersonById, {std::string(person_id)});
}

std::optional<std::string> profile_configuration(data::Db& db, std::string_view profile_id) {
  std::optional<data::Record> profile = db.query_one(kProfileById, {std::string(profile_id)});
  // A missing profile and a Null [Configuration] both give nothing. An empty, non-Null text still
  // gives a value.
  if (!profile || profile->is_null("Configuration")) return std::nullopt;
  return profile->text("Configuration");
}

void save_person(data::Db& db, data::Record& person) { db.update("Person", "Person ID", person); }

void record_bad_password(data::Db& db, std::string_view person_id, const data::DateTime& now) {
  // The values follow the placeholders in order: failure time, threshold, lockout time, threshold
  // again, then the person.
  db.execute(kRecordBadPassword, {now, kLockOutCount, now, kLockOutCount, std::string(person_id)});
}

bool record_logon(data::Db& db, std::string_view person_id, const data::DateTime& now,
                  const std::optional<std::string>& password_hash) {
  // The affected-row count decides the result: 0 when the row was locked meanwhile or no such
  // person exists.
  if (password_hash) return db.execute(kRecordLogonWithHash, {now, *password_hash, std::string(person_id)}) > 0;
  return db.execute(kRecordLogon, {now, std::string(person_id)}) > 0;
}

bool password_matches(const data::Record& person, std::string_view typed) {
  if (person.is_null("User Password")) return false;
  std::string stored = person.text("User Password");
  // A stored hash is checked with data::verify_password. Any other value is compared as clear text
  // with data::same_text.
  if (data::is_password_hash(stored)) return data::verify_password(stored, typed);
  return data::same_text(stored, typed);
}

bool has_clear_text_password(const data::Record& person) {
  if (person.is_null("User Password")) return false;
  std::string stored = person.text("User Password");
  // An empty stored value does not count as clear text, so no hash of an empty text is written for
  // it.
  return !stored.empty() && !data::is_password_hash(stored);
}

void set_new_password(data::Record& person, std::string_view password, const data::DateTime& now) {
  person.set("Pwd Last Set", now);
  person.set("Pwd Must Change at Next Logon", data::value_of(false));
  person.set("User Password", data::hash_password(password));
}

}  // namespace corvane::signon
