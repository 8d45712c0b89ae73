// Chooses and builds the active product source from the environment, once at start-up.
#pragma once

#include <optional>
#include <string_view>

#include "products/provider.h"

namespace products {

// Reads the environment and builds the state. A failure writes its message to standard error
// and ends the process with exit code 101; it never returns one.
AppState build_app_state();

// A start-up setting as the sources read it: unset, and a value that is not valid UTF-8, are
// both "no value".
std::optional<std::string_view> read_environment_text(const char* name);

// Writes "<step>: <diagnostic>" to standard error and ends the process with exit code 101.
[[noreturn]] void exit_start_up_failure(std::string_view step, std::string_view diagnostic);

}  // namespace products
