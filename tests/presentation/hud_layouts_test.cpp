#include "client/client.h"
#include "client/connection.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "fs/images/palette.h"
#include "gl_support/renderer.h"
#include "net/transport/connection.h"
#include "presentation/hud/info_lines.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/ranking.h"
#include "presentation/hud/sbar.h"
#include "presentation/hud/score_overlay.h"
#include "presentation/hud/scoreboard.h"
#include "presentation/screen/screen.h"
#include "render/backend/mesh.h"
#include "render/draw/draw.h"
#include "render/modules.h"
#include "server/cvars.h"
#include "support/console.h"

#include <bit>
#include <functional>
#include <numeric>

using namespace test;

namespace {

constexpr color_t WHITE{255, 255, 255}, BLACK{0, 0, 0}, GREEN{0, 200, 0}, BLUE{0, 0, 200};

// The HUDs of the other games on a screen of 640 by 480 virtual pixels, one to a window pixel. The digit pictures are
// white, so that a cell shows the colour that the number is drawn in.
class HudLayouts : public renderer_test_t {
protected:
    HudLayouts()
    {
        if (!Cvar_FindVar("crosshair_size"))
            Sbar_Init();
        for (int digit = 0; digit < 10; digit++)
            write_image(COM_Format("gfx/num_%i.tga", digit), SolidImage(24, 24, WHITE));
        for (const char* clear : {"gfx/sbar.tga", "gfx/sbar_minimal.tga", "gfx/sbar_overlay.tga"})
            write_image(clear, SolidImage(640, 47, WHITE, 0));
        write_image("gfx/inv_weapon1.tga", SolidImage(32, 12, GREEN));
        write_image("gfx/sb_health.tga", SolidImage(24, 24, BLUE));
        write_image("gfx/hud_health.tga", SolidImage(24, 24, BLUE));
        write_image("gfx/hud/crosshair_right.tga", SolidImage(16, 40, WHITE));

        cl.stats = {};
        cl.draw_engine_sbar = true;
        cl.draw_crosshair = false;
        cl.is_local_game = true;
        cl.gametype = GAME_COOP;
        cl.intermission = INTERMISSION_NONE;
        cl.time = 100;
        sb_lines = 48;
    }

    ~HudLayouts() override { gamemode = GAME_NORMAL; }

    void open(gamemode_t mode)
    {
        start({.width = 640, .height = 480});
        gamemode = mode; // after the start, which takes the game from the command line
        R_ShutdownModules();
        R_StartModules();
        Cvar_SetValueQuick(vid_conwidth, 640);
        Cvar_SetValueQuick(vid_conheight, 480);
        R_Mesh_Start();
    }

    image_t draw(void (*what)() = Sbar_Draw)
    {
        Draw_Fill({0, 0}, {640, 480}, {0, 0, 0, 1});
        what();
        Draw_Finish();
        return screen();
    }

    // The pixels of the bottom info line that differ from that text drawn by hand.
    int differing_from_line(const std::string& text, const vec4_t& color, bool color_codes)
    {
        const auto picture = [this](const std::function<void()>& what) {
            Draw_Fill({0, 0}, {640, 480}, {0, 0, 0, 1});
            what();
            Draw_Finish();
            return screen();
        };
        const image_t shown = picture(Sbar_DrawInfoLines);
        const image_t by_hand = picture([&] {
            const text_style_t style{
                .size = {12, 12}, .font = FONT_INFOBAR, .color = color, .ignore_color_codes = !color_codes};
            const float width = Draw_StringWidth(text, style);
            Draw_Fill({640 - width, 468}, {width, 12}, Black(0.5f));
            Draw_String({640 - width, 468}, text, style);
        });
        int differing = 0;
        for (int y = 468; y < 480; y++)
            for (int x = 0; x < 640; x++)
                differing += !IsNear(shown.at(x, y), {by_hand.at(x, y).r, by_hand.at(x, y).g, by_hand.at(x, y).b});
        return differing;
    }

    // The middle of the digit cell of that size whose upper left corner is there.
    static bgra_t Cell(const image_t& picture, int x, int y, int size = 24)
    {
        return picture.at(x + size / 2, y + size / 2);
    }
};

TEST_F(HudLayouts, VaelixWideBarColoursItsNumbersAndShowsTheWeaponsAfterAChange)
{
    open(GAME_VAELIX);
    cl.stats[STAT_HEALTH] = 150;
    cl.stats[STAT_ARMOR] = 50;
    cl.stats[STAT_AMMO] = 5;
    cl.stats[STAT_ITEMS] = 1 << 0; // weapon slot 1
    cl.weapon_switch_time = 100;
    image_t picture = draw();
    save_picture("HudLayouts-vaelix-wide");

    // The bar's origin is (0, 433).
    EXPECT_TRUE(IsNear(Cell(picture, 82, 445), WHITE));                 // health above 100
    EXPECT_TRUE(IsNear(Cell(picture, 268 + 48, 445), {153, 178, 204})); // armour " 50"
    EXPECT_TRUE(IsNear(Cell(picture, 268, 445), BLACK));
    EXPECT_TRUE(IsNear(Cell(picture, 447 + 48, 445), {178, 0, 0}));                // low ammunition
    EXPECT_TRUE(IsNear(picture.at(640 - 124 + 60, 10 + 44 + 20), {0, 120, 0}, 4)); // an idle weapon, shaded

    cl.time = 100 + 1.6; // the row has faded out
    picture = draw();
    EXPECT_TRUE(IsNear(picture.at(640 - 124 + 60, 10 + 44 + 20), BLACK));

    cl.stats[STAT_ACTIVEWEAPON] = 12; // a weapon without ammunition
    picture = draw();
    EXPECT_TRUE(IsNear(Cell(picture, 447 + 48, 445), BLACK));

    // Low health blinks red in the second half of every second.
    cl.stats[STAT_HEALTH] = 20;
    for (const auto& [time, color] : {std::pair{100.7, color_t{178, 0, 0}}, std::pair{100.2, color_t{153, 178, 204}}}) {
        cl.time = time;
        EXPECT_TRUE(IsNear(Cell(draw(), 82 + 48, 445), color)) << time;
    }
}

TEST_F(HudLayouts, VaelixFlagsShowOnlyTheKeyWhenBothAreCarried)
{
    constexpr color_t RED{200, 0, 0}, YELLOW{200, 200, 0};
    write_image("gfx/sb_flag_red_carrying.tga", SolidImage(24, 24, RED));
    write_image("gfx/sb_flag_blue_carrying.tga", SolidImage(24, 24, BLUE));
    write_image("gfx/sb_key_carrying.tga", SolidImage(24, 24, YELLOW));
    open(GAME_VAELIX);
    cl.stats[STAT_HEALTH] = 100;
    // Two bits for each flag; the bar's top is at 433.
    const struct {
        int red, blue;
        color_t key, red_flag, blue_flag; // at 179, 117 and 177 above the bar: the key and the blue flag overlap
    } cases[] = {
        {3, 3, YELLOW, BLACK, BLACK},
        {3, 0, BLACK, RED, BLACK},
        {0, 3, BLACK, BLACK, BLUE},
    };
    for (const auto& c : cases) {
        cl.stats[STAT_ITEMS] = c.red << 15 | c.blue << 17;
        const image_t picture = draw();
        EXPECT_TRUE(IsNear(picture.at(22, 433 - 179 + 1), c.key)) << c.red << c.blue;
        EXPECT_TRUE(IsNear(picture.at(22, 433 - 117 + 12), c.red_flag)) << c.red << c.blue;
        EXPECT_TRUE(IsNear(picture.at(22, 433 - 177 + 23), c.blue_flag)) << c.red << c.blue;
    }
}

TEST_F(HudLayouts, VaelixDeathScoresStandOnTheScoreBar)
{
    write_image("gfx/scorebar.tga", SolidImage(640, 47, GREEN));
    open(GAME_VAELIX);
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_alpha_bg"), 1);
    cl.stats[STAT_HEALTH] = 0;
    const image_t picture = draw();
    // The bar's origin is (0, 433); the level summary is drawn higher up.
    EXPECT_TRUE(IsNear(picture.at(4, 433 + 40), GREEN));
    EXPECT_TRUE(IsNear(picture.at(636, 433 + 4), GREEN));
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_alpha_bg"), 0.4f);
}

TEST_F(HudLayouts, VaelixBareNumbersTakeTheColourOfTheirLevel)
{
    open(GAME_VAELIX);
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_hudselector"), 1);
    const struct {
        int health;
        color_t color;
    } cases[] = {
        {250, {0, 255, 0}}, {150, {51, 255, 51}}, {75, {153, 178, 204}}, {30, {255, 255, 51}}, {20, {178, 0, 0}},
    };
    for (const auto& c : cases) {
        cl.stats[STAT_HEALTH] = c.health;
        const image_t picture = draw();
        // The bar's origin is (160, 440); the health ends at 112 + 72, its icon beside it.
        EXPECT_TRUE(IsNear(Cell(picture, 160 + 112 + 48, 440), c.color, 3)) << c.health;
        EXPECT_TRUE(IsNear(Cell(picture, 160 + 184, 440), BLUE)) << c.health;
        EXPECT_TRUE(IsNear(Cell(picture, 160 + 48, 440), BLACK)) << c.health; // no armour, no number for it
    }
    save_picture("HudLayouts-vaelix-bare");

    // Long after a change of weapon the row is still there, dimmed.
    cl.stats[STAT_ITEMS] = 1 << 0;
    cl.weapon_switch_time = 0;
    const bgra_t weapon = draw().at(176 + 32 + 28, 474);
    EXPECT_GT(weapon.g, 20);
    EXPECT_LT(weapon.g, 120);
}

TEST_F(HudLayouts, TessarkGaugesFillFromTheirBase)
{
    open(GAME_TESSARK);
    // The 64 by 64 HUD is in the middle: the right gauge is 16 by 40 from (332, 220).
    const struct {
        int health, armor;
        std::vector<std::pair<int, color_t>> rows;
    } cases[] = {
        {300, 0, {{1, {77, 77, 77}}, {4, {255, 0, 0}}, {36, {255, 0, 0}}, {38, {77, 77, 77}}}},
        {150, 60, {{10, {77, 77, 77}}, {16, {0, 128, 255}}, {25, {255, 0, 0}}, {38, {77, 77, 77}}}},
        {250, 100, {{1, {77, 77, 77}}, {5, {0, 128, 255}}, {20, {255, 0, 0}}, {38, {77, 77, 77}}}}, // armour cut at 3
        {0, 0, {{20, {77, 77, 77}}}},
    };
    for (const auto& c : cases) {
        cl.stats[STAT_HEALTH] = c.health;
        cl.stats[STAT_ARMOR] = c.armor;
        const image_t picture = draw();
        for (const auto& [row, color] : c.rows)
            EXPECT_TRUE(IsNear(picture.at(340, 220 + row), color, 3)) << c.health << " row " << row;
    }
    save_picture("HudLayouts-tessark");
}

TEST_F(HudLayouts, CompactHudStacksArmourHealthAndAmmunition)
{
    open(GAME_DUSKMOOR);
    constexpr color_t RED{255, 0, 0};
    cl.stats[STAT_ARMOR] = 5;
    cl.stats[STAT_HEALTH] = 100;
    cl.stats[STAT_AMMO] = 7;
    cl.stats[STAT_SHELLS] = 13;
    image_t picture = draw();
    save_picture("HudLayouts-compact");
    EXPECT_TRUE(IsNear(Cell(picture, 24 + 48, 408), RED)); // low armour, in the one set of digits tinted
    EXPECT_TRUE(IsNear(Cell(picture, 24, 408), BLACK));
    EXPECT_TRUE(IsNear(Cell(picture, 0, 432), BLUE)); // the health icon
    EXPECT_TRUE(IsNear(Cell(picture, 24, 432), WHITE));
    EXPECT_TRUE(IsNear(Cell(picture, 24 + 48, 456), WHITE)); // low ammunition stays white
    EXPECT_TRUE(IsNear(Cell(picture, 96, 456), RED));        // the last digit of the shells, apart in red

    cl.stats[STAT_HEALTH] = 0; // dead: the scores in its place
    picture = draw();
    EXPECT_TRUE(IsNear(Cell(picture, 24, 432), BLACK));
}

// The base bar has our frags 24 pixels left of it, in every game but a cooperative one of our own.
TEST_F(HudLayouts, TheBaseBarShowsTheScoresBesideItInGamesAgainstOthers)
{
    open(GAME_NORMAL);
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_scorerank"), 1);
    cl.stats[STAT_HEALTH] = 100;
    std::vector<scoreboard_t> scores(1);
    scores[0].name = "p";
    scores[0].frags = 3;
    cl.scores = scores;
    cl.maxclients = 1;
    cl.player_entity = 1;
    const struct {
        bool local;
        int game;
        bool shown;
    } cases[] = {{false, GAME_COOP, true}, {true, GAME_DEATHMATCH, true}, {true, GAME_COOP, false}};
    for (const auto& c : cases) {
        cl.is_local_game = c.local;
        cl.gametype = c.game;
        const image_t picture = draw();
        // The bar begins at x 160; the frags' last big digit ends 24 pixels before it, above the clock.
        EXPECT_TRUE(IsNear(Cell(picture, 160 - 24 - 32, 436, 32), c.shown ? WHITE : BLACK)) << c.local << c.game;
        EXPECT_TRUE(IsNear(Cell(picture, 160 - 32, 436, 32), BLACK)) << c.local << c.game;
    }
    cl.scores = {};
    cl.maxclients = 0;
}

// Left of the bar: our rank, lead and frags above the clock. The overlay ends 300 pixels from the left.
class ScoreOverlay : public HudLayouts {
protected:
    ScoreOverlay()
    {
        open(GAME_NORMAL);
        sbar_panel.origin = {300, 456};
    }
    ~ScoreOverlay() override
    {
        cl.scores = {};
        cl.maxclients = 0;
    }

    static void Draw() { Sbar_DrawScoreRankAndTime(0); }
};

TEST_F(ScoreOverlay, TheClockCountsDownInWhiteThenYellowThenBlinks)
{
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_scorerank"), 0);
    constexpr color_t YELLOW{255, 255, 0}, RED{255, 0, 0};
    const struct {
        float limit;
        double time;
        std::optional<color_t> minutes, seconds; // of the last digit of each; none when nothing is drawn
    } cases[] = {
        {0, 75, WHITE, WHITE},            // 1:15 played
        {10, 300, WHITE, WHITE},          // 5:00 left
        {10, 360, YELLOW, YELLOW},        // 4:00 left
        {10, 540, YELLOW, YELLOW},        // 1:00 left
        {10, 595.3, std::nullopt, RED},   // 4.7 s left: the seconds alone, blinking
        {10, 595.2, std::nullopt, WHITE}, // 4.8 s left
        {10, 601, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        cl.stats[STAT_TIMELIMIT] = std::bit_cast<int>(c.limit);
        cl.time = c.time;
        const image_t picture = draw(Draw);
        EXPECT_TRUE(IsNear(Cell(picture, 300 - 36 - 12, 468, 12), c.minutes.value_or(BLACK))) << c.time;
        EXPECT_TRUE(IsNear(Cell(picture, 300 - 12, 468, 12), c.seconds.value_or(BLACK))) << c.time;
        EXPECT_TRUE(IsNear(Cell(picture, 300 - 24, 468, 12), c.seconds.value_or(BLACK))) << c.time; // 00, 04, 15
        EXPECT_TRUE(IsNear(Cell(picture, 300 - 36, 468, 12), BLACK)) << c.time; // no colon picture in this game
    }
}

TEST_F(ScoreOverlay, TheClocksColonIsDrawnWhenTheGameHasOne)
{
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_scorerank"), 0);
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_gametime"), 1);
    write_image("gfx/num_colon.tga", SolidImage(24, 24, WHITE));
    R_ShutdownModules();
    R_StartModules();
    cl.stats[STAT_TIMELIMIT] = 0;
    cl.time = 75;
    const image_t picture = draw(Draw);
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 36, 468, 12), WHITE));
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 48, 468, 12), WHITE)); // 1:15
}

// In a Vaelix team game our team's score stands big in its colour, the others small above it, red, blue, yellow and
// pink first whatever their scores, each in its pants colour at full brightness.
TEST_F(ScoreOverlay, VaelixTeamScoresStandInTeamOrderAndColours)
{
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_gametime"), 0);
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_scorerank"), 1);
    gamemode = GAME_VAELIX;
    Cvar_SetValueQuick(teamplay, 1);
    std::vector<scoreboard_t> scores(4);
    const std::pair<int, int> players[] = {{7, 0x14}, {12, 0x4C}, {3, 0x2D}, {0, 0x1C}}; // frags, colours
    for (size_t i = 0; i < scores.size(); i++) {
        scores[i].name = "p";
        scores[i].frags = players[i].first;
        scores[i].colors = players[i].second;
    }
    cl.scores = scores;
    cl.maxclients = int(scores.size());
    cl.player_entity = 1; // in red pants and a shirt of another colour
    const auto team_color = [](int pants) {
        const rgb_t rgb = palette_rgb_pants_scoreboard[pants];
        const int brightest = std::max({rgb.r, rgb.g, rgb.b});
        return color_t{uint8_t(rgb.r * 255 / brightest), uint8_t(rgb.g * 255 / brightest),
                       uint8_t(rgb.b * 255 / brightest)};
    };

    const image_t picture = draw(Draw);
    Cvar_SetValueQuick(teamplay, 0);
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 32, 436, 32), team_color(TEAM_RED), 3));    // our 7
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 64, 436, 32), BLACK));                      // a single digit
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 60, 424, 12), team_color(TEAM_BLUE), 3));   // 3, ending 48 to the left
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 24, 424, 12), team_color(TEAM_YELLOW), 3)); // 12, at the end
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 12, 424, 12), team_color(TEAM_YELLOW), 3));
    EXPECT_TRUE(IsNear(Cell(picture, 300 - 72, 424, 12), BLACK));
}

TEST_F(ScoreOverlay, RankAndLeadAgainstTheBestOtherPlayer)
{
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_gametime"), 0);
    constexpr color_t YELLOW{255, 255, 0}, RED{255, 0, 0};
    const struct {
        std::vector<int> frags; // by slot
        color_t rank, frags_color;
        int own_slot = 0;
    } cases[] = {
        {{3}, WHITE, WHITE},        // alone
        {{10, 17}, YELLOW, RED},    // rank 2, 7 behind
        {{10, 12, 17}, RED, RED},   // rank 3
        {{10, 12}, YELLOW, YELLOW}, // 2 behind
        {{10, 15}, YELLOW, YELLOW}, // 5 behind
        {{5, 5}, WHITE, WHITE},     // a tie goes to the lower slot
        {{5, 5}, YELLOW, WHITE, 1}, {{12, 4, 9}, WHITE, WHITE},
    };
    for (const auto& c : cases) {
        std::vector<scoreboard_t> scores(c.frags.size());
        for (size_t i = 0; i < scores.size(); i++) {
            scores[i].name = "p";
            scores[i].frags = c.frags[i];
        }
        cl.scores = scores;
        cl.maxclients = int(scores.size());
        cl.player_entity = c.own_slot + 1;
        const image_t picture = draw(Draw);
        EXPECT_TRUE(IsNear(Cell(picture, 300 - 12, 424, 12), c.rank)) << c.frags.size() << " " << c.frags.back();
        EXPECT_TRUE(IsNear(Cell(picture, 300 - 32, 436, 32), c.frags_color)) << c.frags.back();
    }
}

// The small list beside the bar: players by frags, slot n having colours n * 17, as many rows as asked for ending at
// the bottom, and our own row in the middle where there is room around it.
TEST_F(ScoreOverlay, TheMiniScoreboardShowsTheRowsAroundOurOwn)
{
    const struct {
        int players, own_slot, size;
        std::vector<int> rows; // the slots shown, from the top; the last row ends at the bottom
    } cases[] = {
        {10, 5, 3, {4, 5, 6}}, {10, 0, 3, {0, 1, 2}}, {10, 9, 3, {7, 8, 9}},
        {10, 9, 1, {9}},       {2, 1, 3, {0, 1}},     {10, 5, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<scoreboard_t> scores(c.players);
        for (int i = 0; i < c.players; i++) {
            scores[i].name = "p";
            scores[i].frags = 100 - i;
            scores[i].colors = i * 17;
        }
        cl.scores = scores;
        cl.maxclients = c.players;
        cl.player_entity = c.own_slot + 1;
        Cvar_SetValueQuick(*Cvar_FindVar("sbar_miniscoreboard_size"), float(c.size));
        const image_t picture = draw([] { Sbar_DrawMiniScoreboard({0, 0}); });

        // Each row has its colours in two bars from 72 pixels in: the shirt above, the pants below.
        const auto pants_at = [&](int top) {
            const bgra_t pixel = picture.at(72 + 4, top + 5); // under a space of the text
            for (int slot = 0; slot < c.players; slot++) {
                const rgb_t pants = palette_rgb_pants_scoreboard[slot];
                if (IsNear(pixel, {pants.r, pants.g, pants.b}))
                    return slot;
            }
            return -1;
        };
        std::vector<int> seen;
        for (int top = 480 - 8 * 4; top < 480; top += 8) {
            if (const int slot = pants_at(top); slot >= 0 || !seen.empty())
                seen.push_back(slot);
        }
        EXPECT_EQ(seen, c.rows) << c.players << " players, ours " << c.own_slot << ", size " << c.size;
    }
}

// In a Vaelix team game the team totals come first, then the players of our own team only; with room for two rows
// besides the totals, a gap and our own row.
TEST_F(ScoreOverlay, TheMiniScoreboardOfATeamGameKeepsToOurTeam)
{
    gamemode = GAME_VAELIX;
    Cvar_SetValueQuick(teamplay, 1);
    constexpr int RED = TEAM_RED, BLUE = TEAM_BLUE;
    const std::pair<int, int> players[] = {{10, 0x14}, {5, 0x24}, {1, 0x34}, {20, 0xDD}, {15, 0xDD}, {3, 0xDD}};
    std::vector<scoreboard_t> scores(std::size(players));
    for (size_t i = 0; i < scores.size(); i++) {
        scores[i].name = "p";
        scores[i].frags = players[i].first;
        scores[i].colors = players[i].second;
    }
    cl.scores = scores;
    cl.maxclients = int(scores.size());
    const struct {
        int size, own_slot; // slot 0 is the best of the red team, below all of the blue

        std::vector<std::pair<int, int>> rows; // shirt and pants from the top, -1 for none
    } cases[] = {
        {5, 0, {{BLUE, BLUE}, {RED, RED}, {1, RED}, {2, RED}, {3, RED}}},
        {5, 1, {{BLUE, BLUE}, {RED, RED}, {1, RED}, {2, RED}, {3, RED}}},
        {4, 1, {{BLUE, BLUE}, {RED, RED}, {-1, -1}, {2, RED}}},
    };
    for (const auto& c : cases) {
        cl.player_entity = c.own_slot + 1;
        Cvar_SetValueQuick(*Cvar_FindVar("sbar_miniscoreboard_size"), float(c.size));
        const image_t picture = draw([] { Sbar_DrawMiniScoreboard({0, 0}); });
        const auto color_at = [&](const player_colors_t& palette, int x, int y) {
            for (int color = 0; color < 16; color++) {
                if (IsNear(picture.at(x, y), {palette[color].r, palette[color].g, palette[color].b}))
                    return color;
            }
            return -1;
        };
        std::vector<std::pair<int, int>> seen;
        for (int top = 480 - 8 * c.size; top < 480; top += 8)
            seen.emplace_back(color_at(palette_rgb_shirt_scoreboard, 76, top + 2),
                              color_at(palette_rgb_pants_scoreboard, 76, top + 5));
        EXPECT_EQ(seen, c.rows) << c.size << " " << c.own_slot;
    }
    Cvar_SetValueQuick(teamplay, 0);
}

// A row of the full scoreboard begins with the ping, clamped to four digits, and the loss, clamped to two; with both 0
// it begins with blanks.
TEST_F(ScoreOverlay, ScoreRowsClampPingAndLoss)
{
    const struct {
        int ping, loss;
        const char* shown;
    } cases[] = {
        {12000, 0, "9999   0 "}, {0, 5, "   0   5 "}, {40, 150, "  40  99 "}, {-3, 0, "         "}, {0, 0, "         "},
    };
    std::vector<scoreboard_t> scores(1);
    scores[0].name = "p";
    cl.scores = scores;
    cl.maxclients = 1;
    cl.player_entity = 1;
    const float left = std::trunc((640 - 328 * draw_fonts[FONT_SBAR].maxcharwidth) / 2);
    static std::string expected;
    for (const auto& c : cases) {
        scores[0].ping = c.ping;
        scores[0].packetloss = c.loss;
        expected = c.shown;
        const image_t shown = draw(Sbar_DrawDeathmatchOverlay);
        const image_t by_hand = draw([] {
            const float x = std::trunc((640 - 328 * draw_fonts[FONT_SBAR].maxcharwidth) / 2);
            Draw_String({x, 48}, expected, {.font = FONT_SBAR});
        });
        int differing = 0;
        for (int y = 48; y < 56; y++)
            for (int x = int(left); x < int(left) + 72; x++)
                differing += !IsNear(shown.at(x, y), {by_hand.at(x, y).r, by_hand.at(x, y).g, by_hand.at(x, y).b});
        EXPECT_EQ(differing, 0) << c.ping << " " << c.loss;
    }
}

// The full scoreboard asks for pings every two seconds. An older server answers with a printed report, so while one
// is awaited the request is skipped, four times before it is sent again.
TEST_F(ScoreOverlay, TheScoreboardAsksForPingsWithoutCrowdingAnOldServer)
{
    const struct {
        protocolversion_t protocol;
        std::string_view command;
        int sent; // of twenty looks at the scoreboard, two and a half seconds apart
    } cases[] = {{PROTOCOL_KV7, "pings", 20}, {PROTOCOL_KV6, "ping", 4}};
    const double realtime = host_realtime;
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        cl.last_ping_request = 0;
        cl.ping_report_state = ping_report_t::requested; // and never answered
        for (int look = 0; look < 20; look++) {
            host_realtime = 100 + 2.5 * look;
            draw(Sbar_DrawDeathmatchOverlay);
            host_realtime += 1; // too soon for another
            draw(Sbar_DrawDeathmatchOverlay);
        }
        const std::string_view sent = AsText(cl_static.server_connection->message.bytes());
        const std::string request = char(clc_stringcmd) + std::string(c.command) + '\0';
        int requests = 0;
        for (size_t at = sent.find(request); at != sent.npos; at = sent.find(request, at + 1))
            requests++;
        EXPECT_EQ(requests, c.sent) << c.command;
        EXPECT_EQ(sent.size(), request.size() * requests) << c.command;
        NetConn_Close(cl_static.server_connection);
    }
    cl_static.protocol = PROTOCOL_KV7;
    cl.ping_report_state = ping_report_t::none;
    host_realtime = realtime;
}

// The level's line on the score bar: the map and the title, cut so that the time ends at the 39th column.
TEST_F(ScoreOverlay, TheLevelLineIsCutBeforeTheTime)
{
    // As long as a title can be, in 31 characters.
    std::string accented = "abcdefghijklmnopqrstuvw", accented_cut = ":" + accented;
    for (int i = 0; i < 8; i++) {
        accented += "\xC3\xA9";
        accented_cut += i < 7 ? "\xC3\xA9" : "";
    }
    // A word in a single-byte encoding is bytes that begin no character: they take no room, and the count goes on after
    // them.
    const std::string other_encoding = "\xD1\xF2\xEE\xEB\xE8\xF6\xE0", after(32, 'a');
    const std::string short_other = "W" + other_encoding + "W", long_other = other_encoding + after;
    const std::string short_other_shown = ":" + short_other,
                      long_other_cut = ":" + other_encoding + after.substr(0, 30);
    const struct {
        const char* title;
        double time;
        const char *level, *clock;
        const char* utf8_enable = "0";
    } cases[] = {
        {"Hall", 125, ":Hall", " 2:05"},
        {"Hall\nof echoes", 125, ":Hall", " 2:05"},
        {"The Very Long Hall of the Forgotten Echoes", 125, ":The Very Long Hall of the Forgot", " 2:05"},
        {"The Very Long Hall of the Forgotten Echoes", 6000, ":The Very Long Hall of the Forg", " 100:00"},
        // Counted in characters, and cut between them, when the text is UTF-8.
        {accented.c_str(), 6000, accented_cut.c_str(), " 100:00", "1"},
        {short_other.c_str(), 125, short_other_shown.c_str(), " 2:05", "1"},
        {long_other.c_str(), 6000, long_other_cut.c_str(), " 100:00", "1"},
    };
    static const char *level, *clock;
    sbar_panel.origin = {0, 433};
    for (const auto& c : cases) {
        test::Console(std::string("utf8_enable ") + c.utf8_enable);
        cl.levelname = c.title;
        cl.time = c.time;
        level = c.level;
        clock = c.clock;
        const image_t shown = draw(Sbar_DrawScores);
        const image_t by_hand = draw([] {
            Draw_String({8, 445}, level, {.font = FONT_SBAR});
            Draw_String({8 * (39.0f - float(strlen(clock))), 445}, clock, {.font = FONT_SBAR});
        });
        int differing = 0;
        for (int y = 445; y < 453; y++)
            for (int x = 0; x < 640; x++)
                differing += !IsNear(shown.at(x, y), {by_hand.at(x, y).r, by_hand.at(x, y).g, by_hand.at(x, y).b});
        EXPECT_EQ(differing, 0) << c.title << " " << c.time;
    }
    test::Console("utf8_enable 0");
    cl.levelname = "";
}

// The four best on the inventory bar, each in a box of its colours, ours between brackets.
TEST_F(ScoreOverlay, TheFragsStripShowsTheFourBest)
{
    std::vector<scoreboard_t> scores(5);
    for (int i = 0; i < 5; i++) {
        scores[i].name = "p";
        scores[i].frags = i; // the best last
        scores[i].colors = i * 17;
    }
    cl.scores = scores;
    cl.maxclients = 5;
    cl.view_entity = 3 + 1; // second best
    sbar_panel.origin = {0, 480};
    const image_t picture = draw(Sbar_DrawFragsStrip);
    save_picture("ScoreOverlay-frags-strip");

    const auto bracket_at = [&](int left) {
        for (int y = 456; y < 464; y++)
            for (int x = left + 6; x < left + 10; x++) // left of the colours
                if (!IsNear(picture.at(x, y), BLACK))
                    return true;
        return false;
    };
    for (int box = 0; box < 5; box++) {
        const int left = 184 + 32 * box, slot = 4 - box;
        const rgb_t pants = palette_rgb_pants_scoreboard[slot];
        const color_t color = box < 4 ? color_t{pants.r, pants.g, pants.b} : BLACK;
        EXPECT_TRUE(IsNear(picture.at(left + 24, 456 + 6), color)) << box;
        EXPECT_EQ(bracket_at(left), box == 1) << box;
    }
}

// The lines stand right-aligned on a half-dark band, from sbar_info_pos above the bottom up.
TEST_F(HudLayouts, InfoLinesStandAtTheBottomRight)
{
    open(GAME_NORMAL);
    const auto band_rows = [this] {
        Draw_Fill({0, 0}, {640, 480}, {1, 1, 1, 1});
        Sbar_DrawInfoLines();
        Draw_Finish();
        const image_t picture = screen();
        std::vector<int> rows;
        for (int y = 0; y < 480; y++) {
            if (picture.at(639, y).g < 200)
                rows.push_back(y);
        }
        return rows;
    };
    const auto rows_from = [](int top, int count) {
        std::vector<int> rows(count);
        std::iota(rows.begin(), rows.end(), top);
        return rows;
    };

    EXPECT_TRUE(band_rows().empty()); // nothing switched on, not even a band
    Cvar_SetValueQuick(*Cvar_FindVar("showdate"), 1);
    EXPECT_EQ(band_rows(), rows_from(468, 12));
    Cvar_SetValueQuick(*Cvar_FindVar("showsound"), 1);
    EXPECT_EQ(band_rows(), rows_from(456, 24));
    Cvar_SetValueQuick(*Cvar_FindVar("sbar_info_pos"), 48);
    EXPECT_EQ(band_rows(), rows_from(408, 24));
}

// Going 500 units a second, 300 of them along the ground. A unit of the world is an inch and a half, and an inch in
// Vaelix: 500 x 1.5 x 0.0254 x 3.6 is 68.6 km/h, and 500 x 0.0254 x 3600 / 1609.344 is 28.4 mph.
TEST_F(HudLayouts, SpeedsShowInTheChosenUnit)
{
    open(GAME_NORMAL);
    const struct {
        gamemode_t mode;
        int unit;
        const char* shown;
    } cases[] = {
        {GAME_NORMAL, 1, "500 (300) qu/s"}, {GAME_NORMAL, 2, "19 (11) m/s"},    {GAME_NORMAL, 3, "69 (41) km/h"},
        {GAME_NORMAL, 5, "37 (22) knots"},  {GAME_NORMAL, 6, "500 (300) qu/s"}, {GAME_VAELIX, 1, "500 (300) in/s"},
        {GAME_VAELIX, 4, "28 (17) mph"},
    };
    cl.movement_velocity = {300, 0, 400};
    for (const auto& c : cases) {
        gamemode = c.mode;
        Cvar_SetValueQuick(*Cvar_FindVar("showspeed"), float(c.unit));
        EXPECT_EQ(differing_from_line(c.shown, DRAW_WHITE, false), 0) << c.shown;
    }
    cl.movement_velocity = {};
    Cvar_SetValueQuick(*Cvar_FindVar("showspeed"), 0);
}

// The rate is measured once a second: below one frame a second it shows the seconds a frame takes, in red.
TEST_F(HudLayouts, TheFrameRateIsCountedOverASecond)
{
    open(GAME_NORMAL);
    const double realtime = host_realtime;
    Cvar_SetValueQuick(*Cvar_FindVar("showfps"), 1);

    host_realtime = 1000;
    Sbar_CountFrame();
    host_realtime = 1002; // one frame in two seconds
    Sbar_CountFrame();
    EXPECT_EQ(differing_from_line("   2 spf", DRAW_RED, false), 0);
    host_realtime = 1002.5; // a second after the measurement was due, not after it was made
    Sbar_CountFrame();
    EXPECT_EQ(differing_from_line("   2 fps", DRAW_WHITE, false), 0);

    host_realtime = 2000; // long after: the count begins again
    Sbar_CountFrame();
    host_realtime = 2000.5;
    for (int frame = 1; frame < 250; frame++)
        Sbar_CountFrame();
    host_realtime = 2001;
    Sbar_CountFrame();
    EXPECT_EQ(differing_from_line(" 250 fps", DRAW_WHITE, false), 0);
    Cvar_SetValueQuick(*Cvar_FindVar("showfps"), 2);
    EXPECT_EQ(differing_from_line("  4.000 mspf", DRAW_WHITE, false), 0);

    Cvar_SetValueQuick(*Cvar_FindVar("showfps"), 0);
    host_realtime = realtime;
}

// The top speed, on the bottom line below the speed, takes its unit from showspeed at -1; a new record is pale. 500
// units a second are 42.6 mph here.
TEST_F(HudLayouts, TheTopSpeedCanTakeTheUnitOfTheSpeed)
{
    open(GAME_NORMAL);
    Cvar_SetValueQuick(*Cvar_FindVar("showtopspeed"), -1);
    Cvar_SetValueQuick(*Cvar_FindVar("showspeed"), 4);
    cl.movement_velocity = {300, 0, 400};
    const int differing = differing_from_line("^xf8843^xf88 (^xf8826^xf88) mph", DRAW_WHITE, true);
    Cvar_SetValueQuick(*Cvar_FindVar("showtopspeed"), 0);
    Cvar_SetValueQuick(*Cvar_FindVar("showspeed"), 0);
    cl.movement_velocity = {};
    EXPECT_EQ(differing, 0);
}

// A line holds at most 31 characters, however fast the player goes.
TEST_F(HudLayouts, InfoLinesAreCutToTheirLength)
{
    open(GAME_NORMAL);
    Cvar_SetValueQuick(*Cvar_FindVar("showspeed"), 1);
    cl.movement_velocity = {1e20f, 0, 0};
    const std::string full = COM_Format("%.0f (%.0f) qu/s", 1e20, 1e20);
    ASSERT_GT(full.size(), 31u);
    const text_style_t style{.size = {12, 12}, .font = FONT_INFOBAR, .ignore_color_codes = true};
    const int left = 640 - int(Draw_StringWidth(std::string_view(full).substr(0, 31), style));

    Draw_Fill({0, 0}, {640, 480}, {1, 1, 1, 1});
    Sbar_DrawInfoLines();
    Draw_Finish();
    const image_t picture = screen();
    EXPECT_GT(picture.at(left - 1, 474).g, 200); // the band begins where 31 characters do
    EXPECT_LT(picture.at(left + 1, 474).g, 200);
    cl.movement_velocity = {};
    Cvar_SetValueQuick(*Cvar_FindVar("showspeed"), 0);
}

} // namespace
