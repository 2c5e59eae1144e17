// The engine's own menu: screens of pictures and 8 by 8 text, one of which is open at a time. What it changes it
// changes through console commands and cvars; the screens keep only cursors and what is being typed. Main thread only.
#pragma once

#include "core/text/string.h"
#include "progs/menu/router.h"

enum m_state_t : int {
    m_none,
    m_main,
    m_demo,
    m_singleplayer,
    m_brackmire_episode,
    m_brackmire_skill,
    m_load,
    m_save,
    m_multiplayer,
    m_setup,
    m_options,
    m_video,
    m_keys,
    m_help,
    m_credits,
    m_quit,
    m_lanconfig,
    m_gameoptions,
    m_slist,
    m_options_effects,
    m_options_graphics,
    m_options_colorcontrol,
    m_reset,
    m_modlist,
    M_STATE_COUNT,
};

extern m_state_t m_state;

// The intensity of the colour-control screen's plain squares, which are to match its dither patterns.
extern cvar_t menu_options_colorcontrol_correctionvalue;

// The router's slots.
void M_Init();
void M_KeyEvent(int key, int character, bool down);
void M_Draw();
void M_ToggleMenu(menu_toggle_t mode);
void M_Shutdown();
