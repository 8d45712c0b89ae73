/*
 * Serves the page's files from a table compiled into the program. find locates a key with one
 * probe into a hashed slot table. get decompresses the stored Brotli bytes of a hit. iter lists
 * every slot with its bytes still compressed. csp_hashes gathers the table's global hash sources
 * and those of each document whose key matches.
 */
#include "manifest/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "manifest/perfect_hash.h"

namespace manifest {

// Decodes one whole Brotli stream held in memory. It gives nothing when no decoder can be made, or
// on corrupt input, truncated input or trailing bytes.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    // The page's files shrink to about a third, so the stored length is a floor, not a guess;
    // the buffer doubles whenever the decoder asks for room.
    std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 1));
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t total_out = 0;
    for (;;) {
        // Both are recomputed on each pass because doubling the vector may move its storage.
        std::size_t available_out = out.size() - total_out;
        std::uint8_t* next_out = out.data() + total_out;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder counts available_out down. For example, a 300-byte buffer with 100 left
        // means 200 bytes written so far.
        total_out = out.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not one stream.
                if (available_in != 0) return std::nullopt;
                out.resize(total_out);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                out.resize(out.size() * 2);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: truncated
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

const StoredAsset* EmbeddedAssets::find(std::string_view key) const {
    const auto slots = static_cast<std::uint32_t>(table_.slots.size());
    // An empty table answers nothing without hashing or probing.
    if (slots == 0) return nullptr;
    const KeyHashes h = hash_key(key, table_.hash_key);
    const Displacement& d = table_.displacements[h.g % table_.displacements.size()];
    const StoredAsset& candidate = table_.slots[displaced_slot(h, d.d1, d.d2, slots)];
    // The probe always lands on some slot, so the stored key is compared to turn away keys that
    // are not in the table.
    return candidate.key == key ? &candidate : nullptr;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
    const StoredAsset* asset = find(key);
    if (asset == nullptr) return std::nullopt;
    return decompress(asset->stored);
}

std::vector<shell::AssetProvider::Entry> EmbeddedAssets::iter() const {
    std::vector<Entry> entries;
    entries.reserve(table_.slots.size());
    // Entries carry the compressed bytes; only get decompresses.
    for (const StoredAsset& asset : table_.slots) entries.push_back({asset.key, asset.stored});
    return entries;
}

std::vector<shell::CspHash> EmbeddedAssets::csp_hashes(std::string_view key) const {
    std::vector<shell::CspHash> hashes;
    const auto append = [&](std::span<const HashSource> sources) {
        for (const HashSource& source : sources)
            hashes.push_back({source.kind, std::string(source.text)});
    };
    append(table_.global_hashes);
    for (const DocumentHashes& document : table_.document_hashes)
        if (document.key == key) append(document.hashes);
    return hashes;
}

}  // namespace manifest
