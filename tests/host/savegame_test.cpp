// A saved game played on from where it was saved, against the same game never saved.
#include "compiler/compile.h"
#include "core/cmd.h"
#include "host/savegame.h"
#include "models/model.h"
#include "net/net.h"
#include "net/protocol/move_command.h"
#include "net/transport/ports.h"
#include "server/client.h"
#include "server/physics/physics.h"
#include "server/physics/world.h"
#include "server/program.h"
#include "server/server.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

constexpr double TICK = 1 / 64.0;

class SavedGame : public testing::Test {
public:
    SavedGame()
    {
        Mod_Init();
        PRVM_Init();
        NetConn_Init();
        World_Init();
        SV_Init();
        Host_InitSavegameCommands();
        Cvar_SetValueQuick(sv_netport, static_cast<float>(test::FreePort()));
    }
    ~SavedGame() override
    {
        Host_ShutdownServer();
        Mod_ClearUsed();
        Mod_PurgeUnused();
    }

    // The sample game, with a bot in the first slot that does only what the test tells it.
    void enter(const std::string& map)
    {
        game.write("maps/" + map + ".bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/" + map + ".bsp")));
        const zorvac::result_t compiled =
            zorvac::Compile({{"game.zc", "include \"server/progs.zc\";"}}, {test::SourcePath("sample/scripts")});
        ASSERT_TRUE(compiled.ok()) << compiled.ErrorText();
        game.write_bytes("progs.dat", compiled.program);
        SV_SetMaxClients(1);
        ASSERT_TRUE(SpawnServer(map));
        PRVM_SetProg(PRVM_SERVERPROG);
        SV_ConnectClient(sv_static.clients[0], nullptr);
        SV_PutClientInGame(sv_static.clients[0]);
    }

    // Returns the file.
    std::string save(const std::string& name)
    {
        last = test::Printed([&] { Cmd_ExecuteString("save " + name, src_command); });
        return game.read(name + ".sav");
    }
    // The bot is back at once.
    void load(const std::string& name)
    {
        last = test::Printed([&] {
            Cmd_ExecuteString("load " + name, src_command);
            PRVM_SetProg(PRVM_SERVERPROG);
            SV_UnpauseWhenAllRejoined();
        });
    }
    void tick(int count)
    {
        sv.frametime = TICK;
        for (int i = 0; i < count; i++)
            SV_Physics();
    }

    sv_edict_t player() const { return sv_static.clients[0].edict(); }
    sv_edict_t find(std::string_view classname) const
    {
        for (const sv_edict_t ent : prog->edicts_from(1))
            if (!ent.is_free() && PRVM_GetString(ent.classname()) == classname)
                return ent;
        return {};
    }
    void activate(sv_edict_t mover)
    {
        SV_CallAs(mover, PRVM_ED_FindFunctionNumber("MoverActivate"), "", prvm_entity_t(player()));
    }
    // Weapon 1 is the lance, 32 the mortar.
    void fire(float weapon)
    {
        player().itembits() = 1 + 32;
        player().activeweapon() = weapon;
        player().shellcount() = 50;
        player().rocketcount() = 50;
        player()->words[PRVM_ED_FindField("attack_time")->ofs].real = 0;
        sv_static.clients[0].cmd = {.view_angles = {0, 90, 0}, .buttons = BUTTON_ATTACK, .receive_time = sv.time};
    }

    test::game_dir_t game;
    std::string last;
};

// A search's list is in the order of the area grid, which loading rebuilds.
std::string WithoutChains(std::string text)
{
    for (size_t at; (at = text.find("\n\"chain\" ")) != std::string::npos;)
        text.erase(at, text.find('\n', at + 1) - at);
    return text;
}

// The same random numbers are drawn after the save and after the load; only what the file cannot hold may differ.
TEST_F(SavedGame, PlaysOnAsItWouldHaveFromWhereItWasSaved)
{
    const struct {
        const char *state, *level;
        std::function<void(SavedGame&)> set_up;
    } cases[] = {
        {"standing", "start", [](SavedGame&) {}},
        {"standing", "arena", [](SavedGame&) {}},
        {"in mid-jump", "start",
         [](SavedGame& t) {
             t.player().velocity() = {120, 0, 270};
             t.player().clear_flag(FL_ONGROUND);
             t.tick(8);
         }},
        {"firing the lance", "start",
         [](SavedGame& t) {
             t.fire(1);
             t.tick(6);
         }},
        {"with a grenade in flight", "start",
         [](SavedGame& t) {
             t.fire(32);
             t.tick(2);
         }},
        {"on a moving lift", "start",
         [](SavedGame& t) {
             t.activate(t.find("func_lift"));
             t.tick(30);
         }},
        {"while a door moves", "start",
         [](SavedGame& t) {
             t.activate(t.find("func_door"));
             t.tick(12);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " on " + c.level);
        enter(c.level);
        tick(10);
        c.set_up(*this);
        std::srand(1);
        const std::string saved = save("a");
        // The player goes on pressing the same keys.
        const move_command_t input = sv_static.clients[0].cmd;
        tick(120);
        const std::string reference = save("reference");
        load("a");
        EXPECT_EQ(save("b"), saved);
        sv_static.clients[0].cmd = input;
        std::srand(1);
        tick(120);
        EXPECT_EQ(WithoutChains(save("c")), WithoutChains(reference));
    }
}

} // namespace
