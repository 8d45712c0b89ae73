// Feeds arbitrary bytes to the value reader. A document the reader accepts must survive writing
// and reading again unchanged; a refused one must name a position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);

    if (const auto value = json::parse_value(document)) {
        const std::string text = json::to_string(*value);
        const auto again = json::parse_value(text);
        if (!again || *again != *value || json::to_string(*again) != text) std::abort();
        if (const json::Object* members = value->as_object()) {
            for (const auto& [key, member] : *members) {
                (void)json::escape_debug(key);
                (void)json::describe_unexpected(member);
            }
        }
    } else if (value.error().line == 0 || value.error().column > size) {
        std::abort();
    }
    return 0;
}
