// The page's files as the build embeds them: brotli streams in a perfect-hash table, served to
// the shell through its asset-provider interface and decompressed anew on every request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/shell/context.h"

namespace manifest {

struct StoredAsset {
    std::string_view key;                  // "/index.html"
    std::span<const std::uint8_t> stored;  // one brotli stream
};

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

struct HashSource {
    shell::CspHash::Kind kind;
    std::string_view text;  // "'sha256-<Base64>'"
};

struct DocumentHashes {
    std::string_view key;
    std::span<const HashSource> hashes;
};

// The generated table: slots in table order, one displacement pair per bucket (perfect_hash.h).
struct AssetTable {
    std::uint64_t hash_key;
    std::span<const Displacement> displacements;
    std::span<const StoredAsset> slots;
    std::span<const HashSource> global_hashes;
    std::span<const DocumentHashes> document_hashes;
};

class EmbeddedAssets final : public shell::AssetProvider {
  public:
    explicit EmbeddedAssets(const AssetTable& table) : table_(table) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    std::vector<Entry> iter() const override;
    std::vector<shell::CspHash> csp_hashes(std::string_view key) const override;

  private:
    const StoredAsset* find(std::string_view key) const;

    AssetTable table_;  // spans over the generated data, which lives for the whole run
};

// Decodes one whole brotli stream into a new buffer, first sized to the stream's own length and
// grown as the output needs; nothing for a damaged or truncated stream.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream);

}  // namespace manifest
