// The status bar of the base game and its mission packs, and the compact HUD that is made of the same pieces.
#include "client/client.h"
#include "core/game_mode.h"
#include "presentation/hud/layouts.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/score_overlay.h"
#include "presentation/hud/scoreboard.h"
#include "presentation/screen/screen.h"
#include "server/cvars.h"

namespace {

// The limits are inclusive: a health of 25 is already red, 26 is not.
constexpr int LOW_HEALTH = 25, LOW_ARMOR = 25, LOW_AMMO = 10;

// Tamsk has its own places in STAT_ITEMS.
constexpr int TAMSK_FIRST_AMMO_BIT = 7, TAMSK_FIRST_ARMOR_BIT = 23, TAMSK_FIRST_EXTRA_AMMO_BIT = 26;

// An icon and, to its right, a number that turns red when it is low.
void DrawCounter(vec2_t at, cachepic_t* icon, int value, int low)
{
    sbar_panel.pic(at, icon);
    sbar_panel.number(at + vec2_t{24, 0}, value, value <= low ? hud_pics.red_digits : hud_pics.digits);
}

cachepic_t* ArmorIcon()
{
    return Sbar_LastHeld(hud_pics.armor, gamemode == GAME_TAMSK ? TAMSK_FIRST_ARMOR_BIT : FIRST_ARMOR_BIT);
}

cachepic_t* AmmoIcon()
{
    if (gamemode != GAME_TAMSK)
        return Sbar_FirstHeld(hud_pics.ammo, FIRST_AMMO_BIT);
    // The common ammo types are tried first, and the extra ones only when none of those is held.
    // The result can still be null.
    cachepic_t* icon = Sbar_FirstHeld(hud_pics.ammo, TAMSK_FIRST_AMMO_BIT);
    return icon ? icon : Sbar_FirstHeld(hud_pics.tamsk.ammo, TAMSK_FIRST_EXTRA_AMMO_BIT);
}

cachepic_t* Face()
{
    const uint32_t items = cl.stats[STAT_ITEMS];
    // The order decides which face wins: both powers together come before quad, and quad before
    // either power alone.
    if ((items & IT_INVISIBILITY) && (items & IT_INVULNERABILITY))
        return hud_pics.face_invisible_invulnerable;
    if (items & IT_QUAD)
        return hud_pics.face_quad;
    if (items & IT_INVISIBILITY)
        return hud_pics.face_invisible;
    if (items & IT_INVULNERABILITY)
        return hud_pics.face_invulnerable;
    const auto& faces = cl.time <= cl.faceanimtime ? hud_pics.pain_faces : hud_pics.faces;
    // One face for each 20 points: 39 gives face 1 and 100 would give 5, which is clamped to 4.
    // The clamp also covers health below zero and far above 100.
    return faces[Clamp(cl.stats[STAT_HEALTH] / 20, 0, 4)];
}

// In Tamsk's team modes the player's colours and frags take the place of the face.
bool DrawTeamBadge()
{
    // Can be null when the view entity has no score; the test below then returns false and
    // Sbar_DrawFace falls back to the ordinary face.
    const scoreboard_t* player = cl.score_of_entity(cl.view_entity);
    if (gamemode != GAME_TAMSK || Sbar_SinglePlayerGame() || teamplay.integer < 4 || teamplay.integer > 6 || !player)
        return false;

    sbar_panel.pic({112, 0}, hud_pics.tamsk.team_border);
    sbar_panel.player_colors({113, 3}, player->colors, 22, 9, 9);
    vec2_t at{113, 3};
    // Padded to three characters and cut to three: 5 becomes two spaces and a 5, and 1234 shows as
    // 123.
    for (char c : COM_FormatTemp("%3i", player->frags).substr(0, 3)) {
        if (ShirtOf(player->colors) == 0)
            sbar_panel.small_digit(at, c);
        else
            sbar_panel.glyph(at, c);
        at.x += 7;
    }
    return true;
}

void Sbar_DrawFace()
{
    if (!DrawTeamBadge())
        sbar_panel.pic({112, 0}, Face());
}

void DrawArmor()
{
    // Passed as both the value and the low limit, so that DrawCounter's value <= low picks the red
    // digits.
    constexpr int INVULNERABLE = 666;
    if (cl.stats[STAT_ITEMS] & IT_INVULNERABILITY)
        DrawCounter({0, 0}, hud_pics.disc, INVULNERABLE, INVULNERABLE);
    else
        DrawCounter({0, 0}, ArmorIcon(), cl.stats[STAT_ARMOR], LOW_ARMOR);
}

void DrawMainBar()
{
    // The backdrop goes first, as everything else is drawn over it.
    sbar_panel.backdrop({0, 0}, hud_pics.sbar);
    if (gamemode == GAME_SARNWICK) {
        if (cl.stats[STAT_ITEMS] & IT_KEY1)
            sbar_panel.pic({209, 3}, hud_pics.items[0]);
        if (cl.stats[STAT_ITEMS] & IT_KEY2)
            sbar_panel.pic({209, 12}, hud_pics.items[1]);
    }
    if (!Game_Has(GAMETRAIT_BARE_STATUS_BAR))
        DrawArmor();
    Sbar_DrawFace();
    // No icon is passed, because the face or team badge already stands at x 112; the number starts
    // 24 further on, at 136.
    DrawCounter({112, 0}, nullptr, cl.stats[STAT_HEALTH], LOW_HEALTH);
    DrawCounter({224, 0}, AmmoIcon(), cl.stats[STAT_AMMO], LOW_AMMO);
}

} // namespace

void Sbar_DrawBaseBar()
{
    // Set before any drawing, since the pieces below are placed relative to it: the bar is 320
    // wide and 24 high, at the bottom of the screen.
    sbar_panel.origin = {CenteredX(320), ScreenHeight() - 24};
    const bool bare = Game_Has(GAMETRAIT_BARE_STATUS_BAR);

    // More than 24 lines means there is room above the main bar for the inventory and the frags.
    if (sb_lines > 24 && !bare)
        Sbar_DrawInventoryBar();
    if (sb_lines > 24 && !Sbar_SinglePlayerGame() && gamemode != GAME_BRACKMIRE)
        Sbar_DrawFragsStrip();

    // Tested before sb_lines, so the scores of a dead player appear even when the status bar is
    // hidden. They replace the main bar.
    if (Sbar_ShowsDeathScores()) {
        sbar_panel.backdrop({0, 0}, bare ? nullptr : hud_pics.scorebar);
        return Sbar_DrawScores();
    }
    if (sb_lines == 0)
        return;

    DrawMainBar();
    // Skipped only when the game is single-player and its type is GAME_COOP.
    if (!Sbar_SinglePlayerGame() || cl.gametype != GAME_COOP) {
        // Just right of the 320-wide bar with a gap of 4, and 40 above its top: on a screen 480
        // high that is 456 - 40 = 416. GAME_BRACKMIRE has it in the screen's top left corner.
        Sbar_DrawMiniScoreboard(gamemode == GAME_BRACKMIRE ? vec2_t{0, 0} : sbar_panel.origin + vec2_t{324, -40});
        Sbar_DrawScoreRankAndTime(24);
    }
}

void Sbar_DrawCompactHud()
{
    // This game has a single set of digits; what the others draw in their red set, it draws tinted red.
    static constexpr vec3_t RED{1, 0, 0}, WHITE = vec3_t::all(1);
    // The caller decides what is low, unlike in DrawCounter, so the ammo count below can pass
    // false and stay white at any value.
    const auto draw_counter = [](vec2_t at, cachepic_t* icon, int value, bool low) {
        sbar_panel.pic(at, icon);
        sbar_panel.number(at + vec2_t{24, 0}, value, hud_pics.digits, 3, low ? RED : WHITE);
    };

    // Three counters of 24 each, stacked from the top as armor, health and ammo, make the 72.
    sbar_panel.origin = {0, ScreenHeight() - 72};
    if (Sbar_ShowsDeathScores())
        return Sbar_DrawScores();

    draw_counter({0, 0}, ArmorIcon(), cl.stats[STAT_ARMOR], cl.stats[STAT_ARMOR] <= LOW_ARMOR);
    draw_counter({0, 24}, hud_pics.health, cl.stats[STAT_HEALTH], cl.stats[STAT_HEALTH] <= LOW_HEALTH);
    draw_counter({0, 48}, AmmoIcon(), cl.stats[STAT_AMMO], false);
    // Drawn to the right of the ammo count, in red whatever its value, and left out at zero.
    if (cl.stats[STAT_SHELLS] != 0)
        sbar_panel.number({96, 48}, cl.stats[STAT_SHELLS], hud_pics.digits, 1, RED);
}
