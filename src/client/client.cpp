// The client's records, from start-up to shutdown and from one level to the next.
#include "client/client.h"

#include "audio/sound.h"
#include "client/browser/browser.h"
#include "client/cinematic/player.h"
#include "client/commands.h"
#include "client/cvars.h"
#include "client/demo.h"
#include "client/hooks.h"
#include "client/input/input.h"
#include "client/locations.h"
#include "client/parse/parser.h"
#include "client/world/effects.h"
#include "client/world/update.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/system.h"
#include "presentation/capture/capture.h"
#include "presentation/particles/particles.h"
#include "presentation/screen/screen.h"
#include "presentation/screen/server_pictures.h"
#include "progs/client/program.h"
#include "render/effects/sky.h"
#include "render/refresh.h"

#include <array>
#include <memory>

// Rebuilt in place by CL_ClearState and CL_Shutdown, so the address of the record itself holds for
// the whole run, while pointers and references into its containers do not outlive the level.
client_state_t cl;
cl_static_t cl_static;
bool cl_noclip_view = false;
client_hooks_t client_hooks;

namespace {

// A record in cl.entities, as it starts: it knows its number, by which the renderer tells the view's own entity.
void ResetEntityStates(client_entity_t& entity, int number)
{
    entity.baseline_state = entity.earlier_state = entity.previous_state = entity.current_state = entitystate_defaults;
    entity.number = number;
}

void SetPlayerBoxes()
{
    // With the tall boxes a player is 24 + 45 = 69 units high standing and 24 + 25 = 49 crouched.
    // In the other games both boxes are 48 high, so crouching changes nothing here.
    const bool tall = gamemode == GAME_VAELIX;
    cl.player_stand_box = {{-16, -16, -24}, {16, 16, tall ? 45.0f : 24.0f}};
    cl.player_crouch_box = {{-16, -16, -24}, {16, 16, tall ? 25.0f : 24.0f}};
}

// Needs slot 0 of cl.entities, so AllocateLevelArrays must have run. The render record is wiped
// first and updated last, once its flags and alpha are in place.
void SetUpWorldEntity()
{
    client_entity_t& world = cl.entities[0];
    world.current_state.active = ACTIVE_NETWORK;
    world.render = {};
    world.render.alpha = 1;
    world.render.flags = RENDER_SHADOW | RENDER_LIGHT;
    world.render.allow_decals = true;
    CL_UpdateRenderEntity(world.render);
}

// Works on a freshly constructed `cl`, and ties its containers to the level pool. Asking for slot
// 0 may yield more than one slot, hence the loop over the whole size; later slots come through
// CL_ExpandEntities, which must prepare them in the same way.
void AllocateLevelArrays()
{
    mem_pool_t* pool = cl_static.level_pool;
    cl.entities.grow_to_hold(0, pool);
    for (int number = 0; number < cl.entities.size(); number++)
        ResetEntityStates(cl.entities[number], number);
    cl.static_entities = Mem_AllocArray<client_entity_t>(pool, MAX_STATIC_ENTITIES);
    cl.brushmodel_entities = pool_vector_t<int>(pool_allocator_t<int>(pool));
    cl.brushmodel_entities.reserve(MAX_EDICTS);
    cl.waiting_static_sounds = pool_vector_t<waiting_static_sound_t>(pool_allocator_t<waiting_static_sound_t>(pool));
}

} // namespace

int CL_RandomZPort()
{
    std::array<unsigned char, 2> bytes;
    Sys_RandomBytes(bytes);
    // The first byte is the low one: 0x34 and 0x12 give 0x1234, which is 4660. Two bytes of 255
    // give the top of the range, 65535.
    return bytes[0] | bytes[1] << 8;
}

void CL_Init()
{
    // The pools come before everything else: the scene below takes its room from the long-term
    // one, and CL_ClearState at the end fills the level one.
    cl_static.level_pool = Mem_AllocPool("client (per-level memory)");
    cl_static.longterm_pool = Mem_AllocPool("client (long term memory)");

    std::destroy_at(&r_refresh);
    std::construct_at(&r_refresh);
    r_refresh.scene.allocate(cl_static.longterm_pool, CL_SCENE_ENTITY_SLOTS, CL_SCENE_TEMP_ENTITIES);

    CL_InitInput();
    CL_RegisterSharedCvars();
    // The cvar must be registered by the line above before it can be given a value.
    Cvar_SetValueQuick(zport, CL_RandomZPort());
    CL_Commands_Init();
    CL_Demo_Init();
    CL_Update_Init();
    CL_Effects_Init();
    CL_Locs_Init();

    CL_Parse_Init();
    CL_Particles_Init();
    SCR_Init();
    CL_Video_Init();
    CL_Gecko_Init();
    // Last, because it clears effects, particles, locations and weapon definitions, whose modules
    // have been started by now.
    CL_ClearState();
}

void CL_Shutdown()
{
    SCR_CaptureVideo_Shutdown();
    CL_Particles_Shutdown();
    CL_Parse_Shutdown();
    // The level's containers hold blocks of the level pool, which must not outlive it.
    std::destroy_at(&cl);
    // A global is destroyed once more when the process exits, so a live, empty record has to stand
    // here again.
    std::construct_at(&cl);
    Mem_FreePool(cl_static.longterm_pool);
    Mem_FreePool(cl_static.level_pool);
}

void CL_ClearState()
{
    // The program's state is part of `cl`, so the program is shut down while that record still
    // exists.
    CL_VM_ShutDown();
    // In place: the record is far too big for a temporary. Its containers give their blocks back before the pool
    // is emptied of the rest.
    std::destroy_at(&cl);
    Mem_EmptyPool(cl_static.level_pool);
    std::construct_at(&cl);
    S_StopAllSounds();

    // From here on `cl` is new and the pool empty. The arrays go first, since SetUpWorldEntity
    // writes to slot 0.
    AllocateLevelArrays();
    SetPlayerBoxes();
    R_UnloadSkyBox();
    CL_Effects_Clear();
    CL_Particles_Clear();
    CL_Locs_Clear_f();
    SHOWLMP_clear();
    SetUpWorldEntity();

    cl_noclip_view = false;
    cl.zw_delta_sequence.fill(-1);
    IN_ResetWeaponDefinitions();
}

// Before CL_Init a peer or a demo could bring these about, so neither is fatal.
client_entity_t& CL_ExpandEntities(int number)
{
    if (!cl_static.level_pool)
        Host_Error("CL_ExpandEntities: cl.entities not initialized");
    if (number < 0 || number >= MAX_EDICTS)
        Host_Error("CL_ExpandEntities: num %i >= %i", number, MAX_EDICTS);
    // Growth may add more slots than the one asked for. Only those from the old size upward are
    // reset, so entities already in use keep their states; going from 4 slots to 8 would touch 4
    // to 7.
    const int old_size = cl.entities.size();
    cl.entities.grow_to_hold(number, cl_static.level_pool);
    for (int added = old_size; added < cl.entities.size(); added++)
        ResetEntityStates(cl.entities[added], added);
    return cl.entities[number];
}

// Same limits as CL_ExpandEntities, but these are bare render records with no entity states or
// number, so new slots need no further preparation here.
render_entity_t& CL_ExpandCSZCRenderEntities(int number)
{
    if (!cl_static.level_pool)
        Host_Error("CL_ExpandEntities: cl.entities not initialized");
    if (number < 0 || number >= MAX_EDICTS)
        Host_Error("CL_ExpandEntities: num %i >= %i", number, MAX_EDICTS);
    cl.cszc_render_entities.grow_to_hold(number, cl_static.level_pool);
    return cl.cszc_render_entities[number];
}
