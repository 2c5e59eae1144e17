// From an entity's animation fields to its pose, its place and its tags.
#pragma once

#include "server/shared/game_world.h"

framegroupblends_t VM_GenerateFrameGroupBlend(const prvm_edict_t& ent);
frameblends_t VM_EntityFrameBlend(const prvm_edict_t& ent, const model_t* model);

// Fills `cache` with the bones of the entity's skeleton object, if that fits the model, or else with those of the
// frames. Without bones in the model it is left empty. The matrices are in prog->pool.
void VM_UpdateEdictSkeleton(skeleton_object_t& cache, const prvm_edict_t& ent, const model_t* model,
                            const frameblends_t& blend);
void VM_RemoveEdictSkeleton(skeleton_object_t& cache);

// A model may have thousands of bones, and a loop of calls that go through them all could go on for hours within the
// run's limit of statements: each bone gone through counts as a few statements against it.
void VM_ChargeBones(size_t bones);
// Mod_Alias_GetTagIndexForName, counted as above.
int VM_TagIndexForName(const model_t& model, std::string_view name);

// The pose that the entity's fields describe at this moment. Its skeleton lasts until the next call; whoever must
// keep one, as for drawing, has a cache of their own.
model_pose_t VM_EntityPose(const prvm_edict_t& ent, const model_t* model);

inline float VM_EntityScale(const prvm_edict_t& ent)
{
    return VM_FieldOr(ent, prog->field.scale, 1);
}

// The entity's own transform, whatever it is attached to.
matrix4x4_t VM_GetEntityMatrix(const prvm_edict_t& ent);

enum class tag_status_t { found, world_entity, free_entity, no_model, no_such_tag, runaway_chain };

struct tag_matrix_t {
    tag_status_t status;
    // The identity on any other status than found, except that a side that keeps a looped chain (game_world_t) gets
    // the chain as far as it was followed.
    matrix4x4_t matrix = identity_matrix;
};

// Where a tag is in the world, through all attachments. Tags count from 1; 0 is the entity itself.
tag_matrix_t VM_GetTagMatrix(const prvm_edict_t& ent, int tag);

// Programs pass a matrix as an origin and the globals v_forward, v_right and v_up.
matrix4x4_t VM_MatrixFromAxes(vec3_t origin);
void VM_ReturnMatrix(const matrix4x4_t& matrix);
