// The real program keeps the player's bindings from one run to the next, the removed ones included.
#include "support/client.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

TEST(Bindings, SurviveARestartAsTheyWereLeft)
{
    const test::temp_dir_t userdir;
    test::client_options_t options;
    options.userdir = &userdir;
    {
        test::client_t client(options);
        EXPECT_THAT(client.run("bind w\n"), HasSubstr("\"w\" = \"+forward\"")) << "from default.cfg";
        client.run("bind k \"echo \\\"a b\\\"\"\nin_bind 2 MOUSE4 +jump\nunbind w\n");
        EXPECT_EQ(client.quit(), 0);
    }
    test::client_t again(options);
    EXPECT_THAT(again.run("bind k\n"), HasSubstr("\"k\" = \"echo \"a b\"\""));
    EXPECT_THAT(again.run("in_bindlist 2\n"), HasSubstr("bindmap 2: MOUSE4 = \"+jump\""));
    EXPECT_THAT(again.run("bind w\n"), HasSubstr("\"w\" is not bound"));
    EXPECT_EQ(again.quit(), 0);
}

} // namespace
