// The percent-encode sets of the URL Standard, and percent-encoding and -decoding over bytes.
#pragma once

#include <string>
#include <string_view>

namespace url {

// Every set holds all bytes from 0x80 up, so encoding a UTF-8 text byte by byte is the same as
// the Standard's "UTF-8 percent-encode" of its code points.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    FormUrlencoded,
    // Everything but A-Z a-z 0-9 "-._~": one path segment that is never read as URL syntax.
    NotUnreserved,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

void append_percent_encoded(unsigned char byte, std::string& out);

void percent_encode(std::string_view bytes, EncodeSet set, std::string& out);

// "%" followed by two hex digits becomes that byte; every other byte is kept.
std::string percent_decode(std::string_view input);

}  // namespace url
