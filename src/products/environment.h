// The start-up settings as the product sources read them from the environment, and the way a
// start-up step that cannot go on ends the process.
#pragma once

#include <optional>
#include <string_view>

namespace products {

// A start-up setting as the sources read it: unset, and a value that is not valid UTF-8, are
// both "no value".
std::optional<std::string_view> read_environment_text(const char* name);

// Writes "<step>: <diagnostic>" to standard error and ends the process with exit code 101.
[[noreturn]] void exit_start_up_failure(std::string_view step, std::string_view diagnostic);

}  // namespace products
