#include "models/maps/map_loader.h"

#include "core/console.h"
#include "core/digest/crc.h"
#include "core/digest/md4.h"
#include "core/error.h"
#include "core/progress.h"
#include "core/text/tokenizer.h"
#include "models/collision/operations.h"
#include "models/hooks.h"
#include "models/maps/z1bsp.h"
#include "models/maps/z3bsp.h"
#include "models/materials/shader.h"
#include "models/shadow_mesh.h"

#include <algorithm>
#include <cmath>
#include <optional>

cvar_t r_picmipworld{CVAR_SAVE, "r_picmipworld", "1", "whether gl_picmip shall apply to world textures too"};

namespace {

// These keep a small file from asking for any amount of memory and time.
constexpr int MAX_CLUSTERS = 65536;
// A compiled map holds a leaf record, nodes, faces and a row of visibility for each cluster, so its own visibility
// takes a few bytes for each of its own; a file of leafs alone and no more would be made to cost half a gigabyte.
constexpr size_t MIN_PVS_LIMIT = size_t{16} << 20;
constexpr size_t PVS_BYTES_PER_FILE_BYTE = 64;
constexpr size_t MAX_SUBMODELS = 8192;
constexpr size_t MAX_SUBMODEL_OVERLAP = 16;     // how often, on average, they may use one surface or brush
constexpr size_t MAX_SUBMODEL_MESH_OVERLAP = 4; // ... and one vertex or triangle of them

void CombineLeafContents(const model_t& model, bsp_leaf_t& leaf)
{
    for (int brush : leaf.brushes)
        leaf.combinedsupercontents |= model.brush.brushes[brush].texture->supercontents;
    for (int index : leaf.surfaces) {
        const model_surface_t& surface = model.surfaces[index];
        if (!surface.collision_elements.empty()) {
            leaf.containscollisionsurfaces = true;
            leaf.combinedsupercontents |= surface.texture->supercontents;
        }
    }
}

// Leafs may be shared; a node that has a parent already must be given the same one. Returns the cells gone through.
size_t LinkCell(const model_t& model, bsp_cell_t& cell, bsp_node_t* parent, int depth)
{
    if (cell.is_leaf()) {
        if (!std::exchange(cell.parent, parent))
            CombineLeafContents(model, cell.as_leaf());
        return 1;
    }

    bsp_node_t& node = cell.as_node();
    const bool branches_twice = node.children[0] == node.children[1] && !node.children[0]->is_leaf();
    if (depth >= MAX_BSP_DEPTH || branches_twice || (parent && node.parent && node.parent != parent))
        Host_Error("Mod_BSP_SetNodeParents: %s has a corrupt node hierarchy", model.name.c_str());
    if (parent)
        node.parent = parent;
    size_t cells = 1;
    for (bsp_cell_t* child : node.children) {
        cells += LinkCell(model, *child, &node, depth + 1);
        node.combinedsupercontents |= child->combinedsupercontents;
    }
    return cells;
}

// What a submodel's share of a surface costs it: the vertices and triangles, drawn and collided with, that its bounds
// and collision hierarchy are made from.
size_t MeshWeight(const model_surface_t& surface)
{
    return static_cast<size_t>(surface.vertex_count) + static_cast<size_t>(surface.triangle_count) +
           static_cast<size_t>(surface.collision_triangle_count());
}

void CheckSubmodels(const model_t& world, std::span<const map_submodel_t> submodels)
{
    // A compiler gives each model surfaces of its own. Records of 40 bytes that all took the same bent patches would
    // each build a collision hierarchy of all their triangles.
    std::vector<size_t> weight_before(world.surfaces.size() + 1); // of the surfaces before each
    for (size_t i = 0; i < world.surfaces.size(); i++)
        weight_before[i + 1] = weight_before[i] + MeshWeight(world.surfaces[i]);

    size_t uses = 0, mesh_uses = 0;
    for (const map_submodel_t& submodel : submodels) {
        uses += static_cast<size_t>(submodel.surface_count) + submodel.brush_count;
        mesh_uses +=
            weight_before[submodel.first_surface + submodel.surface_count] - weight_before[submodel.first_surface];
    }
    if (submodels.size() > MAX_SUBMODELS ||
        uses > MAX_SUBMODEL_OVERLAP * (world.surfaces.size() + world.brush.brushes.size()) ||
        mesh_uses > MAX_SUBMODEL_MESH_OVERLAP * weight_before.back())
        Host_Error("Mod_CreateSubmodels: %s has too many submodels", world.name.c_str());
}

model_t& CopyWorld(model_t& world, int index)
{
    const std::string name = COM_Format("*%i", index);
    model_t& copy = *Mod_ForName(name, world.name);
    copy = world;
    copy.name = name;
    copy.parent = &world;
    copy.loaded = true;
    copy.pool = nullptr;
    copy.texture_pool = nullptr;
    copy.brush.submodel_index = index;

    // Visibility, light and sound are the world's.
    model_ops_t& ops = copy.ops;
    ops.get_pvs = nullptr;
    ops.fat_pvs = nullptr;
    ops.box_touching_pvs = ops.box_touching_leaf_pvs = ops.box_touching_visible_leafs = nullptr;
    ops.find_box_clusters = nullptr;
    ops.light_point = nullptr;
    ops.ambient_sound_levels = nullptr;
    return copy;
}

void TakeRanges(model_t& model, const map_submodel_t& submodel)
{
    model.first_surface = submodel.first_surface;
    model.surface_count = submodel.surface_count;
    model.first_brush = submodel.first_brush;
    model.brush_count = submodel.brush_count;
    Mod_SetBoundsFromBox(model, submodel.bounds);
    Mod_SortSurfacesByTexture(model);

    int flags = 0;
    for (const model_surface_t& surface : model.own_surfaces())
        flags |= surface.texture->base_material_flags;
    model.has_sky = flags & MATERIAL_SKY;
    model.has_water_planes = flags & MATERIALS_WATERPLANE;
}

// Lumps 1 on, by where they lie in the file; nothing where two of them overlap. An empty lump may point anywhere.
std::optional<std::vector<size_t>> LumpsInFileOrder(bytes_t file, std::span<const bytes_t> lumps)
{
    std::vector<size_t> order;
    for (size_t i = 1; i < lumps.size(); i++)
        order.push_back(i);
    const auto offset = [&](size_t lump) { return static_cast<size_t>(lumps[lump].data() - file.data()); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return lumps[a].empty() || lumps[b].empty() ? lumps[a].empty() > lumps[b].empty() : offset(a) < offset(b);
    });
    size_t end = 0;
    for (const size_t lump : order) {
        if (lumps[lump].empty())
            continue;
        if (offset(lump) < end)
            return {};
        end = offset(lump) + lumps[lump].size();
    }
    return order;
}

// The MD4 block checksum of every lump from 1 on. When the file's CRC is still to be taken and the lumps do not
// overlap, as map compilers write them, it is taken along in the same pass over the file's bytes.
std::vector<uint32_t> LumpChecksums(model_t& model, bytes_t file, std::span<const bytes_t> lumps)
{
    std::vector<uint32_t> checksums(lumps.size());
    const std::optional<std::vector<size_t>> order = model.file_crc ? std::nullopt : LumpsInFileOrder(file, lumps);
    if (!order) {
        for (size_t i = 1; i < lumps.size(); i++) {
            checksums[i] = MD4_BlockChecksum(lumps[i]);
            Progress_KeepAlive();
        }
        if (!model.file_crc)
            model.file_crc = CRC_Block(file);
        return checksums;
    }

    uint16_t crc = CRC_Block({}); // where it starts
    const uint8_t* done = file.data();
    for (const size_t lump : *order) {
        if (!lumps[lump].empty()) {
            crc = CRC_Continue(crc, {done, lumps[lump].data()});
            done = lumps[lump].data() + lumps[lump].size();
        }
        const md4_with_crc_t sums = MD4_BlockChecksumWithCRC(lumps[lump], crc);
        checksums[lump] = sums.checksum;
        crc = sums.crc;
        Progress_KeepAlive();
    }
    model.file_crc = CRC_Continue(crc, {done, file.data() + file.size()});
    return checksums;
}

} // namespace

void Mod_Brush_Setup()
{
    Mod_RegisterCollisionVariables();
    Cvar_RegisterVariables({&r_picmipworld, &r_nosurftextures, &mod_z3shader_default_offsetmapping,
                            &mod_recalculatenodeboxes, &mod_z3bsp_lightmapmergepower, &mod_z3bsp_nolightmaps});
    Mod_Z3BSP_RegisterPatchVariables();
}

lump_t Mod_OpenLump(const model_t& model, bytes_t bytes, size_t record_size, const char* reader)
{
    if (bytes.size() % record_size != 0)
        Host_Error("%s: funny lump size in %s", reader, model.name.c_str());
    return {byte_reader_t(bytes, model.name.c_str()), static_cast<int>(bytes.size() / record_size)};
}

plane_t Mod_ReadPlane(byte_reader_t& in)
{
    const vec4_t plane = in.vec4();
    in.require(IsFinite(plane.xyz()) && std::isfinite(plane.w), "bad plane");
    return Math_MakePlane(plane.xyz(), plane.w);
}

void Mod_ChecksumLumps(model_t& model, bytes_t file, std::span<const bytes_t> lumps,
                       std::initializer_list<size_t> visibility_lumps)
{
    const std::vector<uint32_t> checksums = LumpChecksums(model, file, lumps);
    model_brush_t& map = model.brush;
    for (size_t i = 1; i < lumps.size(); i++) {
        // Map checksums take the digest's words little-endian.
        const uint32_t checksum = SwapBytes(checksums[i]);
        map.map_checksum ^= checksum;
        if (std::find(visibility_lumps.begin(), visibility_lumps.end(), i) == visibility_lumps.end())
            map.map_checksum_visless ^= checksum;
    }
}

void Mod_StoreEntityText(model_t& model, bytes_t lump)
{
    model.brush.entity_text = Mem_StrDup(model.pool, AsText(lump));
}

void Mod_ForEachWorldspawnKey(std::string_view entities,
                              function_ref_t<void(std::string_view key, zstring_t value)> visit)
{
    auto token = COM_ParseToken_Simple(entities);
    if (!token || *token != "{")
        return;
    while ((token = COM_ParseToken_Simple(entities)) && !token->starts_with('}')) {
        std::string key(token->substr(token->starts_with('_') ? 1 : 0));
        key.erase(key.find_last_not_of(' ') + 1);
        if ((token = COM_ParseToken_Simple(entities)))
            visit(key, std::string(*token));
    }
}

int Mod_WorldPicmipFlag()
{
    return r_picmipworld ? TEXFLAG_PICMIP : 0;
}

render_texture_t* Mod_CreateLightmapTexture(model_t& model, zstring_t name, int width, int height, bytes_t pixels,
                                            int flags)
{
    if (!model.texture_pool)
        model.texture_pool = model_hooks.alloc_texture_pool();
    return model_hooks.load_texture(model.texture_pool, name, width, height, pixels, TEXFLAG_FORCELINEAR | flags);
}

void Mod_AllocOpenPVS(model_t& model, int numclusters, size_t file_size)
{
    if (numclusters < 0 || numclusters > MAX_CLUSTERS)
        Host_Error("Mod_AllocOpenPVS: %s has an invalid number of clusters (%i)", model.name.c_str(), numclusters);
    const int chainlength = (numclusters + 7) / 8;
    const size_t pvs_size = static_cast<size_t>(numclusters) * chainlength;
    if (pvs_size > MIN_PVS_LIMIT && pvs_size / PVS_BYTES_PER_FILE_BYTE > file_size)
        Host_Error(
            "Mod_AllocOpenPVS: the visibility of the %i clusters of %s would take %zu MB, more than %zu bytes for "
            "each byte of the map",
            numclusters, model.name.c_str(), pvs_size >> 20, PVS_BYTES_PER_FILE_BYTE);
    model_brush_t& map = model.brush;
    map.numclusters = numclusters;
    map.chainlength = chainlength;
    map.pvs_data = Mem_AllocArray<uint8_t>(model.pool, pvs_size);
    std::fill(map.pvs_data.begin(), map.pvs_data.end(), 0xFF);
}

size_t Mod_BSP_SetNodeParents(model_t& model)
{
    return LinkCell(model, *model.brush.root, nullptr, 0);
}

void Mod_BuildMapShadowMesh(model_t& model)
{
    shadowmesh_builder_t builder = Mod_ShadowMesh_Begin(model.mesh.triangle_count);
    for (model_surface_t& surface : model.surfaces) {
        surface.first_shadow_triangle = builder.triangle_count();
        Mod_ShadowMesh_AddMesh(builder, model.mesh.vertex3f, surface.elements(model.mesh));
    }
    model.brush.shadow_mesh = Mod_ShadowMesh_Finish(model.pool, builder, {.neighbors = true});
}

void Mod_CreateSubmodels(model_t& world, std::span<const map_submodel_t> submodels,
                         function_ref_t<void(model_t&)> finish)
{
    CheckSubmodels(world, submodels);
    world.is_brush_model = true;
    world.frame_count = 2; // the second shows the alternate texture animations
    world.skin_count = 1;
    world.textures_per_skin = static_cast<int>(world.textures.size());
    Mod_PrepareForDrawing(world);

    const std::span<model_t*> records = Mem_AllocArray<model_t*>(world.pool, submodels.size());
    world.brush.submodel_models = records;
    for (size_t i = 0; i < records.size(); i++)
        records[i] = i == 0 ? &world : &CopyWorld(world, static_cast<int>(i));
    for (size_t i = 0; i < records.size(); i++) {
        TakeRanges(*records[i], submodels[i]);
        finish(*records[i]);
    }
}

void Mod_PrintMapStats(const model_t& model, const char* family, const char* clusters, const char* portals)
{
    const model_brush_t& map = model.brush;
    const int faces = static_cast<int>(model.surfaces.size());
    Con_DevPrintf("Stats for %s model \"%s\": %i faces, %i nodes, %i leafs, %i %s, %i %s, mesh: %i vertices, %i "
                  "triangles, %i surfaces\n",
                  family, model.name.c_str(), faces, static_cast<int>(map.nodes.size()),
                  static_cast<int>(map.leafs.size()), map.numclusters, clusters, static_cast<int>(map.portals.size()),
                  portals, model.mesh.vertex_count, model.mesh.triangle_count, faces);
}
