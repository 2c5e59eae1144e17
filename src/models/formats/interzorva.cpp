// INTERZORVAMODEL: typed vertex arrays, and frames packed as 16-bit channels.
#include "core/console.h"
#include "core/error.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_source.h"

#include <algorithm>

namespace {

constexpr uint32_t ANIMATION_LOOPS = 1;
constexpr int MAX_FRAMES = 65536; // frames without channels take no room in the file
// Nor do the poses of joints without channels: a file animates at most this many poses for each of its bytes. A real
// file spends a byte or two on a channel of most joints in every frame; a pose takes 12 bytes of the model.
constexpr size_t MAX_POSES_PER_FILE_BYTE = 4;
constexpr int CHANNEL_COUNT = 6; // the origin, then the compact quaternion
constexpr size_t TRIANGLE_SIZE = 12;

// The values are the type numbers in the file, and also index ARRAY_LAYOUTS and the reader's
// `arrays`, so the order can't change on its own.
enum array_type_t { POSITIONS, TEXCOORDS, NORMALS, TANGENTS, BLEND_INDICES, BLEND_WEIGHTS, ARRAY_TYPE_COUNT };
constexpr uint32_t FORMAT_BYTE = 1, FORMAT_FLOAT = 7;

// The one layout accepted for each type.
constexpr struct {
    uint32_t format, components;
} ARRAY_LAYOUTS[ARRAY_TYPE_COUNT] = {{FORMAT_FLOAT, 3}, {FORMAT_FLOAT, 2}, {FORMAT_FLOAT, 3},
                                     {FORMAT_FLOAT, 4}, {FORMAT_BYTE, 4},  {FORMAT_BYTE, 4}};

// The count comes first, as in the file. Braced lists elsewhere fill these two by position.
struct table_t {
    uint32_t count, offset;
};

struct header_t {
    table_t text, meshes, vertex_arrays, triangles, joints, poses, animations, frames;
    uint32_t vertex_count, adjacency_offset, bounds_offset;
};

// Starts after the magic and the version, and takes the fields strictly in file order. A read
// added or dropped here would shift everything after it.
header_t ReadHeader(byte_reader_t& in)
{
    // The braces make the count be read before the offset. Arguments of an ordinary call would
    // have no such order.
    const auto table = [&] { return table_t{in.u32(), in.u32()}; };
    header_t header;
    in.skip(8); // file size and flags
    header.text = table();
    header.meshes = table();
    // The vertex count stands between this table's count and its offset, so table() can't read it.
    // The frames below are split by the channel count in the same way.
    header.vertex_arrays.count = in.u32();
    header.vertex_count = in.u32();
    header.vertex_arrays.offset = in.u32();
    header.triangles = table();
    header.adjacency_offset = in.u32();
    header.joints = table();
    header.poses = table();
    header.animations = table();
    header.frames.count = in.u32();
    in.skip(4); // channel count
    header.frames.offset = in.u32();
    header.bounds_offset = in.u32();
    return header;
}

// How one joint's channels are read from the frames.
struct channels_t {
    // Bit i is set when channel i has a value in each frame. Otherwise the channel stays at its
    // offset.
    uint32_t mask;
    float offset[CHANNEL_COUNT], scale[CHANNEL_COUNT];
};

// Takes one whole pose record: 4 + 4 + 6 * 4 + 6 * 4 = 56 bytes, the size that read_frames() opens
// the table with.
channels_t ReadChannels(byte_reader_t& in)
{
    in.skip(4); // parent
    channels_t channels{in.u32()};
    for (float& offset : channels.offset)
        offset = in.f32();
    for (float& scale : channels.scale)
        scale = in.f32();
    return channels;
}

// Builds one skeletal source from the tables of the header. The steps share `source` and the
// readers in `arrays`, which move on as vertices are read, so an object serves for a single
// read().
class interzorva_reader_t {
public:
    interzorva_reader_t(const char* name, byte_reader_t file, const header_t& header)
        : name(name), file(file), header(header)
    {
    }

    // Nothing when a vertex array is missing.
    std::optional<skeletal_source_t> read()
    {
        source.file_size = file.size();
        // The steps build on each other: animations are checked against the pose count that
        // read_frames() sets, triangles against the vertices, and meshes against both vertices and
        // triangles.
        find_vertex_arrays();
        if (!arrays[POSITIONS] || !arrays[TEXCOORDS] || !arrays[BLEND_INDICES] || !arrays[BLEND_WEIGHTS])
            return std::nullopt;
        read_joints();
        read_frames();
        read_animations();
        if (header.bounds_offset != 0)
            read_bounds();
        for (uint32_t i = 0; i < header.vertex_count; i++)
            read_vertex();
        read_triangles();
        read_meshes();
        // A member is not moved from by a plain return, so without std::move the arrays would be
        // copied. The reader's source is used up afterwards.
        return std::move(source);
    }

private:
    byte_reader_t open(table_t table, size_t record_size)
    {
        return file.records(table.offset, table.count, record_size);
    }

    // Every name may run to the end of the text without a zero, and be read again and again: it goes no further than
    // the longest name that a model keeps, a skin file's mesh name.
    std::string_view text_at(uint32_t offset)
    {
        constexpr size_t MAX_NAME_LENGTH = 127;
        if (header.text.count == 0 || header.text.offset == 0)
            return "";
        // The text is cut to 127 bytes before the search for a zero, which bounds the work per
        // name however long the text is.
        return UpToZero(AsText(open(header.text, 1).slice(offset).rest()).substr(0, MAX_NAME_LENGTH));
    }

    void find_vertex_arrays()
    {
        // An array of an unknown type or another layout is passed over, and so counts as missing.
        // If a type comes twice with the right layout, the later one is used.
        for (byte_reader_t in = open(header.vertex_arrays, 20); !in.at_end();) {
            const uint32_t type = in.u32();
            in.skip(4); // flags
            const uint32_t format = in.u32(), components = in.u32(), offset = in.u32();
            // The type is compared first because it indexes ARRAY_LAYOUTS. An element's size
            // follows from the layout: tangents take 4 * 4 = 16 bytes, blend indices 4 * 1 = 4.
            if (type < ARRAY_TYPE_COUNT && format == ARRAY_LAYOUTS[type].format &&
                components == ARRAY_LAYOUTS[type].components)
                arrays[type] = open({header.vertex_count, offset}, components * (format == FORMAT_FLOAT ? 4 : 1));
        }
    }

    void read_joints()
    {
        file.require(header.joints.count > 0, "no joints");
        for (byte_reader_t in = open(header.joints, 32); !in.at_end();) {
            const std::string_view joint_name = text_at(in.u32());
            source.add_bone(name, joint_name, in.i32());
            // A joint's base pose is in model space, not relative to its parent.
            const vec3_t origin = in.vec3(), rotation = in.vec3();
            // One inverse is added per joint, in the same order as the bones, so both lists share
            // an index.
            source.base_bone_pose_inverse.push_back(
                Matrix4x4_Invert_Simple(Matrix4x4_FromOriginQuat(origin, rotation)));
        }
    }

    void read_frames()
    {
        // Poses are matched to joints by position alone, so the counts have to agree.
        file.require(header.poses.count == header.joints.count, "pose count differs from joint count");
        file.require(header.frames.count <= MAX_FRAMES, "too many frames");
        Mod_CheckUnpackedSize(file, header.frames.count, header.joints.count);
        // Widening to size_t keeps the product from wrapping in 32 bits. A file of 1000 bytes may
        // have 4000 poses, such as 100 frames of 40 joints.
        file.require(size_t{header.frames.count} * header.joints.count <= MAX_POSES_PER_FILE_BYTE * file.size(),
                     "more poses than the file holds");

        std::vector<channels_t> joints;
        float reach = 0;
        for (byte_reader_t in = open(header.poses, 56); !in.at_end();) {
            const channels_t& joint = joints.emplace_back(ReadChannels(in));
            // Only the three origin channels count. Their values run from the offset to the offset
            // plus 65535 steps, and the farther end decides: offset -8 and scale 0.001 give 8 and
            // 57.535, so the reach is at least 57.535.
            for (int i = 0; i < 3; i++)
                reach = std::max(
                    {reach, std::abs(joint.offset[i]), std::abs(joint.offset[i] + UINT16_MAX * joint.scale[i])});
        }
        // The scale has to cover the joints' whole range, so it is settled before the first pose
        // is packed.
        source.fit_pose_scale(reach);

        byte_reader_t values = file.slice(header.frames.offset);
        source.pose_count = static_cast<int>(header.frames.count);
        for (int frame = 0; frame < source.pose_count; frame++) {
            for (const channels_t& joint : joints) {
                // A channel whose bit is clear takes nothing from the file. With mask 5, channels
                // 0 and 2 read two bytes each and the other four give their offsets, so the joint
                // takes 4 bytes a frame.
                const auto next = [&](int i) {
                    return joint.offset[i] + (joint.mask >> i & 1 ? joint.scale[i] * values.u16() : 0);
                };
                // Each next() moves the shared reader on, so the channels must be asked for in
                // order from 0 to 5. The braces and the two declarators see to that.
                const vec3_t origin{next(0), next(1), next(2)}, rotation{next(3), next(4), next(5)};
                source.poses.push_back(source.pack_pose(origin, rotation));
            }
        }
    }

    void read_animations()
    {
        for (byte_reader_t in = open(header.animations, 20); !in.at_end();) {
            model_scene_t scene = Mod_MakeScene(text_at(in.u32()), 0);
            // The first frame limits the count: of 100 poses, an animation that starts at 90 may
            // have 10 at most.
            scene.first_frame = in.index(source.pose_count);
            scene.frame_count = in.count(source.pose_count - scene.first_frame);
            scene.frame_rate = in.f32();
            scene.loop = in.u32() & ANIMATION_LOOPS;
            source.scenes.push_back(scene);
        }
    }

    void read_bounds()
    {
        // The box starts inverted so that the frames' boxes alone decide its extent. Starting from
        // a zero box would always take in the origin.
        mesh_bounds_t bounds{box_t::inverted()};
        // There is one record of 24 + 4 + 4 = 32 bytes per frame. The model gets the union of the
        // boxes and the largest of each radius.
        for (byte_reader_t in = open({header.frames.count, header.bounds_offset}, 32); !in.at_end();) {
            bounds.box.add(box_t{in.vec3(), in.vec3()});
            bounds.yaw_radius = std::max(bounds.yaw_radius, in.f32());
            bounds.radius = std::max(bounds.radius, in.f32());
        }
        source.bounds = bounds;
    }

    // Takes the next element of every array present, so it has to be called once per vertex, in
    // order.
    void read_vertex()
    {
        source.positions.push_back(arrays[POSITIONS]->vec3());
        source.texcoords.push_back(arrays[TEXCOORDS]->vec2());

        model_blend_t& blend = source.weights.emplace_back();
        for (size_t i = 0; i < blend.index.size(); i++) {
            blend.index[i] = arrays[BLEND_INDICES]->u8();
            blend.influence[i] = arrays[BLEND_WEIGHTS]->u8();
        }

        // Which arrays exist doesn't change between vertices, so the normals end up either
        // complete or empty. Tangents are used only along with normals.
        if (!arrays[NORMALS])
            return;
        const vec3_t normal = source.normals.emplace_back(arrays[NORMALS]->vec3());
        if (!arrays[TANGENTS])
            return;
        const vec3_t tangent = source.svectors.emplace_back(arrays[TANGENTS]->vec3());
        const float handedness = arrays[TANGENTS]->f32();
        // Swapping the factors flips the result. For normal (0, 0, 1) and tangent (1, 0, 0) it is
        // (0, 1, 0), and with a negative handedness (0, -1, 0).
        source.tvectors.push_back(handedness < 0 ? Cross(tangent, normal) : Cross(normal, tangent));
    }

    void read_triangles()
    {
        for (byte_reader_t in = open(header.triangles, TRIANGLE_SIZE); !in.at_end();)
            source.elements.push_back(in.i32());
        // The corners are checked against the vertices, which is why read_vertex() has run for all
        // of them by now.
        Mod_ValidateElements(source.elements, 0, source.vertex_count());

        // Without adjacency data the list stays empty, rather than being filled with -1.
        if (header.adjacency_offset == 0)
            return;
        for (byte_reader_t in = open({header.triangles.count, header.adjacency_offset}, 12); !in.at_end();) {
            const uint32_t neighbor = in.u32();
            // The comparison is made while the number is unsigned, so 0xFFFFFFFF and others past
            // the last triangle become -1, for no neighbor.
            source.neighbors.push_back(neighbor < header.triangles.count ? static_cast<int>(neighbor) : -1);
        }
    }

    // Meshes may share triangles, but each of theirs is collided with and drawn on its own: together they may have no
    // more than the file could hold.
    void read_meshes()
    {
        size_t triangle_total = 0;
        for (byte_reader_t in = open(header.meshes, 24); !in.at_end();) {
            mesh_part_t part{text_at(in.u32()), text_at(in.u32())};
            // Each count is limited by what follows its first element: with 50 vertices and a
            // first vertex of 40, at most 10 remain.
            part.first_vertex = in.count(source.vertex_count());
            part.vertex_count = in.count(source.vertex_count() - part.first_vertex);
            part.first_triangle = in.count(source.triangle_count());
            part.triangle_count = in.count(source.triangle_count() - part.first_triangle);
            // The total is raised inside the call, so the check here and the one below both
            // include this mesh.
            Mod_CheckUnpackedSize(in, triangle_total += part.triangle_count);
            file.require(triangle_total <= file.size() / TRIANGLE_SIZE, "more mesh triangles than the file holds");
            source.cover_used_vertices(part);
            source.parts.push_back(part);
        }
    }

    const char* name;
    byte_reader_t file;
    header_t header;
    // Empty for a type that is missing or has a layout that isn't accepted.
    std::optional<byte_reader_t> arrays[ARRAY_TYPE_COUNT];
    skeletal_source_t source;
};

} // namespace

void Mod_INTERZORVAMODEL_Load(model_t& model, bytes_t file)
{
    const char* name = model.name.c_str();
    byte_reader_t in(file, name);
    if (in.text(16) != "INTERZORVAMODEL")
        Host_Error("Mod_INTERZORVAMODEL_Load: %s is not an Inter-Zorva Model", name);
    if (in.i32() != 0)
        Host_Error("Mod_INTERZORVAMODEL_Load: only version 0 models are currently supported (name = %s)", name);
    Mod_BeginMeshModel(model, "IZM");

    const header_t header = ReadHeader(in);
    // Counts are looked at before a reader is made. A file with nothing to show or to play prints
    // a message and leaves the model begun but not finished, instead of raising an error.
    if (header.triangles.count == 0 || header.vertex_count < 3 || header.vertex_arrays.count == 0 ||
        header.meshes.count == 0)
        Con_Printf("%s has no geometry\n", name);
    else if (header.frames.count == 0 || header.animations.count == 0)
        Con_Printf("%s has no animations\n", name);
    else if (std::optional<skeletal_source_t> source = interzorva_reader_t(name, in, header).read())
        Mod_FinishSkeletalModel(model, *source);
    else
        Con_Printf("%s is missing vertex array data\n", name);
}
