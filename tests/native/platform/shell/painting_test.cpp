/*
 * Checks that shell::prefer_cpu_painting_without_gpu sets the CPU painting variable to "1" only
 * when the given device folder holds no renderD entry and the user has not set the variable. Each
 * case builds a private temporary folder of empty files named like device entries, and sets or
 * clears the variable through an EnvironmentGuard. It then calls the function and compares the
 * variable afterwards, with nullopt meaning unset.
 */
#include "platform/shell/painting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "case_printing.h"
#include "environment_guard.h"

namespace {

using support::PrintTo;

namespace fs = std::filesystem;

struct PaintingCase {
    const char* name;
    std::vector<std::string> device_entries;  // none at all: the folder does not exist
    bool folder_exists;
    std::optional<std::string> set_by_user;
    std::optional<std::string> expected;
};

class PaintingChoice : public testing::TestWithParam<PaintingCase> {
  protected:
    void SetUp() override {
        // The process id keeps this folder apart from other test processes running at the same
        // time. remove_all clears anything an earlier run left behind.
        folder_ = fs::temp_directory_path() / ("kts-dri-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_P(PaintingChoice, SetsCpuPaintingOnlyWithoutARenderNodeAndNoChoiceOfTheUser) {
    const PaintingCase& c = GetParam();
    if (c.folder_exists) {
        fs::create_directories(folder_);
        for (const std::string& entry : c.device_entries) std::ofstream(folder_ / entry) << "";
    }
    support::EnvironmentGuard environment;
    environment.set(shell::CPU_PAINTING_VARIABLE, c.set_by_user);

    shell::prefer_cpu_painting_without_gpu(folder_);

    const char* now = std::getenv(shell::CPU_PAINTING_VARIABLE);
    EXPECT_EQ(now != nullptr ? std::optional<std::string>(now) : std::nullopt, c.expected);
}

// A card entry alone still counts as no GPU. A variable the user set, even to an empty string, is
// left exactly as it was.
INSTANTIATE_TEST_SUITE_P(
    RenderNodesAndUserSettings, PaintingChoice,
    testing::Values(PaintingCase{"NoDeviceFolder", {}, false, std::nullopt, "1"},
                    PaintingCase{"EmptyDeviceFolder", {}, true, std::nullopt, "1"},
                    PaintingCase{"DisplayCardOnly", {"card0"}, true, std::nullopt, "1"},
                    PaintingCase{
                        "RenderNode", {"card0", "renderD128"}, true, std::nullopt, std::nullopt},
                    PaintingCase{"UserSaysGpu", {}, false, "0", "0"},
                    PaintingCase{"UserSaysCpuWithGpu", {"renderD128"}, true, "1", "1"},
                    PaintingCase{"UserSetEmpty", {}, false, "", ""}),
    [](const testing::TestParamInfo<PaintingCase>& info) { return info.param.name; });

}  // namespace
