// Each game's HUD over the sample's level, in the program itself: whatever layout is chosen, it is on the screen.
#include "support/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Shares of the screen.
struct region_t {
    double left, top, right, bottom;
};

// The pixels of the region that differ clearly between the two pictures.
int ChangedPixels(const image_t& a, const image_t& b, const region_t& region)
{
    constexpr int FLICKER = 24;
    int changed = 0;
    for (int y = int(region.top * a.height); y < int(region.bottom * a.height); y++) {
        for (int x = int(region.left * a.width); x < int(region.right * a.width); x++) {
            const bgra_t p = a.at(x, y), q = b.at(x, y);
            changed += std::abs(p.r - q.r) > FLICKER || std::abs(p.g - q.g) > FLICKER || std::abs(p.b - q.b) > FLICKER;
        }
    }
    return changed;
}

struct layout_t {
    const char* lines; // that choose it
    region_t where;
    const char* name;
};

struct game_t {
    std::vector<std::string> arguments;
    std::vector<layout_t> layouts;
};

TEST(HudLayouts, EveryGamesLayoutIsDrawnOverTheLevel)
{
    // The sample is in ky1/, whatever the game would call its directory.
    const std::vector<std::string> in_sample = {"-customgamedirname1", "ky1"};
    const auto game = [&](const char* option) {
        std::vector<std::string> arguments = {option};
        arguments.insert(arguments.end(), in_sample.begin(), in_sample.end());
        return arguments;
    };
    const region_t bottom{0, 0.88, 1, 1};
    const game_t games[] = {
        {{}, {{"", bottom, "hud_base"}}},
        {game("-vaelix"),
         {{"sbar_hudselector 0", bottom, "hud_vaelix_wide"}, {"sbar_hudselector 1", bottom, "hud_vaelix_bare"}}},
        {game("-tessark"), {{"", {0.44, 0.42, 0.56, 0.58}, "hud_tessark"}}},
        {game("-duskmoor"), {{"", {0, 0.84, 0.2, 1}, "hud_compact"}}},
    };
    for (const game_t& g : games) {
        test::client_options_t options;
        options.arguments = g.arguments;
        test::client_t client(options);
        ASSERT_TRUE(client.play("map start"));
        // Without the 3D view the HUD stands on a plain background, which any letterbox leaves alone while it hides
        // the HUD.
        client.run("r_render 0");
        const image_t hidden = client.screenshot("r_letterbox 1");
        for (const layout_t& layout : g.layouts) {
            client.run("r_render 1");
            client.screenshot(std::string("r_letterbox 0\n") + layout.lines, layout.name);
            const image_t shown = client.screenshot("r_render 0");
            EXPECT_GT(ChangedPixels(hidden, shown, layout.where), 150) << layout.name;
        }
        EXPECT_EQ(client.quit(), 0);
    }
}

} // namespace
