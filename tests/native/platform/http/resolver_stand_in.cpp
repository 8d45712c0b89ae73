/*
 * Answers host-name look-ups for the test program by defining getaddrinfo with C linkage, so the
 * resolver's calls land here instead of in the C library. A name set through answer() sleeps its
 * delay and then gets a list of loopback addresses, and STALLED_HOST blocks until
 * release_stalled() or support::LIMIT and then fails. Any other name, or a null node, is passed to
 * the C library's own getaddrinfo, which is found through dlsym. All counts, flags and set answers
 * live in one function-local StandIn guarded by its single mutex.
 */
#include "resolver_stand_in.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "run.h"

namespace resolver {

namespace {

// One set answer; asked counts the look-ups of its name that have begun, including ones still
// sleeping.
struct Answer {
    std::chrono::milliseconds delay;
    std::vector<Address> addresses;
    int asked = 0;
};

// The mutex guards every field; changed is signalled when a stalled look-up arrives and when
// stalled ones are released.
struct StandIn {
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled_released = false;
    int stalled_waiting = 0;
    int stalled_returned = 0;
    std::map<std::string, Answer, std::less<>> answers;
};

StandIn& stand_in() {
    static StandIn state;
    return state;
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo c_library_getaddrinfo() {
    // RTLD_NEXT skips this object's own getaddrinfo and finds the next definition, the C
    // library's, so forwarding never calls back into this file; it is looked up once and cached.
    static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

int wait_for_release() {
    StandIn& state = stand_in();
    std::unique_lock lock(state.mutex);
    ++state.stalled_waiting;
    state.changed.notify_all();
    // The arrival is counted and signalled before the wait so a test polling stalled_waiting()
    // sees it; the result is EAI_NONAME whether release came or LIMIT ran out.
    state.changed.wait_for(lock, support::LIMIT, [&] { return state.stalled_released; });
    ++state.stalled_returned;
    return EAI_NONAME;
}

// The addresses as one list, each node made by the C library so that freeaddrinfo takes it.
int answer_with(const std::vector<Address>& addresses, const addrinfo* hints, addrinfo** result) {
    // Numeric flags let the C library parse the loopback literal and port without any real query;
    // the caller's socktype and protocol are kept so the nodes match what it asked for.
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    numeric.ai_socktype = hints != nullptr ? hints->ai_socktype : SOCK_STREAM;
    numeric.ai_protocol = hints != nullptr ? hints->ai_protocol : 0;
    addrinfo* first = nullptr;
    addrinfo** tail = &first;
    for (const Address& address : addresses) {
        numeric.ai_family = address.family;
        const char* host = address.family == AF_INET6 ? "::1" : "127.0.0.1";
        addrinfo* found = nullptr;
        const int status =
            c_library_getaddrinfo()(host, std::to_string(address.port).c_str(), &numeric, &found);
        if (status != 0) {
            // Nodes gathered for earlier addresses are freed before the error is returned, so a
            // failure leaks nothing.
            if (first != nullptr) freeaddrinfo(first);
            return status;
        }
        *tail = found;
        while (*tail != nullptr) tail = &(*tail)->ai_next;
    }
    *result = first;
    // An empty address list yields EAI_NONAME rather than success with a null result.
    return first != nullptr ? 0 : EAI_NONAME;
}

}  // namespace

void hold_stalled() {
    StandIn& state = stand_in();
    std::lock_guard lock(state.mutex);
    state.stalled_released = false;
    state.stalled_waiting = 0;
    state.stalled_returned = 0;
}

void release_stalled() {
    StandIn& state = stand_in();
    std::lock_guard lock(state.mutex);
    state.stalled_released = true;
    state.changed.notify_all();
}

int stalled_waiting() {
    std::lock_guard lock(stand_in().mutex);
    return stand_in().stalled_waiting;
}

int stalled_returned() {
    std::lock_guard lock(stand_in().mutex);
    return stand_in().stalled_returned;
}

void answer(const std::string& host, std::chrono::milliseconds delay,
            std::vector<Address> addresses) {
    std::lock_guard lock(stand_in().mutex);
    // Setting a host again replaces its delay and addresses and restarts its asked count at zero.
    stand_in().answers.insert_or_assign(host, Answer{delay, std::move(addresses), 0});
}

int asked(const std::string& host) {
    std::lock_guard lock(stand_in().mutex);
    auto found = stand_in().answers.find(host);
    return found == stand_in().answers.end() ? 0 : found->second.asked;
}

}  // namespace resolver

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using namespace resolver;
    // Checked before the map, so an answer() set for STALLED_HOST is never used.
    if (node != nullptr && std::strcmp(node, STALLED_HOST) == 0) return wait_for_release();
    std::optional<Answer> set;
    if (node != nullptr) {
        std::lock_guard lock(stand_in().mutex);
        if (auto found = stand_in().answers.find(node); found != stand_in().answers.end()) {
            ++found->second.asked;
            // The answer is copied under the lock and the sleep happens after the lock is dropped,
            // so a slow answer never blocks other look-ups or asked().
            set = found->second;
        }
    }
    if (!set) return c_library_getaddrinfo()(node, service, hints, result);
    std::this_thread::sleep_for(set->delay);
    return answer_with(set->addresses, hints, result);
}
