/*
 * Works out how many processors the process may use: the CPU affinity count, cut down to the
 * smallest CPU quota of any control group listed in /proc/self/cgroup. cgroup_processor_limit
 * splits that text into lines and picks the v2 unified entry or any v1 entry naming the cpu
 * controller. For each, it walks from the group up to the hierarchy root, reading cpu.max or the
 * cfs quota and period files at each level. Each quota becomes a processor count rounded up, and
 * take_smaller keeps the minimum across all levels and lines.
 */
#include "platform/runtime/processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

namespace runtime {
namespace {

// The control files hold a line or two; anything longer is not one of them.
constexpr std::size_t MAX_CONTROL_FILE = 4096;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads at most MAX_CONTROL_FILE bytes and then shrinks the string to what actually arrived; a
    // longer file is cut at that size.
    std::string text(MAX_CONTROL_FILE, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Strips only trailing newlines and spaces. Leading white space stays, and parse_integer then
// rejects it.
std::string_view trim_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "100000" parses, while "max" or "12abc" give nothing.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<unsigned> processors_of_quota(std::int64_t quota, std::int64_t period) {
    // A v1 quota of -1 (no limit) ends here. So does a zero period, which would otherwise divide
    // by zero.
    if (quota <= 0 || period <= 0) return std::nullopt;
    // Ceiling division: quota 150000 over period 100000 gives 1 + 1 = 2, and 50000 over 100000
    // gives 0 + 1 = 1.
    const std::int64_t processors = quota / period + (quota % period != 0);
    // The clamp keeps a huge ratio within unsigned range and never yields 0.
    return static_cast<unsigned>(std::clamp<std::int64_t>(processors, 1, 1 << 20));
}

std::optional<unsigned> v1_quota(const std::filesystem::path& group) {
    const auto quota = read_small_file(group / "cpu.cfs_quota_us");
    const auto period = read_small_file(group / "cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    const auto q = parse_integer(trim_line(*quota));
    const auto p = parse_integer(trim_line(*period));
    if (!q || !p) return std::nullopt;
    return processors_of_quota(*q, *p);
}

std::optional<unsigned> v2_quota(const std::filesystem::path& group) {
    const auto cpu_max = read_small_file(group / "cpu.max");
    if (!cpu_max) return std::nullopt;
    return processors_of_cpu_max(*cpu_max);
}

void take_smaller(std::optional<unsigned>& limit, std::optional<unsigned> found) {
    // Keeps the smaller count. A level without a quota leaves the current limit alone.
    if (found && (!limit || *found < *limit)) limit = found;
}

// A quota on any ancestor binds too. Inside a container the listed path may be the host's
// while the mount shows only the container's own group, so missing levels are passed over.
template <typename ReadQuota>
void walk_up(const std::filesystem::path& hierarchy, std::string_view group_path,
             ReadQuota read_quota, std::optional<unsigned>& limit) {
    // relative_path drops the leading "/", so joining it with the hierarchy appends rather than
    // replaces. "/a/b" visits a/b, then a, then the root itself.
    std::filesystem::path relative = std::filesystem::path(group_path).relative_path();
    while (true) {
        take_smaller(limit, read_quota(hierarchy / relative));
        // The empty path stands for the hierarchy root, which is read last.
        if (relative.empty()) return;
        relative = relative.parent_path();
    }
}

bool lists_cpu_controller(std::string_view controllers) {
    while (!controllers.empty()) {
        const auto comma = controllers.find(',');
        // Matches whole names only: "cpu,cpuacct" matches, "cpuset" does not.
        if (controllers.substr(0, comma) == "cpu") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::optional<unsigned> processors_of_cpu_max(std::string_view cpu_max) {
    cpu_max = trim_line(cpu_max);
    const auto space = cpu_max.find(' ');
    // A line without a space, such as a bare number, is not a quota.
    if (space == std::string_view::npos) return std::nullopt;
    // For "max 100000" the quota part fails to parse, so the group counts as unlimited.
    const auto quota = parse_integer(cpu_max.substr(0, space));
    const auto period = parse_integer(cpu_max.substr(space + 1));
    if (!quota || !period) return std::nullopt;
    return processors_of_quota(*quota, *period);
}

std::optional<unsigned> cgroup_processor_limit(const std::filesystem::path& root,
                                               std::string_view self_cgroup) {
    std::optional<unsigned> limit;
    while (!self_cgroup.empty()) {
        const auto end = self_cgroup.find('\n');
        const std::string_view line = self_cgroup.substr(0, end);
        self_cgroup =
            end == std::string_view::npos ? std::string_view{} : self_cgroup.substr(end + 1);
        // "hierarchy-id:controllers:path"; the path may itself hold colons.
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        // Lines with fewer than two colons are skipped.
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') continue;
        // Hierarchy 0 with an empty controller list is the v2 unified entry, whose files sit
        // directly under root.
        if (line.substr(0, first) == "0" && controllers.empty()) {
            walk_up(root, path, v2_quota, limit);
        } else if (lists_cpu_controller(controllers)) {
            // A v1 hierarchy is looked for under root by its controller list, such as
            // root/cpu,cpuacct.
            walk_up(root / std::string(controllers), path, v1_quota, limit);
        }
    }
    return limit;
}

unsigned available_processors() {
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    // The affinity mask can be narrower than the machine. When the mask cannot be read, the
    // hardware count stays.
    if (sched_getaffinity(0, sizeof affinity, &affinity) == 0) {
        processors = std::max(1, CPU_COUNT(&affinity));
    }
    if (const auto self_cgroup = read_small_file("/proc/self/cgroup")) {
        if (const auto limit = cgroup_processor_limit("/sys/fs/cgroup", *self_cgroup)) {
            // A quota can only lower the count, never raise it above the affinity.
            processors = std::min(processors, *limit);
        }
    }
    return processors;
}

}  // namespace runtime
