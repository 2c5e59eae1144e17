// A client that joins a server whose game has a client-side program, without having that program itself: it fetches
// the program over the game's own connection, checks it, and runs it; a copy that is not the server's is refused. And a
// game whose client-side program is missing on the server too is played without it.
#include "core/bytes.h"
#include "core/digest/crc.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// The sample's base directory, with the mod's client-side program left out.
class base_without_program_t {
public:
    base_without_program_t()
    {
        const fs::path sample = test::BuildPath("sample");
        fs::create_directory_symlink(sample / "ky1", fs::path(dir.path()) / "ky1");
        fs::create_directory(fs::path(dir.path()) / "scripted");
        for (const auto& file : fs::directory_iterator(sample / "scripted")) {
            if (file.path().filename() != "csprogs.dat")
                fs::create_symlink(file.path(), fs::path(dir.path()) / "scripted" / file.path().filename());
        }
    }

    std::string path() const { return dir.path(); }

private:
    test::temp_dir_t dir;
};

struct program_t {
    std::string bytes = test::ReadWholeFile(test::BuildPath("sample/scripted/csprogs.dat"));
    int crc = CRC_Block(AsBytes(bytes));

    // Where the client keeps a copy fetched for this version of the program.
    std::string cached_name() const { return COM_Format("dlcache/csprogs.dat.%zu.%i", bytes.size(), crc); }
};

test::client_options_t ScriptedClient(const base_without_program_t& base, const test::temp_dir_t* userdir = nullptr)
{
    test::client_options_t options;
    options.basedir = base.path();
    options.userdir = userdir;
    options.arguments = {"-game", "scripted"};
    return options;
}

// Pixels near this colour, in the rectangle from (x0, y0) up to (x1, y1).
int CountNear(const image_t& picture, int x0, int y0, int x1, int y1, bgra_t colour)
{
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); y++) {
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); x++) {
            const bgra_t pixel = picture.pixels[static_cast<size_t>(y * picture.width + x)];
            count += std::abs(pixel.r - colour.r) < 40 && std::abs(pixel.g - colour.g) < 40 &&
                     std::abs(pixel.b - colour.b) < 40;
        }
    }
    return count;
}

TEST(ClientProgramDownload, AClientWithoutTheProgramFetchesItChecksItAndDrawsItsStatus)
{
    test::server_t server({.arguments = {"-game", "scripted", "+map", "start"}});
    const program_t program;
    const base_without_program_t base;
    test::client_t client(ScriptedClient(base));

    ASSERT_TRUE(client.play("connect " + server.address()));
    EXPECT_THAT(client.output(), HasSubstr("Downloading new CSZC code to " + program.cached_name()));
    EXPECT_THAT(client.output(), HasSubstr("scripted: client program started"));
    EXPECT_THAT(client.output(), Not(HasSubstr("is not the same version")));
    EXPECT_TRUE(client.userdir.read("scripted/" + program.cached_name()) == program.bytes)
        << "the copy is the server's program, byte for byte";

    // The program's own status display: the health gauge in moss green at the bottom left, full at 100, and the
    // ember dot in the middle of the screen. The engine's status bar is not drawn.
    const image_t screen = client.screenshot("", "client_program_downloaded_status");
    const int gauge_top = screen.height - 32 + 11;
    const bgra_t moss{.b = 97, .g = 168, .r = 107, .a = 255};
    EXPECT_GT(CountNear(screen, 16, gauge_top, 16 + 120, gauge_top + 6, moss), 120 * 6 / 2);
    const bgra_t ember{.b = 41, .g = 140, .r = 255, .a = 255};
    EXPECT_GT(CountNear(screen, screen.width / 2 - 2, screen.height / 2 - 2, screen.width / 2 + 2,
                        screen.height / 2 + 2, ember),
              0);

    EXPECT_THAT(client.run("disconnect"), Not(HasSubstr("Host_Error")));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// A copy under the name of the server's version, of the right size, with one byte changed: damaged on disk.
std::string Altered(const program_t& program)
{
    std::string altered = program.bytes;
    altered[altered.size() / 2] ^= 0x5A;
    return altered;
}

TEST(ClientProgramDownload, ACopyDamagedInTheCacheIsFetchedAgainAndReplaced)
{
    test::server_t server({.arguments = {"-game", "scripted", "+map", "start"}});
    const program_t program;
    const base_without_program_t base;
    const test::temp_dir_t userdir;
    userdir.write("scripted/" + program.cached_name(), Altered(program));
    test::client_t client(ScriptedClient(base, &userdir));

    ASSERT_TRUE(client.play("connect " + server.address()));
    EXPECT_THAT(client.output(), HasSubstr("Downloading new CSZC code to " + program.cached_name()));
    EXPECT_THAT(client.output(), HasSubstr("scripted: client program started"));
    EXPECT_THAT(client.output(), Not(HasSubstr("is not the same version")));
    EXPECT_TRUE(client.userdir.read("scripted/" + program.cached_name()) == program.bytes);

    EXPECT_THAT(client.run("disconnect"), Not(HasSubstr("Host_Error")));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// Where the copy cannot be fetched again, the game's own copy of the server's version serves meanwhile.
TEST(ClientProgramDownload, ACopyDamagedInTheCacheGivesWayToTheGamesOwn)
{
    test::server_t server({.arguments = {"-game", "scripted", "+sv_allowdownloads", "0", "+map", "start"}});
    const program_t program;
    const test::temp_dir_t userdir;
    userdir.write("scripted/" + program.cached_name(), Altered(program));
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "scripted"};
    test::client_t client(options);

    ASSERT_TRUE(client.play("connect " + server.address()));
    EXPECT_THAT(client.output(), HasSubstr("scripted: client program started"));
    EXPECT_THAT(client.output(), Not(HasSubstr("is not the same version")));
    EXPECT_THAT(client.run("disconnect"), Not(HasSubstr("Host_Error")));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

TEST(ClientProgramDownload, ACopyThatIsNotTheServersIsRefusedAndTheClientLeaves)
{
    test::server_t server({.arguments = {"-game", "scripted", "+sv_allowdownloads", "0", "+map", "start"}});
    const program_t program;
    const base_without_program_t base;
    const test::temp_dir_t userdir;
    const std::string altered = Altered(program);
    userdir.write("scripted/csprogs.dat", altered);
    test::client_t client(ScriptedClient(base, &userdir));

    client.run("connect " + server.address());
    ASSERT_TRUE(client.wait_for("Your csprogs.dat is not the same version as the server (CRC is " +
                                COM_Format("%i/%zu but should be %i/%zu)\n", CRC_Block(AsBytes(altered)),
                                           altered.size(), program.crc, program.bytes.size())));
    EXPECT_THAT(client.output(), Not(HasSubstr("scripted: client program started")));
    EXPECT_TRUE(server.run_until("status", "0 active")) << "the client has left the server";
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// The game's server program still has entities of its own for the client-side program to draw; with no such program
// to hand out, the server keeps them to itself and the level is played with the engine's own view.
TEST(ClientProgramDownload, AGameWhoseProgramIsMissingEverywhereIsPlayedWithoutIt)
{
    const base_without_program_t base;
    test::client_t client(ScriptedClient(base));

    ASSERT_TRUE(client.play("map start"));
    client.wait_frames(20);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
    EXPECT_THAT(client.output(), Not(HasSubstr("scripted: client program started")));
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
