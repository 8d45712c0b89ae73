// The application's manifest: identity, the main window and its icon, the embedded page and the
// window's permissions, assembled from constants the build generates from manifest/.
#pragma once

#include "platform/shell/context.h"

namespace manifest {

using AppManifest = shell::Context;

// Every part is fixed at build time, so building it cannot fail.
AppManifest build_app_manifest();

}  // namespace manifest
