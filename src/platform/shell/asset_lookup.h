// How the custom scheme finds the embedded asset for a request path, and the content type it is
// served with. Free of GTK, so the rules can be tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/context.h"

namespace shell {

struct ResolvedAsset {
    std::string key;                  // the entry that answered, such as "/index.html"
    std::vector<std::uint8_t> bytes;  // decompressed
    std::string_view content_type;
};

// The first entry among: the path itself, the path + ".html", the path + "/index.html" (a
// trailing "/" of the path not doubled), "/index.html". Nothing only when the start document is
// missing too. Keys compare exactly, letter case included.
std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view path);

// The content type of a key's file kind, told by its extension; "application/octet-stream"
// for a kind not listed.
std::string_view content_type_for(std::string_view key);

}  // namespace shell
