/*
 * Builds the shell context the window starts from, filling each field from the build-generated
 * constants and pointing its assets at one embedded asset provider.
 */
#include "manifest/app_manifest.h"

#include "manifest/embedded_assets.h"
#include "manifest/generated.h"
#include "manifest/window_icon.h"

namespace manifest {

AppManifest build_app_manifest() {
    // The shell keeps a pointer for the whole run, so the provider outlives every manifest.
    static const EmbeddedAssets assets(generated::asset_table);

    AppManifest manifest;
    manifest.identity = generated::identity();
    manifest.windows = generated::windows();
    manifest.dev.dev_url = generated::dev_url();
    manifest.dev.frontend_dist = generated::frontend_dist();
    manifest.bundle_icons = generated::bundle_icons();
    manifest.csp = generated::csp();
    manifest.dev_csp = generated::dev_csp();
    manifest.plugins = generated::plugins();
    // Every call hands out the same address, since assets is a function-local static constructed
    // on the first call only.
    manifest.assets = &assets;
    manifest.package = generated::package_info();
    manifest.permission_manifests = generated::permission_manifests();
    manifest.grant = generated::resolved_grant();
    manifest.default_window_icon = default_window_icon();
    return manifest;
}

}  // namespace manifest
