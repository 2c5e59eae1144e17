// KYP3: several morph-animated meshes, and tags.
#include "core/error.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_source.h"

namespace {

constexpr std::string_view MAGIC = "KYP3";
constexpr int VERSION = 15;
// A mesh header is 4 + 64 + 4 + 4 + 3 * 4 + 5 * 4 = 108 bytes, a tag 64 + 4 * 12 = 112, and a
// vertex three 16-bit coordinates and two bytes of normal.
constexpr size_t NAME_SIZE = 64, FRAME_SIZE = 56, TAG_SIZE = 112, MESH_HEADER_SIZE = 108, VERTEX_SIZE = 8;
constexpr size_t TEXCOORD_SIZE = 8, TRIANGLE_SIZE = 12;
// Coordinates are whole numbers of 1/64 unit, so a stored 640 means 10. The same transform goes
// with every frame.
constexpr morph_transform_t TRANSFORM{vec3_t::all(1.0f / 64), {}};

// Makes a scene and a transform per frame record. The vertices come later, from the meshes.
void ReadFrames(morph_source_t& source, byte_reader_t frames)
{
    for (int i = 0; !frames.at_end(); i++) {
        frames.skip(FRAME_SIZE - 16); // bounds, origin and radius
        source.scenes.push_back(Mod_MakeScene(frames.text(16), i));
        source.transforms.push_back(TRANSFORM);
    }
}

// `count` is the number of tags in one frame, while the array has those of all frames, one frame
// after another as in the file.
model_tags_t ReadTags(mem_pool_t* pool, int count, byte_reader_t in)
{
    const model_tags_t tags{count, Mem_AllocArray<model_tag_t>(pool, in.size() / TAG_SIZE)};
    for (model_tag_t& tag : tags.frames) {
        tag.name = in.text(NAME_SIZE);
        const vec3_t origin = in.vec3(), forward = in.vec3(), left = in.vec3(), up = in.vec3();
        tag.matrix = Matrix4x4_FromVectors(forward, left, up, origin);
    }
    return tags;
}

// Adds the mesh that `in` starts with, and moves on to the next, which may be the same one again: the meshes may take
// no more of the file than it holds. Gives the mesh's vertex records.
byte_reader_t ReadMesh(morph_source_t& source, byte_reader_t& in, size_t& unclaimed)
{
    if (in.text(4) != MAGIC)
        Host_Error("Mod_KYP3_Load: invalid mesh identifier (not KYP3)");
    const std::string_view name = in.text(NAME_SIZE);
    in.skip(4); // flags
    // Mod_KYP3_Load() takes the header's number of frames from every mesh, so a mesh with another
    // number can't be used.
    if (in.i32() != source.pose_count)
        Host_Error("Mod_KYP3_Load: mesh numframes differs from header");
    const int shader_count = in.i32();
    const size_t vertex_count = in.u32(), triangle_count = in.u32();
    // These offsets count from the start of the mesh, where `in` begins.
    const size_t triangles = in.u32(), shaders = in.u32(), texcoords = in.u32(), vertices = in.u32(), end = in.u32();

    Mod_CheckUnpackedSize(in, source.vertex_count() + vertex_count, source.pose_count);
    Mod_CheckUnpackedSize(in, source.triangle_count() + triangle_count);
    // With 100 triangles, 50 vertices and 10 frames this is 108 + 1200 + 50 * (8 + 80) = 5708
    // bytes. A mesh that is met again is charged again.
    const size_t mesh_size = MESH_HEADER_SIZE + triangle_count * TRIANGLE_SIZE +
                             vertex_count * (TEXCOORD_SIZE + VERTEX_SIZE * source.pose_count);
    in.require(mesh_size <= unclaimed, "more meshes than the file holds");
    unclaimed -= mesh_size;
    // Only the first shader is used, and a mesh without one gets an empty name.
    source.read_part(name, shader_count > 0 ? in.slice(shaders).text(NAME_SIZE) : "",
                     in.records(texcoords, vertex_count, TEXCOORD_SIZE),
                     in.records(triangles, triangle_count, TRIANGLE_SIZE));
    // Taken before `in` moves to the next mesh, because the offset is relative to this one.
    const byte_reader_t records = in.records(vertices, vertex_count * source.pose_count, VERTEX_SIZE);
    in = in.slice(std::min(end, in.size())); // nothing depends on where the last mesh ends
    return records;
}

} // namespace

void Mod_KYP3_Load(model_t& model, bytes_t file)
{
    byte_reader_t in(file, model.name.c_str());
    if (in.text(4) != MAGIC)
        Host_Error("%s is not a MD3 (KYP3) file", model.name.c_str());
    Mod_CheckVersion(model, in.i32(), VERSION);
    in.skip(NAME_SIZE);
    Mod_BeginMeshModel(model, "MD3", in.u32());

    morph_source_t source;
    source.pose_count = in.count(file.size() / FRAME_SIZE);
    in.require(source.pose_count > 0, "no frames");
    const int tag_count = in.count(file.size() / TAG_SIZE), mesh_count = in.count(file.size() / MESH_HEADER_SIZE);
    in.skip(4); // skin count
    const size_t frames_offset = in.u32(), tags_offset = in.u32(), meshes_offset = in.u32();

    ReadFrames(source, in.records(frames_offset, source.pose_count, FRAME_SIZE));
    // The offset is ignored when there are no tags. The cast makes the product of tags and frames
    // a size_t, beyond the range of int.
    if (tag_count > 0)
        model.tags = ReadTags(model.pool, tag_count,
                              in.records(tags_offset, static_cast<size_t>(tag_count) * source.pose_count, TAG_SIZE));

    std::vector<byte_reader_t> mesh_vertices;
    byte_reader_t meshes = in.slice(mesh_count > 0 ? meshes_offset : 0);
    // The allowance starts as what lies from the first mesh to the end of the file, and each
    // ReadMesh() lowers it.
    for (size_t i = 0, unclaimed = meshes.size(); i < static_cast<size_t>(mesh_count); i++)
        mesh_vertices.push_back(ReadMesh(source, meshes, unclaimed));
    Mod_CheckFramesOfTriangles(in, source.triangle_count(), source.pose_count);

    // The file goes mesh by mesh; the model, frame by frame.
    for (int frame = 0; frame < source.pose_count; frame++) {
        // Each mesh's reader stays where the last frame left it. Meshes of 2 and 3 vertices give
        // frame 0 as A0 A1 B0 B1 B2, then the same five for frame 1.
        for (int i = 0; i < mesh_count; i++) {
            byte_reader_t& vertices = mesh_vertices[i];
            for (int v = 0; v < source.parts[i].vertex_count; v++)
                source.vertices.push_back(
                    {vertices.i16(), vertices.i16(), vertices.i16(), vertices.u8(), vertices.u8()});
        }
    }
    Mod_FinishMorphModel(model, source);
}
