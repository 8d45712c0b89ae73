// The program's one command handler: starts the page command a request names.
#pragma once

#include "platform/shell/invoke.h"

namespace app {

// Starts the matching command task on the run time and gives true; gives false for a name that
// matches no command, so the shell rejects the call.
bool route_command(shell::InvokeRequest request);

}  // namespace app
