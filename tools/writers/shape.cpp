/*
 * Works out an animated shape in model space for the writers of model formats. PoseShape joins the
 * meshes, fills in normals, and for each frame turns the bones' relative placements into absolute
 * ones and moves the vertices along with them. The first frame of the first animation is the bind
 * pose: every other frame moves the vertices by how far the bones have gone from there.
 */
#include "writers/shape.h"

namespace tools {
namespace {

// Sums the cross products of the triangles around a vertex without scaling them, so larger
// triangles count for more. The edge to the last corner comes first in the product because corners
// run clockwise: (0,0,0), (0,1,0), (1,0,0) gives +z, towards the viewer.
void FillMissingNormals(shape_mesh_t& mesh)
{
    std::vector<xyz_t> sums(mesh.vertices.size());
    for (const auto& corners : mesh.triangles) {
        const auto at = [&](int corner) { return mesh.vertices[corners[corner]].position; };
        for (const int vertex : corners)
            sums[vertex] += (at(2) - at(0)).cross(at(1) - at(0));
    }
    for (size_t i = 0; i < sums.size(); i++)
        if (mesh.vertices[i].normal == xyz_t{})
            mesh.vertices[i].normal = sums[i].unit();
}

shape_pose_t AbsolutePose(const shape_t& shape, shape_pose_t pose)
{
    // Works in place from the first bone on, so a parent is already absolute when its child is
    // reached.
    for (size_t bone = 0; bone < pose.size(); bone++)
        if (const int parent = shape.bones[bone].parent; parent >= 0)
            pose[bone] = pose[parent] * pose[bone];
    return pose;
}

void SkinFrame(shape_frame_t& frame, const shape_mesh_t& mesh, const shape_pose_t& bind)
{
    for (const shape_vertex_t& vertex : mesh.vertices) {
        xyz_t position, normal;
        for (const auto [bone, weight] : vertex.weights) {
            // Out of the bind pose and into this one. In the first frame the two cancel out and
            // the vertices stay where they were.
            const placement_t move = frame.absolute[bone] * bind[bone].inverse();
            position += move * vertex.position * weight;
            normal += move.rotation * vertex.normal * weight;
        }
        frame.positions.push_back(position);
        // Blending the normals of several bones shortens them, hence the unit.
        frame.normals.push_back(normal.unit());
        frame.extent.add(position);
        frame.radius = std::max(frame.radius, position.length());
        frame.yaw_radius = std::max(frame.yaw_radius, std::hypot(position.x, position.y));
    }
}

} // namespace

std::vector<shape_frame_t> PoseShape(const shape_t& shape)
{
    shape_mesh_t mesh = JoinMeshes(shape);
    FillMissingNormals(mesh);
    std::vector<shape_frame_t> frames;
    for (const shape_animation_t& animation : shape.animations) {
        int number = 1;
        for (const shape_pose_t& pose : animation.frames) {
            // The frame goes in before it is skinned, because on the first round front() is this
            // very frame.
            frames.push_back({{}, animation.name + std::to_string(number++), pose, AbsolutePose(shape, pose)});
            SkinFrame(frames.back(), mesh, frames.front().absolute);
        }
    }
    return frames;
}

shape_bounds_t BoundsOfFrames(const std::vector<shape_frame_t>& frames)
{
    shape_bounds_t bounds;
    for (const shape_frame_t& frame : frames) {
        bounds.extent.add(frame.extent);
        bounds.radius = std::max(bounds.radius, frame.radius);
        bounds.yaw_radius = std::max(bounds.yaw_radius, frame.yaw_radius);
    }
    return bounds;
}

shape_mesh_t JoinMeshes(const shape_t& shape)
{
    // A shape without meshes throws here.
    shape_mesh_t joined = {shape.meshes.at(0).name, shape.meshes.at(0).material};
    for (const shape_mesh_t& mesh : shape.meshes) {
        const int first = int(joined.vertices.size());
        joined.vertices.insert(joined.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
        for (const auto [a, b, c] : mesh.triangles)
            joined.triangles.push_back({first + a, first + b, first + c});
    }
    return joined;
}

shape_mesh_t BoxMesh(const xyz_t& mins, const xyz_t& maxs, const std::string& material, int bone)
{
    shape_mesh_t mesh = {material, material};
    // Bits 0, 1 and 2 of the number choose the side in x, y and z: corner 5 has high x, low y and
    // high z, with s 0.75 and t 0.25.
    for (int i = 0; i < 8; i++) {
        const xyz_t corner = {i & 1 ? maxs.x : mins.x, i & 2 ? maxs.y : mins.y, i & 4 ? maxs.z : mins.z};
        const double shift = i & 4 ? 0.25 : 0;
        mesh.vertices.push_back({corner, (i & 1 ? 0.5 : 0) + shift, (i & 2 ? 0.5 : 0) + shift, {{bone, 1}}});
    }
    // Each side goes round its corners clockwise, seen from outside, so both halves of the cut
    // from a to c face outwards.
    constexpr int SIDES[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& [a, b, c, d] : SIDES) {
        mesh.triangles.push_back({a, b, c});
        mesh.triangles.push_back({a, c, d});
    }
    return mesh;
}

shape_t ArmShape()
{
    const auto pose = [](double rise, double bend) {
        return shape_pose_t{{{0, 0, rise}}, {{16, 0, 0}, rotation_t::About(AXES[2], bend)}};
    };
    shape_t arm;
    arm.meshes = {BoxMesh({0, -4, -4}, {16, 4, 4}, "skin_upper", 0),
                  BoxMesh({16, -4, -4}, {32, 4, 4}, "skin_lower", 1)};
    arm.meshes[0].name = "upper";
    arm.meshes[1].name = "lower";
    arm.bones = {{"shoulder", -1}, {"elbow", 0}};
    arm.animations = {{"rest", {pose(0, 0)}}, {"bend", {pose(0, 45), pose(8, 90)}}};
    return arm;
}

} // namespace tools
