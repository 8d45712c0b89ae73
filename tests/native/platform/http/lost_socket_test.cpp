// Sockets curl closes behind the client's back: one whose connect never completed goes with a
// plain close(), with no close-socket callback (a time-out while connecting, a transfer removed
// while connecting, the losing attempt when both address families are tried side by side), and
// any CURL_POLL_REMOVE comes only after. Its number is free at once for the next socket in the
// process, of the same client or any other: the client must never wait on that number in the
// socket's stead, nor let it go.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "loopback.h"
#include "platform/http/http.h"
#include "resolver_stand_in.h"
#include "run.h"
#include "socket_record.h"

namespace {

using namespace std::chrono_literals;
using loopback::Outcome;
using socket_record::Socket;

using loopback::closing_server;
using support::run_until;

// The peers the losing requests go to.
struct Peers {
    Peers() {
        try {
            unanswered_v6.emplace(AF_INET6);
        } catch (const std::runtime_error&) {
            // No ::1 on this machine: the cases that need it say so and pass over.
        }
    }
    loopback::FullAcceptQueue unanswered_v4{AF_INET};
    std::optional<loopback::FullAcceptQueue> unanswered_v6;

    std::string unanswered_url() const {
        return "http://127.0.0.1:" + std::to_string(unanswered_v4.port()) + "/";
    }
};

// Each cause gives the port its lost socket was connecting to, or none when it cannot run here.
std::optional<int> time_out_while_connecting(const http::HttpClient& client, const Peers& peers) {
    EXPECT_EQ(loopback::send_error(loopback::get(client, peers.unanswered_url())),
              "error sending request for url (" + peers.unanswered_url() + ")");
    return peers.unanswered_v4.port();
}

std::optional<int> remove_while_connecting(const http::HttpClient& client, const Peers& peers) {
    const int port = peers.unanswered_v4.port();
    const auto before = socket_record::last_connect_to(port);
    boost::asio::io_context context;
    boost::asio::co_spawn(context, client.send({"GET", peers.unanswered_url(), {}}),
                          [](std::exception_ptr, Outcome) {});
    EXPECT_TRUE(run_until(context, [&] {
        const auto now = socket_record::last_connect_to(port);
        return now && (!before || now->inode != before->inode);
    })) << "the request never began to connect";
    return port;  // the context goes with the unfinished request, which removes its transfer
}

std::optional<int> lose_the_attempt_side_by_side(const http::HttpClient& client,
                                                 const Peers& peers) {
    if (!peers.unanswered_v6) return std::nullopt;
    // Gone with this function: its side of the winning connection may have taken the lost
    // number the moment curl closed the loser.
    const auto served = closing_server("served");
    resolver::answer("both-families.invalid", 0ms,
                     {{AF_INET6, peers.unanswered_v6->port()}, {AF_INET, served.port()}});
    Outcome outcome = loopback::get(client, "http://both-families.invalid/");
    EXPECT_EQ(loopback::body_error(outcome), "a whole body");
    return peers.unanswered_v6->port();
}

struct LosingCause {
    const char* name;
    std::chrono::seconds timeout;  // of the client that loses the socket
    std::optional<int> (*lose)(const http::HttpClient&, const Peers&);
};

const LosingCause LOSING_CAUSES[] = {
    {"a time-out while connecting", 1s, time_out_while_connecting},
    {"a transfer removed while connecting", 10s, remove_while_connecting},
    {"the losing attempt of two address families", 10s, lose_the_attempt_side_by_side},
};

// Tries at arranging for another socket to take a lost number, when something else in the process
// frees a lower number at the wrong moment.
constexpr int ARRANGEMENT_ATTEMPTS = 3;

// Whether the reactor comes to wait on either end of a look-up's socket pair while the look-up
// runs; its answer is due long after.
bool pair_waited_on(boost::asio::io_context& context, const std::pair<Socket, Socket>& pair) {
    return run_until(
        context,
        [&] {
            const auto watched = socket_record::watched_inodes();
            return watched.contains(pair.first.inode) || watched.contains(pair.second.inode);
        },
        800ms);
}

// The number the cause lost, once curl has closed it; none when the cause cannot run here.
std::optional<Socket> lose_a_socket(const LosingCause& cause, const http::HttpClient& client,
                                    const Peers& peers) {
    const std::optional<int> port = cause.lose(client, peers);
    if (!port) {
        std::cout << "passed over here, no ::1: " << cause.name << '\n';
        return std::nullopt;
    }
    const auto lost = socket_record::last_connect_to(*port);
    if (!lost) throw std::runtime_error("the losing request never connected");
    // Once the losing client is done with it too: a descriptor it frees later could come below
    // the lost number.
    if (!socket_record::wait_until_gone(*lost))
        throw std::runtime_error("the connecting socket was never closed");
    return lost;
}

// Another client's socket takes the lost number while the first client still lives; dropping
// the first client must leave the other's wait alone.
TEST(HttpClientLostSocket, DroppingTheClientLeavesAnotherClientsSocketOfTheSameNumber) {
    const Peers peers;
    loopback::DelayedServer slow(300ms, "answered");
    // Each round starts from what the process held before any client: the clients of the rounds
    // before close their sockets on the run time's workers, and one closed after the lower
    // numbers were taken would hand the other client a number below the lost one.
    const socket_record::Descriptors before_any_client = socket_record::descriptors();
    for (const LosingCause& cause : LOSING_CAUSES) {
        SCOPED_TRACE(cause.name);
        for (int attempt = 1;; ++attempt) {
            ASSERT_TRUE(socket_record::wait_until_back_to(before_any_client, {slow.port()}))
                << "the clients dropped before never let their descriptors go";
            auto waiting = loopback::make_client(http::ClientBuilder().timeout(5s));
            std::optional<http::HttpClient> losing =
                loopback::make_client(http::ClientBuilder().timeout(cause.timeout));
            const std::optional<Socket> lost = lose_a_socket(cause, *losing, peers);
            if (!lost) break;

            boost::asio::io_context context;
            std::optional<Outcome> outcome;
            const std::size_t served_before = slow.requests();
            {
                socket_record::LowerNumbersTaken lower(lost->fd);
                boost::asio::co_spawn(
                    context, waiting.send({"GET", slow.origin() + "/", {}}),
                    [&](std::exception_ptr, Outcome result) { outcome = result; });
                ASSERT_TRUE(run_until(context, [&] { return slow.requests() > served_before; }));
            }
            const auto taken = socket_record::last_connect_to(slow.port());
            ASSERT_TRUE(taken);
            if (taken->fd != lost->fd) {
                // Something else in the process let a lower number go meanwhile: the clients
                // and the request go, and the round is arranged afresh.
                ASSERT_LT(attempt, ARRANGEMENT_ATTEMPTS)
                    << "the other client's socket has another number: taken " << taken->fd
                    << ", lost " << lost->fd;
                std::cout << "arranged again, taken " << taken->fd << ", lost " << lost->fd << ": "
                          << cause.name << '\n';
                continue;
            }

            losing.reset();
            ASSERT_TRUE(run_until(context, [&] { return outcome.has_value(); }));
            EXPECT_EQ(loopback::body_error(*outcome), "a whole body");
            if (*outcome) {
                EXPECT_EQ((*outcome)->body, "answered");
            }
            break;
        }
    }
}

// The same client's next host-name look-up gives the lost number to curl's resolver: while the
// look-up runs, the reactor must be waiting on the resolver's socket, or the answer is noticed
// only when curl next checks on its resolver by the clock.
TEST(HttpClientLostSocket, TheNextLookUpOfTheSameClientIsWaitedFor) {
    const Peers peers;
    const auto served = closing_server("served");
    // Long enough for the look-up's answer to come well before the time-out.
    auto client = loopback::make_client(http::ClientBuilder().timeout(3s));
    const std::optional<Socket> lost = lose_a_socket(LOSING_CAUSES[0], client, peers);
    ASSERT_TRUE(lost);
    resolver::answer("late.invalid", 1000ms, {{AF_INET, served.port()}});

    boost::asio::io_context context;
    std::optional<Outcome> outcome;
    {
        socket_record::LowerNumbersTaken lower(lost->fd);
        boost::asio::co_spawn(context, client.send({"GET", "http://late.invalid/", {}}),
                              [&](std::exception_ptr, Outcome result) { outcome = result; });
        ASSERT_TRUE(run_until(context, [] { return resolver::asked("late.invalid") > 0; }));
    }
    const auto pair = socket_record::last_socket_pair();
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->first.fd, lost->fd) << "the resolver's socket has another number";
    // The driver takes the socket on its strand meanwhile; the answer is due long after.
    EXPECT_TRUE(pair_waited_on(context, *pair)) << "the resolver's socket is waited on nowhere";

    ASSERT_TRUE(run_until(context, [&] { return outcome.has_value(); }));
    EXPECT_EQ(loopback::body_error(*outcome), "a whole body");
}

// Connections that curl closes without a word though they have a peer by now: their connect
// completed after curl last looked at them. The socket lives on in the client's duplicate, so
// the client must see that curl's number names it no more, let the connection go, and never wait
// on it in the number's stead.

// A connect that completes only after its transfer's time is up, before curl has looked at the
// socket again: curl ends the transfer and closes the socket as one still connecting.
TEST(HttpClientLostSocket, AConnectionThatCameAfterItsTimeOutIsLetGo) {
    constexpr std::chrono::seconds TIMEOUT = 1s;
    loopback::FullAcceptQueue late(AF_INET);
    const int holding = loopback::unused_port();
    auto client = loopback::make_client(http::ClientBuilder().timeout(TIMEOUT));
    const std::string late_url = "http://127.0.0.1:" + std::to_string(late.port()) + "/";

    boost::asio::io_context context;
    std::optional<Outcome> timed_out;
    std::optional<Outcome> held;
    // The queue's own connections that fill it were the last to connect there so far.
    const auto filling = socket_record::last_connect_to(late.port());
    boost::asio::co_spawn(context, client.send({"GET", late_url, {}}),
                          [&](std::exception_ptr, Outcome result) { timed_out = result; });
    ASSERT_TRUE(run_until(context, [&] {
        const auto now = socket_record::last_connect_to(late.port());
        return now && (!filling || now->inode != filling->inode);
    })) << "the request never began to connect";
    // Its transfer's time is up by then, counted from no earlier than the transfer began.
    const auto out_of_time = std::chrono::steady_clock::now() + TIMEOUT;
    std::optional<int> accepted;
    {
        // Another transfer of the same client holds the driver inside curl, so that curl next
        // looks at the first one only once its time is up and its connection has come in.
        socket_record::HeldConnects hold(holding);
        boost::asio::co_spawn(
            context, client.send({"GET", "http://127.0.0.1:" + std::to_string(holding) + "/", {}}),
            [&](std::exception_ptr, Outcome result) { held = result; });
        ASSERT_TRUE(run_until(context, [&] { return hold.held() > 0; }))
            << "the other request never began to connect";
        // The time-out passing is the case itself: the connection is to come in after it.
        ASSERT_TRUE(
            run_until(context, [&] { return std::chrono::steady_clock::now() > out_of_time; }));
        late.make_room();
        accepted = late.accept(support::LIMIT);
        ASSERT_TRUE(accepted) << "the connection never came in";
    }
    ASSERT_TRUE(run_until(context, [&] { return timed_out && held; }));
    EXPECT_EQ(loopback::send_error(*timed_out), "error sending request for url (" + late_url + ")");

    // The client lives on, and with it any descriptor it keeps.
    EXPECT_TRUE(loopback::Connection(*accepted).wait_closed(support::LIMIT))
        << "the client keeps open a connection that curl gave up";
}

// Two address families tried side by side, the first connecting while curl is still starting
// the second: curl takes the first and closes the second, though that one has connected too.
// The transfer goes on over the first, so the client is never left without transfers, and the
// same client's next look-up takes the closed number.
TEST(HttpClientLostSocket, ALosingAttemptThatHadConnectedIsLetGoAndItsNumberWaitedOnAfresh) {
    // On ::1, and full until the second attempt is under way.
    std::optional<loopback::FullAcceptQueue> winning;
    try {
        winning.emplace(AF_INET6);
    } catch (const std::runtime_error&) {
        std::cout << "passed over here, no ::1\n";
        return;
    }
    std::atomic<bool> loser_let_go{false};
    loopback::RawServer losing([&](loopback::Connection& connection) {
        loser_let_go = connection.wait_closed(support::LIMIT);
    });
    resolver::answer("both-connect.invalid", 0ms,
                     {{AF_INET6, winning->port()}, {AF_INET, losing.port()}});
    // Still looking up when its socket is checked.
    resolver::answer("next.invalid", 1000ms, {{AF_INET, loopback::unused_port()}});
    auto client = loopback::make_client(http::ClientBuilder().timeout(10s));

    boost::asio::io_context context;
    std::optional<Outcome> looked_up;
    std::optional<Socket> lost;
    {
        // The second attempt's connect holds the driver inside curl until the first attempt
        // has connected as well.
        socket_record::HeldConnects hold(losing.port());
        boost::asio::co_spawn(context, client.send({"GET", "http://both-connect.invalid/", {}}),
                              [](std::exception_ptr, Outcome) {});
        ASSERT_TRUE(run_until(context, [&] { return hold.held() > 0; }))
            << "the second attempt never began";
        winning->make_room();
        ASSERT_TRUE(winning->accept(support::LIMIT)) << "the first attempt never connected";
        lost = socket_record::last_connect_to(losing.port());
        ASSERT_TRUE(lost);
        // The look-up's socket takes the number once curl lets it go.
        socket_record::LowerNumbersTaken lower(lost->fd);
        hold.release();
        boost::asio::co_spawn(context, client.send({"GET", "http://next.invalid/", {}}),
                              [&](std::exception_ptr, Outcome result) { looked_up = result; });
        ASSERT_TRUE(run_until(context, [] { return resolver::asked("next.invalid") > 0; }));
    }
    const auto pair = socket_record::last_socket_pair();
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->first.fd, lost->fd) << "the look-up's socket has another number";
    EXPECT_TRUE(pair_waited_on(context, *pair)) << "the look-up's socket is waited on nowhere";
    EXPECT_TRUE(run_until(context, [&] { return loser_let_go.load(); }))
        << "the client keeps open the attempt that lost";
    ASSERT_TRUE(run_until(context, [&] { return looked_up.has_value(); }));
}

}  // namespace
