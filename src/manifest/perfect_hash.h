// The hash-and-displace scheme behind the embedded asset table. The generator searches a hash
// key and one displacement pair per bucket with these functions; the run time looks keys up with
// the very same ones, so both sides must include this header and nothing else of the kind.
#pragma once

#include <cstdint>
#include <string_view>

namespace manifest {

// Up to this many keys share a bucket, hence a displacement pair; five keys make one bucket.
inline constexpr std::uint32_t KEYS_PER_BUCKET = 5;

constexpr std::uint32_t bucket_count(std::uint32_t keys) {
    return (keys + KEYS_PER_BUCKET - 1) / KEYS_PER_BUCKET;
}

// The three values a key contributes: g picks the bucket, f1 and f2 feed the displacement.
struct KeyHashes {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};

// SplitMix64's finaliser: every input bit reaches every output bit.
constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// FNV-1a over the key's bytes, started from the mixed hash key, then mixed twice more to give
// two independent 64-bit words.
constexpr KeyHashes hash_key(std::string_view key, std::uint64_t hash_key_seed) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ mix64(hash_key_seed);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix64(h);
    const std::uint64_t b = mix64(h ^ 0x9e3779b97f4a7c15ULL);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
            static_cast<std::uint32_t>(b)};
}

// The slot of a key in a table of `slots` entries under its bucket's pair (d1, d2).
constexpr std::uint32_t displaced_slot(const KeyHashes& h, std::uint32_t d1, std::uint32_t d2,
                                       std::uint32_t slots) {
    const std::uint64_t mixed = std::uint64_t{h.f1} * d1 + h.f2 + d2;
    return static_cast<std::uint32_t>(mixed % slots);
}

}  // namespace manifest
