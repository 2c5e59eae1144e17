// What the mesh and skeletal loaders share. A loader reads its file into a source record, which owns its scratch
// memory and may point into the file; the Mod_Finish functions make a model of it.
#pragma once

#include "core/byte_reader.h"
#include "core/function_ref.h"
#include "models/model.h"

#include <optional>
#include <vector>

// Becomes a surface.
struct mesh_part_t {
    std::string_view mesh_name;   // what skin files call it
    std::string_view shader_name; // its material without skin files
    int first_triangle = 0, triangle_count = 0;
    int first_vertex = 0, vertex_count = 0;
};

struct mesh_bounds_t {
    box_t box{};
    float yaw_radius = 0, radius = 0;
};

struct mesh_source_t {
    std::vector<mesh_part_t> parts;
    std::vector<vec2_t> texcoords; // one for each vertex
    std::vector<int> elements;
    std::vector<model_scene_t> scenes;
    int pose_count = 0;

    // Worked out when the file has none.
    std::vector<int> neighbors;
    std::optional<mesh_bounds_t> bounds;
    // Of the files read for it, by loaders that may leave the bounds to be worked out.
    size_t file_size = 0;

    int vertex_count() const { return static_cast<int>(texcoords.size()); }
    int triangle_count() const { return static_cast<int>(elements.size() / 3); }
    std::span<int> elements_of(const mesh_part_t& part)
    {
        return std::span(elements).subspan(3 * static_cast<size_t>(part.first_triangle),
                                           3 * static_cast<size_t>(part.triangle_count));
    }

    // Appends a part from packed arrays: (s, t) floats, and 32-bit triangles that count from the part's first vertex.
    void read_part(std::string_view mesh_name, std::string_view shader_name, byte_reader_t st, byte_reader_t triangles);
    // Makes all the triangles one part.
    void add_single_part();
    // Widens the part's vertex range, which may be empty, to all that its triangles use.
    void cover_used_vertices(mesh_part_t& part);
    void reverse_winding();
};

struct morph_source_t : mesh_source_t {
    std::vector<morph_transform_t> transforms;
    std::vector<morph_vertex_t> vertices;
};

struct skeletal_source_t : mesh_source_t {
    std::vector<model_bone_t> bones;
    float pose_scale = 0;
    std::vector<short_pose_t> poses;
    std::vector<vec3_t> positions;      // in the bind pose
    std::vector<model_blend_t> weights; // one for each vertex

    // Worked out when the file has none; the bind pose is then pose 0.
    std::vector<vec3_t> normals, svectors, tvectors;
    std::vector<matrix4x4_t> base_bone_pose_inverse;

    int bone_count() const { return static_cast<int>(bones.size()); }

    // Refuses a bone that does not follow its parent.
    void add_bone(const char* model_name, std::string_view name, int parent, int flags = 0);
    // Sets the poses, and their scale, from each pose's bone matrices. Gives pose 0 in model space, as the file has it.
    std::vector<matrix4x4_t> compress_poses(std::vector<matrix4x4_t> matrices);
    // Sets the scale so that this coordinate is the largest that a pose can hold.
    void fit_pose_scale(float largest_coordinate);
    short_pose_t pack_pose(vec3_t origin, vec3_t compact_quat) const;
};

// The four heaviest bones of a vertex.
struct vertex_weights_t {
    std::array<uint16_t, 4> bones{};
    std::array<float, 4> weights{};

    void add(int bone, float weight);
};

inline constexpr int MAX_MODEL_BONES = 65536;

model_blend_t Mod_Skeletal_PackWeights(const vertex_weights_t& vertex);

inline model_blend_t Mod_Skeletal_SingleBone(int bone)
{
    return {{static_cast<uint16_t>(bone)}, {255}};
}

// The renderer's choice for normals and tangents, or its default where there is no renderer.
bool Mod_SmoothsByArea();

// Twelve floats, row by row.
matrix4x4_t Mod_ReadBoneMatrix(byte_reader_t& in);

// Refuses a file that would unpack to more vertices, poses or triangles than any real model has.
void Mod_CheckUnpackedSize(byte_reader_t& in, size_t count, size_t repeats = 1);
// Every frame of a morph model has its tangents, and maybe its normals, worked out over all its triangles, which the
// file stores once: refuses a file that would ask for many more than it has bytes.
void Mod_CheckFramesOfTriangles(byte_reader_t& in, size_t triangle_count, size_t frame_count);
void Mod_CheckVersion(const model_t& model, int version, int expected);

// Sets the type and format. A file with nothing to show leaves the model so.
void Mod_BeginMeshModel(model_t& model, const char* format_name, uint32_t file_flags = 0);

// Makes the skins of a model that has no skin files. By default it gets one, from the parts' shader names.
using own_skins_t = std::optional<function_ref_t<void()>>;

void Mod_FinishMorphModel(model_t& model, morph_source_t& source, own_skins_t own_skins = {});
void Mod_FinishSkeletalModel(model_t& model, skeletal_source_t& source);

// A frame group's first interval, in seconds, sets the rate at which it plays; one shorter than this is no rate.
constexpr float MIN_GROUP_INTERVAL = 0.01f;
// Reads the intervals of a group of `frame_count` frames, and gives the first.
float Mod_ReadGroupInterval(byte_reader_t& in, int frame_count);

inline model_scene_t Mod_MakeScene(std::string_view name, int first_frame)
{
    return {fixed_string_t<32>(name), first_frame};
}
