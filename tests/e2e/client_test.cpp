// The program with its window: the menu at start, the sample's level drawn, walked and heard, and a dedicated server
// joined by a client.
#include "core/math/vector.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/pictures.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace {

// An IPv4 address of this machine outside its loopback net, as text; empty when it has none.
std::string AddressOfThisMachine()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    for (const ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr host = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((ntohl(host.s_addr) >> 24) != 127)
            found = inet_ntoa(host);
    }
    freeifaddrs(list);
    return found;
}

// The player's origin as the local server has it.
vec3_t PlayerOrigin(test::client_t& client)
{
    const std::string printed = client.run("prvm_edictget server 1 origin");
    std::smatch found;
    const std::regex number_triple(R"((-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+))");
    if (!std::regex_search(printed, found, number_triple)) {
        ADD_FAILURE() << "no origin in: " << printed;
        return {};
    }
    return {std::stof(found[1]), std::stof(found[2]), std::stof(found[3])};
}

// How many channels the mixer heard in the frames that printed this.
int MostAudibleChannels(const std::string& printed)
{
    int most = -1;
    const std::regex report(R"(----\(([0-9]+)\)----)");
    for (std::sregex_iterator it(printed.begin(), printed.end(), report), end; it != end; ++it)
        most = std::max(most, std::stoi((*it)[1]));
    return most;
}

// The kilobytes of the process's memory that may be run and has no file behind it: the code that a GL driver has
// compiled for shaders.
long long CompiledCodeKilobytes(int pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    long long kilobytes = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        if (permissions.find('x') == std::string::npos || !path.empty())
            continue;
        const size_t dash = range.find('-');
        kilobytes +=
            (std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16)) / 1024;
    }
    return kilobytes;
}

TEST(ClientStart, OpensTheMenuWhichTogglesOffAndOn)
{
    test::client_t client;
    const image_t menu = client.screenshot("", "client_menu");
    EXPECT_GT(test::ColourCount(menu), 8u) << "the menu is drawn";

    // With no level behind it, the menu stands on the console's picture: the left edge, which no menu row reaches,
    // is not black.
    size_t unlit = 0;
    for (int y = 0; y < menu.height; y++) {
        const bgra_t& pixel = menu.pixels[size_t(y) * menu.width];
        unlit += pixel.r + pixel.g + pixel.b < 8;
    }
    EXPECT_LT(unlit, size_t(menu.height) / 4);

    // Only its animated parts change between frames. The sample brings the menu back by itself while there is no
    // game, which would undo the toggle.
    client.run("scr_menuforcewhiledisconnected 0");
    const image_t closed = client.screenshot("togglemenu", "client_menu_closed");
    EXPECT_GT(test::DifferingShare(menu, closed), 0.2);
    const image_t reopened = client.screenshot("togglemenu");
    EXPECT_LT(test::DifferingShare(menu, reopened), 0.02);
    EXPECT_EQ(client.quit(), 0);
}

// The menu stands in the middle of the screen, and its title reaches into the upper right quarter, which a picture
// drawn only in the corner of the window that it was first made with leaves black.
TEST(ClientStart, AFullScreenWindowDrawsOnTheWholeScreen)
{
    test::client_options_t options;
    options.arguments = {"-fullscreen"};
    options.x_server = true;
    test::client_t client(options);
    const image_t screen = client.screenshot("", "client_fullscreen");
    ASSERT_EQ(screen.width, 1280);
    ASSERT_EQ(screen.height, 720);

    int lit = 0;
    for (int y = 0; y < screen.height / 2; y++) {
        for (int x = screen.width / 2; x < screen.width; x++) {
            const bgra_t& pixel = screen.pixels[size_t(y) * screen.width + x];
            lit += pixel.r + pixel.g + pixel.b > 96;
        }
    }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(client.quit(), 0);
}

// A setting on the command line counts wherever it stands, as it does in config.cfg, though a map before it has opened
// the window already.
TEST(ClientStart, SettingsAfterAMapOnTheCommandLineChangeTheWindowAndRenderPath)
{
    const struct {
        std::vector<std::string> settings;
        const char* glsl;
        int width;
    } cases[] = {
        {{"+vid_gl20", "0"}, "\"r_glsl\" is \"0\"", 640},
        {{"+vid_width", "800", "+vid_height", "600"}, "\"r_glsl\" is \"1\"", 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.front());
        test::client_options_t options;
        options.arguments = {"+map", "start"};
        options.arguments.insert(options.arguments.end(), c.settings.begin(), c.settings.end());
        test::client_t client(options);
        EXPECT_THAT(client.run("r_glsl"), HasSubstr(c.glsl));
        EXPECT_EQ(client.screenshot().width, c.width);
        EXPECT_EQ(client.quit(), 0);
    }
}

TEST(ClientPlay, TheSampleLevelIsDrawnWalkedAndHeard)
{
    test::client_options_t options;
    options.arguments = {"+snd_show", "1"};
    options.x_server = true;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    const image_t level = client.screenshot("", "client_start");
    EXPECT_GT(test::ColourCount(level), 64u);

    const vec3_t before = PlayerOrigin(client);
    client.xdotool("keydown w");
    const std::string walked = client.wait_frames(40);
    client.xdotool("keyup w");
    const vec3_t after = PlayerOrigin(client);
    EXPECT_GT(Distance(after, before), 16)
        << "from " << before.x << " " << before.y << " to " << after.x << " " << after.y;

    EXPECT_THAT(client.run("soundinfo"), Not(HasSubstr("not started")));
    EXPECT_GT(MostAudibleChannels(walked + client.run("play husk/sight.wav\nwait\nwait\nwait")), 0);
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
}

TEST(ClientStart, BenchmarkTimesADemoAndQuits)
{
    const test::temp_dir_t userdir;
    test::client_options_t options;
    options.userdir = &userdir;
    {
        test::client_t recorder(options);
        ASSERT_TRUE(recorder.play("record bench start"));
        recorder.wait_frames(30);
        recorder.run("stop");
        EXPECT_EQ(recorder.quit(), 0);
    }

    std::filesystem::remove(userdir / "ky1/config.cfg");
    options.arguments = {"-benchmark", "bench"};
    test::client_t benchmark(options);
    EXPECT_TRUE(benchmark.wait_for(" fps"));
    EXPECT_EQ(benchmark.process.wait_for_exit(), 0);
    EXPECT_THAT(userdir.read("ky1/benchmark.log"), HasSubstr("demo bench.dem"));
    EXPECT_FALSE(userdir.exists("ky1/config.cfg")) << "a benchmark saves no settings";
}

// A name that finds no demo leaves the menu, as -demo does, and records nothing of it: that recording would never end.
TEST(ClientStart, CaptureDemoRecordsTheDemoAndQuitsButNotTheMenuAfterAMissingOne)
{
    const test::temp_dir_t userdir;
    test::client_options_t options;
    options.userdir = &userdir;
    {
        test::client_t recorder(options);
        ASSERT_TRUE(recorder.play("record filmed start"));
        recorder.wait_frames(30);
        recorder.run("stop");
        EXPECT_EQ(recorder.quit(), 0);
    }

    options.arguments = {"-capturedemo", "missing"};
    {
        test::client_t client(options);
        EXPECT_THAT(client.output(), HasSubstr("ERROR: couldn't open."));
        client.wait_frames(10);
        EXPECT_THAT(client.run("cl_capturevideo"), HasSubstr("\"cl_capturevideo\" is \"0\""));
        EXPECT_FALSE(userdir.exists("ky1/video/kvvideo001.ogv"));
        EXPECT_EQ(client.quit(), 0);
    }

    options.arguments = {"-capturedemo", "filmed"};
    test::client_t filming(options);
    EXPECT_EQ(filming.process.wait_for_exit(), 0);
    EXPECT_THAT(filming.output(), HasSubstr("Finishing capture of video/kvvideo001.ogv"));
    EXPECT_TRUE(userdir.exists("ky1/video/kvvideo001.ogv"));
}

TEST(ClientStart, GameDirectoryChangesDuringADemoButNotInAGame)
{
    const test::temp_dir_t userdir;
    userdir.write("extra/modinfo.txt", "an extra directory");
    test::client_options_t options;
    options.userdir = &userdir;
    test::client_t client(options);
    ASSERT_TRUE(client.play("record look start"));
    EXPECT_THAT(client.run("gamedir extra"), HasSubstr("Can not change gamedir"));
    client.run("stop");

    // Watching a recording is no game: changing the directories ends it.
    ASSERT_TRUE(client.play("playdemo look"));
    EXPECT_THAT(client.run("gamedir extra"), Not(HasSubstr("Can not change gamedir")));
    EXPECT_THAT(client.run("gamedir"), HasSubstr("gamedirs active: extra"));
    EXPECT_EQ(client.quit(), 0);
}

// A change of game directories puts the player's settings back to their defaults; what the engine reports of the
// machine it runs on stays as it was.
TEST(ClientStart, ReportsOfTheMachineOutlastAChangeOfGameDirectory)
{
    const test::temp_dir_t userdir;
    userdir.write("extra/modinfo.txt", "an extra directory");
    test::client_options_t options;
    options.userdir = &userdir;
    test::client_t client(options);
    const char* reports[] = {"gl_info_vendor",   "gl_info_renderer", "gl_info_version", "gl_info_extensions",
                             "gl_info_platform", "gl_info_driver",   "joy_detected"};
    // The value, from a line such as: "gl_info_vendor" is "Mesa" [""]
    const auto report = [&](const char* name) {
        const std::string printed = client.run(name), start = COM_Format("\"%s\" is ", name);
        const size_t at = printed.find(start);
        return at == std::string::npos ? printed : printed.substr(at, printed.rfind(" [", printed.find('\n', at)) - at);
    };
    std::vector<std::string> before;
    for (const char* name : reports)
        before.push_back(report(name));
    ASSERT_THAT(before[1], Not(HasSubstr("is \"\""))) << "the driver names the hardware";

    EXPECT_THAT(client.run("gamedir extra"), Not(HasSubstr("Can not change gamedir")));
    client.wait_frames(2);
    ASSERT_THAT(client.run("gamedir"), HasSubstr("gamedirs active: extra"));
    for (size_t i = 0; i < std::size(reports); i++)
        EXPECT_EQ(report(reports[i]), before[i]);
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientPlay, AVideoRestartGivesTheSamePictureBackAndSoundGoesOn)
{
    test::client_options_t options;
    options.arguments = {"+snd_show", "1", "+cl_bob", "0"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    // The game stands still over the restart, so that the drifting clouds and the flickering torches are caught at one
    // moment in both pictures however long a busy machine takes over it; the sound is heard with the game going again.
    const auto pause = [&](std::string_view said) {
        return Contains(client.run("pause"), said) || client.wait_for(said);
    };
    ASSERT_TRUE(pause(" paused the game\n"));
    client.wait_frames(4);
    const image_t before = client.screenshot("", "client_before_restart");
    EXPECT_THAT(client.run("vid_restart"), HasSubstr("Video Mode: window 640x480"));
    client.wait_frames(2);
    const image_t after = client.screenshot("", "client_after_restart");
    EXPECT_LT(test::MeanDifference(before, after), 6);
    ASSERT_TRUE(pause("unpaused the game\n"));
    EXPECT_GT(MostAudibleChannels(client.run("play husk/sight.wav\nwait\nwait\nwait")), 0);
    EXPECT_EQ(client.quit(), 0);
}

// An evening of restarts: each one that unloaded the GL library left the driver's compiled shaders behind, ten
// megabytes a time with software GL on an X server.
TEST(ClientPlay, VideoRestartsLeaveNoCompiledCodeBehind)
{
    test::client_options_t options;
    options.x_server = true;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.run("vid_restart");
    client.wait_frames(2);
    const long long before = CompiledCodeKilobytes(client.process.pid());
    for (int i = 0; i < 4; i++) {
        EXPECT_THAT(client.run("vid_restart"), HasSubstr("Video Mode: window 640x480"));
        client.wait_frames(2);
    }
    EXPECT_LT(CompiledCodeKilobytes(client.process.pid()) - before, 4096) << "from " << before << " KB";
    EXPECT_GT(test::ColourCount(client.screenshot("", "client_after_restarts")), 64u);
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientJoin, AClientJoinsADedicatedServerSeesItsLevelAndHearsSound)
{
    test::server_t server;
    server.run("map start");
    test::client_options_t options;
    options.arguments = {"+snd_show", "1"};
    test::client_t client(options);
    EXPECT_THAT(client.run("name Ann"), Not(HasSubstr("not connected")));
    ASSERT_TRUE(client.play("connect " + server.address()));
    EXPECT_GT(test::ColourCount(client.screenshot("", "client_joined")), 64u);
    EXPECT_GT(MostAudibleChannels(client.run("play husk/sight.wav\nwait\nwait\nwait")), 0);
    EXPECT_THAT(server.run("status"), HasSubstr("1 active"));
    EXPECT_TRUE(server.run_until("status", "Ann"));
    client.run("name Bob");
    EXPECT_TRUE(server.run_until("status", "Bob"));

    EXPECT_THAT(client.run("disconnect"), Not(HasSubstr("Host_Error")));
    EXPECT_TRUE(server.run_until("status", "0 active"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// Inside quotes the server reads a backslash before a backslash or a quote as an escape: a name that ends in one, or
// holds two, arrives as typed, on joining and when changed.
TEST(ClientJoin, ANameWithBackslashesArrivesAsTyped)
{
    test::server_t server;
    server.run("map start");
    test::client_t client;
    client.run(R"(name "ab\\")");
    ASSERT_TRUE(client.play("connect " + server.address()));
    EXPECT_TRUE(server.run_until("status", "#1   ab\\ ")) << server.output();
    client.run(R"(name "a\\\\b")");
    EXPECT_TRUE(server.run_until("status", R"(#1   a\\b )")) << server.output();
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// The server's status report, asked for at the player's console, leaves the players' addresses in the address log.
TEST(ClientJoin, StatusAskedOfTheServerFillsTheAddressLog)
{
    test::server_t server;
    server.run("map start");
    test::client_t client;
    client.run("name Ann");
    ASSERT_TRUE(client.play("connect " + server.address()));
    client.run("status");
    EXPECT_TRUE(client.run_until("wait\niplog_list 127.", " Ann\n"));
    const std::string listed = client.run("iplog_list 127.");
    EXPECT_TRUE(std::regex_search(listed, std::regex("\n127\\.0\\.0\\.1:[0-9]+ +Ann\n"))) << listed;
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// A player who connects again to the server he is on comes back into the game in the slot he had, with the server on
// its own thread or not; so does one whose server was started again on the same port meanwhile. Connecting to another
// server leaves the slot on the first.
TEST(ClientJoin, ConnectingAgainToTheSameServerLeavesThePlayerInTheGameOnce)
{
    for (const char* threaded : {"0", "1"}) {
        const std::vector<std::string> arguments = {"+sv_threaded", threaded, "+map", "start"};
        std::optional<test::server_t> server(std::in_place, test::engine_options_t{.arguments = arguments});
        const int port = server->port();
        test::client_t client;
        ASSERT_TRUE(client.play("connect " + server->address())) << threaded;
        ASSERT_TRUE(client.play("connect " + server->address())) << threaded;
        EXPECT_THAT(server->run("status"), HasSubstr("players:  1 active")) << threaded;

        server->process.kill();
        server.reset();
        server.emplace(test::engine_options_t{.arguments = arguments, .port = port});
        ASSERT_TRUE(client.play("connect " + server->address())) << threaded;
        EXPECT_THAT(server->run("status"), HasSubstr("players:  1 active")) << threaded;
        EXPECT_FALSE(Contains(server->output(), "dropped")) << threaded << server->output();

        test::server_t other({.arguments = arguments});
        ASSERT_TRUE(client.play("connect " + other.address())) << threaded;
        EXPECT_TRUE(server->run_until("status", "players:  0 active")) << threaded;
        EXPECT_THAT(other.run("status"), HasSubstr("players:  1 active")) << threaded;
        EXPECT_FALSE(Contains(client.output(), "Server disconnected")) << threaded;
    }
}

// One who connects again while he is still signing on there is let in afresh, once. The server takes a step of the
// sign-on a tick, slowly enough for the request to come between two.
TEST(ClientJoin, ConnectingAgainDuringTheSignOnLetsThePlayerInOnce)
{
    test::server_t server({.arguments = {"+sys_ticrate", "0.5", "+map", "start"}});
    test::client_t client;
    client.run("connect " + server.address());
    ASSERT_TRUE(client.wait_for("CL_SignonReply: 1"));
    const std::string printed = client.run("connect " + server.address());
    ASSERT_FALSE(Contains(printed, "CL_SignonReply: 3")) << printed;
    ASSERT_TRUE(client.wait_for("Connection accepted"));
    ASSERT_TRUE(client.wait_for("CL_SignonReply: 4"));
    EXPECT_THAT(server.run("status"), HasSubstr("players:  1 active"));
    EXPECT_FALSE(Contains(client.output(), "Server disconnected"));
}

// A player who joins his own game by its network address is in it once, over the network, and stays there when he
// does so again.
TEST(ClientJoin, APlayerJoinsHisOwnGameByItsAddress)
{
    for (const char* threaded : {"0", "1"}) {
        test::client_options_t options;
        options.arguments = {"+sv_threaded", threaded, "+maxplayers", "4"};
        test::client_t client(options);
        ASSERT_TRUE(client.play("map start")) << threaded;
        ASSERT_TRUE(client.play("connect " + client.address())) << threaded;
        ASSERT_TRUE(client.play("connect " + client.address())) << threaded;
        // The question goes to the server, and the answer comes back a few frames later.
        EXPECT_TRUE(client.run_until("status\nwait\nwait\nwait", "players:  1 active")) << threaded;
        EXPECT_THAT(client.output(), testing::ContainsRegex("\n#2 +player .*\n +127\\.0\\.0\\.1:")) << threaded;
        EXPECT_GT(test::ColourCount(client.screenshot("", "own_game_by_address")), 64u) << threaded;
        EXPECT_EQ(client.quit(), 0) << threaded;
    }
}

// So does one whose game listens on every interface, by the address of the machine on its network. Nothing leaves the
// machine: the kernel delivers to its own address.
TEST(ClientJoin, APlayerJoinsHisOwnGameByTheMachinesNetworkAddress)
{
    const std::string host = AddressOfThisMachine();
    if (host.empty())
        GTEST_SKIP() << "no network address besides loopback";
    test::client_options_t options;
    options.arguments = {"+net_address", "0.0.0.0", "+maxplayers", "4"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    ASSERT_TRUE(client.play("connect " + host + ":" + std::to_string(client.port())));
    EXPECT_TRUE(client.run_until("status\nwait\nwait\nwait", "players:  1 active"));
    EXPECT_THAT(client.output(), testing::ContainsRegex("\n#2 +player .*\n +" + host + ":"));
    EXPECT_GT(test::ColourCount(client.screenshot("", "own_game_by_network_address")), 64u);
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
