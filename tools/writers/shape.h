// One description of an animated shape, from which every model format is written.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "writers/geometry.h"

namespace tools {

struct shape_weight_t {
    int bone = 0;
    double weight = 1;
};

struct shape_vertex_t {
    xyz_t position; // in model space, in the first frame
    double s = 0, t = 0;
    std::vector<shape_weight_t> weights = {shape_weight_t{}}; // heaviest first, adding up to 1
    xyz_t normal;                                             // zero: taken from the triangles
};

struct shape_mesh_t {
    std::string name, material;
    std::vector<shape_vertex_t> vertices;
    std::vector<std::array<int, 3>> triangles; // clockwise, seen from the front
};

struct shape_bone_t {
    std::string name;
    int parent = -1; // parents come first
};

// For each bone, where it is relative to its parent.
using shape_pose_t = std::vector<placement_t>;

struct shape_animation_t {
    std::string name;
    std::vector<shape_pose_t> frames;
    double rate = 10;
    bool loop = true;
};

// Only the meshes need be filled in for a shape that does not move.
struct shape_t {
    std::vector<shape_mesh_t> meshes;
    std::vector<shape_bone_t> bones = {shape_bone_t{"root"}};
    std::vector<shape_animation_t> animations = {shape_animation_t{"still", {shape_pose_t(1)}}};
    int flags = 0; // the effect flags of the morph formats
};

struct shape_bounds_t {
    extent_t extent;
    double radius = 0, yaw_radius = 0;
};

// One frame worked out in model space.
struct shape_frame_t : shape_bounds_t {
    std::string name; // the animation's name and the frame's number in it, from 1
    shape_pose_t relative, absolute;
    std::vector<xyz_t> positions, normals; // of all meshes, one after another
};

// Every frame of every animation, in order.
std::vector<shape_frame_t> PoseShape(const shape_t& shape);

shape_bounds_t BoundsOfFrames(const std::vector<shape_frame_t>& frames);

// All meshes as one, with the name and material of the first.
shape_mesh_t JoinMeshes(const shape_t& shape);

// A closed box of 8 vertices and 12 triangles that follows one bone.
shape_mesh_t BoxMesh(const xyz_t& mins, const xyz_t& maxs, const std::string& material, int bone = 0);

// A fixture: mesh "upper" (x 0..16, material "skin_upper") on bone "shoulder" at the origin, and mesh "lower"
// (x 16..32, material "skin_lower") on its child "elbow" at x 16; both are 8 thick. Animation "rest" is one frame;
// in the two of "bend" the elbow turns 45 and 90 degrees about z, and in the last the shoulder also rises by 8.
shape_t ArmShape();

} // namespace tools
