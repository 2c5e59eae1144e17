/*
 * Fixture code that runs the client's parser without a server. SetUp starts the client's
 * subsystems on first use, then resets the client's state for the coming test. A test joins the
 * strings from Byte, Short and the other writers into a message and hands it to parse, which
 * returns the error text. TearDown undoes what a test left in the shared globals.
 */
#include "parser_fixture.h"

#include "client/commands.h"
#include "client/cvars.h"
#include "client/parse/parser.h"
#include "core/bytes.h"
#include "models/model.h"
#include "net/net.h"
#include "net/transport/connection.h"
#include "support/console.h"

namespace test {

namespace {

void StartClientOnce()
{
    static bool started = false;
    // exchange returns the old value: false on the first call, which goes on, and true on later
    // ones, which stop here.
    if (std::exchange(started, true))
        return;
    NetConn_Init();
    Mod_Init();
    CL_RegisterSharedCvars();
    CL_Parse_Init();
    CL_Commands_Init();
    cl_static.level_pool = Mem_AllocPool("client (per-level memory)");
    cl_static.longterm_pool = Mem_AllocPool("client (long term memory)");
}

std::string Bytes(const sz_buffer_t& buffer)
{
    // Copies the bytes, as the callers' buffers are locals that end with the call.
    return std::string(AsText(buffer.bytes()));
}

} // namespace

void ClearClientStatic()
{
    mem_pool_t* const level_pool = cl_static.level_pool;
    mem_pool_t* const longterm_pool = cl_static.longterm_pool;
    // This resets the pool pointers too, and StartClientOnce will not allocate them again.
    cl_static = {};
    cl_static.level_pool = level_pool;
    cl_static.longterm_pool = longterm_pool;
}

void client_test_t::SetUp()
{
    game = std::make_unique<game_dir_t>();
    StartClientOnce();
    ClearClientStatic();
    // Must follow the clear, which would wipe it.
    cl_static.protocol = protocol;
    CL_ClearState();
}

void client_test_t::TearDown()
{
    NetConn_Close(cl_static.server_connection);
    cl_static.state = ca_disconnected;
    cl_static.demo_playing = cl_static.demo_recording = false;
    // The models of the test's files go with them: another test may have files of the same names.
    Mod_ClearUsed();
    Mod_PurgeUnused();
    game.reset();
}

std::string client_test_t::parse(std::string_view message)
{
    // Set again because a test may change `protocol` between messages.
    cl_static.protocol = protocol;
    msg_reader_t in = MSG_BeginReading(AsBytes(message));
    return HostErrorOf([&] { CL_ParseServerMessage(in); });
}

void client_test_t::enter_level(int maxclients, int signon)
{
    cl.maxclients = maxclients;
    cl.scores = Mem_AllocArray<scoreboard_t>(cl_static.level_pool, maxclients);
    cl_static.state = ca_connected;
    cl_static.signon = signon;
    cl_static.demo_list_next = -1;
}

std::string Byte(int value)
{
    // Keeps the low eight bits: -2 becomes 0xFE.
    return std::string(1, static_cast<char>(value));
}

std::string Short(int value)
{
    fixed_buffer_t<2> out;
    MSG_WriteShort(out, value);
    return Bytes(out);
}

std::string Long(int value)
{
    fixed_buffer_t<4> out;
    MSG_WriteLong(out, value);
    return Bytes(out);
}

std::string Float(float value)
{
    fixed_buffer_t<4> out;
    MSG_WriteFloat(out, value);
    return Bytes(out);
}

std::string String(std::string_view text)
{
    return std::string(text) + '\0';
}

std::string Coord(float value, protocolversion_t protocol)
{
    fixed_buffer_t<4> out;
    // Pass the protocol that the message will be parsed under.
    MSG_WriteCoord(out, value, protocol);
    return Bytes(out);
}

std::string Angle(float degrees, protocolversion_t protocol)
{
    fixed_buffer_t<4> out;
    MSG_WriteAngle(out, degrees, protocol);
    return Bytes(out);
}

} // namespace test
