// A server and a client whose clocks have run for days: play, the times they show and their time-outs hold.
#include "core/math/vector.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

using testing::HasSubstr;
using testing::Not;

// The line may have come while the engine was starting.
bool ClockIsAhead(test::engine_t& engine)
{
    return engine.output().find("clock ahead by") != std::string::npos || engine.wait_for("clock ahead by");
}

// Days of uptime, and none to compare with: at 50 the clock is past 2^32 milliseconds, and a float of its seconds
// would step by half a second.
class LongUptime : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(, LongUptime, testing::Values(0, 1, 7, 30, 50),
                         [](const auto& info) { return std::to_string(info.param) + "Days"; });

TEST_P(LongUptime, PlayTheTimesShownAndTheTimeOutsHold)
{
    // Under the address sanitizer its run time would have to come first; the options it already has are kept.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> ahead = {
        "LD_PRELOAD=" CLOCK_AHEAD_LIBRARY, "CLOCK_AHEAD=" + std::to_string(GetParam() * 86400),
        "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options + std::string(":") : "") +
            "verify_asan_link_order=0"};
    test::server_t server({.arguments = {"+map", "start"}, .environment = ahead});
    ASSERT_TRUE(ClockIsAhead(server)) << server.output();
    test::client_options_t options;
    options.environment = ahead;
    options.arguments = {"+_cl_name", "Alder"};
    test::client_t client(options);
    ASSERT_TRUE(ClockIsAhead(client)) << client.output();
    ASSERT_TRUE(client.play("connect " + server.address()));
    ASSERT_TRUE(server.run_until("status", "1 active")) << server.output();

    // Connected seconds ago, not days.
    EXPECT_THAT(server.run("status"), testing::ContainsRegex("Alder +-?[0-9]+ +0:00:[0-5][0-9]"));

    // A second of walking takes the player its speed's way, a few hundred units.
    const vec3_t before = test::ServerOrigin(server, 1);
    client.run("+forward");
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
        client.wait_frames(1);
    client.run("-forward");
    client.wait_frames(10);
    const float walked = Distance(test::ServerOrigin(server, 1), before);
    EXPECT_GT(walked, 100) << "walked " << walked;
    RecordProperty("walked", std::to_string(walked));

    // A client that has gone silent is let go after the time-out of three seconds, not sooner and not later.
    // It counts from the client's last packet, so some must come after the change. On a busy machine that packet may
    // leave most of a second before the stop: the soonest time-out is measured from before the frames that send it,
    // the latest from the stop.
    server.run("net_messagetimeout 3");
    const auto before_last_packet = std::chrono::steady_clock::now();
    client.wait_frames(5);
    ::kill(client.process.pid(), SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(server.wait_for("connection timed out"));
    const auto timed_out = std::chrono::steady_clock::now();
    ::kill(client.process.pid(), SIGCONT);
    const auto seconds = [](auto duration) { return std::chrono::duration<double>(duration).count(); };
    EXPECT_GT(seconds(timed_out - before_last_packet), 2.5);
    EXPECT_LT(seconds(timed_out - stopped), 8);
    RecordProperty("timed_out_after", std::to_string(seconds(timed_out - stopped)));

    for (const test::engine_t* engine : {static_cast<test::engine_t*>(&server), static_cast<test::engine_t*>(&client)})
        EXPECT_THAT(engine->output(), Not(HasSubstr("time stepped"))) << "the clock took every step";
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
