// How a table's case shows in the test list and in a failure: as its name, or as the field that
// tells it apart, never as a dump of its bytes. A test file brings these in with
// `using support::PrintTo;` inside its own namespace, where GoogleTest's look-up finds them.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string_view>

namespace support {

template <class Case>
concept NamedCase = requires(const Case& c) {
    { c.name } -> std::convertible_to<std::string_view>;
};

// A case without a name points at its telling field: static constexpr auto key = &Case::input;
template <class Case>
concept KeyedCase = !NamedCase<Case> && requires(const Case& c) { c.*Case::key; };

// A name is written to be read as it stands.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A field may hold any byte, so it goes out quoted and escaped as GoogleTest prints its type.
template <KeyedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << testing::PrintToString(c.*Case::key);
}

}  // namespace support
