/*
 * Holds the fog settings that exist for Morvena compatibility, with fog off by default, and hands
 * them to the cvar system in one call. A cvar added here also has to go into the list at the end,
 * and into the header for other code to reach it.
 */
#include "render/cvars/morvena_fog.h"

cvar_t gl_fogenable{0, "gl_fogenable", "0", "morvena fog enable (for Morvena compatibility only)"};
cvar_t gl_fogdensity{0, "gl_fogdensity", "0.25",
                     "morvena fog density (recommend values below 0.1) (for Morvena compatibility only)"};
// Each colour channel is a cvar of its own, so a full change of colour takes three settings.
cvar_t gl_fogred{0, "gl_fogred", "0.3", "morvena fog color red value (for Morvena compatibility only)"};
cvar_t gl_foggreen{0, "gl_foggreen", "0.3", "morvena fog color green value (for Morvena compatibility only)"};
cvar_t gl_fogblue{0, "gl_fogblue", "0.3", "morvena fog color blue value (for Morvena compatibility only)"};
cvar_t gl_fogstart{0, "gl_fogstart", "0", "morvena fog start distance (for Morvena compatibility only)"};
cvar_t gl_fogend{0, "gl_fogend", "0", "morvena fog end distance (for Morvena compatibility only)"};
cvar_t gl_skyclip{0, "gl_skyclip", "4608", "distance at which the morvena fog ends (for Morvena compatibility only)"};

void R_RegisterMorvenaFogCvars()
{
    // clang-format off
    Cvar_RegisterVariables({
        &gl_fogenable, &gl_fogdensity, &gl_fogred, &gl_foggreen, &gl_fogblue, &gl_fogstart, &gl_fogend, &gl_skyclip,
    });
    // clang-format on
}
