// The console commands that show what the client holds, and set the fog.
#include "parser_fixture.h"

#include "core/cmd.h"
#include "net/protocol/opcodes.h"
#include "render/refresh.h"
#include "support/console.h"

#include <gmock/gmock.h>

namespace {

using namespace test;
using testing::HasSubstr;

using Commands = client_test_t;

TEST_F(Commands, FogTakesWhatItIsGivenAndResetsTheRest)
{
    Console("fog 0.1 1 1 1 0.5 10 20 30 40");
    EXPECT_EQ(Console("fog"), "\"fog\" is \"0.100000 1.000000 1.000000 1.000000 0.500000 10.000000 20.000000 "
                              "30.000000 40.000000\"\n");
    Console("fog 0.5");
    EXPECT_EQ(r_refresh.fog_density, 0.5f);
    EXPECT_EQ(r_refresh.fog_red, 0);
    EXPECT_EQ(r_refresh.fog_alpha, 1);
    EXPECT_EQ(r_refresh.fog_start, 0);
    EXPECT_EQ(r_refresh.fog_end, 16384);
    EXPECT_EQ(r_refresh.fog_height, 1 << 30);
    EXPECT_EQ(r_refresh.fog_fadedepth, 128);

    // Nine numbers without a texture only show what is set.
    EXPECT_THAT(Console("fog_heighttexture 1 1 1 1 1 1 1 1 1"), HasSubstr("\"fog_heighttexture\" is \"0.500000"));
    Console("fog_heighttexture 1 1 1 1 1 1 1 1 1 textures/start/fogheight.tga");
    EXPECT_EQ(r_refresh.fog_density, 1);
    EXPECT_EQ(r_refresh.fog_height_texture_name, "textures/start/fogheight.tga");
}

TEST_F(Commands, ListsShowTheEntitiesAndSoundsThatAreKnown)
{
    client_entity_t& entity = CL_ExpandEntities(3);
    entity.current_state.active = ACTIVE_NETWORK;
    entity.current_state.origin = {1.7f, -2.2f, 3};
    entity.current_state.angles = {-90, 450, 0};
    cl.num_entities = 4;
    EXPECT_THAT(Console("entities"), HasSubstr("  3: --no model--             :   0 (    1    -2     3) [-90  90   0] "
                                               "1.00 1.000\n"));

    cl.sound_name[1] = "weapons/a.wav";
    cl.sound_name[2] = "weapons/b.wav";
    // Any record will do: the list reads only the names.
    for (int i = 1; i <= 2; i++)
        cl.sound_precache[i] = reinterpret_cast<sfx_t*>(&cl);
    EXPECT_EQ(Console("cl_soundindexlist"), "1 : weapons/a.wav\n2 : weapons/b.wav\n");
}

// What the server stuffs runs as its own, which may not use the user's rcon password.
TEST_F(Commands, StuffedTextRunsAsTheServers)
{
    Console("rcon_password secret; alias grab \"rcon status\"");
    EXPECT_EQ(parse(Byte(svc_stufftext) + String("grab\n")), "");
    EXPECT_THAT(test::Printed(Cbuf_Execute), HasSubstr("rcon: refused"));
    Console("rcon_password \"\"");
}

// The sell screen that a server's message opens runs the help command as the server's too, whoever's alias it is.
TEST_F(Commands, TheSellScreenRunsHelpAsTheServers)
{
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    owner.reset();
    Console("alias help whose_line");
    parse(Byte(svc_sellscreen));
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(owner, cmd_owner_t::remote_server);
    Console("unalias help");
}

} // namespace
