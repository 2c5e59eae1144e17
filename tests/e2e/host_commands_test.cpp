// The host's commands as an operator and the players meet them: what is registered, and what each answers.
#include "remote_peer.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

// A dedicated server has the player's own settings too: its console's "name" and "color" change them.
TEST(HostCommands, ADedicatedServerListsEveryHostCommandAndVariable)
{
    test::server_t server;
    const std::string commands = "\n" + server.run("cmdlist");
    for (const char* name : {"status",    "quit",         "god",         "notarget",   "fly",
                             "noclip",    "give",         "map",         "restart",    "changelevel",
                             "connect",   "reconnect",    "version",     "say",        "say_team",
                             "tell",      "kill",         "pause",       "kick",       "ping",
                             "load",      "save",         "startdemos",  "demos",      "stopdemo",
                             "viewmodel", "viewframe",    "viewnext",    "viewprev",   "name",
                             "color",     "rate",         "playermodel", "playerskin", "prespawn",
                             "spawn",     "begin",        "maxplayers",  "sendcvar",   "rcon",
                             "srcon",     "pzrcon",       "user",        "users",      "fullserverinfo",
                             "fullinfo",  "setinfo",      "packet",      "topcolor",   "bottomcolor",
                             "pings",     "pingplreport", "fixtrans"})
        EXPECT_TRUE(Contains(commands, "\n" + std::string(name) + " : ")) << name;

    const std::string variables = "\n" + server.run("cvarlist");
    const std::pair<const char*, const char*> defaults[] = {
        {"_cl_name", "player"},
        {"_cl_color", "0"},
        {"_cl_rate", "20000"},
        {"_cl_playermodel", ""},
        {"_cl_playerskin", ""},
        {"team", "none"},
        {"skin", ""},
        {"noaim", "1"},
        {"sv_cheats", "0"},
        {"sv_adminnick", ""},
        {"sv_status_privacy", "0"},
        {"sv_status_show_zcstatus", "0"},
        {"rcon_address", ""},
        {"rcon_secure", "0"},
        {"rcon_secure_challengetimeout", "5"},
        {"r_fixtrans_auto", "0"},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_TRUE(Contains(variables, COM_Format("\n%s is \"%s\" [\"%s\"] ", name, value, value))) << name;

    EXPECT_THAT(server.run("name Old Mill\nrate 500\ncolor 20 5\n_cl_name\n_cl_rate\n_cl_color\nsetinfo"),
                testing::AllOf(HasSubstr("\"_cl_name\" is \"Old Mill\""), HasSubstr("\"_cl_rate\" is \"1000\""),
                               HasSubstr("\"_cl_color\" is \"69\""), HasSubstr("*ver kv")));
}

} // namespace
