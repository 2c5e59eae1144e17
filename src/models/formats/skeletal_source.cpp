// Bones, poses and vertex weights as the skeletal loaders hand them over.
#include "core/error.h"
#include "models/animation/skeletal.h"
#include "models/formats/mesh_source.h"

#include <algorithm>
#include <numeric>

namespace {

// Packs what the skeletal loaders read into the compact forms of the model: poses of six 16-bit
// numbers, and vertex weights of four bytes that add up to 255. Bones must be added before
// compress_poses, which relies on parents coming first, and the pose scale must be set before
// pack_pose. Weights are gathered with vertex_weights_t::add, whose descending order
// Mod_Skeletal_PackWeights depends on.
constexpr int FULL_INFLUENCE = 255;

float LargestElement(const matrix4x4_t& matrix)
{
    float largest = 0;
    for (float value : Matrix4x4_ToArrayRowMajor12(matrix))
        largest = std::max(largest, std::abs(value));
    return largest;
}

} // namespace

matrix4x4_t Mod_ReadBoneMatrix(byte_reader_t& in)
{
    transform3x4_t values;
    for (float& value : values)
        value = in.f32();
    return Matrix4x4_FromArrayRowMajor12(values);
}

void skeletal_source_t::add_bone(const char* model_name, std::string_view name, int parent, int flags)
{
    // The count is also the new bone's index, so a bone can be neither its own parent nor come
    // before it.
    if (parent >= bone_count())
        Host_Error("%s bone[%i].parent >= %i", model_name, bone_count(), bone_count());
    if (bone_count() == MAX_MODEL_BONES)
        Host_Error("%s has too many bones", model_name);
    bones.push_back({fixed_string_t<64>(name), flags, std::max(parent, -1)});
}

void skeletal_source_t::fit_pose_scale(float largest_coordinate)
{
    // A largest coordinate of 65534 gives a scale of 2, and a coordinate of 100 is then stored as
    // 50.
    pose_scale = largest_coordinate / INT16_MAX;
}

short_pose_t skeletal_source_t::pack_pose(vec3_t origin, vec3_t compact_quat) const
{
    short_pose_t pose{};
    for (int i = 0; i < 3; i++) {
        // The scale is 0 when the largest coordinate is, and there is nothing to divide.
        pose[i] = pose_scale != 0 ? SaturateToInt<int16_t>(origin[i] / pose_scale) : 0;
        pose[3 + i] = SaturateToInt<int16_t>(compact_quat[i] * INT16_MAX);
    }
    return pose;
}

std::vector<matrix4x4_t> skeletal_source_t::compress_poses(std::vector<matrix4x4_t> matrices)
{
    // Copied before the loop below changes the translations. The matrices must hold at least one
    // whole pose.
    std::vector<matrix4x4_t> first_pose(matrices.begin(), matrices.begin() + bone_count());
    Mod_Skeletal_ConcatBones(bones, first_pose);

    // A short pose holds no scale, so that of the root moves into the translations of the other bones.
    const float model_scale = Matrix4x4_ScaleFromMatrix(matrices[0]);
    float largest = 0;
    for (size_t i = 0; i < matrices.size(); i++) {
        // With a root scale of 2, a child's translation of 5 becomes 10.
        if (bones[i % bones.size()].parent >= 0)
            matrices[i].set_column(3, matrices[i].column(3) * model_scale);
        largest = std::max(largest, LargestElement(matrices[i]));
    }
    fit_pose_scale(largest);

    for (matrix4x4_t& matrix : matrices) {
        Mod_Skeletal_NormalizeRows(matrix);
        poses.push_back(Matrix4x4_ToShortPose(matrix, pose_scale != 0 ? 1 / pose_scale : 0));
    }
    return first_pose;
}

void vertex_weights_t::add(int bone, float weight)
{
    // Keeps the weights in descending order. Adding 0.3 to 0.5, 0.2, 0, 0 gives 0.5, 0.3, 0.2, 0,
    // and the lightest falls off the end. An equal weight goes after those already kept, and one
    // of zero or less finds no place.
    const auto place =
        std::find_if(weights.begin(), weights.end(), [&](float kept) { return weight > kept; }) - weights.begin();
    if (place == std::ssize(weights))
        return;
    std::shift_right(weights.begin() + place, weights.end(), 1);
    std::shift_right(bones.begin() + place, bones.end(), 1);
    weights[place] = weight;
    bones[place] = static_cast<uint16_t>(bone);
}

model_blend_t Mod_Skeletal_PackWeights(const vertex_weights_t& vertex)
{
    // As the weights descend, there is at most one bone here. A vertex without weights gets bone
    // 0, and never reaches the division by their sum.
    if (vertex.weights[1] == 0)
        return Mod_Skeletal_SingleBone(vertex.bones[0]);

    model_blend_t blend{vertex.bones, {}};
    const float scale = FULL_INFLUENCE / std::accumulate(vertex.weights.begin(), vertex.weights.end(), 0.0f);
    int sum = 0;
    for (size_t i = 0; i < blend.influence.size(); i++)
        sum += blend.influence[i] = SaturateToInt<uint8_t>(vertex.weights[i] * scale);

    // What rounding gained or lost is spread over the bones in turn.
    const int step = sum > FULL_INFLUENCE ? -1 : 1;
    for (size_t i = 0; sum != FULL_INFLUENCE; i = (i + 1) % blend.influence.size()) {
        // Bytes of 128 and 128 add up to 256, so the first drops to 127. When taking away, a zero
        // is passed over, as it would wrap round to 255.
        if (step > 0 || blend.influence[i] > 0) {
            blend.influence[i] += step;
            sum += step;
        }
    }
    return blend;
}
