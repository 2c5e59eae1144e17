/*
 * Holds the state that the renderer shares and ties its life to the module "GL_Main". GL_Main_Init
 * runs once and registers cvars and callbacks; the start callback then makes the texture pool and
 * what is built on it, and the shutdown callback takes them down in roughly the opposite order. On
 * a new level the per-level caches are dropped before the sky and fog are read from the map's
 * entity text.
 */
#include "render/gl_main.h"

#include "core/game_mode.h"
#include "fs/file.h"
#include "models/model.h"
#include "platform/vid.h"
#include "render/batch.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/cvars/morvena_fog.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/effects/bloom.h"
#include "render/effects/water.h"
#include "render/frame/visibility.h"
#include "render/frame/worldspawn.h"
#include "render/hooks.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/shaders/programs.h"
#include "render/surfaces/frame_data.h"
#include "render/surfaces/player_skins.h"
#include "render/textures/builtin.h"
#include "render/textures/cubemap.h"
#include "render/textures/dynamic.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"
#include "render/water_state.h"

mem_pool_t* r_renderer_pool;
texture_pool_t* r_renderer_texture_pool;

refresh_def_t r_refresh;
surface_batch_t r_batch;
water_state_t water_state;
render_hooks_t render_hooks;

namespace {

void ReportRenderPath()
{
    // These cvars report the path that vid settled on, so a value set by hand is overwritten at
    // each start. GLPATH_20 sets both gl_combine and r_glsl to 1.
    Cvar_SetValueQuick(r_textureunits, vid.tex_units);
    Cvar_SetValueQuick(gl_combine, vid.glpath != GLPATH_11);
    Cvar_SetValueQuick(r_glsl, vid.glpath == GLPATH_20);
}

void GL_Main_Start()
{
    ReportRenderPath();
    r_renderer_texture_pool = R_AllocTexturePool();
    R_BuiltinTextures_Start();
    R_SkinFrames_Start();
}

void GL_Main_Shutdown()
{
    R_ViewCache_Free();
    // Clears just the derived fog. The map's fog parameters stay, because a restart does not run
    // the new-map callbacks that would read them again. The fog textures go with the pool below.
    static_cast<fog_state_t&>(r_refresh) = {};
    R_Water_Free();
    r_bloom_state = {};
    R_FrameData_Free();
    R_ForgetPlayerSkins();

    R_Shader_Restart_f();
    R_FreeCubemaps();
    R_DynTextures_UnlinkAll();
    R_SkinFrames_Shutdown();
    R_BuiltinTextures_Shutdown();
    R_FreeTexturePool(r_renderer_texture_pool);
}

// An entity file beside the map replaces the map's own text. A map with no text at all still has the last level's fog
// cleared and its shaders' sky chosen.
void ReadWorldspawnKeys(const model_t& world)
{
    const std::string_view name = world.name.view();
    fs_blob_t replacement;
    // "maps/a.bsp" looks for "maps/a.ent"; a world under another extension keeps its own text.
    if (name.ends_with(".bsp"))
        replacement = FS_LoadFile(std::string(name.substr(0, name.size() - 4)) + ".ent", true);

    // `replacement` owns the text, so it has to outlive this call.
    CL_ParseWorldspawnKeys(replacement ? zstring_t(replacement.c_str()) : world.brush.entity_text);
}

void GL_Main_NewMap()
{
    R_ViewCache_Free();
    R_ForgetPlayerSkins();
    if (r_refresh.client.world_model)
        ReadWorldspawnKeys(*r_refresh.client.world_model);
}

} // namespace

void GL_Main_Init()
{
    r_renderer_pool = Mem_AllocPool("Renderer");
    R_Shader_Init();
    R_RegisterSceneCvars();
    R_RegisterShadingCvars();
    R_RegisterEffectsCvars();
    R_RegisterDebugCvars();
    if (gamemode == GAME_MORVENA)
        R_RegisterMorvenaFogCvars();
    // Overrides the value after the cvars are registered.
    if (gamemode == GAME_MORVENA || gamemode == GAME_OSSIVANE)
        Cvar_SetValueQuick(r_fullbrights, 0);
    R_RegisterModule("GL_Main", GL_Main_Start, GL_Main_Shutdown, GL_Main_NewMap);
}
