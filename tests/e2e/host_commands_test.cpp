// The host's commands as an operator and the players meet them: what is registered, and what each answers.
#include "net/protocol/opcodes.h"
#include "remote_peer.h"

#include <gmock/gmock.h>

#include <iterator>
#include <sstream>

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

TEST(HostCommands, PlayersNamesColorsStatusPingsAndKicks)
{
    test::server_t server{{.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}}};
    test::remote_peer_t ann(server), bob(server), cy(server);
    // Neither may color what follows it, nor pass for chat at the start of a line.
    ann.join("Ann^1");
    bob.join("Bob^");
    cy.join("\"\1Cy\"");
    const std::string names = server.run("sys_colortranslation 2\nsys_specialcharactertranslation 0\nstatus");
    // The name column is 16 characters as they are seen, whatever codes the name holds.
    for (const char* row :
         {"#1   Ann^1^7                 0", "#2   Bob^^                0", "#3   ^7\1Cy                 0"})
        EXPECT_THAT(names, HasSubstr(row));
    server.run("sys_colortranslation 0\nsys_specialcharactertranslation 1");

    bob.command("name Robert");
    ann.wait_for("Bob^^ ^7changed name to Robert\n");
    // The same name again, as a client sends it on each level, is no change to refuse.
    bob.command("name Robert");
    bob.command("say same");
    EXPECT_THAT(bob.wait_for("Robert: same\n"), testing::Not(HasSubstr("5 seconds")));
    bob.command("name Rob");
    bob.wait_for("You can't change name more than once every 5 seconds!\n");
    bob.command("color 20 5");
    ann.wait_for(std::string{svc_updatecolors, 1, 4 << 4 | 5});

    server.run("sv_status_privacy 1");
    ann.command("status 2");
    EXPECT_THAT(ann.wait_for("#3   ^7^7\1Cy\n"), HasSubstr("^7hidden                #2   ^7Robert\n"));
    EXPECT_THAT(server.run("status 2"), HasSubstr("127.0.0.1:"));

    ann.command("pings");
    ann.wait_for("pingplreport");
    // Ping and loss of each of the eight slots.
    std::istringstream report(ann.wait_for("\n"));
    EXPECT_EQ(std::distance(std::istream_iterator<std::string>(report), {}), 16);

    EXPECT_EQ(server.run("kick # 9 bye"), "");
    EXPECT_THAT(server.run("kick # 2 bye now"), HasSubstr("Client \"Robert\" dropped"));
    bob.wait_for("Kicked by Console: bye now\n");
}

// Team chat keeps to the speaker's team only while teams are played. A told line reaches the one named, by number, by
// name in any case or in quotes; a wrong name or number is answered to the teller alone.
TEST(HostCommands, TeamChatAndToldLinesReachWhomTheyShould)
{
    test::server_t server{{.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}}};
    test::remote_peer_t ann(server), bob(server), cy(server);
    ann.join("Ann");
    bob.join("Bob");
    cy.join("Cy");
    ann.command("color 0 4");
    bob.command("color 0 4");
    cy.command("color 0 9");

    ann.command("say_team \"all of us\"");
    cy.wait_for("\1Ann: all of us\n");
    server.run("teamplay 1");
    ann.command("say_team ours");
    bob.wait_for("\1(Ann): ours\n");
    ann.command("say everyone");
    EXPECT_THAT(cy.wait_for("\1Ann: everyone\n"), testing::Not(HasSubstr("ours")));

    bob.command("tell #");
    bob.wait_for("Host_Tell: invalid player name/ID\n");
    ann.command("tell \"BOB hello");
    ann.wait_for("Host_Tell: invalid player name/ID\n");
    ann.command("tell \"BOB\" hello");
    bob.wait_for("\1Ann tells you: hello\n");
    bob.command("tell cy \"half quoted");
    bob.wait_for("Host_Tell: missing end quote\n");
    cy.wait_for("\1Bob tells you: half quoted\n");
    server.run("sv_adminnick Warden\ntell # 3 from the top");
    EXPECT_THAT(cy.wait_for("\1<Warden tells you> from the top\n"), testing::Not(HasSubstr("hello")));
}

// A dedicated server writes no settings, and says so rather than claim to have saved them.
TEST(HostCommands, ADedicatedServerSaysItSavesNoSettings)
{
    test::server_t server{{.arguments = {"+map", "start"}}};
    for (const char* line : {"saveconfig", "saveconfig server.cfg"}) {
        const std::string printed = server.run(line);
        EXPECT_THAT(printed, HasSubstr("A dedicated server saves no settings")) << line;
        EXPECT_THAT(printed, testing::Not(HasSubstr("Saving to"))) << line;
    }
    EXPECT_EQ(server.quit(), 0);
    EXPECT_FALSE(server.userdir.exists("ky1/config.cfg"));
    EXPECT_FALSE(server.userdir.exists("ky1/server.cfg"));
}

// A loaded game waits, paused, for every player it had; the last to rejoin lets it go on.
TEST(HostCommands, ALoadedGameStaysPausedUntilTheLastPlayerRejoins)
{
    test::server_t server{{.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}}};
    test::remote_peer_t ann(server), bob(server);
    ann.join("Ann");
    bob.join("Bob");
    EXPECT_THAT(server.run("save two\nload two"), HasSubstr("Loading extended Grimhollow savegame"));
    ann.sign_on("Ann");
    server.run("");
    EXPECT_THAT(server.output(), testing::Not(HasSubstr("unpausing")));
    bob.sign_on("Bob");
    EXPECT_TRUE(server.wait_for("Loaded game, everyone rejoined - unpausing\n"));
}

// Bots are back as soon as the game is loaded, so a game of bots alone goes on; an empty one waits for its player.
TEST(HostCommands, ALoadedGameOfBotsAloneGoesOnAtOnce)
{
    test::server_t server{{.arguments = {"+map", "start"}}};
    EXPECT_THAT(server.run("save nobody\nload nobody"), testing::Not(HasSubstr("unpausing")));
    EXPECT_THAT(server.run("sv_cmd addbot 2\nsave bots\nload bots"),
                HasSubstr("Loading extended Grimhollow savegame\nLoaded game, everyone rejoined - unpausing\n"));
    // Each line waits for a frame of the server, whose clock, and its bots, stand still while it is paused.
    const std::string loaded = server.run("prvm_globalget server time");
    int reads = 1;
    while (server.run("prvm_globalget server time") == loaded && reads < 50)
        reads++;
    EXPECT_LT(reads, 50) << loaded;
}

// A string buffer comes back with its number and its text as they were, line feeds and quotes too.
TEST(HostCommands, ASavedStringBufferComesBackUnderItsNumber)
{
    test::server_t server{{.arguments = {"+map", "start"}}};
    server.run("save one");
    std::string saved = server.userdir.read("ky1/one.sav");
    const std::string line = R"(sv.bufstr 2 1 "line\nnext \"quoted\" \\")"
                             "\n";
    saved.insert(saved.rfind("*/\n"), line);
    server.userdir.write("ky1/two.sav", saved);
    EXPECT_THAT(server.run("load two\nsave three"), HasSubstr("done."));
    EXPECT_THAT(server.userdir.read("ky1/three.sav"), HasSubstr("\n" + line + "*/\n"));
}

} // namespace
