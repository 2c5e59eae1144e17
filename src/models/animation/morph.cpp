/*
 * Poses models that store whole frames by summing the weighted frames of a blend straight into the
 * caller's arrays. Positions go through each frame's own scale and offset, and normals are
 * unpacked from two angle bytes through a shared sine table. Packing a normal is the inverse step
 * and uses the same 256 steps a turn. The sine table is filled during static initialisation, so
 * angles can be decoded only once that has run.
 */
#include "models/animation/morph.h"

#include "models/animation/frame_blend.h"
#include "models/model.h"

#include <algorithm>
#include <cmath>

namespace {

// With 256 steps an angle fills a uint8_t exactly and wraps round with it; 64 is a right angle.
constexpr int STEPS_PER_TURN = 256, QUARTER_TURN = STEPS_PER_TURN / 4;

// A quarter turn longer than the circle, so that it also holds the cosines.
const auto mod_alias_sin_table = [] {
    // 320 entries: the cosine of step 255 is read at 255 + 64 = 319, the last one.
    std::array<float, STEPS_PER_TURN + QUARTER_TURN> table;
    for (size_t i = 0; i < table.size(); i++)
        table[i] = static_cast<float>(std::sin(2 * PI * i / STEPS_PER_TURN));
    return table;
}();

vec3_t UnpackNormal(const morph_vertex_t& vertex)
{
    return Mod_DirectionFromAngles(vertex.polar, vertex.azimuth);
}

vec3_t ToVector(float x, float y, float z)
{
    return {x, y, z};
}

// The first frame of a blend sets the output, and the others add to it.
template <typename Item, typename Decode>
void Accumulate(std::span<vec3_t> out, std::span<const Item> items, bool is_first, Decode decode)
{
    // An empty output is one the caller does not want. The loops below run over the items, so any
    // other output needs room for at least as many.
    if (out.empty())
        return;
    if (is_first)
        std::transform(items.begin(), items.end(), out.begin(), decode);
    else
        for (size_t i = 0; i < items.size(); i++)
            out[i] += decode(items[i]);
}

// An icosahedron with each face cut into sixteen triangles, blown up to the sphere.
std::array<vec3_t, 162> BuildNormalTable()
{
    // Cutting each edge in 4 gives 12 corners, 3 points inside each of 30 edges and 3 inside each
    // of 20 faces: 12 + 90 + 60 = 162, the size of the table.
    constexpr int CUTS = 4;
    constexpr float GOLDEN_RATIO = 1.618033989f;
    std::array<vec3_t, 12> corners;
    // Four corners for each axis, two signs taken from the low bits of i. For i = 5 the axis is y,
    // bit 0 gives y = 1 and bit 1 is clear, so the corner is (1.618, 1, 0).
    for (size_t i = 0; i < corners.size(); i++) {
        const size_t axis = i / 4;
        corners[i] = {};
        corners[i][axis] = i & 1 ? 1 : -1;
        corners[i][(axis + 2) % 3] = i & 2 ? -GOLDEN_RATIO : GOLDEN_RATIO;
    }

    std::array<vec3_t, 162> table{};
    auto end = table.begin();
    // The three weights add up to CUTS, which walks a grid over the face. Neighbouring faces
    // repeat the points of their shared edge, with rounding that may differ, so a point is dropped
    // by nearness rather than equality.
    const auto add_face = [&](vec3_t a, vec3_t b, vec3_t c) {
        for (int i = 0; i <= CUTS; i++) {
            for (int j = 0; i + j <= CUTS; j++) {
                const vec3_t normal = Normalized(a * static_cast<float>(CUTS - i - j) + b * static_cast<float>(j) +
                                                 c * static_cast<float>(i));
                if (std::none_of(table.begin(), end, [&](vec3_t known) { return Dot(known, normal) > 0.999f; }))
                    *end++ = normal;
            }
        }
    };
    // Neighbouring corners have a dot product of about 1.618, all other pairs a negative one, so
    // the sign is enough.
    const auto adjacent = [&](size_t a, size_t b) { return Dot(corners[a], corners[b]) > 0; };
    for (size_t a = 0; a < corners.size(); a++)
        for (size_t b = a + 1; b < corners.size(); b++)
            for (size_t c = b + 1; c < corners.size(); c++)
                if (adjacent(a, b) && adjacent(b, c) && adjacent(a, c))
                    add_face(corners[a], corners[b], corners[c]);
    return table;
}

} // namespace

// Polar 0 points up the z axis and 128 down it; polar 64 with azimuth 0 gives (1, 0, 0).
vec3_t Mod_DirectionFromAngles(uint8_t polar, uint8_t azimuth)
{
    const float* sines = mod_alias_sin_table.data();
    const float* cosines = sines + QUARTER_TURN;
    const float ring = sines[polar];
    return {ring * cosines[azimuth], ring * sines[azimuth], cosines[polar]};
}

const std::array<vec3_t, 162> vertex_normal_table = BuildNormalTable();

void Mod_Morph_PackNormal(morph_vertex_t& vertex, vec3_t normal)
{
    const auto to_steps = [](float radians) {
        // atan2 may give a negative angle. The cast wraps it modulo 256, so -64 is stored as 192,
        // the same direction.
        return static_cast<uint8_t>(RoundToInt(radians * STEPS_PER_TURN / (2 * PI)));
    };
    // Rounding can push z a little past 1, where acos would return NaN.
    vertex.polar = to_steps(std::acos(Clamp(normal.z, -1, 1)));
    vertex.azimuth = to_steps(std::atan2(normal.y, normal.x));
}

void Mod_Morph_AnimateVertices(const model_t& model, const model_pose_t& pose, const posed_vertices_t& out)
{
    // Only trailing entries without weight are cut: weights 0.7, 0, 0.3, 0 leave a count of 3.
    // Entry 0 must run even at weight 0 when a later one has weight, since it is the one that
    // overwrites the old output.
    size_t count = pose.frameblend.size();
    while (count > 0 && !(pose.frameblend[count - 1].lerp > 0))
        count--;

    for (size_t i = 0; i < count; i++) {
        const int frame = pose.frameblend[i].frame;
        // A stored component of 127 comes out as the weight itself.
        const float weight = pose.frameblend[i].lerp, texvec_weight = weight / INT8_MAX;
        const auto vertices = Mod_FrameOf(model.morph.vertices, model.mesh.vertex_count, frame);
        const auto texvecs = Mod_FrameOf(model.morph.texvecs, model.mesh.vertex_count, frame);
        const morph_transform_t& transform = Mod_FrameOf(model.morph.transforms, 1, frame)[0];
        // The offset is weighted too, so that the sum blends it: offsets 8 and 4 at weights 0.25
        // and 0.75 give 2 + 3 = 5.
        const vec3_t scale = transform.scale * weight, translate = transform.translate * weight;

        Accumulate(out.positions, vertices, i == 0,
                   [=](const morph_vertex_t& v) { return translate + ToVector(v.x, v.y, v.z) * scale; });
        Accumulate(out.normals, vertices, i == 0, [=](const morph_vertex_t& v) { return UnpackNormal(v) * weight; });
        Accumulate(out.svectors, texvecs, i == 0,
                   [=](const morph_texvec_t& v) { return ToVector(v.s[0], v.s[1], v.s[2]) * texvec_weight; });
        Accumulate(out.tvectors, texvecs, i == 0,
                   [=](const morph_texvec_t& v) { return ToVector(v.t[0], v.t[1], v.t[2]) * texvec_weight; });
    }
}
