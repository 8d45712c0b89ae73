// The sockets curl opens, as this test program sees them: its own connect and socketpair note
// the descriptor and the socket's inode before handing the call on to the C library. With them
// a test can tell which number a socket had, whether the number is free again, make that number
// the next one opened, and see whether the run time's reactor is waiting on the socket.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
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
