/*
 * Imports persons from a comma-separated file whose first row names the columns, and creates
 * application administrators. `read_csv` splits the text into records, the header maps each
 * position to a `Column`, and each later record becomes a `PersonLine` of trimmed cells.
 * `import_persons` then makes three passes over the lines: checks that refuse a line before
 * anything is written, one `PersonsWriter::write` per passing line, and one
 * `PersonsWriter::manage` per line naming a manager. All writes share one transaction, and each
 * line runs in its own savepoint so that a failing line leaves nothing and the others go on.
 */
#include "collect/persons.h"

#include <algorithm>
#include <array>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>

#include "data/codes.h"
#include "data/datetime.h"
#include "data/ids.h"
#include "data/password.h"
#include "data/text.h"

namespace corvane::collect {
namespace {

using data::Db;
using data::Value;

// Profile configuration: every flag set except the grouping restriction, so that nothing is
// hidden from an administrator.
constexpr std::size_t kProfileLength = 4096;
constexpr std::string_view kFullAccessProfile = "Full Access";

std::string full_access_configuration() {
  // The configuration is `kProfileLength` characters of '?'; the flag constant counts from 1,
  // hence the minus one.
  std::string configuration(kProfileLength, '?');
  configuration[data::kProfileFlagGroupingRestriction - 1] = '0';
  return configuration;
}

constexpr std::string_view kPersonsByLogon =
    "SELECT [Person ID], [Organisation ID] FROM [Person] WHERE LOWER([User Principle Name]) = LOWER(?)";
constexpr std::string_view kProfileByName = "SELECT [Profile ID] FROM [Profile] WHERE LOWER([Common Name]) = LOWER(?)";

std::string profile_id_by_name(Db& db, std::string_view name) {
  auto row = db.query_one(kProfileByName, {std::string(name)});
  // An empty identifier stands for "no such profile", which the callers test with `empty()`.
  return row ? row->text("Profile ID") : std::string();
}

// ------------------------------------------------------------------------------------------
// CSV

struct CsvRecord {
  std::int64_t line = 0;  // where the record begins
  std::vector<std::string> fields;
};

// Splits the text into records: fields separated by commas, a quoted field may hold commas,
// line ends and doubled quotes. Blank lines give no record.
std::vector<CsvRecord> read_csv(std::string_view text) {
  // A leading three-byte marker is dropped so that the first header name still matches its column.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  // `any` is set by a comma or a quote, so a line of only `,` or `""` still gives a record, while
  // a truly empty line does not.
  bool quoted = false, any = false;
  // `line` counts physical lines, including those inside quoted fields, so each record keeps the
  // line it starts on even after a multi-line field.
  std::int64_t line = 1;
  record.line = 1;
  auto end_record = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
    // Example: "\n\n" ends two records, each with one empty field and `any` false, so both are
    // dropped.
    const bool blank = record.fields.size() == 1 && record.fields[0].empty() && !any;
    if (!blank) records.push_back(std::move(record));
    record = CsvRecord{};
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote is one literal quote; the second is skipped by the extra
      // `++i`.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // A line end inside quotes belongs to the field but still advances the line count.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    // A quote opens quoting even in the middle of a field: `ab"c,d"` gives the single field
    // `abc,d`.
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\r') {
      // A carriage return outside quotes is dropped, so CRLF files read like LF files; inside
      // quotes it is kept.
      continue;
    } else if (c == '\n') {
      end_record();
      // The next record starts on the line after this line end.
      record.line = ++line;
    } else {
      field += c;
    }
  }
  // A last record without a final line end is still kept; after a final line end nothing is
  // pending, so no empty record is added. An unclosed quote runs to the end of the text as one
  // field.
  if (!field.empty() || any || !record.fields.empty()) end_record();
  return records;
}

// The columns a persons file may have, by the names its header gives them (letter case
// ignored).
enum class Column {
  logon,
  common_name,
  email,
  organisation,
  location,
  cost_center,
  unit,
  manager,
  profile,
  extensions,
  phone_numbers,
  user_names,
  ip_addresses,
  mail_addresses,
};

struct ColumnName {
  std::string_view name;
  Column column;
};

constexpr ColumnName kColumnNames[] = {
    {"logon name", Column::logon},
    {"logon", Column::logon},
    {"common name", Column::common_name},
    {"name", Column::common_name},
    {"e-mail", Column::email},
    {"email", Column::email},
    {"organisation", Column::organisation},
    {"organization", Column::organisation},
    {"location", Column::location},
    {"cost center", Column::cost_center},
    {"organisation unit", Column::unit},
    {"organization unit", Column::unit},
    {"manager", Column::manager},
    {"profile", Column::profile},
    {"extensions", Column::extensions},
    {"phone numbers", Column::phone_numbers},
    {"user names", Column::user_names},
    {"ip addresses", Column::ip_addresses},
    {"mail addresses", Column::mail_addresses},
};

std::optional<Column> column_named(std::string_view header) {
  // A header that matches no name gives no column, and its cells are ignored on every line.
  const std::string_view name = data::trim(header);
  for (const ColumnName& c : kColumnNames)
    if (data::same_text(c.name, name)) return c.column;
  return std::nullopt;
}

// The identities a person is known by in the records of each kind: which data source class
// holds them as items and with which item class, or which contact address link type.
struct IdentityLink {
  Column column;
  std::int64_t source_class;  // 0: a contact address
  std::int64_t item_class;    // the contact address's link type when source_class is 0
  std::string_view source_name;
};

// The user names column feeds five kinds of source, and both the email and mail addresses columns
// give contact addresses of the same link type.
constexpr IdentityLink kIdentityLinks[] = {
    {Column::extensions, data::kPbxClass, 11101063, "PBX"},
    {Column::user_names, data::kPrintClass, 11103040, "Print Server"},
    {Column::user_names, data::kFaxClass, 11102040, "FAX Server"},
    {Column::user_names, data::kDiskClass, 11107120, "File Server"},
    {Column::user_names, data::kWebClass, 11110020, "Web Proxy"},
    {Column::user_names, data::kMailClass, 11113060, "Mail Server"},
    {Column::ip_addresses, data::kWebClass, 11110010, "Web Proxy"},
    {Column::phone_numbers, 0, 1, {}},
    {Column::mail_addresses, 0, 13, {}},
    {Column::email, 0, 13, {}},
};

// One data line as read: the cells by column.
struct PersonLine {
  std::int64_t line = 0;
  std::map<Column, std::string> cells;
  std::string cell(Column c) const {
    auto it = cells.find(c);
    // A missing column and an empty cell both read as an empty, trimmed string.
    return it == cells.end() ? std::string() : std::string(data::trim(it->second));
  }
  std::vector<std::string> values(Column c) const {
    std::vector<std::string> out;
    const std::string text = cell(c);  // the pieces point into it
    // Example: "a; b;;a" gives {"a", "b"}: pieces are trimmed, empty ones dropped, and repeats
    // (exact text) kept only once, in their first order.
    for (std::string_view piece : data::split(text, ';'))
      if (std::string value(data::trim(piece)); !value.empty() && std::find(out.begin(), out.end(), value) == out.end())
        out.push_back(std::move(value));
    return out;
  }
};

// ------------------------------------------------------------------------------------------
// Writing

class PersonsWriter {
 public:
  // `now_` is taken once, so every person written, modified and disabled by one writer carries the
  // same moment.
  explicit PersonsWriter(Db& db) : db_(db), now_(data::DateTime::now()) {}

  // The person's identifier, or empty when no one has that logon name; throws a refusal
  // reason when several have.
  std::optional<data::Record> person_of(const std::string& logon) {
    // The logon name matches without regard to letter case, the same way the file's own duplicates
    // are checked.
    std::vector<data::Record> rows = db_.query(kPersonsByLogon, {logon});
    if (rows.size() > 1) throw std::runtime_error("several persons have the logon name '" + logon + "'");
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }

  // Writes one line's person and identities; true when the person was created.
  bool write(const PersonLine& p, const std::string& profile_id) {
    const std::string logon = p.cell(Column::logon);
    // The organisation is found or made before the person is checked; when the check below throws,
    // the surrounding savepoint undoes that insert.
    const std::string org_id = organisation(p.cell(Column::organisation));
    std::optional<data::Record> existing = person_of(logon);
    // An existing person with an empty organisation identifier is an application administrator, as
    // `create_admin` makes them.
    if (existing && data::fnIsEmptyId(existing->text("Organisation ID")))
      throw std::runtime_error("'" + logon + "' is an application administrator, whom an import does not change");
    const std::string location_name = p.cell(Column::location);
    const std::string location_id = location_name.empty() ? std::string() : location(org_id, location_name);
    std::string common_name = p.cell(Column::common_name);
    const std::string email = p.cell(Column::email);

    std::string person_id;
    // For an existing person only the organisation and modified time are always rewritten; the
    // other fields change only when the cell is non-empty, so a blank cell keeps the stored value.
    if (existing) {
      person_id = existing->text("Person ID");
      db_.execute("UPDATE [Person] SET [Organisation ID] = ?, [Modified] = ? WHERE [Person ID] = ?",
                  {org_id, now_, person_id});
      set_if_given("Common Name", common_name, person_id);
      set_if_given("E-mail-Addresses", email, person_id);
      set_if_given("Location ID", location_id, person_id);
      set_if_given("Profile ID", profile_id, person_id);
    } else {
      person_id = data::fnNewId();
      // A new person without a common name takes the logon name for both the common and display
      // names.
      if (common_name.empty()) common_name = logon;
      db_.execute(
          "INSERT INTO [Person] ([Person ID], [Organisation ID], [Location ID], [Profile ID], [Object Class ID], "
          "[Person Type], [Common Name], [Display Name], [E-mail-Addresses], [User Principle Name], [Pwd Required], "
          "[Created], [Modified]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
          {person_id, org_id, id_or_null(location_id), id_or_null(profile_id), data::kUserClass, data::kUserClass,
           common_name, common_name, email.empty() ? Value{} : Value{email}, logon, now_, now_});
    }

    if (std::string unit = p.cell(Column::unit); !unit.empty())
      replace_link("Linked OU", "Organisation Unit ID", part(org_id, "Organisation Unit", unit), person_id);
    if (std::string cc = p.cell(Column::cost_center); !cc.empty())
      replace_link("Linked CC", "Cost Center ID", part(org_id, "Cost Center", cc), person_id);
    // Identities are only added or moved to this person; identities the person already has but the
    // line no longer lists stay.
    for (const IdentityLink& link : kIdentityLinks)
      for (const std::string& value : p.values(link.column)) identity(link, org_id, location_id, person_id, value);
    // True means created, which the caller uses to choose between the created and updated
    // counters.
    return !existing;
  }

  // The person's manager, found by the manager's logon name; false when it names no one.
  bool manage(const std::string& person_logon, const std::string& manager_logon) {
    std::optional<data::Record> person = person_of(person_logon);
    std::optional<data::Record> manager = person_of(manager_logon);
    // `person_of` throws when several persons share either logon name; `in_savepoint` turns that
    // into the line's reason.
    if (!person || !manager) return false;
    const std::string person_id = person->text("Person ID");
    // Any earlier manager link of the person is removed first, so a person has at most the one
    // manager written here.
    db_.execute("DELETE FROM [Managed By] WHERE [Object ID] = ? AND [Object Class ID] = ?",
                {person_id, data::kUserClass});
    db_.execute("INSERT INTO [Managed By] ([Object Class ID], [Object ID], [Person ID], [Link Type]) VALUES (?, ?, ?, 0)",
                {data::kUserClass, person_id, manager->text("Person ID")});
    return true;
  }

  // Persons of an organisation with a logon name, other than those given, whose account has
  // not expired yet: their account expires now.
  std::int64_t disable_others(const std::set<std::string>& keep) {
    std::int64_t disabled = 0;
    for (const data::Record& r :
         db_.query("SELECT [Person ID], [Organisation ID], [User Principle Name], [Account Expires] FROM [Person] "
                   "WHERE [User Principle Name] IS NOT NULL AND [User Principle Name] <> ''")) {
      // Persons with an empty organisation are application administrators and are never disabled.
      if (data::fnIsEmptyId(r.text("Organisation ID"))) continue;
      // `keep` must hold lower-cased logon names, since the stored name is lower-cased before the
      // lookup.
      if (keep.count(data::lower_case(r.text("User Principle Name")))) continue;
      // An account that has already expired keeps its earlier expiry instead of being moved to
      // now, and is not counted.
      if (std::optional<data::DateTime> expires = r.date("Account Expires"); expires && *expires <= now_) continue;
      db_.execute("UPDATE [Person] SET [Account Expires] = ?, [Modified] = ? WHERE [Person ID] = ?",
                  {now_, now_, r.text("Person ID")});
      ++disabled;
    }
    return disabled;
  }

 private:
  static Value id_or_null(const std::string& id) { return id.empty() ? Value{} : Value{id}; }

  void set_if_given(std::string_view column, const std::string& value, const std::string& person_id) {
    if (value.empty()) return;
    // The column name becomes part of the statement text; only the value is bound. Callers pass
    // fixed column names.
    db_.execute("UPDATE [Person] SET [" + std::string(column) + "] = ? WHERE [Person ID] = ?", {value, person_id});
  }

  std::string organisation(const std::string& name) {
    // Names compare without letter case, so "North" and "north" in two lines give the same
    // organisation.
    auto row = db_.query_one("SELECT [Organisation ID] FROM [Organisation] WHERE LOWER([Common Name]) = LOWER(?)", {name});
    if (row) return row->text("Organisation ID");
    const std::string id = data::fnNewId();
    db_.execute("INSERT INTO [Organisation] ([Organisation ID], [Common Name], [Object Class ID]) VALUES (?, ?, 11000000)",
                {id, name});
    return id;
  }

  std::string location(const std::string& org_id, const std::string& name) {
    // Locations are looked up within the organisation, so two organisations may each have a
    // location of the same name.
    auto row = db_.query_one(
        "SELECT [Location ID] FROM [Location] WHERE [Organisation ID] = ? AND LOWER([Common Name]) = LOWER(?)",
        {org_id, name});
    if (row) return row->text("Location ID");
    const std::string id = data::fnNewId();
    db_.execute(
        "INSERT INTO [Location] ([Location ID], [Organisation ID], [Common Name], [Object Class ID]) "
        "VALUES (?, ?, ?, 11100000)",
        {id, org_id, name});
    return id;
  }

  // A unit or cost center of the organisation by name, made at the top of its hierarchy
  // when there is none.
  std::string part(const std::string& org_id, const std::string& table, const std::string& name) {
    // `key` is the bracketed identifier column, e.g. "[Cost Center ID]" for the table "Cost
    // Center".
    const std::string key = "[" + table + " ID]";
    auto row = db_.query_one("SELECT " + key + " FROM [" + table +
                                 "] WHERE [Organisation ID] = ? AND LOWER([Common Name]) = LOWER(?)",
                             {org_id, name});
    if (row) return row->text(table + " ID");
    auto org = db_.query_one("SELECT [Common Name] FROM [Organisation] WHERE [Organisation ID] = ?", {org_id});
    // Example: organisation "North" and unit "Sales" give Hierarchy "North\" and Hierarchy Path
    // "North\Sales".
    const std::string hierarchy = (org ? org->text("Common Name") : std::string()) + "\\";
    const std::string id = data::fnNewId();
    // Any table other than "Cost Center" gets the organisation unit class.
    const std::int64_t cls = table == "Cost Center" ? data::kCostCenterClass : data::kOrganisationUnitClass;
    db_.execute("INSERT INTO [" + table + "] (" + key +
                    ", [Organisation ID], [Common Name], [Hierarchy], [Hierarchy Path], [Object Class ID]) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                {id, org_id, name, hierarchy, hierarchy + name, cls});
    return id;
  }

  // A person belongs to one unit and one cost center: the link replaces any other.
  void replace_link(const std::string& table, const std::string& key, const std::string& id,
                    const std::string& person_id) {
    // Deleting before inserting keeps at most one link of this table per person.
    db_.execute("DELETE FROM [" + table + "] WHERE [Object ID] = ? AND [Object Class ID] = ?",
                {person_id, data::kUserClass});
    db_.execute("INSERT INTO [" + table + "] ([" + key + "], [Object Class ID], [Object ID], [Link Type]) "
                "VALUES (?, ?, ?, 0)",
                {id, data::kUserClass, person_id});
  }

  // The organisation's data source of a class at the person's location (any of the
  // organisation's for a person without one); one is made there when there is none.
  std::string data_source(const IdentityLink& link, const std::string& org_id, const std::string& location_id) {
    // Sources are tried in order of name, so among several the first by name wins; with a
    // location, only one at that location qualifies.
    for (const data::Record& r :
         db_.query("SELECT [Data Source ID], [Location ID] FROM [Data Source] WHERE [Organisation ID] = ? AND "
                   "[Object Class ID] = ? ORDER BY [Common Name]",
                   {org_id, link.source_class}))
      if (location_id.empty() || r.text("Location ID") == location_id) return r.text("Data Source ID");
    // Named as the demonstration names its sources: the kind and where it is.
    std::string source_name(link.source_name);
    // Example: a PBX source made for a person at location "Main" is named "PBX Main"; without a
    // location it is just "PBX", stored with no location.
    if (!location_id.empty())
      if (auto where = db_.query_one("SELECT [Common Name] FROM [Location] WHERE [Location ID] = ?", {location_id}))
        source_name += " " + where->text("Common Name");
    const std::string id = data::fnNewId();
    db_.execute(
        "INSERT INTO [Data Source] ([Data Source ID], [Organisation ID], [Location ID], [Common Name], "
        "[Description], [Object Class ID]) VALUES (?, ?, ?, ?, 'Made by the import of persons', ?)",
        {id, org_id, id_or_null(location_id), source_name, link.source_class});
    return id;
  }

  void identity(const IdentityLink& link, const std::string& org_id, const std::string& location_id,
                const std::string& person_id, const std::string& value) {
    // A contact address is added only when the person does not already have that address with that
    // link type, so importing the same line twice adds nothing.
    if (link.source_class == 0) {
      auto row = db_.query_one(
          "SELECT [Object ID] FROM [Linked Contact Address] WHERE [Object ID] = ? AND [Contact Address] = ? "
          "AND [Link Type] = ?",
          {person_id, value, link.item_class});
      if (row) return;
      db_.execute(
          "INSERT INTO [Linked Contact Address] ([Object Class ID], [Object ID], [Contact Address], [Link Type]) "
          "VALUES (?, ?, ?, ?)",
          {data::kUserClass, person_id, value, link.item_class});
      return;
    }
    // An identity names one person in its organisation: an item of another person moves to
    // this one.
    auto item = db_.query_one(
        "SELECT [Data Source Item ID], [Person ID] FROM [Data Source Item] WHERE [Organisation ID] = ? AND "
        "[Object Class ID] = ? AND [Common Name] = ?",
        {org_id, link.item_class, value});
    if (item) {
      if (item->text("Person ID") != person_id)
        db_.execute("UPDATE [Data Source Item] SET [Person ID] = ? WHERE [Data Source Item ID] = ?",
                    {person_id, item->text("Data Source Item ID")});
      return;
    }
    db_.execute(
        "INSERT INTO [Data Source Item] ([Data Source Item ID], [Data Source ID], [Organisation ID], [Common Name], "
        "[Object Class ID], [Person ID]) VALUES (?, ?, ?, ?, ?, ?)",
        {data::fnNewId(), data_source(link, org_id, location_id), org_id, value, link.item_class, person_id});
  }

  Db& db_;
  data::DateTime now_;
};

// Runs one line's writes inside a savepoint, so that a line that fails half-way leaves
// nothing; gives the reason when it failed.
template <typename Write>
std::optional<std::string> in_savepoint(Db& db, Write&& write) {
  // The savepoint nests inside the caller's open transaction, so a rollback here undoes only this
  // line's writes.
  db.execute("SAVEPOINT [person line]");
  try {
    write();
    db.execute("RELEASE SAVEPOINT [person line]");
    return std::nullopt;
  } catch (const data::DbError& error) {
    // After rolling back, the savepoint is also released so that savepoints do not pile up across
    // lines.
    db.execute("ROLLBACK TO SAVEPOINT [person line]");
    db.execute("RELEASE SAVEPOINT [person line]");
    return "the database refused it: " + std::string(error.description());
  } catch (const std::runtime_error& error) {
    db.execute("ROLLBACK TO SAVEPOINT [person line]");
    db.execute("RELEASE SAVEPOINT [person line]");
    return std::string(error.what());
  }
}

}  // namespace

std::string create_admin(data::Db& db, const std::string& logon_name, const std::string& common_name,
                         const std::string& password) {
  // The logon name is trimmed but the common name is not; an empty common name falls back to the
  // logon name.
  const std::string logon(data::trim(logon_name));
  if (logon.empty()) throw AdminRefused("the logon name is empty");
  if (password.empty()) throw AdminRefused("the password is empty");
  data::Transaction tx(db);
  // The existence check runs inside the transaction, before anything is written, and ignores
  // letter case through `kPersonsByLogon`.
  if (!db.query(kPersonsByLogon, {logon}).empty())
    throw AdminRefused("a person with the logon name '" + logon + "' already exists");
  std::string profile_id = profile_id_by_name(db, kFullAccessProfile);
  // An existing profile of that name is reused as it is; its configuration is written only when
  // the profile is made here.
  if (profile_id.empty()) {
    profile_id = data::fnNewId();
    db.execute("INSERT INTO [Profile] ([Profile ID], [Common Name], [Description], [Configuration]) VALUES (?, ?, ?, ?)",
               {profile_id, std::string(kFullAccessProfile), std::string("Every record type, grouping and right"),
                full_access_configuration()});
  }
  const std::string name = common_name.empty() ? logon : common_name;
  const std::string person_id = data::fnNewId();
  const data::DateTime now = data::DateTime::now();
  // The empty organisation (not null, which keeps a person from signing on) is what makes
  // the person an application administrator.
  db.execute(
      "INSERT INTO [Person] ([Person ID], [Organisation ID], [Profile ID], [Object Class ID], [Person Type], "
      "[Common Name], [Display Name], [Title], [User Principle Name], [User Password], [Pwd Required], "
      "[Pwd Must Change at Next Logon], [Pwd Never Expires], [Pwd Last Set], [Logon Hours], [Created], [Modified]) "
      "VALUES (?, '', ?, ?, ?, ?, ?, 'Suite Administrator', ?, ?, 1, 1, 0, ?, ?, ?, ?)",
      {person_id, profile_id, data::kAdministratorClass, data::kAdministratorClass, name, name, logon,
       data::hash_password(password), now, std::string(168, '1'), now, now});
  // The person identifier is returned only after the commit succeeds.
  tx.commit();
  return person_id;
}

PersonsImportSummary import_persons(data::Db& db, std::istream& in, const PersonsImportOptions& options) {
  PersonsImportSummary summary;
  // The whole stream is read at once, because quoted fields may span lines.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<CsvRecord> records = read_csv(text);
  if (records.empty()) {
    summary.file_refused = "the file is empty: it has no header row";
    return summary;
  }
  std::vector<std::optional<Column>> columns;
  for (const std::string& header : records.front().fields) columns.push_back(column_named(header));
  // Without a logon column no line could be checked or matched, so the whole file is refused
  // before anything is written.
  if (std::find(columns.begin(), columns.end(), std::optional<Column>(Column::logon)) == columns.end()) {
    summary.file_refused = "the header row has no 'logon name' column, so no line can be matched to a person";
    return summary;
  }

  std::vector<PersonLine> lines;
  for (std::size_t r = 1; r < records.size(); ++r) {
    PersonLine line;
    // Records are keyed by the physical line they start on, which is unique per record and orders
    // the refusal list.
    line.line = records[r].line;
    // Cells beyond the header's width are ignored, and missing trailing cells read as empty. If
    // two headers name the same column, the later one wins.
    for (std::size_t c = 0; c < records[r].fields.size() && c < columns.size(); ++c)
      if (columns[c]) line.cells[*columns[c]] = records[r].fields[c];
    lines.push_back(std::move(line));
  }
  summary.lines_read = static_cast<std::int64_t>(lines.size());

  // Everything a line can be refused for before it is written: a line that passes is written
  // whole. The logon names of the lines that pass are the ones a manager may name.
  std::map<std::int64_t, std::string> reasons;
  std::map<std::int64_t, std::string> profiles;
  std::set<std::string> logons;
  // `listed` includes refused lines, so a person whose line was refused is not disabled by
  // `disable_missing`.
  std::set<std::string> listed;  // every logon name of the file, refused lines too
  for (const PersonLine& line : lines) {
    const std::string logon = line.cell(Column::logon);
    if (!logon.empty()) listed.insert(data::lower_case(logon));
    std::string reason;
    // Checks run in this order and the first failing one is the reason. Only lines that pass add
    // their logon name, so a second line with the logon name of a refused earlier line can still
    // pass.
    if (logon.empty()) reason = "no logon name";
    else if (logons.count(data::lower_case(logon))) reason = "the logon name '" + logon + "' is listed on an earlier line";
    else if (line.cell(Column::organisation).empty()) reason = "no organisation";
    if (reason.empty() && !line.cell(Column::profile).empty()) {
      // The profile identifier is kept per line so the write pass does not look it up again; an
      // empty entry means no profile cell.
      profiles[line.line] = profile_id_by_name(db, line.cell(Column::profile));
      if (profiles[line.line].empty()) reason = "no profile is named '" + line.cell(Column::profile) + "'";
    }
    if (!reason.empty()) {
      reasons[line.line] = reason;
      continue;
    }
    logons.insert(data::lower_case(logon));
  }
  for (const PersonLine& line : lines) {
    const std::string manager = line.cell(Column::manager);
    // A manager is accepted before writing when a passing line of the file names that logon or a
    // stored person has it.
    if (manager.empty() || reasons.count(line.line) || logons.count(data::lower_case(manager))) continue;
    // Checking here refuses the line before its person is written, unlike a failure in the manager
    // pass below, which leaves the person written.
    if (db.query(kPersonsByLogon, {manager}).empty())
      reasons[line.line] = "the manager '" + manager + "' is the logon name of no person";
  }

  PersonsWriter writer(db);
  data::Transaction tx(db);
  for (const PersonLine& line : lines) {
    if (reasons.count(line.line)) continue;
    bool created = false;
    // `profiles[line.line]` yields an empty string for lines without a profile cell, which the
    // writer treats as "no profile given".
    auto failed = in_savepoint(db, [&] { created = writer.write(line, profiles[line.line]); });
    if (failed) {
      reasons[line.line] = *failed;
      continue;
    }
    // The counter of whichever outcome `write` reported is incremented.
    ++(created ? summary.created : summary.updated);
  }
  // Managers once every person of the file exists, so that a line may name a manager listed
  // further down.
  for (const PersonLine& line : lines) {
    const std::string manager = line.cell(Column::manager);
    if (manager.empty() || reasons.count(line.line)) continue;
    auto failed = in_savepoint(db, [&] {
      // A manager listed in the file whose own line later failed to write is not found here, so
      // this line gets a reason although its person stays written.
      if (!writer.manage(line.cell(Column::logon), manager))
        throw std::runtime_error("the manager '" + manager + "' is the logon name of no person; the person was written without");
    });
    if (failed) reasons[line.line] = *failed;
  }
  // Disabling runs inside the same transaction, after every line of the file has been written.
  if (options.disable_missing) summary.disabled = writer.disable_others(listed);
  // Lines that failed were rolled back to their savepoints, so the commit keeps every line that
  // succeeded.
  tx.commit();
  // `reasons` is a map keyed by line number, so refusals are listed in file order whatever pass
  // produced them.
  for (auto& [line, reason] : reasons) summary.refused.push_back({line, reason});
  return summary;
}

void print_summary(std::ostream& out, const PersonsImportSummary& summary) {
  if (!summary.file_refused.empty()) {
    // A file refused as a whole has no counts to print, so only the reason is shown.
    out << "The file was refused whole, nothing was written: " << summary.file_refused << ".\n";
    return;
  }
  out << "Lines read: " << summary.lines_read << "\n"
      << "Persons created: " << summary.created << "\n"
      << "Persons updated: " << summary.updated << "\n";
  // The disabled count is printed only when some person was disabled, so it never shows when
  // `disable_missing` was off.
  if (summary.disabled > 0) out << "Persons disabled (not in the file): " << summary.disabled << "\n";
  out << "Lines refused: " << summary.refused.size() << "\n";
  for (const Refusal& refusal : summary.refused) out << "  line " << refusal.line << ": " << refusal.reason << "\n";
}

}  // namespace corvane::collect
