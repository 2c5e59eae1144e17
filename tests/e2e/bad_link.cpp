/*
 * Carries UDP datagrams between two loopback sockets on a worker thread and spoils them on the
 * way. Each pass of the thread reads what has come, lets `arrive` keep, drop, copy or hold back
 * each datagram, and sends from a queue whatever has fallen due. The calling side never touches
 * that queue: its setters only change the weather and the keep and loss state, under one lock, and
 * the thread acts on them as it goes.
 */
#include "bad_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

namespace {

using clock_type = std::chrono::steady_clock;

// One lock serves every link in the process. It is not recursive, so `enqueue`, which is called
// both with and without it, takes the weather as an argument and never locks.
std::mutex weather_lock;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// On loopback, on a port that the system picks.
int BoundSocket()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = Loopback(0);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (s >= 0)
            close(s);
        throw std::runtime_error("the bad link cannot open a socket on loopback");
    }
    return s;
}

// Port 0 in the bind left the choice to the system, so the number can be read only from the bound
// socket, where it is in network byte order.
int PortOf(int s)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

// The direction is also the index of the socket the datagram came in by, and of its weather and
// held slot.
struct datagram_t {
    clock_type::time_point due;
    int direction; // 0 toward the server, 1 toward the client
    std::vector<uint8_t> bytes;
};

// The older protocol's accept names the port to talk to; a gateway in front of a server names its own, or the client
// would go round it.
void AcceptHere(std::span<uint8_t> packet, int port)
{
    constexpr uint8_t CONTROL = 0x80, ACCEPT = 129;
    if (packet.size() >= 9 && packet[0] == CONTROL && packet[4] == ACCEPT)
        for (int i = 0; i < 4; i++)
            packet[5 + i] = static_cast<uint8_t>(static_cast<uint32_t>(port) >> (8 * i));
}

} // namespace

// Members are initialised in the order of their declaration, so `client_side` is bound before its
// port is read. The thread starts last, as `run` uses everything else.
bad_link_t::bad_link_t(int server_port, uint32_t seed)
    : client_side(BoundSocket()), server_side(BoundSocket()), port(PortOf(client_side))
{
    const sockaddr_in server = Loopback(server_port);
    // Connecting a UDP socket fixes its peer: `send` then needs no address, and datagrams from
    // other senders are not delivered.
    connect(server_side, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    thread = std::thread([this, seed] { run(seed); });
}

bad_link_t::~bad_link_t()
{
    // The loop sees the flag after at most one short poll. The sockets close only after the join,
    // since the thread uses them until then; datagrams still queued are dropped.
    stopping = true;
    thread.join();
    close(client_side);
    close(server_side);
}

void bad_link_t::set(const link_weather_t& to_server, const link_weather_t& to_client)
{
    const std::lock_guard lock(weather_lock);
    weather[0] = to_server;
    weather[1] = to_client;
    losing_from.clear();
    losing = false;
}

// An empty text matches nothing, and a new text starts the search afresh even if an earlier one
// had matched.
void bad_link_t::lose_to_client_from(std::string text)
{
    const std::lock_guard lock(weather_lock);
    losing_from = std::move(text);
    losing = false;
}

void bad_link_t::hold_to_server_from(std::string text)
{
    const std::lock_guard lock(weather_lock);
    holding_from = std::move(text);
    holding = false;
}

void bad_link_t::release_to_server()
{
    const std::lock_guard lock(weather_lock);
    holding_from.clear();
    // This only lowers the flag; the thread queues the kept datagrams on its next pass.
    holding = false;
}

bool bad_link_t::holding_to_server() const
{
    const std::lock_guard lock(weather_lock);
    return holding;
}

void bad_link_t::run(uint32_t seed)
{
    std::mt19937 random(seed);
    // A share of 0 returns before drawing, so a fault that is switched off does not shift the
    // random sequence. A share of 5 is met by the draws 0 to 4 out of 0 to 99.
    const auto percent = [&](int share) { return share > 0 && static_cast<int>(random() % 100) < share; };
    std::deque<datagram_t> queue; // in the order they go out once due
    // Per direction: a datagram held back and how many more must pass it.
    std::optional<datagram_t> held[2];
    int held_for[2] = {0, 0};
    clock_type::time_point held_until[2];
    std::vector<std::vector<uint8_t>> kept; // toward the server, while it is held
    sockaddr_in client{};
    bool client_known = false;

    const auto enqueue = [&](datagram_t d, const link_weather_t& w) {
        // The range includes both ends: a jitter of 20 adds 0 to 20 ms.
        const int jitter = w.jitter_ms > 0 ? static_cast<int>(random() % (w.jitter_ms + 1)) : 0;
        d.due = clock_type::now() + std::chrono::milliseconds(w.delay_ms + jitter);
        // Jitter alone does not reorder: a datagram never overtakes one queued before it in its direction.
        for (auto it = queue.rbegin(); it != queue.rend(); ++it)
            if (it->direction == d.direction) {
                // The nearest earlier entry of the same direction has the latest due time of them.
                // If it is due at 130 ms and this one at 112, this one moves to 130.
                d.due = std::max(d.due, it->due);
                break;
            }
        queue.push_back(std::move(d));
    };
    // A text may hold any byte, such as a message's opcode and an entity's number.
    const auto same_byte = [](uint8_t byte, char c) { return byte == static_cast<uint8_t>(c); };
    const auto arrive = [&](int direction, std::vector<uint8_t> bytes) {
        link_weather_t w;
        bool cut_off = false;
        {
            const std::lock_guard lock(weather_lock);
            if (direction == 0 && !holding_from.empty() && !holding)
                holding = std::search(bytes.begin(), bytes.end(), holding_from.begin(), holding_from.end(),
                                      same_byte) != bytes.end();
            // A kept datagram skips the draws for loss, copies and reordering, and gets only the
            // delay once it is let go.
            if (direction == 0 && holding) {
                ++datagrams_seen;
                kept.push_back(std::move(bytes));
                return;
            }
            w = weather[direction];
            if (direction == 1 && !losing_from.empty() && !losing)
                losing = std::search(bytes.begin(), bytes.end(), losing_from.begin(), losing_from.end(), same_byte) !=
                         bytes.end();
            cut_off = direction == 1 && losing;
        }
        ++datagrams_seen;
        if (cut_off || percent(w.loss_percent)) {
            ++datagrams_lost;
            return;
        }
        const int copies = percent(w.duplicate_percent) ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            datagram_t d{{}, direction, bytes};
            // Each direction has one held slot; while it is taken, later datagrams go straight to
            // the queue.
            if (!held[direction] && percent(w.reorder_percent)) {
                held[direction] = std::move(d);
                held_for[direction] = w.reorder_depth;
                held_until[direction] = clock_type::now() + std::chrono::milliseconds(w.delay_ms + w.jitter_ms);
                continue;
            }
            enqueue(std::move(d), w);
            // The count falls after the passing datagram is queued: at depth 3 it goes 2, 1, 0,
            // and the held one follows the third. A second copy counts as a passing datagram too.
            if (held[direction] && --held_for[direction] <= 0) {
                enqueue(std::move(*held[direction]), w);
                held[direction].reset();
            }
        }
    };

    std::vector<uint8_t> buffer(65536);
    while (!stopping) {
        pollfd fds[2] = {{client_side, POLLIN, 0}, {server_side, POLLIN, 0}};
        // The 2 ms timeout lets due datagrams go out, and the stop flag be seen, when nothing
        // arrives.
        poll(fds, 2, 2);
        for (int side = 0; side < 2; ++side) {
            if (!(fds[side].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(fds[side].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                continue;
            if (side == 0) {
                // Replies go to whoever sent last, so a client that comes back from another port
                // is followed.
                client = from;
                client_known = true;
            } else {
                AcceptHere(std::span(buffer.data(), static_cast<size_t>(n)), port);
            }
            arrive(side, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
        }
        {
            const std::lock_guard lock(weather_lock);
            if (!holding) {
                for (std::vector<uint8_t>& bytes : kept)
                    enqueue({{}, 0, std::move(bytes)}, weather[0]);
                kept.clear();
            }
        }
        const auto now = clock_type::now();
        // A datagram held back goes out by the longest delay anyway, so that a quiet direction does not keep it.
        for (int direction = 0; direction < 2; ++direction)
            if (held[direction] && held_until[direction] <= now) {
                const std::lock_guard lock(weather_lock);
                enqueue(std::move(*held[direction]), weather[direction]);
                held[direction].reset();
            }
        // Each direction's datagrams are due in queue order, so taking every due one keeps that order.
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->due > now) {
                // Skipped rather than ending the scan, because the other direction may have a
                // shorter delay and a due datagram further on.
                ++it;
                continue;
            }
            if (it->direction == 0)
                send(server_side, it->bytes.data(), it->bytes.size(), 0);
            else if (client_known)
                sendto(client_side, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                       sizeof client);
            it = queue.erase(it);
        }
    }
}

} // namespace test
