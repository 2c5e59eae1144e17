// The steps of loading a Z1BSP or Half-Life map that have files of their own.
#pragma once

#include "models/maps/map_loader.h"

extern cvar_t r_nosurftextures;

// What the faces are made from.
struct z1_geometry_t {
    std::vector<vec3_t> corners; // for each surfedge, the vertex that it starts at
    std::span<const z1_texinfo_t> texinfos;
    size_t file_size = 0; // of the whole map, in bytes
};

// Makes the materials: those of the lump, then a solid and a liquid one for faces that have none.
void Mod_Z1BSP_LoadTextures(model_t& model, bytes_t lump);
// Makes the surfaces, the mesh and the empty lightmap textures. Needs the planes and the light data.
void Mod_Z1BSP_LoadFaces(model_t& model, bytes_t lump, const z1_geometry_t& geometry);
