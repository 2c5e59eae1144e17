// Z3BSP maps ("IBSP", versions 46 to 48): the lumps, the brushes, the tree and the submodels.
#include "models/maps/z3bsp.h"

#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/progress.h"
#include "models/collision/brush.h"
#include "models/collision/operations.h"
#include "models/hooks.h"

#include <algorithm>

namespace {

constexpr int Z2BSP_VERSION = 38;
constexpr int Z3BSP_VERSION = 46;
// The directory of version 47 lists one lump more than the enum below names. ReadDirectory checks
// its range like that of the others, and no loader here asks for it.
constexpr int Z3BSP_VERSION_EXTRA_LUMP = 47;
constexpr int Z3BSP_VERSION_LONG_SIDES = 48;
// Eight bytes of magic and version, then 18 directory entries of eight bytes: 8 + 18 * 8 = 152.
// The enum names 17 lumps, so the size also covers the extra one of version 47, and every version
// is held to it.
constexpr size_t HEADER_SIZE = 152;
constexpr int MAX_TEXTURES = 32768;
// The bytes of a record of each lump that holds records; faces are read in a file of their own. Version 48 gives each
// brush side four more, which are not read.
constexpr size_t TEXTURE_SIZE = 72, PLANE_SIZE = 16, NODE_SIZE = 36, LEAF_SIZE = 48, INDEX_SIZE = 4, MODEL_SIZE = 40,
                 BRUSH_SIZE = 12, BRUSHSIDE_SIZE = 8, LONG_BRUSHSIDE_EXTRA = 4, VERTEX_SIZE = 44, TRIANGLE_SIZE = 12,
                 EFFECT_SIZE = 72;

// clang-format off
enum {
    // The order is that of the directory in the file: each value is the index of a lump in what
    // ReadDirectory returns. A name moved or inserted would hand loaders the wrong bytes.
    LUMP_ENTITIES, LUMP_TEXTURES, LUMP_PLANES, LUMP_NODES, LUMP_LEAFS, LUMP_LEAFFACES, LUMP_LEAFBRUSHES, LUMP_MODELS,
    LUMP_BRUSHES, LUMP_BRUSHSIDES, LUMP_VERTICES, LUMP_TRIANGLES, LUMP_EFFECTS, LUMP_FACES, LUMP_LIGHTMAPS,
    LUMP_LIGHTGRID, LUMP_PVS, LUMP_COUNT
};
// clang-format on

// `index`, unless it names none of the `total` `things`. A refusal is in the name of the function that asks.
int CheckedIndex(int index, size_t total, const char* what, const char* things,
                 const char* reader = __builtin_FUNCTION())
{
    // One index is checked as a range of length 1. Callers subscript with the result at once and
    // test nothing themselves, so they rely on Host_Error not coming back.
    if (!Mod_IsValidRange(index, 1, total))
        Host_Error("%s: invalid %s %i (%i %s)", reader, what, index, static_cast<int>(total), things);
    return index;
}

// A run of records in some array. `of` does not check anything, so it must be given the array
// whose size ReadRange checked the run against.
struct range_t {
    int first, count;

    template <typename T>
    std::span<T> of(std::span<T> all) const
    {
        return all.subspan(first, count);
    }
};

range_t ReadRange(byte_reader_t& in, size_t total, const char* what, const char* things,
                  const char* reader = __builtin_FUNCTION())
{
    const int first = in.i32(), count = in.i32();
    if (!Mod_IsValidRange(first, count, total))
        Host_Error("%s: invalid %s range %i : %i (%i %s)", reader, what, first, Mod_RangeEnd(first, count),
                   static_cast<int>(total), things);
    return {first, count};
}

// Reads six integers, the lower corner first. The braces matter: they fix the order of evaluation
// from left to right, whereas the arguments of an ordinary call could be read in any order and mix
// up the coordinates.
box_t ReadIntegerBox(byte_reader_t& in)
{
    const auto corner = [&] { return vec3_t{float(in.i32()), float(in.i32()), float(in.i32())}; };
    return box_t{corner(), corner()}.expanded(1);
}

// Cuts the file into its lumps. Each is a subspan of `file`, with nothing copied here, so the
// file's bytes must outlast the load.
std::vector<bytes_t> ReadDirectory(const model_t& model, bytes_t file, int version)
{
    if (file.size() < HEADER_SIZE)
        Host_Error("Mod_Z3BSP_Load: %s is smaller than its header", model.name.c_str());
    // Skips the magic and the version, which Mod_IBSP_Load has already read.
    byte_reader_t in(file.subspan(8));
    // The comparison adds 0 or 1, giving 17 entries, or 18 for version 47.
    std::vector<bytes_t> lumps(LUMP_COUNT + (version == Z3BSP_VERSION_EXTRA_LUMP));
    for (bytes_t& lump : lumps) {
        const size_t offset = in.u32(), length = in.u32();
        // The offset is tested first so that the subtraction below cannot wrap around. In a file
        // of 1000 bytes, offset 900 with length 200 fails as 200 > 100, while offset 1000 with
        // length 0 passes as an empty lump.
        if (offset > file.size())
            Host_Error("Mod_Z3BSP_Load: %s has a lump that starts outside the file!", model.name.c_str());
        if (length > file.size() - offset)
            Host_Error("Mod_Z3BSP_Load: %s has a lump that ends outside the file!", model.name.c_str());
        lump = file.subspan(offset, length);
    }
    return lumps;
}

// Returns the spare material for faces that name none.
texture_t* Mod_Z3BSP_LoadTextures(model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, TEXTURE_SIZE);
    in.require(count <= MAX_TEXTURES, "too many textures");
    // One material more than the lump has. With three in the lump, four are allocated,
    // model.textures covers 0 to 2, and the spare at 3 stays out of reach of the file's indices,
    // which are checked against model.textures.size().
    const std::span<texture_t> textures = Mem_AllocArray<texture_t>(model.pool, count + 1);
    model.textures = textures.first(count);

    const texture_request_t request{true, true, TEXFLAG_MIPMAP | TEXFLAG_COMPRESS | Mod_WorldPicmipFlag()};
    for (texture_t& texture : model.textures) {
        const std::string_view name = in.text(64);
        // Set before the shader setup, unlike the contents, which are written after it and so
        // override whatever it put there.
        texture.surfaceflags = in.i32();
        Mod_SetupTextureFromShader(model, texture, name, request);
        // The compiler's word counts, whatever the shader says now.
        texture.supercontents = Mod_Z3BSP_SuperContentsFromNativeContents(in.i32());
    }

    texture_t& hidden = textures.back();
    hidden.base_material_flags = MATERIALS_HIDDEN;
    hidden.set_skin_frame(model_hooks.missing_skin());
    return &hidden;
}

void Mod_Z3BSP_LoadPlanes(model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, PLANE_SIZE);
    // Brush sides and nodes keep pointers into this array, so it must be complete before they are
    // loaded and must not be reallocated afterwards.
    model.brush.planes = Mem_AllocArray<plane_t>(model.pool, count);
    for (plane_t& plane : model.brush.planes)
        plane = Mod_ReadPlane(in);
}

std::span<z3_brushside_t> Mod_Z3BSP_LoadBrushSides(const model_t& model, bytes_t lump, int version)
{
    const size_t unused = version == Z3BSP_VERSION_LONG_SIDES ? LONG_BRUSHSIDE_EXTRA : 0;
    auto [in, count] = Mod_OpenLump(model, lump, BRUSHSIDE_SIZE + unused);
    const std::span<z3_brushside_t> sides = Mem_AllocArray<z3_brushside_t>(model.pool, count);
    for (z3_brushside_t& side : sides) {
        side.plane = &model.brush.planes[CheckedIndex(in.i32(), model.brush.planes.size(), "planeindex", "planes")];
        side.texture = &model.textures[CheckedIndex(in.i32(), model.textures.size(), "textureindex", "textures")];
        // Moves on to the next record. Without it, the second side of a version 48 map would be
        // read from the last four bytes of the first.
        in.skip(unused);
    }
    return sides;
}

void Mod_Z3BSP_LoadBrushes(model_t& model, bytes_t lump, std::span<const z3_brushside_t> sides)
{
    auto [in, count] = Mod_OpenLump(model, lump, BRUSH_SIZE);
    model.brush.brushes = Mem_AllocArray<z3_brush_t>(model.pool, count);
    // Shared by all the brushes and cleared for each, so that its storage is reused.
    std::vector<collision_plane_t> planes;
    // A compiler gives each brush sides of its own. Brushes of twelve bytes that all took the same long run of them
    // would each build a brush of all those planes.
    size_t sides_used = 0;
    for (z3_brush_t& brush : model.brush.brushes) {
        brush.sides = ReadRange(in, sides.size(), "brushside", "brushsides").of(sides);
        sides_used += brush.sides.size();
        // The sum is tested, not whether runs overlap. With 12 sides, two brushes of six pass, and
        // a third that takes even one is refused before its planes are built.
        if (sides_used > sides.size())
            Host_Error("Mod_Z3BSP_LoadBrushes: the brushes of %s have more sides than its %zu brushsides",
                       model.name.c_str(), sides.size());
        brush.texture = &model.textures[CheckedIndex(in.i32(), model.textures.size(), "textureindex", "textures")];

        // The contents come from the brush's own texture alone. The surface flags start at 0 and
        // gather those of all its sides, while each plane also keeps the flags and texture of its
        // own side.
        collision_material_t material{brush.texture->supercontents, 0, brush.texture};
        planes.clear();
        for (const z3_brushside_t& side : brush.sides) {
            planes.push_back({side.plane->normal, side.plane->dist, side.texture->surfaceflags, side.texture});
            material.z3surfaceflags |= side.texture->surfaceflags;
        }
        brush.collision_brush = Collision_NewBrushFromPlanes(model.pool, planes, material, true);
        Progress_KeepAlive();
    }
}

void Mod_Z3BSP_LoadEffects(model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, EFFECT_SIZE);
    const int brush_count = static_cast<int>(model.brush.brushes.size());
    model.brush.effects = Mem_AllocArray<z3_effect_t>(model.pool, count);
    repeated_fault_t faults("effects have invalid brush indices");
    for (z3_effect_t& effect : model.brush.effects) {
        effect.shader_name = in.text(64);
        effect.brush_index = in.i32();
        effect.visible_side = in.i32();
        // A bad index is mended here, where CheckedIndex would refuse the map. With 10 brushes, 9
        // stays and 10 becomes -1. A -1 from the file passes unchanged and without a message. The
        // brushes must be loaded by now, or every index from 0 up would look invalid.
        if (effect.brush_index >= brush_count) {
            if (faults.print_next())
                Con_Printf("Mod_Z3BSP_LoadEffects: invalid brushindex %i (%i brushes), setting to -1\n",
                           effect.brush_index, brush_count);
            effect.brush_index = -1;
        }
    }
}

// Fills five parallel arrays, one entry in each per vertex, so an index that is valid for the
// positions is valid for all of them. LoadTriangles relies on this and checks against the
// positions only.
void Mod_Z3BSP_LoadVertices(const model_t& model, bytes_t lump, z3_geometry_t& geometry)
{
    auto [in, count] = Mod_OpenLump(model, lump, VERTEX_SIZE);
    for (int i = 0; i < count; i++) {
        geometry.positions.push_back(in.vec3());
        geometry.texcoords.push_back(in.vec2());
        geometry.lightmap_texcoords.push_back(in.vec2());
        geometry.normals.push_back(in.vec3());
        // Four bytes, scaled from 0 to 255 down to 0 to 1: 255 gives 1 and 51 gives 0.2.
        geometry.colors.push_back(vec4_t{float(in.u8()), float(in.u8()), float(in.u8()), float(in.u8())} *
                                  (1.0f / 255));
    }
}

void Mod_Z3BSP_LoadTriangles(const model_t& model, bytes_t lump, z3_geometry_t& geometry)
{
    auto [in, count] = Mod_OpenLump(model, lump, TRIANGLE_SIZE);
    // Without vertices even index 0, the substitute used below, would be out of range. The
    // elements are therefore left empty.
    if (count > 0 && geometry.positions.empty()) {
        Con_Printf("Mod_Z3BSP_LoadTriangles: %s has triangles but no vertexes, broken compiler, ignoring problem\n",
                   model.name.c_str());
        return;
    }
    geometry.elements.resize(3 * count);
    repeated_fault_t faults("elements have invalid vertex indices");
    // A bad index costs one corner, not the map: with 100 vertices, 100 becomes 0, and the
    // triangle stays with that corner at the first vertex. The number of elements remains three
    // per triangle.
    for (int& element : geometry.elements) {
        element = in.i32();
        if (!IsValidIndex(element, geometry.positions)) {
            if (faults.print_next())
                Con_Printf("Mod_Z3BSP_LoadTriangles: invalid vertexindex %i (%i vertices), setting to 0\n", element,
                           static_cast<int>(geometry.positions.size()));
            element = 0;
        }
    }
}

// The ranges are checked against the faces and brushes already in the model, so both must be
// loaded first.
std::vector<map_submodel_t> Mod_Z3BSP_LoadModels(const model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, MODEL_SIZE);
    // Mod_Z3BSP_Load takes the bounds of submodel 0 for the light grid without asking whether
    // there is one.
    in.require(count > 0, "no world model");
    std::vector<map_submodel_t> submodels(count);
    for (map_submodel_t& submodel : submodels) {
        const box_t bounds{in.vec3(), in.vec3()};
        const range_t surfaces = ReadRange(in, model.surfaces.size(), "face", "faces");
        const range_t brushes = ReadRange(in, model.brush.brushes.size(), "brush", "brushes");
        submodel = {bounds, surfaces.first, surfaces.count, brushes.first, brushes.count};
    }
    return submodels;
}

// Reads a list of indices into an array of `total` things. `reader` has no default here: it is the
// name to report in errors, since otherwise both lists of the leafs would be blamed on this
// helper.
std::span<const int> LoadIndices(const model_t& model, bytes_t lump, size_t total, const char* what, const char* things,
                                 const char* reader)
{
    auto [in, count] = Mod_OpenLump(model, lump, INDEX_SIZE, reader);
    const std::span<int> indices = Mem_AllocArray<int>(model.pool, count);
    for (int& index : indices)
        index = CheckedIndex(in.i32(), total, what, things, reader);
    return indices;
}

void Mod_Z3BSP_LoadLeafs(model_t& model, std::span<const bytes_t> lumps)
{
    // The two lists come first, because each leaf holds runs of them. Their entries are checked
    // once here, so for a leaf only its run needs checking.
    const auto leafbrushes = LoadIndices(model, lumps[LUMP_LEAFBRUSHES], model.brush.brushes.size(), "brush index",
                                         "brushes", "Mod_Z3BSP_LoadLeafBrushes");
    const auto leafsurfaces = LoadIndices(model, lumps[LUMP_LEAFFACES], model.surfaces.size(), "face index", "faces",
                                          "Mod_Z3BSP_LoadLeafFaces");

    auto [in, count] = Mod_OpenLump(model, lumps[LUMP_LEAFS], LEAF_SIZE);
    // LoadNodes makes leaf 0 the root of a map without nodes, so there must be one.
    in.require(count > 0, "no leafs");
    model.brush.leafs = Mem_AllocArray<bsp_leaf_t>(model.pool, count);
    // A compiler gives each leaf lists of its own. Leafs of 48 bytes that all took the same long run would each be
    // gone through whenever the tree is.
    size_t surfaces_listed = 0, brushes_listed = 0;
    for (bsp_leaf_t& leaf : model.brush.leafs) {
        // Not checked yet, as the number of clusters is known only once LoadPVS has run.
        leaf.clusterindex = in.i32();
        leaf.areaindex = in.i32();
        leaf.bounds = ReadIntegerBox(in);
        leaf.surfaces = ReadRange(in, leafsurfaces.size(), "leafsurface", "leafsurfaces").of(leafsurfaces);
        leaf.brushes = ReadRange(in, leafbrushes.size(), "leafbrush", "leafbrushes").of(leafbrushes);
        surfaces_listed += leaf.surfaces.size();
        brushes_listed += leaf.brushes.size();
        if (surfaces_listed > leafsurfaces.size() || brushes_listed > leafbrushes.size())
            Host_Error("Mod_Z3BSP_LoadLeafs: the leafs of %s list more than its %zu leafsurfaces and %zu leafbrushes",
                       model.name.c_str(), leafsurfaces.size(), leafbrushes.size());
    }
}

void Mod_Z3BSP_LoadNodes(model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, NODE_SIZE);
    model_brush_t& map = model.brush;
    map.nodes = Mem_AllocArray<bsp_node_t>(model.pool, count);
    for (bsp_node_t& node : map.nodes) {
        node.plane = &map.planes[CheckedIndex(in.i32(), map.planes.size(), "planeindex", "planes")];
        // A child of 0 or more is a node; a negative one is the leaf of its complement, so -1 is
        // leaf 0 and -2 is leaf 1. The complement cannot overflow, even for the lowest integer. A
        // child may be a node further on that is not yet filled in, since only its address is
        // taken.
        for (bsp_cell_t*& child : node.children) {
            const int number = in.i32();
            if (number < 0)
                child = &map.leafs[CheckedIndex(~number, map.leafs.size(), "child leaf index", "leafs")];
            else
                child = &map.nodes[CheckedIndex(number, map.nodes.size(), "child node index", "nodes")];
        }
        node.bounds = ReadIntegerBox(in);
    }
    // A map without nodes is a single leaf. The cast gives both arms of the conditional one type.
    // Parents are set last, when every child pointer is in place.
    map.root = count > 0 ? static_cast<bsp_cell_t*>(&map.nodes[0]) : &map.leafs[0];
    Mod_BSP_SetNodeParents(model);
}

// Reads a header of two integers and then one row of `chainlength` bytes per cluster, with a bit
// for each cluster. The model is changed only after all the checks have passed.
void ReadPVS(model_t& model, bytes_t lump)
{
    constexpr int PVS_HEADER_SIZE = 8;
    if (lump.size() <= PVS_HEADER_SIZE)
        Host_Error("Mod_Z3BSP_LoadPVS: funny lump size in %s", model.name.c_str());
    byte_reader_t in(lump, model.name.c_str());
    const int numclusters = in.count(INT32_MAX), chainlength = in.i32();
    // A row must have a bit for every cluster: 100 clusters need (100 + 7) / 8 = 13 bytes. The sum
    // is made in 64 bits, as adding 7 to a count near INT32_MAX would overflow. A negative length
    // fails here too, so the product below is of numbers that are not negative.
    if (chainlength < (int64_t{numclusters} + 7) / 8)
        Host_Error("Mod_Z3BSP_LoadPVS: (chainlength = %i) < ((numclusters = %i) + 7) / 8", chainlength, numclusters);
    // In 64 bits, so that a huge count cannot wrap to a small size and pass. 100 clusters of 13
    // bytes need 1300 after the header.
    const uint64_t size = static_cast<uint64_t>(numclusters) * chainlength;
    if (size > in.remaining())
        Host_Error("Mod_Z3BSP_LoadPVS: lump too small ((numclusters = %i) * (chainlength = %i) + sizeof(z3dpvs_t) == "
                   "%i bytes, lump is %i bytes)",
                   numclusters, chainlength, static_cast<int>(size + PVS_HEADER_SIZE), static_cast<int>(lump.size()));
    model.brush.numclusters = numclusters;
    model.brush.chainlength = chainlength;
    model.brush.pvs_data = Mem_CopyArray(model.pool, in.bytes(size));
}

void Mod_Z3BSP_LoadPVS(model_t& model, bytes_t lump, size_t file_size)
{
    model_brush_t& map = model.brush;
    if (!lump.empty())
        ReadPVS(model, lump);

    // No map has more clusters than leafs.
    const int limit = map.numclusters > 0 ? map.numclusters : static_cast<int>(map.leafs.size());
    // Starts at 0, so that at least one cluster is allocated below even if every leaf is at -1.
    int highest = 0;
    repeated_fault_t faults("leafs have invalid clusters");
    for (bsp_leaf_t& leaf : map.leafs) {
        // With 100 clusters, 99 stays and 100 becomes -1. This comes before the maximum is taken,
        // so a wild number in the file cannot decide how much is allocated.
        if (leaf.clusterindex >= limit) {
            if (faults.print_next())
                Con_Printf("Mod_Z3BSP_LoadPVS: invalid cluster %i (%i clusters), setting to -1\n", leaf.clusterindex,
                           limit);
            leaf.clusterindex = -1;
        }
        highest = std::max(highest, leaf.clusterindex);
    }
    // So it is when the lump is empty, and also when it names no clusters. If the highest cluster
    // of a leaf is 7, there are 8.
    if (map.numclusters == 0)
        Mod_AllocOpenPVS(model, highest + 1, file_size);
}

// One more than the highest leaf that the tree reaches; those beyond are the submodels'.
int Mod_BSP_CountLeafs(const model_brush_t& map, const bsp_cell_t& cell)
{
    // Leafs 4 and 9 under one node give max(5, 10) = 10. The recursion goes as deep as the tree.
    if (cell.is_leaf())
        return map.leaf_index(cell.as_leaf()) + 1;
    return std::max(Mod_BSP_CountLeafs(map, *cell.as_node().children[0]),
                    Mod_BSP_CountLeafs(map, *cell.as_node().children[1]));
}

// The vertices must come before the triangles, whose indices are checked against them, and both
// before the faces. The geometry is only a stage on the way and is gone when this returns.
void LoadSurfaces(model_t& model, std::span<const bytes_t> lumps, texture_t* hidden_texture)
{
    z3_geometry_t geometry;
    geometry.hidden_texture = hidden_texture;
    Mod_Z3BSP_LoadVertices(model, lumps[LUMP_VERTICES], geometry);
    Mod_Z3BSP_LoadTriangles(model, lumps[LUMP_TRIANGLES], geometry);
    const std::vector<z3_lightmap_t> lightmaps =
        Mod_Z3BSP_LoadLightmaps(model, lumps[LUMP_LIGHTMAPS], lumps[LUMP_FACES]);
    Mod_Z3BSP_LoadFaces(model, lumps[LUMP_FACES], geometry, lightmaps);
}

// The compiler's bounds are those of the brushes; patches and meshes may stick out, and a curve's collision points,
// tessellated at a level of their own, may stand beyond its drawn ones.
void FinishSubmodel(model_t& model)
{
    // The compiler's box is only ever added to, so it can grow but not shrink.
    box_t bounds = model.normal_bounds();
    for (const model_surface_t& surface : model.own_surfaces()) {
        for (const vec3_t& vertex : surface.vertices(model.mesh))
            bounds.add(vertex);
        for (const vec3_t& vertex : surface.collision_vertices)
            bounds.add(vertex);
    }
    Mod_SetBoundsFromBox(model, bounds);
    Mod_BuildCollisionBIH(model, false);
}

// The order of the calls is forced by what refers to what: textures and planes before brush sides,
// brushes before effects, faces before submodels and leafs, leafs before nodes and clusters. Each
// loader checks its indices against arrays that are already filled.
void Mod_Z3BSP_Load(model_t& model, bytes_t file, int version)
{
    model_brush_t& map = model.brush;
    model.type = MODEL_Z3BSP;
    model.format_name = "Z3BSP";
    map.water_vis = true;
    Mod_Z3BSP_InstallQueries(model);
    model.ops.light_point = Mod_Z3BSP_SampleLightGrid;

    const std::vector<bytes_t> lumps = ReadDirectory(model, file, version);
    Mod_ChecksumLumps(model, file, lumps, {LUMP_NODES, LUMP_LEAFS, LUMP_PVS});
    Mod_Z3BSP_LoadEntities(model, lumps[LUMP_ENTITIES]);
    texture_t* hidden_texture = Mod_Z3BSP_LoadTextures(model, lumps[LUMP_TEXTURES]);
    Mod_Z3BSP_LoadPlanes(model, lumps[LUMP_PLANES]);
    // The inner call is an argument, so the sides are read before the brushes that take runs of
    // them.
    Mod_Z3BSP_LoadBrushes(model, lumps[LUMP_BRUSHES], Mod_Z3BSP_LoadBrushSides(model, lumps[LUMP_BRUSHSIDES], version));
    Mod_Z3BSP_LoadEffects(model, lumps[LUMP_EFFECTS]);
    LoadSurfaces(model, lumps, hidden_texture);

    const std::vector<map_submodel_t> submodels = Mod_Z3BSP_LoadModels(model, lumps[LUMP_MODELS]);
    Mod_Z3BSP_LoadLeafs(model, lumps);
    Mod_Z3BSP_LoadNodes(model, lumps[LUMP_NODES]);
    Mod_Z3BSP_LoadLightGrid(model, lumps[LUMP_LIGHTGRID], submodels[0].bounds);
    Mod_Z3BSP_LoadPVS(model, lumps[LUMP_PVS], file.size());
    Mod_Z1BSP_BuildPortals(model, file.size());
    if (!host_dedicated)
        Mod_BuildMapShadowMesh(model);
    // Only now, as the nodes were checked against all the leafs and LoadPVS mends the clusters of
    // all. The span is merely shortened and nothing moves, so the pointers in the nodes stay good.
    map.leafs = map.leafs.first(Mod_BSP_CountLeafs(map, *map.root));
    Mod_CreateSubmodels(model, submodels, [](model_t& submodel) { FinishSubmodel(submodel); });

    Mod_PrintMapStats(model, "z3bsp", "clusters", "clusterportals");
}

} // namespace

void Mod_IBSP_Load(model_t& model, bytes_t file)
{
    byte_reader_t in(file, model.name.c_str());
    in.skip(4);
    const int version = in.i32();
    if (version == Z2BSP_VERSION) // a format that is recognised only to be refused, with this message
        Host_Error("Mod_Z2BSP_Load: not yet implemented");
    // Versions 46, 47 and 48 go on to the loader, which tells them apart by the extra lump and the
    // longer brush sides.
    if (version < Z3BSP_VERSION || version > Z3BSP_VERSION_LONG_SIDES)
        Host_Error("Mod_IBSP_Load: unknown/unsupported version %i", version);
    // Passes the whole file, not what is left after the version, because the offsets in the
    // directory count from its start.
    Mod_Z3BSP_Load(model, file, version);
}
