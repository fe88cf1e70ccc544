#include "collect/importer.h"

#include <algorithm>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <utility>

#include "collect/readers_mail_fax_disk.h"
#include "collect/readers_web_print.h"
#include "data/schema.h"
#include "data/text.h"

namespace corvane::collect {
namespace {

using data::Db;
using data::Value;

// What the import knows of each kind: its name on the command line, its record table, the
// item class its user names are linked to a person with, and how a file of another kind is
// told off.
struct KindEntry {
  UsageKind kind;
  std::int64_t code;  // its [Kind] in [Collected Record]; never changes once records are stored
  std::string_view name;
  std::string_view table;
  std::int64_t user_item_class;  // 0: the kind's logs name no users
  std::string_view log;          // "a ... log", as the refusal of a whole file says it
};

constexpr KindEntry kKinds[] = {
    {UsageKind::calls, 1, "calls", "Call Detail Record", 0, "a call detail record log (Asterisk or FreeSWITCH CSV)"},
    {UsageKind::web, 2, "web", "Proxy Server Log", 11110020, "a web proxy's access log (Squid's native format)"},
    {UsageKind::print, 3, "print", "Print Job Detail Record", 11103040, "a print server's page log (CUPS page_log)"},
    {UsageKind::mail, 4, "mail", "Mail Server Log", 11113060, "a mail server's log (Postfix)"},
    {UsageKind::fax, 5, "fax", "Fax Detail Record", 11102040, "a fax server's transfer log (HylaFAX xferfaxlog)"},
    {UsageKind::disk, 6, "disk", "Disk Usage Log", 11107120, "a disk usage list (user name, path, bytes)"},
};

const KindEntry& entry_of(UsageKind kind) {
  for (const KindEntry& e : kKinds)
    if (e.kind == kind) return e;
  return kKinds[0];
}

// How the directory links the identities that are not user names: extensions and addresses
// as data source items of their class, numbers and mail addresses as contact addresses of
// their link type. These are the classes and link types the import of persons writes.
constexpr std::int64_t kExtensionItemClass = 11101063;
constexpr std::int64_t kIpAddressItemClass = 11110010;
constexpr std::int64_t kPhoneNumberLink = 1;
constexpr std::int64_t kMailAddressLink = 13;

constexpr std::string_view kPersonsOfItem =
    "SELECT [Person].[Person ID] AS [person], [Person].[Organisation ID] AS [organisation] "
    "FROM [Data Source Item] JOIN [Person] ON [Person].[Person ID] = [Data Source Item].[Person ID] "
    "WHERE [Data Source Item].[Common Name] = ? AND [Data Source Item].[Object Class ID] = ?";
constexpr std::string_view kPersonsOfAddress =
    "SELECT [Person].[Person ID] AS [person], [Person].[Organisation ID] AS [organisation] "
    "FROM [Linked Contact Address] JOIN [Person] ON [Person].[Person ID] = [Linked Contact Address].[Object ID] "
    "WHERE [Linked Contact Address].[Contact Address] = ? AND [Linked Contact Address].[Link Type] = ?";
constexpr std::string_view kMailAddresses =
    "SELECT DISTINCT [Contact Address] AS [address] FROM [Linked Contact Address] WHERE [Link Type] = ?";
constexpr std::string_view kOrganisations = "SELECT [Organisation ID] AS [organisation] FROM [Organisation]";
constexpr std::string_view kClaimKey =
    "INSERT INTO [Collected Record] ([Kind], [Source Key]) VALUES (?, ?) ON CONFLICT DO NOTHING";

struct Owner {
  std::string person;
  std::string organisation;
};

// Finds whose an identity is, each identity asked of the database once per import.
class Owners {
 public:
  Owners(Db& db, UsageKind kind) : db_(db), user_item_class_(entry_of(kind).user_item_class) {}

  // The first identity, in the record's order, that names exactly one person.
  std::optional<Owner> of(const std::vector<Identity>& identities) {
    for (const Identity& identity : identities)
      if (const std::optional<Owner>& owner = lookup(identity)) return owner;
    return std::nullopt;
  }

 private:
  const std::optional<Owner>& lookup(const Identity& identity) {
    auto key = std::make_pair(identity.kind, identity.value);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    return cache_[key] = ask(identity);
  }

  std::optional<Owner> ask(const Identity& identity) {
    switch (identity.kind) {
      case IdentityKind::extension: return only_one(kPersonsOfItem, identity.value, kExtensionItemClass);
      case IdentityKind::ip_address: return only_one(kPersonsOfItem, identity.value, kIpAddressItemClass);
      case IdentityKind::user_name:
        if (user_item_class_ == 0) return std::nullopt;
        return only_one(kPersonsOfItem, identity.value, user_item_class_);
      case IdentityKind::phone_number: return only_one(kPersonsOfAddress, identity.value, kPhoneNumberLink);
      case IdentityKind::mail_address: return only_one(kPersonsOfAddress, identity.value, kMailAddressLink);
    }
    return std::nullopt;
  }

  // An identity that several persons share (in different organisations) tells whose the
  // record is no better than none: it is not guessed.
  std::optional<Owner> only_one(std::string_view sql, const std::string& value, std::int64_t cls) {
    std::optional<Owner> found;
    for (const data::Record& r : db_.query(sql, {value, cls})) {
      if (found && found->person != r.text("person")) return std::nullopt;
      found = Owner{r.text("person"), r.text("organisation")};
    }
    return found;
  }

  Db& db_;
  std::int64_t user_item_class_;
  std::map<std::pair<IdentityKind, std::string>, std::optional<Owner>> cache_;
};

// The organisation's own mail domains, as the mail addresses linked to its persons give them.
std::vector<std::string> local_mail_domains(Db& db) {
  std::set<std::string> domains;
  for (const data::Record& r : db.query(kMailAddresses, {kMailAddressLink})) {
    const std::string address = r.text("address");
    if (const auto at = address.rfind('@'); at != std::string::npos && at + 1 < address.size())
      domains.insert(data::lower_case(address.substr(at + 1)));
  }
  return {domains.begin(), domains.end()};
}

std::unique_ptr<LogReader> make_reader(Db& db, const UsageImportOptions& options, std::string_view first_line) {
  switch (options.kind) {
    case UsageKind::calls: {
      CallFormat format = options.call_format.value_or(CallFormat::asterisk);
      if (!options.call_format && looks_like(CallFormat::freeswitch, first_line) &&
          !looks_like(CallFormat::asterisk, first_line))
        format = CallFormat::freeswitch;
      return format == CallFormat::freeswitch ? make_freeswitch_cdr_reader() : make_asterisk_cdr_reader();
    }
    case UsageKind::web: return std::make_unique<SquidAccessLogReader>();
    case UsageKind::print: return std::make_unique<CupsPageLogReader>();
    case UsageKind::mail:
      return std::make_unique<PostfixLogReader>(PostfixLogOptions{options.written, local_mail_domains(db)});
    case UsageKind::fax: return std::make_unique<HylafaxXferLogReader>();
    case UsageKind::disk: return std::make_unique<DiskUsageCsvReader>(DiskUsageOptions{options.written});
  }
  return make_asterisk_cdr_reader();
}

void set_column(std::vector<std::pair<std::string, Value>>& columns, std::string_view name, Value value) {
  for (auto& [column, existing] : columns)
    if (column == name) {
      existing = std::move(value);
      return;
    }
  columns.emplace_back(std::string(name), std::move(value));
}

// Stores records one at a time inside transactions of a batch each.
class RecordWriter {
 public:
  RecordWriter(Db& db, const UsageImportOptions& options, UsageImportSummary& summary)
      : db_(db), options_(options), summary_(summary), owners_(db, options.kind), table_(entry_of(options.kind).table) {
    for (const std::string& column : data::schema_columns(table_)) columns_.insert(column);
    // Records whose identities name no one are kept in the organisation when there is only
    // one, so that its reports show them as unassigned; with several, no organisation is told.
    std::vector<data::Record> organisations = db.query(kOrganisations);
    if (organisations.size() == 1) sole_organisation_ = organisations.front().text("organisation");
  }

  // Each record in a savepoint of its own, so that one the database refuses (a value too
  // long for its column) is refused alone and the batch goes on.
  void store(UsageRecord&& record, std::int64_t line) {
    if (!tx_) tx_.emplace(db_);
    db_.execute("SAVEPOINT [usage record]");
    try {
      if (write(std::move(record)))
        ++summary_.stored;
      else
        ++summary_.already_there;
      db_.execute("RELEASE SAVEPOINT [usage record]");
    } catch (const data::DbError& error) {
      db_.execute("ROLLBACK TO SAVEPOINT [usage record]");
      db_.execute("RELEASE SAVEPOINT [usage record]");
      summary_.refused.push_back({line, "the database refused its record: " + error.description()});
      return;
    }
    if (++in_batch_ >= options_.batch) commit();
  }

  void commit() {
    if (tx_) tx_->commit();
    tx_.reset();
    in_batch_ = 0;
  }

 private:
  // Stores the record unless its key is already there; true when it was stored.
  bool write(UsageRecord&& record) {
    if (db_.execute(kClaimKey, {entry_of(options_.kind).code, record.natural_key}) == 0) return false;

    auto columns = std::move(record.columns);
    const std::optional<Owner> owner = owners_.of(record.identities);
    const std::string organisation = owner ? owner->organisation : sole_organisation_;
    set_column(columns, "Organisation ID", organisation.empty() ? Value{} : Value{organisation});
    set_column(columns, "Chargee Indicator Linked Person", owner ? Value{owner->person} : Value{});
    set_column(columns, "Date/Time Origination", record.when);
    if (options_.tariff) {
      const Cost c = cost(*options_.tariff, options_.kind, record.basis);
      set_column(columns, "Chargee Indicator Charge", c.amount());
      if (options_.kind == UsageKind::calls)
        set_column(columns, "Billing Network Destination Category", std::int64_t{c.category});
      else
        set_column(columns, "Cost", c.amount());
    }

    std::string names, marks;
    std::vector<Value> values;
    values.reserve(columns.size());
    for (auto& [column, value] : columns) {
      // The readers name the columns from the catalogue; a name outside it is a fault of the
      // program, never of the log, and is not written into the statement.
      if (!columns_.count(column)) throw data::DbError(0, "Corvane", "the record has no column [" + column + "]");
      names += (names.empty() ? "[" : ", [") + column + "]";
      marks += marks.empty() ? "?" : ", ?";
      values.push_back(std::move(value));
    }
    db_.execute("INSERT INTO [" + std::string(table_) + "] (" + names + ") VALUES (" + marks + ")", values);
    if (!owner) ++summary_.unassigned;
    return true;
  }

  Db& db_;
  const UsageImportOptions& options_;
  UsageImportSummary& summary_;
  Owners owners_;
  std::string_view table_;
  std::set<std::string, std::less<>> columns_;
  std::string sole_organisation_;
  std::optional<data::Transaction> tx_;
  std::size_t in_batch_ = 0;
};

bool blank(std::string_view line) { return data::trim(line).empty(); }

}  // namespace

std::optional<UsageKind> usage_kind_named(std::string_view name) {
  for (const KindEntry& e : kKinds)
    if (e.name == name) return e.kind;
  return std::nullopt;
}

std::string_view usage_kind_name(UsageKind kind) { return entry_of(kind).name; }
std::string_view usage_table(UsageKind kind) { return entry_of(kind).table; }

UsageImportSummary import_usage(data::Db& db, std::istream& in, const UsageImportOptions& options) {
  UsageImportSummary summary;
  RecordWriter writer(db, options, summary);
  std::unique_ptr<LogReader> reader;
  std::int64_t current = 0;
  const RecordSink emit = [&](UsageRecord&& record) { writer.store(std::move(record), current); };
  const RefusalSink refuse = [&](Refusal&& refusal) { summary.refused.push_back(std::move(refusal)); };

  // Whether every line with text among the first is refused: then the file is of another kind.
  std::int64_t first_with_text = 0, first_refused = 0;
  auto of_another_kind = [&] { return first_with_text > 0 && first_refused == first_with_text; };

  std::string line;
  while (std::getline(in, line)) {
    current = ++summary.lines_read;
    if (!reader) reader = make_reader(db, options, line);
    const std::size_t refusals_before = summary.refused.size();
    reader->line(line, current, emit, refuse);
    if (current > kLinesToRecogniseAKind) continue;
    if (!blank(line)) ++first_with_text;
    if (summary.refused.size() > refusals_before) ++first_refused;
    if (current == kLinesToRecogniseAKind && of_another_kind()) break;
  }
  if (summary.lines_read <= kLinesToRecogniseAKind && of_another_kind()) {
    writer.commit();
    summary.file_refused = "this is not " + std::string(entry_of(options.kind).log) + ": its first " +
                           std::to_string(first_with_text) + " lines were all refused";
    return summary;
  }
  if (reader) reader->finish(emit, refuse);
  writer.commit();
  return summary;
}

void print_summary(std::ostream& out, const UsageImportSummary& summary, std::size_t listed) {
  if (!summary.file_refused.empty()) out << "The file was stopped: " << summary.file_refused << ".\n";
  out << "Lines read: " << summary.lines_read << "\n"
      << "Records stored: " << summary.stored << "\n"
      << "Records already there: " << summary.already_there << "\n"
      << "Records stored without a person (unassigned): " << summary.unassigned << "\n"
      << "Lines refused: " << summary.refused.size() << "\n";
  for (std::size_t i = 0; i < summary.refused.size() && i < listed; ++i)
    out << "  line " << summary.refused[i].line << ": " << summary.refused[i].reason << "\n";
  if (summary.refused.size() > listed) out << "  ... and " << summary.refused.size() - listed << " more\n";
}

}  // namespace corvane::collect
