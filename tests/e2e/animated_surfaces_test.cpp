// A map's animated textures in the program itself: the frames of a sequence, the alternate sequence that a brush
// entity's frame switches to, and the clock that they keep.
#include "mapbuilder/mapbuilder.h"
#include "support/client.h"
#include "writers/pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

namespace {

constexpr int SIDE = 64;

// The colour that most of a region shows, by its mean: 'r', 'g', 'b', 'w' (white), 'k' (black), or '?'.
char ColourOf(const image_t& picture, double left, double top, double right, double bottom)
{
    double sum[3] = {};
    int count = 0;
    for (int y = int(top * picture.height); y < int(bottom * picture.height); y++) {
        for (int x = int(left * picture.width); x < int(right * picture.width); x++) {
            const bgra_t p = picture.at(x, y);
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
            count++;
        }
    }
    const double r = sum[0] / count, g = sum[1] / count, b = sum[2] / count;
    if (r > 180 && g > 180 && b > 180)
        return 'w';
    if (r < 40 && g < 40 && b < 40)
        return 'k';
    if (r > 150 && g < 100 && b < 100)
        return 'r';
    if (g > 150 && r < 100 && b < 100)
        return 'g';
    if (b > 150 && r < 100 && g < 100)
        return 'b';
    return '?';
}

struct view_t {
    char floor, door;
};

// The floor is a sequence of red and green; the door before the player one of white and black, with a blue alternate.
class AnimatedSequences : public ::testing::Test {
protected:
    AnimatedSequences()
    {
        std::filesystem::create_directory_symlink(test::BuildPath("sample/ky1"), dir / "ky1");
        const tools::rgba8_t red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255},
            black{0, 0, 0, 255};
        tools::z1bsp_options_t options;
        for (const auto& [name, colour] :
             {std::pair{"+0flash", red}, {"+1flash", green}, {"+0door", white}, {"+1door", black}, {"+adoor", blue}}) {
            dir.write_bytes(std::string("anim/textures/") + name + ".tga",
                            tools::WriteTGA(tools::bitmap_t::Filled(SIDE, SIDE, colour), {}));
            options.textures.push_back({name, tools::indexed_t::Filled(SIDE, SIDE)});
        }
        dir.write_bytes("anim/maps/anim.bsp", tools::BuildZ1BSP(R"(
room -256 -256 0  256 256 192  stone bottom=+0flash
light -100 0 64 600
model func_wall
    box 0 -64 32  16 64 96  +0door
end
entity info_player_start -128 0 24 angle=0
)",
                                                                options)
                                                  .bsp);
    }

    test::client_options_t options() const
    {
        test::client_options_t options;
        options.arguments = {"-game", "anim"};
        options.basedir = dir.path();
        return options;
    }

    static view_t Look(test::client_t& client, std::string_view lines = "")
    {
        const image_t view = client.screenshot(lines);
        return {ColourOf(view, 0.25, 0.75, 0.75, 0.95), ColourOf(view, 0.45, 0.4, 0.55, 0.5)};
    }

    test::temp_dir_t dir;
};

TEST_F(AnimatedSequences, RunInStepSwitchToTheAlternateWithTheFrameAndStopWithTheGame)
{
    test::client_t client(options());
    ASSERT_TRUE(client.play("map anim"));

    // The world's floor and the door are in one clock's step: frame 0 of both, or frame 1 of both.
    std::set<std::string> seen;
    EXPECT_TRUE(test::KeepTrying([&] {
        const view_t view = Look(client);
        seen.insert({view.floor, view.door});
        return seen.size() >= 2;
    }));
    EXPECT_EQ(seen, (std::set<std::string>{"rw", "gk"}));

    ASSERT_NE(client.run("prvm_edictget server 2 classname").find("func_wall"), std::string::npos);
    Look(client, "prvm_edictset server 2 frame 1");
    EXPECT_TRUE(test::KeepTrying([&] { return Look(client).door == 'b'; }));
    // Its alternate sequence has the one frame; the floor goes on with its own.
    seen.clear();
    EXPECT_TRUE(test::KeepTrying([&] {
        const view_t view = Look(client);
        seen.insert({view.floor, view.door});
        return seen.size() >= 2;
    }));
    EXPECT_EQ(seen, (std::set<std::string>{"rb", "gb"}));

    // Over a second of pause, five frames of the sequence at the game's clock, the floor keeps the one.
    const char paused = Look(client, "pause").floor;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
        EXPECT_EQ(Look(client).floor, paused);
    Look(client, "pause");
    EXPECT_TRUE(test::KeepTrying([&] { return Look(client).floor != paused; }));
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
