// Datagram sockets over UDP and over an in-process queue. Any thread may use them, and only VQNET_WaitForPacket blocks.
#pragma once

#include "core/bytes.h"
#include "net/transport/address.h"

struct cvar_t;
extern cvar_t cl_netlocalping;

// A handle. It is safe to keep one after its socket has closed: operations on it just fail.
struct vqnetsocket_t {
    uint32_t id = 0;

    explicit operator bool() const { return id != 0; }
    bool operator==(const vqnetsocket_t&) const = default;
};

// Port 0 asks for any port. The handle tests false after a failure.
vqnetsocket_t VQNET_OpenSocket_Connectionless(const vqnetaddress_t& address);
void VQNET_CloseSocket(vqnetsocket_t socket);
// With the port that was really bound; of no type once the socket has closed.
vqnetaddress_t VQNET_SocketGetAddress(vqnetsocket_t socket);
// Whether the IPv4 address is one of this machine's own, at which a socket of ours may be bound. Nothing is sent.
bool VQNET_IsAddressOfThisMachine(const vqnetaddress_t& address);

// Both give the datagram's length, 0 when they would have to wait, and -1 after an error.
int VQNET_Read(vqnetsocket_t socket, std::span<uint8_t> buffer, vqnetaddress_t& from);
int VQNET_Write(vqnetsocket_t socket, bytes_t data, const vqnetaddress_t& to);

// Until a UDP socket has a datagram waiting, or the time is up.
void VQNET_WaitForPacket(int microseconds);

// Closes every socket and drops the queued packets.
void VQNET_Shutdown();
