/*
 * Maps request paths to embedded assets and file names to content types. resolve_asset tries a
 * fixed list of candidate keys in order against the provider and tags the first hit with
 * content_type_for. That function matches the extension after the last dot of the last path
 * segment against a small table, ignoring ASCII case.
 */
#include "platform/shell/asset_lookup.h"

#include <array>
#include <utility>

#include "platform/text/ascii.h"

namespace shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> CONTENT_TYPES = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    // A module script only runs when served with a JavaScript type.
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view content_type_for(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    const std::size_t dot = key.rfind('.');
    // A dot before the last slash, as in "/v1.2/readme", belongs to a folder name, so the key has
    // no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string_view extension = key.substr(dot + 1);
    // Linear scan over the table; "PNG" matches "png" through ASCII case folding.
    for (const auto& [known, type] : CONTENT_TYPES)
        if (text::same_ignoring_ascii_case(extension, known)) return type;
    return "application/octet-stream";
}

std::optional<ResolvedAsset> resolve_asset(const AssetProvider& assets, std::string_view path) {
    std::string_view folder = path;
    // Drops one trailing slash, so "/docs/" tries "/docs/index.html" rather than
    // "/docs//index.html".
    if (folder.ends_with('/')) folder.remove_suffix(1);
    const std::array<std::string, 4> candidates = {
        std::string(path),
        std::string(path) + ".html",
        std::string(folder) + "/index.html",
        "/index.html",
    };
    // The order matters: "/about" tries "/about", then "/about.html", then "/about/index.html",
    // and finally falls back to "/index.html".
    for (const std::string& key : candidates) {
        if (auto bytes = assets.get(key))
            return ResolvedAsset{key, std::move(*bytes), content_type_for(key)};
    }
    return std::nullopt;
}

}  // namespace shell
