// How a model moves: frame blends and skeletons, and the morph, bone, tag and sprite data inside model_t.
// The operations on them are in models/animation/. Every span here points into the model's pool.
#pragma once

#include "core/math/matrix4x4.h"
#include "core/text/string.h"

#include <array>
#include <cstdint>
#include <span>

struct model_t;

constexpr int MAX_FRAMEGROUPBLENDS = 4;
constexpr int MAX_FRAMEBLENDS = 2 * MAX_FRAMEGROUPBLENDS;

// One frame group as an entity plays it.
struct framegroupblend_t {
    int frame = 0;    // index into model_t::frame_groups
    float lerp = 0;   // weight
    double start = 0; // when the group began to play
};
using framegroupblends_t = std::array<framegroupblend_t, MAX_FRAMEGROUPBLENDS>;

// One raw frame (pose) and its weight.
struct frameblend_t {
    int frame = 0;
    float lerp = 0;

    bool operator==(const frameblend_t&) const = default;
};
using frameblends_t = std::array<frameblend_t, MAX_FRAMEBLENDS>; // unused entries are last and weigh 0

// Bones posed by hand. Whoever makes one owns the matrices.
struct skeleton_object_t {
    const model_t* model = nullptr;
    std::span<matrix4x4_t> relative_transforms; // one for each bone of the model, relative to the bone's parent
};

// All that decides a model's shape at one moment; by default, frame 0.
struct model_pose_t {
    frameblends_t frameblend = {{{0, 1}}};
    const skeleton_object_t* skeleton = nullptr; // replaces the frames when it has transforms
};

// Where model_t::animate_vertices writes: each span is empty (not wanted) or has room for every vertex of the mesh.
struct posed_vertices_t {
    std::span<vec3_t> positions = {}, normals = {}, svectors = {}, tvectors = {};
};

// A vertex of one morph frame, whichever format it came from.
struct morph_vertex_t {
    int16_t x, y, z;        // placed by the frame's morph_transform_t
    uint8_t polar, azimuth; // the normal, in 256ths of a turn
};

struct morph_transform_t {
    vec3_t scale, translate;
};

// The texture directions at a vertex of one morph frame, times 127.
struct morph_texvec_t {
    int8_t s[3], t[3];
};

// Animation by whole frames of vertices. Vertex v of frame f is at f * vertex count + v.
struct model_morph_t {
    std::span<morph_transform_t> transforms; // one for each frame
    std::span<morph_vertex_t> vertices;
    std::span<morph_texvec_t> texvecs;
};

// A named attachment point in one frame.
struct model_tag_t {
    fixed_string_t<64> name;
    matrix4x4_t matrix;
};

struct model_tags_t {
    int count = 0;                 // in each frame
    std::span<model_tag_t> frames; // tag t of frame f is at f * count + t
};

struct model_bone_t {
    fixed_string_t<64> name;
    int flags;
    int parent; // below the bone's own index; -1 for a root
};

// Up to four bones that move a vertex together.
struct model_blend_t {
    std::array<uint16_t, 4> index;
    std::array<uint8_t, 4> influence; // in 255ths, largest first

    // They end before the first that has no influence.
    size_t bone_count() const { return !influence[1] ? 1 : !influence[2] ? 2 : !influence[3] ? 3 : 4; }
    auto operator<=>(const model_blend_t&) const = default;
};

// Animation by bones; empty for other models. The mesh's own arrays hold pose 0.
struct model_skeletal_t {
    std::span<model_bone_t> bones;
    float pose_scale = 0;
    std::span<short_pose_t> poses;                 // relative to the parent; bone b of pose p is at p * bone count + b
    std::span<matrix4x4_t> base_bone_pose_inverse; // takes the bind pose into each bone's space
    std::span<model_blend_t> blends;
    std::span<uint32_t> vertex_blend_index; // for each vertex: a bone, or bone count + an index into blends
    // What skinning starts from when the bind pose is not pose 0, since the mesh's arrays are what frame 0 alone is
    // drawn and collided as. Empty when the bind pose is pose 0, and skinning starts from the mesh.
    posed_vertices_t bind_pose;

    int bone_count() const { return static_cast<int>(bones.size()); }
};

// The extent of a sprite frame around the sprite's origin.
struct sprite_frame_t {
    float up, down, left, right;
};

struct model_sprite_t {
    int type = 0;                     // how it is turned to the viewer
    std::span<sprite_frame_t> frames; // frame f is drawn with the model's texture f
};
