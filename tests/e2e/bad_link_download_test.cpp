// Files fetched over the game's connection through a bad network: they come whole and land where they belong, and the
// player then plays; a file that the server cannot finish sending is passed over, and the next one still comes.
#include "bad_link.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;

// The sample's base directory, its files linked one by one, without those `left_out` and with those `copied` as files
// of its own, which a test may change.
class sample_copy_t {
public:
    sample_copy_t(const std::vector<std::string>& left_out, const std::vector<std::string>& copied)
    {
        const fs::path sample = test::BuildPath("sample");
        for (const auto& entry : fs::recursive_directory_iterator(sample)) {
            if (entry.is_directory())
                continue;
            const std::string name = fs::relative(entry.path(), sample / "ky1").string();
            const fs::path here = fs::path(dir.path()) / fs::relative(entry.path(), sample);
            fs::create_directories(here.parent_path());
            if (std::ranges::find(copied, name) != copied.end())
                fs::copy_file(entry.path(), here);
            else if (std::ranges::find(left_out, name) == left_out.end())
                fs::create_symlink(entry.path(), here);
        }
    }

    std::string path() const { return dir.path(); }
    std::string operator/(std::string_view name) const { return dir / ("ky1/" + std::string(name)); }

private:
    test::temp_dir_t dir;
};

std::string SampleFile(std::string_view name)
{
    return test::ReadWholeFile(test::BuildPath("sample/ky1/" + std::string(name)));
}

// The check that both ends compute: CRC-16 with the polynomial 0x1021 from 0xFFFF, here a bit at a time.
int Crc16(std::string_view bytes)
{
    uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Whether it has been printed, or is printed before long.
bool Printed(test::engine_t& engine, std::string_view text)
{
    return engine.output().find(text) != std::string::npos || engine.wait_for(text);
}

// The sample's file came, as its size and CRC tell, and was written under its own name.
void ExpectFetched(test::client_t& client, std::string_view name)
{
    SCOPED_TRACE(name);
    const std::string sample = SampleFile(name);
    const std::string line = COM_Format("Downloaded \"%.*s\" (%zu bytes, %d CRC)\n", static_cast<int>(name.size()),
                                        name.data(), sample.size(), Crc16(sample));
    ASSERT_TRUE(Printed(client, line));
    // The file is written after the line is printed, in the same frame.
    client.wait_frames(1);
    EXPECT_TRUE(client.userdir.read(COM_Format("ky1/%.*s", static_cast<int>(name.size()), name.data())) == sample);
}

// The player came out of the downloads whole: he speaks, and the server hears him.
void ExpectPlays(test::client_t& client, test::server_t& server)
{
    client.run("say here at last");
    EXPECT_TRUE(Printed(server, "Rook: here at last"));
}

// In each direction: lost, repeated and overtaken datagrams, on a link short enough that a file of a few megabytes
// comes within a minute.
const test::link_weather_t BAD = {.loss_percent = 5,
                                  .duplicate_percent = 5,
                                  .reorder_percent = 5,
                                  .reorder_depth = 3,
                                  .delay_ms = 10,
                                  .jitter_ms = 20};

// The player's view is not drawn: the client acknowledges at most four slices in a packet and sends one packet a frame,
// and on a busy machine the software driver's drawing of the level can take so much of each frame that a file comes
// at the pace of the frames, slower than a test waits for it.
test::client_options_t PlayerOptions(const sample_copy_t& base, std::string_view rate)
{
    test::client_options_t options;
    options.basedir = base.path();
    options.arguments = {"+rate", std::string(rate), "+_cl_name", "Rook", "+r_render", "0"};
    return options;
}

// A player on `base`, his datagrams to and from the server through a bad link.
struct player_t {
    player_t(const test::server_t& server, const sample_copy_t& base, std::string_view rate, uint32_t seed)
        : link(server.port(), seed), client(PlayerOptions(base, rate))
    {
        link.set(BAD, BAD);
    }

    test::bad_link_t link;
    test::client_t client;
};

TEST(BadLinkDownload, MapAndSoundComeWholeAndThePlayerPlays)
{
    const char* files[] = {"maps/arena.bsp", "sound/ambience/fire.wav"};
    test::server_t server({.arguments = {"+map", "arena"}});
    const sample_copy_t base({files[0], files[1]}, {});
    // The largest slices, one in each of the server's frames.
    player_t player(server, base, "1000000", 34);
    test::client_t& client = player.client;

    ASSERT_TRUE(client.play("connect " + player.link.address()));
    for (const char* name : files)
        ExpectFetched(client, name);
    EXPECT_FALSE(client.userdir.exists("ky1/dlcache"));
    EXPECT_THAT(client.output(), Not(HasSubstr("corrupt")));
    ExpectPlays(client, server);
    EXPECT_GT(player.link.lost(), 0u);
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// The server's copy of a sound is cut to half its size while it is sent: the server gives it up, and the player keeps
// nothing of it, fetches the next sound and plays.
TEST(BadLinkDownload, AFileTheServerAbortsHalfWayIsPassedOver)
{
    const char* cut = "sound/ambience/fire.wav";
    const char* next = "sound/ambience/hum.wav";
    const sample_copy_t server_base({}, {cut});
    test::server_t server({.arguments = {"+developer", "1", "+map", "start"}, .basedir = server_base.path()});
    const sample_copy_t base({cut, next}, {});
    // Slices of a few hundred bytes.
    player_t player(server, base, "50000", 35);
    test::client_t& client = player.client;

    // The server sends no slice before the player answers its announcement of the whole file, and the announcement
    // waits on the link until the file is cut, however late the test comes to it: the server's copy ends before the
    // size it gave, and its first half goes out.
    player.link.lose_to_client_from(COM_Format("cl_downloadbegin %zu %s", SampleFile(cut).size(), cut));
    client.run("connect " + player.link.address());
    ASSERT_TRUE(server.wait_for(COM_Format("Downloading %s to Rook", cut)));
    fs::resize_file(server_base / cut, SampleFile(cut).size() / 2);
    player.link.set(BAD, BAD);
    ASSERT_TRUE(Printed(client, COM_Format("Download of %s aborted", cut)));
    ExpectFetched(client, next);
    ASSERT_TRUE(Printed(client, "CL_SignonReply: 4\n"));
    EXPECT_FALSE(client.userdir.exists(COM_Format("ky1/%s", cut)));
    EXPECT_FALSE(client.userdir.exists("ky1/dlcache"));
    ExpectPlays(client, server);
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
