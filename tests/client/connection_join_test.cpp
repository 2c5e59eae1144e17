// The client of this process joins a real dedicated server over loopback UDP.
#include "client/client.h"
#include "client/connection.h"
#include "client/input/input.h"
#include "client/player_settings.h"
#include "core/cmd.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/system.h"
#include "models/model.h"
#include "net/protocol/version.h"
#include "sample_client.h"
#include "support/engine.h"

#include <gmock/gmock.h>

#include <thread>

namespace {

using testing::HasSubstr;

// The sample game is read from where it was baked; what the client writes goes to a directory of its own.
class Join : public testing::Test {
protected:
    void SetUp() override { test::StartSampleClient(userdir); }

    // One pass of the client's part of a host frame. False when it ended with an error.
    bool frame()
    {
        host_framecount++;
        host_realtime = Sys_DoubleTime();
        cl.oldtime = cl.time;
        cl.time = std::max(cl.time, cl.mtime[0]);
        try {
            Cbuf_Execute();
            NetConn_ClientFrame();
            CL_SendMove();
        } catch (const frame_abort_t& error) {
            errors += error.message;
            return false;
        }
        return true;
    }

    // Runs frames until the condition holds, for at most `seconds`.
    template <typename Condition>
    bool run_until(Condition condition, double seconds = 60)
    {
        const double end = Sys_DoubleTime() + seconds;
        while (!condition() && Sys_DoubleTime() < end) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    bool join(const test::server_t& server)
    {
        CL_ConnectToServer(server.address());
        return run_until([] { return CL_InGame() && cl.world_model && cl.num_entities > 1; });
    }

    test::temp_dir_t userdir;
    std::string errors;
};

bool PlayerIsSeen()
{
    const int player = cl.player_entity;
    return player > 0 && player < cl.entities.size() && cl.entities[player].active() &&
           cl.entities[player].current_state.modelindex != 0;
}

class JoinUnder : public Join, public testing::WithParamInterface<const char*> {};

TEST_P(JoinUnder, TheClientSignsOnAndSeesItsPlayer)
{
    test::server_t server{{.arguments = {"+sv_protocolname", GetParam(), "+map", "start"}}};
    ASSERT_TRUE(join(server)) << errors;
    // The two share wire number 15, which stands for the newer.
    const std::string_view expected = GetParam() == std::string_view("ZORVA") ? "ZORVAKV" : GetParam();
    EXPECT_EQ(Protocol_NameForEnum(cl_static.protocol), expected);
    EXPECT_EQ(cl.world_model->name, "maps/start.bsp");
    EXPECT_EQ(cl.maxclients, 8);
    EXPECT_TRUE(run_until(PlayerIsSeen, 10));
    EXPECT_GT(cl.stats[STAT_HEALTH], 0);
    EXPECT_THAT(server.run("status"), HasSubstr("player"));

    CL_Disconnect();
    EXPECT_TRUE(server.wait_for("\" dropped"));
    EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(, JoinUnder,
                         testing::Values("KV7", "KV6", "KV5", "KV4", "KV3", "KV2", "KV1", "ZORVAKV", "ZORVA",
                                         "MORVENAMOVIE", "MORVENABJP", "MORVENABJP2", "MORVENABJP3"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Join, AMissingMapComesOverTheConnection)
{
    test::server_t server{{.arguments = {"+map", "start"}}};
    const std::string map = test::ReadWholeFile(test::BuildPath("sample/ky1/maps/start.bsp"));
    server.userdir.write("ky1/maps/elsewhere.bsp", map);
    server.run("map elsewhere");
    // So that its 2.6 MB come in seconds.
    Cvar_SetValueQuick(cl_rate, 1000000);

    ASSERT_TRUE(join(server)) << errors;
    EXPECT_EQ(cl.world_model->name, "maps/elsewhere.bsp");
    EXPECT_TRUE(cl.world_model->exists());
    EXPECT_EQ(test::ReadWholeFile(userdir / "ky1/maps/elsewhere.bsp"), map);
    EXPECT_EQ(errors, "");
}

// One who connects again while the map comes is sent it afresh, and enters the level with it.
TEST_F(Join, ConnectingAgainDuringTheMapsDownloadFetchesItAfresh)
{
    test::server_t server{{.arguments = {"+map", "start"}}};
    const std::string map = test::ReadWholeFile(test::BuildPath("sample/ky1/maps/start.bsp"));
    server.userdir.write("ky1/maps/whilecoming.bsp", map);
    server.run("map whilecoming");
    // Slow enough for the connect to come in the middle of the file, which then comes in seconds.
    Cvar_SetValueQuick(cl_rate, 100000);
    CL_ConnectToServer(server.address());
    ASSERT_TRUE(run_until([] { return cl_static.transfer_length > 0; })) << errors;
    Cvar_SetValueQuick(cl_rate, 1000000);

    ASSERT_TRUE(join(server)) << errors;
    EXPECT_TRUE(cl.world_model->exists());
    EXPECT_EQ(test::ReadWholeFile(userdir / "ky1/maps/whilecoming.bsp"), map);
    EXPECT_EQ(errors, "");
}

} // namespace
