/*
 * Tests how shell::resolve_asset turns a request path into an entry, first against a fake provider
 * whose bytes equal each key, so the answering entry can be seen, then against the embedded
 * application assets. The last test checks that content_type_for picks a type from the file
 * extension.
 */
#include "platform/shell/asset_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "fixture.h"

namespace {

// Serves each key's own name as its bytes, so a test sees which entry answered.
class NamedAssets : public shell::AssetProvider {
  public:
    explicit NamedAssets(std::vector<std::string> keys) : keys_(std::move(keys)) {}

    // Only keys listed exactly match, and the bytes returned are the key's own characters.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        if (std::ranges::find(keys_, key) == keys_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(key.begin(), key.end());
    }
    // Hashes and listing stay empty, so these tests depend on get alone.
    std::vector<Entry> iter() const override { return {}; }
    std::vector<shell::CspHash> csp_hashes(std::string_view) const override { return {}; }

  private:
    std::vector<std::string> keys_;
};

struct LookupCase {
    const char* path;
    const char* key;
};

// The expected keys follow from the listed entries. "/about" has no entry, so "/about.html"
// answers. "/docs" exists and wins over "/docs/index.html". "/both" has both forms, and the
// ".html" form wins. Matching is case-sensitive, so "/ABOUT" and "/App.js" fall through to
// "/index.html", as do "" and unknown paths.
TEST(ResolveAsset, TriesThePathThenHtmlThenIndexThenTheStartDocument) {
    const NamedAssets assets({"/docs", "/docs/index.html", "/about.html", "/guide/index.html",
                              "/both.html", "/both/index.html", "/index.html", "/app.js"});
    const LookupCase cases[] = {
        {"/index.html", "/index.html"},
        {"/app.js", "/app.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs"},
        {"/docs/", "/docs/index.html"},
        {"/guide", "/guide/index.html"},
        {"/both", "/both.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/made/up/page", "/index.html"},
        {"/ABOUT", "/index.html"},
        {"/App.js", "/index.html"},
    };
    for (const auto& [path, key] : cases) {
        SCOPED_TRACE(path);
        const auto asset = shell::resolve_asset(assets, path);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->key, key);
        // Comparing the bytes as well shows that the content came from the entry named in key.
        EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), key);
    }
}

TEST(ResolveAsset, GivesNothingWithoutAStartDocument) {
    const NamedAssets assets({"/app.js"});
    // Without "/index.html" an unmatched path yields nothing, while an exact key still resolves.
    EXPECT_FALSE(shell::resolve_asset(assets, "/made/up/page").has_value());
    EXPECT_TRUE(shell::resolve_asset(assets, "/app.js").has_value());
}

TEST(ResolveAsset, ServesTheEmbeddedStartDocumentForAPathWithoutEntry) {
    const auto& assets = *manifest_test::app_manifest().assets;
    // "/INDEX.HTML" differs from the start document only in case, yet it still resolves to it, and
    // only through the fallback.
    for (const char* path : {"/made/up/page", "/INDEX.HTML", "/"}) {
        SCOPED_TRACE(path);
        const auto asset = shell::resolve_asset(assets, path);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->key, "/index.html");
        EXPECT_EQ(asset->content_type, "text/html");
        EXPECT_EQ(asset->bytes, manifest_test::read_file(KTS_DIST_DIR "/index.html"));
    }
}

TEST(ResolveAsset, ServesEachEmbeddedFileWithTheTypeOfItsKind) {
    const auto& assets = *manifest_test::app_manifest().assets;
    for (const auto& entry : assets.iter()) {
        SCOPED_TRACE(entry.key);
        const auto asset = shell::resolve_asset(assets, entry.key);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->key, entry.key);
        EXPECT_EQ(asset->content_type, shell::content_type_for(entry.key));
        // Every embedded file must have a known kind, not the generic fallback type.
        EXPECT_NE(asset->content_type, "application/octet-stream");
    }
}

// The comparison ignores case ("/LOGO.SVG"). Only the last extension counts, so ".tar.gz" gets the
// generic type, and a dot in a directory name ("/dir.d/file") is not an extension.
TEST(ContentType, FollowsTheFileKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-BTcRiBtZ.js", "text/javascript"},
        {"/assets/chunk.mjs", "text/javascript"},
        {"/assets/index-H-lPTRVF.css", "text/css"},
        {"/favicon.svg", "image/svg+xml"},
        {"/LOGO.SVG", "image/svg+xml"},
        {"/image.png", "image/png"},
        {"/photo.jpeg", "image/jpeg"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/data.json", "application/json"},
        {"/fonts/a.woff2", "font/woff2"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(shell::content_type_for(key), type);
    }
}

}  // namespace
