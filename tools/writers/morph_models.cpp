/*
 * Writes a shape as KYPO, KYP2, KYP3 or OBJ. The writers pose the shape first and then store
 * vertices frame by frame, without bones that a loader would have to apply. KYPO and KYP2 join the
 * meshes and pack positions into bytes on a grid, while KYP3 keeps the meshes apart and uses
 * 16-bit steps. Headers go out with zeros for offsets or counts not yet known, and these are
 * patched once the data stands behind them, so the fixed patch positions must match the header
 * layout.
 */
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "writers/models.h"

namespace tools {
namespace {

// Maps a box onto the 0..255 of a packed vertex.
struct byte_grid_t {
    xyz_t origin, step;

    // There are 255 steps between the corners, so the far side maps to exactly 255: a box 510
    // units wide has a step of 2.
    explicit byte_grid_t(const extent_t& extent) : origin(extent.mins), step(extent.size() / 255) {}

    void put(output_t& out, const xyz_t& point) const
    {
        // A flat axis has a step of 0 and would divide by it. Points must lie inside the box,
        // since a value past 255 would wrap around.
        for (int axis = 0; axis < 3; axis++)
            out.u8(step[axis] > 0 ? std::lround((point[axis] - origin[axis]) / step[axis]) : 0);
        out.u8(0);
    }
    void put(output_t& out, const extent_t& extent) const
    {
        put(out, extent.mins);
        put(out, extent.maxs);
    }
    void put(output_t& out, const shape_frame_t& frame) const
    {
        out.name(frame.name, 16);
        for (const xyz_t& position : frame.positions)
            put(out, position);
    }
};

int Texel(double coordinate, int size)
{
    // A coordinate of 1.0 on a skin 16 wide gives 16, which is pulled back to the last texel, 15.
    return std::clamp(int(coordinate * size), 0, size - 1);
}

bool Lists(const std::vector<int>& list, size_t index)
{
    return std::find(list.begin(), list.end(), int(index)) != list.end();
}

void PutIntervals(output_t& out, size_t count, double rate)
{
    // The values are end times and not durations: three at rate 10 are 0.1, 0.2 and 0.3.
    for (size_t i = 1; i <= count; i++)
        out.f32(i / rate);
}

// Returns the number of frame groups.
int PutKYPOFrames(output_t& out, const shape_t& shape, const std::vector<shape_frame_t>& frames, const extent_t& extent,
                  bool group_frames)
{
    const byte_grid_t grid(extent);
    // Runs on across the animations, so the posed frames must lie in the same order as the
    // animations' own frames.
    auto frame = frames.begin();
    int groups = 0;
    for (const shape_animation_t& animation : shape.animations) {
        const size_t count = animation.frames.size();
        const bool grouped = group_frames && count > 1;
        // A group counts as one entry however many frames it holds; otherwise each frame is an
        // entry.
        groups += grouped ? 1 : count;
        if (grouped) {
            // A group starts with type 1, its length and a box, here the one around the whole
            // model, which covers every member.
            grid.put(out.u32(1).u32(count), extent);
            PutIntervals(out, count, animation.rate);
        }
        for (size_t i = 0; i < count; i++, ++frame) {
            if (!grouped)
                out.u32(0);
            grid.put(out, frame->extent);
            grid.put(out, *frame);
        }
    }
    return groups;
}

// A vertex's coordinate in 64ths of a unit, as a 16-bit signed number. Cut to 16 bits, one beyond it would land on the
// other side of the model.
long KYP3Coordinate(double units)
{
    constexpr double STEPS_PER_UNIT = 64, MOST_STEPS = 32767;
    const double steps = std::round(units * STEPS_PER_UNIT);
    // Written as a negation so that NaN fails as well. 511.984375 units give 32767 steps and pass;
    // 512 give 32768 and throw.
    if (!(std::abs(steps) <= MOST_STEPS)) {
        char message[128];
        std::snprintf(message, sizeof message,
                      "a vertex lies %g units from the model's origin: the KYP3 format holds less than 512 units each "
                      "way",
                      units);
        throw std::runtime_error(message);
    }
    return long(steps);
}

// Builds the mesh in a buffer of its own because its offsets count from the start of the mesh. The
// header is 108 bytes, with the offsets from byte 88 on.
bytes_t WriteKYP3Mesh(const shape_mesh_t& mesh, const std::vector<shape_frame_t>& frames, size_t first_vertex)
{
    output_t out;
    out.text("KYP3").name(mesh.name, 64).u32(0).u32(frames.size()).u32(1);
    out.u32(mesh.vertices.size()).u32(mesh.triangles.size()).zeros(20).point_here(88);
    for (const auto [a, b, c] : mesh.triangles)
        out.u32(a).u32(b).u32(c);
    out.point_here(92);
    out.name(mesh.material, 64).u32(0).point_here(96);
    for (const shape_vertex_t& vertex : mesh.vertices)
        out.f32(vertex.s).f32(vertex.t);
    out.point_here(100);
    // A posed frame holds the vertices of all meshes in one row, so this mesh's part starts at
    // first_vertex.
    for (const shape_frame_t& frame : frames)
        for (size_t i = first_vertex; i < first_vertex + mesh.vertices.size(); i++) {
            for (int axis = 0; axis < 3; axis++)
                out.u16(KYP3Coordinate(frame.positions[i][axis]));
            out.direction(frame.normals[i]);
        }
    out.point_here(104);
    return out.bytes;
}

// OBJ has y up.
void PutOBJLine(output_t& out, const char* keyword, const xyz_t& v)
{
    char line[128];
    // Swaps y and z, so callers pass the value meant for the second column as z.
    std::snprintf(line, sizeof line, "%s %.7g %.7g %.7g\n", keyword, v.x, v.z, v.y);
    out.text(line);
}

} // namespace

bytes_t WriteKYPO(const shape_t& shape, const kypo_options_t& options)
{
    const shape_mesh_t mesh = JoinMeshes(shape);
    const std::vector<shape_frame_t> frames = PoseShape(shape);
    const shape_bounds_t bounds = BoundsOfFrames(frames);
    const byte_grid_t grid(bounds.extent);
    // The header states one skin size, taken from the first image, so the other images must have
    // the same size. A group without images would fail here.
    const int width = options.skins.empty() ? 16 : options.skins[0][0].width;
    const int height = options.skins.empty() ? 16 : options.skins[0][0].height;

    output_t out;
    out.text("KYPO").u32(6).f32(grid.step).f32(grid.origin).f32(bounds.radius).zeros(12);
    out.u32(options.skins.size()).u32(width).u32(height).u32(mesh.vertices.size()).u32(mesh.triangles.size());
    // The first of these zeros lies at byte 68 and holds the place of the frame count.
    out.u32(0).u32(0).u32(shape.flags).f32(1);
    for (const std::vector<indexed_t>& skin : options.skins) {
        out.u32(skin.size() > 1);
        // Images in a group change ten times a second.
        if (skin.size() > 1)
            PutIntervals(out.u32(skin.size()), skin.size(), 10);
        for (const indexed_t& image : skin)
            out.append(image.pixels);
    }
    for (size_t i = 0; const shape_vertex_t& vertex : mesh.vertices)
        out.u32(Lists(options.seam_vertices, i++)).u32(Texel(vertex.s, width)).u32(Texel(vertex.t, height));
    for (size_t i = 0; const auto [a, b, c] : mesh.triangles)
        out.u32(!Lists(options.back_triangles, i++)).u32(a).u32(b).u32(c);
    // The frames are appended while the argument is evaluated, so the count is known before the
    // patch is made.
    out.patch32(68, PutKYPOFrames(out, shape, frames, bounds.extent, options.group_frames));
    return out.bytes;
}

bytes_t WriteKYP2(const shape_t& shape, int skin_width, int skin_height)
{
    const shape_mesh_t mesh = JoinMeshes(shape);
    const std::vector<shape_frame_t> frames = PoseShape(shape);
    const size_t vertex_count = mesh.vertices.size();

    output_t out;
    // A frame takes 24 bytes for scale and origin, 16 for its name and 4 per vertex.
    out.text("KYP2").u32(8).u32(skin_width).u32(skin_height).u32(40 + 4 * vertex_count).u32(1);
    out.u32(vertex_count).u32(vertex_count).u32(mesh.triangles.size()).u32(1).u32(frames.size());
    out.zeros(24).point_here(44);
    out.name(mesh.material, 64).point_here(48);
    for (const shape_vertex_t& vertex : mesh.vertices)
        out.u16(Texel(vertex.s, skin_width)).u16(Texel(vertex.t, skin_height));
    out.point_here(52);
    // Positions and texture coordinates were written in the same order, so the same three indices
    // serve for both.
    for (const auto [a, b, c] : mesh.triangles)
        out.u16(a).u16(b).u16(c).u16(a).u16(b).u16(c);
    out.point_here(56);
    for (const shape_frame_t& frame : frames) {
        // Each frame has its own scale and origin here, so a small pose is stored more finely than
        // on a grid shared by all frames.
        const byte_grid_t grid(frame.extent);
        grid.put(out.f32(grid.step).f32(grid.origin), frame);
    }
    out.point_here(60);
    out.u32(0).point_here(64); // an empty list of drawing commands
    return out.bytes;
}

bytes_t WriteKYP3(const shape_t& shape)
{
    const std::vector<shape_frame_t> frames = PoseShape(shape);
    output_t out;
    out.text("KYP3").u32(15).zeros(64).u32(shape.flags);
    out.u32(frames.size()).u32(shape.bones.size()).u32(shape.meshes.size()).u32(0).zeros(16).point_here(92);
    for (const shape_frame_t& frame : frames)
        out.f32(frame.extent.mins).f32(frame.extent.maxs).zeros(12).f32(frame.radius).name(frame.name, 16);
    out.point_here(96);
    for (const shape_frame_t& frame : frames)
        for (size_t bone = 0; const placement_t& tag : frame.absolute) {
            out.name(shape.bones[bone++].name, 64).f32(tag.origin);
            for (const xyz_t& axis : AXES)
                out.f32(tag.rotation * axis);
        }
    out.point_here(100);
    for (size_t first_vertex = 0; const shape_mesh_t& mesh : shape.meshes) {
        out.append(WriteKYP3Mesh(mesh, frames, first_vertex));
        // Must follow the write, since it moves on to the next mesh's vertices.
        first_vertex += mesh.vertices.size();
    }
    out.point_here(104);
    return out.bytes;
}

bytes_t WriteOBJ(const shape_t& shape)
{
    const shape_frame_t frame = PoseShape(shape).at(0);
    output_t out;
    for (size_t written = 0; const shape_mesh_t& mesh : shape.meshes) {
        // OBJ indices start at 1 and run on through the file: after a mesh of 24 vertices the next
        // one starts at 25.
        const size_t first = written + 1;
        out.text("o " + mesh.name + "\nusemtl " + mesh.material + "\n");
        for (const shape_vertex_t& vertex : mesh.vertices) {
            PutOBJLine(out, "v", vertex.position);
            // The swap in PutOBJLine() puts 1 - t in the second column; OBJ counts t from the
            // bottom of the picture.
            PutOBJLine(out, "vt", {vertex.s, 0, 1 - vertex.t});
            PutOBJLine(out, "vn", frame.normals[written++]);
        }
        for (const auto& corners : mesh.triangles) {
            out.text("f");
            for (const int corner : corners) {
                const std::string index = std::to_string(first + corner);
                out.text(" " + index + "/" + index + "/" + index);
            }
            out.text("\n");
        }
    }
    return out.bytes;
}

} // namespace tools
