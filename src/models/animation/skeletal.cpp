/*
 * Moves a mesh with its bones. The bones come relative to their parents, from the pose's skeleton
 * or from a blend of frames, are chained into model space and then multiplied by the inverse bind
 * pose. Weighted mixes of those finished matrices are stored behind them in the same array, and
 * each vertex is transformed by the single matrix its index picks. That order is fixed, as each
 * step reads the results of the one before. The array belongs to the thread, which lets several
 * threads pose at once.
 */
#include "models/animation/skeletal.h"

#include "core/cvar.h"
#include "models/animation/tags.h"
#include "models/model.h"

#include <algorithm>

namespace {

constexpr const char* DEBUG_DESCRIPTION = "development cvar for testing skeletal model code";
// The bone to disturb; -1 matches none, as bones count from 0.
cvar_t r_skeletal_debugbone{0, "r_skeletal_debugbone", "-1", DEBUG_DESCRIPTION};
// Counts the upper three rows of four one after another, so 3 is the x translation and 7 the y
// translation.
cvar_t r_skeletal_debugbonecomponent{0, "r_skeletal_debugbonecomponent", "3", DEBUG_DESCRIPTION};
cvar_t r_skeletal_debugbonevalue{0, "r_skeletal_debugbonevalue", "100", DEBUG_DESCRIPTION};
cvar_t r_skeletal_debugtranslatex{0, "r_skeletal_debugtranslatex", "1", DEBUG_DESCRIPTION};
cvar_t r_skeletal_debugtranslatey{0, "r_skeletal_debugtranslatey", "1", DEBUG_DESCRIPTION};
cvar_t r_skeletal_debugtranslatez{0, "r_skeletal_debugtranslatez", "1", DEBUG_DESCRIPTION};

// The bones' matrices and then the blends', as vertex_blend_index counts them. It only grows.
thread_local pool_vector_t<matrix4x4_t> mod_skeletal_matrices;

// Bones from a skeleton object do not pass through here, nor do the tag lookups, so the debug
// variables move only meshes posed from frames.
matrix4x4_t AnimatedBone(const model_t& model, const frameblends_t& blend, int bone)
{
    matrix4x4_t matrix = Mod_Skeletal_BlendBoneNormalized(model, blend, bone);
    // The remainder of a negative number is negative or zero in C++, hence the test for component
    // >= 0 before it is used as an index.
    const int component = r_skeletal_debugbonecomponent.integer % 12;
    if (bone == r_skeletal_debugbone.integer && component >= 0)
        matrix.m[component / 4][component % 4] += r_skeletal_debugbonevalue.value;
    matrix.set_column(3, matrix.column(3) * vec3_t{r_skeletal_debugtranslatex.value, r_skeletal_debugtranslatey.value,
                                                   r_skeletal_debugtranslatez.value});
    return matrix;
}

// What takes each bone's vertices from the bind pose to this one.
void PoseBones(const model_t& model, const model_pose_t& pose, std::span<matrix4x4_t> matrices)
{
    // A skeleton with too few bones for this model is passed over as a whole, and the frames are
    // used; reading it would run past its end.
    const bool use_skeleton = pose.skeleton && pose.skeleton->relative_transforms.size() >= matrices.size();
    for (int bone = 0; bone < std::ssize(matrices); bone++) {
        matrices[bone] = Mod_Skeletal_Affine(use_skeleton ? pose.skeleton->relative_transforms[bone]
                                                          : AnimatedBone(model, pose.frameblend, bone));
    }
    Mod_Skeletal_ConcatBones(model.skeletal.bones, matrices);
    // This waits until all bones are chained: a child is built on its parent's plain model-space
    // matrix, which the inverse bind pose would spoil.
    for (size_t bone = 0; bone < matrices.size(); bone++)
        matrices[bone] = matrices[bone] * model.skeletal.base_bone_pose_inverse[bone];
}

// Influences are bytes with 255 for the whole: 204 and 51 weigh 0.8 and 0.2. If they add up to
// less than 255, the vertex is drawn towards the model's origin.
matrix4x4_t BlendMatrix(const model_blend_t& blend, std::span<const matrix4x4_t> bones)
{
    matrix4x4_t matrix{};
    for (size_t i = 0; i < blend.bone_count(); i++)
        Matrix4x4_Accumulate(matrix, bones[blend.index[i]], blend.influence[i] / 255.0f);
    return matrix;
}

} // namespace

void Mod_Skeletal_ConcatBones(std::span<const model_bone_t> bones, std::span<matrix4x4_t> matrices)
{
    // Works in place, so a parent must come before its children in the list: its matrix has to be
    // in model space already when a child reads it. Roots have a negative parent and stay as they
    // are.
    for (size_t bone = 0; bone < bones.size(); bone++)
        if (bones[bone].parent >= 0)
            matrices[bone] = matrices[bones[bone].parent] * matrices[bone];
}

matrix4x4_t Mod_Skeletal_Affine(matrix4x4_t bone)
{
    std::copy_n(identity_matrix.m[3], 4, bone.m[3]);
    return bone;
}

void Mod_Skeletal_NormalizeRows(matrix4x4_t& matrix)
{
    // Three values a row are written, which leaves the translation in the fourth column alone. Any
    // scale held in the rows is lost.
    for (int row = 0; row < 3; row++)
        std::copy_n(Normalized(matrix.row3(row)).data(), 3, matrix.m[row]);
}

matrix4x4_t Mod_Skeletal_BlendBoneNormalized(const model_t& model, const frameblends_t& blend, int bone)
{
    matrix4x4_t matrix = Mod_Skeletal_BlendBone(model, blend, bone);
    Mod_Skeletal_NormalizeRows(matrix);
    return matrix;
}

void Mod_Skeletal_PoseMesh(const model_t& model, const model_pose_t& pose, const posed_vertices_t& out)
{
    const model_skeletal_t& skeletal = model.skeletal;
    // Grows to the largest model this thread has posed; without the test a smaller model would
    // shrink the array again.
    if (mod_skeletal_matrices.size() < skeletal.bones.size() + skeletal.blends.size())
        mod_skeletal_matrices.resize(skeletal.bones.size() + skeletal.blends.size());

    const std::span<matrix4x4_t> matrices = mod_skeletal_matrices;
    const std::span<matrix4x4_t> bones = matrices.first(skeletal.bones.size());
    PoseBones(model, pose, bones);
    // With 40 bones, blend 3 lands at index 43, and a vertex index below 40 picks a bone directly.
    for (size_t i = 0; i < skeletal.blends.size(); i++)
        matrices[bones.size() + i] = BlendMatrix(skeletal.blends[i], bones);

    // An empty output is skipped. Otherwise it needs an element for each source vertex, as does
    // vertex_blend_index.
    const auto skin = [&](std::span<const vec3_t> from, std::span<vec3_t> to, auto transform) {
        if (to.empty())
            return;
        for (size_t i = 0; i < from.size(); i++)
            to[i] = transform(matrices[skeletal.vertex_blend_index[i]], from[i]);
    };
    const auto move = [](const matrix4x4_t& matrix, vec3_t point) { return Matrix4x4_Transform(matrix, point); };
    const auto turn = [](const matrix4x4_t& matrix, vec3_t vector) { return Matrix4x4_Transform3x3(matrix, vector); };
    const mesh_t& mesh = model.mesh;
    // The positions decide for all four arrays whether the bind pose is kept apart from the mesh.
    const bool apart = !skeletal.bind_pose.positions.empty();
    // Positions take the translation; the three kinds of direction below are only turned.
    skin(apart ? skeletal.bind_pose.positions : mesh.vertex3f, out.positions, move);
    skin(apart ? skeletal.bind_pose.normals : mesh.normal3f, out.normals, turn);
    skin(apart ? skeletal.bind_pose.svectors : mesh.svector3f, out.svectors, turn);
    skin(apart ? skeletal.bind_pose.tvectors : mesh.tvector3f, out.tvectors, turn);
}

void Mod_Skeletal_ReleaseBuffers()
{
    // The next Mod_Skeletal_PoseMesh on this thread finds the size at 0 and allocates again.
    mod_skeletal_matrices = pool_vector_t<matrix4x4_t>();
}

void Mod_RegisterSkeletalVariables()
{
    Cvar_RegisterVariables({&r_skeletal_debugbone, &r_skeletal_debugbonecomponent, &r_skeletal_debugbonevalue,
                            &r_skeletal_debugtranslatex, &r_skeletal_debugtranslatey, &r_skeletal_debugtranslatez});
}
