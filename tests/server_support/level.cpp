/*
 * Turns a test's script functions and a map description into files in its game directory, then
 * spawns them as a level. The network address and port are set by console commands before the
 * spawn. Connect() takes its client from the slots of that running server.
 */
#include "server_support/level.h"

#include "compiler/compile.h"
#include "core/text/string.h"
#include "mapbuilder/mapbuilder.h"
#include "net/net.h"
#include "net/transport/connection.h"
#include "server/client.h"
#include "support/console.h"
#include "support/engine.h"

namespace test {
namespace {

// What a level calls of its program, doing nothing.
constexpr std::string_view EVERY_LEVEL = R"(
    include "defs/server.zc";
    fn StartFrame() {}
    fn SetNewParms() {}
    fn worldspawn() {}
)";

} // namespace

void level_test_t::start(std::string_view functions, int slots, std::string_view map, std::string_view name)
{
    // The comma list runs left to right, and the static initialiser runs it once per process,
    // however many tests call start().
    static const bool started = (NetConn_Init(), PRVM_Init(), Mod_Init(), World_Init(), SV_Init(), true);
    ASSERT_TRUE(started);
    const zorvac::result_t compiled =
        zorvac::Compile({{"test.zc", std::string(EVERY_LEVEL).append(functions)}}, {SourcePath("sample/scripts")});
    // A failed assertion returns from start() alone, so the caller has to check for failure before
    // it goes on.
    ASSERT_TRUE(compiled.ok()) << compiled.ErrorText();
    game.write_bytes("progs.dat", compiled.program);
    game.write_bytes("maps/" + std::string(name) + ".bsp", tools::BuildZ1BSP(map).bsp);
    Console("net_address 127.0.0.1");
    Console(COM_Format("port %d", FreePort()));
    SV_SetMaxClients(slots);
    ASSERT_TRUE(SpawnServer(name));
}

void level_test_t::TearDown()
{
    scope.reset();
    Host_ShutdownServer();
}

sv_client_t& level_test_t::Connect(size_t slot)
{
    sv_client_t& client = sv_static.clients[slot];
    SV_ConnectClient(client, NetConn_Open(net_side_t::server, {}, {}));
    return client;
}

} // namespace test
