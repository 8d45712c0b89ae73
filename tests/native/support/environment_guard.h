// Sets start-up variables for one test and puts the previous values back afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace support {

// Remembers each variable's value from before the guard first changed it and restores all of them
// on destruction, so one test's settings do not reach later tests.
class EnvironmentGuard {
  public:
    EnvironmentGuard() = default;
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    // Restores in the map's name order. A variable that was absent before the first set is unset
    // again rather than left set or set to empty.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // none unsets the variable.
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first set of a name saves its value, so after several sets the destructor still
        // returns to the value from before the guard touched it.
        if (!saved_.contains(name)) {
            // The value is copied into a string at once, because a later setenv or unsetenv may
            // invalidate the pointer that getenv returned.
            const char* previous = std::getenv(name.c_str());
            saved_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    // Maps a name to its value before the first set, or to none when the variable was not present.
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace support
