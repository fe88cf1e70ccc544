#include "host/context.h"

#include <cctype>

#include "host/encoding.h"

namespace corvane::host {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

Form Form::parse(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    // Browsers post forms in the page's character set, which is Windows-1252.
    fields.emplace_back(cp1252_to_utf8(percent_decode(name, true)),
                        cp1252_to_utf8(percent_decode(value, true)));
  }
  return Form(std::move(fields));
}

std::string Form::operator()(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (same_name(key, name)) return value;
  }
  return {};
}

bool Form::has(std::string_view name) const {
  for (const auto& field : fields_) {
    if (same_name(field.first, name)) return true;
  }
  return false;
}

data::Db& Context::db() {
  if (!lease_) {
    if (services.database == nullptr) {
      if (services.database_error) throw *services.database_error;
      throw data::DbError(-1, "Corvane", "No database has been configured for this server.");
    }
    lease_.emplace(services.database->lease());
  }
  return **lease_;
}

}  // namespace corvane::host
