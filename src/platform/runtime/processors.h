// How many processors this process may actually run on: its CPU affinity, narrowed by any
// CPU quota of the control groups it belongs to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace runtime {

// At least 1. Reads the affinity mask, /proc/self/cgroup and the quotas under /sys/fs/cgroup.
unsigned available_processors();

// The processors a quota allows, rounded up: "150000 100000" (a cgroup v2 cpu.max) allows 2.
// Nothing for "max ..." or for text that is not a quota.
std::optional<unsigned> processors_of_cpu_max(std::string_view cpu_max);

// The smallest quota found for the groups listed in `self_cgroup` (the text of /proc/self/cgroup),
// looking under `root` from each group up to the top of its hierarchy; nothing when no group
// has one. Both cgroup v2 (cpu.max) and v1 (cpu.cfs_quota_us with cpu.cfs_period_us) are read.
std::optional<unsigned> cgroup_processor_limit(const std::filesystem::path& root,
                                               std::string_view self_cgroup);

}  // namespace runtime
