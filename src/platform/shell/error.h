// The shell's one failure: why the window could not be built, as a text for the start-up's report.
#pragma once

#include <string>

namespace shell {

struct Error {
    std::string message;
};

}  // namespace shell
