// The game installed, and its files kept, where players put them: folders with blanks, letters beyond ASCII, quotes,
// shell and format characters, a leading dash, and a tree deep enough that its paths pass a thousand bytes.
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using testing::HasSubstr;

std::string OddAndDeep()
{
    std::string path = "Mes Jeux/Grimh\xc3\xb6llow \xc3\xbc/it's \"q\" $HOME; 100%s/-x";
    while (path.size() < 1100)
        path += "/un dossier bien rang\xc3\xa9 de quarante octets";
    return path;
}

TEST(PlayerPaths, EverythingTheGameWritesIsThereAndReadsBack)
{
    const test::temp_dir_t base(OddAndDeep()), userdir(OddAndDeep());
    std::filesystem::create_directory_symlink(test::BuildPath("sample/ky1"), base / "ky1");
    {
        test::client_t client({{.basedir = base.path(), .userdir = &userdir}});
        ASSERT_TRUE(client.play("record d1 start"));
        EXPECT_THAT(client.run("stop\nsave s1\nscreenshot shot.png\ncondump dump.txt\nseta kept 5"),
                    HasSubstr("Completed demo"));
        ASSERT_TRUE(client.play("load s1"));
        ASSERT_TRUE(client.play("playdemo d1"));
        EXPECT_EQ(client.quit(), 0);
    }
    for (const char* file : {"d1.dem", "s1.sav", "shot.png", "dump.txt", "config.cfg"})
        EXPECT_TRUE(userdir.exists(std::string("ky1/") + file)) << file;

    test::client_t again({{.basedir = base.path(), .userdir = &userdir}});
    EXPECT_THAT(again.run("kept"), HasSubstr("\"kept\" is \"5\""));
    EXPECT_EQ(again.quit(), 0);
}

} // namespace
