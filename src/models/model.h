// model_t, the record of anything that is drawn or collided with, and the cache that finds and loads them by name.
// The cache takes no lock: use it on the main thread, or under server_mutex.
#pragma once

#include "fs/search.h"
#include "models/animation.h"
#include "models/bsp.h"
#include "models/collision/bih.h"
#include "models/mesh.h"
#include "models/texture.h"

#include <optional>

struct trace_t;

enum class model_type_t {
    MODEL_NONE, // missing, or of no known format
    MODEL_Z1BSP,
    MODEL_SPRITE,
    MODEL_MESH,
    MODEL_Z2BSP,
    MODEL_Z3BSP,
    MODEL_OBJ,
    MODEL_NULL, // the built-in "null", which draws nothing
};
using enum model_type_t;

// A run of frames or skins that play as one.
struct model_scene_t {
    fixed_string_t<32> name;
    int first_frame = 0, frame_count = 1;
    bool loop = true;
    float frame_rate = 10;
};

// The baked light at a point; 1 is full brightness.
struct light_sample_t {
    vec3_t ambient{}, diffuse{};
    vec3_t direction{}; // towards the diffuse light
};

// What a format can do. Whatever it cannot is null: test before calling. Everything is in the model's own space.
// How a model is drawn is the renderer's affair, which goes by model_t::type.
struct model_ops_t {
    void (*animate_vertices)(const model_t&, const model_pose_t& pose, const posed_vertices_t& out) = nullptr;

    trace_t (*trace_box)(const model_t&, const model_pose_t& pose, vec3_t start, const box_t& box, vec3_t end,
                         int mask) = nullptr;
    trace_t (*trace_line)(const model_t&, const model_pose_t& pose, vec3_t start, vec3_t end, int mask) = nullptr;
    trace_t (*trace_point)(const model_t&, const model_pose_t& pose, vec3_t point, int mask) = nullptr;
    int (*point_supercontents)(const model_t&, vec3_t point) = nullptr;
    // point_supercontents at each point, ORed together.
    int (*points_supercontents)(const model_t&, std::span<const vec3_t> points) = nullptr;

    // Maps and their submodels.
    int (*supercontents_from_native_contents)(int contents) = nullptr;
    int (*native_contents_from_supercontents)(int supercontents) = nullptr;
    // True when nothing blocks the line.
    bool (*trace_line_of_sight)(const model_t&, vec3_t start, vec3_t end) = nullptr;
    const bsp_leaf_t* (*point_in_leaf)(const model_t&, vec3_t point) = nullptr;
    // A point nearby that is `radius` clear of solid surfaces.
    vec3_t (*find_non_solid_location)(const model_t&, vec3_t point, float radius) = nullptr;
    // Z1BSP: the box that a trace with this one really collides as.
    box_t (*hull_box_for_size)(const model_t&, const box_t& box) = nullptr;

    // Maps, but not their submodels.
    // The clusters seen from a point, a bit each; empty when it is in solid.
    bytes_t (*get_pvs)(const model_t&, vec3_t point) = nullptr;
    // The same for a sphere, written or merged into `bits`. Returns how many bytes that is.
    size_t (*fat_pvs)(const model_t&, vec3_t point, float radius, std::span<uint8_t> bits, bool merge) = nullptr;
    bool (*box_touching_pvs)(const model_t&, bytes_t cluster_bits, const box_t& box) = nullptr;
    bool (*box_touching_leaf_pvs)(const model_t&, bytes_t leaf_bits, const box_t& box) = nullptr;
    bool (*box_touching_visible_leafs)(const model_t&, bytes_t leaf_bytes, const box_t& box) = nullptr;
    // How many leafs the box touches, up to one more than `clusters` holds, which says that it touches too many; -1
    // without visibility data.
    int (*find_box_clusters)(const model_t&, const box_t& box, std::span<int> clusters) = nullptr;
    light_sample_t (*light_point)(const model_t&, vec3_t point) = nullptr;
    std::array<uint8_t, NUM_AMBIENTS> (*ambient_sound_levels)(const model_t&, vec3_t point) = nullptr; // Z1BSP
};

// A record keeps its address until Mod_PurgeUnused frees it; its contents change with every reload.
struct model_t {
    fixed_string_t<128> name;  // a path, "null", or "*N" for a submodel
    model_t* parent = nullptr; // a submodel's map
    bool loaded = false;       // a load was tried: whether it found anything is exists()
    bool used = false;         // asked for since Mod_ClearUsed
    // Of the file last loaded, to tell whether it changed on disk; none while a load is yet to take it.
    std::optional<uint32_t> file_crc;
    // The stored file it was read from, so that another spelling is known for it only while it names that one still;
    // of no path when none was.
    fs_stored_file_t stored_file;

    model_type_t type = MODEL_NONE;
    const char* format_name = "";
    model_ops_t ops;
    mem_pool_t* pool = nullptr;             // owns every array below; a submodel has none
    texture_pool_t* texture_pool = nullptr; // its lightmaps

    int model_flags = 0;         // effect bits from the file, where the EF_ bits have them
    int sync_type = 0;           // 1: each entity starts its animations at a random time
    bool is_animated = false;    // has more than one pose
    bool is_brush_model = false; // maps, submodels, OBJ: its sounds come from the centre of its box, not its origin
    bool want_normals = false, want_tangents = false; // the effects of its materials need them
    bool has_sky = false, has_water_planes = false;   // maps and submodels: among its own surfaces

    vec3_t normal_mins{}, normal_maxs{};   // unrotated
    vec3_t yaw_mins{}, yaw_maxs{};         // under any yaw
    vec3_t rotated_mins{}, rotated_maxs{}; // under any rotation
    float radius = 0, radius_squared = 0;

    // Maps and the null model count frames and skins without having groups for them, so the spans may be empty.
    int frame_count = 0, skin_count = 0;
    std::span<model_scene_t> frame_groups, skin_groups;
    int pose_count = 0; // the raw frames that frame groups index

    std::span<texture_t> textures; // texture t of skin frame k is at k * textures_per_skin + t
    int textures_per_skin = 0;

    mesh_t mesh;
    std::span<model_surface_t> surfaces;      // of a map: those of all its submodels
    int first_surface = 0, surface_count = 0; // its own
    std::span<int> sorted_surfaces;           // the indices of its own, by texture
    int first_brush = 0, brush_count = 0;     // its own among brush.brushes
    bih_t collision_bih;

    model_brush_t brush;
    model_morph_t morph;
    model_tags_t tags;
    model_skeletal_t skeletal;
    model_sprite_t sprite;

    bool exists() const { return type != MODEL_NONE; }
    bool is_submodel() const { return brush.submodel_index != 0; }
    mem_pool_t* data_pool() const { return is_submodel() ? parent->pool : pool; }
    int submodel_count() const { return static_cast<int>(brush.submodel_models.size()); } // with the world
    std::span<model_surface_t> own_surfaces() const { return surfaces.subspan(first_surface, surface_count); }
    int texture_index(const texture_t* texture) const { return static_cast<int>(texture - textures.data()); }
    box_t normal_bounds() const { return {normal_mins, normal_maxs}; }
    box_t yaw_bounds() const { return {yaw_mins, yaw_maxs}; }
    box_t rotated_bounds() const { return {rotated_mins, rotated_maxs}; }
};

// Later calls do nothing.
void Mod_Init();

// The record of that name, if there is one, neither made nor marked used.
model_t* Mod_FindModel(zstring_t name, zstring_t parent_name = {});
// Finds or makes the record and marks it used, without loading it. Submodels are asked for with their map's name as
// the parent. Never null.
model_t* Mod_ForName(zstring_t name, zstring_t parent_name = {});

// Loads the model unless it is loaded; with `checkdisk` also when its file has changed or appeared. A missing file
// leaves a model that does not exist(), and is reported only with `crash`. A malformed one is a Host_Error.
model_t* Mod_LoadModel(model_t* model, bool crash, bool checkdisk);
model_t* Mod_LoadModelByName(zstring_t name, bool crash, bool checkdisk, zstring_t parent_name = {});
// A loaded model of the lists that another spelling of `name`, such as another case, read from the file that `name`
// names; null when there is none. Each spelling would otherwise read and hold the file again.
model_t* Mod_SameModelSpelledOtherwise(std::initializer_list<std::span<model_t* const>> lists, zstring_t name);
// For commands: "*N" means a submodel of the client's world.
model_t* Mod_ForCommandArgument(zstring_t name);

// Empties the record, and those of its submodels, but for the names.
void Mod_ReleaseModel(model_t& model);

// At a change of level: clear, ask for every model of the new level, purge.
void Mod_ClearUsed();
void Mod_PurgeUnused();
// Frees only the unused records that hold nothing (no file answered their name, or none was read yet), which no
// reload can miss; those of any map that is kept stay.
void Mod_PurgeUnusedEmpty();

// Forgets the shader scripts; the next load reads them again.
void Mod_FreeZ3Shaders();

// The render module "Models", which the renderer registers.
void Mod_RenderStart();
void Mod_RenderShutdown();
void Mod_RenderNewMap();
