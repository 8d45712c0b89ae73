/*
 * Gives the start-up code its two environment helpers: reading a setting as checked UTF-8 text,
 * and ending the process with a diagnostic.
 */
#include "products/environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

namespace products {

std::optional<std::string_view> read_environment_text(const char* name) {
    const char* value = std::getenv(name);
    // The view points into the environment's own storage, so it stays usable only while that
    // variable is left unchanged.
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

void exit_start_up_failure(std::string_view step, std::string_view diagnostic) {
    std::string message(step);
    message += ": ";
    message += diagnostic;
    message += '\n';
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    // The message is fully written and flushed before the process ends with the fixed failure
    // code.
    std::exit(101);
}

}  // namespace products
