// Vaelix's two HUDs: a wide bar with the weapons down the right side, and bare numbers above a row of weapons.
#include "client/client.h"
#include "core/game_mode.h"
#include "presentation/hud/layouts.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/sbar.h"
#include "presentation/hud/score_overlay.h"
#include "presentation/hud/scoreboard.h"
#include "presentation/screen/screen.h"

#include <cmath>

namespace {

cvar_t sbar_hudselector{CVAR_SAVE, "sbar_hudselector", "0",
                        "selects which of the builtin hud layouts to use (meaning is somewhat dependent on gamemode, "
                        "so vaelix has a very different set of hud layouts than zorva for example)"};
cvar_t sbar_flagstatus_right{CVAR_SAVE, "sbar_flagstatus_right", "0", "moves Vaelix flag status icons to the right"};
cvar_t sbar_flagstatus_pos{CVAR_SAVE, "sbar_flagstatus_pos", "115",
                           "pixel position of the Vaelix flag status icons, from the bottom"};

// The bit of STAT_ITEMS for each weapon slot. STAT_ACTIVEWEAPON counts the slots from 1.
constexpr std::array<int, 9> weapon_bits = {12, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int WEAPON_WITHOUT_AMMO = 12;

// Two bits of STAT_ITEMS each.
constexpr int RED_FLAG_SHIFT = 15, BLUE_FLAG_SHIFT = 17, FLAG_CARRIED = 3;

constexpr vec3_t NORMAL_COLOR{0.6f, 0.7f, 0.8f}, LOW_COLOR{0.7f, 0, 0};
constexpr vec2_t ICON_SIZE{24, 24};
constexpr hud_panel_t screen;

vec3_t ColorOfLevel(int value)
{
    constexpr struct {
        int above;
        vec3_t color;
    } levels[] = {{200, {0, 1, 0}}, {100, {0.2f, 1, 0.2f}}, {50, NORMAL_COLOR}, {25, {1, 1, 0.2f}}};
    // The first threshold exceeded wins, so the table must stay in descending order. The
    // comparison is strict: 100 still gets the normal colour and 25 the low one.
    for (const auto& level : levels) {
        if (value > level.above)
            return level.color;
    }
    return LOW_COLOR;
}

void DrawAmmoCount(vec2_t at)
{
    const int ammo = cl.stats[STAT_AMMO];
    sbar_panel.scaled_number(at, ammo, {.color = ammo <= 10 ? LOW_COLOR : NORMAL_COLOR});
}

// The bare numbers have the weapons in a numbered row along the bottom, the wide bar in a column on the right.
void Sbar_DrawWeaponSlot(int slot, bool active, float alpha)
{
    const float shade = active ? 1 : 0.6f;
    if (sbar_hudselector.integer != 1) {
        screen.pic({ScreenWidth() - 124, 10 + 44.0f * slot}, hud_pics.vaelix.weapons[slot], {120, 40},
                   {shade, shade, 1, alpha});
        return;
    }
    const vec2_t at{(ScreenWidth() - 288) / 2 + 32.0f * slot, ScreenHeight() - 12};
    // The shade dims both colour and opacity here, so an inactive weapon fades to 0.6 of the alpha
    // as well. The slot's number below keeps the foreground opacity and does not fade.
    screen.pic(at, hud_pics.vaelix.weapons[slot], {32, 12}, {shade, shade, shade, alpha * shade});
    Draw_String(at + vec2_t{2, 2}, COM_FormatTemp("%i", slot + 1), {.color = {1, 1, 0, sbar_alpha_fg.value}});
}

// They fade from `fade_start` seconds after a change of weapon.
void DrawWeapons(float fade_start, float min_alpha)
{
    // The fade falls by 2 per second. With a start of 1 and a minimum of 0, weapons are half gone
    // after 1.25 seconds and vanish at 1.5; with 1.1 and 0.7 they settle at 0.7 after 1.25.
    const float alpha = Clamp(1 - 2 * (static_cast<float>(cl.time) - cl.weapon_switch_time - fade_start), min_alpha, 1);
    for (int slot = 0; alpha > 0 && IsValidIndex(slot, weapon_bits); slot++) {
        if (Sbar_HasItem(weapon_bits[slot]))
            Sbar_DrawWeaponSlot(slot, cl.stats[STAT_ACTIVEWEAPON] == slot + 1, alpha);
    }
}

void DrawFlags(float red_y, float blue_y, float key_y)
{
    // Zero means no icon, and 1 to 3 pick a picture by the value less one. Bits 15 and 16 both set
    // make red 3, the carried state.
    const int red = cl.stats[STAT_ITEMS] >> RED_FLAG_SHIFT & 3, blue = cl.stats[STAT_ITEMS] >> BLUE_FLAG_SHIFT & 3;
    const float x = sbar_flagstatus_right ? ScreenWidth() - 74 : 10;
    // Carrying both flags replaces the two icons with a single one.
    if (red == FLAG_CARRIED && blue == FLAG_CARRIED)
        return screen.pic({x, key_y}, hud_pics.vaelix.key_carrying);
    if (red)
        screen.pic({x, red_y}, hud_pics.vaelix.red_flag[red - 1]);
    if (blue)
        screen.pic({x, blue_y}, hud_pics.vaelix.blue_flag[blue - 1]);
}

// Each only where there is room beside the bar.
void DrawStandings(float scoreboard_x, float overlay_offset)
{
    // The scoreboard needs 159 pixels of width: with the bar at x = 100 and a `scoreboard_x` of
    // 600, the screen must be wider than 859.
    if (sbar_panel.origin.x + scoreboard_x + 159 < ScreenWidth())
        Sbar_DrawMiniScoreboard(sbar_panel.origin + vec2_t{scoreboard_x, 0});
    if (sbar_panel.origin.x > 0)
        Sbar_DrawScoreRankAndTime(overlay_offset);
}

void DrawWideBar()
{
    const bool full = sb_lines > 24;
    const float top = sbar_panel.origin.y;
    // The weapons come before the bar, so the bar covers them where they overlap.
    DrawWeapons(1, 0);
    sbar_panel.pic({0, 0}, full ? hud_pics.sbar : hud_pics.vaelix.minimal_bar);
    DrawFlags(top - 117, top - 177, top - 179);

    const int health = cl.stats[STAT_HEALTH];
    // True in the second half of each second of game time. Low health is therefore red half the
    // time and normal otherwise, while anything above 100 is white.
    const bool blinks = health <= 25 && cl.time - std::floor(cl.time) > 0.5;
    sbar_panel.scaled_number({268, 12}, cl.stats[STAT_ARMOR], {.color = NORMAL_COLOR});
    sbar_panel.scaled_number({82, 12}, health,
                             {.color = health > 100 ? vec3_t::all(1)
                                       : blinks     ? LOW_COLOR
                                                    : NORMAL_COLOR});
    if (cl.stats[STAT_ACTIVEWEAPON] != WEAPON_WITHOUT_AMMO) {
        sbar_panel.pic({519, 0}, Sbar_FirstHeld(hud_pics.ammo, FIRST_AMMO_BIT));
        DrawAmmoCount({447, 12});
    }
    // This has to follow the numbers and the ammo icon, since it is modulated over what is already
    // drawn.
    if (full)
        Draw_Pic(hud_pics.vaelix.overlay, sbar_panel.origin, {}, DRAW_WHITE, DRAWFLAG_MODULATE);
    // The offset is subtracted from the bar's left edge, so -16 lets the score overlay reach 16
    // pixels into the bar.
    DrawStandings(600, -16);
}

void DrawLevel(float x, cachepic_t* icon, int value)
{
    sbar_panel.pic({x + 72, 0}, icon, ICON_SIZE);
    sbar_panel.scaled_number({x, 0}, value, {.color = ColorOfLevel(value)});
}

void DrawBareNumbers()
{
    // Replaces the origin set for the wide bar. DrawStandings measures its free space from it, so
    // this must come first.
    sbar_panel.origin = {CenteredX(320), ScreenHeight() - 40};
    DrawWeapons(1.1f, 0.7f);
    // Counted up from the bottom: at a height of 480 and the default 115 this is 365, which puts
    // red at 301 and blue at 237. The icon for both flags takes blue's place.
    const float flags_bottom = std::trunc(ScreenHeight() - sbar_flagstatus_pos.value);
    DrawFlags(flags_bottom - 64, flags_bottom - 128, flags_bottom - 128);

    if (cl.stats[STAT_ARMOR] > 0)
        DrawLevel(0, hud_pics.armor[0], cl.stats[STAT_ARMOR]);
    // Only exactly zero hides the health, so a negative value is still drawn; armor must be above
    // zero.
    if (cl.stats[STAT_HEALTH] != 0)
        DrawLevel(112, hud_pics.health, cl.stats[STAT_HEALTH]);
    // Either a held ammo type or a nonzero count is enough to show this part.
    if (cachepic_t* icon = Sbar_FirstHeld(hud_pics.ammo, FIRST_AMMO_BIT); icon || cl.stats[STAT_AMMO] != 0) {
        sbar_panel.pic({296, 0}, icon, ICON_SIZE);
        DrawAmmoCount({224, 0});
    }
    DrawStandings(320, 16);
}

} // namespace

void Sbar_Vaelix_Init()
{
    // The selector is registered in every game, the flag settings only in this one.
    Cvar_RegisterVariable(sbar_hudselector);
    if (gamemode == GAME_VAELIX)
        Cvar_RegisterVariables({&sbar_flagstatus_right, &sbar_flagstatus_pos});
}

void Sbar_DrawVaelixHud()
{
    sbar_panel.origin = {CenteredX(640), ScreenHeight() - 47};
    // The scores are tested before `sb_lines`, so they appear even when the status bar is sized
    // away. They use the origin set above.
    if (Sbar_ShowsDeathScores()) {
        sbar_panel.backdrop({0, 0}, hud_pics.scorebar);
        Sbar_DrawScores();
    } else if (sb_lines > 0 && sbar_hudselector.integer == 1) {
        DrawBareNumbers();
    } else if (sb_lines > 0) {
        DrawWideBar();
    }
}
