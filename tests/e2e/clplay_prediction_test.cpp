// Prediction over a slow link: each frame, the position that the client predicted after a move against the one that
// the server reached after running the same move, across the floor of the yard, up the steps into the hall and over a
// jump.
#include "core/math/vector.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <regex>

namespace {

// Each tick of the server's prints (as long as no wait holds the commands up) what the client's last frame left: its
// time and length, the newest move and the newest that the server has run (as its last message says), the predicted
// origin (which the client program is handed), the entities that the last message placed, the player among them, and
// where the server has the player now (which is what the waits watch). The commands run only in a pass of the loop
// that has a tick due, and a pass may run a frame and no tick, so a frame may go unprinted.
constexpr std::string_view TRACKING = R"(alias track "echo tick; prvm_global client time; )"
                                      R"(prvm_global client frametime; prvm_global client sent_sequence; )"
                                      R"(prvm_global client acknowledged_sequence; prvm_global client player_origin; )"
                                      R"(entities; prvm_edictget server 1 origin; defer 0 track")";

struct tick_t {
    double time = 0, frame_time = 0; // of the client's frame
    int newest_move = 0, server_move = 0;
    vec3_t predicted, received;
};

std::optional<vec3_t> Triple(const std::string& text, const std::string& before)
{
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(before + R"((-?[0-9.]+) +(-?[0-9.]+) +(-?[0-9.]+))")))
        return {};
    return vec3_t{std::stof(found[1]), std::stof(found[2]), std::stof(found[3])};
}

std::optional<int> Number(const std::string& text, const std::string& name)
{
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(name + R"(: +(-?[0-9]+))")))
        return {};
    return std::stoi(found[1]);
}

std::optional<double> Seconds(const std::string& text, const std::string& name)
{
    std::smatch found;
    if (!std::regex_search(text, found, std::regex("\n" + name + R"(: +(-?[0-9.]+))")))
        return {};
    return std::stod(found[1]);
}

std::vector<tick_t> Ticks(const std::string& log)
{
    std::vector<tick_t> ticks;
    for (size_t start = log.find("tick \n"); start != std::string::npos;) {
        const size_t end = log.find("tick \n", start + 1);
        const std::string block = log.substr(start, end - start);
        start = end;
        const auto time = Seconds(block, "time"), frame_time = Seconds(block, "frametime");
        const auto newest = Number(block, "sent_sequence"), acknowledged = Number(block, "acknowledged_sequence");
        const auto predicted = Triple(block, "player_origin: ' *"),
                   received = Triple(block, R"(\n +1: \S+ +: +-?[0-9]+ \( *)");
        if (time && frame_time && newest && acknowledged && predicted && received)
            ticks.push_back({*time, *frame_time, *newest, *acknowledged, *predicted, *received});
    }
    return ticks;
}

// The newest move is predicted as far as it goes in every frame, sent or not, and grows until a frame sends it; the
// frame that sends a move still shows it as the newest, and the next shows the move after it. So the prediction of a
// whole move is known where a frame that shows it is followed at once (its time less its length is the earlier one's
// time) by a frame that shows the next. A move whose frame that sent it went unprinted is left out: what was printed of
// it is a part of the move, which the server runs whole.
std::map<int, vec3_t> PredictedWholeMoves(const std::vector<tick_t>& ticks)
{
    constexpr double SAME_TIME = 0.0005; // the times are printed to a tenth of a millisecond, and frames are longer
    std::map<int, vec3_t> predicted;
    const tick_t* before = nullptr;
    for (const tick_t& tick : ticks) {
        if (before && std::abs(tick.time - before->time) < SAME_TIME)
            continue; // no frame since
        if (before && tick.newest_move == before->newest_move + 1 &&
            std::abs(tick.time - tick.frame_time - before->time) < SAME_TIME)
            predicted[before->newest_move] = before->predicted;
        before = &tick;
    }
    return predicted;
}

bool WaitUntil(test::client_t& client, std::string& log, const std::function<bool(vec3_t)>& reached)
{
    return test::KeepTrying([&] {
        const std::string printed = client.run("prvm_edictget server 1 origin");
        log += printed;
        const auto origin = Triple(printed, "\n");
        return origin && reached(*origin);
    });
}

// Where the server had the player after a move: on the floor of the yard, in the air over it, on the steps up into the
// hall (from the box's touching the first to its leaving the last), on the floor of the hall.
enum class stretch_t { yard, air, steps, hall };
constexpr const char* stretch_names[] = {"yard", "air", "steps", "hall"};

stretch_t StretchAt(vec3_t origin)
{
    constexpr float STANDING = 24; // the origin above the floor
    if (origin.x < 192 - 16)
        return origin.z < STANDING + 1 ? stretch_t::yard : stretch_t::air;
    return origin.x < 256 + 16 ? stretch_t::steps : stretch_t::hall;
}

// Mostly the prediction falls within the listed unit, and has not been seen half a unit beyond it. Before the
// prediction stepped and cut long moves as the server does, it fell 25 to 30 units behind on the steps, and at six to
// nine frames a second ran 25 to 90 units ahead.
constexpr float FURTHEST_OFF = 3;

// A server that has had no move for a fifth of a second moves the player itself, which no prediction can foresee. At
// nine frames a second one late frame is enough for that on a loaded machine (two moves arriving together after a gap
// of 0.22 seconds, and the prediction 4 to 35 units off), so here it waits for moves far longer than any frame takes.
constexpr const char* WAIT_FOR_MOVES = "10";

// At `fps` frames a second, or fewer on a loaded machine. The moves of a slow frame are long, and the server runs no
// more than a tenth of a second of one. The steps take a third of a second, so slow frames may compare one move there.
void WalkJumpAndClimb(const char* fps)
{
    test::client_options_t options;
    options.width = 320;
    options.height = 240;
    // The scripted game's client program is handed the predicted origin every frame.
    options.arguments = {"-game",      "scripted", "+cl_movement",   "1", "+cl_netlocalping", "200",
                         "+cl_maxfps", fps,        "+cl_maxidlefps", fps};
    options.arguments.insert(options.arguments.end(), {"+sv_clmovement_inputtimeout", WAIT_FOR_MOVES});
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.run(TRACKING);

    // East from the start: a jump in the yard, up the steps into the hall and a little way along it, short of its door,
    // which opens on its own. Measuring starts once the walk is under way (in its first few moves the server was seen
    // to answer one move behind) and ends as the keys are let go (while the player came to a stop on a loaded machine,
    // the server was seen to get up to 9 units further).
    std::string log = client.run("+forward");
    ASSERT_TRUE(WaitUntil(client, log, [](vec3_t at) { return at.x > -480; }));
    log = client.run("track");
    ASSERT_TRUE(WaitUntil(client, log, [](vec3_t at) { return at.x > -250; }));
    log += client.run("+jump");
    ASSERT_TRUE(WaitUntil(client, log, [](vec3_t at) { return at.z > 40; }));
    log += client.run("-jump");
    ASSERT_TRUE(WaitUntil(client, log, [](vec3_t at) { return at.x > 300; }));
    log += client.run("-forward");
    const std::vector<tick_t> walked = Ticks(log);
    ASSERT_FALSE(walked.empty()) << log;
    const int last_walking_move = walked.back().newest_move;
    vec3_t last{};
    ASSERT_TRUE(WaitUntil(client, log, [&](vec3_t at) { return at.x > 272 && std::exchange(last, at) == at; }));
    // The last moves are answered a fifth of a second later.
    int answers = 0;
    ASSERT_TRUE(WaitUntil(client, log, [&](vec3_t) { return ++answers == 10; }));
    client.run("alias track \"\"");

    // A move grows over frames on a loaded machine, whose frame may come too soon after the last packet (the move of
    // 16 ms that it predicted was sent at 33 ms), and there the frame that sent it may go unprinted too: the last frame
    // printed then showed a part of the move, up to 17 units short of the whole. The first message that answers a move
    // placed the player after it.
    const std::vector<tick_t> ticks = Ticks(log);
    const std::map<int, vec3_t> predicted = PredictedWholeMoves(ticks);
    std::map<int, vec3_t> reached;
    for (const tick_t& tick : ticks)
        reached.emplace(tick.server_move, tick.received);
    float worst[4] = {};
    int compared[4] = {}, worst_move[4] = {};
    for (const auto& [move, listed] : reached) {
        if (const auto p = predicted.find(move); p != predicted.end() && move <= last_walking_move) {
            const int stretch = static_cast<int>(StretchAt(listed));
            if (const float off = test::OutsideListedCell(p->second, listed); off > worst[stretch])
                worst[stretch] = off, worst_move[stretch] = move;
            compared[stretch]++;
        }
    }
    std::cout << fps << " fps: " << predicted.size() << " moves predicted whole as printed\n";
    for (int stretch = 0; stretch < 4; stretch++) {
        const vec3_t at = reached[worst_move[stretch]];
        const vec3_t guess = predicted.count(worst_move[stretch]) ? predicted.at(worst_move[stretch]) : vec3_t{};
        std::cout << fps << " fps, " << stretch_names[stretch] << ": " << compared[stretch] << " moves, furthest off "
                  << worst[stretch] << " after move " << worst_move[stretch] << "\n";
        EXPECT_GE(compared[stretch], 1) << stretch_names[stretch];
        EXPECT_LT(worst[stretch], FURTHEST_OFF)
            << stretch_names[stretch] << ": the server had " << at.x << " " << at.y << " " << at.z
            << ", the prediction " << guess.x << " " << guess.y << " " << guess.z;
    }
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientPrediction, WithADelayOfATenthOfASecondEachWayThePredictionStaysWithTheServer)
{
    WalkJumpAndClimb("60");
}

TEST(ClientPrediction, SoItDoesInSlowFrames)
{
    WalkJumpAndClimb("9");
}

// At 60 frames a second with `ping` ms of delay on the way there and back. Cheats are allowed, so that the
// keep's husks can be told to take no notice of the rider.
test::client_options_t RidingOptions(const char* ping)
{
    test::client_options_t options;
    options.width = 320;
    options.height = 240;
    options.arguments = {"-game",      "scripted", "+cl_movement",   "1",  "+cl_netlocalping", ping,
                         "+cl_maxfps", "60",       "+cl_maxidlefps", "60", "+sv_cheats",       "1"};
    options.arguments.insert(options.arguments.end(), {"+sv_clmovement_inputtimeout", WAIT_FOR_MOVES});
    return options;
}

// The lift at the foot of the forge carries a player standing on it up 220 units in about a second and a half. Each
// move's prediction against where the server had the player after that move, from 60 units up (the client learns that
// the lift has started a round trip and a message later) to a little short of the top, where it stops unforeseen. The
// server moves the lift a tick at a time and runs the moves as they come, so a single move may be off by a tick's
// motion either way; the median is not. Before prediction carried the rider, he was predicted 6, 11 to 16 and 35 units
// below with no delay, 25 and 100 ms each way.
float MedianBelowRidingTheLift(const char* ping)
{
    test::client_t client(RidingOptions(ping));
    EXPECT_TRUE(client.play("map start"));
    client.run(TRACKING);

    // Put on the middle of the deck, which starts up at once, out of the notice of the keep's husks.
    client.run("god; notarget");
    std::string log = client.run("track; prvm_edictset server 1 origin \"360 -1056 -118\"");
    float top = 0;
    EXPECT_TRUE(WaitUntil(client, log, [&](vec3_t at) { return at.z > 0 && std::exchange(top, at.z) == at.z; }));
    client.run("alias track \"\"");

    std::map<int, vec3_t> predicted, reached;
    for (const tick_t& tick : Ticks(log)) {
        predicted.insert_or_assign(tick.newest_move, tick.predicted);
        reached.emplace(tick.server_move, tick.received);
    }
    // Moves predicted before the player was put on the lift are left out.
    const auto in_shaft = [](vec3_t at) { return std::abs(at.x - 360) < 64 && std::abs(at.y + 1056) < 64; };
    std::vector<float> below;
    for (const auto& [move, listed] : reached) {
        if (const auto p = predicted.find(move);
            p != predicted.end() && in_shaft(p->second) && listed.z > -60 && listed.z < top - 4)
            below.push_back(listed.z - p->second.z);
    }
    EXPECT_GE(below.size(), 5u); // fewer on a loaded machine, whose frames come slower than 60 a second
    EXPECT_EQ(client.quit(), 0);
    if (below.empty())
        return 0;
    std::sort(below.begin(), below.end());
    const auto [lowest, highest] = std::minmax_element(below.begin(), below.end());
    std::cout << ping << " ms: " << below.size() << " moves on the lift, predicted " << -*highest << " to " << -*lowest
              << " above the server, median " << below[below.size() / 2] << " below\n";
    return below[below.size() / 2];
}

// Each delay in a test of its own, as a failure ends the waiting of the rest. On a loaded machine the server's ticks
// come late and the carried rider runs ahead by a few units more at the longer delays, far short of the lag before.
TEST(ClientPrediction, ARiderOfALiftIsPredictedWhereTheServerCarriesHim)
{
    EXPECT_LT(std::abs(MedianBelowRidingTheLift("0")), 3);
}

TEST(ClientPrediction, SoHeIsWithADelayOfAFortiethOfASecondEachWay)
{
    EXPECT_LT(std::abs(MedianBelowRidingTheLift("50")), 6);
}

TEST(ClientPrediction, SoHeIsWithADelayOfATenthOfASecondEachWay)
{
    EXPECT_LT(std::abs(MedianBelowRidingTheLift("200")), 12);
}

} // namespace
