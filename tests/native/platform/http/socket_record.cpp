#include "socket_record.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "run.h"

namespace socket_record {

namespace {

struct Record {
    std::mutex mutex;
    std::map<int, Socket> connects;  // by port
    std::optional<std::pair<Socket, Socket>> socket_pair;
};

// The ports whose connects are held, with how many connects each has held.
struct Holds {
    std::mutex mutex;
    std::condition_variable released;
    std::map<int, int> held;
};

Holds& holds() {
    static Holds state;
    return state;
}

Record& record() {
    static Record state;
    return state;
}

Socket socket_of(int fd) {
    struct stat status{};
    ::fstat(fd, &status);
    return {fd, status.st_ino};
}

std::optional<int> port_of(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return std::nullopt;
}

// The port a socket is bound to on its own side; none for any other descriptor.
std::optional<int> local_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return port_of(reinterpret_cast<const sockaddr*>(&address));
}

// What /proc says descriptor `fd` is: "socket:[inode]", a path, "anon_inode:[eventpoll]".
std::string target_of(int fd) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

}  // namespace

std::optional<Socket> last_connect_to(int port) {
    std::lock_guard lock(record().mutex);
    auto found = record().connects.find(port);
    if (found == record().connects.end()) return std::nullopt;
    return found->second;
}

std::optional<std::pair<Socket, Socket>> last_socket_pair() {
    std::lock_guard lock(record().mutex);
    return record().socket_pair;
}

bool wait_until_gone(const Socket& socket) {
    const std::string named = "socket:[" + std::to_string(socket.inode) + "]";
    const auto named_anywhere = [&] {
        for (int fd : open_descriptors()) {
            if (target_of(fd) == named) return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
    while (named_anywhere()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::set<int> open_descriptors() {
    std::set<int> open;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return open;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
    }
    open.erase(::dirfd(listing));  // the listing's own, closed below
    ::closedir(listing);
    return open;
}

Descriptors descriptors() {
    Descriptors named;
    for (int fd : open_descriptors()) named.emplace(fd, target_of(fd));
    return named;
}

bool wait_until_back_to(const Descriptors& before, const std::set<int>& serving) {
    const auto back = [&] {
        for (const auto& [fd, target] : descriptors()) {
            if (!target.starts_with("socket:")) continue;
            if (auto kept = before.find(fd); kept != before.end() && kept->second == target)
                continue;
            if (const auto port = local_port(fd); port && serving.contains(*port)) continue;
            return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
    while (!back()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::set<ino_t> watched_inodes() {
    std::set<ino_t> inodes;
    for (int fd : open_descriptors()) {
        if (target_of(fd) != "anon_inode:[eventpoll]") continue;
        // One line per watched file: "tfd: <fd> events: <hex> data: <hex> pos:0 ino:<hex> ..."
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
        for (std::string line; std::getline(info, line);) {
            const auto at = line.find("ino:");
            if (line.rfind("tfd:", 0) == 0 && at != std::string::npos)
                inodes.insert(std::strtoull(line.c_str() + at + 4, nullptr, 16));
        }
    }
    return inodes;
}

HeldConnects::HeldConnects(int port) : port_(port) {
    std::lock_guard lock(holds().mutex);
    holds().held.emplace(port_, 0);
}

HeldConnects::~HeldConnects() {
    release();
}

int HeldConnects::held() const {
    std::lock_guard lock(holds().mutex);
    const auto found = holds().held.find(port_);
    return found == holds().held.end() ? 0 : found->second;
}

void HeldConnects::release() {
    std::lock_guard lock(holds().mutex);
    holds().held.erase(port_);
    holds().released.notify_all();
}

LowerNumbersTaken::LowerNumbersTaken(int fd) {
    for (;;) {
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (next < 0) return;
        if (next >= fd) {
            ::close(next);
            return;
        }
        taken_.push_back(next);
    }
}

LowerNumbersTaken::~LowerNumbersTaken() {
    for (int fd : taken_) ::close(fd);
}

}  // namespace socket_record

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using namespace socket_record;
    static const auto real =
        reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "connect"));
    const auto port = address != nullptr ? port_of(address) : std::nullopt;
    if (port) {
        const Socket socket = socket_of(fd);
        std::lock_guard lock(record().mutex);
        record().connects.insert_or_assign(*port, socket);
    }
    const int status = real(fd, address, length);
    if (!port) return status;
    const int error = errno;
    std::unique_lock lock(holds().mutex);
    if (auto held = holds().held.find(*port); held != holds().held.end()) {
        ++held->second;
        holds().released.wait_for(lock, support::LIMIT,
                                  [&] { return !holds().held.contains(*port); });
    }
    errno = error;
    return status;
}

extern "C" int socketpair(int domain, int type, int protocol, int fds[2]) {
    using namespace socket_record;
    static const auto real =
        reinterpret_cast<int (*)(int, int, int, int[2])>(dlsym(RTLD_NEXT, "socketpair"));
    const int status = real(domain, type, protocol, fds);
    if (status == 0) {
        const std::pair pair{socket_of(fds[0]), socket_of(fds[1])};
        std::lock_guard lock(record().mutex);
        record().socket_pair = pair;
    }
    return status;
}
