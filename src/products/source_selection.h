// Chooses and builds the active product source from the environment, once at start-up.
#pragma once

#include "products/provider.h"

namespace products {

// Reads the environment and builds the state. A failure writes its message to standard error
// and ends the process with exit code 101; it never returns one.
AppState build_app_state();

}  // namespace products
