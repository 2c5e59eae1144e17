// The program on a disk with no room left: each command that writes a file says that it failed, and what the player
// kept under that name is still there as it was.
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using testing::HasSubstr;

// No file of the engine's may grow by a byte; the test's own files, the harness's scripts among them, are not limited.
std::vector<std::string> OnAFullDisk()
{
    std::vector<std::string> words = {"sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$@\"", "sh"};
    const std::vector<std::string> engine = test::ProgramCommand("grimhollow");
    words.insert(words.end(), engine.begin(), engine.end());
    return words;
}

TEST(FullDisk, EveryWriterSaysItFailedAndKeepsTheOldFile)
{
    const struct {
        const char* command;
        const char* file; // null: not looked at
        const char* kept; // null: there was none, and none may be left
        const char* complaint;
    } cases[] = {
        {"save keep", "keep.sav", "kept game\n", "ERROR: couldn't write."},
        {"saveconfig", "config.cfg", "// kept settings\n", "Couldn't write config.cfg."},
        {"condump dump.txt", "dump.txt", "kept dump\n", "condump: unable to write file \"dump.txt\""},
        {"screenshot shot.png", "shot.png", "kept picture", "Unable to write shot.png"},
        {"screenshot", "screenshots/kv000000.jpg", nullptr, "Unable to write screenshots/kv000000.tga"},
        {"r_editlights_save", "maps/start.rtlights", "kept lights\n", "failed on maps/start.rtlights"},
        {"sv_saveentfile", "maps/start.ent", nullptr, "failed on maps/start.ent"},
        // Silent when it fails, as when the file cannot be opened at all.
        {"locs_add 1 2 3 new\nlocs_save", "maps/start.loc", "8 16 24 kept\n", ""},
        {"cl_capturevideo 1\nwait\nwait\nwait\ncl_capturevideo 0", nullptr, nullptr,
         "video saving failed on frame 1, out of disk space? stopping video capture."},
    };
    test::temp_dir_t userdir;
    for (const auto& c : cases) {
        if (c.file && c.kept)
            userdir.write(std::string("ky1/") + c.file, c.kept);
    }
    test::client_t client({{.program = OnAFullDisk(), .userdir = &userdir}});
    ASSERT_TRUE(client.play("map start"));

    for (const auto& c : cases) {
        const std::string printed = client.run(c.command);
        EXPECT_THAT(printed, HasSubstr(c.complaint)) << c.command;
        if (!c.file)
            continue;
        const std::string file = std::string("ky1/") + c.file;
        if (c.kept) {
            EXPECT_EQ(userdir.read(file), c.kept) << c.command;
        } else {
            EXPECT_FALSE(userdir.exists(file)) << c.command;
        }
    }
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(userdir.read("ky1/config.cfg"), "// kept settings\n") << "the settings saved at the end";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(userdir.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

} // namespace
