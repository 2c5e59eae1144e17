#include "client/client.h"
#include "client/cvars.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "fs/images/load.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/pictures.h"
#include "render/modules.h"
#include "support/paths.h"

#include "gl_support/chamber.h"
#include "presentation/hud/sbar.h"
#include "presentation/hud/scoreboard.h"
#include "presentation/screen/screen.h"
#include "presentation/view/view.h"
#include "render/backend/mesh.h"
#include "render/draw/draw.h"
#include "render/draw/picture.h"
#include <filesystem>
#include <functional>

using namespace test;

namespace {

// Each digit picture is a tile of its own colour: green for the ordinary set, red for the other.
constexpr color_t DigitColor(int digit, bool red)
{
    return red ? color_t{40 + 20 * digit, 0, 0} : color_t{0, 40 + 20 * digit, 0};
}
constexpr color_t MINUS{0, 0, 200}, RED_MINUS{200, 0, 200}, DISC{200, 200, 0};

// The base game's bar on a screen of 320 by 240 virtual pixels, one to a window pixel.
class StatusBar : public renderer_test_t {
protected:
    StatusBar()
    {
        [[maybe_unused]] static const bool once = (Sbar_Init(), true);
        for (int digit = 0; digit < 10; digit++) {
            write_image(COM_Format("gfx/num_%i.tga", digit), SolidImage(24, 24, DigitColor(digit, false)));
            write_image(COM_Format("gfx/anum_%i.tga", digit), SolidImage(24, 24, DigitColor(digit, true)));
        }
        write_image("gfx/num_minus.tga", SolidImage(24, 24, MINUS));
        write_image("gfx/anum_minus.tga", SolidImage(24, 24, RED_MINUS));
        write_image("gfx/disc.tga", SolidImage(24, 24, DISC));
        write_image("gfx/sbar.tga", SolidImage(320, 24, BLACK, 0));
        write_image("gfx/crosshair1.tga", SolidImage(8, 8, WHITE));
        start({.width = 320, .height = 240});
        Cvar_SetValueQuick(vid_conwidth, 320);
        Cvar_SetValueQuick(vid_conheight, 240);
        R_Mesh_Start();

        cl.stats = {};
        cl.draw_engine_sbar = cl.draw_crosshair = true;
        cl.is_local_game = true;
        cl.gametype = GAME_COOP;
        cl.intermission = INTERMISSION_NONE;
        sb_lines = 24;
    }

    image_t draw()
    {
        Draw_Fill({0, 0}, {320, 240}, {0, 0, 0, 1});
        Sbar_Draw();
        Draw_Finish();
        return screen();
    }

    // The colour in the middle of the 24-pixel cell whose left edge is `x` on the bar.
    static bgra_t Cell(const image_t& picture, int x) { return picture.at(x + 12, 240 - 12); }
};

TEST_F(StatusBar, NumbersKeepTheirLastDigitsAndTurnRedWhenLow)
{
    constexpr int NONE = -1, MINUS_SIGN = 10;
    const struct {
        int health, armor;
        uint32_t items;
        std::array<int, 3> health_digits, armor_digits;
        bool red_health, red_armor;
    } cases[] = {
        {1234, 100, 0, {2, 3, 4}, {1, 0, 0}, false, false},
        {7, 25, 0, {NONE, NONE, 7}, {NONE, 2, 5}, true, true},
        {0, -3, 0, {NONE, NONE, 0}, {NONE, MINUS_SIGN, 3}, true, true},
        {26, 5, IT_INVULNERABILITY, {NONE, 2, 6}, {6, 6, 6}, false, true},
    };
    Cvar_SetValueQuick(*Cvar_FindVar("cl_deathscoreboard"), 0);
    for (const auto& c : cases) {
        cl.stats[STAT_HEALTH] = c.health;
        cl.stats[STAT_ARMOR] = c.armor;
        cl.stats[STAT_ITEMS] = int(c.items);
        const image_t picture = draw();
        auto expect_digits = [&](int left, const std::array<int, 3>& digits, bool red) {
            for (int i = 0; i < 3; i++) {
                const int d = digits[i];
                const color_t want = d == NONE         ? BLACK
                                     : d == MINUS_SIGN ? (red ? RED_MINUS : MINUS)
                                                       : DigitColor(d, red);
                EXPECT_TRUE(IsNear(Cell(picture, left + 24 * i), want)) << c.health << " " << c.armor << " " << i;
            }
        };
        expect_digits(136, c.health_digits, c.red_health);
        expect_digits(24, c.armor_digits, c.red_armor);
        EXPECT_EQ(IsNear(Cell(picture, 0), DISC), bool(c.items & IT_INVULNERABILITY)) << c.armor;
    }
    // The ammunition is low at 10.
    for (const auto& [ammo, red] : {std::pair{10, true}, std::pair{11, false}}) {
        cl.stats[STAT_AMMO] = ammo;
        EXPECT_TRUE(IsNear(Cell(draw(), 248 + 48), DigitColor(ammo % 10, red))) << ammo;
    }
}

// A face for each fifth of a hundred health, in pain for a moment after a hit; a power-up's face before all of them,
// invisibility and invulnerability together having one of their own.
TEST_F(StatusBar, TheFaceFollowsHealthPainAndPowerUps)
{
    const char* names[] = {"face5",   "face4",   "face3",   "face2",     "face1",      "face_p5",     "face_p4",
                           "face_p3", "face_p2", "face_p1", "face_quad", "face_invis", "face_invul2", "face_inv2"};
    const auto look = [](int picture) { return color_t{uint8_t(20 + 16 * picture), 100, 200}; };
    for (int picture = 0; picture < std::ssize(names); picture++)
        write_image(COM_Format("gfx/%s.tga", names[picture]), SolidImage(24, 24, look(picture)));
    R_ShutdownModules();
    R_StartModules();

    const struct {
        int health;
        bool in_pain;
        uint32_t items;
        int picture;
    } cases[] = {
        {1, false, 0, 0},
        {19, false, 0, 0},
        {20, false, 0, 1},
        {39, false, 0, 1},
        {40, false, 0, 2},
        {80, false, 0, 4},
        {250, false, 0, 4},
        {25, true, 0, 6},
        {100, true, 0, 9},
        {50, true, IT_QUAD, 10},
        {50, false, IT_INVISIBILITY, 11},
        {50, false, IT_INVULNERABILITY, 12},
        {50, false, IT_INVULNERABILITY | IT_QUAD, 10},
        {50, false, IT_INVISIBILITY | IT_INVULNERABILITY | IT_QUAD, 13},
    };
    cl.time = 10;
    for (const auto& c : cases) {
        cl.stats[STAT_HEALTH] = c.health;
        cl.stats[STAT_ITEMS] = int(c.items);
        cl.faceanimtime = c.in_pain ? 10.2f : 9.8f;
        EXPECT_TRUE(IsNear(Cell(draw(), 112), look(c.picture))) << c.health << " " << c.in_pain << " " << c.items;
    }
    cl.faceanimtime = 0;
}

TEST_F(StatusBar, TheCrosshairStaysCentredAtAnySizeAndOutlivesTheBar)
{
    Cvar_SetValueQuick(crosshair, 1);
    Cvar_SetValueQuick(*Cvar_FindVar("crosshair_size"), 2);
    sb_lines = 0;
    cl.stats[STAT_HEALTH] = 100;
    const image_t picture = draw();
    EXPECT_TRUE(IsNear(picture.at(160, 120), {255, 0, 0}));
    EXPECT_TRUE(IsNear(picture.at(160 - 7, 120 + 7), {255, 0, 0}));
    EXPECT_TRUE(IsNear(picture.at(160 - 9, 120), BLACK));
    EXPECT_TRUE(IsNear(picture.at(160 + 9, 120), BLACK));
    EXPECT_TRUE(IsNear(Cell(picture, 184), BLACK)); // no bar at all
}

// The bar holds its pictures from one start of the renderer to the next, those that do not exist too.
TEST_F(StatusBar, KeepsItsPicturesWhileAServerNamesThousandsThatDoNotExist)
{
    for (int i = 0; i < 3000; i++) {
        if (i % 100 == 0) {
            host_realtime += 1;
            Draw_FreeUnusedPics();
        }
        Draw_CachePic(COM_FormatTemp("gfx/made_up/%i", i), PIC_AUTOLOAD);
    }
    EXPECT_EQ(hud_pics.armor[0]->name, "gfx/sb_armor1");
    EXPECT_EQ(hud_pics.items[5]->name, "gfx/sb_quad");
    EXPECT_EQ(hud_pics.disc->name, "gfx/disc");
}

// The finale and ranking pictures are held, and placed by their size: one that a script freed is read again first.
TEST_F(StatusBar, AHeldPictureThatWasFreedIsCentredInItsOwnSize)
{
    constexpr color_t LOOK{0, 0, 250};
    const struct {
        const char* name;
        int y;
        std::function<void()> draw;
    } cases[] = {
        {"finale", 16, [] { cl.intermission = INTERMISSION_FINALE, Sbar_Draw(); }},
        {"ranking", 8, [] { Sbar_DrawDeathmatchOverlay(); }},
    };
    for (const auto& c : cases) {
        write_image(COM_Format("gfx/%s.tga", c.name), SolidImage(64, 8, LOOK));
        Draw_FreePic(COM_FormatTemp("gfx/%s", c.name));
        Draw_Fill({0, 0}, {320, 240}, {0, 0, 0, 1});
        c.draw();
        Draw_Finish();
        const image_t picture = screen();
        EXPECT_TRUE(IsNear(picture.at(130, c.y + 4), LOOK)) << c.name; // from x 128
        EXPECT_TRUE(IsNear(picture.at(200, c.y + 4), BLACK)) << c.name;
    }
}

// A weapon picked up runs twice through its five flashes in its first second, then shows whether it is in hand.
TEST_F(StatusBar, ANewWeaponFlashesThenRests)
{
    const color_t looks[] = {{10, 10, 10}, {250, 250, 250}, {200, 0, 0},  {0, 200, 0},
                             {0, 0, 200},  {200, 200, 0},   {0, 200, 200}};
    write_image("gfx/inv_shotgun.tga", SolidImage(24, 16, looks[0]));
    write_image("gfx/inv2_shotgun.tga", SolidImage(24, 16, looks[1]));
    for (int flash = 1; flash <= 5; flash++)
        write_image(COM_Format("gfx/inva%i_shotgun.tga", flash), SolidImage(24, 16, looks[flash + 1]));
    write_image("gfx/ibar.tga", SolidImage(320, 24, BLACK, 0));
    R_ShutdownModules();
    R_StartModules();
    Cvar_SetValueQuick(sbar_alpha_bg, 1);
    sb_lines = 48;
    cl.stats[STAT_HEALTH] = 100;
    cl.stats[STAT_ITEMS] = 1;
    cl.item_pickup_time = {};
    cl.item_pickup_time[0] = 10;

    const struct {
        double time;
        int active_weapon, look;
    } cases[] = {
        {9.5, 0, 2}, // picked up in the future: the first flash
        {10.05, 0, 2}, {10.15, 0, 3}, {10.25, 0, 4}, {10.35, 0, 5}, {10.45, 0, 6},
        {10.55, 0, 2}, {10.95, 0, 6}, {11.05, 0, 0}, {11.05, 1, 1},
    };
    for (const auto& c : cases) {
        cl.time = c.time;
        cl.stats[STAT_ACTIVEWEAPON] = c.active_weapon;
        EXPECT_TRUE(IsNear(draw().at(12, 240 - 24 - 8), looks[c.look])) << c.time;
    }
    Cvar_SetValueQuick(sbar_alpha_bg, 0.4f);
}

TEST_F(StatusBar, WhileDeadTheScoresTakeThePlaceOfTheBar)
{
    sb_lines = 24;
    cl.stats[STAT_HEALTH] = 0;
    const image_t picture = draw();
    EXPECT_TRUE(IsNear(Cell(picture, 136 + 48), BLACK)); // no red 0 for the health
    EXPECT_TRUE(IsNear(Cell(picture, 24 + 48), BLACK));
}

// On a screen smaller than the panel, half the room left over is rounded down, not towards zero: with 161 by 91
// virtual pixels the panel's corner is at (-80, -55), so the minutes' digit at (208, 64) of it covers x 128 to 152 and
// y 9 to 33, a window pixel being 161 / 320 by 91 / 240 of one.
TEST_F(StatusBar, TheIntermissionPanelOnASmallScreenRoundsItsPlaceDown)
{
    Cvar_SetValueQuick(vid_conwidth, 161);
    Cvar_SetValueQuick(vid_conheight, 91);
    cl.intermission = INTERMISSION_SCORES;
    cl.completed_time = 125;
    const image_t picture = draw();
    const struct {
        int x, y;
        color_t color;
    } cases[] = {
        {255, 55, DigitColor(2, false)}, // at x 128.6
        {303, 55, BLACK},                // at x 152.7
        {280, 24, DigitColor(2, false)}, // at y 9.3
        {280, 88, BLACK},                // at y 33.6
    };
    for (const auto& c : cases)
        EXPECT_TRUE(IsNear(picture.at(c.x, c.y), c.color)) << c.x << " " << c.y;
}

// Only Vaelix's own intermission screen hides the cursor; the scores held up, or a HUD of the client program, do not.
TEST_F(StatusBar, TheCursorGivesWayOnlyToVaelixsIntermission)
{
    constexpr color_t CURSOR{0, 200, 200};
    write_image("gfx/velkorcursor001.tga", SolidImage(8, 8, CURSOR));
    Cvar_SetValueQuick(cl_velkorcursor, 1);
    cl.current_move.cursor_screen = {-1, -1, 0}; // the top left corner
    cl.stats[STAT_HEALTH] = 100;
    const struct {
        gamemode_t mode;
        intermission_t intermission;
        bool engine_sbar, scores_held;
        bool cursor;
    } cases[] = {
        {GAME_NORMAL, INTERMISSION_SCORES, true, false, true},  {GAME_VAELIX, INTERMISSION_NONE, true, false, true},
        {GAME_VAELIX, INTERMISSION_SCORES, true, false, false}, {GAME_VAELIX, INTERMISSION_SCORES, false, false, true},
        {GAME_VAELIX, INTERMISSION_SCORES, true, true, true},
    };
    for (const auto& c : cases) {
        gamemode = c.mode;
        R_ShutdownModules();
        R_StartModules();
        cl.intermission = c.intermission;
        cl.draw_engine_sbar = c.engine_sbar;
        sbar_showscores = c.scores_held;
        EXPECT_EQ(IsNear(draw().at(4, 4), CURSOR), c.cursor)
            << int(c.mode) << " " << int(c.intermission) << c.engine_sbar << c.scores_held;
    }
    gamemode = GAME_NORMAL;
    R_ShutdownModules();
    R_StartModules();
    sbar_showscores = false;
    Cvar_SetValueQuick(cl_velkorcursor, 0);
}

// The sample game's own pictures, with a player well armed.
class SampleStatusBar : public StatusBar {
protected:
    SampleStatusBar()
    {
        for (const auto& entry : std::filesystem::directory_iterator(BuildPath("sample/ky1/gfx")))
            std::filesystem::copy_file(entry.path(), game / ("gfx/" + entry.path().filename().string()),
                                       std::filesystem::copy_options::overwrite_existing);
        R_ShutdownModules(); // to take up the new pictures
        R_StartModules();
        sb_lines = 48;
        cl.stats[STAT_HEALTH] = 87;
        cl.stats[STAT_ARMOR] = 150;
        cl.stats[STAT_AMMO] = cl.stats[STAT_SHELLS] = 25;
        cl.stats[STAT_ROCKETS] = 4;
        cl.stats[STAT_ACTIVEWEAPON] = 1;
        cl.stats[STAT_ITEMS] = 1 | (1 << 5) | (1 << FIRST_AMMO_BIT) | (1 << FIRST_ARMOR_BIT) | (1 << FIRST_ITEM_BIT);
        cl.item_pickup_time = {};
        cl.time = 10;
    }

    static bgra_t Middle(const std::string& picture)
    {
        const std::optional<image_t> image = Image_LoadPixelsBGRA("gfx/" + picture);
        return image ? image->at(image->width / 2, image->height / 2) : bgra_t{};
    }
};

TEST_F(SampleStatusBar, ShowsTheNumbersWithTheGamesDigits)
{
    const image_t picture = draw();
    save_picture("SampleStatusBar-bar");
    const auto near = [](bgra_t seen, bgra_t wanted) { return IsNear(seen, {wanted.r, wanted.g, wanted.b}, 24); };
    EXPECT_TRUE(near(Cell(picture, 160), Middle("num_8")));
    EXPECT_TRUE(near(Cell(picture, 184), Middle("num_7")));
    EXPECT_TRUE(near(Cell(picture, 24), Middle("num_1")));
    EXPECT_TRUE(near(Cell(picture, 296), Middle("num_5")));
}

TEST_F(SampleStatusBar, TheIntermissionAndTheScoresInTheirPlaces)
{
    cl.intermission = INTERMISSION_SCORES;
    cl.completed_time = 125;
    cl.stats[STAT_SECRETS] = 1;
    cl.stats[STAT_TOTALSECRETS] = 3;
    cl.stats[STAT_MONSTERS] = 12;
    image_t picture = draw();
    save_picture("SampleStatusBar-intermission");
    const auto near = [](bgra_t seen, bgra_t wanted) { return IsNear(seen, {wanted.r, wanted.g, wanted.b}, 24); };
    // The panel is 320 by 200 in the middle of the screen: minutes 2, seconds 05.
    EXPECT_TRUE(near(picture.at(208 + 12, 20 + 64 + 12), Middle("num_2")));
    EXPECT_TRUE(near(picture.at(266 + 12, 20 + 64 + 12), Middle("num_5")));
    EXPECT_TRUE(near(picture.at(288 + 12, 20 + 104 + 12), Middle("num_3")));      // of 3 secrets
    EXPECT_TRUE(near(picture.at(240 + 48 + 12, 20 + 144 + 12), Middle("num_2"))); // 12 monsters, no total

    std::array<scoreboard_t, 4> players;
    const std::pair<const char*, int> who[] = {{"Ash", 3}, {"Birch", 12}, {"Cedar", -1}, {"", 0}};
    for (size_t i = 0; i < players.size(); i++) {
        players[i].name = who[i].first;
        players[i].frags = who[i].second;
        players[i].colors = int(i) * 0x11 + 0x20;
    }
    cl.scores = players;
    cl.maxclients = int(players.size());
    cl.player_entity = 1;
    cl.intermission = INTERMISSION_NONE;
    cl.is_local_game = false;
    cl.gametype = GAME_DEATHMATCH;
    picture = draw();
    save_picture("SampleStatusBar-deathmatch");
    sbar_showscores = true;
    picture = draw();
    save_picture("SampleStatusBar-scores");
    sbar_showscores = false;
    const std::optional<image_t> ranking = Image_LoadPixelsBGRA("gfx/ranking");
    ASSERT_TRUE(ranking);
    EXPECT_TRUE(near(picture.at(160, 8 + ranking->height / 2), Middle("ranking")));
    cl.scores = {};
    cl.maxclients = 0;
}

// A demo plays back with no server in this process, so the recorded slot count alone says whether the scores show.
TEST(ScoreboardGameKind, ADemoOfOneSlotIsSinglePlayer)
{
    struct game_case_t {
        bool local, demo;
        int slots;
        bool single;
    };
    const game_case_t cases[] = {
        {true, false, 1, true},   // a live single-player game
        {false, true, 1, true},   // its demo
        {false, true, 8, false},  // a demo of a network game
        {false, false, 1, false}, // connected to another machine's server
    };
    for (const game_case_t& c : cases) {
        cl.is_local_game = c.local;
        cl_static.demo_playing = c.demo;
        cl.maxclients = c.slots;
        EXPECT_EQ(Sbar_SinglePlayerGame(), c.single) << c.local << c.demo << c.slots;
    }
    cl.is_local_game = cl_static.demo_playing = false;
    cl.maxclients = 0;
}

} // namespace
