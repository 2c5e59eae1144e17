/*
 * Finds where a bone or tag is in a given pose, so that other things can be attached to it. A
 * usable skeleton object in the pose answers alone; failing that the model's bones are tried, then
 * its tags. The matrix lookup chains a bone through its parents into model space, while the info
 * lookup returns the local matrix as stored or summed. Frame blending for bones and tags shares
 * one weighted sum, and the skinning code reaches the same sum through Mod_Skeletal_BlendBone.
 */
#include "models/animation/tags.h"

#include "core/cvar.h"
#include "models/animation/frame_blend.h"
#include "models/animation/skeletal.h"
#include "models/model.h"

#include <algorithm>

namespace {

// At 0, Mod_Alias_GetTagMatrix normalises its result; Mod_Alias_GetTagInfo does not look at this.
cvar_t mod_alias_supporttagscale{0, "mod_alias_supporttagscale", "1",
                                 "support scaling factors in bone/tag attachment matrices as supported by MD3"};

bool HasSkeleton(const model_pose_t& pose)
{
    // The model is tested here because IsSkeletonBone and the lookups follow that pointer without
    // asking again.
    return pose.skeleton && pose.skeleton->model && !pose.skeleton->relative_transforms.empty();
}

// A skeleton's model may have been reloaded with other bones since the skeleton was made.
bool IsSkeletonBone(const skeleton_object_t& skeleton, int bone)
{
    return IsValidIndex(bone, skeleton.model->skeletal.bones) && IsValidIndex(bone, skeleton.relative_transforms);
}

// Poses lie frame after frame with one record for each bone. The bone is not checked here, so
// callers must have done it.
matrix4x4_t PosedBone(const model_skeletal_t& skeletal, int frame, int bone)
{
    return Matrix4x4_FromShortPose(Mod_FrameOf(skeletal.poses, skeletal.bones.size(), frame)[bone],
                                   skeletal.pose_scale);
}

template <typename MatrixOfBone>
matrix4x4_t InModelSpace(std::span<const model_bone_t> bones, int bone, MatrixOfBone relative)
{
    // Goes up from the bone, putting each ancestor on the left. For bone 5 under 2 under 0 the
    // result is relative(0) * relative(2) * relative(5), and no other bones are computed.
    matrix4x4_t matrix = relative(bone);
    for (int parent = bones[bone].parent; parent >= 0; parent = bones[parent].parent)
        matrix = relative(parent) * matrix;
    return matrix;
}

template <typename MatrixOfFrame>
matrix4x4_t BlendFrames(const frameblends_t& blend, MatrixOfFrame matrix_of)
{
    // Starts from zero, so a blend without weighted frames yields the zero matrix.
    matrix4x4_t sum{};
    for (const frameblend_t& entry : Mod_WeightedFrames(blend))
        Matrix4x4_Accumulate(sum, matrix_of(entry.frame), entry.lerp);
    return sum;
}

matrix4x4_t BlendTag(const model_tags_t& tags, const frameblends_t& blend, int tag)
{
    matrix4x4_t sum =
        BlendFrames(blend, [&](int frame) { return Mod_FrameOf(tags.frames, tags.count, frame)[tag].matrix; });
    // The sum scales this corner by the total weight: tags with a 1 there, at weights 0.5 and 0.4,
    // would leave 0.9, and the error would carry into whatever is attached.
    sum.m[3][3] = 1;
    return sum;
}

std::optional<matrix4x4_t> ScaledTagMatrix(const model_t& model, const model_pose_t& pose, int index)
{
    // An index the skeleton lacks ends the search, even if the model has such a bone. The parents
    // come from the skeleton's own model, not from the one passed in.
    if (HasSkeleton(pose)) {
        const skeleton_object_t& skeleton = *pose.skeleton;
        if (!IsSkeletonBone(skeleton, index))
            return std::nullopt;
        return InModelSpace(skeleton.model->skeletal.bones, index,
                            [&](int bone) { return Mod_Skeletal_Affine(skeleton.relative_transforms[bone]); });
    }

    // Each bone is blended as the mesh is posed for the blend, its turn at full length, before the bones are chained:
    // what hangs from a bone then stays on the bone as it is drawn.
    const model_skeletal_t& skeletal = model.skeletal;
    // The debug variables of the skinning code are not applied on this path.
    if (IsValidIndex(index, skeletal.bones))
        return InModelSpace(skeletal.bones, index, [&](int bone) {
            return Mod_Skeletal_Affine(Mod_Skeletal_BlendBoneNormalized(model, pose.frameblend, bone));
        });
    if (index >= 0 && index < model.tags.count)
        return BlendTag(model.tags, pose.frameblend, index);
    if (skeletal.bones.empty() && model.tags.count == 0)
        return identity_matrix;
    return std::nullopt;
}

} // namespace

matrix4x4_t Mod_Skeletal_BlendBone(const model_t& model, const frameblends_t& blend, int bone)
{
    return BlendFrames(blend, [&](int frame) { return PosedBone(model.skeletal, frame, bone); });
}

// Bones are searched before tags, and the first match wins among equal names. Subtract 1 before
// passing the result to the functions below, which count from 0.
int Mod_Alias_GetTagIndexForName(const model_t& model, std::string_view name)
{
    for (int i = 0; i < model.skeletal.bone_count(); i++)
        if (EqualsNoCase(model.skeletal.bones[i].name.view(), name))
            return i + 1;
    // The first tags.count records are those of frame 0, which serve for the names.
    for (int i = 0; i < model.tags.count; i++)
        if (EqualsNoCase(model.tags.frames[i].name.view(), name))
            return i + 1;
    return 0;
}

std::optional<matrix4x4_t> Mod_Alias_GetTagMatrix(const model_t& model, const model_pose_t& pose, int index)
{
    const std::optional<matrix4x4_t> matrix = ScaledTagMatrix(model, pose, index);
    // An empty result passes through either way; only a matrix that was found is normalised.
    return matrix && !mod_alias_supporttagscale ? Matrix4x4_Normalize3(*matrix) : matrix;
}

std::optional<tag_info_t> Mod_Alias_GetTagInfo(const model_t& model, const model_pose_t& pose, int index)
{
    if (HasSkeleton(pose)) {
        if (!IsSkeletonBone(*pose.skeleton, index))
            return std::nullopt;
        const model_bone_t& bone = pose.skeleton->model->skeletal.bones[index];
        // The transform is handed over as the skeleton holds it, without the reset of its bottom
        // row that the matrix lookup makes.
        return tag_info_t{bone.parent, bone.name, pose.skeleton->relative_transforms[index]};
    }
    if (IsValidIndex(index, model.skeletal.bones)) {
        const model_bone_t& bone = model.skeletal.bones[index];
        // Here the rows keep the length the blend gave them, unlike in Mod_Alias_GetTagMatrix, so
        // a mix of two turns may come out shortened.
        return tag_info_t{bone.parent, bone.name, Mod_Skeletal_BlendBone(model, pose.frameblend, index)};
    }
    // Tags have no hierarchy: the parent is -1 and the local matrix is already in model space.
    if (index >= 0 && index < model.tags.count)
        return tag_info_t{-1, model.tags.frames[index].name, BlendTag(model.tags, pose.frameblend, index)};
    return std::nullopt;
}

void Mod_RegisterTagVariables()
{
    Cvar_RegisterVariable(mod_alias_supporttagscale);
}
