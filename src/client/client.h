// The client's two records, and its life. Main thread only.
#pragma once

#include "client/level_state.h"
#include "client/movement_state.h"
#include "client/session_state.h"
#include "client/view_state.h"
#include "models/collision/world.h"

// The current level. CL_ClearState makes it anew, and with it the state that single modules keep to themselves.
struct client_state_t : level_clock_t,
                        level_info_t,
                        player_state_t,
                        player_view_t,
                        camera_state_t,
                        movement_state_t,
                        precache_state_t,
                        entity_lists_t,
                        program_state_t,
                        zw_state_t {
    world_t world; // the entities of the client-side program, for collision
};

struct cl_static_t : connection_state_t, demo_state_t, timedemo_state_t, transfer_state_t {
    mem_pool_t* level_pool = nullptr; // emptied by CL_ClearState
    mem_pool_t* longterm_pool = nullptr;
    userinfo_t userinfo;
};

extern client_state_t cl;
extern cl_static_t cl_static;

// Set by the `noclip` command: the pitch does not drift. Cleared with the level.
extern bool cl_noclip_view;

// Connected or playing a demo, and through the whole sign-on.
inline bool CL_InGame()
{
    return cl_static.state == ca_connected && cl_static.signon == SIGNONS;
}

// Positive indices are the server's, negative ones the client-side program's. Null for any other, or an empty slot.
inline model_t* CL_GetModelByIndex(int index)
{
    if (index >= MAX_MODELS || index < -MAX_MODELS)
        return nullptr;
    return index >= 0 ? cl.model_precache[index] : cl.cszc_model_precache[-1 - index];
}

// The room of the client's scene: every network entity and then some, and the temporary ones of a frame.
inline constexpr int CL_SCENE_ENTITY_SLOTS = MAX_EDICTS + 768;
inline constexpr int CL_SCENE_TEMP_ENTITIES = 4096;

// Also starts the input, the parser, particles, the screen, cinematics and the embedded browser.
void CL_Init();
void CL_Shutdown();
void CL_ClearState();
// The key by which a ZW server knows this client again when its port changes, 0..65535. Two clients started on one
// machine at once must not share one, so it comes from the system's random source, never from the game's seed.
int CL_RandomZPort();

// Both return the record, making room for it if need be. A number beyond MAX_EDICTS is a Host_Error.
client_entity_t& CL_ExpandEntities(int number);
render_entity_t& CL_ExpandCSZCRenderEntities(int number);
