// Where the entity readers leave what they read: the client's entities, and the moves that the player's place
// goes with.
#include "client/net/entity_sink.h"
#include "net/entities/frame.h"
#include "parser_fixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

class EntitySink : public test::client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        enter_level(1);
        cl.player_entity = cl.view_entity = 1;
    }

    // The player's place in frame `number`, after the server ran move `moves`.
    static void ReceivePlayer(int number, uint32_t moves, float x)
    {
        entity_sink_t& sink = CL_EntitySink();
        sink.frame_received(number);
        sink.moves_processed(moves);
        entity_state_t player = entitystate_defaults;
        player.number = 1;
        player.active = ACTIVE_NETWORK;
        player.origin = {x, 0, 0};
        sink.store(player);
    }
};

// The frames of one server count on through the top of the numbers: the next after the largest is the smallest,
// and the place it leaves goes on with the newer moves, as it does between any two frames in a row.
TEST_F(EntitySink, TheFrameAfterTheLargestNumberFollowsIt)
{
    entity_sink_t& sink = CL_EntitySink();
    const struct {
        const char* what;
        int first, next;
        uint32_t expected;
    } cases[] = {
        {"in a row", 41, 42, 7},
        {"through the top", INT_MAX, INT_MIN, 7},
        {"one lost", 41, 43, 5},
    };
    for (const auto& c : cases) {
        ReceivePlayer(c.first - 1, 1, 8);
        ReceivePlayer(c.first, 5, 16);
        ASSERT_EQ(cl_static.player_move_sequence, 5u) << c.what;
        sink.frame_received(c.next);
        sink.moves_processed(7);
        EXPECT_EQ(cl_static.player_move_sequence, c.expected) << c.what;
    }
}

} // namespace
