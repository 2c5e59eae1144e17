/*
 * Decides what goes on screen over the view: scores, level summary, finale or the running game's
 * HUD, then the crosshair and the cursor. Sbar_Draw is the entry for that and leaves the choice to
 * DrawHud. Sbar_Init registers the commands and variables of the whole HUD and hands Sbar_Start to
 * the renderer, which has to load the pictures before the layouts can show them. The console
 * commands only switch sbar_showscores, which DrawHud reads at the next drawing.
 */
#include "presentation/hud/sbar.h"

#include "client/client.h"
#include "client/cvars.h"
#include "core/cmd.h"
#include "core/game_mode.h"
#include "presentation/hud/info_lines.h"
#include "presentation/hud/layouts.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/score_overlay.h"
#include "presentation/hud/scoreboard.h"
#include "presentation/screen/screen.h"
#include "presentation/view/view.h"
#include "progs/client/program.h"
#include "render/modules.h"

#include <cmath>

bool sbar_showscores;

cvar_t sbar_alpha_bg{CVAR_SAVE, "sbar_alpha_bg", "0.4", "opacity value of the statusbar background image"};
cvar_t sbar_alpha_fg{CVAR_SAVE, "sbar_alpha_fg", "1", "opacity value of the statusbar weapon/item icons and numbers"};

namespace {

cvar_t cl_deathscoreboard{0, "cl_deathscoreboard", "1", "shows scoreboard (+showscores) while dead"};
cvar_t crosshair_color_red{CVAR_SAVE, "crosshair_color_red", "1", "customizable crosshair color"};
cvar_t crosshair_color_green{CVAR_SAVE, "crosshair_color_green", "0", "customizable crosshair color"};
cvar_t crosshair_color_blue{CVAR_SAVE, "crosshair_color_blue", "0", "customizable crosshair color"};
cvar_t crosshair_color_alpha{CVAR_SAVE, "crosshair_color_alpha", "1", "how opaque the crosshair should be"};
cvar_t crosshair_size{CVAR_SAVE, "crosshair_size", "1", "adjusts size of the crosshair on the screen"};

void Sbar_ShowScores_f()
{
    // std::exchange returns the old state, so the client program hears of it only when the scores
    // weren't already showing.
    if (!std::exchange(sbar_showscores, true))
        CL_VM_UpdateShowingScoresState(true);
}

void Sbar_HideScores_f()
{
    sbar_showscores = false;
    CL_VM_UpdateShowingScoresState(false);
}

// With a total, 3 of 12 puts the 3 at 160, the slash at 232, just past three digits of 24, and the
// 12 at 240. Without one, the count alone takes the right-hand place.
void DrawTally(float y, int count, int total)
{
    if (total != 0) {
        sbar_panel.number({160, y}, count, hud_pics.digits);
        sbar_panel.pic({232, y}, hud_pics.slash);
    }
    sbar_panel.number({240, y}, total != 0 ? total : count, hud_pics.digits);
}

void Sbar_DrawIntermission()
{
    if (cl.gametype == GAME_DEATHMATCH)
        return Sbar_DrawDeathmatchOverlay();

    // Half the room left over, rounded down even where the screen is smaller than the panel and the room negative.
    sbar_panel.origin = {std::floor((ScreenWidth() - 320) / 2), std::floor((ScreenHeight() - 200) / 2)};
    sbar_panel.pic({64, 24}, hud_pics.complete);
    sbar_panel.pic({0, 56}, hud_pics.inter);

    const game_clock_t time = Sbar_Clock(cl.completed_time);
    sbar_panel.number({160, 64}, time.minutes, hud_pics.digits);
    sbar_panel.pic({234, 64}, hud_pics.colon);
    // The seconds are drawn digit by digit to keep the leading zero, which number would leave
    // blank: 7 becomes 0 and 7.
    sbar_panel.pic({246, 64}, hud_pics.digits[time.seconds / 10]);
    sbar_panel.pic({266, 64}, hud_pics.digits[time.seconds % 10]);

    DrawTally(104, cl.stats[STAT_SECRETS], cl.stats[STAT_TOTALSECRETS]);
    DrawTally(144, cl.stats[STAT_MONSTERS], cl.stats[STAT_TOTALMONSTERS]);
}

// False when the HUD drawn leaves no room for the crosshair and the cursor.
bool DrawHud()
{
    // The order sets the priority: scores the player asked for come before an intermission, and
    // that before the game's HUD. From Vaelix on, the tests run in the same order as in
    // Sbar_Start, so that the layout chosen is the one whose pictures were loaded.
    if (sbar_showscores) {
        Sbar_DrawScores();
    } else if (cl.intermission == INTERMISSION_SCORES && gamemode == GAME_VAELIX) {
        Sbar_DrawScores();
        return false;
    } else if (cl.intermission == INTERMISSION_SCORES) {
        Sbar_DrawIntermission();
    } else if (cl.intermission == INTERMISSION_FINALE) {
        // A new panel has its origin at 0, so the picture is placed on the screen itself and
        // sbar_panel stays where it was.
        hud_panel_t().pic({CenteredX(PicSize(hud_pics.finale).x), 16}, hud_pics.finale);
    } else if (gamemode == GAME_VAELIX) {
        Sbar_DrawVaelixHud();
    } else if (gamemode == GAME_TESSARK) {
        Sbar_DrawTessarkHud();
    } else if (Game_Has(GAMETRAIT_COMPACT_HUD)) {
        Sbar_DrawCompactHud();
    } else if (!Game_Has(GAMETRAIT_NO_HUD)) {
        Sbar_DrawBaseBar();
    }
    return true;
}

void DrawCrosshair()
{
    if (!cl.draw_crosshair || crosshair.integer <= 0 || cl.intermission || r_letterbox.value != 0)
        return;
    cachepic_t* picture = Draw_CachePicDefault(COM_FormatTemp("gfx/crosshair%i", crosshair.integer));
    const vec2_t size = PicSize(picture) * crosshair_size.value;
    // Half of what the picture leaves free centres it: on 640 by 480, a picture of 32 at
    // crosshair_size 2 is 64 wide and high and starts at 288, 208. Its opacity is its own, apart
    // from sbar_alpha_fg.
    Draw_Pic(picture, (vec2_t{ScreenWidth(), ScreenHeight()} - size) * 0.5f, size,
             {crosshair_color_red.value, crosshair_color_green.value, crosshair_color_blue.value,
              crosshair_color_alpha.value});
}

void DrawCursor()
{
    if (cl_velkorcursor.integer <= 0)
        return;
    const vec3_t cursor = cl.current_move.cursor_screen;
    // The cursor's place runs from -1 to 1 on each axis and is mapped to pixels: an x of 0.5 on a
    // screen 640 wide gives 1.5 / 2 * 640 = 480.
    Draw_Pic(Draw_CachePicDefault(COM_FormatTemp("gfx/velkorcursor%03i", cl_velkorcursor.integer)),
             {(cursor.x + 1) / 2 * ScreenWidth(), (cursor.y + 1) / 2 * ScreenHeight()});
}

} // namespace

void Sbar_Init()
{
    Cmd_AddCommand("+showscores", Sbar_ShowScores_f, "show scoreboard");
    Cmd_AddCommand("-showscores", Sbar_HideScores_f, "hide scoreboard");
    Cvar_RegisterVariables({&sbar_alpha_bg, &sbar_alpha_fg, &cl_deathscoreboard, &crosshair_color_red,
                            &crosshair_color_green, &crosshair_color_blue, &crosshair_color_alpha, &crosshair_size});
    Sbar_InfoLines_Init();
    Sbar_Scoreboard_Init();
    Sbar_ScoreOverlay_Init();
    Sbar_Vaelix_Init();
    // The pictures are loaded when the renderer starts the module, not here.
    R_RegisterModule("sbar", Sbar_Start, nullptr);
}

bool Sbar_ShowsDeathScores()
{
    return cl.stats[STAT_HEALTH] <= 0 && cl_deathscoreboard;
}

void Sbar_Draw()
{
    // With draw_engine_sbar off, DrawHud isn't called at all, yet the crosshair and the cursor are
    // still drawn. Only a false from DrawHud, for the Vaelix scores at an intermission, leaves
    // them out.
    if (cl.draw_engine_sbar && !DrawHud())
        return;
    DrawCrosshair();
    DrawCursor();
}
