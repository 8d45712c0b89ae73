/*
 * Checks the generated embedded asset table against the page build folder under KTS_DIST_DIR: that
 * it has the same keys and bytes, that each entry is one brotli stream, the layout of the start
 * document, the size of the perfect hash table, and the CSP hash sources. The OneEntryTable
 * fixture builds a one-slot table by hand to test how EmbeddedAssets decompresses entries and
 * combines global hashes with a document's own.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "fixture.h"
#include "manifest/embedded_assets.h"
#include "manifest/generated.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The page build folder the set was generated from, by key.
std::map<std::string, Bytes> page_build() {
    std::map<std::string, Bytes> files;
    // Keys are "/" plus the path relative to the build folder with forward slashes:
    // KTS_DIST_DIR/assets/a.js becomes "/assets/a.js". The map keeps them sorted.
    for (const auto& entry : fs::recursive_directory_iterator(KTS_DIST_DIR))
        if (entry.is_regular_file())
            files["/" + entry.path().lexically_relative(KTS_DIST_DIR).generic_string()] =
                manifest_test::read_file(entry.path());
    return files;
}

const shell::AssetProvider& assets() {
    return *manifest_test::app_manifest().assets;
}

Bytes compress(const Bytes& plain) {
    // The buffer holds brotli's worst case plus 16 spare bytes. size goes in as the capacity and
    // comes back as the compressed length, which the resize then keeps.
    Bytes stored(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    std::size_t size = stored.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      plain.data(), &size, stored.data()));
    stored.resize(size);
    return stored;
}

std::string sha256_hash_source(const Bytes& plain) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(plain.data(), plain.size(), digest);
    // The base64 of a 32-byte digest is 44 characters, and EVP_EncodeBlock adds a terminating NUL,
    // giving 45.
    unsigned char base64[45];
    const int length = EVP_EncodeBlock(base64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

TEST(EmbeddedAssets, HoldsEveryFileOfThePageBuildUnderItsPath) {
    std::vector<std::string> keys;
    for (const auto& entry : assets().iter()) keys.emplace_back(entry.key);
    std::ranges::sort(keys);
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : page_build()) expected.push_back(key);
    // Both lists are sorted, so equality means the same set of keys with none missing and none
    // extra.
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(std::ranges::binary_search(keys, "/index.html"));
}

// The whole tag of the start document that names `key` in quotes; empty when none does.
std::string tag_naming(const std::string& document, const std::string& key) {
    // The key is searched for with its surrounding quotes, then the search backs up to the tag's
    // '<' and runs forward to its '>'. For `<link href="/a.svg" />` and "/a.svg" it returns the
    // whole tag.
    const std::size_t at = document.find('"' + key + '"');
    if (at == std::string::npos) return {};
    const std::size_t open = document.rfind('<', at);
    return document.substr(open, document.find('>', at) + 1 - open);
}

TEST(EmbeddedAssets, HoldTheStartDocumentItsScriptStyleSheetAndTwoImages) {
    std::vector<std::string> scripts, style_sheets, images;
    for (const auto& entry : assets().iter()) {
        const std::string key(entry.key);
        if (key.starts_with("/assets/index-") && key.ends_with(".js")) scripts.push_back(key);
        if (key.starts_with("/assets/index-") && key.ends_with(".css")) style_sheets.push_back(key);
        // rfind('/') == 0 means the only slash is the leading one, so only top-level SVG files
        // count as images.
        if (key.rfind('/') == 0 && key.ends_with(".svg")) images.push_back(key);
    }
    // Five entries: the start document, one script, one style sheet and two images.
    ASSERT_EQ(assets().iter().size(), 5u);
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(style_sheets.size(), 1u);
    ASSERT_EQ(images.size(), 2u);
    const auto start = assets().get("/index.html");
    ASSERT_TRUE(start.has_value());
    const std::string document(start->begin(), start->end());

    EXPECT_TRUE(document.starts_with("<!doctype html>\n<html lang=\"en\">")) << document;
    EXPECT_EQ(tag_naming(document, scripts[0]),
              "<script type=\"module\" crossorigin src=\"" + scripts[0] + "\">");
    EXPECT_EQ(tag_naming(document, style_sheets[0]),
              "<link rel=\"stylesheet\" crossorigin href=\"" + style_sheets[0] + "\">");
    // One image is the favicon; the other is named by no document.
    const bool first_is_favicon = !tag_naming(document, images[0]).empty();
    const std::string& favicon = images[first_is_favicon ? 0 : 1];
    EXPECT_EQ(tag_naming(document, favicon),
              "<link rel=\"icon\" type=\"image/svg+xml\" href=\"" + favicon + "\" />");
    EXPECT_EQ(tag_naming(document, images[first_is_favicon ? 1 : 0]), "");

    // The head in its order, then a body with nothing but the element the page renders into.
    const std::size_t body = document.find("<body>") + 6;
    const std::size_t body_start = document.find_first_not_of(" \n", body);
    // The search starts just before "</body>", so trailing spaces and newlines inside the body are
    // trimmed.
    const std::size_t body_end = document.find_last_not_of(" \n", document.find("</body>") - 1);
    EXPECT_EQ(document.substr(body_start, body_end + 1 - body_start), "<div id=\"root\"></div>");
    const std::string in_order[] = {
        "<meta charset=\"UTF-8\" />",
        tag_naming(document, favicon),
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
        "<title>",
        tag_naming(document, scripts[0]),
        tag_naming(document, style_sheets[0]),
        "</head>",
        "<body>",
    };
    std::size_t at = 0;
    for (const std::string& part : in_order) {
        SCOPED_TRACE(part);
        // Each search starts at the previous match, so the parts must appear in this order.
        at = document.find(part, at);
        ASSERT_NE(at, std::string::npos);
    }
    EXPECT_EQ(document.find("<style"), std::string::npos);
    // The first and last "<script" match only when the document has exactly one script tag.
    EXPECT_EQ(document.find("<script"), document.rfind("<script"));
}

TEST(EmbeddedAssets, SitInAPerfectHashTableOfOneDisplacementPair) {
    const manifest::AssetTable& table = manifest::generated::asset_table;
    // One slot per embedded entry, all placed with a single displacement pair, and no document has
    // hashes of its own.
    EXPECT_EQ(table.slots.size(), 5u);
    EXPECT_EQ(table.displacements.size(), 1u);
    EXPECT_TRUE(table.document_hashes.empty());
}

TEST(EmbeddedAssets, ServesEachFileWithItsOwnBytes) {
    for (const auto& [key, bytes] : page_build()) {
        SCOPED_TRACE(key);
        const auto served = assets().get(key);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->size(), bytes.size());
        EXPECT_EQ(*served, bytes);
    }
}

TEST(EmbeddedAssets, StoresEachEntryAsOneBrotliStream) {
    const auto files = page_build();
    for (const auto& entry : assets().iter()) {
        SCOPED_TRACE(entry.key);
        // Each stored entry must decompress, as a whole, to the file's bytes.
        const auto plain = manifest::decompress(entry.stored);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, files.at(std::string(entry.key)));
    }
}

TEST(EmbeddedAssets, FindsAnEntryOnlyByItsExactKey) {
    // Variants in case, leading slash, trailing space, extension or trailing slash, as well as ""
    // and "/", must all miss.
    for (const char* key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html ",
                            "/index.htm", "/index.html/", "", "/"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(assets().get(key).has_value());
    }
}

TEST(EmbeddedAssets, ListsTheScriptHashAsTheOneGlobalHash) {
    const auto files = page_build();
    const auto script =
        std::ranges::find_if(files, [](const auto& f) { return f.first.ends_with(".js"); });
    ASSERT_NE(script, files.end());
    const auto served = assets().get(script->first);
    ASSERT_TRUE(served.has_value());

    const auto hashes = assets().csp_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, shell::CspHash::Kind::Script);
    EXPECT_EQ(hashes[0].text, sha256_hash_source(*served));
    // 53 is 8 for "'sha256-", 44 for the base64 digest and 1 for the closing quote.
    EXPECT_EQ(hashes[0].text.size(), 53u);
    EXPECT_TRUE(hashes[0].text.starts_with("'sha256-"));
    EXPECT_TRUE(hashes[0].text.ends_with("='"));
}

// Every key is asked, including ones that are not documents, and each must get exactly the global
// list.
TEST(EmbeddedAssets, GivesEveryDocumentJustTheGlobalHashes) {
    const auto global = assets().csp_hashes("/index.html");
    for (const auto& entry : assets().iter()) {
        const auto hashes = assets().csp_hashes(entry.key);
        ASSERT_EQ(hashes.size(), global.size());
        for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].text, global[i].text);
    }
}

// A one-slot table puts any key in slot 0, so its entry can be any bytes at all.
class OneEntryTable : public ::testing::Test {
  protected:
    // The table refers to the fixture's arrays, so it is usable only while the fixture lives, and
    // each call replaces the one slot's contents.
    manifest::AssetTable table_with(std::span<const std::uint8_t> stored) {
        slot_[0] = {"/index.html", stored};
        return {0, displacement_, slot_, global_, documents_};
    }

    manifest::Displacement displacement_[1] = {{0, 0}};
    manifest::StoredAsset slot_[1] = {};
    const manifest::HashSource global_[1] = {{shell::CspHash::Kind::Script, "'sha256-global'"}};
    const manifest::HashSource own_[1] = {{shell::CspHash::Kind::Style, "'sha256-own'"}};
    // Only "/index.html" has a document entry, with a Style hash of its own after the global
    // Script hash.
    const manifest::DocumentHashes documents_[1] = {{"/index.html", own_}};
};

TEST_F(OneEntryTable, GrowsTheBufferPastTheStoredLength) {
    // One MiB of the repeating values 0 to 6 compresses to under 1% of its size, so decompression
    // must grow its buffer far beyond the stored length.
    Bytes plain(1 << 20);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i % 7);
    const Bytes stored = compress(plain);
    ASSERT_LT(stored.size() * 100, plain.size());
    const auto table = table_with(stored);
    const manifest::EmbeddedAssets assets(table);
    EXPECT_EQ(assets.get("/index.html"), plain);
    EXPECT_FALSE(assets.get("/other.html").has_value());
}

TEST_F(OneEntryTable, GivesNothingForAnEntryThatDoesNotDecompress) {
    const Bytes plain(5000, 'x');
    const Bytes stream = compress(plain);
    // Half a stream is cut short, and a stream with one extra byte after it is not a single exact
    // stream; both must fail, like non-brotli bytes and empty input.
    Bytes truncated(stream.begin(), stream.begin() + stream.size() / 2);
    Bytes trailing = stream;
    trailing.push_back(0);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated", truncated},
        {"followed by another byte", trailing},
        {"not brotli", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"empty", {}},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        const auto table = table_with(stored);
        EXPECT_FALSE(manifest::EmbeddedAssets(table).get("/index.html").has_value());
    }
}

TEST_F(OneEntryTable, GivesADocumentTheGlobalHashesThenItsOwn) {
    const Bytes stored = compress(Bytes{'<', 'p', '>'});
    const auto table = table_with(stored);
    const manifest::EmbeddedAssets assets(table);
    const auto texts = [&](std::string_view key) {
        std::vector<std::string> out;
        for (const auto& hash : assets.csp_hashes(key)) out.push_back(hash.text);
        return out;
    };
    // A document with its own hashes gets the global ones first; any other key gets only the
    // global ones.
    EXPECT_EQ(texts("/index.html"), (std::vector<std::string>{"'sha256-global'", "'sha256-own'"}));
    EXPECT_EQ(texts("/other.html"), (std::vector<std::string>{"'sha256-global'"}));
}

}  // namespace
