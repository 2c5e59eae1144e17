/*
 * Gathers console commands that list the client's entities, models and sounds, print collision
 * statistics, time the renderer, and show or set the fog. CL_Commands_Init binds the handlers to
 * their names, and they take their input from Cmd_Argc and Cmd_Argv. The listings read the global
 * `cl`, while the fog and timing commands write to r_refresh. Both fog commands share one
 * parameter order, fixed in FogParameters, for setting and for printing.
 */
#include "client/commands.h"

#include "client/client.h"
#include "client/connection.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/math/matrix4x4.h"
#include "core/numeric.h"
#include "core/system.h"
#include "models/model.h"
#include "presentation/screen/screen.h"
#include "render/effects/fog.h"
#include "render/refresh.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int TIMEREFRESH_FRAMES = 128;
constexpr int FOG_PARAMETERS = 9;

// The listing ends at the first empty slot, so a sound stored past a gap would not be shown.
void CL_SoundIndexList_f()
{
    for (int index = 1; index < MAX_SOUNDS && cl.sound_precache[index]; index++)
        Con_Printf("%i : %s\n", index, cl.sound_name[index].c_str());
}

// The angle keeps its sign, so -90 stays -90.
int ListedAngle(float degrees)
{
    // The remainder takes the sign of its left side: 450 becomes 90, -450 becomes -90 and 360
    // becomes 0.
    return SaturateToInt(degrees) % 360;
}

void CL_PrintEntities_f()
{
    for (int number = 0; number < cl.num_entities; number++) {
        const client_entity_t& entity = cl.entities[number];
        if (!entity.active())
            continue;
        const render_entity_t& render = entity.render;
        const vec3_t& origin = entity.current_state.origin;
        const vec3_t& angles = entity.current_state.angles;
        Con_Printf("%3i: %-25s:%4i (%5i %5i %5i) [%3i %3i %3i] %4.2f %5.3f\n", number,
                   render.model ? render.model->name.c_str() : "--no model--", render.framegroupblend[0].frame,
                   SaturateToInt(origin.x), SaturateToInt(origin.y), SaturateToInt(origin.z), ListedAngle(angles.x),
                   ListedAngle(angles.y), ListedAngle(angles.z), render.scale, render.alpha);
    }
}

void CL_ModelIndexList_f()
{
    Con_Printf("%3s: %-30s %-8s %-8s\n", "ID", "Name", "Type", "Triangles");
    // Indexes below zero are looked up too, and those without a model are passed over.
    for (int index = -MAX_MODELS; index < MAX_MODELS; index++) {
        const model_t* model = CL_GetModelByIndex(index);
        if (!model)
            continue;
        if (model->loaded && model->exists())
            Con_Printf("%3i: %-30s %-8s %-10i\n", index, model->name.c_str(), model->format_name,
                       model->mesh.triangle_count);
        else
            Con_Printf("%3i: %-30s %-30s\n", index, model->name.c_str(), "--no local model found--");
    }
}

void CL_AreaStats_f()
{
    World_PrintAreaStats(cl.world, "client");
}

void CL_TimeRefresh_f()
{
    r_refresh.scene.extra_update = false;
    const double start = Sys_DoubleTime();
    for (int i = 0; i < TIMEREFRESH_FRAMES; i++) {
        // The cast makes this a float division; between integers, i / 128 would be 0 in every
        // frame. A step is 360 / 128 = 2.8125 degrees, so frame 32 looks along 90 and the last
        // along 357.1875.
        const vec3_t angles{0, i / static_cast<float>(TIMEREFRESH_FRAMES) * 360, 0};
        r_refresh.view.matrix = Matrix4x4_CreateFromOriginAnglesScale(r_refresh.view.origin, angles, 1);
        r_refresh.view.quality = 1;
        SCR_UpdateScreen();
    }
    const double elapsed = Sys_DoubleTime() - start;
    Con_Printf("%f seconds (%f fps)\n", elapsed, TIMEREFRESH_FRAMES / elapsed);
}

// The pointers lead into r_refresh itself, so writing through them changes the live fog. Their
// order is that of the commands' arguments and of the printed values, and there must be
// FOG_PARAMETERS of them, or the array would end in null pointers.
std::array<float*, FOG_PARAMETERS> FogParameters()
{
    fog_parameters_t& fog = r_refresh;
    return {&fog.fog_density, &fog.fog_red, &fog.fog_green,  &fog.fog_blue,     &fog.fog_alpha,
            &fog.fog_start,   &fog.fog_end, &fog.fog_height, &fog.fog_fadedepth};
}

// Servers send these lines: a "nan" would make every fogged pixel black, so it counts as any other word that is no
// number.
float FogNumber(zstring_t text)
{
    const float value = static_cast<float>(std::atof(text.c_str()));
    return std::isnan(value) ? 0 : value;
}

// From argument 1 on, as many as there are.
void SetFogFromArguments()
{
    // Resetting first keeps values of an earlier command out of the parameters left out now. `fog
    // 0.1 0.5 0.5 0.5` has an argument count of 5, so i runs from 0 to 3 and sets the density and
    // three colours.
    R_ResetFog();
    const auto parameters = FogParameters();
    for (int i = 0; i < FOG_PARAMETERS && i + 1 < Cmd_Argc(); i++)
        *parameters[i] = FogNumber(Cmd_Argv(i + 1));
}

std::string FogValues()
{
    std::string text;
    for (const float* parameter : FogParameters())
        text += COM_Format(text.empty() ? "%f" : " %f", *parameter);
    return text;
}

void CL_Fog_f()
{
    if (Cmd_Argc() > 1)
        return SetFogFromArguments();
    Con_Printf("\"fog\" is \"%s\"\n", FogValues().c_str());
}

void CL_Fog_HeightTexture_f()
{
    // The count includes the command's name: 1 + 9 numbers + 1 texture name = 11. With fewer, the
    // present values are printed and nothing changes.
    if (Cmd_Argc() < FOG_PARAMETERS + 2) {
        Con_Printf("\"fog_heighttexture\" is \"%s %s\"\n", FogValues().c_str(),
                   r_refresh.fog_height_texture_name.c_str());
        return;
    }
    SetFogFromArguments();
    r_refresh.fog_height_texture_name = Cmd_Argv(FOG_PARAMETERS + 1);
}

} // namespace

void CL_Commands_Init()
{
    Cmd_AddCommand("entities", CL_PrintEntities_f, "print information on network entities known to client");
    Cmd_AddCommand("disconnect", CL_Disconnect_f,
                   "disconnect from server (or disconnect all clients if running a server)");
    Cmd_AddCommand("cl_modelindexlist", CL_ModelIndexList_f, "list information on all models in the client modelindex");
    Cmd_AddCommand("cl_soundindexlist", CL_SoundIndexList_f, "list all sounds in the client soundindex");
    // The help's mindist, maxdist and top are fog_start, fog_end and fog_height in FogParameters.
    Cmd_AddCommand("fog", CL_Fog_f,
                   "set global fog parameters (density red green blue [alpha [mindist [maxdist [top [fadedepth]]]]])");
    Cmd_AddCommand("fog_heighttexture", CL_Fog_HeightTexture_f,
                   "set global fog parameters (density red green blue alpha mindist maxdist top depth "
                   "textures/mapname/fogheight.tga)");
    Cmd_AddCommand("cl_areastats", CL_AreaStats_f, "prints statistics on entity culling during collision traces");
    Cmd_AddCommand("timerefresh", CL_TimeRefresh_f, "turn quickly and print rendering statistcs");
}
