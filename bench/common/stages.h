// What the benchmarks of the native road share: their clock, their percentiles, and a road in
// stages built from the marks one round left, printed as p50 and p99 in microseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The steady clock now, in nanoseconds: the unit of the run time's stage marks.
inline std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double us_between(std::int64_t from_ns, std::int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1000.0;
}

// The sample at `fraction` of the sorted samples; 0 for none.
inline double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::ranges::sort(samples);
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

// The stages of a road: their names and the samples of their lengths in microseconds.
struct Stages {
    std::vector<std::string> names;
    std::vector<std::vector<double>> samples;

    explicit Stages(std::vector<std::string> stage_names)
        : names(std::move(stage_names)), samples(names.size()) {}
    // `marks` holds one time more than there are stages: each stage runs from one to the next.
    // A stage the round did not pass through still holds a time from an earlier round; it then
    // counts as reached with the stage before it, and its own length as nothing.
    void add(std::vector<std::int64_t> marks) {
        for (std::size_t i = 1; i < marks.size(); ++i) marks[i] = std::max(marks[i], marks[i - 1]);
        for (std::size_t i = 0; i < names.size(); ++i)
            samples[i].push_back(us_between(marks[i], marks[i + 1]));
    }
    void print(const char* title) const {
        std::printf("\n%s\n  %-46s %9s %9s\n", title, "stage", "p50 us", "p99 us");
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::printf("  %-46s %9.1f %9.1f\n", names[i].c_str(), percentile(samples[i], 0.5),
                        percentile(samples[i], 0.99));
        }
    }
};

}  // namespace bench
