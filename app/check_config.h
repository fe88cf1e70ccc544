#pragma once

// "corvane check-config": the settings the program will use, where each comes from, and the
// values it cannot use, before a server is started with them.

#include <filesystem>
#include <ostream>

namespace corvane::app {

// Prints every setting the program reads as "Section.Name = value (source)" to `out`, with
// secrets masked, and a line on `problems` for each unusable value; then tries the database,
// whose silence is only a warning (the server starts without it and keeps trying). Gives
// the exit status: 0 when every value is usable, 1 otherwise.
int check_config(const std::filesystem::path& config_file, std::ostream& out, std::ostream& problems);

}  // namespace corvane::app
