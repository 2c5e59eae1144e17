/*
 * Calls the set-up of each part of the renderer in a fixed order, which becomes the start order of
 * their modules.
 */
#include "render/init.h"

#include "lighting/lighting.h"
#include "render/backend/state.h"
#include "render/draw/draw.h"
#include "render/effects/explosion.h"
#include "render/effects/lightning.h"
#include "render/effects/sky.h"
#include "render/frame/stereo.h"
#include "render/gl_main.h"
#include "render/model_services.h"
#include "render/textures/texture.h"
#include "render/world/world.h"

void Render_Init(void (*init_presentation)())
{
    GL_Backend_Init();
    R_Textures_Init();
    GL_Main_Init();
    GL_Draw_Init();
    R_Stereo_Init();
    R_Shadow_Init();
    R_Sky_Init();
    GL_Surf_Init();
    init_presentation();
    R_Explosion_Init();
    R_LightningBeams_Init();
    // Last, so that "Models" starts after the modules registered above and stops before them.
    Mod_RenderInit();
}
