// GAME_BRACKMIRE's way into a new game: an episode, then a skill.
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "platform/keys.h"
#include "progs/menu/builtin/levels.h"
#include "progs/menu/builtin/screens.h"
#include "render/cvars/screen.h"
#include "server/server.h"

#include <cmath>

namespace {

// The order is the meaning: row 0 is skill 1. StartEpisode adds one to the row and
// M_BrackmireSkillName takes it off again.
constexpr const char* brackmire_skills[] = {"Wanderer", "Fenwalker", "Bogborn", "Marsh Lord", "Drowned King"};
constexpr int SKILL_ROWS = static_cast<int>(std::size(brackmire_skills));

// Set by M_InitBrackmireScreens.
int episode_cursor, skill_cursor;

int EpisodeCount()
{
    return static_cast<int>(M_LevelSet().episodes.size());
}

// Centres the title on a width of 640 with characters 8 wide: 16 characters start at (640 - 128) /
// 2 = 256. Rows are 12 apart from 48 down, so row 2 is at 72, and the cursor uses the same formula
// to stay level with its row.
void DrawChoice(const char* title, int count, auto name_of, int cursor)
{
    M_BackgroundWide(200);
    M_Print(static_cast<float>((640 - 8 * static_cast<int>(std::strlen(title))) / 2), 16, title);
    for (int row = 0; row < count; row++)
        M_PrintWhite(240, static_cast<float>(48 + 12 * row), name_of(row));
    M_DrawBlinkingCursor(224, static_cast<float>(48 + 12 * cursor));
}

void DrawEpisodes()
{
    DrawChoice(
        "Choose your road", EpisodeCount(), [](int row) { return M_LevelSet().episodes[row].title; }, episode_cursor);
}

void EpisodesKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        episode_cursor = M_WrapCursor(episode_cursor, key == K_DOWNARROW ? 1 : -1, EpisodeCount());
        break;
    // Nothing is started yet: the choice stays in episode_cursor until StartEpisode reads it from
    // the skill screen.
    case K_ENTER: M_Menu_BrackmireSkill_f(); break;
    }
}

void DrawSkills()
{
    DrawChoice(
        "How hard the fen", SKILL_ROWS, [](int row) { return brackmire_skills[row]; }, skill_cursor);
}

// The commands are queued in the order they must run. A running server is left first, the settings
// follow, and `map` comes last so that the level starts with them in place. Skill row 2 sends
// "skill 3".
void StartEpisode()
{
    key_dest = key_game;
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    Cbuf_AddText(COM_FormatTemp("skill %i\n", skill_cursor + 1));
    Cbuf_AddText("maxplayers 1\n");
    Cbuf_AddText("deathmatch 0\n");
    Cbuf_AddText("coop 0\n");
    const level_set_t& levels = M_LevelSet();
    // An episode holds the index of its first level in the set's level list, not a name.
    Cbuf_AddText(COM_FormatTemp("map %s\n", levels.levels[levels.episodes[episode_cursor].first_level].name));
}

void SkillsKey(int key, int)
{
    switch (key) {
    // Goes back one step, not to the main menu. Both cursors keep their rows, since only the arrow
    // keys and M_InitBrackmireScreens change them.
    case K_ESCAPE: M_Menu_BrackmireEpisode_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        skill_cursor = M_WrapCursor(skill_cursor, key == K_DOWNARROW ? 1 : -1, SKILL_ROWS);
        break;
    case K_ENTER:
        m_entersound = true;
        StartEpisode();
        break;
    }
}

// Where the drips hang, across the top of the screen, and how fast their drops fall, in units a second.
struct blood_drip_t {
    float x; // of the screen's width
    // Picks the drip and its matching drop, and also sets how far ahead the drop starts in
    // M_BloodDropFall.
    int picture;
    float speed;
};

constexpr blood_drip_t blood_drips[] = {
    {0.06f, 1, 90}, {0.21f, 2, 140}, {0.37f, 3, 70}, {0.55f, 1, 120}, {0.72f, 2, 100}, {0.9f, 3, 160},
};

} // namespace

void M_DrawBrackmireOverlay()
{
    const vec2_t screen = {static_cast<float>(vid_conwidth.integer), static_cast<float>(vid_conheight.integer)};
    const vec2_t origin = M_AreaOrigin();
    for (const blood_drip_t& drip : blood_drips) {
        // Positions are meant for the whole screen but drawn relative to the menu's area, so its
        // origin is taken off. On a screen 800 wide with the area at 80, the first drip is at 48 -
        // 80 = -32.
        const float x = drip.x * screen.x - origin.x;
        M_DrawPic(x, -origin.y, COM_FormatTemp("gfx/menu/blooddrip%i", drip.picture));
        const float fallen = M_BloodDropFall(host_realtime, drip.speed, drip.picture, screen.y);
        M_DrawPic(x, fallen - origin.y, COM_FormatTemp("gfx/menu/blooddrop%i", drip.picture));
    }
}

float M_BloodDropFall(double time, float speed, int picture, float height)
{
    // The remainder sends a drop back to the top once it has fallen `height`, which must not be
    // zero. At 10 seconds, speed 90, picture 1 and height 480 it is 940 mod 480 = 460 down. The
    // sum is made in double, so a long running time does not make the motion coarse.
    return static_cast<float>(std::fmod(time * speed + 40.0 * picture, height));
}

const char* M_BrackmireSkillName(int skill)
{
    // A number outside 1 to 5 gets the last name: both 0 and 9 give "Drowned King".
    return skill >= 1 && skill <= SKILL_ROWS ? brackmire_skills[skill - 1] : brackmire_skills[SKILL_ROWS - 1];
}

void M_Menu_BrackmireEpisode_f()
{
    M_EnterScreen(m_brackmire_episode);
}

void M_Menu_BrackmireSkill_f()
{
    M_EnterScreen(m_brackmire_skill);
}

void M_InitBrackmireScreens()
{
    episode_cursor = 0;
    // The third row, "Bogborn", which is skill 3, is selected until the player moves the cursor.
    skill_cursor = 2;
    M_RegisterScreen(m_brackmire_episode, {DrawEpisodes, EpisodesKey});
    M_RegisterScreen(m_brackmire_skill, {DrawSkills, SkillsKey});
}
