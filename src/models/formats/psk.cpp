// PSK: a skeletal mesh in chunks, with its animations in the PSA file beside it.
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_source.h"
#include "models/maps/map_loader.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a mesh file and the animation file of the same base name into one skeletal source.
// ReadChunk cuts each chunk off its file, and ReadMeshChunk or ReadAnimationChunk decodes the
// records into plain lists. The mesh has to be read first, because the animation's bones are
// compared with its own. CheckComplete then makes sure that the lists which the Add functions
// divide by or take the last element of are not empty, and Mod_FinishSkeletalModel builds the
// model. Inside the mesh file, an index is checked against the lists read so far, so points must
// come before wedges and wedges before faces.
constexpr size_t CHUNK_NAME_SIZE = 20, NAME_SIZE = 64;
constexpr uint32_t KNOWN_VERSIONS[] = {0x1e83b9, 0x1e9179, 0x2e, 0x12f2bc, 0x12f2f0};

// The header of a chunk and a reader over its records alone. The file name is borrowed from the
// caller, and serves only for messages.
struct chunk_t {
    const char* file_name;
    fixed_string_t<CHUNK_NAME_SIZE + 1> name;
    int record_size, record_count;
    byte_reader_t records;

    // `read` is handed each record in turn.
    template <typename Record, typename Read>
    void read_into(std::vector<Record>& list, int expected_size, Read read)
    {
        if (record_size != expected_size)
            Host_Error("%s: %s has unsupported recordsize", file_name, name.c_str());
        // A chunk that comes again replaces the list instead of adding to it.
        list.clear();
        // The size check above also keeps this loop finite: every caller expects at least 12
        // bytes, so each pass moves the reader on.
        while (!records.at_end())
            list.push_back(read(records.take(record_size)));
    }

    // A file may hold millions of records of a few bytes: `faults` prints the first few.
    int index_or_zero(int index, const char* field, size_t count, const char* count_name,
                      repeated_fault_t& faults) const
    {
        if (index >= 0 && static_cast<size_t>(index) < count)
            return index;
        if (faults.print_next())
            Con_Printf("%s: %s %i >= %s %i\n", file_name, field, index, count_name, static_cast<int>(count));
        // With a count of 0 even this is out of range, so the result alone does not prove that an
        // index is valid.
        return 0;
    }
};

// A file may have millions of empty chunks of 32 bytes: `faults` prints the first few of unknown versions.
chunk_t ReadChunk(byte_reader_t& in, const char* file_name, repeated_fault_t& faults)
{
    chunk_t chunk{file_name};
    chunk.name = in.text(CHUNK_NAME_SIZE);
    const uint32_t version = in.u32();
    chunk.record_size = in.count(INT32_MAX);
    chunk.record_count = in.count(INT32_MAX);
    // Widened before the product, as two counts of up to INT32_MAX would overflow an int. A record
    // size of 0 gives an empty chunk whatever the count says.
    chunk.records = in.take(static_cast<size_t>(chunk.record_size) * chunk.record_count);

    if (developer_extra)
        Con_DevPrintf("%s: %s %x: %i * %i = %i\n", file_name, chunk.name.c_str(), version, chunk.record_size,
                      chunk.record_count, static_cast<int>(chunk.records.size()));
    // The version is looked up first, so that only unknown ones use up the messages. The chunk is
    // still read.
    if (std::find(std::begin(KNOWN_VERSIONS), std::end(KNOWN_VERSIONS), version) == std::end(KNOWN_VERSIONS) &&
        faults.print_next())
        Con_Printf("%s: chunk %s has unknown version %x (0x1e83b9, 0x1e9179, 0x2e, 0x12f2bc, 0x12f2f0 are currently "
                   "supported), trying to load anyway!\n",
                   file_name, chunk.name.c_str(), version);
    return chunk;
}

// A vertex of the model.
struct wedge_t {
    // Index into the mesh's points. Wedges may share a point and differ only in texture
    // coordinates.
    int point;
    vec2_t texcoord;
};

// Its corners are indices of wedges, not of points.
struct face_t {
    std::array<int, 3> wedges;
    int material;
};

// The name points into the file, which must outlive the bone. Equality takes in both the name and
// the parent.
struct bone_t {
    std::string_view name;
    int parent;

    bool operator==(const bone_t&) const = default;
};

// Ties a bone to a point, and so to every wedge that uses the point.
struct weight_t {
    float weight;
    int point, bone;
};

struct animation_t {
    fixed_string_t<NAME_SIZE + 1> name;
    float frame_rate;
    int frame_count;
};

// Holds the lists as the file orders them. Material and bone names are views into the file's
// bytes.
struct psk_mesh_t {
    std::vector<vec3_t> points;
    std::vector<wedge_t> wedges;
    std::vector<face_t> faces;
    std::vector<std::string_view> materials;
    std::vector<bone_t> bones;
    std::vector<weight_t> weights;
    bool has_weights = false; // the chunk is required, but may be empty
};

struct psa_animations_t {
    std::vector<animation_t> animations;
    std::vector<origin_quat_t> keys; // frame by frame, one for each bone
};

// Counted over the whole file, which may hold a great many chunks of one record each.
struct record_faults_t {
    repeated_fault_t bone_parents{"bones have invalid parents"};
    repeated_fault_t wedge_points{"wedges have invalid point indices"};
    repeated_fault_t face_wedges{"face corners have invalid wedge indices"};
    repeated_fault_t weight_indices{"weights have invalid point or bone indices"};
    repeated_fault_t animation_bones{"animations have a number of bones other than the mesh's"};
};

// Parents are checked against the chunk's own record count, because the list is still being
// filled. This allows a parent that comes after its child, which add_bone refuses later. Of the
// 120 bytes, those after the parent stay unread, which does no harm as each record has its own
// reader.
void ReadBones(chunk_t& chunk, std::vector<bone_t>& bones, const char* count_name, repeated_fault_t& faults)
{
    chunk.read_into(bones, 120, [&](byte_reader_t in) {
        const std::string_view name = in.text(NAME_SIZE);
        in.skip(8); // flags and child count
        return bone_t{name, chunk.index_or_zero(in.i32(), "bone->parent", chunk.record_count, count_name, faults)};
    });
}

// A chunk with any other name, such as ACTRHEAD, is passed over without a message: ReadChunk has
// already moved the file's reader past its records.
void ReadMeshChunk(psk_mesh_t& mesh, chunk_t chunk, record_faults_t& faults)
{
    if (chunk.name == "PNTS0000") {
        chunk.read_into(mesh.points, 12, [](byte_reader_t in) { return in.vec3(); });
    } else if (chunk.name == "VTXW0000") {
        chunk.read_into(mesh.wedges, 16, [&](byte_reader_t in) {
            const int point =
                chunk.index_or_zero(in.u16(), "vtxw->pntsindex", mesh.points.size(), "numpnts", faults.wedge_points);
            in.skip(2);
            return wedge_t{point, in.vec2()};
        });
    } else if (chunk.name == "FACE0000") {
        chunk.read_into(mesh.faces, 12, [&](byte_reader_t in) {
            const auto wedge = [&](const char* field) {
                return chunk.index_or_zero(in.u16(), field, mesh.wedges.size(), "numvtxw", faults.face_wedges);
            };
            // Elements in braces are evaluated from left to right, so the three corners and the
            // material byte are read in file order. Arguments of a function call would not promise
            // that.
            return face_t{{wedge("face->vtxwindex[0]"), wedge("face->vtxwindex[1]"), wedge("face->vtxwindex[2]")},
                          in.u8()};
        });
    } else if (chunk.name == "MATT0000") {
        chunk.read_into(mesh.materials, 88, [](byte_reader_t in) { return in.text(NAME_SIZE); });
    } else if (chunk.name == "REFSKELT") {
        ReadBones(chunk, mesh.bones, "numbones", faults.bone_parents);
    } else if (chunk.name == "RAWWEIGHTS") {
        // Set even when the chunk has no records, which an empty weight list could not tell from a
        // chunk that never came.
        mesh.has_weights = true;
        repeated_fault_t& bad = faults.weight_indices;
        chunk.read_into(mesh.weights, 12, [&](byte_reader_t in) {
            const float weight = in.f32();
            const int point = chunk.index_or_zero(in.i32(), "weight->pntsindex", mesh.points.size(), "numpnts", bad);
            return weight_t{weight, point,
                            chunk.index_or_zero(in.i32(), "weight->boneindex", mesh.bones.size(), "numbones", bad)};
        });
    }
}

void ReadAnimationChunk(psa_animations_t& psa, const psk_mesh_t& mesh, chunk_t chunk, record_faults_t& faults,
                        repeated_fault_t& unknown)
{
    if (chunk.name == "BONENAMES") {
        std::vector<bone_t> bones;
        ReadBones(chunk, bones, "numanimbones", faults.bone_parents);
        // Keys are matched to bones by position alone, so the same bones in another order are
        // refused too.
        if (bones != mesh.bones)
            Host_Error("%s: this loader only supports animations with the same bones as the mesh", chunk.file_name);
    } else if (chunk.name == "ANIMINFO") {
        chunk.read_into(psa.animations, 168, [&](byte_reader_t in) {
            animation_t animation{};
            animation.name = in.text(NAME_SIZE);
            // The offsets count from the start of the 168-byte record, not from the end of the
            // name. A different bone count only gives a message here; CheckComplete compares the
            // real number of keys.
            if (in.slice(128).u32() != mesh.bones.size() && faults.animation_bones.print_next())
                Con_Printf("%s: animinfo->numbones != numbones, trying to load anyway!\n", chunk.file_name);
            animation.frame_rate = in.slice(152).f32();
            animation.frame_count = in.slice(164).count(INT32_MAX);
            return animation;
        });
    } else if (chunk.name == "ANIMKEYS") {
        // The origin and rotation take 28 of the 32 bytes, and the rest is not used.
        chunk.read_into(psa.keys, 32, [](byte_reader_t in) { return origin_quat_t{in.vec3(), in.vec4()}; });
    } else if (chunk.name != "ANIMHEAD" && unknown.print_next()) {
        Con_Printf("%s: unknown chunk ID \"%s\"\n", chunk.file_name, chunk.name.c_str());
    }
}

// Indices were checked against the chunks before them, but a chunk may come again, shorter.
void AddVertices(skeletal_source_t& source, const psk_mesh_t& mesh, byte_reader_t& file)
{
    // Weights are gathered by point first, since several wedges may need the same set. A point
    // that gets none ends up wholly on bone 0.
    std::vector<vertex_weights_t> point_weights(mesh.points.size());
    for (const weight_t& weight : mesh.weights) {
        file.require(IsValidIndex(weight.point, mesh.points), "bad point index");
        point_weights[weight.point].add(weight.bone, weight.weight);
    }
    // Each wedge becomes one vertex, in the same order, so the wedge indices of the faces serve as
    // elements unchanged.
    for (const wedge_t& wedge : mesh.wedges) {
        file.require(IsValidIndex(wedge.point, mesh.points), "bad point index");
        source.positions.push_back(mesh.points[wedge.point]);
        source.texcoords.push_back(wedge.texcoord);
        source.weights.push_back(Mod_Skeletal_PackWeights(point_weights[wedge.point]));
    }
}

// Makes one part for each material, in the order of the materials, including those that no face
// uses. Needs the vertices in place, as each part spans all of them.
void AddTriangles(skeletal_source_t& source, psk_mesh_t& mesh, byte_reader_t& file)
{
    // Brings the faces of a material together, as a part is one run of triangles, and keeps the
    // file's order within it.
    std::stable_sort(mesh.faces.begin(), mesh.faces.end(),
                     [](const face_t& a, const face_t& b) { return a.material < b.material; });
    // After the sort the last face has the highest material, so one check covers them all. Without
    // it, the loop below would drop the faces beyond the last material.
    file.require(IsValidIndex(mesh.faces.back().material, mesh.materials), "bad material index");

    auto face = mesh.faces.begin();
    for (int i = 0; i < std::ssize(mesh.materials); i++) {
        // The part starts where the triangles so far end. With three materials and faces of
        // materials 0, 2 and 2, the parts start at triangles 0, 1 and 1 and hold 1, 0 and 2.
        mesh_part_t part{mesh.materials[i], mesh.materials[i], source.triangle_count(), 0, 0, source.vertex_count()};
        for (; face != mesh.faces.end() && face->material == i; ++face, part.triangle_count++)
            source.elements.insert(source.elements.end(), face->wedges.begin(), face->wedges.end());
        source.parts.push_back(part);
    }
}

// The file stores the first bone mirrored in y, and the others inverted.
vec3_t CompactRotation(vec4_t quat, bool is_first_bone)
{
    const vec3_t axis = is_first_bone ? vec3_t{quat.x, -quat.y, quat.z} : -quat.xyz();
    const float length = std::sqrt(Dot(quat, quat));
    // A quaternion and its negative are the same rotation, so the sign is chosen to make the
    // dropped w zero or negative; its size follows from the unit length. For a later bone, (0, 0,
    // 3, 4) has length 5 and gives (0, 0, 0.6), standing for w = -0.8. A zero quaternion gives
    // zeros instead of a division by zero.
    return (quat.w > 0 ? -axis : axis) / (length != 0 ? length : 1);
}

void AddAnimations(skeletal_source_t& source, const psa_animations_t& psa)
{
    for (const animation_t& animation : psa.animations) {
        for (int frame = 0; frame < animation.frame_count; frame++) {
            // Each frame is a scene of its own, and the old pose count is its first frame.
            // Animations "run" of 2 frames and "idle" of 1 give run_0, run_1 and idle_0 at poses
            // 0, 1 and 2.
            source.scenes.push_back(
                Mod_MakeScene(COM_FormatTemp("%s_%d", animation.name.c_str(), frame), source.pose_count++));
            source.scenes.back().frame_rate = animation.frame_rate;
        }
    }

    vec3_t reach{};
    for (const origin_quat_t& key : psa.keys)
        reach = Max(Abs(key.origin), reach);
    // Has to come before the packing, which divides by this scale. One scale serves all three
    // axes, so the largest reach decides it.
    source.fit_pose_scale(reach[Math_LargestAxis(reach)]);
    // Keys run bone by bone within a frame, so with 3 bones, keys 0, 3 and 6 belong to the first
    // bone.
    for (size_t i = 0; i < psa.keys.size(); i++)
        source.poses.push_back(
            source.pack_pose(psa.keys[i].origin, CompactRotation(psa.keys[i].quat, i % source.bones.size() == 0)));
}

void CheckComplete(const psk_mesh_t& mesh, const psa_animations_t& psa, const char* name, const char* psa_name)
{
    if (mesh.points.empty() || mesh.wedges.empty() || mesh.faces.empty() || mesh.materials.empty() ||
        mesh.bones.empty() || !mesh.has_weights || psa.animations.empty() || psa.keys.empty())
        Host_Error("%s: missing required chunks", name);

    size_t frame_count = 0;
    for (const animation_t& animation : psa.animations)
        frame_count += animation.frame_count;
    // Ten frames of 20 bones need exactly 200 keys. The first test bounds the frame count by keys
    // that are really there, before it is multiplied.
    if (frame_count > psa.keys.size() || frame_count * mesh.bones.size() != psa.keys.size())
        Host_Error("%s: %s has incorrect number of animation keys", name, psa_name);
}

} // namespace

void Mod_PSKMODEL_Load(model_t& model, bytes_t file)
{
    const char* name = model.name.c_str();
    byte_reader_t in(file, name);
    // Looks at the name without moving the reader, so the loop below meets this header as an
    // ordinary chunk.
    if (in.slice(0).text(CHUNK_NAME_SIZE) != "ACTRHEAD")
        Host_Error("Mod_PSKMODEL_Load: %s is not an Unreal Engine ActorX (.psk + .psa) model", name);
    Mod_BeginMeshModel(model, "PSK");

    const std::string psa_name = FS_StripExtension(name) + ".psa";
    const fs_blob_t psa_file = FS_LoadFile(psa_name);
    if (!psa_file)
        Host_Error("%s: can't find .psa file (%s)", name, psa_name.c_str());

    // Each file has its own fault counters, so a mesh full of faults does not silence the messages
    // about the animations.
    psk_mesh_t mesh;
    {
        repeated_fault_t versions("chunks have unknown versions");
        record_faults_t faults;
        while (!in.at_end())
            ReadMeshChunk(mesh, ReadChunk(in, name, versions), faults);
    }
    psa_animations_t psa;
    {
        repeated_fault_t versions("chunks have unknown versions"), unknown("chunks have unknown IDs");
        record_faults_t faults;
        for (byte_reader_t chunks(psa_file.bytes(), psa_name.c_str()); !chunks.at_end();)
            ReadAnimationChunk(psa, mesh, ReadChunk(chunks, psa_name.c_str(), versions), faults, unknown);
    }
    CheckComplete(mesh, psa, name, psa_name.c_str());

    skeletal_source_t source;
    source.file_size = file.size() + psa_file.bytes().size();
    // The file marks the root with parent 0, which is its own index and which add_bone would
    // refuse, so it becomes -1. For later bones, 0 really means the first bone.
    for (const bone_t& bone : mesh.bones)
        source.add_bone(name, bone.name, source.bones.empty() && bone.parent == 0 ? -1 : bone.parent);
    // The order matters: the parts take the vertex count from the source, and the animations
    // divide by its bone count.
    AddVertices(source, mesh, in);
    AddTriangles(source, mesh, in);
    AddAnimations(source, psa);
    Mod_FinishSkeletalModel(model, source);
}
