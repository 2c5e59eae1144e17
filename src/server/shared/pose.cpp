/*
 * Poses entities and finds where their tags are in the world. Animation fields become weighted
 * frame groups, the current machine's blend_frames turns those into frame blends, and PoseBones
 * makes bone matrices of them, unless the entity has a fitting skeleton object to copy. A tag
 * look-up poses the model this way, then multiplies matrices from the entity up its chain of
 * attachments. Posing and chain links are charged as statements, and the scratch matrices are
 * shared by the whole program.
 */
#include "server/shared/pose.h"

#include "models/animation/skeletal.h"
#include "models/animation/tags.h"
#include "models/model.h"
#include "server/shared/skeletons.h"
#include "vm/builtins/builtin.h"
#include "vm/storage.h"

#include <algorithm>

namespace {

// The entity itself counts as the first link, so up to 255 parents are followed; if the last of
// those is attached too, the chain is taken for a loop.
constexpr int MAX_ATTACHMENT_CHAIN = 256;

// Posing a bone blends up to eight frames of it.
constexpr size_t BONE_STATEMENTS = 32;
// A link of an attachment chain: the entity's matrix, and a product of matrices. A program's loop of tag queries on a
// chain of hundreds would otherwise go on for minutes within every limit.
constexpr size_t LINK_STATEMENTS = 32;

// Each model with more bones than any before gets new matrices; the others use the first of them.
struct pose_scratch_t {
    std::span<matrix4x4_t> matrices;
    skeleton_object_t skeleton;
};

// Expects out.model to be set and out.relative_transforms to have one matrix for each of its
// bones.
void PoseBones(const skeleton_object_t& out, const prvm_edict_t& ent, const frameblends_t& blend)
{
    const std::span<matrix4x4_t> bones = out.relative_transforms;
    VM_ChargeBones(bones.size());
    // An object is returned only if it has as many matrices as the model has bones, so the copy
    // cannot read past its end.
    if (const skeleton_object_t* object = VM_EntitySkeletonObject(ent, *out.model)) {
        std::copy_n(object->relative_transforms.begin(), bones.size(), bones.begin());
        return;
    }
    for (size_t bone = 0; bone < bones.size(); bone++)
        bones[bone] = Mod_Skeletal_BlendBoneNormalized(*out.model, blend, static_cast<int>(bone));
}

// Nothing when the model has tags, but not this one.
std::optional<matrix4x4_t> LocalTagMatrix(const prvm_edict_t& ent, int tag)
{
    const model_t* model = game_entity_t(ent).model();
    // Tag 0 means the entity itself, so it adds no transform; negative tags and models without
    // frame groups are treated alike.
    if (tag < 1 || !model || model->frame_groups.empty())
        return identity_matrix;
    // Programs count tags from 1 and the model from 0: tag 3 is looked up as 2.
    return Mod_Alias_GetTagMatrix(*model, VM_EntityPose(ent, model), tag - 1);
}

} // namespace

void VM_ChargeBones(size_t bones)
{
    VM_ChargeStatements(bones * BONE_STATEMENTS);
}

int VM_TagIndexForName(const model_t& model, std::string_view name)
{
    VM_ChargeBones(model.skeletal.bones.size() + static_cast<size_t>(std::max(model.tags.count, 0)));
    return Mod_Alias_GetTagIndexForName(model, name);
}

framegroupblends_t VM_GenerateFrameGroupBlend(const prvm_edict_t& ent)
{
    const prvm_known_fields_t& field = prog->field;
    framegroupblends_t groups{{
        {SaturateToInt(ent.get(field.frame)), 1, ent.get(field.frame1time)},
        {SaturateToInt(ent.get(field.frame2)), ent.get(field.lerpfrac), ent.get(field.frame2time)},
        {SaturateToInt(ent.get(field.frame3)), ent.get(field.lerpfrac3), ent.get(field.frame3time)},
        {SaturateToInt(ent.get(field.frame4)), ent.get(field.lerpfrac4), ent.get(field.frame4time)},
    }};
    // The first group gets the weight that the others leave, replacing the 1 above: fractions of
    // 0.25, 0.5 and 0 leave it 0.25. With no blending fields set it keeps the full weight.
    groups[0].lerp = 1 - groups[1].lerp - groups[2].lerp - groups[3].lerp;
    return groups;
}

frameblends_t VM_EntityFrameBlend(const prvm_edict_t& ent, const model_t* model)
{
    return VM_World().blend_frames(VM_GenerateFrameGroupBlend(ent), model);
}

void VM_UpdateEdictSkeleton(skeleton_object_t& cache, const prvm_edict_t& ent, const model_t* model,
                            const frameblends_t& blend)
{
    const size_t bone_count = model ? model->skeletal.bones.size() : 0;
    // Only a change in the number of bones costs a new allocation; another model with as many
    // bones reuses the matrices.
    if (cache.relative_transforms.size() != bone_count) {
        VM_RemoveEdictSkeleton(cache);
        // Every entity may be drawn with a model of many bones.
        PRVM_CheckMemory(bone_count * sizeof(matrix4x4_t));
        cache.relative_transforms = Mem_AllocArray<matrix4x4_t>(prog->pool, bone_count);
    }
    // Set after the removal above, which clears it, and before PoseBones, which reads the model
    // through the cache.
    cache.model = model;
    if (bone_count > 0)
        PoseBones(cache, ent, blend);
}

void VM_RemoveEdictSkeleton(skeleton_object_t& cache)
{
    Mem_FreeArray(cache.relative_transforms);
    cache.model = nullptr;
}

model_pose_t VM_EntityPose(const prvm_edict_t& ent, const model_t* model)
{
    // Worked out before the test for bones, because a model without any is still posed by its
    // frames.
    const frameblends_t blend = VM_EntityFrameBlend(ent, model);
    if (!model || model->skeletal.bones.empty())
        return {blend};

    const size_t bone_count = model->skeletal.bones.size();
    pose_scratch_t& scratch = VM_ProgramState<pose_scratch_t>();
    // The scratch only grows: after a model of 60 bones, one of 40 uses the first 40 matrices. The
    // span below is cut to that size because PoseBones takes its bone count from it.
    if (scratch.matrices.size() < bone_count) {
        Mem_FreeArray(scratch.matrices);
        scratch.matrices = Mem_AllocArray<matrix4x4_t>(prog->pool, bone_count);
    }
    scratch.skeleton = {model, scratch.matrices.first(bone_count)};
    PoseBones(scratch.skeleton, ent, blend);
    return {blend, &scratch.skeleton};
}

matrix4x4_t VM_GetEntityMatrix(const prvm_edict_t& ent)
{
    const game_entity_t entity(ent);
    const vec3_t angles = entity.angles() * vec3_t{VM_World().pitch_sign(ent), 1, 1};
    return Matrix4x4_CreateFromOriginAnglesScale(entity.origin(), angles, VM_EntityScale(ent));
}

tag_matrix_t VM_GetTagMatrix(const prvm_edict_t& ent, int tag)
{
    if (ent.number == 0)
        return {tag_status_t::world_entity};
    if (ent.free)
        return {tag_status_t::free_entity};
    if (!game_entity_t(ent).model())
        return {tag_status_t::no_model};
    const std::optional<matrix4x4_t> own_tag = LocalTagMatrix(ent, tag);
    if (!own_tag)
        return {tag_status_t::no_such_tag};

    // The rightmost matrix applies first: a point goes from the tag's space to the entity's, and
    // then through each parent's tag and place as the loop multiplies from the left.
    matrix4x4_t matrix = VM_GetEntityMatrix(ent) * *own_tag;
    const prvm_edict_t* link = &ent;
    for (int length = 1; link->get(prog->field.tag_entity); length++) {
        if (length == MAX_ATTACHMENT_CHAIN)
            return {tag_status_t::runaway_chain, VM_World().keeps_looped_chain ? matrix : identity_matrix};
        VM_ChargeStatements(LINK_STATEMENTS);
        // The index is a field of the child but names a tag of the parent, so it is read before
        // `link` moves on.
        const int parent_tag = SaturateToInt(link->get(prog->field.tag_index));
        link = &PRVM_EDICT_NUM(link->get(prog->field.tag_entity));
        // A parent that lacks the tag counts as if attached to directly, whereas a missing tag on
        // the first entity ends the look-up with no_such_tag.
        matrix = VM_GetEntityMatrix(*link) * LocalTagMatrix(*link, parent_tag).value_or(identity_matrix) * matrix;
    }

    // Asked of the last link, the root of the chain, so that whatever hangs from a view model
    // moves with the view.
    const std::optional<matrix4x4_t> view = VM_World().view_matrix(*link);
    return {tag_status_t::found, view ? *view * matrix : matrix};
}

matrix4x4_t VM_MatrixFromAxes(vec3_t origin)
{
    // The matrix holds a left axis and the globals a right one, hence the minus; VM_ReturnMatrix
    // turns it back.
    return Matrix4x4_FromVectors(prog->globals.get(prog->global.v_forward), -prog->globals.get(prog->global.v_right),
                                 prog->globals.get(prog->global.v_up), origin);
}

void VM_ReturnMatrix(const matrix4x4_t& matrix)
{
    // Subtracted from zero, so that a program never sees -0, which its bitwise tests take for true.
    const matrix_vectors_t vectors = Matrix4x4_ToVectors(matrix);
    prog->globals.set(prog->global.v_forward, vectors.forward);
    prog->globals.set(prog->global.v_right, vec3_t{} - vectors.left);
    prog->globals.set(prog->global.v_up, vectors.up);
    VM_ReturnVector(vectors.origin);
}
