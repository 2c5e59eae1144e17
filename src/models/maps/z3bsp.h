// The steps of loading a Z3BSP map that have files of their own.
#pragma once

#include "models/maps/map_loader.h"

extern cvar_t mod_z3bsp_lightmapmergepower;

constexpr size_t Z3_FACE_SIZE = 104;
constexpr size_t Z3_FACE_LIGHTMAP_OFFSET = 28;

// What the faces are made from.
struct z3_geometry_t {
    std::vector<vec3_t> positions, normals;
    std::vector<vec2_t> texcoords, lightmap_texcoords;
    std::vector<vec4_t> colors;
    std::vector<int> elements;           // counted from a face's first vertex
    texture_t* hidden_texture = nullptr; // for faces without one; it lies just past the model's textures
};

// Where one of the file's lightmaps went, after several were merged into one texture.
struct z3_lightmap_t {
    render_texture_t* texture = nullptr;
    render_texture_t* deluxemap = nullptr;
    vec2_t origin{}, scale{1, 1};
};

// Also reads the keys of the worldspawn that shape the lighting.
void Mod_Z3BSP_LoadEntities(model_t& model, bytes_t lump);
// One for each lightmap index that faces may use.
std::vector<z3_lightmap_t> Mod_Z3BSP_LoadLightmaps(model_t& model, bytes_t lump, bytes_t faces_lump);
void Mod_Z3BSP_LoadLightGrid(model_t& model, bytes_t lump, const box_t& world_bounds);
// A blend of the eight cells around the point.
light_sample_t Mod_Z3BSP_SampleLightGrid(const model_t& model, vec3_t point);

void Mod_Z3BSP_RegisterPatchVariables();
// Makes the surfaces, the mesh and the collision meshes of the patches. Needs the textures and the effects.
void Mod_Z3BSP_LoadFaces(model_t& model, bytes_t lump, const z3_geometry_t& geometry,
                         std::span<const z3_lightmap_t> lightmaps);
