/*
 * Stacks figures beside the status bar: small ones on top, our frags in large digits, the clock
 * underneath. Sbar_DrawScoreRankAndTime builds a panel whose origin is the right-hand edge of the
 * stack, and the helpers place each number by where it ends, so values of different length stay
 * aligned. It then chooses team totals or a personal ranking when we have a score entry, and draws
 * the clock independently of that. The two variables must be registered through
 * Sbar_ScoreOverlay_Init before they can be set.
 */
#include "presentation/hud/score_overlay.h"

#include "client/client.h"
#include "presentation/hud/panel.h"
#include "presentation/hud/ranking.h"
#include "presentation/hud/scoreboard.h"

#include <algorithm>

namespace {

cvar_t sbar_scorerank{CVAR_SAVE, "sbar_scorerank", "1",
                      "shows an overlay for your score (or team score) and rank in the scoreboard"};
cvar_t sbar_gametime{CVAR_SAVE, "sbar_gametime", "1",
                     "shows an overlay for the time left in the current match/level (or current game time if there is "
                     "no timelimit set)"};

constexpr float BIG = 32, SMALL = 12;
constexpr vec3_t GOOD{1, 1, 1}, FAIR{1, 1, 0}, BAD{1, 0, 0};

// The field's full width is subtracted whatever the value: four digits of size 32 start 128 to the
// left of `end`.
void DrawEndingAt(const hud_panel_t& panel, vec2_t end, int value, const number_style_t& style)
{
    panel.scaled_number({end.x - style.size * static_cast<float>(style.digits), end.y}, value, style);
}

// At full brightness.
vec3_t TeamColor(int pants)
{
    // Dividing by the strongest channel keeps the hue and lifts that channel to 1. Black has
    // nothing to divide by and becomes white.
    const vec3_t color = Sbar_PantsColor(pants);
    const float brightest = std::max({color.x, color.y, color.z});
    return brightest > 0 ? color / brightest : GOOD;
}

void DrawTeamScores(const hud_panel_t& panel, const scoreboard_t& own)
{
    constexpr int display_order[] = {TEAM_RED, TEAM_BLUE, TEAM_YELLOW, TEAM_PINK, 0,  1,  2,  3,
                                     5,        6,         7,           8,         10, 11, 14, 15};
    constexpr float FIELD_WIDTH = 4 * SMALL;

    Sbar_SortFrags();
    const auto teams = Sbar_SortedTeams().first(std::min(Sbar_SortedTeams().size(), std::size(display_order)));
    // `x` moves on before each small number, so with our team among three the others end at -48
    // and 0, flush with our large score below.
    float x = FIELD_WIDTH * (1 - static_cast<float>(teams.size()));
    for (int pants : display_order) {
        for (const team_total_t& team : teams) {
            if (team.color != pants)
                continue;
            if (pants == PantsOf(own.colors))
                DrawEndingAt(panel, {0, 0}, team.frags, {4, BIG, TeamColor(pants)});
            else
                DrawEndingAt(panel, {x += FIELD_WIDTH, -SMALL}, team.frags, {4, SMALL, TeamColor(pants)});
        }
    }
}

void DrawPlayerScore(const hud_panel_t& panel, const scoreboard_t& own)
{
    int rank = 1;
    const scoreboard_t* rival = nullptr;
    for (const scoreboard_t& other : cl.scores) {
        if (&other == &own || other.name.empty())
            continue;
        if (!rival || other.frags > rival->frags)
            rival = &other;
        // Equal frags are ordered by slot, so no two players share a rank. With 10 frags against
        // 12, 7 and a 10 in an earlier slot, we are third and our lead is -2, drawn in yellow.
        if (other.frags > own.frags || (other.frags == own.frags && &other < &own))
            rank++;
    }

    // The subtraction is done in double because the difference of two extreme ints would overflow.
    const int lead = rival ? SaturateToInt(static_cast<double>(own.frags) - rival->frags) : 0;
    const vec3_t lead_color = lead >= 0 ? GOOD : lead >= -5 ? FAIR : BAD;
    DrawEndingAt(panel, {0, -SMALL}, rank, {3, SMALL, rank == 1 ? GOOD : rank == 2 ? FAIR : BAD});
    DrawEndingAt(panel, {-3 * SMALL, -SMALL}, lead, {4, SMALL, lead_color});
    DrawEndingAt(panel, {0, 0}, own.frags, {4, BIG, lead_color});
}

void DrawClock(const hud_panel_t& panel)
{
    const float limit = cl.stat_float(STAT_TIMELIMIT);
    const bool counts_down = limit != 0;
    const double time = counts_down ? 60.0 * limit - cl.time : cl.time;
    if (time < 0)
        return;

    const game_clock_t clock = Sbar_Clock(time);
    vec3_t color = counts_down && clock.minutes <= 4 ? FAIR : GOOD;
    // In the last minute the minutes and colon are dropped, and the seconds alternate between
    // white and red every quarter second.
    if (counts_down && clock.minutes == 0) {
        color = SaturateToInt(time * 4) & 1 ? GOOD : BAD;
    } else {
        DrawEndingAt(panel, {-3 * SMALL, BIG}, clock.minutes, {3, SMALL, color});
        if (hud_pics.colon && !Draw_IsPicMissing(hud_pics.colon))
            panel.pic({-3 * SMALL, BIG}, hud_pics.colon, {SMALL, SMALL}, Vec4(color, 1));
    }
    DrawEndingAt(panel, {0, BIG}, clock.seconds, {.digits = 2, .size = SMALL, .color = color, .zero_padded = true});
}

} // namespace

void Sbar_ScoreOverlay_Init()
{
    Cvar_RegisterVariables({&sbar_scorerank, &sbar_gametime});
}

void Sbar_DrawScoreRankAndTime(float offset)
{
    const hud_panel_t panel{{sbar_panel.origin.x - offset, ScreenHeight() - BIG - SMALL}};
    if (const scoreboard_t* own = cl.score_of_entity(cl.player_entity); own && sbar_scorerank) {
        if (Sbar_IsTeamGame())
            DrawTeamScores(panel, *own);
        else
            DrawPlayerScore(panel, *own);
    }
    if (sbar_gametime)
        DrawClock(panel);
}
