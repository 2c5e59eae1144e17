/*
 * Gives programs the means to place, size, model, copy and attach entities, and to precache models
 * and sounds. Several builtins only check the number of arguments and leave the work to shared
 * VM_Do functions. Models are set through SetModel, whether they are given by name or by index, so
 * that name, index and box change together. An entity made static is written to the sign-on data
 * and then freed.
 */
#include "net/protocol/version.h"
#include "server/builtins/builtins.h"
#include "server/precache.h"
#include "server/server.h"
#include "server/shared/builtins.h"
#include "vm/builtins/builtin.h"

namespace {

// For games that expect every mesh model to have the same size.
constexpr box_t DEFAULT_MESH_BOX = box_t::around({}, 16);

// Does not check the index, so callers must pass one that is known to lie in the precache table.
prvm_string_t ModelName(int index)
{
    return PRVM_SetEngineString(sv.model_precache[index].c_str());
}

void SetModel(sv_edict_t ent, int index)
{
    ent.modelname() = ModelName(index);
    ent.modelindex() = static_cast<float>(index);

    // Stays all zero if the index has no model, so the entity then gets an empty size.
    box_t box{};
    if (const model_t* model = SV_GetModelByIndex(index))
        box = model->type == MODEL_MESH && !sv_gameplayfix_setmodelrealbox ? DEFAULT_MESH_BOX : model->normal_bounds();
    SetMinMaxSize(*ent, box);
}

bool CheckModelIndex(int index, const char* builtin)
{
    // The range is tested before the table is read. Index 0 is refused as well, since it stands
    // for no model.
    if (index < 1 || index >= MAX_MODELS)
        VM_Warning("%s: invalid modelindex\n", builtin);
    else if (sv.model_precache[index].empty())
        VM_Warning("%s: model not precached\n", builtin);
    else
        return true;
    return false;
}

void WriteStaticEntity(sz_buffer_t& out, sv_edict_t ent)
{
    const int modelindex = SaturateToInt(ent.modelindex()), frame = SaturateToInt(ent.frame());
    // Either number above 255 widens both: model 300 with frame 2 sends two shorts. In the small
    // message the BJP protocols widen the model alone, and the frame stays a byte.
    const bool large = modelindex > UINT8_MAX || frame > UINT8_MAX;
    MSG_WriteByte(out, large ? svc_spawnstatic2 : svc_spawnstatic);
    (large || Protocol_IsBJP(sv.protocol) ? MSG_WriteShort : MSG_WriteByte)(out, modelindex);
    (large ? MSG_WriteShort : MSG_WriteByte)(out, frame);
    MSG_WriteByte(out, SaturateToInt(ent.colormapnumber()));
    MSG_WriteByte(out, SaturateToInt(ent.skinnumber()));
    // Origin and angle alternate axis by axis, so the two must not be split into loops of their
    // own.
    for (int axis = 0; axis < 3; axis++) {
        MSG_WriteCoord(out, ent.origin()[axis], sv.protocol);
        MSG_WriteAngle(out, ent.angles()[axis], sv.protocol);
    }
}

} // namespace

void VM_setorigin()
{
    VM_ExpectArgs(2);
    VM_DoSetOrigin();
}

void VM_setsize()
{
    VM_ExpectArgs(3);
    VM_DoSetSize();
}

void VM_setmodel()
{
    VM_ExpectArgs(2);
    // A name that is not precached yet is added with a warning, whereas setmodelindex takes only
    // models already in the table.
    if (prvm_edict_t& ent = VM_ArgEdict(0); VM_CheckLiveEdict(ent, "setmodel"))
        SetModel(ent, SV_ModelIndex(VM_ArgString(1), precache_t::add_and_warn));
}

void VM_SV_setmodelindex()
{
    VM_ExpectArgs(2);
    prvm_edict_t& ent = VM_ArgEdict(0);
    if (VM_CheckLiveEdict(ent, "setmodelindex") && CheckModelIndex(VM_ArgInt(1), "setmodelindex"))
        SetModel(ent, VM_ArgInt(1));
}

void VM_SV_modelnameforindex()
{
    VM_ExpectArgs(1);
    // A refused index returns a default string value after the warning.
    VM_Return(CheckModelIndex(VM_ArgInt(0), "modelnameforindex") ? ModelName(VM_ArgInt(0)) : prvm_string_t{});
}

void VM_SV_precache_model()
{
    VM_ExpectArgs(1);
    SV_ModelIndex(VM_ArgString(0), precache_t::add);
    // Returns the program's own string, not an index as precache_sound does.
    VM_Return(VM_Arg<prvm_string_t>(0));
}

void VM_SV_precache_sound()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(SV_SoundIndex(VM_ArgString(0), precache_t::add));
}

void VM_SV_makestatic()
{
    VM_ExpectArgs(0, 1);
    // Without an argument this acts on self.
    prvm_edict_t& ent = VM_ArgCount() == 1 ? VM_ArgEdict(0) : VM_Self();
    if (!VM_CheckLiveEdict(ent, "makestatic"))
        return;
    // Must come before the free, because it reads the entity's fields.
    WriteStaticEntity(sv.signon, ent);
    PRVM_ED_Free(ent);
}

void VM_SV_copyentity()
{
    VM_ExpectArgs(2);
    VM_DoCopyEntity();
}

void VM_SV_setattachment()
{
    VM_ExpectArgs(3);
    VM_DoSetAttachment();
}

void VM_SV_gettagindex()
{
    VM_ExpectArgs(2);
    // The argument is the present value of the developer_extra setting.
    VM_DoGetTagIndex(static_cast<bool>(developer_extra));
}

void VM_SV_gettaginfo()
{
    VM_ExpectArgs(2);
    VM_DoGetTagInfo(tag_details_t::of_bones);
}
