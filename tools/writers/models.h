// Writers of the model formats. A loader should end up with the positions that PoseShape() gives, the shape's own
// winding and its texture coordinates, as closely as the format can store them.
#pragma once

#include "writers/pictures.h"
#include "writers/shape.h"

namespace tools {

struct kypo_options_t {
    std::vector<std::vector<indexed_t>> skins = {{indexed_t::Filled(16, 16, 8)}}; // several images make a group
    bool group_frames = false; // an animation of several frames becomes one frame group
    std::vector<int> seam_vertices, back_triangles;
};

// These two hold one mesh, so the meshes are joined. All their normal indices are 0.
bytes_t WriteKYPO(const shape_t& shape, const kypo_options_t& options = {});
bytes_t WriteKYP2(const shape_t& shape, int skin_width = 256, int skin_height = 256);

// Every bone becomes a tag.
bytes_t WriteKYP3(const shape_t& shape);

// The first frame only.
bytes_t WriteOBJ(const shape_t& shape);

// TESSARKMODEL: a vertex follows its first bone alone.
bytes_t WriteTSK(const shape_t& shape);

// GRIMHOLLOWMODEL
bytes_t WriteKVM(const shape_t& shape);

// A PSK mesh loads only with its PSA animations beside it.
bytes_t WritePSK(const shape_t& shape);
bytes_t WritePSA(const shape_t& shape);

struct izm_options_t {
    bool normals = true, bounds = true;
    // Moves the joints' base pose away from the first frame, in model space, and the stored vertices with it.
    placement_t base_pose_shift{};
};

// INTERZORVAMODEL
bytes_t WriteIZM(const shape_t& shape, izm_options_t options = {});

} // namespace tools
