// Play over a bad network. At the light losses that players meet, once the loss stops the client has every entity
// where the server has it and predicts the player where he stands; through a stormy link a level change comes through,
// and what the server recorded of the game plays back whole; and after a storm the client's program holds the entities
// that the server's program sends it, and the player's status is the server's.
#include "bad_link.h"
#include "core/math/vector.h"
#include "core/text/string.h"
#include "net/protocol/opcodes.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace {

using testing::HasSubstr;
using testing::Not;

// With a little delay, as on a line across a country; the jitter alone reorders nothing.
test::link_weather_t Lossy(int percent)
{
    return {.loss_percent = percent, .delay_ms = 15, .jitter_ms = 10};
}

// Where a reliable message is often still on its way, or lost, when the next is due.
const test::link_weather_t STORMY = {.loss_percent = 15,
                                     .duplicate_percent = 10,
                                     .reorder_percent = 10,
                                     .reorder_depth = 3,
                                     .delay_ms = 100,
                                     .jitter_ms = 200};

const test::link_weather_t CLEAR = {};

size_t Count(const std::string& text, std::string_view what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        count++;
    return count;
}

// An entity as the client lists it (in whole units and degrees, cut toward zero) or as the server has it.
struct entity_t {
    std::string model;
    int frame = 0;
    vec3_t origin, angles;
};

// The client's `entities` listing: number, model, frame, origin, angles...
std::map<int, entity_t> ClientEntities(test::client_t& client)
{
    const std::string listing = client.run("entities");
    const std::string number = R"( *(-?[0-9]+))";
    const std::regex row(R"((?:^|\n) *([0-9]+): (\S+) *:)" + number + R"( \()" + number + number + number + R"(\) \[)" +
                         number + number + number + R"(\])");
    std::map<int, entity_t> entities;
    for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it) {
        const std::smatch& found = *it;
        const auto at = [&](int i) { return std::stof(found[i]); };
        if (const int number = std::stoi(found[1]); number != 0) // the world
            entities[number] = {found[2], std::stoi(found[3]), {at(4), at(5), at(6)}, {at(7), at(8), at(9)}};
    }
    return entities;
}

// What the server has of the entities, asked for in one go.
std::map<int, entity_t> ServerEntities(test::server_t& server, const std::map<int, entity_t>& numbers)
{
    std::string lines;
    for (const auto& [number, entity] : numbers) {
        lines += COM_Format("echo entity %d\n", number);
        for (const char* field : {"model", "frame", "origin", "angles"})
            lines += COM_Format("prvm_edictget server %d %s\n", number, field);
    }
    const std::string printed = server.run(lines);
    const std::string vector = R"(([-+.0-9e]+) ([-+.0-9e]+) ([-+.0-9e]+)\n)";
    const std::regex block(R"(entity ([0-9]+) *\n([^\n]*)\n([-+.0-9e]+)\n)" + vector + vector);
    std::map<int, entity_t> entities;
    for (std::sregex_iterator it(printed.begin(), printed.end(), block), end; it != end; ++it) {
        const std::smatch& found = *it;
        const auto at = [&](int i) { return std::stof(found[i]); };
        entities[std::stoi(found[1])] = {
            found[2], static_cast<int>(at(3)), {at(4), at(5), at(6)}, {at(7), at(8), at(9)}};
    }
    return entities;
}

// What the client program is told each frame: the newest move and the newest that the server has run, where the
// player is predicted, the client's clock and the time of the last server message.
struct client_view_t {
    int sent = 0, acknowledged = 0;
    vec3_t predicted;
    double time = 0, server_time = 0;
};

std::optional<client_view_t> ClientView(test::client_t& client)
{
    const std::string printed =
        client.run("prvm_global client sent_sequence\nprvm_global client acknowledged_sequence\n"
                   "prvm_global client player_origin\nprvm_global client time\n"
                   "prvm_global client servertime");
    const std::string number = R"( *(-?[0-9.e+-]+))";
    std::smatch found;
    if (!std::regex_search(printed, found,
                           std::regex("sent_sequence:" + number + "\nacknowledged_sequence:" + number +
                                      "\nplayer_origin: *'" + number + number + number + "' *\ntime:" + number +
                                      "\nservertime:" + number)))
        return {};
    const auto at = [&](int i) { return std::stof(found[i]); };
    return client_view_t{std::stoi(found[1]), std::stoi(found[2]), {at(3), at(4), at(5)}, at(6), at(7)};
}

test::server_t CoopServer(const char* protocol, const std::vector<std::string>& more = {})
{
    // The scripted game's client program is handed the predicted origin.
    std::vector<std::string> arguments = {"-game",       "scripted", "+sv_protocolname", protocol, "+coop", "1",
                                          "+maxplayers", "4",        "+sv_cheats",       "1"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), {"+map", "start"});
    return test::server_t({.arguments = arguments});
}

test::client_options_t RookOptions()
{
    test::client_options_t options;
    options.width = 320;
    options.height = 240;
    options.arguments = {"-game", "scripted", "+_cl_name", "Rook", "+cl_movement", "1"};
    return options;
}

// The player walks east from the start across the yard and up into the hall, whose door opens as he comes near, and
// stands there for a while; a bot that came in after him roams the keep and fights the husks. All of it through the
// loss.
void PlayThrough(test::server_t& server, test::client_t& client, test::bad_link_t& link,
                 const test::link_weather_t& weather)
{
    link.set(weather, weather);
    ASSERT_TRUE(client.play("connect " + link.address()));
    // Out of the husks' notice: a blow would push him on where no prediction can foresee it.
    client.run("god\nnotarget");
    server.run("sv_cmd addbot 1");
    client.run("+forward");
    for (int tries = 0; tries < 400 && test::ServerOrigin(server, 1).x < 340; tries++)
        client.wait_frames(2);
    client.run("-forward");
    client.wait_frames(50);
}

// The player stands still: he is predicted where the server has him, the clock keeps up with the server's messages,
// and in KV7, where the server tells which moves it has run, the moves replayed are only the last few. The slower the
// machine, the later the walk's end is seen and the deeper into the keep he goes, where the bot and the husks fight;
// what the client tells is judged once the server has had him in one place from before it until after it.
void ExpectPredictionSettled(test::server_t& server, test::client_t& client, std::string_view protocol)
{
    client.wait_frames(30);
    std::optional<client_view_t> view;
    vec3_t at;
    const bool stood = test::KeepTrying([&] {
        const vec3_t before = test::ServerOrigin(server, 1);
        client.wait_frames(10);
        view = ClientView(client);
        at = test::ServerOrigin(server, 1);
        return view && at == before;
    });
    ASSERT_TRUE(view);
    EXPECT_TRUE(stood) << "he never stood still";
    EXPECT_LT(Distance(view->predicted, at), 0.5f)
        << "predicted at " << view->predicted.x << " " << view->predicted.y << " " << view->predicted.z
        << ", on the server at " << at.x << " " << at.y << " " << at.z;
    EXPECT_LT(std::abs(view->server_time - view->time), 0.1) << view->time << " against " << view->server_time;
    if (protocol == "KV7") {
        EXPECT_GT(view->acknowledged, 0);
        EXPECT_LT(view->sent - view->acknowledged, 10);
    }
}

// The player pauses the game while the loss goes on, so that the last word on where each moving thing stopped may be
// lost; then the loss stops, and each entity that the client has is where the server has it, with its model, frame
// and angles. Returns them.
std::map<int, entity_t> ExpectEntitiesMatch(test::server_t& server, test::client_t& client, test::bad_link_t& link)
{
    client.run("pause");
    EXPECT_TRUE(client.wait_for("Rook paused the game"));
    client.wait_frames(40);
    link.set(CLEAR, CLEAR);
    client.wait_frames(30);
    const std::map<int, entity_t> listed = ClientEntities(client);
    const std::map<int, entity_t> exact = ServerEntities(server, listed);
    client.run("pause");
    for (const auto& [number, entity] : listed) {
        SCOPED_TRACE(COM_Format("entity %d, %s", number, entity.model.c_str()));
        const auto there = exact.find(number);
        if (there == exact.end()) {
            ADD_FAILURE() << "not on the server";
            continue;
        }
        EXPECT_EQ(entity.model, there->second.model);
        EXPECT_EQ(entity.frame, there->second.frame);
        const vec3_t a = entity.origin, b = there->second.origin;
        EXPECT_LT(test::OutsideListedCell(b, a), 0.25f) << "the client has " << a.x << " " << a.y << " " << a.z
                                                        << ", the server " << b.x << " " << b.y << " " << b.z;
        for (int axis = 0; axis < 3; axis++)
            EXPECT_LT(std::abs(std::remainder(entity.angles[axis] - there->second.angles[axis], 360.0f)), 3)
                << "angle " << axis;
    }
    EXPECT_TRUE(listed.count(1)) << "the player";
    return listed;
}

struct light_loss_t {
    const char* protocol;
    int loss_percent;
};

void ExpectSettledAfter(const light_loss_t& row)
{
    SCOPED_TRACE(COM_Format("%s at %d%%", row.protocol, row.loss_percent));
    test::server_t server = CoopServer(row.protocol);
    test::bad_link_t link(server.port(), 34);
    test::client_t client(RookOptions());
    PlayThrough(server, client, link, Lossy(row.loss_percent));
    const std::map<int, entity_t> listed = ExpectEntitiesMatch(server, client, link);
    ExpectPredictionSettled(server, client, row.protocol);
    // Whether the hall's door is open by then depends on how quickly he came to it.
    EXPECT_TRUE(std::ranges::any_of(listed, [](const auto& entry) { return entry.second.model.starts_with("*"); }))
        << "a door among them";
    EXPECT_GT(link.lost(), 0u);
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// KV7's entity frames carry again what was lost once the client's acknowledgements show it lost, and tell which moves
// the server has run. Two rows a test keep each short on a loaded machine.
TEST(BadLinkPlay, AfterLightLossTheClientHasWhatTheServerHas)
{
    for (const light_loss_t& row : {light_loss_t{"KV7", 1}, {"KV7", 5}})
        ExpectSettledAfter(row);
}

// KV5's frames are KV7's without the moves; KV4 sends changes against a frame that the client acknowledged.
TEST(BadLinkPlay, SoItDoesInKV5AndKV4)
{
    for (const light_loss_t& row : {light_loss_t{"KV5", 5}, {"KV4", 5}})
        ExpectSettledAfter(row);
}

// KV3 sends changes as KV4 does; ZORVA sends all that the client sees every time.
TEST(BadLinkPlay, SoItDoesInTheOlderProtocols)
{
    for (const light_loss_t& row : {light_loss_t{"KV3", 5}, {"ZORVA", 5}})
        ExpectSettledAfter(row);
}

// A demo ends with the server's goodbye, and each line said on its level is in it once.
void ExpectPlaysWhole(test::client_t& client, const std::filesystem::path& demo, int first_line, int last_line)
{
    SCOPED_TRACE(demo.filename().string());
    std::filesystem::create_directories(client.userdir / "scripted/demos");
    std::filesystem::copy_file(demo, client.userdir / ("scripted/demos/" + demo.filename().string()));
    const size_t before = client.output().size();
    client.run("timedemo demos/" + demo.stem().string());
    EXPECT_TRUE(client.wait_for(" fps, one-second"));
    const std::string played = client.output().substr(before);
    EXPECT_THAT(played, HasSubstr("CL_SignonReply: 4\n"));
    EXPECT_THAT(played, HasSubstr("Server disconnected\n"));
    EXPECT_THAT(played, Not(HasSubstr("ends early")));
    EXPECT_THAT(played, Not(HasSubstr("cut short")));
    EXPECT_THAT(played, Not(HasSubstr("Host_Error")));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Count(played, COM_Format("Rook: line %d of five", i)), i >= first_line && i <= last_line) << i;
}

// The demo holds each reliable message once, as it first went out, however often the link made it go again.
void ChangeLevelAndPlayTheDemos(const char* protocol)
{
    test::server_t server =
        CoopServer(protocol, {"+sv_autodemo_perclient", "1", "+sv_autodemo_perclient_nameformat", "demos/lossy"});
    test::bad_link_t link(server.port(), 34);
    test::client_t client(RookOptions());
    PlayThrough(server, client, link, STORMY);
    // One a frame, so that each goes while the one before is still on its way.
    client.run("say line 0 of five\nwait\nsay line 1 of five\nwait\nsay line 2 of five");
    EXPECT_TRUE(client.wait_for("Rook: line 2 of five"));

    const size_t entered = Count(client.output(), "CL_SignonReply: 4\n");
    server.run("changelevel arena");
    for (int tries = 0; tries < 400 && Count(client.output(), "CL_SignonReply: 4\n") == entered; tries++)
        client.wait_frames(5);
    ASSERT_EQ(Count(client.output(), "CL_SignonReply: 4\n"), entered + 1) << "in the next level";
    client.run("say line 3 of five\nwait\nsay line 4 of five");
    EXPECT_TRUE(client.wait_for("Rook: line 4 of five"));
    client.run("+forward");
    client.wait_frames(60);
    client.run("-forward");
    client.wait_frames(30);

    ExpectEntitiesMatch(server, client, link);
    ExpectPredictionSettled(server, client, protocol);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Count(client.output(), COM_Format("Rook: line %d of five", i)), 1u) << i;
    client.run("disconnect");
    EXPECT_TRUE(server.wait_for("Stopped recording demo for # 1"));

    // Drawing nothing, a time demo takes no time.
    client.run("scr_refresh 0");
    std::vector<std::filesystem::path> demos;
    for (const auto& file : std::filesystem::directory_iterator(server.userdir / "scripted/demos"))
        demos.push_back(file.path());
    std::ranges::sort(demos);
    ASSERT_EQ(demos.size(), 2u);
    EXPECT_THAT(demos[0].filename().string(), testing::StartsWith("lossy_arena_1_"));
    ExpectPlaysWhole(client, demos[0], 3, 4);
    ExpectPlaysWhole(client, demos[1], 0, 2);
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

TEST(BadLinkPlay, ALevelChangeComesThroughAndTheServersDemoOfEachLevelPlaysWhole)
{
    ChangeLevelAndPlayTheDemos("KV7");
}

TEST(BadLinkPlay, SoTheyDoInZORVA)
{
    ChangeLevelAndPlayTheDemos("ZORVA");
}

// Where each beacon stands, to the unit, as the client's program lists them: "x y z: label" a line.
std::multiset<std::string> ClientBeacons(test::client_t& client)
{
    const std::string listing = client.run("beacons");
    std::multiset<std::string> beacons;
    const std::regex row(R"((?:^|\n)([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+): ([^\n]*))");
    for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it) {
        const std::smatch& found = *it;
        beacons.insert(COM_Format("%.0f %.0f %.0f", std::stof(found[1]), std::stof(found[2]), std::stof(found[3])));
    }
    return beacons;
}

// The server's beacons by number, with the item that each watches.
std::map<int, int> ServerBeaconItems(test::server_t& server)
{
    const std::string listing = server.run("prvm_edicts server classname");
    const std::regex block(R"(server EDICT ([0-9]+):\nclassname +beacon\n)");
    std::map<int, int> items;
    for (std::sregex_iterator it(listing.begin(), listing.end(), block), end; it != end; ++it) {
        const int number = std::stoi((*it)[1]);
        const std::string owner = server.run(COM_Format("prvm_edictget server %d owner", number));
        std::smatch found;
        if (std::regex_search(owner, found, std::regex("([0-9]+)")))
            items[number] = std::stoi(found[1]);
    }
    return items;
}

// And where the server's beacons stand.
std::multiset<std::string> ServerBeacons(test::server_t& server)
{
    std::string lines;
    for (const auto& [number, item] : ServerBeaconItems(server))
        lines += COM_Format("prvm_edictget server %d origin\n", number);
    const std::string origins = server.run(lines);
    std::multiset<std::string> beacons;
    const std::regex vector(R"(([-+.0-9e]+) ([-+.0-9e]+) ([-+.0-9e]+)\n)");
    for (std::sregex_iterator it(origins.begin(), origins.end(), vector), end; it != end; ++it) {
        const std::smatch& found = *it;
        beacons.insert(COM_Format("%.0f %.0f %.0f", std::stof(found[1]), std::stof(found[2]), std::stof(found[3])));
    }
    return beacons;
}

// Through a storm, in which the bot takes items and with each its beacon (which the server program sends to the
// client's program itself), one item is taken away and another moved, and from the datagram that tells of the first
// beacon's removal on, nothing reaches the client until the link clears; the player's health, armour and ammunition
// change meanwhile. Then the client's program holds the beacons that the server has, where it has them, and the
// player's status is the server's. Every beacon is sent, wherever it stands.
void ExpectProgramEntitiesAndStatusAfterAStorm(const char* protocol)
{
    SCOPED_TRACE(protocol);
    test::server_t server = CoopServer(protocol, {"+sv_cullentities_pvs", "0"});
    test::bad_link_t link(server.port(), 34);
    test::client_t client(RookOptions());
    PlayThrough(server, client, link, STORMY);
    client.wait_frames(100);

    const std::map<int, int> items = ServerBeaconItems(server);
    ASSERT_GE(items.size(), 2u);
    const auto [removed, taken] = *items.begin();
    const int moved = std::next(items.begin())->second;
    const char removal[] = {svc_cszcentities, static_cast<char>(removed & 0xFF),
                            static_cast<char>(removed >> 8 | ENTITY_REMOVED_BIT >> 8), 0};
    link.lose_to_client_from(removal);

    const uint64_t lost_before = link.lost();
    const vec3_t at = test::ServerOrigin(server, moved);
    server.run(COM_Format("prvm_edictset server %d solid 0\nprvm_edictset server %d origin \"%g %g %g\"", taken, moved,
                          at.x + 40, at.y, at.z));
    client.wait_frames(10);
    server.run("prvm_edictset server 1 hitpoints 49\nprvm_edictset server 1 armorpoints 161\n"
               "prvm_edictset server 1 rocketcount 117\nprvm_edictset server 1 cellcount 139");
    client.wait_frames(10);
    EXPECT_GT(link.lost(), lost_before + 10) << "the link lost all from the removal on";
    link.set(CLEAR, CLEAR);
    // Paused, the bot takes no item while the two lists are made.
    client.run("pause");
    EXPECT_TRUE(client.wait_for("Rook paused the game"));
    client.wait_frames(60);

    EXPECT_FALSE(ServerBeaconItems(server).contains(removed));
    EXPECT_EQ(ClientBeacons(client), ServerBeacons(server));
    client.run("pause");
    // Before KV5 each of these goes in a byte.
    client.run("say status %h %a %x %c");
    EXPECT_TRUE(client.wait_for("Rook: status 49 161 117 139\n"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

TEST(BadLinkPlay, AfterAStormTheClientProgramsEntitiesAndThePlayersStatusAreTheServers)
{
    for (const char* protocol : {"KV7", "KV4"})
        ExpectProgramEntitiesAndStatusAfterAStorm(protocol);
}

} // namespace
