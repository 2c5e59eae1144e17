// What a player's own commands may change about him on the server, and how often.
#include "compiler/compile.h"
#include "core/cmd.h"
#include "core/scope.h"
#include "host/commands/commands.h"
#include "mapbuilder/mapbuilder.h"
#include "net/net.h"
#include "net/transport/connection.h"
#include "server/server.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* PROGRAM = R"(
    include "defs/server.zc";
    fn StartFrame() {}
    fn SetNewParms() {}
    fn worldspawn() {}
    fn ClientConnect() {}
    fn PutClientInServer() {}
)";

class PlayerCommands : public testing::Test {
protected:
    void SetUp() override
    {
        static const bool started = (NetConn_Init(), PRVM_Init(), Mod_Init(), World_Init(), SV_Init(),
                                     Host_InitSignonCommands(), Host_InitPlayerCommands(), true);
        ASSERT_TRUE(started);
        const zorvac::result_t program = zorvac::Compile({{"test.zc", PROGRAM}}, {test::SourcePath("sample/scripts")});
        ASSERT_TRUE(program.ok()) << program.ErrorText();
        game.write_bytes("progs.dat", program.program);
        game.write_bytes("maps/box.bsp", tools::BuildZ1BSP("room -256 -256 0  256 256 192  wall").bsp);
        test::Console("net_address 127.0.0.1");
        test::Console(COM_Format("port %d", test::FreePort()));
        SV_SetMaxClients(2);
        ASSERT_TRUE(SpawnServer("box"));
        scope.emplace();
        SV_ConnectClient(client(), NetConn_Open(net_side_t::server, {}, {}));
    }

    void TearDown() override
    {
        scope.reset();
        Host_ShutdownServer();
    }

    static sv_client_t& client() { return sv_static.clients[0]; }

    // As the server reads it from the player's packet.
    static void FromPlayer(std::string_view line)
    {
        const scoped_value_t sender(host_client, &client());
        test::Printed([&] { Cmd_ExecuteString(line, src_client); });
    }

    test::game_dir_t game;
    std::optional<sv_vm_scope_t> scope;
};

// Signing on lets the name change again once, but a step of the sign-on sent again does not: each change goes to every
// other player, and a player who sent prespawn between any two would flood their connections with them until they
// overflowed.
TEST_F(PlayerCommands, ANameChangesOnlyOnceInItsIntervalHoweverOftenTheSignonIsRepeated)
{
    const scoped_value_t now(host_realtime, 100.0);
    FromPlayer("name Ann");
    const struct {
        const char *step, *wanted, *name_after;
    } cases[] = {
        {"prespawn", "Bob", "Bob"}, // the level's first lets the name change again
        {"prespawn", "Cy", "Bob"},
        {"spawn", "Dee", "Dee"}, // as does its first spawn
        {"spawn", "Eve", "Dee"},
    };
    for (const auto& c : cases) {
        FromPlayer(c.step);
        FromPlayer(COM_Format("name %s", c.wanted));
        EXPECT_STREQ(client().name.c_str(), c.name_after) << c.step << " " << c.wanted;
    }
    host_realtime += 5;
    FromPlayer("name Fay");
    EXPECT_STREQ(client().name.c_str(), "Fay");
}

} // namespace
