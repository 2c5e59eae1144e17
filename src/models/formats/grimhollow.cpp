// GRIMHOLLOWMODEL: big-endian; a vertex is a sum of weighted points in the spaces of its bones.
#include "core/console.h"
#include "core/error.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_source.h"

namespace {

// Each size has to equal what its reader takes per record, or the readers drift out of step: a
// weight is 12 + 4 + 12 + 4 = 32 bytes, a bone 32 + 4 + 4 = 40, a frame 32 + 32 + 4 = 68.
constexpr size_t NAME_SIZE = 32, BONE_SIZE = 40, MESH_SIZE = 56, FRAME_SIZE = 68, WEIGHT_SIZE = 32, MATRIX_SIZE = 48;
constexpr size_t TEXCOORD_SIZE = 8, TRIANGLE_SIZE = 12;
// The least that a vertex takes of the file: its weight count and its texture coordinates.
constexpr size_t LEAST_VERTEX_SIZE = 4 + TEXCOORD_SIZE;

// Bones are added in file order, which gives them the numbers that the weights and each frame's
// matrices go by.
void ReadBones(skeletal_source_t& source, const char* model_name, byte_reader_t in)
{
    while (!in.at_end()) {
        const std::string_view name = in.text(NAME_SIZE);
        const int parent = in.i32(), flags = in.i32();
        source.add_bone(model_name, name, parent, flags);
    }
}

// Gives the bones of frame 0 in model space.
std::vector<matrix4x4_t> ReadFrames(skeletal_source_t& source, byte_reader_t& file, byte_reader_t frames)
{
    // Frames, and meshes below, may point at the same data: as many as the file could hold each their own.
    const size_t frame_count = frames.size() / FRAME_SIZE;
    Mod_CheckUnpackedSize(file, frame_count, source.bones.size());
    // The product is held to what the file has room for without sharing: 4800 bytes hold 100
    // matrices, so 10 frames of 10 bones pass and 11 frames do not.
    file.require(frame_count * source.bones.size() <= file.size() / MATRIX_SIZE,
                 "more bone matrices than the file holds");
    std::vector<matrix4x4_t> matrices;
    while (!frames.at_end()) {
        // Each frame becomes a scene of its own, whose first pose is the count before it is
        // raised.
        source.scenes.push_back(Mod_MakeScene(frames.text(NAME_SIZE), source.pose_count++));
        frames.skip(32); // bounds and radii
        // The matrices lie elsewhere in the file, so they get a reader of their own and `frames`
        // stays at the next record.
        byte_reader_t in = file.slice(frames.u32());
        for (int bone = 0; bone < source.bone_count(); bone++)
            matrices.push_back(Mod_ReadBoneMatrix(in));
    }
    // The matrices lie frame by frame, and by bone within a frame. They are handed over together,
    // once the last frame is read.
    return source.compress_poses(std::move(matrices));
}

// Meshes may share their vertices' weights, but may read no more of them than the file holds: `unread` counts down.
void ReadVertex(skeletal_source_t& source, std::span<const matrix4x4_t> bones, byte_reader_t& in, size_t& unread)
{
    // Both sums start at zero, so a vertex without weights ends up at the model's origin.
    vec3_t position{}, normal{};
    vertex_weights_t weights;
    const int count = in.count(in.size() / WEIGHT_SIZE);
    // This comes before the subtraction because `unread` is unsigned and would wrap round to a
    // huge allowance.
    in.require(static_cast<size_t>(count) <= unread, "more weights than the file holds");
    unread -= count;
    for (int i = 0; i < count; i++) {
        // The origin and the normal are stored already multiplied by the influence.
        const vec3_t origin = in.vec3();
        const float influence = in.f32();
        const vec3_t direction = in.vec3();
        const int bone = in.index(source.bone_count());
        // Only the translation still needs the influence. A point at (2, 0, 0) of an unrotated
        // bone at (10, 0, 0), with influence 0.5, is stored as (1, 0, 0) and adds 1 + 10 * 0.5 =
        // 6, half of 12.
        position += Matrix4x4_Transform3x3(bones[bone], origin) + bones[bone].column(3) * influence;
        normal += Matrix4x4_Transform3x3(bones[bone], direction);
        if (i == 0)
            weights.bones[0] = static_cast<uint16_t>(bone); // even without weight
        weights.add(bone, influence);
    }
    // One entry goes into each of the three arrays per vertex, whatever its weight count, so they
    // stay parallel.
    source.positions.push_back(position);
    source.normals.push_back(normal);
    source.weights.push_back(Mod_Skeletal_PackWeights(weights));
}

void ReadMesh(skeletal_source_t& source, std::span<const matrix4x4_t> bones, byte_reader_t& file, byte_reader_t mesh,
              size_t& unread_weights)
{
    const std::string_view shader = mesh.text(NAME_SIZE);
    const size_t vertex_count = mesh.u32(), triangle_count = mesh.u32();
    const size_t vertices_offset = mesh.u32(), texcoords_offset = mesh.u32(), indices_offset = mesh.u32();

    Mod_CheckUnpackedSize(file, source.vertex_count() + vertex_count);
    Mod_CheckUnpackedSize(file, source.triangle_count() + triangle_count);
    // The limit is for the meshes together: a file of 1200 bytes may have 100 vertices in total,
    // even if its meshes share texture coordinates.
    file.require(source.vertex_count() + vertex_count <= file.size() / LEAST_VERTEX_SIZE,
                 "more vertices than the file holds");
    file.require(source.triangle_count() + triangle_count <= file.size() / TRIANGLE_SIZE,
                 "more triangles than the file holds");
    // The file has no separate mesh name, so the shader's name serves as both.
    source.read_part(shader, shader, file.records(texcoords_offset, vertex_count, TEXCOORD_SIZE),
                     file.records(indices_offset, triangle_count, TRIANGLE_SIZE));
    // Vertices vary in length with their weight counts, so they can't be addressed as records. One
    // reader runs through them in order.
    byte_reader_t vertices = file.slice(vertices_offset);
    for (size_t i = 0; i < vertex_count; i++)
        ReadVertex(source, bones, vertices, unread_weights);
}

} // namespace

void Mod_GRIMHOLLOWMODEL_Load(model_t& model, bytes_t file)
{
    const char* name = model.name.c_str();
    byte_reader_t in(file, name, std::endian::big);
    if (in.text(16) != "GRIMHOLLOWMODEL")
        Host_Error("Mod_GRIMHOLLOWMODEL_Load: %s is not a grimhollow model", name);
    if (in.i32() != 2)
        Host_Error("Mod_GRIMHOLLOWMODEL_Load: only type 2 (hierarchical skeletal pose) models are currently supported "
                   "(name = %s)",
                   name);
    Mod_BeginMeshModel(model, "KVM");

    skeletal_source_t source;
    in.skip(4); // file size
    // A braced list is evaluated from left to right, which keeps these reads in file order: two
    // corners, then two radii.
    source.bounds = mesh_bounds_t{{in.vec3(), in.vec3()}, in.f32(), in.f32()};
    const size_t bone_count = in.u32(), mesh_count = in.u32(), frame_count = in.u32();
    const size_t bones_offset = in.u32(), meshes_offset = in.u32(), frames_offset = in.u32();
    if (bone_count == 0 || mesh_count == 0) {
        Con_Printf("%s has no geometry\n", name);
        return;
    }
    if (frame_count == 0) {
        Con_Printf("%s has no frames\n", name);
        return;
    }

    ReadBones(source, name, in.records(bones_offset, bone_count, BONE_SIZE));
    // Frames need the bone count, and meshes need frame 0's matrices to bring their vertices into
    // model space, so the order is bones, frames, meshes.
    const std::vector<matrix4x4_t> bones = ReadFrames(source, in, in.records(frames_offset, frame_count, FRAME_SIZE));
    // One allowance serves all the meshes: with 3200 bytes, they may read 100 weights between
    // them.
    size_t unread_weights = file.size() / WEIGHT_SIZE;
    for (byte_reader_t meshes = in.records(meshes_offset, mesh_count, MESH_SIZE); !meshes.at_end();)
        ReadMesh(source, bones, in, meshes.take(MESH_SIZE), unread_weights);
    // This turns the triangles of all meshes at once, so it has to wait until the last mesh is
    // read.
    source.reverse_winding();
    Mod_FinishSkeletalModel(model, source);
}
