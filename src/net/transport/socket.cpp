/*
 * Carries datagrams either through the system's UDP sockets or, for loopback addresses, through a
 * queue in memory. Opening a socket adds an entry to one table; reads and writes look the handle
 * up there and take the UDP or the loopback path by address type. The loopback sockets share one
 * queue, and a reader finds its packets by destination port. The inner Read and Write work under
 * socket_mutex and hand back a result, whose error the public functions print once the lock is
 * released. Opening a loopback socket and shutting down take the mutex again while holding it, so
 * it has to be recursive.
 */
#include "net/transport/socket.h"

#include "core/console.h"
#include "core/host_state.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

cvar_t cl_netlocalping{0, "cl_netlocalping", "0",
                       "lags local loopback connection by this much ping time (useful to play more fairly on your own "
                       "server with people with higher pings)"};

namespace {

constexpr uint16_t FIRST_AUTOMATIC_LOOPBACK_PORT = 1024;
constexpr time_t LOOPBACK_PACKET_SECONDS = 10;
constexpr size_t MAX_SPARE_BUFFERS = 16;
constexpr size_t MAX_WAITED_SOCKETS = 32;
// What the system keeps of the datagrams that arrive between two reads. A server reads once a tick, and the usual
// default holds only a few hundred small datagrams: a stranger's flood of requests, however cheap each one is to
// refuse, would fill it between the ticks, and the players' own packets would be lost. The system may grant less.
constexpr int RECEIVE_BUFFER_BYTES = 4 << 20;

// The address holds the port actually bound, even when port 0 was asked for, since it answers
// VQNET_SocketGetAddress and loopback packets are matched against it.
struct open_socket_t {
    vqnetsocket_t handle;
    vqnetaddress_t address;
    int descriptor; // -1 for loopback
};

// The two times run on different clocks: expiry is in whole seconds of std::time, while sent_time
// is host_realtime and serves only the simulated lag.
struct vqnetpacket_t {
    std::vector<uint8_t> data;
    uint16_t source_port;
    uint16_t destination_port;
    time_t expiry;
    double sent_time;
};

// Guards all of the state below. The console sends datagrams while it holds its own lock, so nothing may be printed
// under this one.
mutex_t socket_mutex;
std::vector<open_socket_t> sockets;
uint32_t last_socket_id = 0;
std::vector<vqnetpacket_t> loopback_queue;       // oldest first
std::vector<std::vector<uint8_t>> spare_buffers; // of delivered packets

// A byte count, or -1 and the system's reason, if it gave one.
struct transfer_t {
    // The defaults describe a failure without a reason, which reaches the caller as -1 with
    // nothing printed: a closed handle, an empty buffer, or a loopback packet too big for the
    // buffer.
    int length = -1;
    int error = 0;
};

// Must be given the result straight from the system call, before anything else can change errno. A
// call that would block or was interrupted counts as 0, not as an error.
transfer_t SystemResult(ssize_t length)
{
    if (length >= 0)
        return {static_cast<int>(length)};
    return errno == EAGAIN || errno == EINTR ? transfer_t{0} : transfer_t{-1, errno};
}

// The port is kept in the machine's byte order and needs htons: 26000 is 0x6590 and goes out as
// the bytes 65 90. The host's four bytes are already in network order, so they are copied bit for
// bit.
sockaddr_in ToSystemAddress(const vqnetaddress_t& address)
{
    sockaddr_in system{};
    system.sin_family = AF_INET;
    system.sin_port = htons(address.port);
    system.sin_addr = std::bit_cast<in_addr>(address.host);
    return system;
}

vqnetaddress_t FromSystemAddress(const sockaddr_in& system)
{
    return {vqnetaddresstype_t::ipv4, std::bit_cast<std::array<uint8_t, 4>>(system.sin_addr), ntohs(system.sin_port)};
}

// The pointer leads into the vector, so it holds only while the caller keeps the lock and no
// socket is added or removed. A default handle finds nothing, since ids start at 1.
const open_socket_t* FindSocket(vqnetsocket_t handle)
{
    const auto found = std::find_if(sockets.begin(), sockets.end(), [&](const auto& s) { return s.handle == handle; });
    return found != sockets.end() ? &*found : nullptr;
}

vqnetsocket_t AddSocket(const vqnetaddress_t& address, int descriptor)
{
    lock_guard_t lock(socket_mutex);
    // The counter goes up before use and is not turned back when a socket closes, so an old handle
    // does not come to mean a newer socket.
    sockets.push_back({{++last_socket_id}, address, descriptor});
    return sockets.back().handle;
}

// With port 0 it takes the first free port from 1024 up: if 1024 and 1025 are in use, it gets
// 1026. A port asked for by number that is already taken gives an empty handle. The lock is held
// from the search to the insertion, so two threads cannot settle on the same port.
vqnetsocket_t OpenLoopbackSocket(vqnetaddress_t address)
{
    lock_guard_t lock(socket_mutex);
    const auto taken = [&] {
        return std::any_of(sockets.begin(), sockets.end(), [&](const auto& s) { return s.address == address; });
    };
    if (address.port == 0) {
        address.port = FIRST_AUTOMATIC_LOOPBACK_PORT;
        while (taken())
            address.port++;
    }
    return taken() ? vqnetsocket_t() : AddSocket(address, -1);
}

// Runs without the lock until AddSocket, so the failures may be printed here. Until then no other
// thread can find the descriptor, and a failed bind has to close it.
vqnetsocket_t OpenUdpSocket(const vqnetaddress_t& address)
{
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) {
        Con_Printf("VQNET_OpenSocket_Connectionless: socket returned error: %s\n", std::strerror(errno));
        return {};
    }
    sockaddr_in system = ToSystemAddress(address);
    socklen_t size = sizeof system;
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&system), size) != 0) {
        Con_Printf("VQNET_OpenSocket_Connectionless: bind returned error: %s\n", std::strerror(errno));
        close(descriptor);
        return {};
    }
    // With port 0 the system picks the port, so the bound address is read back before it is
    // recorded.
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&system), &size);
    const int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &RECEIVE_BUFFER_BYTES, sizeof RECEIVE_BUFFER_BYTES);
    return AddSocket(FromSystemAddress(system), descriptor);
}

void DropExpiredPackets(time_t now)
{
    // Clears out packets that nobody collected, such as those for a port without a socket. One
    // sent at second 100 expires at 110: it can still be read during that second and is gone at
    // 111.
    std::erase_if(loopback_queue, [&](const vqnetpacket_t& packet) { return packet.expiry < now; });
}

transfer_t ReadLoopback(const vqnetaddress_t& own, std::span<uint8_t> buffer, vqnetaddress_t& from)
{
    DropExpiredPackets(std::time(nullptr));
    // The variable is a round trip in milliseconds, so half of it in seconds is value / 2 / 1000.
    // At 100 the delay is 0.05, and a packet sent at 10.00 becomes readable once host_realtime
    // reaches 10.05.
    const double one_way_delay = cl_netlocalping.value * 0.0005;
    const auto packet = std::find_if(loopback_queue.begin(), loopback_queue.end(), [&](const vqnetpacket_t& p) {
        return p.destination_port == own.port && (one_way_delay == 0 || p.sent_time <= host_realtime - one_way_delay);
    });
    if (packet == loopback_queue.end())
        return {0};

    // A packet too big for the buffer leaves the result at -1 and the sender's address unset, but
    // is still removed below; otherwise it would be found again at each read and block those
    // behind it.
    transfer_t result;
    if (packet->data.size() <= buffer.size()) {
        std::copy(packet->data.begin(), packet->data.end(), buffer.begin());
        from = VQNET_AddressFromPort(own.type, packet->source_port);
        result.length = static_cast<int>(packet->data.size());
    }
    // The storage is kept for a later write to reuse, up to the limit. It has to be moved out
    // before the erase, which destroys the packet.
    if (spare_buffers.size() < MAX_SPARE_BUFFERS)
        spare_buffers.push_back(std::move(packet->data));
    loopback_queue.erase(packet);
    return result;
}

transfer_t WriteLoopback(const vqnetaddress_t& own, bytes_t data, const vqnetaddress_t& to)
{
    // Nothing checks that a socket has the destination port: as with UDP, the write succeeds and
    // the packet may simply never be read.
    vqnetpacket_t packet{{}, own.port, to.port, std::time(nullptr) + LOOPBACK_PACKET_SECONDS, host_realtime};
    if (!spare_buffers.empty()) {
        packet.data = std::move(spare_buffers.back());
        spare_buffers.pop_back();
    }
    // A spare buffer still holds an old packet's bytes; assign replaces them and allocates only if
    // the capacity is too small.
    packet.data.assign(data.begin(), data.end());
    loopback_queue.push_back(std::move(packet));
    return {static_cast<int>(data.size())};
}

transfer_t ReadUdp(int descriptor, std::span<uint8_t> buffer, vqnetaddress_t& from)
{
    // An empty datagram must not pass for "nothing waiting", nor a flood of them hold us here.
    constexpr int MAX_EMPTY_DATAGRAMS = 256;
    for (int attempt = 0; attempt < MAX_EMPTY_DATAGRAMS; attempt++) {
        sockaddr_in system{};
        socklen_t size = sizeof system;
        // MSG_DONTWAIT keeps the call from blocking, which matters because the caller holds the
        // lock that the other sockets need too.
        const ssize_t length = recvfrom(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&system), &size);
        if (length > 0)
            from = FromSystemAddress(system);
        if (length != 0)
            return SystemResult(length);
    }
    return {0};
}

// A socket bound to a loopback address can reach only this machine: its local network is the loopback one, and a
// search of the local network must not go out on another.
vqnetaddress_t ToReachableBroadcast(const vqnetaddress_t& own, vqnetaddress_t to)
{
    constexpr std::array<uint8_t, 4> LIMITED_BROADCAST{255, 255, 255, 255};
    if (own.host[0] == 127 && to.host == LIMITED_BROADCAST)
        to.host = {127, 255, 255, 255};
    return to;
}

transfer_t WriteUdp(int descriptor, bytes_t data, const vqnetaddress_t& to)
{
    const sockaddr_in system = ToSystemAddress(to);
    return SystemResult(sendto(descriptor, data.data(), data.size(), MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&system), sizeof system));
}

transfer_t Read(vqnetsocket_t handle, std::span<uint8_t> buffer, vqnetaddress_t& from)
{
    // Held through the system call, so that no other thread can close the descriptor while it is
    // being read.
    lock_guard_t lock(socket_mutex);
    const open_socket_t* socket = FindSocket(handle);
    // An empty buffer is refused, because a read of zero length would use up a waiting datagram
    // and look like an empty one.
    if (!socket || buffer.empty())
        return {};
    return socket->address.is_loopback() ? ReadLoopback(socket->address, buffer, from)
                                         : ReadUdp(socket->descriptor, buffer, from);
}

transfer_t Write(vqnetsocket_t handle, bytes_t data, const vqnetaddress_t& to)
{
    lock_guard_t lock(socket_mutex);
    const open_socket_t* socket = FindSocket(handle);
    // An empty write fails, as its length of 0 would read as "would have to wait". The types must
    // match: a loopback socket cannot send to an IPv4 address, nor a UDP socket to a loopback one.
    if (!socket || data.empty() || socket->address.type != to.type)
        return {};
    if (to.is_loopback())
        return WriteLoopback(socket->address, data, to);
    return WriteUdp(socket->descriptor, data, ToReachableBroadcast(socket->address, to));
}

} // namespace

vqnetsocket_t VQNET_OpenSocket_Connectionless(const vqnetaddress_t& address)
{
    if (address.type == vqnetaddresstype_t::none)
        return {};
    return address.is_loopback() ? OpenLoopbackSocket(address) : OpenUdpSocket(address);
}

void VQNET_CloseSocket(vqnetsocket_t handle)
{
    lock_guard_t lock(socket_mutex);
    if (const open_socket_t* socket = FindSocket(handle)) {
        // Loopback sockets have no descriptor to close. Their undelivered packets stay queued
        // until they expire or a socket with that port reads them.
        if (socket->descriptor >= 0)
            close(socket->descriptor);
        // The index comes from the pointer's distance to the start of the vector, so the vector
        // must not change between the lookup and this line.
        sockets.erase(sockets.begin() + (socket - sockets.data()));
    }
}

bool VQNET_IsAddressOfThisMachine(const vqnetaddress_t& address)
{
    if (address.type != vqnetaddresstype_t::ipv4)
        return false;
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0)
        return false;
    // The system lets a socket bind only to an address it holds, so the bind itself is the test.
    // Port 0 keeps a port already in use from spoiling the answer.
    sockaddr_in system = ToSystemAddress({address.type, address.host, 0});
    const bool bound = bind(descriptor, reinterpret_cast<sockaddr*>(&system), sizeof system) == 0;
    close(descriptor);
    return bound;
}

vqnetaddress_t VQNET_SocketGetAddress(vqnetsocket_t handle)
{
    lock_guard_t lock(socket_mutex);
    const open_socket_t* socket = FindSocket(handle);
    return socket ? socket->address : vqnetaddress_t();
}

int VQNET_Read(vqnetsocket_t socket, std::span<uint8_t> buffer, vqnetaddress_t& from)
{
    const transfer_t result = Read(socket, buffer, from);
    // The refusal concerns a datagram sent earlier, not this read, so the caller is told that
    // nothing is waiting.
    if (result.error == ECONNREFUSED) {
        Con_Print("Connection refused\n");
        return 0;
    }
    if (result.error)
        Con_Printf("VQNET_Read: recvfrom returned error: %s\n", std::strerror(result.error));
    return result.length;
}

int VQNET_Write(vqnetsocket_t socket, bytes_t data, const vqnetaddress_t& to)
{
    const transfer_t result = Write(socket, data, to);
    if (result.error)
        Con_Printf("VQNET_Write: sendto returned error: %s\n", std::strerror(result.error));
    return result.length;
}

void VQNET_WaitForPacket(int microseconds)
{
    std::array<pollfd, MAX_WAITED_SOCKETS> waited;
    size_t count = 0;
    {
        // The descriptors are copied so that the lock is free during the wait, and other threads
        // can go on sending and reading. Loopback sockets are left out, so a queued loopback
        // packet does not end the wait.
        lock_guard_t lock(socket_mutex);
        for (const open_socket_t& socket : sockets) {
            if (socket.descriptor >= 0 && count < waited.size())
                waited[count++] = {socket.descriptor, POLLIN, 0};
        }
    }
    // A negative time would make ppoll fail, so it becomes 0, which only polls. For the split,
    // 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds. Without any UDP socket
    // this is a plain sleep.
    microseconds = std::max(microseconds, 0);
    const timespec timeout{microseconds / 1'000'000, microseconds % 1'000'000 * 1000};
    ppoll(waited.data(), count, &timeout, nullptr);
}

void VQNET_Shutdown()
{
    lock_guard_t lock(socket_mutex);
    // Each close removes the last entry, so the loop ends. The id counter is left alone, and
    // handles from before the shutdown stay invalid if sockets are opened again.
    while (!sockets.empty())
        VQNET_CloseSocket(sockets.back().handle);
    loopback_queue.clear();
    spare_buffers.clear();
}
