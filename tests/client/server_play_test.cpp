// The client against a real server behind a link that holds every packet back: prediction follows the path that the
// server reports a round trip later, and a demo of the game plays the same path back.
#include "client/client.h"
#include "client/connection.h"
#include "client/demo.h"
#include "client/input/buttons.h"
#include "client/input/input.h"
#include "client/movement/prediction.h"
#include "client/world/update.h"
#include "core/cmd.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/system.h"
#include "mapbuilder/mapbuilder.h"
#include "models/model.h"
#include "net/protocol/stats.h"
#include "net/transport/packet.h"
#include "net/transport/socket.h"
#include "sample_client.h"
#include "support/console.h"
#include "support/engine.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace {

// Two steps of 16 units across the room, the player starting on the floor before them and facing them.
constexpr std::string_view STEPS = R"(
room -512 -256 0  1024 256 256  wall bottom=floor
box 128 -256 0  384 256 16  stone
box 384 -256 0  1024 256 32  stone
entity info_player_start -128 0 24 angle=0
)";

// A floor wide enough to run and jump on for seconds, straight ahead or round in a circle.
constexpr std::string_view FIELD = R"(
room -2048 -1024 0  2048 1024 256  wall bottom=floor
entity info_player_start -1900 0 24 angle=0
)";

// Deep water over the whole floor, the player starting at its bottom.
constexpr std::string_view POOL = R"(
room -1024 -1024 0  1024 1024 640  wall bottom=floor
box -1024 -1024 0  1024 1024 480  *water
entity info_player_start 0 0 24 angle=0
)";

// A ledge to walk off, with the floor 64 units below it.
constexpr std::string_view LEDGE = R"(
room -1024 -256 0  1024 256 256  wall bottom=floor
box -1024 -256 0  0 256 64  stone
entity info_player_start -600 0 88 angle=0
)";

// A ceiling 52 units over the floor from x 256 on: low enough to stop a body that stands 56 tall, not one of 48.
constexpr std::string_view LOW = R"(
room -512 -256 0  1024 256 256  wall bottom=floor
box 256 -256 52  1024 256 256  stone
entity info_player_start -128 0 24 angle=0
)";

constexpr double ONE_WAY_DELAY = 0.05;

// Passes datagrams between the client and the server, each after the delay, and each as many times as asked. The
// server's sequenced datagrams may be held longer than its connectionless ones, so that its answers overtake them.
class lagging_link_t {
public:
    explicit lagging_link_t(int server_port, int copies = 1, double sequenced_lag = 0)
        : socket(VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::ipv4, {127, 0, 0, 1}, 0})),
          server{vqnetaddresstype_t::ipv4, {127, 0, 0, 1}, static_cast<uint16_t>(server_port)}, copies(copies),
          sequenced_lag(sequenced_lag)
    {
    }
    ~lagging_link_t() { VQNET_CloseSocket(socket); }

    std::string address() const { return std::string(VQNET_AddressToString(VQNET_SocketGetAddress(socket)).view()); }

    void pump()
    {
        std::array<uint8_t, 65536> buffer;
        vqnetaddress_t from;
        for (int length; (length = VQNET_Read(socket, buffer, from)) > 0;) {
            if (!(from == server))
                client = from;
            const std::string_view text(reinterpret_cast<const char*>(buffer.data()), length);
            if (!(from == server) && connect_request.empty() &&
                text.starts_with("\xff\xff\xff\xff"
                                 "connect\\"))
                connect_request.assign(buffer.begin(), buffer.begin() + length);
            const bool connectionless = length >= 4 && std::all_of(buffer.begin(), buffer.begin() + 4,
                                                                   [](uint8_t byte) { return byte == 0xff; });
            const double lag = from == server && !connectionless ? sequenced_lag : 0;
            for (int copy = 0; copy < copies; copy++)
                held.push_back({Sys_DoubleTime() + ONE_WAY_DELAY + lag, from == server ? client : server,
                                std::vector<uint8_t>(buffer.begin(), buffer.begin() + length)});
        }
        for (auto datagram = held.begin(); datagram != held.end();) {
            if (datagram->due > Sys_DoubleTime()) {
                ++datagram;
                continue;
            }
            VQNET_Write(socket, datagram->data, datagram->to);
            datagram = held.erase(datagram);
        }
    }

    // Sends the client's first connect request to the server once more, as a copy late on the way would come, or one
    // that a third party on the path had seen and sends again.
    void send_connect_again() { held.push_back({Sys_DoubleTime(), server, connect_request}); }

private:
    struct datagram_t {
        double due;
        vqnetaddress_t to;
        std::vector<uint8_t> data;
    };
    vqnetsocket_t socket;
    vqnetaddress_t server, client{};
    int copies;
    double sequenced_lag;
    std::deque<datagram_t> held;
    std::vector<uint8_t> connect_request;
};

struct sample_t {
    double time;
    vec3_t origin;
};

class AgainstAServer : public testing::Test {
protected:
    void SetUp() override
    {
        userdir.write_bytes("ky1/maps/steps.bsp", tools::BuildZ3BSP(STEPS));
        userdir.write_bytes("ky1/maps/field.bsp", tools::BuildZ3BSP(FIELD));
        userdir.write_bytes("ky1/maps/pool.bsp", tools::BuildZ3BSP(POOL));
        userdir.write_bytes("ky1/maps/ledge.bsp", tools::BuildZ3BSP(LEDGE));
        userdir.write_bytes("ky1/maps/low.bsp", tools::BuildZ3BSP(LOW));
        test::StartSampleClient(userdir);
        CL_Demo_Init();
        in_buttons = {};
        Cvar_SetValueQuick(cl_movement, 1);
    }

    void TearDown() override
    {
        CL_Disconnect();
        Cvar_SetQuick(cl_movement, cl_movement.default_string);
    }

    // One pass of the client's part of a host frame, as the host runs it, with the link in between; with `clock`, the
    // client's clock is set to it.
    void frame(std::optional<double> clock = {})
    {
        link->pump();
        host_framecount++;
        const double now = Sys_DoubleTime();
        host_realtime = now;
        cl.real_frametime = now - last_frame;
        cl.oldtime = cl.time;
        cl.time = clock ? *clock : cl.time + (now - last_frame);
        last_frame = now;
        try {
            Cbuf_Execute();
            CL_ApplyInput();
            NetConn_ClientFrame();
            CL_ReadDemoMessage();
            const uint32_t last_sent = cl.move_queue[1].sequence;
            CL_SendMove();
            // A move just went out whole: the prediction after it, to hold against the server's answer to it.
            const bool sent = cl.move_queue[1].sequence != last_sent && cl.move_queue[1].sequence != 0;
            if (sent)
                cl.prediction_replay = true;
            CL_UpdateWorld();
            if (sent && cl.prediction_active)
                predicted_after.emplace(cl.move_queue[1].sequence, cl.predicted_origin);
        } catch (const frame_abort_t& error) {
            errors += error.message;
        }
    }

    // Frames for `seconds`, noting where the client predicts itself and where the server last said it was.
    void play(double seconds)
    {
        const double end = Sys_DoubleTime() + seconds;
        while (Sys_DoubleTime() < end)
            noted_frame();
    }

    // Frames until the moves sent in them have moved the player for `seconds` of the game's time: a move runs for a
    // tenth of a second at most, on the client and on the server, so a frame that a busy machine runs late moves him
    // less than the wall clock says. A step of the game held for so long takes him as far under load as on an idle
    // machine.
    void play_game_time(double seconds)
    {
        constexpr int LONGEST_RUN_MS = 100;
        const double end = Sys_DoubleTime() + 20 * seconds + 10;
        int moved_ms = 0;
        while (moved_ms < seconds * 1000 && Sys_DoubleTime() < end) {
            const uint32_t last_sent = cl.last_sent_move.sequence;
            noted_frame();
            if (cl.last_sent_move.sequence != last_sent)
                moved_ms += std::min(cl.last_sent_move.duration_ms, LONGEST_RUN_MS);
        }
        EXPECT_GE(moved_ms, seconds * 1000) << "the game's time stood still";
    }

    // A frame, noting where the client predicts itself and where the server last said it was.
    void noted_frame()
    {
        frame();
        if (cl.prediction_active)
            predicted.push_back({Sys_DoubleTime(), cl.predicted_origin});
        note_reported();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void note_reported()
    {
        const client_entity_t* player = cl.entities.find(cl.player_entity);
        if (cl.player_entity > 0 && player && player->active() && cl_static.signon == SIGNONS) {
            const vec3_t reported = player->current_state.origin;
            if (reported_path.empty() || !(reported_path.back().origin == reported))
                reported_path.push_back({Sys_DoubleTime(), reported});
            if (cl_static.player_move_sequence == cl_static.server_move_sequence)
                reported_after.emplace(cl_static.server_move_sequence, reported);
        }
    }

    // Runs `lines` in a frame `gap` seconds by the client's clock after one that sent a move, and in the next whole
    // millisecond, so that its move is sent at once and counts a millisecond.
    void run_just_after_a_move(const char* lines, double gap)
    {
        for (const double end = Sys_DoubleTime() + 1; Sys_DoubleTime() < end;) {
            const uint32_t last_sent = cl.move_queue[1].sequence;
            frame();
            const double sent_at = cl.move_queue[1].time;
            const double into_millisecond = sent_at * 1000 - std::floor(sent_at * 1000);
            if (cl.move_queue[1].sequence != last_sent && into_millisecond + gap * 1000 > 1.05 &&
                into_millisecond < 0.95) {
                Cbuf_AddText(lines);
                frame(sent_at + gap);
                return;
            }
        }
        ADD_FAILURE() << "no move was sent";
    }

    bool join(const test::server_t& server, int copies = 1, double sequenced_lag = 0)
    {
        link = std::make_unique<lagging_link_t>(server.port(), copies, sequenced_lag);
        last_frame = Sys_DoubleTime();
        CL_ConnectToServer(link->address());
        return frames_until([] { return InTheGame(); });
    }

    // Whether the player is in the game and the server has taken his moves.
    static bool InTheGame()
    {
        return CL_InGame() && cl.player_entity > 0 && cl.stats[STAT_HEALTH] > 0 && cl_static.server_move_sequence != 0;
    }

    bool frames_until(const std::function<bool()>& done)
    {
        const double end = Sys_DoubleTime() + 60;
        while (Sys_DoubleTime() < end && !done()) {
            frame();
            note_reported();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    // How far a position the server reported lies from every position predicted about a round trip before it.
    double Lag(const sample_t& reported) const
    {
        double nearest = 1e9;
        for (const sample_t& p : predicted) {
            const double age = reported.time - p.time;
            if (age >= ONE_WAY_DELAY && age <= 4 * ONE_WAY_DELAY)
                nearest = std::min<double>(nearest, Distance(p.origin, reported.origin));
        }
        return nearest;
    }

    struct tally_t {
        int compared = 0, off = 0; // moves, and those more than 0.1 units off
        float highest = 0;         // where the server had the player
    };

    // A message late on a busy machine puts a move or two off at a jump or a landing; a fault of the prediction puts a
    // good share of the moves off, such as a third to a half of those in the air.
    static int AllowedOff(int compared) { return std::max(10, compared / 10); }

    // The moves after `first` that were predicted when they were sent, against where the server had the player after
    // each of them.
    tally_t CompareMoves(uint32_t first) const
    {
        tally_t tally;
        for (const auto& [move, reached] : reported_after) {
            if (const auto p = predicted_after.find(move); move > first && p != predicted_after.end()) {
                tally.highest = std::max(tally.highest, reached.z);
                tally.compared++;
                tally.off += Distance(p->second, reached) > 0.1f;
            }
        }
        return tally;
    }

    // One for the whole program: the file system starts once, on the first.
    static const test::temp_dir_t& SharedUserDir()
    {
        static const test::temp_dir_t dir;
        return dir;
    }

    const test::temp_dir_t& userdir = SharedUserDir();
    std::unique_ptr<lagging_link_t> link;
    double last_frame = 0;
    std::string errors;
    std::vector<sample_t> predicted, reported_path;
    std::map<uint32_t, vec3_t> predicted_after, reported_after; // by move
};

TEST_F(AgainstAServer, ThePredictedPathIsTheOneTheServerReportsLater)
{
    test::server_t server{{.arguments = {"+map", "steps"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    play(1);
    const vec3_t start = cl.predicted_origin;
    EXPECT_NEAR(start.z, 24, 0.5) << "standing on the floor";

    Cbuf_AddText("+forward\n");
    play(1.2);
    Cbuf_AddText("+jump\n");
    play(0.3);
    Cbuf_AddText("-jump\n");
    play(0.6);
    Cbuf_AddText("-forward\n");
    play(1);

    const vec3_t end = cl.predicted_origin;
    EXPECT_GT(end.x, 384 + 16) << "walked onto the upper step";
    EXPECT_NEAR(end.z, 32 + 24, 0.5);
    const vec3_t reported = cl.entities[cl.player_entity].current_state.origin;
    EXPECT_LT(Distance(end, reported), 1) << "standing still, the two agree";

    float highest = 0;
    size_t compared = 0;
    double worst = 0;
    for (const sample_t& sample : reported_path) {
        if (sample.time < reported_path.front().time + 1.2)
            continue;
        highest = std::max(highest, sample.origin.z);
        worst = std::max(worst, Lag(sample));
        compared++;
    }
    EXPECT_GT(compared, 40u);
    EXPECT_GT(highest, 16 + 24 + 30) << "the server saw the jump";
    EXPECT_LT(worst, 6) << "every reported position was predicted a round trip before";
    EXPECT_EQ(errors, "");
}

TEST_F(AgainstAServer, ADemoOfTheGamePlaysBackTheSamePath)
{
    test::server_t server{{.arguments = {"+map", "steps"}, .userdir = &userdir}};
    Cbuf_AddText("record walk\n");
    Cbuf_Execute();
    ASSERT_TRUE(join(server)) << errors;
    play(0.5);
    Cbuf_AddText("+forward\n");
    play(1);
    Cbuf_AddText("-forward\n");
    play(0.5);
    const std::vector<sample_t> live = reported_path;
    CL_Disconnect();
    ASSERT_TRUE(userdir.exists("ky1/walk.dem"));

    reported_path.clear();
    Cbuf_AddText("playdemo walk\n");
    const double end = Sys_DoubleTime() + 20;
    do {
        play(0.05);
    } while (cl_static.demo_playing && Sys_DoubleTime() < end);
    EXPECT_FALSE(cl_static.demo_playing) << "the demo ended";

    // Either side may take several messages in one frame, and so miss a position the other saw; those seen by both
    // come in the same order.
    size_t next = 0, shared = 0;
    for (const sample_t& shown : reported_path) {
        const auto found = std::find_if(live.begin() + static_cast<std::ptrdiff_t>(next), live.end(),
                                        [&](const sample_t& seen) { return seen.origin == shown.origin; });
        if (found != live.end()) {
            next = static_cast<size_t>(found - live.begin()) + 1;
            shared++;
        }
    }
    EXPECT_GT(shared, reported_path.size() * 3 / 4) << "of " << reported_path.size();
    EXPECT_GT(reported_path.size(), live.size() / 2);
    EXPECT_EQ(reported_path.back().origin, live.back().origin);
    EXPECT_GT(Distance(live.front().origin, live.back().origin), 100) << "the player walked";
    EXPECT_EQ(errors, "");
}

// A player who connects again, at any step of the sign-on or in the game, is in the game once, though each datagram
// comes twice: each try of his is answered twice, and the copies must neither start the connection again on one side
// only nor end the slot. Once he is in, his moves count from the first one of the new connection.
TEST_F(AgainstAServer, ConnectingAgainAtAnyStepWithEveryDatagramTwiceLetsThePlayerInOnce)
{
    test::server_t server{{.arguments = {"+developer", "1", "+map", "steps"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server, 2)) << errors;
    const auto accepted = [] { return !cl_static.connect_pending; };
    for (const int step : {0, 1, 2, 3, SIGNONS}) {
        // From the game, the sign-on starts again.
        CL_ConnectToServer(link->address());
        ASSERT_TRUE(frames_until(accepted)) << step;
        if (step < SIGNONS) {
            ASSERT_TRUE(frames_until([&] { return cl_static.signon >= step; })) << step;
            CL_ConnectToServer(link->address());
            ASSERT_TRUE(frames_until(accepted)) << step;
        }
        EXPECT_TRUE(frames_until([] { return InTheGame(); })) << step << errors;
        play(1);
        EXPECT_TRUE(CL_InGame()) << step;
        EXPECT_THAT(server.run("status"), testing::HasSubstr("players:  1 active")) << step;
    }
    server.run("");
    for (const char* sign : {"dropped", "taken up again"})
        EXPECT_EQ(server.output().find(sign), std::string::npos) << sign;
    EXPECT_EQ(errors, "");
}

// The server's accept to a player who connects again from the game may overtake the last packets of its old stream,
// which are numbered on from where that stream was. The client's new connection must leave them, as the server's does
// with the player's: taken, they would be read as the new sign-on's messages and push its count beyond the new stream.
TEST_F(AgainstAServer, ConnectingAgainFromTheGameLeavesTheServersOldPacketsThatTheAcceptOvertook)
{
    test::server_t server{{.arguments = {"+developer", "1", "+map", "steps"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server, 1, 0.3)) << errors;
    play(1);
    for (int again = 0; again < 3; again++) {
        CL_ConnectToServer(link->address());
        ASSERT_TRUE(frames_until([] { return !cl_static.connect_pending; })) << again;
        EXPECT_TRUE(frames_until([] { return InTheGame(); })) << again << errors;
        play(1);
        EXPECT_TRUE(CL_InGame()) << again;
    }
    EXPECT_THAT(server.run("status"), testing::HasSubstr("players:  1 active"));
    EXPECT_EQ(errors, "");
}

// The server closes a kicked player's connection at once. The reason, sent reliably, would go out in one packet and
// never again, or not at all while an earlier message still waits for its acknowledgement (here the client's
// acknowledgements are all lost): it rides in every goodbye instead.
// A copy of the request that opened the connection, coming again once the player is in the game, is no request of his
// to begin afresh: he goes on playing on his connection, and the server goes on taking his moves.
TEST_F(AgainstAServer, ALateCopyOfTheConnectRequestLeavesThePlayerInTheGame)
{
    test::server_t server{{.arguments = {"+map", "steps"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    play(0.5);
    link->send_connect_again();
    play(0.5);
    const uint32_t moves_taken = cl_static.server_move_sequence;
    play(1);
    EXPECT_TRUE(InTheGame());
    EXPECT_GT(cl_static.server_move_sequence, moves_taken);
    EXPECT_EQ(cl_static.signon, SIGNONS);
    EXPECT_EQ(errors, "");
}

TEST_F(AgainstAServer, AKickedPlayerLearnsWhyWhileAcknowledgementsAreLost)
{
    test::server_t server{{.arguments = {"+map", "steps"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    play(0.5);
    Cvar_SetValueQuick(cl_netpacketloss_send, 100);
    server.run("say one\n");
    std::string seen = test::Printed([&] { play(1); });
    EXPECT_THAT(seen, testing::HasSubstr("one"));
    server.run("kick # 1 go away\n");
    seen = test::Printed([&] { play(1.5); });
    Cvar_SetQuick(cl_netpacketloss_send, cl_netpacketloss_send.default_string);
    EXPECT_THAT(seen, testing::HasSubstr("Kicked by Console: go away"));
    EXPECT_FALSE(CL_InGame());
}

// Running round in a circle and jumping again and again, each move's prediction against where the server had the
// player after it. While the player stands, the server moves him by the ground's rules first and lets him jump after:
// the move that leaves the ground turns him with the view as a move on the ground does. Predicted jumping first, a
// third to a half of the airborne moves were up to 4 units off, each jump corrected a round trip after it left the
// ground. A late message may still put a move or two off.
TEST_F(AgainstAServer, ARunningJumpWhileTurningIsPredictedWhereTheServerTakesIt)
{
    test::server_t server{{.arguments = {"+map", "field"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    play(1);
    const uint32_t first = cl.move_queue[0].sequence;
    Cbuf_AddText("+forward; +right\n");
    for (int jump = 0; jump < 4; jump++) {
        play(0.3);
        Cbuf_AddText("+jump\n");
        play(0.05);
        Cbuf_AddText("-jump\n");
        play(0.6);
    }
    Cbuf_AddText("-forward; -right\n");
    play(0.5);

    const auto [compared, off, highest] = CompareMoves(first);
    EXPECT_GT(compared, 150);
    EXPECT_GT(highest, 24 + 40) << "the player jumped";
    EXPECT_LT(off, AllowedOff(compared)) << "of " << compared;
    EXPECT_EQ(errors, "");
}

// Swimming up with jump held, and rising on after letting go. The game's program swims the player up at the speed the
// prediction gives him, and the server accelerates a swimmer only while his whole speed falls short of what he
// wishes: at 120 against the prediction's 100, more than half of the moves up were predicted up to 11 units short,
// and predicted to sink at once after letting go, the moves after it up to 3 units low.
TEST_F(AgainstAServer, SwimmingUpIsPredictedWhereTheServerTakesIt)
{
    test::server_t server{{.arguments = {"+map", "pool"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    play(1);
    const uint32_t first = cl.move_queue[0].sequence;
    Cbuf_AddText("+jump\n");
    play(2);
    Cbuf_AddText("-jump\n");
    play(0.5);

    const auto [compared, off, highest] = CompareMoves(first);
    EXPECT_GT(compared, 100);
    EXPECT_GT(highest, 24 + 150) << "the player swam up";
    EXPECT_LT(off, AllowedOff(compared)) << "of " << compared;
    EXPECT_EQ(errors, "");
}

// A jump pressed a fraction of a millisecond after a move goes out at once in a move of its own, too short for the
// server to run: the server runs its time with the next move, which leaves the ground. Predicted with the next move's
// own time, every jump was predicted 0.14 units short and 0.1 low from a round trip before it until the server's
// answer passed it, 28 to 32 moves of 300; and with the jump key's memory of the short move, not the one before it,
// the jump was not predicted at all.
TEST_F(AgainstAServer, AJumpPressedJustAfterAMoveIsPredictedWhereTheServerTakesIt)
{
    test::server_t server{{.arguments = {"+map", "field"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    play(1);
    const uint32_t first = cl.move_queue[0].sequence;
    Cbuf_AddText("+forward\n");
    for (int jump = 0; jump < 4; jump++) {
        play(0.3);
        run_just_after_a_move("+jump\n", 0.00045);
        play(0.05);
        Cbuf_AddText("-jump\n");
        play(0.6);
    }
    Cbuf_AddText("-forward\n");
    play(0.5);

    const auto [compared, off, highest] = CompareMoves(first);
    EXPECT_GT(highest, 24 + 40) << "the player jumped";
    EXPECT_GT(compared, 150);
    EXPECT_LT(off, AllowedOff(compared)) << "of " << compared;
    EXPECT_EQ(errors, "");
}

// Strafing and jumping while strafing; up two steps and back down them; off a ledge and down to the floor below;
// jumping on the spot and landing, then jumping from a standstill into a run; in under a low ceiling, which the game's
// player must fit under as the client's standing box does, or the client walks him in where the server stops him.
TEST_F(AgainstAServer, StrafingStairsLedgesLowCeilingsAndLandingsArePredictedWhereTheServerTakesThem)
{
    struct step_t {
        const char* lines;
        double seconds; // of the game's time
    };
    const struct {
        const char* map;
        std::vector<step_t> steps;
        float highest; // at least, where the server had the player
        vec3_t end;    // where he stands at the end, of which the x and y only when not 0
    } cases[] = {
        {"field",
         {{"+forward; +moveright\n", 0.5},
          {"-moveright; +moveleft\n", 0.5},
          {"+jump\n", 0.05},
          {"-jump\n", 0.3},
          {"-moveleft; +moveright\n", 0.6},
          {"-forward; -moveright\n", 0.5}},
         24 + 40,
         {0, 0, 24}},
        // The upper step lies about 500 units ahead, at 1.6 s of running.
        {"steps", {{"+forward\n", 2.4}, {"-forward; +back\n", 2.4}, {"-back\n", 0.5}}, 32 + 23, {-400, 0, 24}},
        {"ledge", {{"+forward\n", 2}, {"-forward\n", 0.5}}, 64 + 23, {100, 0, 24}},
        {"field",
         {{"+jump\n", 0.05}, {"-jump\n", 0.9}, {"+forward; +jump\n", 0.05}, {"-jump\n", 1}, {"-forward\n", 0.5}},
         24 + 40,
         {-1800, 0, 24}},
        {"low", {{"+forward\n", 1.6}, {"-forward\n", 0.5}}, 23, {300, 0, 24}},
    };
    for (const auto& c : cases) {
        test::server_t server{{.arguments = {"+map", c.map}, .userdir = &userdir}};
        ASSERT_TRUE(join(server)) << c.map << errors;
        reported_after.clear();
        predicted_after.clear();
        play(1);
        const uint32_t first = cl.move_queue[0].sequence;
        for (const step_t& step : c.steps) {
            Cbuf_AddText(step.lines);
            play_game_time(step.seconds);
        }
        const auto [compared, off, highest] = CompareMoves(first);
        // The moves compared are those of frames that met the server's answer to them: 140 to 290 a case on an idle
        // machine, under 100 on one loaded with builds, where both programs run fewer frames in the same seconds.
        EXPECT_GT(compared, 60) << c.map;
        EXPECT_GT(highest, c.highest) << c.map;
        // A late message puts a move or two off at a jump or a landing. A step, a ledge or a ceiling that the
        // prediction takes otherwise than the server puts off the moves of a round trip at each: predicted with half
        // the step height, 17 of the 366 moves compared in the case at the steps were 16 to 43 units off.
        EXPECT_LE(off, 6) << c.map << ": of " << compared;
        const vec3_t end = cl.predicted_origin;
        EXPECT_NEAR(end.z, c.end.z, 0.5) << c.map;
        if (c.end.x != 0) {
            EXPECT_GT(end.x, c.end.x) << c.map;
        }
        CL_Disconnect();
    }
    EXPECT_EQ(errors, "");
}

} // namespace
