// Build-time generator of the embedded asset set: compresses every file of the page build folder
// into one brotli stream, lists the SHA-256 hash-source of each script, and lays the entries out
// in a perfect-hash table whose hash key it searches until no two keys collide.
//
//   kts_assetgen <page build folder> <generated C++ source>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/perfect_hash.h"

namespace fs = std::filesystem;

namespace {

// key is "/" followed by the path relative to the folder, with forward slashes; stored holds the
// brotli bytes; script_hash is set only for scripts.
struct Asset {
    std::string key;
    std::vector<std::uint8_t> stored;
    std::optional<std::string> script_hash;
};

// displacements holds one pair per bucket, indexed by bucket number; hash_key is the seed that
// placed every key.
struct Table {
    std::uint64_t hash_key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::size_t> slots;  // index into the assets, by slot
};

// Module scripts are what a hash-based policy would have to name.
bool is_script(const std::string& key) {
    // The suffix check is case-sensitive, so ".JS" does not count as a script.
    return key.ends_with(".js") || key.ends_with(".mjs");
}

// An empty file yields an empty vector, not an error.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("cannot read " + path.string());
    return bytes;
}

std::expected<std::vector<std::uint8_t>, std::string> compress(
    const std::vector<std::uint8_t>& plain, const std::string& key) {
    // The buffer is sized for brotli's worst case plus 16 spare bytes; size is passed in as the
    // capacity and comes back as the length written.
    std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    std::size_t size = stored.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               plain.size(), plain.data(), &size, stored.data()))
        return std::unexpected("cannot compress " + key);
    stored.resize(size);
    return stored;
}

// "'sha256-" + standard Base64 of the digest + "'", the CSP hash-source form.
std::string hash_source(const std::vector<std::uint8_t>& plain) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(plain.data(), plain.size(), digest);
    // Base64 takes 4 characters per 3 bytes, rounded up: 32 digest bytes need 4 * 11 = 44
    // characters, plus the NUL that EVP_EncodeBlock writes.
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    // The returned length excludes the NUL, and the encoding has no line breaks.
    const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

std::expected<std::vector<Asset>, std::string> read_assets(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return std::unexpected(folder.string() + " is not a folder");
    std::vector<fs::path> files;
    // The error_code forms never throw; the loop stops at the first error, which is reported after
    // it.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) return std::unexpected("cannot list " + folder.string() + ": " + error.message());
    // Sorting makes the asset order, and so the generated source, independent of the order the
    // folder lists its entries in.
    std::ranges::sort(files);

    std::vector<Asset> assets;
    for (const fs::path& file : files) {
        Asset asset;
        // For example, folder "dist" and file "dist/js/app.js" give the key "/js/app.js".
        asset.key = "/" + file.lexically_relative(folder).generic_string();
        auto plain = read_file(file);
        if (!plain) return std::unexpected(plain.error());
        auto stored = compress(*plain, asset.key);
        if (!stored) return std::unexpected(stored.error());
        asset.stored = std::move(*stored);
        // The hash is taken over the plain bytes, not the compressed ones.
        if (is_script(asset.key)) asset.script_hash = hash_source(*plain);
        assets.push_back(std::move(asset));
    }
    // Only a top-level index.html matches, because the key must be exactly "/index.html".
    if (std::ranges::none_of(assets, [](const Asset& a) { return a.key == "/index.html"; }))
        return std::unexpected(folder.string() + " has no index.html, the start document");
    return assets;
}

// Places one bucket under the first pair (d1, d2) that sends all its keys to free, distinct
// slots. Both run over 0..n-1: larger values repeat the same slots modulo n.
std::optional<std::pair<std::uint32_t, std::uint32_t>> place_bucket(
    const std::vector<manifest::KeyHashes>& hashes, const std::vector<std::size_t>& bucket,
    std::vector<std::optional<std::size_t>>& slots) {
    // There are as many slots as assets, so the table has no empty slot, and up to n * n pairs are
    // tried.
    const auto n = static_cast<std::uint32_t>(slots.size());
    std::vector<std::uint32_t> chosen;
    for (std::uint32_t d1 = 0; d1 < n; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n; ++d2) {
            chosen.clear();
            for (std::size_t key : bucket) {
                const std::uint32_t slot = manifest::displaced_slot(hashes[key], d1, d2, n);
                // A break leaves chosen shorter than the bucket, which the size check below
                // catches; slots are written only once a whole bucket fits, so a failed pair
                // leaves them untouched.
                if (slots[slot] || std::ranges::find(chosen, slot) != chosen.end()) break;
                chosen.push_back(slot);
            }
            if (chosen.size() != bucket.size()) continue;
            // chosen[i] was computed for bucket[i], so the two stay in step.
            for (std::size_t i = 0; i < bucket.size(); ++i) slots[chosen[i]] = bucket[i];
            return std::pair{d1, d2};
        }
    }
    // No pair fits; the caller then gives up on this hash key.
    return std::nullopt;
}

std::optional<Table> try_hash_key(const std::vector<Asset>& assets, std::uint64_t hash_key) {
    const auto n = static_cast<std::uint32_t>(assets.size());
    const std::uint32_t bucket_total = manifest::bucket_count(n);
    std::vector<manifest::KeyHashes> hashes;
    std::vector<std::vector<std::size_t>> buckets(bucket_total);
    for (std::size_t i = 0; i < assets.size(); ++i) {
        hashes.push_back(manifest::hash_key(assets[i].key, hash_key));
        // The g hash, taken modulo the bucket count, picks the bucket.
        buckets[hashes.back().g % bucket_total].push_back(i);
    }
    // The fullest buckets go first, while most slots are still free.
    std::vector<std::size_t> order(bucket_total);
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so buckets of equal size keep their numeric order and the result is
    // repeatable. Empty buckets come last and get (0, 0) at once, since zero chosen slots match
    // their zero keys.
    std::ranges::stable_sort(order, std::greater{},
                             [&](std::size_t b) { return buckets[b].size(); });

    Table table{hash_key, std::vector<std::pair<std::uint32_t, std::uint32_t>>(bucket_total), {}};
    std::vector<std::optional<std::size_t>> slots(n);
    for (std::size_t b : order) {
        auto pair = place_bucket(hashes, buckets[b], slots);
        // A single bucket that fits nowhere fails the whole hash key.
        if (!pair) return std::nullopt;
        table.displacements[b] = *pair;
    }
    // All n keys went to n distinct slots, so every optional is set when this line is reached.
    for (const auto& slot : slots) table.slots.push_back(*slot);
    return table;
}

std::expected<Table, std::string> build_table(const std::vector<Asset>& assets) {
    // Keys are tried upward from 0, so the same assets always give the same table.
    constexpr std::uint64_t HASH_KEY_TRIES = 1 << 20;
    for (std::uint64_t hash_key = 0; hash_key < HASH_KEY_TRIES; ++hash_key)
        if (auto table = try_hash_key(assets, hash_key)) return *table;
    return std::unexpected("no hash key separates the asset keys");
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            // Octal escapes stop after three digits, so the next character cannot join them.
            char escape[5];
            // A byte is at most 377 in octal, so "\" plus three digits plus the NUL fits in 5
            // chars; a newline, for example, becomes "\012".
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string write_source(const std::vector<Asset>& assets, const Table& table) {
    std::ostringstream out;
    out << "// Generated from the page build folder when the program is built.\n"
        << "#include \"manifest/generated.h\"\n\n"
        << "namespace manifest::generated {\nnamespace {\n\n";
    // Arrays are written in slot order, so stored_<slot> names the bytes of the asset in that
    // slot.
    for (std::size_t slot = 0; slot < table.slots.size(); ++slot) {
        const Asset& asset = assets[table.slots[slot]];
        out << "// " << asset.key << "\nconstexpr std::uint8_t stored_" << slot << "[] = {";
        for (std::size_t i = 0; i < asset.stored.size(); ++i)
            out << (i % 24 == 0 ? "\n    " : "") << unsigned{asset.stored[i]} << ',';
        out << "\n};\n\n";
    }
    out << "constexpr StoredAsset slots[] = {\n";
    for (std::size_t slot = 0; slot < table.slots.size(); ++slot)
        out << "    {" << cpp_string(assets[table.slots[slot]].key) << ", stored_" << slot
            << "},\n";
    out << "};\n\nconstexpr Displacement displacements[] = {\n";
    for (const auto& [d1, d2] : table.displacements) out << "    {" << d1 << ", " << d2 << "},\n";
    out << "};\n\n";

    // Hashes are listed in slot order, not in file order.
    std::vector<std::string> script_hashes;
    for (std::size_t index : table.slots)
        if (assets[index].script_hash) script_hashes.push_back(*assets[index].script_hash);
    // With no scripts no array is written and "{}" goes in its place, because C++ does not allow a
    // zero-length array.
    if (!script_hashes.empty()) {
        out << "constexpr HashSource global_hashes[] = {\n";
        for (const std::string& hash : script_hashes)
            out << "    {shell::CspHash::Kind::Script, " << cpp_string(hash) << "},\n";
        out << "};\n\n";
    }
    // The ULL suffix keeps the full 64-bit hash key a valid literal.
    out << "}  // namespace\n\n"
        << "// No document carries hashes of its own.\n"
        << "const AssetTable asset_table = {" << table.hash_key << "ULL, displacements, slots, "
        << (script_hashes.empty() ? "{}" : "global_hashes") << ", {}};\n\n"
        << "}  // namespace manifest::generated\n";
    return out.str();
}

// Nothing is written unless reading and table building both succeed, so a failed run leaves any
// earlier output file as it was.
std::expected<void, std::string> generate(const fs::path& folder, const fs::path& output) {
    auto assets = read_assets(folder);
    if (!assets) return std::unexpected(assets.error());
    auto table = build_table(*assets);
    if (!table) return std::unexpected(table.error());
    std::error_code error;
    // A failure to create the folder is ignored here; it shows up below as a failed write.
    fs::create_directories(output.parent_path(), error);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << write_source(*assets, *table);
    // close flushes the stream, so checking after it also catches errors that happen during the
    // flush.
    out.close();
    if (!out) return std::unexpected("cannot write " + output.string());
    return {};
}

}  // namespace

// Exit codes are 2 for wrong usage, 1 for a failed generation and 0 for success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: kts_assetgen <page build folder> <generated C++ source>\n", stderr);
        return 2;
    }
    if (auto result = generate(argv[1], argv[2]); !result) {
        std::fprintf(stderr, "assetgen: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
