#include "settings/countries.h"

#include <algorithm>

namespace corvane::settings {

// The list is short and kept in page order rather than code order, so a linear search is
// both the simplest and fast enough.
const Country* find_country(std::string_view code) {
  const auto it = std::ranges::find(kCountries, code, &Country::code);
  return it == std::end(kCountries) ? nullptr : &*it;
}

}  // namespace corvane::settings
