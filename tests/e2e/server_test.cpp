// The dedicated server on the sample game, as its operator and its players meet it.
#include "core/digest/crc.h"
#include "core/digest/md4.h"
#include "net/protocol/move_command.h"
#include "net/protocol/opcodes.h"
#include "net/rcon/authenticate.h"
#include "remote_peer.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::Not;

// Everything here holds with the server on the main thread and on its own.
class Server : public testing::TestWithParam<const char*> {
protected:
    test::server_t server{{.arguments = {"+sv_threaded", GetParam(), "+net_connectfloodblockingtimeout", "0",
                                         "+rcon_password", "secret", "+map", "start"}}};

    float field(int entity, const std::string& name)
    {
        const std::string printed =
            server.run(COM_Format("prvm_edictget server %d %s got\necho =$got", entity, name.c_str()));
        return COM_ToFloat(printed.substr(printed.rfind('=') + 1));
    }
};

INSTANTIATE_TEST_SUITE_P(, Server, testing::Values("0", "1"),
                         [](const auto& info) { return info.index ? "Threaded" : "Plain"; });

TEST_P(Server, AnswersQueries)
{
    test::remote_peer_t peer(server);
    EXPECT_EQ(peer.ask("getinfo abc"),
              "infoResponse\n\\gamename\\Grimhollow-Zorva\\modname\\ky1\\gameversion\\0\\sv_maxclients\\8"
              "\\clients\\0\\bots\\0\\mapname\\start\\hostname\\UNNAMED\\protocol\\3\\challenge\\abc");
    // What the name holds of the info string's own marks is left out, so that the keys after it still reach a master.
    server.run(R"(hostname "Back\slash Keep")");
    EXPECT_THAT(peer.ask("getinfo"), HasSubstr("\\hostname\\Backslash Keep\\protocol\\3"));
    server.run("sv_cmd addbot 2");
    const std::string status = peer.ask("getstatus");
    EXPECT_THAT(status, testing::StartsWith("statusResponse\n"));
    EXPECT_THAT(status, HasSubstr("\\clients\\2\\bots\\2\\"));
    EXPECT_THAT(status, HasSubstr("\n0 0 \"Ash\"\n0 0 \"Bracken\"\n"));

    const std::string challenge = peer.ask("getchallenge").substr(std::size("challenge"));
    EXPECT_EQ(peer.ask("connect\\challenge\\" + challenge), "reject Wrong game protocol.");
    peer.tell("connect\\protocol\\grimhollow 3\\challenge\\guessed");
    EXPECT_EQ(peer.ask("ping"), "ack");
    server.run("sv_cmd addbot 6");
    EXPECT_EQ(peer.ask("connect\\protocol\\grimhollow 3\\challenge\\" + challenge), "reject Server is full.");
    EXPECT_EQ(server.quit(), 0);
}

TEST_P(Server, RemoteConsoleRunsCommandsEvenThoseThatCloseItsSocket)
{
    test::remote_peer_t peer(server);
    EXPECT_EQ(peer.ask("rcon secret echo hello"), "nhello \n");
    peer.tell("rcon wrong quit");
    EXPECT_TRUE(server.wait_for("server denied rcon access to 127.0.0.1"));

    peer.tell("rcon secret maxplayers 3\0map arena\0echo moved"s);
    EXPECT_TRUE(server.wait_for("\nmoved"));
    // The new level opened its port afresh, and a test that found the port free meanwhile may have taken it: the
    // server then listens on a later one, and a peer that kept the old address would tell that test's server to quit.
    test::remote_peer_t again(server);
    EXPECT_THAT(again.ask("getinfo"), HasSubstr("\\sv_maxclients\\3\\clients\\0\\bots\\0\\mapname\\arena"));
    again.tell("rcon secret quit");
    EXPECT_EQ(server.process.wait_for_exit(), 0);
}

// A request runs only with a password, over a fresh time or a challenge that its sender was given, and only once; the
// restricted password reaches only the commands it allows. What is refused gets no reply, and no password is printed.
TEST_P(Server, RemoteConsoleRunsOnlyWhatThePasswordsAllowAndOnlyOnce)
{
    server.run("rcon_restricted_password guest\nrcon_restricted_commands echo");
    test::remote_peer_t admin(server), stranger(server, "127.0.0.2");
    const auto sign = [](std::string_view header, const std::string& text) {
        return std::string(header).append(AsText(*HMAC_Digest(AsBytes(text), AsBytes("secret"s)))) + ' ' + text;
    };

    const std::string refused[] = {
        "rcon secre echo 1",
        "rcon secrets echo 2",
        "rcon guest quit",
        "rcon guest echo 3;quit",
        "rcon guest echo 4\nquit",
        "rcon guest echo 5\0quit"s,
        sign(RCON_TIME_HEADER, std::to_string(time(nullptr) - 60) + " echo 6"),
        sign(RCON_CHALLENGE_HEADER, "0123456789a echo 7"),
        sign(RCON_CHALLENGE_HEADER, stranger.ask("getchallenge").substr(std::size("challenge")) + " quit") + "!",
    };
    for (const std::string& request : refused)
        stranger.tell(request);
    EXPECT_EQ(stranger.ask("ping"), "ack") << "a refused request was answered";
    EXPECT_EQ(admin.ask("rcon guest echo $rcon_password ${rcon_restricted_password}"),
              "n$rcon_password ${rcon_restricted_password} \n");

    const std::string timed = sign(RCON_TIME_HEADER, std::to_string(time(nullptr)) + " echo timed");
    const std::string challenged =
        sign(RCON_CHALLENGE_HEADER, admin.ask("getchallenge").substr(std::size("challenge")) + " echo challenged");
    EXPECT_EQ(admin.ask(timed), "ntimed \n");
    EXPECT_EQ(admin.ask(challenged), "nchallenged \n");
    admin.tell(timed);
    admin.tell(challenged);
    EXPECT_EQ(admin.ask("rcon secret echo once"), "nonce \n") << "a copy was answered";

    server.run("echo read up to here");
    EXPECT_THAT(server.output(), HasSubstr("server denied rcon access to 127.0.0.2"));
    EXPECT_THAT(server.output(), Not(HasSubstr("secret")));
    EXPECT_THAT(server.output(), Not(HasSubstr("guest")));
}

// A stranger who asks for a player in the older protocol is told the player's address only where a player who asks for
// the status would be.
TEST_P(Server, TheOlderProtocolsPlayerQueryKeepsAddressesPrivateAsStatusDoes)
{
    server.run("sv_protocolname KV3\nmap start");
    test::remote_peer_t player(server), stranger(server, "127.0.0.2");
    player.connect();
    const uint8_t first_player[] = {CCREQ_PLAYER_INFO, 0};
    EXPECT_THAT(stranger.ask_control(first_player), HasSubstr("127.0.0.1:"));
    server.run("sv_status_privacy 1");
    const std::string reply = stranger.ask_control(first_player);
    EXPECT_THAT(reply, testing::EndsWith("hidden"s + '\0'));
    EXPECT_THAT(reply, Not(HasSubstr("127.0.0.1")));
    EXPECT_THAT(server.run("status 2"), HasSubstr("127.0.0.1:"));
}

TEST_P(Server, PlayersJoinMoveTalkAndFollowToTheNextLevel)
{
    test::remote_peer_t ann(server), bob(server);
    ann.join("^1Ann");
    bob.join("Bob");
    EXPECT_THAT(server.run("status"), HasSubstr("#2   Bob "));
    ann.command("say \"hello\"");
    bob.wait_for("\1^1Ann^7: hello\n");
    bob.command("tell # 1 psst");
    ann.wait_for("\1Bob tells you: psst\n");
    bob.command("god");
    bob.wait_for("No cheats allowed");

    fixed_buffer_t<128> move;
    Protocol_WriteMove(move, {.view_angles = {0, 90, 0}, .forward_speed = 200}, PROTOCOL_KV7);
    ann.send_unreliable(move.bytes());
    EXPECT_TRUE(server.run_until("prvm_edictget server 1 movement", "200 0 0"));
    EXPECT_EQ(field(1, "lookangles_y"), 90);

    server.run("sv_cheats 1\nchangelevel arena");
    bob.sign_on("Bob");
    bob.command("give h 77");
    bob.command("god");
    bob.wait_for("godmode ON\n");
    EXPECT_EQ(field(2, "hitpoints"), 77);
    EXPECT_THAT(server.run("kick bob"), HasSubstr("Client \"Bob\" dropped"));
}

// What a player sent before it read of the next level is in the old protocol, and what it sends after in the new one;
// the server takes each as it was meant. Bytes that are neither still cost the player its place.
TEST_P(Server, PlayersStayWhenTheNextLevelSpeaksAnotherProtocol)
{
    const auto move = [](float forward_speed, protocolversion_t protocol) {
        fixed_buffer_t<64> out;
        Protocol_WriteMove(out, {.forward_speed = forward_speed}, protocol);
        return std::vector<uint8_t>(out.bytes().begin(), out.bytes().end());
    };
    const struct {
        const char* name;
        protocolversion_t from, to;
    } changes[] = {
        {"KV6", PROTOCOL_KV7, PROTOCOL_KV6},
        {"ZORVA", PROTOCOL_KV6, PROTOCOL_ZORVA},
        {"KV7", PROTOCOL_ZORVA, PROTOCOL_KV7},
    };

    test::remote_peer_t ann(server);
    ann.join("Ann");
    float speed = 100;
    for (const auto& change : changes) {
        server.run(COM_Format("sv_protocolname %s\nchangelevel start", change.name));
        ann.send_unreliable(move(speed, change.from)); // the greeting is not yet read
        ann.sign_on("Ann");
        if (HasFailure())
            break;
        speed += 10;
        ann.send_unreliable(move(speed, change.to));
        EXPECT_TRUE(server.run_until("prvm_edictget server 1 movement", COM_Format("%g 0 0", speed))) << change.name;
    }
    EXPECT_THAT(server.output(), Not(HasSubstr("Client \"Ann\" dropped")));

    server.run("sv_protocolname KV6\nchangelevel start");
    const uint8_t garbage[] = {99};
    ann.send_unreliable(garbage);
    EXPECT_TRUE(server.wait_for("Client \"Ann\" dropped"));
}

// The slot waits for a player who vanished; one who comes back from the same port takes it up again, score and all.
TEST_P(Server, APlayerWhoseGameCrashedSignsOnAgainInTheSlotItHad)
{
    test::remote_peer_t ann(server);
    ann.join("Ann");
    server.run("prvm_edictset server 1 fragcount 3");
    ann.crash();
    ann.join("Ann");
    ASSERT_THAT(server.run("status"),
                testing::AllOf(HasSubstr("players:  1 active"), testing::ContainsRegex("#1 +Ann +3 ")));
    ann.command("say back");
    ann.wait_for("\1Ann: back\n");
}

// On a protocol that takes control requests, one to connect from a player's address may be anyone's: the player
// keeps his connection and his place in the game, and is not greeted again (and so put in at a spawn point anew).
TEST_P(Server, AnOldRequestToConnectInAPlayersNameKeepsItsConnection)
{
    server.run("sv_protocolname KV3\nmap start");
    test::remote_peer_t ann(server);
    ann.join("Ann");
    ann.tell_control_connect();
    ann.command("say still here");
    EXPECT_EQ(ann.wait_for("\1Ann: still here\n").find("cl_serverextension_download"), std::string::npos)
        << "greeted again";
}

// A prespawn sent for a level that was restarted just then reaches the new one, and the client sends another once
// it has the new greeting: it must have the level's signon data once, for a second stage 2 would end its connection.
TEST_P(Server, ALevelAnswersAPlayersPrespawnOnce)
{
    test::remote_peer_t ann(server);
    ann.connect();
    std::string received = ann.wait_for(std::string{'\0', svc_signonnum, 1});
    ann.command("prespawn");
    ann.command("prespawn");
    received += ann.wait_for(std::string{svc_signonnum, 2});
    ann.command("name Ann");
    ann.command("spawn");
    received += ann.wait_for(std::string{svc_signonnum, 3});
    const std::string stage_2{svc_signonnum, 2};
    EXPECT_EQ(received.find(stage_2), received.rfind(stage_2));
    ann.command("begin");
    ann.command("say in");
    ann.wait_for("\1Ann: in\n");
}

// A spawn sent for the level before a change reaches the new one before the client has asked for its signon data,
// which a download of the new level holds back: the player is put in only once the data has gone out, or he would
// play without the level's static sounds and entities.
TEST_P(Server, ASpawnBeforeTheLevelsSignonDataWaitsForIt)
{
    test::remote_peer_t ann(server);
    ann.connect();
    ann.wait_for(std::string{'\0', svc_signonnum, 1});
    ann.command("name Ann");
    ann.command("spawn");
    ann.command("prespawn");
    const std::string stage_3{svc_signonnum, 3};
    ASSERT_EQ(ann.wait_for(std::string{svc_signonnum, 2}).find(stage_3), std::string::npos)
        << "put in the level before its signon data";
    ann.command("spawn");
    ann.wait_for(stage_3);
    ann.command("begin");
    ann.command("say in");
    ann.wait_for("\1Ann: in\n");
    EXPECT_THAT(server.run("status"), HasSubstr("players:  1 active"));
}

TEST_P(Server, ABadMessageCostsOnlyItsSender)
{
    test::remote_peer_t good(server);
    good.join("Good");
    const std::vector<uint8_t> bad_messages[] = {
        {99}, {clc_move, 1, 2}, {clc_ackframe, 0xFF, 0xFF, 0xFF, 0x7F, clc_ackframe}};
    for (const auto& message : bad_messages) {
        test::remote_peer_t bad(server);
        bad.join("Bad");
        bad.send_unreliable(message);
        EXPECT_TRUE(server.wait_for("Client \"Bad\" dropped"));
    }
    EXPECT_THAT(server.output(), HasSubstr("SV_ReadClientMessage: badread at"));

    test::remote_peer_t hasty(server);
    hasty.connect();
    hasty.command("begin");
    hasty.command("spawn");
    hasty.command("spawn");
    hasty.command("quit");
    hasty.command("say a\nquit");
    hasty.wait_for(std::string{svc_signonnum, 1});
    for (const char* line : {"begin not valid", "spawn not valid", "tried to quit", "Received invalid stringcmd"})
        EXPECT_TRUE(hasty.pump_until_server_prints(server, line)) << line;

    // Far more chat than a reliable message holds.
    fixed_buffer_t<60000> flood;
    while (flood.room() > 16) {
        MSG_WriteByte(flood, clc_stringcmd);
        MSG_WriteString(flood, "say spam");
    }
    server.run("sys_ticrate 0.1");
    // A datagram this large is the first that a busy machine drops: send it until it arrives.
    bool arrived = false;
    for (int tries = 0; tries < 20 && !arrived; tries++) {
        hasty.send_unreliable(flood.bytes());
        arrived = server.process.wait_for("spam", 3).has_value();
    }
    EXPECT_TRUE(arrived);
    EXPECT_THAT(server.run("wait\nwait\nwait\nstatus"), HasSubstr("Good"));
    EXPECT_THAT(server.output(), Not(HasSubstr("Client \"Good\" dropped")));
}

TEST_P(Server, DownloadsAreCheckedAndEveryRefusalEndsTheWait)
{
    // Scripts, which may hold passwords, the records of the console, and what holds the players' addresses or their
    // traffic: saved games and crash dumps, the demos in the folder that the setting names and in the one it named at
    // first.
    server.run("sv_autodemo_perclient_nameformat recorded/%Y-%m");
    std::vector<std::string> refused = {
        "server.cfg",           "server.rc",      "zconsole.log",    "grimhollow_history.txt",
        "grimhollow_iplog.txt", "game.sav",       "dlcache/x.txt",   "x.pak",
        "sv_autodemos/x.dem",   "recorded/x.dem", "crash-server.dmp"};
    for (const std::string& name : refused)
        server.userdir.write("ky1/" + name, "content");
    server.userdir.write("ky1/notes.txt", "content");
    test::remote_peer_t peer(server);
    peer.join("Peer");
    refused.insert(refused.end(), {"../x", "missing"});
    for (const std::string& name : refused) {
        peer.command("download " + name);
        EXPECT_THAT(peer.wait_for("\nstopdownload\n"), HasSubstr("Download rejected")) << name;
    }

    // A folder is no file at all, whatever the settings that name the records of the console hold.
    server.run("log_file \"\"");
    peer.command("download maps/");
    EXPECT_THAT(peer.wait_for("\nstopdownload\n"),
                testing::AllOf(HasSubstr("Download rejected"), Not(HasSubstr("record"))));

    peer.command("download notes.txt");
    peer.wait_for("cl_downloadbegin 7 notes.txt");
    peer.command("sv_startdownload");
    peer.wait_for("\x32\0\0\0\0\7\0content"s);
    const uint8_t acknowledgement[] = {clc_ackdownloaddata, 0, 0, 0, 0, 7, 0};
    peer.send_unreliable(acknowledgement);
    peer.wait_for(COM_Format("cl_downloadfinished 7 %i notes.txt", CRC_Block(AsBytes("content"))));
}

TEST_P(Server, ASavedGameComesBackWhole)
{
    server.run("deathmatch 0\nmap start");
    test::remote_peer_t player(server);
    player.join("Ann");
    player.command("pause");
    EXPECT_TRUE(server.wait_for("Ann paused the game"));
    server.run("prvm_edictset server 1 hitpoints 42\nsave one\nprvm_edictset server 1 hitpoints 1");
    EXPECT_THAT(server.run("load one\nsave two"), HasSubstr("done."));
    const std::string saved = server.userdir.read("ky1/one.sav");
    EXPECT_THAT(saved, HasSubstr("monster_husk"));
    EXPECT_EQ(server.userdir.read("ky1/two.sav"), saved);
    EXPECT_EQ(field(1, "hitpoints"), 42);
    player.sign_on("Ann");
    EXPECT_TRUE(server.wait_for("Loaded game, everyone rejoined - unpausing"));

    const std::pair<std::string, const char*> damaged[] = {
        {"4" + saved.substr(1), "Savegame is version 4, not 5"},
        {saved.substr(0, 100), "the header is incomplete"},
        {saved.substr(0, saved.find("monster_husk")), "an entity is incomplete"},
        {saved.substr(0, saved.size() - 20), "the extended data is incomplete"},
    };
    for (const auto& [text, complaint] : damaged) {
        server.userdir.write("ky1/bad.sav", text);
        EXPECT_THAT(server.run("load bad\nstatus"), testing::AllOf(HasSubstr(complaint), HasSubstr("1 active")));
    }
}

// A mistyped level, a level whose file has gone, or a saved game of such a level, is refused before anything ends: the
// players stay, cheats still wait for a level that starts, the program has stored nothing for a level change, and the
// remote console still reaches the server.
TEST_P(Server, AMissingLevelIsRefusedAndTheGameGoesOn)
{
    server.run("deathmatch 0\nmap start"); // where players take along what they carry
    test::remote_peer_t ann(server), admin(server);
    ann.join("Ann");
    server.run("save here");
    std::string saved = server.userdir.read("ky1/here.sav");
    saved.replace(saved.find("\nstart\n"), std::size("\nstart\n") - 1, "\nnosuch\n");
    server.userdir.write("ky1/elsewhere.sav", saved);
    const std::string level = test::ReadWholeFile(test::BuildPath("sample/ky1/maps/start.bsp"));
    server.userdir.write("ky1/maps/gone.bsp", level);
    server.run("changelevel gone");
    ann.sign_on("Ann");
    std::filesystem::remove(server.userdir / "ky1/maps/gone.bsp");
    server.run("prvm_edictset server 1 hitpoints 77\nsv_cheats 1");

    const std::string missing = "SpawnServer: no map file named maps/nosuch.bsp\n";
    const std::pair<std::string, std::string> refused[] = {
        {"map nosuch", missing},
        {"changelevel nosuch", missing},
        {"changelevel \"\"", "SpawnServer: no map file named maps/.bsp\n"},
        {"restart", "SpawnServer: no map file named maps/gone.bsp\n"},
        {"load nothere", "Loading game from nothere.sav...\nERROR: couldn't open.\n"},
        {"load elsewhere", "Loading game from elsewhere.sav...\n" + missing + "Couldn't load map\n"},
    };
    for (const auto& [command, reply] : refused)
        EXPECT_EQ(admin.ask("rcon secret " + command), "n" + reply) << command;
    EXPECT_THAT(admin.ask("getinfo"), HasSubstr("\\clients\\1\\bots\\0\\mapname\\gone\\"));
    ann.command("god");
    ann.wait_for("No cheats allowed");

    // Ann comes back with what she entered the level with, not with what a level change would have let her keep.
    server.userdir.write("ky1/maps/gone.bsp", level);
    server.run("restart");
    ann.sign_on("Ann");
    EXPECT_EQ(field(1, "hitpoints"), 100);

    // A level whose file is damaged is found too late for that, but its loader's error ends only the attempt.
    server.userdir.write("ky1/maps/broken.bsp", "\x1D\0\0\0 not a map"s);
    EXPECT_THAT(server.run("changelevel broken\nstatus"),
                testing::AllOf(HasSubstr("Couldn't load map maps/broken.bsp\n"), HasSubstr("map:      gone")));
    ann.command("say still here");
    ann.wait_for("\1Ann: still here\n");
    EXPECT_THAT(server.output(), Not(HasSubstr("dropped")));
}

// The program that ends a level towards one that is missing would leave the players at the end of it: the level starts
// again, and the next end of it goes where it says.
TEST_P(Server, ALevelThatEndsTowardsAMissingOneStartsAgain)
{
    test::remote_peer_t ann(server);
    ann.join("Ann");
    const auto end_level_towards = [&](const char* next) {
        server.run(
            COM_Format("prvm_globalset server next_map %s\nprvm_globalset server intermission_start -100", next));
    };
    end_level_towards("nosuch");
    ann.sign_on("Ann");
    // Told with the new level's greeting, which would have cleared it away had it come before.
    EXPECT_TRUE(server.wait_for("Server spawned.\nThere is no level nosuch: start starts again\n"));
    EXPECT_THAT(server.run("status"), HasSubstr("map:      start"));

    // Two words, which the level's command line would have taken for two arguments.
    end_level_towards("\"no such\"");
    ann.sign_on("Ann");
    EXPECT_TRUE(server.wait_for("There is no level no such: start starts again\n"));

    // A damaged file, which is found only as it is loaded.
    server.userdir.write("ky1/maps/broken.bsp", "\x1D\0\0\0 not a map"s);
    end_level_towards("broken");
    ann.sign_on("Ann");
    EXPECT_TRUE(server.wait_for("The level broken cannot be played: start starts again\n"));

    end_level_towards("arena");
    ann.sign_on("Ann");
    EXPECT_THAT(server.run("status"), HasSubstr("map:      arena"));
    EXPECT_THAT(server.output(), Not(HasSubstr("dropped")));
}

TEST_P(Server, AnErrorEndsTheLevelAndTheNextOneStarts)
{
    EXPECT_THAT(server.run("changelevel nowhere\nstatus"),
                testing::AllOf(HasSubstr("no map file named maps/nowhere.bsp"), HasSubstr("map:      start")));

    for (const char* cause : {"sv_progs missing.dat\nrestart", "prvm_globalset server StartFrame error"}) {
        test::remote_peer_t player(server);
        player.join("Ann");
        server.process.write(cause + "\n"s);
        EXPECT_TRUE(server.wait_for("Host_Error")) << cause;
        EXPECT_TRUE(server.wait_for("Client \"Ann\" dropped\n")) << cause;
        EXPECT_EQ(server.run("status"), "") << cause;
        EXPECT_THAT(server.run("sv_progs progs.dat\nsv_protocolname KV7\nmap start\nstatus"),
                    HasSubstr("map:      start"));
    }
    // A protocol that the server cannot write is no error: the level is hosted in another.
    EXPECT_THAT(server.run("sv_protocolname ZW\nrestart\nstatus"),
                testing::AllOf(HasSubstr("\"ZW\" can be joined but not hosted; using ZORVA"),
                               HasSubstr("protocol: 15 (ZORVA)"), HasSubstr("map:      start")));
}

TEST_P(Server, RecordsADemoOfEachClient)
{
    server.run("sv_autodemo_perclient 1\nsv_autodemo_perclient_nameformat demos/game");
    test::remote_peer_t player(server);
    player.join("Ann");
    EXPECT_THAT(server.run("kick # 1"), HasSubstr("Stopped recording demo for # 1"));

    const std::filesystem::path path = std::filesystem::directory_iterator(server.userdir / "ky1/demos")->path();
    EXPECT_THAT(path.filename().string(), testing::StartsWith("game_start_1_127-0-0-1-"));
    const std::string demo = test::ReadWholeFile(path);
    EXPECT_THAT(demo, testing::AllOf(testing::StartsWith("-1\n"), HasSubstr("maps/start.bsp"),
                                     HasSubstr("point of view of: Ann")));
    size_t position = 3;
    while (position < demo.size())
        position += 16 + COM_GetLittleLong(AsBytes(demo).data() + position);
    EXPECT_EQ(position, demo.size());
    EXPECT_EQ(demo.back(), svc_disconnect);
}

// A saved game that is loaded greets each player twice, with the level it starts and then with what the game put into
// it; only the second greeting goes out, and only it begins a demo, so that each demo holds a level.
TEST_P(Server, LoadingAGameBeginsOneDemoOfEachPlayer)
{
    server.run("sv_autodemo_perclient 1\nsv_autodemo_perclient_nameformat demos/game\ndeathmatch 0\nmap start");
    test::remote_peer_t player(server);
    player.join("Ann");
    EXPECT_THAT(server.run("save one\nload one"), HasSubstr("Loading game from one.sav"));
    player.sign_on("Ann");
    EXPECT_THAT(server.run("kick # 1"), HasSubstr("Stopped recording demo for # 1"));

    std::vector<std::string> greeted;
    for (const auto& file : std::filesystem::directory_iterator(server.userdir / "ky1/demos")) {
        if (Contains(test::ReadWholeFile(file.path()), "maps/start.bsp"))
            greeted.push_back(file.path().filename());
        else
            ADD_FAILURE() << file.path().filename() << " holds no greeting";
    }
    EXPECT_EQ(greeted.size(), 2u) << "the level before the game was loaded, and the loaded game";
}

// Seconds of processor time that one thread of a process has used.
double ThreadTime(int pid, int thread)
{
    const std::string stat = test::ReadWholeFile(COM_Format("/proc/%d/task/%d/stat", pid, thread));
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    return static_cast<double>(std::stoll(words.at(11)) + std::stoll(words.at(12))) / sysconf(_SC_CLK_TCK);
}

// With sv_checkforpacketsduringsleep a server wakes as each packet comes. The main thread of a server that reads its
// packets on a thread of its own would wake to find them still waiting, again and again until they are read.
TEST_P(Server, WakingForPacketsKeepsNoThreadBusy)
{
    server.run("sv_checkforpacketsduringsleep 1");
    test::remote_peer_t peer(server);
    const int pid = server.process.pid();
    const auto start = std::chrono::steady_clock::now();
    const double before = ThreadTime(pid, pid);
    for (int i = 0; i < 400; i++) {
        peer.tell("getinfo");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double used = ThreadTime(pid, pid) - before;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(used, elapsed.count() / 4) << "of " << elapsed.count() << " s";
}

// A limit on the size of files, as `ulimit -f` sets, is met as a full disk is: the write that would cross it fails, and
// the demo ends there with a message, while the game goes on. The system would otherwise end the whole server.
TEST(ServerFileSizeLimit, EndsTheDemoThatReachesItAndTheGameGoesOn)
{
    std::vector<std::string> program = {"sh", "-c", "ulimit -f 8; exec \"$@\"", "sh"};
    const std::vector<std::string> engine = test::ProgramCommand("grimhollow");
    program.insert(program.end(), engine.begin(), engine.end());
    test::server_t server({.program = program, .arguments = {"+sv_autodemo_perclient", "1", "+map", "start"}});
    test::remote_peer_t player(server);
    player.join("Ann");
    EXPECT_TRUE(player.pump_until_server_prints(server, "ERROR: couldn't write the demo of # 1"));
    EXPECT_THAT(server.run("status"), HasSubstr("players:  1 active"));
    EXPECT_EQ(server.quit(), 0);
}

// A port that another program holds is passed over for the next, as when another test's server took it after the
// harness had found it free: the test is told that its server is not where it asked, and finds it where it listens.
TEST(ServerPort, OneThatIsTakenIsPassedOverAndTheServerIsFoundWhereItListens)
{
    const int taken = test::FreePort();
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{
        .sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(taken)), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    test::server_t server({.arguments = {"+map", "start"}, .port = taken});
    EXPECT_THAT(server.output(),
                HasSubstr(COM_Format("Server failed to open socket on address 127.0.0.1:%d\n", taken)));
    EXPECT_THAT(test::WithoutPortsPassedOver(server.output()), Not(HasSubstr("rror")));
    int listening = 0;
    EXPECT_NONFATAL_FAILURE(listening = server.port(), "which was taken");
    EXPECT_GT(listening, taken);
    EXPECT_THAT(test::remote_peer_t(server).ask("getinfo"), HasSubstr("infoResponse"));
    close(holder);
}

TEST(ServerGreeting, NamesTheClientProgram)
{
    test::server_t server({.arguments = {"-game", "scripted", "+map", "start"}});
    const std::string program = test::ReadWholeFile(test::BuildPath("sample/scripted/csprogs.dat"));
    test::remote_peer_t peer(server);
    peer.connect();
    peer.wait_for("cszc_progname csprogs.dat\n");
    peer.wait_for(COM_Format("cszc_progsize %zu\n", program.size()));
    peer.wait_for(COM_Format("cszc_progcrc %i\n", CRC_Block(AsBytes(program))));
    peer.sign_on("Ann");
}

TEST(ServerReplay, OneSeedGivesOneGame)
{
    std::string script = "sv_random_seed 7\nmap arena\nsv_cmd addbot 4\n";
    for (int tick = 0; tick < 600; tick++)
        script += "wait\n";
    script += "save end\necho played\n";

    std::string states[2];
    for (std::string& state : states) {
        test::server_t server({.arguments = {"+sys_usenoclockbutbenchmark", "1"}});
        server.userdir.write("ky1/play.cfg", script);
        server.run("exec play.cfg");
        state = server.userdir.read("ky1/end.sav");
    }
    EXPECT_THAT(states[0], HasSubstr("Bracken"));
    EXPECT_TRUE(states[0] == states[1]);
}

} // namespace
