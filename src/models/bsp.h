// What a map has beyond a mesh: the BSP tree, visibility, portals, hulls, brushes and baked light.
// The loaders have checked every index and pointer here; trees have no cycles and are at most MAX_BSP_DEPTH deep.
#pragma once

#include "core/bytes.h"
#include "core/math/matrix4x4.h"
#include "core/math/plane.h"
#include "core/text/string.h"

#include <array>

struct bsp_leaf_t;
struct bsp_node_t;
struct collision_brush_t;
struct model_t;
struct render_texture_t;
struct shadowmesh_t;
struct skin_frame_t;
struct texture_t;

constexpr int MAX_BSP_DEPTH = 1024;
constexpr int MAX_MAP_HULLS = 4;
constexpr int NUM_AMBIENTS = 4;

// An opening from one leaf into a neighbour.
struct bsp_portal_t {
    const bsp_leaf_t* here = nullptr;
    const bsp_leaf_t* past = nullptr;
    std::span<const vec3_t> points; // a convex polygon
    box_t bounds{};
    plane_t plane{}; // its front faces `past`
};

// What nodes and leafs share: a convex region of space.
struct bsp_cell_t {
    const plane_t* plane = nullptr; // null for a leaf
    bsp_node_t* parent = nullptr;
    box_t bounds{};
    int combinedsupercontents = 0; // of all brushes and collision surfaces inside

    bool is_leaf() const { return !plane; }
    bsp_node_t& as_node();
    bsp_leaf_t& as_leaf();
    const bsp_node_t& as_node() const;
    const bsp_leaf_t& as_leaf() const;
};

struct bsp_node_t : bsp_cell_t {
    std::array<bsp_cell_t*, 2> children{}; // front, back
    int firstsurface = 0, numsurfaces = 0; // Z1BSP: the surfaces that lie in the plane
};

struct bsp_leaf_t : bsp_cell_t {
    int clusterindex = -1; // below numclusters; -1 in solid, where nothing can be seen from
    int areaindex = 0;
    int contents = 0; // Z1BSP: CONTENTS_*
    bool containscollisionsurfaces = false;
    std::array<uint8_t, NUM_AMBIENTS> ambientsoundlevels{};
    std::span<const int> surfaces; // indices into the model's surfaces
    std::span<const int> brushes;  // indices into the map's brushes
    std::span<const bsp_portal_t> portals;
};

// clang-format off
inline bsp_node_t& bsp_cell_t::as_node() { return static_cast<bsp_node_t&>(*this); }
inline bsp_leaf_t& bsp_cell_t::as_leaf() { return static_cast<bsp_leaf_t&>(*this); }
inline const bsp_node_t& bsp_cell_t::as_node() const { return static_cast<const bsp_node_t&>(*this); }
inline const bsp_leaf_t& bsp_cell_t::as_leaf() const { return static_cast<const bsp_leaf_t&>(*this); }
// clang-format on

// Sets of leafs, clusters, surfaces and triangles are kept a bit each.
inline bool Mod_TestBit(bytes_t bits, size_t index)
{
    return bits[index >> 3] >> (index & 7) & 1;
}

inline void Mod_SetBit(std::span<uint8_t> bits, size_t index)
{
    bits[index >> 3] |= 1 << (index & 7);
}

inline void Mod_ClearBit(std::span<uint8_t> bits, size_t index)
{
    bits[index >> 3] &= ~(1 << (index & 7));
}

// A child of 0 or more is another clip node; a negative one is a contents number.
struct z1_clipnode_t {
    int planenum;
    std::array<int, 2> children;
};

// A clip node with a copy of its plane, so that a walk down a hull reads one record a level instead of two that wait
// on each other.
struct alignas(32) hull_node_t {
    plane_t plane;
    std::array<int, 2> children;
};

// The map as a box of one size collides with it, shrunk to a point.
struct hull_t {
    std::span<const z1_clipnode_t> clipnodes;
    std::span<const plane_t> planes;
    std::span<const hull_node_t> nodes; // the clip nodes with their planes, at the same indices
    int firstclipnode = -1;             // like a child: negative when the whole hull is one contents
    vec3_t clip_mins{}, clip_maxs{};
};

constexpr int TEXINFO_SPECIAL = 1; // sky or liquid: no lightmap expected

struct z1_texinfo_t {
    std::array<vec4_t, 2> vecs{}; // s and t: a direction and an offset
    texture_t* texture = nullptr;
    int flags = 0;

    // In texels.
    vec2_t project(const vec3_t& point) const
    {
        return {Dot(vecs[0].xyz(), point) + vecs[0].w, Dot(vecs[1].xyz(), point) + vecs[1].w};
    }
};

constexpr int MAX_SURFACE_STYLES = 4;
constexpr int NO_LIGHTSTYLE = 255;
constexpr int TEXELS_PER_SAMPLE = 16;

struct z1_lightmapinfo_t {
    const z1_texinfo_t* texinfo = nullptr;
    std::array<uint8_t, MAX_SURFACE_STYLES> styles{}; // up to the first NO_LIGHTSTYLE
    // Red, green, blue: block_size() bytes for each style in turn. Empty when the face has none.
    std::span<const uint8_t> samples, deluxe_samples;
    std::span<uint8_t> stain_samples;            // one block, or empty
    std::array<int, 2> texturemins{}, extents{}; // in texels, multiples of TEXELS_PER_SAMPLE
    std::array<int, 2> lightmap_origin{};        // of its block in the surface's lightmap texture
    // A liquid that the map gave no light: its samples are an even stand-in, to draw it at its texture's colours, and
    // say nothing of the light where it is.
    bool even_light = false;

    int smax() const { return extents[0] / TEXELS_PER_SAMPLE + 1; }
    int tmax() const { return extents[1] / TEXELS_PER_SAMPLE + 1; }
    size_t block_size() const { return size_t{3} * smax() * tmax(); }
};

// The surfaces of one model that a light style shines on.
struct model_lightstyle_t {
    int style = 0;
    int value = 0; // when the renderer last built their lightmaps
    std::span<const int> surfaces;
};

struct z3_brushside_t {
    const plane_t* plane;
    texture_t* texture;
};

struct z3_brush_t {
    const collision_brush_t* collision_brush = nullptr; // null when its sides enclose nothing
    std::span<const z3_brushside_t> sides;
    texture_t* texture = nullptr;
};

// A fog volume.
struct z3_effect_t {
    fixed_string_t<64> shader_name;
    int brush_index = -1; // negative for none
    int visible_side = 0; // as in the file
};

struct lightgrid_cell_t {
    std::array<uint8_t, 3> ambient, diffuse; // 128 is full brightness
    uint8_t polar, azimuth;                  // where the light comes from, in 256ths of a turn
};

// Light at evenly spaced points, for models and particles.
struct lightgrid_t {
    vec3_t cell_size{64, 64, 128};
    std::array<int, 3> imins{}, isize{}; // cell (x, y, z) lies at (imins + (x, y, z)) * cell_size
    matrix4x4_t index_matrix{};          // from the world to those x, y, z
    std::span<lightgrid_cell_t> cells;   // x fastest, then y; empty when the map has no grid
};

// A submodel has a copy of its map's record, and shares all the arrays. Empty in models that are not maps.
struct model_brush_t {
    bool is_halflife = false;
    zstring_t entity_text;
    fixed_string_t<72> sky_box; // asked for by one of its shaders; ends in '_'
    uint32_t map_checksum = 0;
    uint32_t map_checksum_visless = 0; // the same however the visibility was compiled

    int submodel_index = 0;              // 0 for the world
    std::span<model_t*> submodel_models; // the world first

    std::span<plane_t> planes;
    std::span<bsp_node_t> nodes;
    std::span<bsp_leaf_t> leafs;
    bsp_cell_t* root = nullptr; // of this model's tree: a Z1BSP submodel has its own. Never null in a map.
    std::span<bsp_portal_t> portals;

    // A row of `chainlength` bytes for each cluster, with a bit for each cluster that can be seen from it.
    int numclusters = 0, chainlength = 0;
    std::span<uint8_t> pvs_data;
    bool water_vis = false; // liquids may be drawn see-through

    shadowmesh_t* shadow_mesh = nullptr; // of all surfaces, with neighbours; may be null
    skin_frame_t* sky_solid_skin = nullptr;
    skin_frame_t* sky_alpha_skin = nullptr;

    // Every texture that a surface's lightmap_texture or deluxemap_texture may be.
    std::span<render_texture_t*> lightmap_textures, deluxemap_textures;
    bool deluxemapping = false;
    bool deluxemapping_modelspace = false; // else the directions are in tangent space

    // Z1BSP only.
    std::array<hull_t, MAX_MAP_HULLS> hulls; // hull 0 has a clip node for each node, at the same index
    std::span<uint8_t> light_data, deluxe_data;
    std::span<model_lightstyle_t> light_styles;
    std::span<uint8_t> lightmap_update_flags; // for each surface: the renderer must rebuild its lightmap
    bool lightmap_update_all = false;         // nothing has been built yet

    // Z3BSP only.
    std::span<z3_brush_t> brushes;
    std::span<z3_effect_t> effects;
    std::span<vec3_t> bih_collision_vertices; // the collision meshes of all patches
    std::span<int> bih_collision_elements;
    lightgrid_t lightgrid;

    int leaf_index(const bsp_leaf_t& leaf) const { return static_cast<int>(&leaf - leafs.data()); }
    bytes_t pvs_row(int cluster) const
    {
        return pvs_data.subspan(static_cast<size_t>(cluster) * chainlength, chainlength);
    }
};
