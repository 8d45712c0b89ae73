// The manifest's sections as the build generates them from manifest/, the shell's permission
// lists and the page build. Defined only in generated sources; build_app_manifest assembles them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest/embedded_assets.h"
#include "platform/shell/context.h"

namespace manifest::generated {

// From the application configuration (manifest/deskshell.conf.json).
shell::Identity identity();
std::vector<shell::WindowConfig> windows();
std::string dev_url();
std::string frontend_dist();
std::vector<std::string> bundle_icons();
std::optional<std::string> csp();
std::optional<std::string> dev_csp();
std::map<std::string, std::string> plugins();

// From manifest/package-info.json, the version already parsed.
shell::PackageInfo package_info();

// From the permission lists and the capabilities, the grant resolved.
std::map<std::string, shell::PermissionManifest> permission_manifests();
shell::ResolvedGrant resolved_grant();

// From the page build folder.
extern const AssetTable asset_table;

}  // namespace manifest::generated
