// The fixed layout of the client-side program, the engine's record beside each of its entities, and the state that
// the host keeps for the loaded program. Client machine only.
#pragma once

#include "core/message.h"
#include "models/animation.h"
#include "net/protocol/limits.h"
#include "vm/execute.h"
#include "vm/prog.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

// The checksum of the system definitions that every client-side program is compiled with.
inline constexpr uint16_t CL_PROGHEADER_CRC = 52195;

// Client-side program entities are known outside the machine by their number plus this.
inline constexpr int CL_PROGRAM_ENTITY_BASE = MAX_EDICTS;

// clang-format off
#define CL_FIXED_FIELDS(X) \
    X(float, modelindex, 0) X(vec3_t, absmin, 1) X(vec3_t, absmax, 4) X(float, entnum, 7) X(float, drawmask, 8) \
    X(prvm_func_t, predraw, 9) X(float, solid, 11) X(vec3_t, origin, 12) X(vec3_t, velocity, 18) \
    X(vec3_t, angles, 21) X(vec3_t, avelocity, 24) X(prvm_string_t, model, 28) X(float, frame, 29) \
    X(float, skin, 30) X(float, effects, 31) X(vec3_t, mins, 32) X(vec3_t, maxs, 35) X(vec3_t, size, 38) \
    X(prvm_func_t, think, 43) X(float, nextthink, 45) X(prvm_entity_t, enemy, 48) X(float, flags, 49) \
    X(float, colormap, 50)

#define CL_FIXED_GLOBALS(X) \
    X(prvm_entity_t, self, 28) X(float, time, 31) X(float, frametime, 32) X(float, player_localentnum, 33) \
    X(float, maxclients, 35) X(float, clientcommandframe, 36) X(float, servercommandframe, 37) \
    X(prvm_string_t, mapname, 38) X(vec3_t, v_forward, 39) X(vec3_t, v_up, 42) X(vec3_t, v_right, 45) \
    X(vec3_t, pmove_org, 66) X(vec3_t, pmove_vel, 69) X(vec3_t, pmove_mins, 72) X(vec3_t, pmove_maxs, 75) \
    X(float, input_timelength, 78) X(vec3_t, input_angles, 79) X(vec3_t, input_movevalues, 82) \
    X(float, input_buttons, 85)
// clang-format on

inline constexpr int CL_FIXED_FIELD_WORDS = 52;
inline constexpr int CL_FIXED_GLOBAL_WORDS = 86;

struct cl_fixed_fields_t {
#define X(type, name, word) prvm_field_t<type> name{word};
    CL_FIXED_FIELDS(X)
#undef X
};
struct cl_fixed_globals_t {
#define X(type, name, word) prvm_global_t<type> name{word};
    CL_FIXED_GLOBALS(X)
#undef X
};
inline constexpr cl_fixed_fields_t cl_field;
inline constexpr cl_fixed_globals_t cl_global;

// The program's renderflags.
inline constexpr int RF_PROGRAM_VIEWMODEL = 1;
inline constexpr int RF_PROGRAM_EXTERIORMODEL = 2;
inline constexpr int RF_PROGRAM_NODEPTHTEST = 4;
inline constexpr int RF_PROGRAM_ADDITIVE = 8;
inline constexpr int RF_PROGRAM_USEAXIS = 16;
inline constexpr int RF_PROGRAM_USETRANSPARENTOFFSET = 64;
inline constexpr int RF_PROGRAM_WORLDOBJECT = 128;
inline constexpr int RF_PROGRAM_FULLBRIGHT = 256;
inline constexpr int RF_PROGRAM_NOSHADOW = 512;

// What the engine keeps beside each entity. The area grid's links are in cl.world, the render entity in
// cl.cszc_render_entities; neither moves when the machine gives memory to more entities.
struct client_edict_private_t {
    framegroupblends_t framegroupblend{};
    frameblends_t frameblend{};
    skeleton_object_t skeleton{}; // the pose last drawn; its matrices are in the machine's pool
    // The server entity that this one was made to stand for, 0 for none. Lets freeing it drop its entry of the
    // entity map, so that the server's next records for that number do not reach the slot's next occupant.
    uint16_t server_number = 0;
};

inline client_edict_private_t& CL_EdictPrivate(const prvm_edict_t& ent)
{
    return ent.priv<client_edict_private_t>();
}

// What the host keeps for the loaded program. It starts afresh with each CL_VM_Init.
struct cl_program_state_t {
    bool loaded = false;
    // By server entity number: the client entity that stands for it, 0 for none.
    std::array<uint16_t, MAX_EDICTS> entity_map{};
    // Where the program has put the view, and the angles it looks along.
    vec3_t view_origin{}, view_angles{};
    // Server prints wait here until their line is complete.
    std::string pending_print;
    // The program's sound listener, used by the next sound update alone.
    std::optional<matrix4x4_t> listener;
    // The server message that the program is reading, while it reads one.
    msg_reader_t* message = nullptr;
    // While a camera's function runs, the renderer is amid drawing the scene, which must then stay as it is.
    bool transforming_view = false;
    // The names of models that the program asked for and no file answered, each of which left a record in the cache.
    int missing_models = 0;
    // By entry of the program's model list: the spelling that the program precached it by, where that is not the
    // model's own name but names the same file in a pack, whose names are in any case. Entities' model names point
    // into it, so that growing it moves none of them.
    std::deque<std::string> model_spellings;
};
extern cl_program_state_t cl_program;

// Runs a program function with the client machine current, and then makes the machine that was current so again.
// `time` is cl.time and `self` the entity that stands for the player, unless the caller changes them.
class [[nodiscard]] cl_program_scope_t {
public:
    cl_program_scope_t();

private:
    prvm_scope_t machine;
};

// The client-side program entity that stands for the player's own entity, if any.
prvm_entity_t CL_VM_PlayerEntity();

// Sets a float global that the program may lack.
inline void CL_VM_SetGlobal(prvm_global_t<float> global, float value)
{
    prog->globals.set(global, value);
}
