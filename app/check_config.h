#pragma once

// "corvane check-config": the settings the program will use, where each comes from, and the
// values it cannot use, before a server is started with them.

#include <filesystem>
#include <ostream>

namespace corvane::app {

// Prints every setting the program reads as "Section.Name = value (source)" to `out`, with
// secrets masked, and a line on `problems` for each unusable value (judged by the parser its
// reader uses) and for each name in the file that is not a setting; then tries the database,
// whose silence is only a warning (the server starts without it and keeps trying). Gives
// the exit status: 0 when every value is usable, 1 otherwise.
int check_config(const std::filesystem::path& config_file, std::ostream& out, std::ostream& problems);

// "corvane check-config --readme README.md": rewrites the README's configuration block (the
// fenced block under "## Configuration") from the catalogue of settings, which a test compares
// it with. Gives 0, or 1 with a line on `problems` when the file has no such block.
int write_readme_block(const std::filesystem::path& readme, std::ostream& problems);

}  // namespace corvane::app
