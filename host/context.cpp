#include "host/context.h"

#include <cctype>
#include <cstdint>

#include "data/text.h"
#include "host/encoding.h"

namespace corvane::host {
namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string decode_posted_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find("&#", i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    std::size_t j = amp + 2;
    std::uint32_t cp = 0;
    while (j < text.size() && j - amp < 10 && text[j] >= '0' && text[j] <= '9') cp = cp * 10 + (text[j++] - '0');
    const bool digits = j > amp + 2;
    const bool valid = cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (digits && j < text.size() && text[j] == ';' && valid) {
      append_code_point(out, cp);
      i = j + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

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
    // Browsers post forms in the page's character set, which is Windows-1252, and send a
    // character it lacks as a numeric reference.
    fields.emplace_back(decode_posted_references(cp1252_to_utf8(percent_decode(name, true))),
                        decode_posted_references(cp1252_to_utf8(percent_decode(value, true))));
  }
  return Form(std::move(fields));
}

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

data::Db& Context::db() {
  if (!lease_) {
    data::Database* database = services.database;
    if (database == nullptr && services.source != nullptr) database = services.source->get();
    if (database == nullptr) {
      if (services.source != nullptr) {
        if (auto error = services.source->error()) throw *error;
      }
      throw data::DbError(-1, "Corvane", "No database has been configured for this server.");
    }
    lease_.emplace(database->lease());
  }
  return **lease_;
}

}  // namespace corvane::host
