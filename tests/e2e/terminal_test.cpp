// The dedicated server with no game data at all.
#include "support/engine.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

TEST(Terminal, WithNoDataItWarnsRunsLinesAndQuitsCleanly)
{
    const test::temp_dir_t empty;
    test::server_t server({.arguments = {"-condebug"}, .basedir = empty.path()});
    EXPECT_THAT(server.output(), HasSubstr("ky1/ not found!"));
    EXPECT_EQ(server.run("set v \"a;b\"\nset w $$v\necho $v $w ${v}x a//b // c"), "a;b $v a;bx a//b \n");
    EXPECT_EQ(server.quit(), 0);
    EXPECT_THAT(server.userdir.read("ky1/zconsole.log"), HasSubstr("couldn't exec zorva.rc"));
}

TEST(Terminal, OutlivesTheEndOfItsInput)
{
    const test::temp_dir_t empty;
    test::server_t server({.basedir = empty.path()});
    server.process.write("defer 0.2 \"echo still here;quit\"");
    server.process.close_input();
    EXPECT_TRUE(server.wait_for("still here"));
    EXPECT_EQ(server.process.wait_for_exit(), 0);
}
