// The server's report of every slot's ping and loss, as the scoreboard shows them.
#include "client/client.h"
#include "core/scope.h"
#include "host/commands/commands.h"
#include "net/protocol/limits.h"
#include "support/console.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class PingReport : public testing::Test {
protected:
    void SetUp() override
    {
        test::StartCore();
        static const bool registered = (Host_InitConnectionCommands(), true);
        ASSERT_TRUE(registered);
    }

    std::array<scoreboard_t, MAX_SCOREBOARD> rows{};
    scoped_value_t<int> slots{cl.maxclients, MAX_SCOREBOARD};
    scoped_value_t<std::span<scoreboard_t>> scores{cl.scores, rows};
};

TEST_F(PingReport, ValuesAndMovementLossAfterAComma)
{
    test::Console("pingplreport 12 0 40 3,7 16 010");
    EXPECT_EQ(rows[0].ping, 12);
    EXPECT_EQ(rows[1].ping, 40);
    EXPECT_EQ(rows[1].packetloss, 3);
    EXPECT_EQ(rows[1].movementloss, 7);
    EXPECT_EQ(rows[2].ping, 16);
    EXPECT_EQ(rows[2].packetloss, 8);
}

// Far more words than a command keeps as arguments: the players in the last slots have pings too.
TEST_F(PingReport, FillsEveryRowOfAFullServer)
{
    std::string line = "pingplreport";
    for (int slot = 0; slot < MAX_SCOREBOARD; slot++)
        line += COM_Format(slot % 2 ? " %d %d,%d" : " %d %d", 100 + slot, slot % 100, 1 + slot % 7);
    test::Console(line);
    for (int slot = 0; slot < MAX_SCOREBOARD; slot++) {
        EXPECT_EQ(rows[slot].ping, 100 + slot) << slot;
        EXPECT_EQ(rows[slot].packetloss, slot % 100) << slot;
        EXPECT_EQ(rows[slot].movementloss, slot % 2 ? 1 + slot % 7 : 0) << slot;
    }
}

} // namespace
