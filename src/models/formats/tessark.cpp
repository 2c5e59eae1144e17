// TESSARKMODEL: big-endian; every vertex follows one bone and is stored in that bone's space.
#include "core/console.h"
#include "core/error.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_source.h"

#include <algorithm>
#include <cmath>

namespace {

// Loads a skeletal model by way of a header that holds counts and lumps. The entry point checks
// the signature and type, reads the header and sorts out files without geometry or animation. A
// reader object then fills one skeletal source, and its steps build on each other: the bones, then
// the poses, whose matrices take the vertices into model space, and last the triangles, whose
// indices are checked against those vertices.
constexpr size_t NAME_SIZE = 32, MATRIX_SIZE = 48;
constexpr uint32_t SCENE_NO_LOOP = 1;

struct lump_t {
    uint32_t start, length;
};

struct header_t {
    box_t box;
    float radius;
    // These are signed and come straight from the file, so they may be negative. The load function
    // goes on only with at least 3 vertices and 1 triangle, shader and scene; read_bones requires
    // a bone.
    int vertex_count, triangle_count, shader_count, bone_count, scene_count;
    lump_t scenes, poses, bones, vertex_bone_counts, vertices, texcoords, render_list, shader_names;
};

header_t ReadHeader(byte_reader_t& in)
{
    // Braces evaluate from left to right, here and in the return below, so the fields are read in
    // file order. Function arguments would not promise that.
    const auto lump = [&] { return lump_t{in.u32(), in.u32()}; };
    in.skip(4); // file size
    return {{in.vec3(), in.vec3()},
            in.f32(),
            in.i32(),
            in.i32(),
            in.i32(),
            in.i32(),
            in.i32(),
            lump(),
            lump(),
            lump(),
            lump(),
            lump(),
            lump(),
            lump(),
            lump()};
}

mesh_bounds_t BoundsOf(const header_t& header)
{
    // The larger distance on each axis leads to the corner farthest from the z axis. A box from
    // (-3, -4, 0) to (1, 2, 5) gives 3 and 4, so a yaw radius of 5, or the header's radius if that
    // is smaller.
    const vec3_t reach = Max(Abs(header.box.mins), Abs(header.box.maxs));
    return {header.box, std::min(std::hypot(reach.x, reach.y), header.radius), header.radius};
}

model_scene_t ReadScene(byte_reader_t& in, const char* name, int pose_count)
{
    model_scene_t scene = Mod_MakeScene(in.text(NAME_SIZE), 0);
    in.skip(28); // bounds and radius
    scene.frame_rate = in.f32();
    scene.loop = !(in.u32() & SCENE_NO_LOOP);
    scene.first_frame = in.i32();
    scene.frame_count = in.i32();

    if (scene.first_frame < 0 || scene.first_frame >= pose_count)
        Host_Error("%s scene->firstframe (%i) >= numposes (%i)", name, scene.first_frame, pose_count);
    // Subtracts because adding two large numbers from the file could overflow. With 10 poses and a
    // first frame of 6, up to 4 frames pass, and so do 0.
    if (scene.frame_count < 0 || scene.frame_count > pose_count - scene.first_frame)
        Host_Error("%s scene->firstframe (%i) + framecount (%i) >= numposes (%i)", name, scene.first_frame,
                   scene.frame_count, pose_count);
    if (scene.frame_rate < 0)
        Host_Error("%s scene->framerate (%f) < 0", name, scene.frame_rate);
    return scene;
}

class tessark_reader_t {
public:
    tessark_reader_t(const char* name, byte_reader_t file, const header_t& header)
        : name(name), file(file), header(header)
    {
    }

    skeletal_source_t read()
    {
        source.bounds = BoundsOf(header);
        // Has to come first, as it makes sure that the bone count is positive before
        // read_animations divides by it.
        read_bones();
        read_vertices(read_animations());
        read_render_list();
        return std::move(source);
    }

private:
    byte_reader_t open(lump_t lump) { return file.slice(lump.start, lump.length); }

    void read_bones()
    {
        byte_reader_t in = open(header.bones);
        in.require(header.bone_count > 0, "no bones");
        for (int i = 0; i < header.bone_count; i++) {
            const std::string_view bone_name = in.text(NAME_SIZE);
            const int flags = in.i32(), parent = in.i32();
            source.add_bone(name, bone_name, parent, flags);
        }
    }

    // Gives the bones of pose 0 in model space.
    std::vector<matrix4x4_t> read_animations()
    {
        byte_reader_t poses = open(header.poses), scenes = open(header.scenes);
        // The number of poses follows from the size of the lump: with 3 bones, 500 bytes hold 10
        // whole matrices and so 3 poses, and the odd matrix stays unread. If no pose is complete
        // this is 0, and ReadScene refuses the first scene.
        source.pose_count = static_cast<int>(poses.size() / MATRIX_SIZE / header.bone_count);
        for (int i = 0; i < header.scene_count; i++)
            source.scenes.push_back(ReadScene(scenes, name, source.pose_count));

        std::vector<matrix4x4_t> matrices(source.pose_count * source.bones.size());
        for (matrix4x4_t& matrix : matrices)
            matrix = Mod_ReadBoneMatrix(poses);
        return source.compress_poses(std::move(matrices));
    }

    void read_vertices(const std::vector<matrix4x4_t>& bones)
    {
        byte_reader_t counts = open(header.vertex_bone_counts), vertices = open(header.vertices);
        byte_reader_t texcoords = open(header.texcoords);
        for (int i = 0; i < header.vertex_count; i++) {
            if (counts.i32() != 1)
                Host_Error("%s bonecount[%i] != 1 (vertex weight support is impossible in this format)", name, i);
            const int bone = vertices.index(header.bone_count);
            source.weights.push_back(Mod_Skeletal_SingleBone(bone));
            source.positions.push_back(Matrix4x4_Transform(bones[bone], vertices.vec3()));
            source.texcoords.push_back({texcoords.f32(), 1 - texcoords.f32()});
        }
    }

    void read_render_list()
    {
        // Each shader has a triangle count and then three indices per triangle, all of 4 bytes: 10
        // triangles under 2 shaders take (30 + 2) * 4 = 128 bytes. The sum is 64-bit so that large
        // counts do not overflow.
        const int64_t expected = (int64_t{header.triangle_count} * 3 + header.shader_count) * 4;
        if (header.render_list.length != expected)
            Host_Error("%s renderlist is wrong size (%i bytes, should be %i bytes)", name,
                       static_cast<int>(header.render_list.length), static_cast<int>(expected));

        byte_reader_t list = open(header.render_list), names = open(header.shader_names);
        for (int i = 0; i < header.shader_count; i++) {
            // What earlier shaders have left over. If the first of two shaders takes 4 of 10
            // triangles, the last must take exactly 6, so that the total agrees with the header.
            const int count = list.i32(), unread = header.triangle_count - source.triangle_count();
            if (count < 0 || count > unread || (i == header.shader_count - 1 && count != unread))
                Host_Error("%s corrupt renderlist (wrong size)", name);

            const std::string_view shader = names.text(NAME_SIZE);
            // Made before its elements are added, while the triangle count so far is still the
            // number of its first triangle.
            mesh_part_t part{shader, shader, source.triangle_count(), count};
            for (int corner = 0; corner < 3 * count; corner++) {
                source.elements.push_back(list.i32());
                if (!IsValidIndex(source.elements.back(), source.positions))
                    Host_Error("%s corrupt renderlist (out of bounds index)", name);
            }
            source.cover_used_vertices(part);
            source.parts.push_back(part);
        }
        source.reverse_winding();
    }

    const char* name;
    byte_reader_t file;
    header_t header;
    skeletal_source_t source;
};

} // namespace

void Mod_TESSARKMODEL_Load(model_t& model, bytes_t file)
{
    const char* name = model.name.c_str();
    byte_reader_t in(file, name, std::endian::big);
    if (in.text(12) != "TESSARKMODEL")
        Host_Error("Mod_TESSARKMODEL_Load: %s is not a tessark model", name);
    if (in.i32() != 1)
        Host_Error("Mod_TESSARKMODEL_Load: only type 1 (skeletal pose) models are currently supported (name = %s)",
                   name);
    Mod_BeginMeshModel(model, "TSK");

    const header_t header = ReadHeader(in);
    // A model without geometry or animation is reported on the console instead of refused, and
    // stays as Mod_BeginMeshModel left it.
    if (header.triangle_count < 1 || header.vertex_count < 3 || header.shader_count < 1) {
        Con_Printf("%s has no geometry\n", name);
    } else if (header.scene_count < 1 || header.poses.length < MATRIX_SIZE) {
        Con_Printf("%s has no animations\n", name);
    } else {
        skeletal_source_t source = tessark_reader_t(name, in, header).read();
        Mod_FinishSkeletalModel(model, source);
    }
}
