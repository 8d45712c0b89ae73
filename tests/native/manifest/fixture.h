// What the manifest tests share: the manifest built once, and files read whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "manifest/app_manifest.h"

namespace manifest_test {

inline const manifest::AppManifest& app_manifest() {
    static const manifest::AppManifest built = manifest::build_app_manifest();
    return built;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace manifest_test
