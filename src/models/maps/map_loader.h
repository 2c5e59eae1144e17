// What the loaders of the two map families share.
#pragma once

#include "core/byte_reader.h"
#include "core/function_ref.h"
#include "models/maps/map_formats.h"

#include <initializer_list>

extern cvar_t r_picmipworld;
extern cvar_t mod_recalculatenodeboxes;

// A lump of records of one size.
struct lump_t {
    byte_reader_t in;
    int count;
};

// Refuses a lump with a partial record, in the name of the function that asks.
lump_t Mod_OpenLump(const model_t& model, bytes_t bytes, size_t record_size, const char* reader = __builtin_FUNCTION());

constexpr bool Mod_IsValidRange(int first, int count, size_t total)
{
    return first >= 0 && count >= 0 && static_cast<size_t>(first) + static_cast<size_t>(count) <= total;
}

// For messages about ranges that may be wild.
constexpr int Mod_RangeEnd(int first, int count)
{
    return static_cast<int>(int64_t{first} + count);
}

// A normal and a distance; refuses what is not a number.
plane_t Mod_ReadPlane(byte_reader_t& in);

// The map's checksums, from its lumps (parts of `file`). Lump 0, the entities, never counts. The visibility compiler
// rewrites `visibility_lumps`. Takes the file's CRC too, when the model's cache has not taken it yet.
void Mod_ChecksumLumps(model_t& model, bytes_t file, std::span<const bytes_t> lumps,
                       std::initializer_list<size_t> visibility_lumps);

void Mod_StoreEntityText(model_t& model, bytes_t lump);
// Keys come without a leading underscore or trailing blanks.
void Mod_ForEachWorldspawnKey(std::string_view entities,
                              function_ref_t<void(std::string_view key, zstring_t value)> visit);

// TEXFLAG_PICMIP, or 0.
int Mod_WorldPicmipFlag();
render_texture_t* Mod_CreateLightmapTexture(model_t& model, zstring_t name, int width, int height, bytes_t pixels,
                                            int flags);

// Makes every cluster see every other. The rows grow with the square of the clusters, so a map of many clusters and
// little else is refused: `file_size` is that of the whole map, in bytes.
void Mod_AllocOpenPVS(model_t& model, int numclusters, size_t file_size);

// Sets the parents and combined contents below the model's root. Refuses what is no tree, or is too deep a one.
// Returns the number of nodes and leafs it went through.
size_t Mod_BSP_SetNodeParents(model_t& model);

// Needs the tree and the leafs' clusters. A tree whose portals would take far more points than a file of `file_size`
// bytes warrants is refused.
void Mod_Z1BSP_BuildPortals(model_t& model, size_t file_size);
void Mod_BuildMapShadowMesh(model_t& model);

// What tells a map's models apart: the world, then its doors, lifts and the like.
struct map_submodel_t {
    box_t bounds{};
    int first_surface = 0, surface_count = 0;
    int first_brush = 0, brush_count = 0;
};

// Makes the loaded world model 0, and gives each of the others a record "*N" that shares the world's data and those
// of its operations that make sense for a part. `finish` adds to each what is particular to the family.
void Mod_CreateSubmodels(model_t& world, std::span<const map_submodel_t> submodels,
                         function_ref_t<void(model_t&)> finish);

// The developer's line of a loaded map's counts. `family` is "z1bsp" or "z3bsp"; `clusters` and `portals` name what
// the family calls its visible leafs and their portals: "visleafs" and "visleafportals", or "clusters" and
// "clusterportals".
void Mod_PrintMapStats(const model_t& model, const char* family, const char* clusters, const char* portals);
