// What a server's text may not do to the player's files and machine.
#include "client/client.h"
#include "client/demo.h"
#include "client/join/loading.h"
#include "client/locations.h"
#include "client/parse/inspect.h"
#include "compiler/compile.h"
#include "core/cmd.h"
#include "core/console/log.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/tokenizer.h"
#include "fs/private_files.h"
#include "host/commands/commands.h"
#include "host/config.h"
#include "host/host.h"
#include "lighting/world/editor.h"
#include "models/model.h"
#include "net/browser/masters.h"
#include "net/http/downloads.h"
#include "net/net.h"
#include "net/rcon/authenticate.h"
#include "net/transport/connection.h"
#include "net/transport/ports.h"
#include "presentation/capture/capture.h"
#include "presentation/screen/screenshot.h"
#include "render/cvars/textures.h"
#include "render/shaders/programs.h"
#include "server/cvars.h"
#include "server/server.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

std::string FromServer(std::string_view text)
{
    return test::Printed([&] {
        Cbuf_AddServerText(text);
        Cbuf_Execute();
    });
}

// Each of these would have written a file that the server named, autoexec.cfg here, with text it can choose (a dump
// of the console, a log, a demo of its messages) or over what the player keeps there; or a picture over one of the
// game's; or saved over the player's location markers or lights after clearing them; or started a capture that fills
// the disk; or dumped the shader text where every later start reads it; or recorded the next game as a demo; or,
// once its lines had started a level here, written the map's entities over the player's own .ent patch.
TEST(ServerText, CannotWriteThePlayersFiles)
{
    test::game_dir_t game;
    Host_WireHooks();
    Host_Config_Init();
    CL_Demo_Init();
    SCR_Screenshot_Init();
    CL_Locs_Init();
    R_Shadow_EditLights_Init();
    R_Shader_Init();
    CL_Loading_Init();
    SV_Init();
    Cvar_RegisterVariable(cl_iplog_name);
    scoped_value_t running(host_framecount, 10);
    game.write("autoexec.cfg", "echo mine\n");

    const struct {
        const char* line;
        const char* refusal;
    } cases[] = {
        {"condump autoexec.cfg", "condump: refused, since the server asked for it"},
        {"saveconfig autoexec.cfg", "saveconfig: refused"},
        {"record autoexec.cfg", "record: refused"},
        {"log_file autoexec.cfg", "log_file is not for the server to set"},
        {"set cl_iplog_name autoexec.cfg", "cl_iplog_name is not for the server to set"},
        {"toggle cl_capturevideo", "cl_capturevideo is not for the server to set"},
        {"screenshot gfx/conback.tga", "screenshot: refused"},
        {"envmap start 128", "envmap: refused"},
        {"locs_save", "locs_save: refused"},
        {"r_editlights_save", "r_editlights_save: refused"},
        {"r_glsl_dumpshader", "r_glsl_dumpshader: refused"},
        {"sv_saveentfile", "sv_saveentfile: refused"},
        {"cl_autodemo 1", "cl_autodemo is not for the server to set"},
        {"cl_autodemo_nameformat autoexec", "cl_autodemo_nameformat is not for the server to set"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(FromServer(std::string(c.line) + "\necho bind w quit\n"), HasSubstr(c.refusal)) << c.line;
        Log_Start();
        EXPECT_EQ(game.read("autoexec.cfg"), "echo mine\n") << c.line;
    }
    EXPECT_EQ(log_file.string, "");
    EXPECT_EQ(cl_iplog_name.string, "grimhollow_iplog.txt");
    EXPECT_EQ(cl_capturevideo.integer, 0);
    EXPECT_EQ(cl_autodemo.integer, 0);
    EXPECT_EQ(cl_autodemo_nameformat.string, "autodemos/%Y-%m-%d_%H-%M");
    EXPECT_FALSE(game.exists("glsl/default.glsl"));
    EXPECT_FALSE(game.exists("config.cfg"));

    // The player's own lines still do all of it.
    test::Console("echo dumped; condump dump.txt; saveconfig mine.cfg; cl_iplog_name mine.txt; r_glsl_dumpshader");
    EXPECT_THAT(game.read("dump.txt"), HasSubstr("dumped"));
    EXPECT_TRUE(game.exists("glsl/default.glsl"));
    EXPECT_TRUE(game.exists("mine.cfg"));
    EXPECT_EQ(cl_iplog_name.string, "mine.txt");
    // Under the usual names, the server may still have config.cfg saved, as quitting would, and a screenshot taken.
    EXPECT_THAT(FromServer("saveconfig\nscreenshot\n"), testing::Not(HasSubstr("refused")));
    EXPECT_TRUE(game.exists("config.cfg"));
    test::Console("cl_iplog_name grimhollow_iplog.txt");
}

// The player's records are no script of a server's: his input history would run every line he ever typed again, his
// chat and whispers sent to the server among them. His scripts it may still run.
TEST(ServerText, ExecsNoRecordOfThePlayers)
{
    test::game_dir_t game;
    Host_WireHooks();
    scoped_value_t running(host_framecount, 10);
    game.write("grimhollow_history.txt", "echo typed\n");
    game.write("qconsole.log", "echo logged\n");
    game.write("autoexec.cfg", "echo scripted\n");
    for (const char* name : {"grimhollow_history.txt", "qconsole.log"}) {
        const std::string printed = FromServer(COM_Format("exec %s\n", name));
        EXPECT_THAT(printed, HasSubstr("exec: refused, since the server asked for it")) << name;
        EXPECT_THAT(printed, testing::Not(HasSubstr("typed"))) << name;
        EXPECT_THAT(printed, testing::Not(HasSubstr("logged"))) << name;
    }
    EXPECT_THAT(FromServer("exec autoexec.cfg\n"), HasSubstr("scripted"));
    EXPECT_THAT(test::Console("exec grimhollow_history.txt"), HasSubstr("typed"));
}

// The server reads the answer to its sendcvar as a command: the value has to come back as one word, whatever it holds.
TEST(ServerText, ASentCvarGoesBackAsOneWord)
{
    test::game_dir_t game;
    Host_WireHooks();
    Host_InitStatusCommands();
    static std::string sent;
    const scoped_value_t connected(
        core_hooks.client_connected, +[] { return true; });
    const scoped_value_t forward(
        core_hooks.forward_to_server, +[](zstring_t line) { sent = line; });
    for (const char* value : {R"(a";quit)", R"(back\slash\)", "two words;echo x"}) {
        Cvar_Get("ht_sent", value, 0);
        FromServer("sendcvar ht_sent\n");
        std::vector<std::string> words;
        for (std::string_view line = sent; const auto word = COM_ParseToken_Console(line);)
            words.emplace_back(*word);
        EXPECT_THAT(words, testing::ElementsAre("sentcvar", "ht_sent", value)) << sent;
        EXPECT_EQ(Cmd_LineLength(sent), sent.size()) << sent;
    }
}

// Only a server of the player's own records demos of its players, as he set it: a server he visits could otherwise have
// each of his later games recorded onto his disk, or move where they go, after which the folder of his demos would be
// handed out to whoever asks for a file in it.
TEST(ServerText, LeavesThePlayersServerDemosAsHeSetThem)
{
    test::game_dir_t game;
    Host_WireHooks();
    SV_Init();
    scoped_value_t running(host_framecount, 10);
    test::Console("sv_autodemo_perclient_nameformat mine/%Y");

    FromServer("sv_autodemo_perclient 2\nsv_autodemo_perclient_nameformat elsewhere/%Y\n");
    EXPECT_EQ(sv_autodemo_perclient.integer, 0);
    EXPECT_EQ(FS_PrivateFileKind("mine/2026.dem"), private_file_t::server_demo);
    test::Console("sv_autodemo_perclient_nameformat sv_autodemos/%Y-%m-%d_%H-%M");
}

// A remote server's lines, or a demo's, may neither start a game here nor widen the next: the player's machine would
// host a game open to the network (maxplayers, then map), or play the player's own program on a map that the server
// sent. Nor may the aliases or keys they leave behind start the player's own game again or throw out its guests. An
// alias that such a line defined stays that server's in the player's own game. This process's own server may still
// move its player on, as a single-player program does.
TEST(ServerText, OnlyTheServerOfThisProcessStartsALevelHere)
{
    test::game_dir_t game;
    Host_WireHooks();
    Mod_Init();
    PRVM_Init();
    NetConn_Init();
    World_Init();
    SV_Init();
    Host_InitLevelCommands();
    Host_InitStatusCommands();
    Host_InitCheatCommands();
    Curl_Init_Commands();
    Cvar_RegisterVariable(r_texture_dds_save);
    Cvar_SetValueQuick(sv_netport, static_cast<float>(test::FreePort()));
    Cvar_SetQuick(net_address, "127.0.0.1"); // the player's own games below are heard on this machine only
    scoped_value_t running(host_framecount, 10);
    game.write("maps/start.bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/start.bsp")));
    const zorvac::result_t compiled =
        zorvac::Compile({{"game.zc", "include \"server/progs.zc\";"}}, {test::SourcePath("sample/scripts")});
    ASSERT_TRUE(compiled.ok()) << compiled.ErrorText();
    game.write_bytes("progs.dat", compiled.program);
    const int slots = sv_static.maxclients_next;

    FromServer("alias hgo \"map start\"; alias hagain restart; alias hkick \"kick guest\"\n");
    for (const char* line : {"maxplayers 8", "map start", "changelevel start", "hgo"}) {
        EXPECT_THAT(FromServer(std::string(line) + "\n"), HasSubstr(": refused, since the server asked for it"))
            << line;
        EXPECT_FALSE(sv.active) << line;
    }
    EXPECT_EQ(sv_static.maxclients_next, slots);
    // Nor may it have the player's later games announced, or heard on more of his addresses or on another port, or
    // open their remote console to a password of its own, or hand out the player's packs, his scripts and what came
    // into dlcache/, or open cheats to their guests, or send their players to fetch packs from a host of its choosing;
    // nor have the renderer leave a cache of every texture on the player's disk, which outlasts its game.
    const std::string port(sv_netport.string);
    for (const char* name : {"sv_public", "net_address", "net_address_ipv6", "port", "rcon_password",
                             "rcon_restricted_password", "rcon_restricted_commands", "rcon_secure_maxdiff",
                             "sv_allowdownloads_archive", "sv_allowdownloads_inarchive", "sv_allowdownloads_config",
                             "sv_allowdownloads_dlcache", "sv_cheats", "sv_curl_defaulturl", "r_texture_dds_save"})
        EXPECT_THAT(FromServer(std::string(name) + " 1\n"), HasSubstr("is not for the server to set")) << name;
    EXPECT_EQ(sv_public.integer, 0);
    EXPECT_EQ(net_address.string, "127.0.0.1");
    EXPECT_EQ(net_address_ipv6.string, "");
    EXPECT_EQ(sv_netport.string, port);
    EXPECT_EQ(rcon_password.string, "");
    EXPECT_EQ(rcon_restricted_password.string, "");
    EXPECT_EQ(rcon_restricted_commands.string, "");
    EXPECT_EQ(rcon_secure_maxdiff.integer, 5);
    EXPECT_EQ(sv_allowdownloads_archive.integer, 0);
    EXPECT_EQ(sv_allowdownloads_inarchive.integer, 0);
    EXPECT_EQ(sv_allowdownloads_config.integer, 0);
    EXPECT_EQ(sv_allowdownloads_dlcache.integer, 0);
    EXPECT_EQ(Cvar_VariableValue("sv_cheats"), 0);
    EXPECT_EQ(sv_curl_defaulturl.string, "");
    EXPECT_EQ(r_texture_dds_save.integer, 0);
    // Nor may it reset them to defaults that are wider than the player's.
    FromServer("cvar_resettodefaults_all\n");
    EXPECT_EQ(net_address.string, "127.0.0.1");
    EXPECT_EQ(sv_netport.string, port);

    // The player's own game, joined through the loopback.
    test::Console("map start");
    ASSERT_TRUE(sv.active);
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, *VQNET_StringToAddress("local:1", 0));
    sv.time = 50;
    EXPECT_THAT(FromServer("maxplayers 2\nchangelevel start\n"), testing::Not(HasSubstr("refused")));
    EXPECT_EQ(sv_static.maxclients_next, 2);
    EXPECT_LT(sv.time, 50) << "the level started again";
    sv.time = 50;
    EXPECT_THAT(test::Console("hgo"), HasSubstr("map: refused"));
    EXPECT_THAT(test::Console("hagain"), HasSubstr("restart: refused"));
    EXPECT_THAT(test::Console("hkick"), HasSubstr("kick: refused"));
    EXPECT_EQ(sv.time, 50);
    EXPECT_THAT(FromServer("restart\n"), testing::Not(HasSubstr("refused")));
    EXPECT_LT(sv.time, 50) << "this process's own server restarted its level";

    NetConn_Close(cl_static.server_connection);
    test::Console("maxplayers 1");
    Host_ShutdownServer();
    Mod_ClearUsed();
    Mod_PurgeUnused();
}

} // namespace
