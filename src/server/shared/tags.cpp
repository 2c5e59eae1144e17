/*
 * Lets programs attach entities to tags on a parent's model and look tags up by name or number.
 * Tag numbers count from 1 here, with 0 for no tag, while the model code counts from 0: TagInfo
 * takes one off before it asks, and SetTagGlobals adds one to the parent it reports. A tag that is
 * not found is reported without stopping the program, and the tag info globals are then filled
 * from an empty record.
 */
#include "models/animation/tags.h"

#include "core/console.h"
#include "models/model.h"
#include "server/shared/builtins.h"
#include "server/shared/pose.h"
#include "vm/builtins/builtin.h"

namespace {

// Gives 0 both for a parent without a model and for a name that the model lacks, each with its own
// developer message.
int FindAttachmentTag(const prvm_edict_t& ent, const prvm_edict_t& parent, zstring_t name)
{
    const model_t* model = game_entity_t(parent).model();
    const int tag = model ? VM_TagIndexForName(*model, name) : 0;
    if (!model)
        Con_DevPrintf("setattachment(edict %i, edict %i, string \"%s\"): tried to find tag named \"%s\" on entity %i "
                      "but it has no model\n",
                      ent.number, parent.number, name.c_str(), name.c_str(), parent.number);
    else if (tag == 0)
        Con_DevPrintf("setattachment(edict %i, edict %i, string \"%s\"): tried to find tag named \"%s\" on entity %i "
                      "(model \"%s\") but could not find it\n",
                      ent.number, parent.number, name.c_str(), name.c_str(), parent.number, model->name.c_str());
    return tag;
}

std::optional<tag_info_t> TagInfo(const prvm_edict_t& ent, int tag, tag_details_t details)
{
    const model_t* model = game_entity_t(ent).model();
    // The model must be known to exist before its bones are looked at, so the order of these tests
    // matters. Tag 1 becomes index 0 below, which is why anything lower stops here.
    if (tag < 1 || !model || (details == tag_details_t::of_bones && model->skeletal.bones.empty()))
        return std::nullopt;
    return Mod_Alias_GetTagInfo(*model, VM_EntityPose(ent, model), tag - 1);
}

// Writes all six globals even when nothing was found, so that a program does not take those of an
// earlier call for the answer to this one.
void SetTagGlobals(const std::optional<tag_info_t>& found)
{
    const tag_info_t info = found.value_or(tag_info_t{});
    const matrix_vectors_t local = Matrix4x4_ToVectors(info.local);
    const auto& globals = prog->globals;
    const prvm_known_globals_t& global = prog->global;
    globals.set(global.gettaginfo_parent, static_cast<float>(info.parent + 1));
    globals.set(global.gettaginfo_name, found ? PRVM_SetTempString(info.name) : prvm_string_t{});
    globals.set(global.gettaginfo_offset, local.origin);
    globals.set(global.gettaginfo_forward, local.forward);
    // The matrix gives a left vector, so right is its negation.
    globals.set(global.gettaginfo_right, vec3_t{} - local.left);
    globals.set(global.gettaginfo_up, local.up);
}

void ReportTagStatus(tag_status_t status, int entity, int tag)
{
    const char* side = VM_World().prefix;
    switch (status) {
    case tag_status_t::found: return;
    case tag_status_t::world_entity: return VM_Warning("gettagindex: can't affect world entity\n");
    case tag_status_t::free_entity: return VM_Warning("gettagindex: can't affect free entity\n");
    case tag_status_t::no_model:
        return Con_DevPrintf("%s_GetTagMatrix(entity #%i): null or non-precached model\n", side, entity);
    case tag_status_t::no_such_tag:
        return Con_DevPrintf("%s_GetTagMatrix(entity #%i): model has no tag with requested index %i\n", side, entity,
                             tag);
    case tag_status_t::runaway_chain:
        return Con_DevPrintf("%s_GetTagMatrix(entity #%i): runaway loop at attachment chain\n", side, entity);
    }
}

} // namespace

void VM_DoSetAttachment()
{
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const prvm_edict_t& parent = VM_ArgEdict(1);
    const zstring_t name = VM_ArgString(2);
    if (!VM_CheckLiveEdict(ent, "setattachment"))
        return;

    // Stored before the tag is looked up: if the name is not found, the entity is still attached,
    // with tag index 0. A parent of 0 or an empty name gives 0 without a search.
    ent.set(prog->field.tag_entity, parent);
    if (float* tag = ent.find(prog->field.tag_index))
        *tag = parent.number != 0 && !name.empty() ? static_cast<float>(FindAttachmentTag(ent, parent, name)) : 0;
}

// A missing model is always reported, a missing tag only on request; both return 0.
void VM_DoGetTagIndex(bool report_missing_tag)
{
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const zstring_t name = VM_ArgString(1);
    const char* side = VM_World().prefix;
    if (ent.number == 0 || ent.free)
        return VM_Warning("VM_%s_gettagindex(entity #%i): can't affect %s entity\n", side, ent.number,
                          ent.number == 0 ? "world" : "free");

    const model_t* model = game_entity_t(ent).model();
    const int tag = model ? VM_TagIndexForName(*model, name) : 0;
    if (!model)
        Con_DevPrintf("VM_%s_gettagindex(entity #%i): null or non-precached model\n", side, ent.number);
    else if (tag == 0 && report_missing_tag)
        Con_DevPrintf("VM_%s_gettagindex(entity #%i): tag \"%s\" not found\n", side, ent.number, name.c_str());
    VM_ReturnFloat(tag);
}

void VM_DoGetTagInfo(tag_details_t details)
{
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const int tag = VM_ArgInt(1);
    const tag_matrix_t place = VM_GetTagMatrix(ent, tag);
    VM_ReturnMatrix(place.matrix);
    SetTagGlobals(TagInfo(ent, tag, details));
    ReportTagStatus(place.status, ent.number, tag);
}
