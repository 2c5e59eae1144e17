// A player whose program lies about what it does gains nothing by it over honest players.
#include "net/protocol/move_command.h"
#include "net/protocol/opcodes.h"
#include "remote_peer.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <limits>
#include <sstream>

namespace {

constexpr double TICKS_PER_SECOND = 72;
constexpr float MAX_SPEED = 320; // sv_maxspeed

class Cheats : public testing::Test {
protected:
    test::server_t server{{.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}}};

    // Where the first player is along x, at what time of the server's.
    std::pair<float, float> place_and_time()
    {
        const std::string printed =
            server.run("prvm_edictget server 1 origin_x x\nprvm_globalget server time t\necho at $x $t");
        std::istringstream words(printed.substr(printed.rfind("at ") + 3));
        float x = 0, time = 0;
        words >> x >> time;
        return last_read = {x, time};
    }

    // Reads place_and_time until `done` holds for a reading and the one before it, and returns that reading. A
    // failure of the test when it never does.
    template <typename Condition>
    std::pair<float, float> read_until(Condition done)
    {
        if (!test::KeepTrying([&] {
                const auto before = last_read;
                return done(before, place_and_time());
            }))
            ADD_FAILURE() << "the server never got there:\n" << server.output();
        return last_read;
    }

    // Along an open stretch of the first room, standing.
    void place_on_open_ground()
    {
        server.run("prvm_edictset server 1 origin \"-480 256 24.03125\"\nprvm_edictset server 1 velocity \"0 0 0\"");
        place_and_time();
    }

    // A move goes in each tick, as a client's would: after one is sent, the server's clock moves on from where it was
    // last read.
    void next_tick()
    {
        read_until([](auto before, auto now) { return now.second > before.second; });
    }

    std::pair<float, float> last_read; // by place_and_time
};

void AddMove(sz_buffer_t& out, uint32_t sequence, double time, float forward_speed = 400)
{
    Protocol_WriteMove(out,
                       {.view_angles = {0, 0, 0},
                        .forward_speed = forward_speed,
                        .time = time,
                        .sequence = sequence,
                        .predicted = sequence != 0},
                       PROTOCOL_KV7);
}

bytes_t Move(sz_buffer_t& out, uint32_t sequence, double time, float forward_speed = 400)
{
    SZ_Clear(out);
    AddMove(out, sequence, time, forward_speed);
    return out.bytes();
}

// A move of the client's own that follows one left to the tick would run again the time that the tick has just
// covered: one of each, every tick, went nearly twice as fast as sv_maxspeed allows.
TEST_F(Cheats, MovesThatSwitchBetweenTheClientAndTheTickGoNoFasterThanTheMaxSpeed)
{
    test::remote_peer_t mallory(server);
    mallory.join("Mallory");
    // Along an open stretch of the first room.
    server.run("prvm_edictset server 1 origin \"-480 256 24.03125\"\nprvm_edictset server 1 velocity \"0 0 0\"");
    fixed_buffer_t<128> move;
    uint32_t sequence = 1;
    const auto run = [&](int ticks, bool lying) {
        while (ticks--) {
            mallory.send_unreliable(Move(move, sequence++, 1e9));
            if (lying)
                mallory.send_unreliable(Move(move, 0, 0));
            next_tick();
        }
    };
    const auto speed = [&](bool lying) {
        const auto [x, time] = place_and_time();
        run(TICKS_PER_SECOND / 2, lying);
        const auto [later_x, later_time] = place_and_time();
        return (later_x - x) / (later_time - time);
    };
    run(TICKS_PER_SECOND / 4, false); // up to full speed
    const float honest = speed(false);
    // Where the tick ends between two moves, a few units either way.
    EXPECT_GT(honest, MAX_SPEED * 0.75);
    EXPECT_LT(honest, MAX_SPEED * 1.1);
    EXPECT_LT(speed(true), MAX_SPEED * 1.1);
}

// Nor does an honest player lose moves. Packets that stop for longer than sv_clmovement_inputtimeout leave the player
// to the tick, which runs him on by his last move. His moves are timed by his clock, which lags the server's by his
// ping: when he was heard again, they were thrown away for as long as his ping, as if the tick had covered that time
// of his as well, and meanwhile he stood still.
TEST_F(Cheats, AfterAPauseALaggingPlayersMovesRunAgainAtOnce)
{
    test::remote_peer_t ann(server);
    ann.join("Ann");
    server.run("prvm_edictset server 1 origin \"-480 256 24.03125\"\nprvm_edictset server 1 velocity \"0 0 0\"");
    constexpr double PING = 0.19, SENDING = 0.5;
    fixed_buffer_t<128> move;
    uint32_t sequence = 1;
    const double server_time = place_and_time().second;
    const auto started = std::chrono::steady_clock::now();
    // The seconds that the moves sent cover, from the first to the one after the last: on a busy machine the ticks
    // between them come late, and the moves, timed by the clock, cover that much more.
    const auto send_for = [&](double seconds) {
        const auto first = std::chrono::steady_clock::now();
        for (int ticks = static_cast<int>(seconds * TICKS_PER_SECOND); ticks > 0; ticks--) {
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started;
            ann.send_unreliable(Move(move, sequence++, server_time + since.count() - PING));
            next_tick();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    };
    send_for(0.25);
    // The tick takes over: the player stands still while his moves drive him, and runs on once the tick does. He
    // moves between two readings, and again between the next two, since a move still on its way moves him once.
    int moving = 0;
    const float paused_at = read_until([&](auto before, auto now) {
                                moving = now.first != before.first ? moving + 1 : 0;
                                return moving == 2;
                            }).first;
    const double covered = send_for(SENDING);
    const float moved = place_and_time().first - paused_at;
    // Up to a tenth of a second of the first move runs at once, as after any pause.
    EXPECT_GT(moved, MAX_SPEED * SENDING * 0.8);
    EXPECT_LT(moved, MAX_SPEED * (covered + 0.1) * 1.1);
}

// What a forged client may send in place of one move a tick, or what a bad link makes of an honest one's: copies,
// late packets, moves whose numbers go back, times far off, packets full of moves. Moves run over the server's time
// alone, so none goes faster than an honest player; nor do copies and late packets slow one down.
TEST_F(Cheats, NoMixOfCopiedLateOrForgedMovesGoesFasterThanTheMaxSpeed)
{
    test::remote_peer_t mallory(server);
    mallory.join("Mallory");
    fixed_buffer_t<NET_MAXMESSAGE> packet;
    const auto one = [&](uint32_t sequence, double time) { mallory.send_unreliable(Move(packet, sequence, time)); };
    const auto several = [&](const auto& add) {
        SZ_Clear(packet);
        add();
        mallory.send_unreliable(packet.bytes());
    };
    constexpr double TICK = 1 / TICKS_PER_SECOND;
    // Each is handed the next sequence number, which it takes up, and the server's time when the last tick was seen.
    using sender_t = std::function<void(uint32_t&, double)>;
    const struct {
        const char* what;
        sender_t send;
        float at_least; // of sv_maxspeed
    } cases[] = {
        {"one a tick", [&](uint32_t& s, double now) { one(s++, now); }, 0.75f},
        {"each packet twice",
         [&](uint32_t& s, double now) {
             one(s, now);
             one(s++, now);
         },
         0.75f},
        {"a late packet behind each",
         [&](uint32_t& s, double now) {
             one(s, now);
             one(s++ - 20, now - 20 * TICK);
         },
         0.75f},
        {"three moves, the newest first",
         [&](uint32_t& s, double now) {
             several([&] {
                 for (uint32_t back = 0; back < 3; back++)
                     AddMove(packet, s - back, now - back * TICK);
             });
             s++;
         },
         0.75f},
        {"numbers that go back to the first, every other packet",
         [&](uint32_t& s, double now) {
             one(s % 2 ? s : 1, now);
             s++;
         },
         0.75f},
        {"128 moves over the last second",
         [&](uint32_t& s, double now) {
             several([&] {
                 for (int move = 0; move < 128; move++)
                     AddMove(packet, s++, now - 1 + move / 127.0);
             });
         },
         0.75f},
        {"times far ahead", [&](uint32_t& s, double) { one(s++, std::numeric_limits<float>::max()); }, 0.75f},
        {"times far behind", [&](uint32_t& s, double now) { one(s++, now - 1000); }, 0},
        {"times that are no number", [&](uint32_t& s, double) { one(s++, std::numeric_limits<double>::quiet_NaN()); },
         0},
    };
    uint32_t sequence = 1000; // so that a late one has a number of its own
    for (const auto& c : cases) {
        place_on_open_ground();
        const auto run = [&](int ticks) {
            while (ticks--) {
                c.send(sequence, last_read.second);
                next_tick();
            }
        };
        run(TICKS_PER_SECOND / 4); // up to full speed
        const auto [x, time] = place_and_time();
        run(TICKS_PER_SECOND / 2);
        const auto [later_x, later_time] = place_and_time();
        const float speed = (later_x - x) / (later_time - time);
        EXPECT_LT(speed, MAX_SPEED * 1.1) << c.what;
        EXPECT_GE(speed, MAX_SPEED * c.at_least) << c.what;
    }
}

// A late move of a player whose packets have stopped for a while, or one that a forged client sends again, was run as
// his newest: it took over from the tick, which had been running him on by his last move, and the tick then ran him
// by that old one.
TEST_F(Cheats, ALateMoveAfterAPauseDoesNotTurnThePlayerBack)
{
    test::remote_peer_t ann(server);
    ann.join("Ann");
    place_on_open_ground();
    fixed_buffer_t<128> move;
    uint32_t sequence = 1;
    double early_time = 0;
    for (int ticks = TICKS_PER_SECOND / 4; ticks--; sequence++) {
        if (sequence == 3)
            early_time = last_read.second;
        ann.send_unreliable(Move(move, sequence, last_read.second));
        next_tick();
    }
    // Until the tick runs him on.
    int moving = 0;
    read_until([&](auto before, auto now) {
        moving = now.first != before.first ? moving + 1 : 0;
        return moving == 2;
    });
    // Backward, as he may have been going then.
    ann.send_unreliable(Move(move, 3, early_time, -400));
    const auto [x, time] = place_and_time();
    const float later_x = read_until([&](auto, auto now) { return now.second > time + 0.5; }).first;
    EXPECT_GT(later_x - x, MAX_SPEED * 0.5 * 0.75);
}

// Each pause and unpause was a line on every screen and on the server's console.
TEST_F(Cheats, APlayerPausesAndUnpausesOnlySoOften)
{
    test::remote_peer_t ann(server), mallory(server);
    ann.join("Ann");
    mallory.join("Mallory");
    fixed_buffer_t<4000> flood;
    for (int i = 0; i < 200; i++) {
        MSG_WriteByte(flood, clc_stringcmd);
        MSG_WriteString(flood, "pause");
    }
    mallory.send_unreliable(flood.bytes());
    mallory.command("say done");
    const std::string seen = ann.wait_for("\1Mallory: done\n");

    const auto lines = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("paused the game"); at != std::string::npos;
             at = text.find("paused the game", at + 1))
            count++;
        return count;
    };
    EXPECT_GT(lines(seen), 0u);
    EXPECT_LE(lines(seen), 10u);
    server.run("echo up to here");
    EXPECT_LE(lines(server.output()), 10u);
    EXPECT_FALSE(mallory.wait_for("so often").empty());
}

} // namespace
