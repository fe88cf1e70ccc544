#pragma once

// Calls for the dashboard tests: a row builder, a seeded day of mixed calls, and the
// figures of a day worked out here from the rows themselves, without SQL.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dashboard/queries.h"
#include "data/database.h"
#include "data/datetime.h"

namespace corvane::dashboard::testing {

inline const std::string kOrganisation = "{0A000000-0000-0000-0000-000000000001}";
inline const std::string kOtherOrganisation = "{0A000000-0000-0000-0000-000000000002}";
inline const std::string kPerson = "{0B000000-0000-0000-0000-000000000001}";
inline const std::string kOtherPerson = "{0B000000-0000-0000-0000-000000000002}";

struct Call {
  std::string organisation = kOrganisation;
  std::string person = kPerson;
  data::DateTime when;
  int direction = 1;
  int internal = 1;
  int answer = 2;
  std::optional<int> ring_time = 5;
  std::optional<int> category = 3;
  std::string number = "0123456789";
  std::string description = "Contact";
  std::string destination_zone = "Zone";
  std::string originating_zone = "Origin";
  std::optional<int> duration = 60;
  std::optional<double> cost = 0.5;
};

// Inserts the calls in order, so [Row ID] follows the order of the vector.
void insert_calls(data::Db& db, const std::vector<Call>& calls);

// Fifty-odd calls of kPerson on the day (every direction, status, band and category, repeated
// numbers, a few NULLs), and calls that must not count: the person's calls just outside the
// day, another person's calls and the same person in another organisation.
std::vector<Call> mixed_day(const data::DateTime& day, std::uint64_t seed);

// The figures of the calls of kPerson in kOrganisation from `from` on and before `until`,
// computed from the rows.
DashboardFigures expected_figures(const std::vector<Call>& calls, const data::DateTime& from,
                                  const std::optional<data::DateTime>& until);

}  // namespace corvane::dashboard::testing
