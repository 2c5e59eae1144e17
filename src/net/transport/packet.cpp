/*
 * Moves single datagrams between sockets and callers, with optional simulated loss and hex dumps
 * on the way. Reads go through ReadDatagram, which fills a packet that the caller owns, whether
 * NetConn_ReadPackets loops over a side's sockets or NetConn_Read asks for one. Writes end in
 * NetConn_Write, and the framed kinds get there by way of WriteWithHeader. Dumps show what
 * NetConn_HidePassword returns, which is a copy, so the bytes sent or handed on stay unmasked.
 */
#include "net/transport/packet.h"

#include "core/console.h"
#include "core/cvar.h"
#include "core/digest/md4.h"
#include "net/rcon/authenticate.h"

#include <random>

cvar_t developer_networking{0, "developer_networking", "0",
                            "prints all received and sent packets (recommended only for debugging)"};
cvar_t cl_netpacketloss_send{0, "cl_netpacketloss_send", "0",
                             "drops this percentage of outgoing packets, useful for testing network protocol "
                             "robustness (jerky movement, prediction errors, etc)"};
cvar_t cl_netpacketloss_receive{0, "cl_netpacketloss_receive", "0",
                                "drops this percentage of incoming packets, useful for testing network protocol "
                                "robustness (jerky movement, effects failing to start, sounds failing to play, etc)"};

namespace {

constexpr size_t CONTROL_HEADER_SIZE = 4;
constexpr size_t RCON_DIGEST_SIZE = std::tuple_size_v<md4_digest_t>;
// Counted for each socket, dropped datagrams included, so one call of NetConn_ReadPackets reads at
// most 8192 from its side's two sockets.
constexpr int MAX_PACKETS_PER_READ = 4096;

// The generator is not the game's, whose sequence a seeded run relies on.
bool SimulateLoss(const cvar_t& percentage, vqnetsocket_t socket)
{
    if (percentage.integer <= 0)
        return false;
    thread_local std::minstd_rand generator;
    const auto client_sockets = NetConn_Sockets(net_side_t::client);
    // Loss is confined to the client's sockets; a server in the same process keeps its traffic.
    // The remainder runs from 0 to 99, so a setting of 40 drops the draws 0 to 39, and 100 drops
    // everything.
    return (socket == client_sockets[0] || socket == client_sockets[1]) &&
           static_cast<int>(generator() % 100) < percentage.integer;
}

address_text_t SocketText(vqnetsocket_t socket)
{
    return VQNET_AddressToString(VQNET_SocketGetAddress(socket));
}

void DumpRead(const net_packet_t& packet, int length)
{
    Con_Printf("VQNET_Read(%p (%s), %p, %i, %p) = %i", static_cast<const void*>(&packet.socket),
               SocketText(packet.socket).c_str(), static_cast<const void*>(packet.data),
               static_cast<int>(sizeof packet.data), static_cast<const void*>(&packet.from), length);
    if (length > 0) {
        Con_Printf(" from %s:\n", VQNET_AddressToString(packet.from).c_str());
        COM_HexDumpToConsole(AsBytes(NetConn_HidePassword(packet.bytes())));
    } else {
        Con_Print("\n");
    }
}

// A datagram that the loss simulation dropped reads as none (length 0).
struct datagram_read_t {
    // Length is 0 both for a simulated loss and for an empty socket; the flag tells them apart,
    // since the reading loop goes on after the one and stops at the other.
    int length;
    bool dropped;
};

datagram_read_t ReadDatagram(vqnetsocket_t socket, net_packet_t& packet)
{
    int length = VQNET_Read(socket, packet.data, packet.from);
    const bool dropped = length > 0 && SimulateLoss(cl_netpacketloss_receive, socket);
    if (dropped)
        length = 0;
    packet.socket = socket;
    // A failed read gives a negative length, which as an unsigned size would make bytes() reach
    // far beyond the data.
    packet.size = std::max(length, 0);
    if (length != 0 && developer_networking)
        DumpRead(packet, length);
    return {length, dropped};
}

void DumpWrite(const vqnetsocket_t& socket, bytes_t data, const vqnetaddress_t& to, int written)
{
    const int length = static_cast<int>(data.size());
    Con_Printf("VQNET_Write(%p (%s), %p, %i, %p (%s)) = %i%s\n", static_cast<const void*>(&socket),
               SocketText(socket).c_str(), static_cast<const void*>(data.data()), length, static_cast<const void*>(&to),
               VQNET_AddressToString(to).c_str(), length, written == length ? "" : " (ERROR)");
    COM_HexDumpToConsole(AsBytes(NetConn_HidePassword(data)));
}

void WriteWithHeader(vqnetsocket_t socket, bytes_t header, bytes_t payload, const vqnetaddress_t& to)
{
    fixed_buffer_t<NETHDR_LENGTH_MASK> packet;
    // 65,535 is the most that the length bits of a control header can state, and also what the
    // buffer holds. A longer datagram is not sent at all, and the caller is not told.
    if (header.size() + payload.size() > NETHDR_LENGTH_MASK)
        return;
    SZ_Write(packet, header);
    SZ_Write(packet, payload);
    NetConn_Write(socket, packet.bytes(), to);
}

// Each of a remote-console request's commands, which zero bytes separate, with the values that it gives to private
// cvars blanked out.
std::string MaskCommands(std::string_view commands)
{
    std::string masked;
    for (;;) {
        const size_t end = std::min(commands.find('\0'), commands.size());
        masked += Cvar_MaskPrivateValues(commands.substr(0, end));
        if (end == commands.size())
            return masked;
        // Separators are kept, so the dump shows where each command ends. After a trailing zero
        // byte the loop runs once more, on an empty rest, and returns there.
        masked += '\0';
        commands.remove_prefix(end + 1);
    }
}

} // namespace

std::optional<std::string_view> net_packet_t::connectionless_text() const
{
    const std::string_view text = AsText(bytes());
    if (size <= CONNECTIONLESS_PREFIX.size() || !text.starts_with(CONNECTIONLESS_PREFIX))
        return {};
    // The view points into this packet's own storage: it ends with the packet, and the next read
    // into it changes the text.
    return text.substr(CONNECTIONLESS_PREFIX.size(), MAX_INPUTLINE - 1);
}

std::optional<msg_reader_t> net_packet_t::control_payload() const
{
    // Comparing the whole word demands the control flag, no other flag, and a stated length equal
    // to what arrived: 12 bytes must begin with 0x8000000C. The size is bounded first, since a
    // larger one would run into the flag bits.
    if (size <= CONTROL_HEADER_SIZE || size > NETHDR_LENGTH_MASK ||
        static_cast<uint32_t>(COM_GetBigLong(data)) != (NETHDR_CTL | size))
        return {};
    return MSG_BeginReading(bytes().subspan(CONTROL_HEADER_SIZE));
}

void NetConn_ReadPackets(net_side_t side, function_ref_t<bool(net_packet_t& packet)> handle)
{
    // Reused for each datagram, so `handle` must copy what it wants to keep. Being local to the
    // call, it is not overwritten when `handle` calls this function again.
    net_packet_t packet;
    for (const vqnetsocket_t socket : NetConn_Sockets(side)) {
        // A datagram that the loss simulation takes is one fewer, not the last that waits. Were reading to end there,
        // a frame at 40% loss would take a packet and a half on average; what the peer sends beyond that would queue
        // up in the socket, and the game would go on seconds behind its peer, ever further.
        for (int count = 0; count < MAX_PACKETS_PER_READ && socket; count++) {
            const datagram_read_t read = ReadDatagram(socket, packet);
            if (read.dropped)
                continue;
            if (read.length <= 0)
                break;
            if (!handle(packet))
                return;
        }
    }
}

int NetConn_Read(vqnetsocket_t socket, net_packet_t& packet)
{
    return ReadDatagram(socket, packet).length;
}

int NetConn_Write(vqnetsocket_t socket, bytes_t data, const vqnetaddress_t& to)
{
    // Reports a full write, so that the caller notices the loss no more than it would one out on
    // the network.
    if (SimulateLoss(cl_netpacketloss_send, socket))
        return static_cast<int>(data.size());
    const int written = VQNET_Write(socket, data, to);
    if (developer_networking)
        DumpWrite(socket, data, to, written);
    return written;
}

std::string NetConn_HidePassword(bytes_t packet)
{
    std::string text(AsText(packet));
    const auto blank = [&](size_t from, size_t end) { text.replace(from, end - from, end - from, '*'); };

    // A control request of the remote console runs the password into the command: all of it goes.
    const bool is_control = packet.size() > CONTROL_HEADER_SIZE && (COM_GetBigLong(packet.data()) & NETHDR_CTL);
    // Looser than control_payload, which also compares the length: a request that states a wrong
    // one is blanked as well. Without a zero byte the blanking runs to the end of the datagram.
    if (is_control && packet[CONTROL_HEADER_SIZE] == CCREQ_RCON)
        blank(CONTROL_HEADER_SIZE + 1, std::min(text.find('\0', CONTROL_HEADER_SIZE + 1), text.size()));

    const size_t start = (text.starts_with(CONNECTIONLESS_PREFIX) ? CONNECTIONLESS_PREFIX.size() : 0);
    const std::string_view request = std::string_view(text).substr(start);
    // Where the commands begin; they may give a password a new value.
    size_t commands = text.npos;
    if (request.starts_with(RCON_PLAIN_HEADER)) {
        const size_t from = start + RCON_PLAIN_HEADER.size();
        const size_t end = from + NetConn_RconPlainPasswordLength(std::string_view(text).substr(from));
        blank(from, end);
        commands = end + 1;
    } else if (request.starts_with(RCON_TIME_HEADER) || request.starts_with(RCON_CHALLENGE_HEADER)) {
        // The digest and a space, then the time or the challenge and a space.
        const size_t header =
            request.starts_with(RCON_TIME_HEADER) ? RCON_TIME_HEADER.size() : RCON_CHALLENGE_HEADER.size();
        // Where the time or challenge begins. The digest is stepped over by its length, because
        // its raw bytes may include a space, which the search below would take for the separator.
        const size_t signed_text = start + header + RCON_DIGEST_SIZE + 1;
        if (signed_text < text.size())
            commands = text.find(' ', signed_text) + 1;
    }
    // No commands to mask. The value is 0 when the space after the time or challenge is missing,
    // as npos + 1 wraps around; it is npos when this is no such request, and at or past the end
    // when nothing follows the password.
    if (commands == 0 || commands >= text.size())
        return text;
    return text.substr(0, commands) + MaskCommands(std::string_view(text).substr(commands));
}

int NetConn_WriteString(vqnetsocket_t socket, std::string_view text, const vqnetaddress_t& to)
{
    return NetConn_Write(socket, AsBytes(text), to);
}

void NetConn_WriteConnectionless(vqnetsocket_t socket, std::string_view text, const vqnetaddress_t& to)
{
    WriteWithHeader(socket, AsBytes(CONNECTIONLESS_PREFIX), AsBytes(text), to);
}

void NetConn_WriteControl(vqnetsocket_t socket, bytes_t payload, const vqnetaddress_t& to)
{
    uint8_t header[CONTROL_HEADER_SIZE];
    // A payload of one byte gives 0x80000005. One too long for the length bits would spill into
    // the flags, but WriteWithHeader refuses it before anything is sent.
    COM_PutBigLong(header, NETHDR_CTL | static_cast<uint32_t>(sizeof header + payload.size()));
    WriteWithHeader(socket, header, payload, to);
}

void NetConn_WriteControlRequest(vqnetsocket_t socket, control_code_t code, const vqnetaddress_t& to)
{
    // The code, the game's name and the version byte must fit in these 16 bytes together; a longer
    // name needs a larger buffer.
    fixed_buffer_t<16> payload;
    MSG_WriteByte(payload, code);
    MSG_WriteString(payload, NET_CONTROL_GAME);
    MSG_WriteByte(payload, NET_PROTOCOL_VERSION);
    NetConn_WriteControl(socket, payload.bytes(), to);
}
