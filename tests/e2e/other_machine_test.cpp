// This build against one for a machine of the other byte order: scripts/test --big-endian runs it.
#include "net/protocol/move_command.h"
#include "remote_peer.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

class OtherMachine : public testing::Test {
protected:
    void SetUp() override
    {
        if (other.empty())
            GTEST_SKIP() << "GRIMHOLLOW_TEST_OTHER_ENGINE names no engine";
    }

    const std::vector<std::string> other = test::OtherEngineCommand();
};

TEST_F(OtherMachine, ItsServerTakesOurPlayers)
{
    test::server_t server({.program = other, .arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}});
    test::remote_peer_t ann(server), bob(server);
    ann.join("Ann");
    bob.join("Bob");
    ann.command("say \"hello\"");
    bob.wait_for("\1Ann: hello\n");

    fixed_buffer_t<128> move;
    Protocol_WriteMove(move, {.view_angles = {0, 90, 0}, .forward_speed = 200}, PROTOCOL_KV7);
    ann.send_unreliable(move.bytes());
    EXPECT_TRUE(server.run_until("prvm_edictget server 1 movement", "200 0 0"));
    EXPECT_THAT(server.run("status"), HasSubstr("#2   Bob "));
}

TEST_F(OtherMachine, EachLoadsTheOthersSavedGame)
{
    test::temp_dir_t shared;
    test::server_t ours({.arguments = {"+deathmatch", "0", "+map", "start"}, .userdir = &shared});
    ours.run("prvm_edictset server 1 hitpoints 42\nsave ours");
    ours.quit();

    test::server_t theirs({.program = other, .arguments = {"+deathmatch", "0"}, .userdir = &shared});
    EXPECT_THAT(theirs.run("load ours\nsave theirs"), HasSubstr("done."));
    theirs.quit();
    EXPECT_EQ(shared.read("ky1/theirs.sav"), shared.read("ky1/ours.sav"));

    test::server_t again({.arguments = {"+deathmatch", "0"}, .userdir = &shared});
    EXPECT_THAT(again.run("load theirs\nprvm_edictget server 1 hitpoints"), HasSubstr("42"));
}

} // namespace
