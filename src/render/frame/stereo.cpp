/*
 * Holds the stereo settings and answers whether the view is to be drawn once for each eye. A
 * stereo window, side by side pictures or one of the three colour pairs turns it on; separation
 * and angle by themselves do not. The modes are not made to exclude each other here, so callers
 * must cope with several being set.
 */
#include "render/frame/stereo.h"

#include "platform/vid.h"

cvar_t r_stereo_separation{
    0, "r_stereo_separation", "4",
    "separation distance of eyes in the world (negative values are only useful for cross-eyed viewing)"};
cvar_t r_stereo_sidebyside{0, "r_stereo_sidebyside", "0",
                           "side by side views for those who can't afford glasses but can afford eye strain (note: use "
                           "a negative r_stereo_separation if you want cross-eyed viewing)"};
cvar_t r_stereo_redblue{
    0, "r_stereo_redblue", "0",
    "red/blue anaglyph stereo glasses (note: most of these glasses are actually red/cyan, try that one too)"};
cvar_t r_stereo_redcyan{0, "r_stereo_redcyan", "0",
                        "red/cyan anaglyph stereo glasses, the kind given away at drive-in movies like Creature From "
                        "The Black Lagoon In 3D"};
cvar_t r_stereo_redgreen{0, "r_stereo_redgreen", "0",
                         "red/green anaglyph stereo glasses (for those who don't mind yellow)"};
cvar_t r_stereo_angle{0, "r_stereo_angle", "0",
                      "separation angle of eyes (makes the views look different directions, as an example, 90 gives a "
                      "90 degree separation where the views are 45 degrees left and 45 degrees right)"};

void R_Stereo_Init()
{
    Cvar_RegisterVariables({&r_stereo_separation, &r_stereo_sidebyside, &r_stereo_redblue, &r_stereo_redcyan,
                            &r_stereo_redgreen, &r_stereo_angle});
}

// A stereo window counts even when all the cvars are off.
bool R_Stereo_Active()
{
    return vid.stereobuffer || r_stereo_sidebyside || R_Stereo_ColorMasking();
}

// A subset of R_Stereo_Active: whenever this is true, that is true as well.
bool R_Stereo_ColorMasking()
{
    return r_stereo_redblue || r_stereo_redcyan || r_stereo_redgreen;
}
