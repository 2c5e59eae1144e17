/*
 * Exercises the file layer through real files in a scratch game directory, from open handles up to
 * the console commands that read and write files. A handle from a loose file, a pack, an archive
 * or memory is put through one random walk, whose model is a plain byte span and a position. The
 * writing tests compare what ends up on disk, and which names are left beside it, after success,
 * failure and abandonment. The console tests then check the exact text printed, so a changed
 * message fails them as surely as changed data.
 */
#include "core/cmd.h"
#include "core/console/log.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/string.h"
#include "fs/core_files.h"
#include "fs/search.h"
#include "fs_test.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Random reads, seeks and push-backs, compared with the plain bytes.
void CheckRandomAccess(fs_file_t file, bytes_t content)
{
    ASSERT_TRUE(file);
    const int64_t size = content.size();
    ASSERT_EQ(FS_FileSize(file), size);
    std::mt19937 random(7);
    int64_t position = 0;
    for (int step = 0; step < 600; step++) {
        // Two steps in three move less than 300 bytes, and the third may go as far as the whole
        // file. The content must not be empty, since its size is the divisor here.
        const int64_t distance = random() % (step % 3 ? 300 : size);
        if (random() % 2) {
            const int64_t target = position + (random() % 2 ? distance : -distance);
            // Both ends are legal targets, so seeking to exactly the size succeeds. A refused seek
            // must leave the position where it was, which the check of FS_Tell below confirms.
            ASSERT_EQ(FS_Seek(file, target - position, SEEK_CUR), target >= 0 && target <= size);
            position = target >= 0 && target <= size ? target : position;
        } else {
            // One byte more than the distance, for the byte pushed back before the read.
            std::vector<uint8_t> got(distance + 1);
            // One byte can be pushed back and a second is refused. The pushed byte, 200 or 0xC8,
            // then comes out ahead of the file's own data, even when the distance is 0 or the
            // position is at the end.
            ASSERT_EQ(FS_UnGetc(file, 200), 200);
            ASSERT_EQ(FS_UnGetc(file, 201), EOF);
            got.resize(FS_Read(file, got));
            // Near the end fewer bytes remain than were asked for: at 59900 of 60000, a distance
            // of 250 gives 100 bytes, and the read returns 101 with the pushed one.
            const bytes_t expected = content.subspan(position, std::min(distance, size - position));
            ASSERT_TRUE(AsText(got) == "\xC8" + std::string(AsText(expected))) << "step " << step;
            // The pushed byte is not counted: it stepped the position back by one, and reading it
            // made that good.
            position += expected.size();
        }
        ASSERT_EQ(FS_Tell(file), position);
    }
    EXPECT_TRUE(FS_Seek(file, -1, SEEK_END));
    EXPECT_EQ(FS_Getc(file), content.back());
    EXPECT_EQ(FS_Getc(file), EOF);
}

TEST(File, EveryKindReadsAndSeeksAlikeAndOutlivesARescan)
{
    test::game_dir_t game;
    const tools::bytes_t content = Noise(60000);
    game.write_bytes("loose", content);
    game.write_bytes("a.pak", tools::WritePak({{"pak", content}}));
    game.write_bytes("a.pk3", tools::WritePk3({{"stored", content, false}, {"deflated", content}}));
    FS_Rescan();
    for (const char* name : {"loose", "pak", "stored", "deflated"}) {
        SCOPED_TRACE(name);
        fs_file_t file = FS_OpenVirtualFile(name);
        // The handle was opened before this second scan, so it has to keep working once the search
        // path it came from has been rebuilt.
        FS_Rescan();
        CheckRandomAccess(std::move(file), content);
    }
    CheckRandomAccess(FS_FileFromData(content), content);
}

TEST(File, WritesLandAtTheLogicalPosition)
{
    test::game_dir_t game;
    game.write("f", "abcdef");
    fs_file_t file = FS_OpenRealFile("f", "r+b");
    EXPECT_EQ(FS_Getc(file), 'a');
    // Only one byte has been read as far as the caller knows, so the text must replace "bc"
    // however much was buffered ahead, and the next read gives 'd'.
    EXPECT_TRUE(FS_Printf(file, "%d", 12));
    EXPECT_EQ(FS_Getc(file), 'd');

    const std::string long_text(5000, 'x');
    // Append mode starts at the end, so the position is 6 before anything is written; the size is
    // then 6 + 5000 + 1 = 5007.
    file = FS_OpenRealFile("f", "ab");
    EXPECT_EQ(FS_Tell(file), 6);
    EXPECT_TRUE(FS_Printf(file, "%s!", long_text.c_str()));
    EXPECT_EQ(FS_FileSize(file), 5007);
    EXPECT_TRUE(FS_Close(file));
    EXPECT_EQ(game.read("f"), "a12def" + long_text + "!");

    file = FS_OpenReplacement("f");
    // Going back within a replacement overwrites in place: "12" takes bytes 4 and 5 of the eight,
    // and the last two dots remain.
    EXPECT_TRUE(FS_Print(file, "head....") && FS_Seek(file, 4) && FS_Print(file, "12") && FS_Close(file));
    EXPECT_EQ(game.read("f"), "head12..");
}

TEST(File, FailedOrDroppedReplacementLeavesTheOldFileAndNothingElse)
{
    test::game_dir_t game;
    game.write("config.cfg", "old");
    {
        // The handle goes out of scope without FS_Close, which is what completes a replacement, so
        // the half-written text must not reach config.cfg.
        fs_file_t dropped = FS_OpenReplacement("config.cfg");
        FS_Print(dropped, "half");
    }
    {
        rlimit usual;
        getrlimit(RLIMIT_FSIZE, &usual);
        // The limit holds for the whole process, so it has to be put back before later code writes
        // files.
        const scope_exit_t restore([&] { setrlimit(RLIMIT_FSIZE, &usual); });
        // Only the soft limit is lowered. Keeping the hard one lets an unprivileged process raise
        // it again afterwards.
        const rlimit full_disk{1000, usual.rlim_max};
        // By default this signal ends the process when a write passes the limit; ignored, the
        // write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &full_disk);
        for (const size_t size : {2000, 200000}) {
            EXPECT_EQ(test::Printed([&] { EXPECT_FALSE(FS_WriteFile("config.cfg", Noise(size))); }),
                      "FS_WriteFile: failed on config.cfg\n");
        }
    }
    EXPECT_EQ(game.read("config.cfg"), "old");
    // No temporary copy may remain either, from the dropped handle or from the two failed writes.
    EXPECT_THAT(FS_Search("*"), ElementsAre("config.cfg"));
}

TEST(File, CompletingAFileClearsCopiesLeftByWritersThatDied)
{
    test::game_dir_t game;
    // This name carries the id of the running test process, so its writer counts as alive and the
    // copy must stay. The id 2147483000 is beyond what Linux hands out, so that writer is gone.
    const std::string mine = COM_Format("config.cfg.%d-7.tmp", int(getpid()));
    for (const std::string& name : {std::string("config.cfg.2147483000-3.tmp"), mine, std::string("config.cfg.bak"),
                                    std::string("other.cfg.2147483000-3.tmp")})
        game.write(name, "x");
    // Of the four files only the dead writer's copy of config.cfg itself goes; the same kind of
    // copy for other.cfg is not this write's to clear.
    EXPECT_TRUE(FS_WriteFile("config.cfg", "new"));
    EXPECT_THAT(FS_Search("*"),
                testing::UnorderedElementsAre("config.cfg", mine, "config.cfg.bak", "other.cfg.2147483000-3.tmp"));
}

// The dump names its file in its own words when it fails, and says nothing when it succeeds.
TEST(File, ConsoleDumpSpeaksForItself)
{
    test::game_dir_t game;
    // Makes "taken" a directory, so that no file can be opened for writing under that name.
    game.write("taken/x", "");
    test::Console("clear");
    EXPECT_EQ(test::Console("condump empty.txt"), "");
    EXPECT_EQ(game.read("empty.txt"), "");

    const struct {
        const char *name, *printed;
    } failures[] = {
        {"taken", "condump: unable to write file \"taken\"\n"},
        {"../out.txt", "FS_OpenRealFile(\"../out.txt\", \"wb\", false): nasty filename rejected\n"
                       "condump: unable to write file \"../out.txt\"\n"},
    };
    for (const auto& c : failures)
        EXPECT_EQ(test::Console(std::string("condump ") + c.name), c.printed) << c.name;

    // Clearing first drops the messages of the failed dumps, leaving one line to compare.
    test::Console("clear; echo kept; condump dump.txt");
    EXPECT_EQ(game.read("dump.txt"), "^7kept \n");

    const scoped_value_t dedicated(host_dedicated, true);
    EXPECT_EQ(test::Console("condump dump.txt"), "condump: a dedicated server keeps no console history, so nothing "
                                                 "was written; log_file records its console\n");
    EXPECT_EQ(game.read("dump.txt"), "^7kept \n") << "left as it was";
}

// A dump into the log's own file, or a configuration saved under its name, puts a new file in its place.
TEST(File, TheLogGoesOnInAFileWrittenInItsPlace)
{
    test::game_dir_t game;
    Log_Start();
    test::Console("clear; log_file console.log; echo before");
    // If the log went on writing to the file that the dump replaced, "after" would be lost with it
    // instead of following "before".
    test::Console("condump console.log; echo after; log_file \"\"; echo unlogged");
    EXPECT_THAT(game.read("console.log"), testing::StartsWith("^7before \n^7after \n====== Log stopped ("));
}

TEST(File, ReplacementFollowsTheUsersLink)
{
    test::game_dir_t game;
    game.base.write("linked.cfg", "old");
    // The link is relative to the game directory, so it leads to linked.cfg in the directory
    // above.
    ASSERT_TRUE(Shell(game / "", "ln -s ../linked.cfg config.cfg"));
    EXPECT_TRUE(FS_WriteFile("config.cfg", "new"));
    EXPECT_EQ(game.base.read("linked.cfg"), "new");
}

TEST(File, OnlyRegularFilesLoad)
{
    test::game_dir_t game;
    game.write("directory/empty", "");
    // Opening a pipe that has no writer would normally block, so a loader that failed to check the
    // type could hang here.
    ASSERT_TRUE(Shell(game / "", "mkfifo pipe"));
    EXPECT_EQ(Loaded("directory/empty"), "");
    EXPECT_FALSE(FS_OpenVirtualFile("directory"));
    EXPECT_THAT(test::Printed([] { Loaded("pipe"); }), HasSubstr("non-regular file"));
}

// A server's lines may exec any file of the game, a map or a pack it had the player download among them, a thousand
// times a frame: no more of it is read than the command buffer could take, and what runs is as if all was read.
TEST(File, ExecReadsNoMoreThanTheCommandBufferTakes)
{
    test::game_dir_t game;
    game.write("maps/big.bsp", std::string(10 << 20, 'x'));
    // The text ends at the zero byte, so only the echo may run out of more than a megabyte.
    game.write("short.cfg", "echo first\n" + std::string(1, '\0') + std::string(1 << 20, 'x'));
    // It fills the buffer to the last byte but one.
    game.write("marked.cfg", "\xef\xbb\xbf" + std::string(655349, ';') + "echo last");
    // Static, because the lambda below becomes a plain function pointer and so cannot capture a
    // local variable.
    static size_t longest;
    const scoped_value_t reader(
        core_hooks.read_file, +[](zstring_t name, size_t most) {
            std::optional<std::string> text = FS_LoadText(name, most);
            longest = std::max(longest, text ? text->size() : 0);
            return text;
        });
    // A static keeps its value when the test is repeated in one process.
    longest = 0;
    // The oversized map is dropped whole with a message, and the line after it still runs.
    EXPECT_EQ(test::Printed([] {
                  Cbuf_AddServerText("exec maps/big.bsp\nexec short.cfg\n");
                  Cbuf_Execute();
              }),
              "execing maps/big.bsp\nCbuf_AddText: overflow\nexecing short.cfg\nfirst \n");
    // Both files are larger than 1048576 bytes, so staying under this bound shows that reading
    // stopped early.
    EXPECT_LE(longest, 655363u);
    EXPECT_EQ(test::Console("exec marked.cfg"), "execing marked.cfg\nlast \n");
}

} // namespace
