/*
 * Turns a posted body and a request target into the fields of a Request, answers case-insensitive
 * lookups on the posted fields, and finds the database a handler works on. Context::database
 * prefers the fixed database of the services, then the source's. Context::db leases one connection
 * from that pool and keeps it in the context, so every later call within the request reuses it.
 */
#include "host/context.h"

#include "data/text.h"
#include "host/encoding.h"

namespace corvane::host {

Form Form::parse(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  // Pairs are split at '&' and empty pairs are skipped; a pair with no '=' gets an empty value, so
  // "a=1&&b" yields ("a","1") and ("b","").
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // Browsers post forms in the page's character set, which is Windows-1252, and send a
    // character it lacks as a numeric reference.
    fields.emplace_back(decode_posted_references(cp1252_to_utf8(percent_decode(name, true))),
                        decode_posted_references(cp1252_to_utf8(percent_decode(value, true))));
  }
  return Form(std::move(fields));
}

// WCE is always the last parameter, so everything after "WCE=" belongs to the event, '&'
// included.
void parse_target(std::string_view target, Request& request) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return;
  // Only the query after the first '?' is read; "?WCI=X&WCE=a&b" sets item "X" and event "a&b".
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    if (query.starts_with("WCE=")) {
      request.event = decode_url_text(query.substr(4), true);
      return;
    }
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.starts_with("WCI=")) request.item = decode_url_text(pair.substr(4), true);
  }
}

// The first field of a name wins, so a later duplicate of it is never returned.
std::string Form::operator()(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (data::same_text(key, name)) return value;
  }
  return {};
}

bool Form::has(std::string_view name) const {
  for (const auto& field : fields_) {
    if (data::same_text(field.first, name)) return true;
  }
  return false;
}

data::Database& Context::database() {
  data::Database* database = services.database;
  // A fixed database is used as it is; only without one is the source asked, and it may still
  // return null.
  if (database == nullptr && services.source != nullptr) database = services.source->get();
  if (database == nullptr) {
    if (services.source != nullptr) {
      // The source's own error is thrown, so the page shows why the open failed rather than the
      // generic text.
      if (auto error = services.source->error()) throw *error;
    }
    throw data::DbError(-1, "Corvane", "No database has been configured for this server.");
  }
  return *database;
}

data::Db& Context::db() {
  // The lease is taken once; later calls return the same connection.
  if (!lease_) lease_.emplace(database().lease());
  return **lease_;
}

}  // namespace corvane::host
