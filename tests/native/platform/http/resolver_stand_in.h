// Host names this test program resolves itself: its own getaddrinfo, which curl's resolver
// threads call in place of the C library's, answers them as a test sets, and passes every other
// name on to the C library.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace resolver {

// Look-ups of this name wait until released (or for support::LIMIT), then fail.
inline constexpr const char* STALLED_HOST = "stalled.invalid";

// Makes the next look-ups of STALLED_HOST wait again, and forgets the counts.
void hold_stalled();
void release_stalled();
int stalled_waiting();
int stalled_returned();

// One loopback address of an answer: AF_INET for 127.0.0.1, AF_INET6 for ::1.
struct Address {
    int family;
    int port;
};

// Look-ups of `host` wait `delay`, then answer `addresses` in their order. Kept until replaced.
void answer(const std::string& host, std::chrono::milliseconds delay,
            std::vector<Address> addresses);
// How many look-ups of `host` have begun.
int asked(const std::string& host);

}  // namespace resolver
