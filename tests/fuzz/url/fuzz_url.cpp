// Parses arbitrary bytes as a URL, alone and against a base; every URL it gives must read back as
// itself, and a pushed path segment must stay one segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.h"

namespace {

void check_reads_back(const url::Url& parsed) {
    const std::expected<url::Url, url::ParseError> again = url::Url::parse(parsed.href());
    if (!again || *again != parsed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::expected<url::Url, url::ParseError> absolute = url::Url::parse(input);
    if (absolute) check_reads_back(*absolute);

    static const url::Url base =
        *url::Url::parse("https://user:pass@backend.example:8443/a/b/?q#f");
    const std::expected<url::Url, url::ParseError> joined = base.join(input);
    if (joined) check_reads_back(*joined);

    url::Url pushed = base;
    if (!pushed.push_path_segment(input)) std::abort();
    const std::string_view expected_path = "/a/b/";
    const std::string_view path = pushed.path();
    if (!path.starts_with(expected_path) ||
        path.substr(expected_path.size()) != url::encode_path_segment(input)) {
        std::abort();
    }
    return 0;
}
