#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/database.h"

namespace corvane::data {

struct DemoOptions {
  int persons = 200;
  int days = 400;
  std::uint64_t seed = 1;
  // Outgoing and incoming calls of an average person on a working day; the other record
  // types scale with it.
  double calls_per_day = 8.0;
  // The first this many users of the returned list who have usage records (the ones a
  // newcomer signs on as) have a busy day today: twenty or more calls of every kind the
  // Dashboard tells apart, between the start of the day and now.
  int busy_users = 5;
  // The moment the data is made for; now when not given. Tests fix it to get the same rows.
  std::optional<DateTime> now;
  // Deletes every row of the catalogue's tables first; otherwise a database that already
  // holds persons is refused.
  bool replace = false;
};

struct DemoUser {
  std::string logon_name;
  std::string password;
  std::string common_name;
  std::string kind;  // "administrator", "user", "guest", ... with notes such as "locked out"
};

// Creates the schema when needed and fills a demonstration organisation: the organisation
// hierarchy, persons of every directory kind, profiles, job servers, usage records of the six
// kinds over the last `days` days, report tasks with their schedules, and report files under
// app_folder/WebRpts. The first persons' tasks fall due once at the data's moment: a runner
// then makes their reports (demo-data runs one at once), and their folders get no made-up
// files. Nothing is stamped after that moment. The same seed and moment give the same rows
// (password hashes aside, which are salted). Returns the persons who can sign on, with their
// generated passwords.
std::vector<DemoUser> make_demo_data(Db& db, const DemoOptions& options,
                                     const std::filesystem::path& app_folder);

}  // namespace corvane::data
