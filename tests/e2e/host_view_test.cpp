// Looking at a model on a level through its entity of the class "viewthing".
#include "support/client.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

TEST(HostView, TheViewCommandsChangeTheViewthingsModelAndKeepItsFrameInRange)
{
    test::client_t client;
    ASSERT_TRUE(client.play("map start"));
    EXPECT_THAT(client.run("viewframe 1"), HasSubstr("No viewthing on map"));
    client.run("prvm_edictset server 1 classname viewthing");

    EXPECT_THAT(
        client.run("viewmodel\nviewmodel progs/nosuch.mdl"),
        testing::AllOf(HasSubstr("viewmodel: can't load \n"), HasSubstr("viewmodel: can't load progs/nosuch.mdl")));
    EXPECT_THAT(client.output(), testing::Not(HasSubstr("Host_Error")));

    // The player's model has 21 frames.
    EXPECT_THAT(client.run("viewframe 1000\nviewnext"), HasSubstr("frame 20: frame21\n"));
    EXPECT_THAT(client.run("viewframe 0\nviewprev"), HasSubstr("frame 0: frame1\n"));
}

} // namespace
