#include "audio/channels.h"
#include "audio/output.h"
#include "audio/sfx.h"
#include "audio/sound.h"
#include "client/client.h"
#include "client/player_settings.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/info_string.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "host/host.h"
#include "net/transport/connection.h"
#include "server/cvars.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "writers/archives.h"
#include "writers/media.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Wiring, ThePlayersSettingsReachTheUserInformation)
{
    test::StartCore();
    Host_WireHooks();
    CL_PlayerSettings_Init();
    test::Console("_cl_name Ann;_cl_color 79;_cl_rate 15000");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "name"), "Ann");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "topcolor"), "4");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "bottomcolor"), "15");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "rate"), "15000");
}

// A listen server's own thread prints as players come and go, while the client's frames move its clock on; the
// console stamps each line with that clock. Under ThreadSanitizer a read of cl.time from the printing thread fails.
TEST(Wiring, AnotherThreadPrintsWhileTheClientClockRuns)
{
    test::StartCore();
    Host_WireHooks();
    std::atomic<int> printed = 0;
    std::thread server([&] {
        for (; printed < 1000; printed++)
            Con_Print("Ash enters the hollow\n");
    });
    while (printed < 1000)
        cl.time += 0.001;
    server.join();
    const lock_guard_t lock(con_mutex);
    EXPECT_EQ(ConBuffer_GetLine(con, con.count - 1), "^7Ash enters the hollow");
    cl.time = 0;
}

// A listen server's own thread prints a chat line while the client loads a level and adds its sounds to the known
// ones. The chat sound is left to the main thread, which plays it at the next pass of the frame loop.
TEST(Wiring, AChatLineThatAnotherThreadPrintsChimesOnTheMainThread)
{
    const test::game_dir_t game({"-simsound"});
    for (const char* name : {"sound/misc/talk.wav", "sound/misc/talk2.wav"})
        game.write_bytes(name, tools::WriteWAV(tools::SineTone(440, 0.5, 22050)));
    core_hooks = {};
    Host_WireHooks();
    test::Printed([] {
        S_Init();
        Cvar_SetValue("snd_speed", 22050);
        S_Startup();
    });
    const scope_exit_t stop([] {
        S_Terminate();
        audio_hooks = {};
        cl.has_talk2_sound = false;
    });
    cl.has_talk2_sound = true;
    const auto playing = [](std::string_view name) {
        int count = 0;
        for (const snd_channel_t& channel : channels)
            count += channel.sound && channel.sound->name.view() == name && (channel.flags & CHANFLAG_LOCAL);
        return count;
    };

    std::thread([] {
        Con_Print("\1Ash: well met\n");
        Con_Print("\1(Ash): to me\n");
        Con_Print("\1Ash: again\n");
    }).join();
    for (sfx_t* sfx = known_sfx; sfx; sfx = sfx->next)
        EXPECT_FALSE(sfx->name.view().starts_with("sound/misc/talk")) << sfx->name.view() << " on the printing thread";
    Host_PlayOwedChatSounds();
    EXPECT_EQ(playing("sound/misc/talk.wav"), 2);
    EXPECT_EQ(playing("sound/misc/talk2.wav"), 1);
    Host_PlayOwedChatSounds();
    EXPECT_EQ(playing("sound/misc/talk.wav"), 2) << "each owed once";

    // On the main thread a chat line chimes at once, as it does with the server in the frame loop.
    Con_Print("\1Ash: here\n");
    EXPECT_EQ(playing("sound/misc/talk.wav"), 3);
}

// A line for the server, typed where there is no connection to one, says so: on a dedicated server too, which has no
// client of its own to forward it.
TEST(Wiring, ALineForTheServerSaysWhenThereIsNoConnection)
{
    test::StartCore();
    for (const bool dedicated : {true, false}) {
        SCOPED_TRACE(dedicated ? "dedicated" : "listen");
        const scoped_value_t mode(host_dedicated, dedicated);
        const scoped_value_t state(cl_static.state, dedicated ? ca_dedicated : ca_disconnected);
        core_hooks = {};
        Host_WireHooks();
        EXPECT_EQ(test::Console("cmd say hi"), "Can't \"say hi\", not connected\n");
        EXPECT_EQ(test::Console("cmd"), "");
    }
}

// memstats shows the picture's share: its textures and its buffer objects, then the pools.
TEST(Wiring, MemstatsCountsTheTexturesAndTheBufferObjects)
{
    test::StartCore();
    core_hooks = {};
    Host_WireHooks();
    const std::string printed = test::Console("memstats");
    const size_t textures = printed.find("textures total: 0 "), buffers = printed.find("vertex buffers: 0 element"),
                 pools = printed.find(" memory pools, totalling ");
    EXPECT_NE(textures, std::string::npos) << printed;
    EXPECT_NE(buffers, std::string::npos) << printed;
    EXPECT_LT(textures, buffers);
    EXPECT_LT(buffers, pools);
}

// A server's pack shows the client program that the server named, which is checked against its checksum before it
// runs; the menu program is the player's own and is run unchecked, so a server that names it gets no copy seen.
TEST(Wiring, AServersPackShowsTheClientProgramItNamedButNeverAMenuProgram)
{
    const test::game_dir_t game;
    core_hooks = {};
    Host_WireHooks();
    const std::vector<uint8_t> program = {'p', 'r', 'o', 'g'};
    game.write_bytes("dlcache/server.pk3", tools::WritePk3({{"menu.dat", program}, {"csprogs.dat", program}}));
    ASSERT_EQ(FS_AddDownloadedPack("dlcache/server.pk3"), fs_addpack_t::added);
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    const scope_exit_t disconnect([] {
        NetConn_Close(cl_static.server_connection);
        cl_static.server_connection = nullptr;
        Cvar_SetQuick(cszc_progname, "csprogs.dat");
    });

    for (const char* named : {"csprogs.dat", "menu.dat", "MENU.DAT"}) {
        Cvar_SetQuick(cszc_progname, named);
        EXPECT_EQ(FS_FileExists("csprogs.dat"), std::string_view(named) == "csprogs.dat") << named;
        EXPECT_FALSE(FS_FileExists("menu.dat")) << named;
    }
}
