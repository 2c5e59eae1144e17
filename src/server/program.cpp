/*
 * Loads the server's script program and ties its entities to the server's own state.
 * SV_LoadProgram hands the machine a table of limits and hooks, loads the program, then binds and
 * checks the fields that the C++ code reads directly. From then on the machine calls back through
 * the hooks as entities are made, loaded, counted and freed, and when it is reset. The hooks work
 * on sv and sv_static, so the protocol and the number of slots must be settled before loading, as
 * both go into the limits.
 */
#include "server/program.h"

#include "core/console.h"
#include "core/game_mode.h"
#include "net/protocol/version.h"
#include "server/builtins/table.h"
#include "server/server.h"
#include "vm/builtins/shared.h"

#include <algorithm>

namespace {

constexpr int SPAWNFLAG_NOT_EASY = 256; // the next two bits are for normal and hard
constexpr int SPAWNFLAG_NOT_DEATHMATCH = 2048;

// Whatever matches none of the listed types becomes ev_string, so a field of a new type needs a
// case of its own here.
template <typename T>
constexpr prvm_type_t TYPE_OF = std::same_as<T, float>           ? ev_float
                                : std::same_as<T, vec3_t>        ? ev_vector
                                : std::same_as<T, prvm_entity_t> ? ev_entity
                                : std::same_as<T, prvm_func_t>   ? ev_function
                                                                 : ev_string;

// clang-format off
constexpr prvm_required_field_t sv_requiredfields[] = {
#define X(type, name) {TYPE_OF<type>, #name},
    SV_NAMED_FIELDS(X)
#undef X
    {ev_float, "idealpitch"},
    {ev_vector, "mass"},
};
// clang-format on

void SVVM_InitEdict(prvm_edict_t& record)
{
    // Entity 0 gives index -1 and takes the early return. With 8 slots, entities 1 to 8 belong to
    // slots 0 to 7, and entity 9 has only its private data cleared.
    const sv_edict_t ent = record;
    ent.priv() = {};
    if (!IsValidIndex(ent.number() - 1, sv_static.clients))
        return;

    // These values live in the slot and outlast the record, so a fresh record has to be given them
    // again.
    sv_client_t& client = sv_static.clients[ent.number() - 1];
    ent.colormapnumber() = static_cast<float>(ent.number());
    ent.playername() = PRVM_SetEngineString(client.name.c_str());
    ent.playermodel() = PRVM_SetEngineString(client.playermodel.c_str());
    ent.playerskin() = PRVM_SetEngineString(client.playerskin.c_str());
    SV_SetClientAddress(client);
    SV_SetClientColors(client, client.colors);
}

void SVVM_FreeEdict(prvm_edict_t& record)
{
    const sv_edict_t ent = record;
    World_UnlinkEdict(sv.world, ent.number());
    ent.modelname() = {};
    ent.origin() = ent.angles() = {};
    ent.damagemode() = ent.modelindex() = ent.colormapnumber() = ent.skinnumber() = ent.frame() = ent.solid() = 0;
    ent.nextthink() = -1;

    // The loop below tells every slot, in use or not, so that none keeps state for a number that
    // another entity may take.
    sv.cszcentityversion[ent.number()] = 0;
    for (sv_client_t& client : sv_static.clients)
        client.cszc.entity_freed(ent.number());
}

bool SVVM_LoadEdict(prvm_edict_t& record)
{
    // Skill 0, 1 or 2 picks bit 256, 512 or 1024. The clamp matters: a skill of 3 would shift to
    // 2048, the deathmatch bit.
    const int excluding = deathmatch ? SPAWNFLAG_NOT_DEATHMATCH : SPAWNFLAG_NOT_EASY << Clamp(sv_skilllevel, 0, 2);
    return gamemode == GAME_BRACKMIRE || !(SaturateToInt(sv_edict_t(record).spawnbits()) & excluding);
}

// One entity can add to several of these counts, so the lines below "active" do not sum to it.
void SVVM_CountEdicts()
{
    int active = 0, models = 0, solid = 0, stepping = 0;
    for (const sv_edict_t ent : prog->edicts_from(0)) {
        if (ent.is_free())
            continue;
        active++;
        models += static_cast<bool>(ent.modelname());
        solid += ent.solid() != 0;
        stepping += SaturateToInt(ent.movetype()) == MOVETYPE_STEP;
    }
    Con_Printf("num_edicts:%3i\n", prog->num_edicts);
    Con_Printf("active    :%3i\n", active);
    Con_Printf("view      :%3i\n", models);
    Con_Printf("touch     :%3i\n", solid);
    Con_Printf("step      :%3i\n", stepping);
}

int EntityLimit(protocolversion_t protocol)
{
    // The single protocols are tested before the family, so that their own limits win over the
    // family's 2048.
    if (protocol == PROTOCOL_ZORVA)
        return 640;
    if (Protocol_IsBJP(protocol))
        return 4096;
    return Protocol_IsZorvaFamily(protocol) ? 2048 : MAX_EDICTS;
}

// Shared code goes by the machine's known names. Those that have a fixed place work even if the program has stripped
// or renamed them.
void BindFixedNames(auto& fields, auto& globals)
{
    // clang-format off
#define X(type, name, word) if constexpr (requires { fields.name; }) fields.name = {word};
    // The auto parameters make this function a template, which lets if constexpr drop a name that
    // the structure lacks instead of failing to compile.
    SV_FIXED_FIELDS(X)
#undef X
#define X(type, name, word) if constexpr (requires { globals.name; }) globals.name = {word};
    SV_FIXED_GLOBALS(X)
#undef X
    // clang-format on
}

// A program can hide an added field behind one of its own with the same name.
void CheckNamedFields()
{
    // The whole value must fit in the record: with 200 entity fields, a value of 3 words may start
    // at 197 but not at 198.
    const auto check = [](int offset, int words, const char* name) {
        if (offset < 0 || offset + words > prog->entityfields)
            PRVM_Error("%s: field %s has the wrong type", sv_progs.string.c_str(), name);
    };
#define X(type, name) check(prog->field.name.offset, PRVM_WORDS<type>, #name);
    SV_NAMED_FIELDS(X)
#undef X
}

// When the machine is reset. The machine itself then closes the files, searches and buffers of the program.
void SV_VM_ResetCommands()
{
    SV_RunShutdownFunction();
}

} // namespace

void SV_LoadProgram()
{
    const prvm_settings_t settings = {
        .name = "server",
        .pool_name = "Server Progs",
        .builtins = vm_sv_builtins,
        .extensions = vm_game_extensions,
        .headercrc = 5927,
        .headercrc2 = 32401,
        .fixed_globals = SV_FIXED_GLOBAL_WORDS,
        .fixed_fields = SV_FIXED_FIELD_WORDS,
        .extra_fields = sv_requiredfields,
        .initial_edicts = 512,
        .edict_limit = EntityLimit(sv.protocol),
        .reserved_edicts = sv_static.maxclients,
        .private_data = PRVM_PrivateData<server_edict_private_t>(),
        .init_edict_hook = SVVM_InitEdict,
        .free_edict_hook = SVVM_FreeEdict,
        .load_edict_hook = SVVM_LoadEdict,
        .count_edicts_hook = SVVM_CountEdicts,
        .reset_cmd_hook = SV_VM_ResetCommands,
    };
    PRVM_InitProg(PRVM_SERVERPROG, settings);
    PRVM_LoadProgs(Cvar_PlayersString(sv_progs));
    // Has to follow the loading, and the check has to follow the binding, since it reads the
    // offsets as they finally stand.
    BindFixedNames(prog->field, prog->global);
    CheckNamedFields();
    prog->supports_state = true;
    prog->load_into_world = true;
    // Counts the world and every slot as existing even if nobody has joined: 8 slots make it at
    // least 9.
    prog->num_edicts = std::max(prog->num_edicts, sv_static.maxclients + 1);
}

void SV_RunShutdownFunction()
{
    // The function is cleared before it is called, so a second request, such as the reset hook's
    // after an explicit shutdown, does nothing, even if it comes during the call.
    if (const prvm_func_t function = std::exchange(prog->func.SV_Shutdown, {}))
        PRVM_Call(function, "SV_Shutdown() required");
}

float SV_GlobalByName(std::string_view name)
{
    // The name is searched for on each call and the word found is read as a float, so the name
    // must be that of a float.
    return prog->globals.get(prvm_global_t<float>{PRVM_ED_FindGlobalOffset(name)});
}

float SV_FieldByName(sv_edict_t ent, std::string_view name)
{
    return ent->get(prvm_field_t<float>{PRVM_ED_FindFieldOffset(name)});
}
