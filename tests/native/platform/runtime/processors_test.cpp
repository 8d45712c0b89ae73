/*
 * Tests three ways of counting the processors a process may use. processors_of_cpu_max turns one
 * cgroup v2 cpu.max text into a whole number of processors. cgroup_processor_limit takes a cgroup
 * mount root and a /proc/self/cgroup-style text, finds the process's group and walks up the tree
 * for the tightest quota; the CgroupTree fixture builds those files in a per-test temporary
 * folder. available_processors is checked against the scheduler affinity mask, which the last test
 * narrows to one CPU and then restores.
 */
#include "platform/runtime/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "case_printing.h"

namespace {

using support::PrintTo;

struct CpuMaxCase {
    std::string text;
    std::optional<unsigned> processors;
    static constexpr auto key = &CpuMaxCase::text;
};

class CpuMax : public testing::TestWithParam<CpuMaxCase> {};

TEST_P(CpuMax, AllowsTheQuotaRoundedUp) {
    EXPECT_EQ(runtime::processors_of_cpu_max(GetParam().text), GetParam().processors)
        << GetParam().text;
}

// Quota over period gives the count, rounded up: 150000/100000 is 1.5, so 2; 50000/100000 is 0.5,
// so 1; 400000/100000 is exactly 4. "max" means no quota, so nullopt. Empty text, a missing
// period, a negative quota, a zero period or a quota with trailing characters also give nullopt
// rather than a guess.
INSTANTIATE_TEST_SUITE_P(
    Texts, CpuMax,
    testing::Values(CpuMaxCase{"max 100000\n", std::nullopt}, CpuMaxCase{"150000 100000\n", 2u},
                    CpuMaxCase{"100000 100000", 1u}, CpuMaxCase{"50000 100000", 1u},
                    CpuMaxCase{"400000 100000\n", 4u}, CpuMaxCase{"", std::nullopt},
                    CpuMaxCase{"100000", std::nullopt}, CpuMaxCase{"-1 100000", std::nullopt},
                    CpuMaxCase{"100000 0", std::nullopt}, CpuMaxCase{"1x 100000", std::nullopt}));

// A cgroup tree laid out under a temporary folder, standing in for /sys/fs/cgroup.
class CgroupTree : public testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the running test, so each test gets its own tree. The
        // remove_all below clears anything left over from an earlier run before the test writes
        // its files.
        root_ = std::filesystem::temp_directory_path() /
                ("kts-cgroup-" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Parent folders are created first because std::ofstream only creates the file, not the
    // directories above it.
    void write(const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    std::filesystem::path root_;
};

// The walk takes the smallest limit between the group and the root. For shop/till the group says
// max and shop says 2, so 2. For kiosk/lane the group says 3 and kiosk says 1, so 1. The root's
// max limits nothing.
TEST_F(CgroupTree, V2TheTightestQuotaOnTheWayUpBinds) {
    write("cpu.max", "max 100000\n");
    write("shop/cpu.max", "200000 100000\n");
    write("shop/till/cpu.max", "max 100000\n");
    // The child's own quota is looser than its parent's: the walk goes on past it.
    write("kiosk/cpu.max", "100000 100000\n");
    write("kiosk/lane/cpu.max", "300000 100000\n");
    const std::pair<const char*, unsigned> cases[] = {
        {"0::/shop/till\n", 2u},
        {"0::/kiosk/lane\n", 1u},
    };
    for (const auto& [self_cgroup, processors] : cases)
        EXPECT_EQ(runtime::cgroup_processor_limit(root_, self_cgroup), processors) << self_cgroup;
}

// In a v1 line "id:controllers:path", only the line whose controller list holds cpu is used, and
// the hierarchy folder is that comma-joined list. till gives 150000/100000, which rounds up to 2,
// and the root's -1 is no quota. Had the memory hierarchy's 10000 been read, the answer would be
// 1.
TEST_F(CgroupTree, V1ReadsTheCpuHierarchyByItsControllerList) {
    write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    write("cpu,cpuacct/till/cpu.cfs_quota_us", "150000\n");
    write("cpu,cpuacct/till/cpu.cfs_period_us", "100000\n");
    // The memory hierarchy's own files are not the CPU quota.
    write("memory/till/cpu.cfs_quota_us", "10000\n");
    write("memory/till/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runtime::cgroup_processor_limit(root_, "4:memory:/till\n3:cpu,cpuacct:/till\n0::/\n"),
              2u);
}

// Neither /docker nor /docker/0123abcd exists under cpu/, so the walk skips them and reaches cpu/
// itself. Its 100000/100000 gives 1.
TEST_F(CgroupTree, LevelsMissingFromAContainersViewArePassedOver) {
    // The group is listed by its host path, but the mount shows the container's group as the top.
    write("cpu/cpu.cfs_quota_us", "100000\n");
    write("cpu/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runtime::cgroup_processor_limit(root_, "2:cpu:/docker/0123abcd\n"), 1u);
}

// No limit comes from three inputs: quotas that are all unlimited, a text with no cgroup line in
// it, and a root folder that does not exist.
TEST_F(CgroupTree, NoQuotaAnywhereLimitsNothing) {
    write("cpu.max", "max 100000\n");
    write("cpu/cpu.cfs_quota_us", "-1\n");
    write("cpu/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(runtime::cgroup_processor_limit(root_, "0::/\n1:cpu:/\n"), std::nullopt);
    EXPECT_EQ(runtime::cgroup_processor_limit(root_, "not a cgroup line\n"), std::nullopt);
    EXPECT_EQ(runtime::cgroup_processor_limit(root_ / "absent", "0::/shop\n"), std::nullopt);
}

// Pins the process to one CPU it already had, reads the count, and restores the mask before any
// expectation runs. A failing check then cannot leave the process pinned.
TEST(AvailableProcessors, FollowTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = runtime::available_processors();
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);

    EXPECT_EQ(narrowed, 1u);
    // Without narrowing, the count can be lower than the number of CPUs in the mask, for example
    // under a cgroup quota, but never higher and never zero.
    EXPECT_LE(runtime::available_processors(), static_cast<unsigned>(CPU_COUNT(&original)));
    EXPECT_GE(runtime::available_processors(), 1u);
}

}  // namespace
