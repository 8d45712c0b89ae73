// The life of the process: the application state, the shell, the command router and the
// manifest brought up in their fixed order, then the window's event loop until it closes.
#pragma once

#include "manifest/app_manifest.h"

namespace app {

// Never returns: exits with the event loop's code when the window closes, or with 101 when a
// start-up step fails.
[[noreturn]] void run();

// The body of the manifest thread.
manifest::AppManifest manifest_thread_entry();

}  // namespace app
