// The builtins that place the program's entities and ask the client's world about them.
#include "progs/client/world.h"
#include "client/client.h"
#include "client/join/loading.h"
#include "client/world/update.h"
#include "core/console.h"
#include "models/model.h"
#include "progs/client/builtins/builtins.h"
#include "progs/client/entities.h"
#include "progs/client/layout.h"
#include "server/shared/builtins.h"
#include "server/shared/pose.h"
#include "server/shared/steps.h"
#include "server/shared/sweep.h"
#include "vm/builtins/builtin.h"

#include <cstdlib>

namespace {

// Names that find no file each leave a record in the model cache for the rest of the level, and each look-up goes
// through them all: a program that made up names without end would take ever more of the player's memory and time.
constexpr int MAX_MISSING_PROGRAM_MODELS = 4096;

void ClearModel(prvm_edict_t& ent)
{
    ent[cl_field.modelindex] = 0;
    ent[cl_field.model] = {};
}

// The name the program knows the model by: the spelling it precached it under, where that named another's.
const char* ProgramModelName(const model_t& model, int index)
{
    // A server's list may name one model of a pack under several spellings, each its own index.
    if (index > 0 && index < MAX_MODELS && !cl.model_name[index].empty())
        return cl.model_name[index].c_str();
    const std::deque<std::string>& spellings = cl_program.model_spellings;
    const size_t entry = index < 0 ? static_cast<size_t>(-1 - index) : SIZE_MAX;
    return entry < spellings.size() && !spellings[entry].empty() ? spellings[entry].c_str() : model.name.c_str();
}

void SetModel(prvm_edict_t& ent, const model_t& model, int index)
{
    ent[cl_field.model] = PRVM_SetEngineString(ProgramModelName(model, index));
    ent[cl_field.modelindex] = static_cast<float>(index);
}

// The program's own list comes first, then the server's. Names are compared as they are: an entry that the program
// precached under a spelling of its own is known by that alone, the model's name being another's.
std::optional<int> FindModelIndex(std::string_view name)
{
    const std::deque<std::string>& spellings = cl_program.model_spellings;
    for (size_t i = 0; i < cl.cszc_model_precache.size() && cl.cszc_model_precache[i]; i++) {
        const bool spelled = i < spellings.size() && !spellings[i].empty();
        if (spelled ? spellings[i] == name : cl.cszc_model_precache[i]->name.view() == name)
            return -1 - static_cast<int>(i);
    }
    return std::nullopt;
}

// By the server's spelling of each entry, which may name a model loaded under another.
std::optional<int> FindServerModelIndex(std::string_view name)
{
    for (size_t i = 0; i < cl.model_precache.size(); i++)
        if (cl.model_precache[i] && (cl.model_name[i].view() == name || cl.model_precache[i]->name.view() == name))
            return static_cast<int>(i);
    return std::nullopt;
}

int AddProgramModel(zstring_t name)
{
    // No file has an empty name, and the model cache takes one for a broken caller, which would end the frame.
    if (name.empty()) {
        VM_Warning("VM_CL_precache_model: model \"%s\" not found\n", name.c_str());
        return 0;
    }
    const zstring_t parent = name.starts_with('*') && cl.world_model ? cl.world_model->name.c_str() : "";
    const model_t* const record = Mod_FindModel(name, parent);
    const bool known = record;
    if (!known && cl_program.missing_models >= MAX_MISSING_PROGRAM_MODELS) {
        VM_Warning("VM_CL_precache_model: model \"%s\" not looked for: the client program has asked for %i models that "
                   "are not there\n",
                   name.c_str(), MAX_MISSING_PROGRAM_MODELS);
        return 0;
    }
    // The sign-on makes an empty record for each name of the server's list, those that another spelling stands for too:
    // only a loaded one is had without reading the file again.
    model_t* const spelled_otherwise = known && record->loaded ? nullptr : CL_SameModelSpelledOtherwise(name);
    model_t* model = spelled_otherwise ? spelled_otherwise : Mod_LoadModelByName(name, false, false, parent);
    // A file that is not there still leaves a loaded record, of no type, until the level ends.
    if (!model || !model->loaded || !model->exists()) {
        cl_program.missing_models += !known;
        VM_Warning("VM_CL_precache_model: model \"%s\" not found\n", name.c_str());
        return 0;
    }
    for (size_t i = 0; i < cl.cszc_model_precache.size(); i++) {
        if (!cl.cszc_model_precache[i]) {
            cl.cszc_model_precache[i] = model;
            if (spelled_otherwise) {
                cl_program.model_spellings.resize(std::max(cl_program.model_spellings.size(), i + 1));
                cl_program.model_spellings[i] = name;
            }
            return -1 - static_cast<int>(i);
        }
    }
    VM_Warning("VM_CL_precache_model: no free models\n");
    return 0;
}

matrix4x4_t StaticMatrix(const prvm_edict_t& ent, float scale)
{
    if (!(SaturateToInt(ent.get(prog->field.renderflags)) & RF_PROGRAM_USEAXIS))
        return Matrix4x4_CreateFromOriginAnglesScale(ent[cl_field.origin], ent[cl_field.angles], scale);
    return CL_VM_AxisMatrix(ent[cl_field.origin], scale);
}

void LightStatic(render_entity_t& render)
{
    render.flags |= CL_VM_LightingFlags(render.effects & EF_FULLBRIGHT);
    if (!(render.effects & (EF_ADDITIVE | EF_NOSHADOW | EF_NODEPTHTEST)) && render.alpha >= 1)
        render.flags |= RENDER_SHADOW;
    render.flags |= CL_VM_EffectRenderFlags(render.effects);
}

// The static entity is drawn from its render entity alone, which keeps what the program gave it.
void FillStaticEntity(client_entity_t& entity, const prvm_edict_t& ent)
{
    entity = {};
    entity.made_by_program = true;
    render_entity_t& render = entity.render;
    render.model = CL_GetModelByIndex(SaturateToInt(ent[cl_field.modelindex]));
    render.framegroupblend[0] = {SaturateToInt(ent[cl_field.frame]), 1, -10 + 9 * (std::rand() / (RAND_MAX + 1.0))};
    render.skin_number = SaturateToInt(ent[cl_field.skin]);
    render.effects = static_cast<uint32_t>(SaturateToInt(ent[cl_field.effects]));
    CL_VM_ReadTints(render, ent);
    render.scale = VM_EntityScale(ent);
    render.matrix = StaticMatrix(ent, render.scale);
    LightStatic(render);
    render.allow_decals = true;
    CL_UpdateRenderEntity(render);
}

const toss_rules_t& TossRules()
{
    static toss_rules_t rules;
    rules = {.gravity = cl.move_vars.gravity, .share_before_move = 1};
    return rules;
}

} // namespace

void VM_CL_setorigin()
{
    VM_ExpectArgs(2);
    VM_DoSetOrigin();
}

void VM_CL_setsize()
{
    VM_ExpectArgs(3);
    VM_DoSetSize();
}

void VM_CL_setmodel()
{
    VM_ExpectArgs(2);
    prvm_edict_t& ent = VM_ArgEdict(0);
    const zstring_t name = VM_ArgString(1);
    ClearModel(ent);
    std::optional<int> index = FindModelIndex(name);
    if (!index)
        index = FindServerModelIndex(name);
    if (index)
        return SetModel(ent, *CL_GetModelByIndex(*index), *index);
    ent[cl_field.mins] = ent[cl_field.maxs] = ent[cl_field.size] = {};
    CL_LinkEdict(ent);
    VM_Warning("setmodel: model '%s' not precached\n", name.c_str());
}

void VM_CL_setmodelindex()
{
    VM_ExpectArgs(2);
    prvm_edict_t& ent = VM_ArgEdict(0);
    const int index = VM_ArgInt(1);
    ClearModel(ent);
    if (index == 0)
        return;
    const model_t* model = CL_GetModelByIndex(index);
    if (!model)
        return VM_Warning("VM_CL_setmodelindex: null model\n");
    SetModel(ent, *model, index);
    SetMinMaxSize(ent, model->normal_bounds());
}

void VM_CL_precache_model()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgString(0);
    if (const std::optional<int> index = FindModelIndex(name))
        return VM_ReturnFloat(*index);
    VM_ReturnFloat(AddProgramModel(name));
}

void VM_CL_modelnameforindex()
{
    VM_ExpectArgs(1);
    const int index = VM_ArgInt(0);
    const model_t* model = CL_GetModelByIndex(index);
    VM_Return(model ? PRVM_SetEngineString(ProgramModelName(*model, index)) : prvm_string_t{});
}

void VM_CL_spawn()
{
    VM_ReturnEdict(PRVM_ED_Alloc());
}

void VM_CL_copyentity()
{
    VM_ExpectArgs(2);
    VM_DoCopyEntity();
}

void VM_CL_traceline()
{
    // Its count message gives the range even though it is one number.
    if (VM_ArgCount() != 4)
        PRVM_Error("VM_CL_traceline wrong parameter count %i (4 to 4 expected ) !", VM_ArgCount());
    VM_DoTraceLine();
}

void VM_CL_tracebox()
{
    VM_ExpectArgs(6, 8);
    VM_DoTraceBox();
}

void VM_CL_tracetoss()
{
    VM_ExpectArgs(2);
    prvm_edict_t& ent = VM_ArgEdict(0);
    const vec3_t angles = ent[cl_field.angles];
    VM_DoTraceToss(TossRules());
    ent[cl_field.angles] = angles;
    prog->globals.set(prog->global.trace_networkentity, 0.0f);
}

void VM_CL_pointcontents()
{
    VM_ExpectArgs(1);
    VM_DoPointContents();
}

void VM_CL_getlight()
{
    VM_ExpectArgs(1);
    VM_DoGetLight();
}

void VM_CL_checkpvs()
{
    VM_ExpectArgs(2, 2, "VM_SV_checkpvs");
    const prvm_edict_t& ent = VM_ArgEdict(1);
    VM_DoCheckPVS({ent[cl_field.origin] + ent[cl_field.mins], ent[cl_field.origin] + ent[cl_field.maxs]});
}

void VM_CL_findradius()
{
    VM_ExpectArgs(2, 3);
    VM_DoFindRadius(chain_order_t::highest_first);
}

void VM_CL_makestatic()
{
    VM_ExpectArgs(1);
    prvm_edict_t& ent = VM_ArgEdict(0);
    if (!VM_CheckLiveEdict(ent, "makestatic"))
        return;
    if (cl.num_static_entities >= static_cast<int>(cl.static_entities.size()))
        Con_Printf("Too many static entities");
    else
        FillStaticEntity(cl.static_entities[cl.num_static_entities++], ent);
    PRVM_ED_Free(ent);
}

void VM_CL_lightstyle()
{
    VM_ExpectArgs(2);
    const int style = VM_ArgInt(0);
    if (!IsValidIndex(style, cl.lightstyle))
        return VM_Warning("VM_CL_lightstyle >= MAX_LIGHTSTYLES\n");
    cl.lightstyle[style] = VM_ArgString(1).substr(0, MAX_STYLESTRING - 1);
}

void VM_CL_setattachment()
{
    VM_ExpectArgs(3);
    VM_DoSetAttachment();
}

void VM_CL_gettagindex()
{
    VM_ExpectArgs(2);
    VM_DoGetTagIndex(true);
}

void VM_CL_gettaginfo()
{
    VM_ExpectArgs(2);
    VM_DoGetTagInfo(tag_details_t::of_bones_and_tags);
}

void VM_CL_walkmove()
{
    VM_ExpectArgs(2, 3);
    VM_DoWalkMove(VM_ArgCount() == 3 && VM_ArgBool(2));
}

void VM_CL_droptofloor()
{
    VM_ExpectArgs(0, 2);
    VM_ReturnFloat(0);
    prvm_edict_t& ent = VM_Self();
    if (!VM_CheckLiveEdict(ent, "droptofloor"))
        return;
    vec3_t& origin = ent[cl_field.origin];
    const trace_t trace = VM_World().trace(VM_EntityMove(ent, origin, origin + DROP_TO_FLOOR));
    if (trace.fraction == 1)
        return;
    origin = trace.endpos;
    VM_StandOn(ent, trace);
    VM_ReturnFloat(1);
}

void VM_CL_checkbottom()
{
    VM_ExpectArgs(1);
    VM_DoCheckBottom(MOVE_NORMAL);
}
