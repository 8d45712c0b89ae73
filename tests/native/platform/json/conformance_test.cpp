// JSONTestSuite: every y_ document is accepted, every n_ document refused, and the i_ documents,
// which a reader may take either way, are read without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/json/reader.h"

namespace {

const std::filesystem::path suite_dir =
    std::filesystem::path(KTS_TESTDATA_DIR) / "json/JSONTestSuite/test_parsing";

std::vector<std::string> suite_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(suite_dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class JsonTestSuite : public testing::TestWithParam<std::string> {};

TEST_P(JsonTestSuite, Document) {
    const std::string& name = GetParam();
    const auto result = json::parse_value(read_file(suite_dir / name));
    if (name.starts_with("y_")) {
        EXPECT_TRUE(result.has_value()) << name << " refused: " << result.error().text();
    } else if (name.starts_with("n_")) {
        EXPECT_FALSE(result.has_value()) << name << " accepted";
    }
}

TEST(JsonTestSuiteData, IsThere) {
    EXPECT_GT(suite_files().size(), 300u) << suite_dir;
}

// Test names allow letters, digits and "_": other bytes of the file name go as xHH.
std::string test_name(const testing::TestParamInfo<std::string>& info) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string name;
    for (const char c : info.param.substr(0, info.param.rfind('.'))) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_') {
            name += c;
        } else {
            name += 'x';
            name += hex[byte >> 4];
            name += hex[byte & 0xF];
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Parsing, JsonTestSuite, testing::ValuesIn(suite_files()), test_name);

}  // namespace
