// What the loaders of all formats share.
//
// A loader gets an empty record with its name and pool, and the whole file (followed by a zero byte). It allocates
// from that pool, and refuses a file with Host_Error. Afterwards the cache applies the ".framegroups" file, works out
// want_normals and want_tangents and uploads the mesh.
#pragma once

#include "core/cvar.h"
#include "models/model.h"

#include <unordered_map>

using model_loader_t = void (*)(model_t& model, bytes_t file);

extern cvar_t r_mipskins;

// All bounds and radii from the unrotated box, and from the farthest any point is from the z axis and the origin.
void Mod_SetBounds(model_t& model, const box_t& box, float yaw_radius, float radius);
// The same, going by the corners of the box.
void Mod_SetBoundsFromBox(model_t& model, const box_t& box);

// Fills sorted_surfaces. A submodel's list goes into its map's pool.
void Mod_SortSurfacesByTexture(model_t& model);

// Works out want_normals and want_tangents, and uploads the mesh. The cache sees to it; a second call changes nothing.
void Mod_PrepareForDrawing(model_t& model);

struct texture_request_t {
    bool warn = false;              // when neither a shader nor an image is found
    bool fallback_to_image = false; // without a shader, look for an image of that name
    int texture_flags = 0;          // for that image; a shader's images take only PICMIP and COMPRESS from them
};

// Makes `texture` the material of that name. Its surfaceflags are read, so set them first. False when nothing was
// found, which leaves a solid wall with the missing skin.
bool Mod_SetupTextureFromShader(model_t& model, texture_t& texture, std::string_view name,
                                const texture_request_t& request);

// "<model>_<number>.skin": which material each mesh has in one skin.
struct skinfile_replacement_t {
    fixed_string_t<128> mesh_name, replacement;
};

struct skinfile_t {
    skinfile_t() = default;
    // A copy would look its lines up in the original's: the index names them where they are.
    skinfile_t(const skinfile_t&) = delete;
    skinfile_t(skinfile_t&&) = default;

    pool_vector_t<skinfile_replacement_t> replacements{tempmempool}; // in the file's order

    // The last line for that mesh, or null.
    const skinfile_replacement_t* find(std::string_view mesh_name) const;
    // Once all lines are in: every mesh of a model looks through the lines, of which a file may have a great many.
    void index();

private:
    std::unordered_map<std::string_view, size_t> last_line_of; // names in `replacements`, and places there
};
using skinfiles_t = pool_vector_t<skinfile_t>;

// One for each skin; sets skin_count when there are any.
skinfiles_t Mod_LoadSkinFiles(model_t& model);

// Replaces the frame groups by those of a ".framegroups" text.
void Mod_LoadFrameGroups(model_t& model, std::string_view text);
