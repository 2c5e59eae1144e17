// The module "R_Shadow". The world's lights outlive it; all that was worked out from them does not.
#include "core/game_mode.h"
#include "lighting/light_textures.h"
#include "lighting/lighting.h"
#include "lighting/lights.h"
#include "lighting/passes/deferred.h"
#include "lighting/passes/render_mode.h"
#include "lighting/shadows/shadow_maps.h"
#include "lighting/shadows/volume.h"
#include "lighting/world/editor.h"
#include "lighting/world/light_files.h"
#include "lighting/world/world_lights.h"
#include "render/cvars/shading.h"
#include "render/gl_main.h"
#include "render/modules.h"
#include "render/textures/skin_frame.h"

namespace {

void R_Shadow_Start()
{
    R_Shadow_ValidateCvars();
    R_Shadow_StartShadowMaps();
    R_Shadow_MakeTextures();
    R_Shadow_EditLights_LoadSprites();
}

void R_Shadow_Shutdown()
{
    R_Shadow_UncompileWorldLights();
    R_Shadow_FreeShadowMaps();
    R_Shadow_FreeDeferred();
    R_Shadow_FreeTextures();
    R_Shadow_FreeCoronaQueries();
    R_Shadow_FreeCasterArrays();
    R_Shadow_FreeEntityLists();
    R_Shadow_FreeSideMasks();
    R_RTLight_FreeReachArrays();
    GL_CheckError();
}

void R_Shadow_NewMap()
{
    R_SkinFrame_MarkUsed(r_shadow_coronaskin);
    R_Shadow_EditLights_MarkSpritesUsed();
    // A map of the same name keeps its lights, but may have been built anew.
    R_Shadow_UncompileWorldLights();
    R_Shadow_LoadLightsOfNewMap();
}

} // namespace

void R_Shadow_Init()
{
    R_Shadow_RegisterCvars();
    if (gamemode == GAME_OSSIVANE) {
        Cvar_SetValueQuick(r_shadow_gloss, 2);
        Cvar_SetValueQuick(r_shadow_bumpscale_basetexture, 4);
    }
    R_Shadow_EditLights_Init();
    r_shadow_worldlights = {r_renderer_pool, 128};
    R_RegisterModule("R_Shadow", R_Shadow_Start, R_Shadow_Shutdown, R_Shadow_NewMap);
}
