// The sockets curl opens, as this test program sees them: its own connect and socketpair note
// the descriptor and the socket's inode before handing the call on to the C library. With them
// a test can tell which number a socket had, whether the number is free again, make that number
// the next one opened, see whether the run time's reactor is waiting on the socket, and hold the
// caller of a connect.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace socket_record {

struct Socket {
    int fd;
    ino_t inode;
};

// The latest socket that connected, or began to, to port `port` of a loopback address.
std::optional<Socket> last_connect_to(int port);
// The latest socket pair opened.
std::optional<std::pair<Socket, Socket>> last_socket_pair();

// Waits, at most support::LIMIT, until no descriptor of this process names the socket: curl has
// closed its number, and whoever else held the socket has let it go too.
bool wait_until_gone(const Socket& socket);

// The inodes of every file that an epoll instance of this process is waiting on.
std::set<ino_t> watched_inodes();

// The descriptor numbers open in this process, as /proc lists them.
std::set<int> open_descriptors();

// What each descriptor open in this process names, by number: "socket:[inode]", a path.
using Descriptors = std::map<int, std::string>;
Descriptors descriptors();

// Waits, at most support::LIMIT, until every socket open in this process is one of `before`, or
// a server's end of a connection it accepted on one of the ports `serving`, which it keeps until
// it goes. A dropped client closes its sockets later, on the run time's workers; what else the
// process opens on the way, such as the run time's reactor, is no socket.
bool wait_until_back_to(const Descriptors& before, const std::set<int>& serving);

// Holds every connect() to port `port` of a loopback address, once the connection is under way,
// until released (at most support::LIMIT): curl connects on the client's driver, so the driver
// takes no other step for any transfer of that client meanwhile.
class HeldConnects {
  public:
    explicit HeldConnects(int port);
    ~HeldConnects();  // releases
    HeldConnects(const HeldConnects&) = delete;
    HeldConnects& operator=(const HeldConnects&) = delete;

    // How many connect() calls it has held.
    int held() const;
    void release();

  private:
    int port_;
};

// Takes every free number below `fd` while it lives, so that the next descriptor anyone opens
// gets `fd`, when that is free.
class LowerNumbersTaken {
  public:
    explicit LowerNumbersTaken(int fd);
    ~LowerNumbersTaken();
    LowerNumbersTaken(const LowerNumbersTaken&) = delete;
    LowerNumbersTaken& operator=(const LowerNumbersTaken&) = delete;

  private:
    std::vector<int> taken_;
};

}  // namespace socket_record
