// Why a text is not a URL: the failures of the parser's parts, which Url reports as they are.
#pragma once

namespace url {

enum class ParseError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    Overflow,
};

}  // namespace url
