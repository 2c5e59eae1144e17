// The console's view of the world: its cvars, and the commands for trying out textures.
#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/text/wildcard.h"
#include "models/model.h"
#include "render/refresh.h"
#include "render/textures/skin_frame.h"
#include "render/world/world.h"

// Registers the world's cvars and two commands that work on the textures of the loaded map. Both
// look up the world model in r_refresh.scene when they are typed, and stop with a message when
// there is none. A swap is written straight into the model's own textures, with no copy kept of
// the skin that was there.
cvar_t r_ambient{0, "r_ambient", "0", "brightens map, value is 0-128"};

namespace {

cvar_t r_z3bsp_renderskydepth{0, "r_z3bsp_renderskydepth", "0",
                              "draws sky depth masking in z3 maps (as in z1 maps), this means for example that sky "
                              "polygons can hide other things"};

void R_ListMapTextures_f()
{
    const model_t* world = r_refresh.scene.world_model;
    if (!world) {
        Con_Print("There is no worldmodel\n");
        return;
    }
    Con_Print("Worldmodel textures :\n");
    for (const texture_t& texture : world->textures) {
        if (texture.skin_frame_count > 0)
            Con_Printf("%s\n", texture.name.c_str());
    }
}

// Not for the listing or the usage text, which go to Con_Print and so appear in every game.
void Report(zstring_t message)
{
    if (!Game_Has(GAMETRAIT_QUIET_TEXTURE_SWAP))
        Con_Print(message);
}

void R_ReplaceMapTexture_f()
{
    const model_t* world = r_refresh.scene.world_model;
    if (!world)
        return Report("There is no worldmodel\n");
    if (Cmd_Argc() < 2) {
        Con_Print("r_replacemaptexture <texname> <newtexname> - replaces texture\n");
        Con_Print("r_replacemaptexture <texname> - switch back to default texture\n");
        return;
    }
    if (!r_refresh.client.single_player || !r_refresh.client.world_model)
        return Report("This command works only in singleplayer\n");

    const zstring_t pattern = Cmd_Argv(1);
    // Without a second name the texture's own is loaded again: "wall1" alone loads the files of
    // wall1.
    const zstring_t name = Cmd_Argv(2).empty() ? pattern : Cmd_Argv(2);
    for (texture_t& texture : world->textures) {
        if (!Match_Pattern(texture.name.view(), pattern, letter_case_t::ignore))
            continue;
        // Loaded only after a match, so a pattern that fits no texture loads nothing and prints
        // nothing.
        skin_frame_t* skin = R_SkinFrame_LoadFromFiles(name, TEXFLAG_ALPHA | TEXFLAG_MIPMAP | TEXFLAG_PICMIP, true);
        if (!skin)
            return Report(COM_FormatTemp("%s was not found\n", name.c_str()));
        // The current frame is set along with the first, so both point to the new skin at once.
        texture.skin_frames[0] = texture.current_skin_frame = skin;
        Report(COM_FormatTemp("%s replaced with %s\n", pattern.c_str(), name.c_str()));
    }
}

} // namespace

void GL_Surf_Init()
{
    Cvar_RegisterVariables({&r_ambient, &r_lockpvs, &r_lockvisibility, &r_useportalculling, &r_z3bsp_renderskydepth});
    Cmd_AddCommand("r_replacemaptexture", R_ReplaceMapTexture_f, "override a map texture for testing purposes");
    Cmd_AddCommand("r_listmaptextures", R_ListMapTextures_f, "list all textures used by the current map");
}
