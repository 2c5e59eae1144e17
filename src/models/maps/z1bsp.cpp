// Z1BSP (version 29) and Half-Life (version 30) maps: the lumps, the tree, the hulls and the submodels.
#include "models/maps/z1bsp.h"

#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "fs/images/wad.h"
#include "models/collision/operations.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int Z1BSP_VERSION = 29;
constexpr int HLBSP_VERSION = 30;

// clang-format off
enum {
    LUMP_ENTITIES, LUMP_PLANES, LUMP_TEXTURES, LUMP_VERTEXES, LUMP_VISIBILITY, LUMP_NODES, LUMP_TEXINFO, LUMP_FACES,
    LUMP_LIGHTING, LUMP_CLIPNODES, LUMP_LEAFS, LUMP_LEAFFACES, LUMP_EDGES, LUMP_SURFEDGES, LUMP_MODELS, LUMP_COUNT
};

using hull_sizes_t = std::array<box_t, MAX_MAP_HULLS>;
constexpr hull_sizes_t Z1BSP_HULLS = {{
    {}, {{-16, -16, -24}, {16, 16, 32}}, {{-32, -32, -24}, {32, 32, 64}}, {},
}};
constexpr hull_sizes_t HLBSP_HULLS = {{
    {}, {{-16, -16, -36}, {16, 16, 36}}, {{-32, -32, -32}, {32, 32, 32}}, {{-16, -16, -18}, {16, 16, 18}},
}};
// clang-format on

// The bytes of a record of each lump that holds records; faces and textures are read in files of their own.
constexpr size_t PLANE_SIZE = 20, VERTEX_SIZE = 12, NODE_SIZE = 24, TEXINFO_SIZE = 40, CLIPNODE_SIZE = 8,
                 LEAF_SIZE = 28, LEAFFACE_SIZE = 2, EDGE_SIZE = 4, SURFEDGE_SIZE = 4, SUBMODEL_SIZE = 64;

constexpr size_t LIT_HEADER_SIZE = 8;
constexpr int LIT_VERSION = 1;

using edge_t = std::array<int, 2>;

struct z1_submodels_t {
    std::vector<map_submodel_t> ranges;
    std::vector<std::array<int, MAX_MAP_HULLS>> headnodes;
    int visleafs = 0; // of the world
};

box_t ReadShortBox(byte_reader_t& in)
{
    const auto corner = [&] { return vec3_t{float(in.i16()), float(in.i16()), float(in.i16())}; };
    return {corner(), corner()};
}

// A map that names its wads closes those of the map before, which may hold other textures of the same names. One that
// names none, such as a brush model of an item, takes its textures from those that are open.
void OpenTextureWads(std::string_view entities)
{
    bool closed = false;
    Mod_ForEachWorldspawnKey(entities, [&](std::string_view key, std::string_view paths) {
        if (key != "wad")
            return;
        if (!std::exchange(closed, true))
            W_UnloadTextureWads();
        for (size_t start = 0, end; start < paths.size(); start = end + 1) {
            end = std::min(paths.find(';', start), paths.size());
            if (const std::string_view name = FS_FileWithoutPath(paths.substr(start, end - start)); !name.empty())
                W_LoadTextureWadFile(name, false);
        }
    });
}

std::vector<vec3_t> Mod_Z1BSP_LoadVertexes(const model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, VERTEX_SIZE);
    std::vector<vec3_t> vertexes(count);
    for (vec3_t& vertex : vertexes)
        vertex = in.vec3();
    return vertexes;
}

std::vector<edge_t> Mod_Z1BSP_LoadEdges(const model_t& model, bytes_t lump, int vertex_count)
{
    auto [in, count] = Mod_OpenLump(model, lump, EDGE_SIZE);
    std::vector<edge_t> edges(count);
    repeated_fault_t faults("edges have invalid vertex indices");
    for (int i = 0; i < count; i++) {
        const edge_t edge{in.u16(), in.u16()};
        if (edge[0] < vertex_count && edge[1] < vertex_count) {
            edges[i] = edge;
            continue;
        }
        if (faults.print_next())
            Con_Printf(
                "Mod_Z1BSP_LoadEdges: %s has invalid vertex indices in edge %i (vertices %i %i >= numvertices %i)\n",
                model.name.c_str(), i, edge[0], edge[1], vertex_count);
        if (vertex_count == 0)
            Host_Error("Mod_Z1BSP_LoadEdges: %s has edges but no vertexes, cannot fix\n", model.name.c_str());
    }
    return edges;
}

// A negative surfedge runs along its edge backwards.
std::vector<vec3_t> Mod_Z1BSP_LoadSurfedges(const model_t& model, bytes_t lump, std::span<const edge_t> edges,
                                            std::span<const vec3_t> vertexes)
{
    auto [in, count] = Mod_OpenLump(model, lump, SURFEDGE_SIZE);
    std::vector<vec3_t> corners(count);
    for (vec3_t& corner : corners) {
        const int64_t surfedge = in.i32();
        in.require(IsValidIndex(std::abs(surfedge), edges), "bad surfedge");
        corner = vertexes[edges[std::abs(surfedge)][surfedge < 0]];
    }
    return corners;
}

// The samples of a ".lit" or ".dlit" file; empty when there is no sound one.
std::span<uint8_t> LoadLightFile(const model_t& model, const char* extension, size_t sample_count, bool complain)
{
    const std::string name = FS_StripExtension(model.name.view()) + extension;
    const fs_blob_t file = FS_LoadFile(name);
    if (!file)
        return {};

    byte_reader_t in(file.bytes());
    const size_t expected_size = LIT_HEADER_SIZE + 3 * sample_count;
    const bool well_formed = in.text(4) == "ZLIT" && file.size() == expected_size;
    const int version = in.i32();
    if (well_formed && version == LIT_VERSION) {
        if (developer_loading)
            Con_Printf("loaded %s\n", name.c_str());
        return Mem_CopyArray(model.pool, in.rest());
    }

    if (complain && well_formed)
        Con_Printf("Unknown .lit file version (%d)\n", version);
    else if (complain && file.size() == LIT_HEADER_SIZE)
        Con_Printf("Empty .lit file, ignoring\n");
    else if (complain)
        Con_Printf("Corrupt .lit file (file size %i bytes, should be %i bytes), ignoring\n",
                   static_cast<int>(file.size()), static_cast<int>(expected_size));
    return {};
}

void Mod_Z1BSP_LoadLighting(model_t& model, bytes_t lump)
{
    model_brush_t& map = model.brush;
    if (map.is_halflife) {
        map.light_data = Mem_CopyArray(model.pool, lump);
        for (uint8_t& sample : map.light_data)
            sample >>= 1;
        return;
    }

    map.light_data = LoadLightFile(model, ".lit", lump.size(), true);
    if (!map.light_data.empty()) {
        map.deluxe_data = LoadLightFile(model, ".dlit", lump.size(), false);
        map.deluxemapping = !map.deluxe_data.empty();
        return;
    }
    map.light_data = Mem_AllocArray<uint8_t>(model.pool, 3 * lump.size());
    for (size_t i = 0; i < map.light_data.size(); i++)
        map.light_data[i] = lump[i / 3];
}

void Mod_Z1BSP_LoadPlanes(model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, PLANE_SIZE);
    model.brush.planes = Mem_AllocArray<plane_t>(model.pool, count);
    for (plane_t& plane : model.brush.planes) {
        plane = Mod_ReadPlane(in);
        in.skip(4); // its type
    }
}

std::span<z1_texinfo_t> Mod_Z1BSP_LoadTexinfo(const model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, TEXINFO_SIZE);
    const int texture_count = static_cast<int>(model.textures.size());
    const std::span<z1_texinfo_t> texinfos = Mem_AllocArray<z1_texinfo_t>(model.pool, count);
    repeated_fault_t faults("texinfos have invalid miptex indices");
    for (z1_texinfo_t& texinfo : texinfos) {
        texinfo.vecs = {in.vec4(), in.vec4()};
        int miptex = in.i32();
        texinfo.flags = in.i32();
        if (!IsValidIndex(miptex, model.textures)) {
            if (faults.print_next())
                Con_Printf("error in model \"%s\": invalid miptex index %i(of %i)\n", model.name.c_str(), miptex,
                           texture_count);
            miptex = texture_count - (texinfo.flags & TEXINFO_SPECIAL ? 1 : 2);
        }
        texinfo.texture = &model.textures[miptex];
    }
    return texinfos;
}

std::span<int> Mod_Z1BSP_LoadLeaffaces(const model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, LEAFFACE_SIZE);
    const std::span<int> leafsurfaces = Mem_AllocArray<int>(model.pool, count);
    for (int& surface : leafsurfaces) {
        surface = in.u16();
        if (!IsValidIndex(surface, model.surfaces))
            Host_Error("Mod_Z1BSP_LoadLeaffaces: bad surface number");
    }
    return leafsurfaces;
}

z1_submodels_t Mod_Z1BSP_LoadSubmodels(const model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, SUBMODEL_SIZE);
    in.require(count > 0, "no world model");
    z1_submodels_t submodels;
    for (int i = 0; i < count; i++) {
        const box_t bounds{in.vec3(), in.vec3()};
        in.skip(12); // its origin
        submodels.headnodes.push_back({in.i32(), in.i32(), in.i32(), in.i32()});
        const int visleafs = in.i32(), first_face = in.i32(), face_count = in.i32();
        in.require(Mod_IsValidRange(first_face, face_count, model.surfaces.size()), "bad face range in a submodel");
        submodels.ranges.push_back({bounds.expanded(1), first_face, face_count});
        if (i == 0)
            submodels.visleafs = visleafs;
    }
    return submodels;
}

// Zeros are run-length coded. What a faulty row leaves unwritten stays visible, a run of zeros too long for the row
// included: hiding clusters on a guess would leave holes in the world.
void Mod_Z1BSP_DecompressVis(const model_t& model, bytes_t coded, std::span<uint8_t> row, repeated_fault_t& faults)
{
    byte_reader_t in(coded);
    size_t written = 0;
    const char* fault = nullptr;
    while (written < row.size() && !fault) {
        if (in.at_end()) {
            fault = "input underrun";
        } else if (const uint8_t bits = in.u8()) {
            row[written++] = bits;
        } else if (in.at_end()) {
            fault = "input underrun (during zero-run)";
        } else if (const size_t run = in.u8(); run > row.size() - written) {
            fault = "output overrun";
        } else {
            std::fill_n(row.begin() + written, run, 0);
            written += run;
        }
    }
    if (fault && faults.print_next())
        Con_Printf("Mod_Z1BSP_DecompressVis: %s on model \"%s\" (decompressed %i of %i output bytes)\n", fault,
                   model.name.c_str(), static_cast<int>(written), static_cast<int>(row.size()));
}

// The faults that the leafs of a map are repaired for, each printed a few times.
struct leaf_faults_t {
    repeated_fault_t ranges{"leafs have invalid leafsurface ranges"}, offsets{"leafs have invalid visofs"},
        rows{"rows of visibility are faulty"};
};

// The leaf's run of the leafsurfaces, or none when the run does not lie within them.
std::span<const int> LeafSurfaces(int first, int count, std::span<const int> leafsurfaces, repeated_fault_t& faults)
{
    if (Mod_IsValidRange(first, count, leafsurfaces.size()))
        return leafsurfaces.subspan(first, count);
    if (faults.print_next())
        Con_Printf("Mod_Z1BSP_LoadLeafs: invalid leafsurface range %i:%i outside range %i:%i\n", first, first + count,
                   0, static_cast<int>(leafsurfaces.size()));
    return {};
}

// Decompresses the row of what the leaf's cluster sees; a row that cannot be found stays all visible.
void LoadLeafVisibility(model_t& model, const bsp_leaf_t& leaf, int visofs, bytes_t visibility, leaf_faults_t& faults)
{
    if (visofs < 0 || leaf.clusterindex < 0)
        return;
    model_brush_t& map = model.brush;
    const size_t row = static_cast<size_t>(leaf.clusterindex) * map.chainlength;
    if (IsValidIndex(visofs, visibility))
        Mod_Z1BSP_DecompressVis(model, visibility.subspan(visofs), map.pvs_data.subspan(row, map.chainlength),
                                faults.rows);
    else if (faults.offsets.print_next())
        Con_Print("Mod_Z1BSP_LoadLeafs: invalid visofs\n");
}

void Mod_Z1BSP_LoadLeafs(model_t& model, bytes_t lump, std::span<const int> leafsurfaces, bytes_t visibility,
                         int visleafs, size_t file_size)
{
    auto [in, count] = Mod_OpenLump(model, lump, LEAF_SIZE);
    in.require(count > 0, "no leafs"); // node children that name no leaf become leaf 0
    Mod_AllocOpenPVS(model, visleafs, file_size);

    model_brush_t& map = model.brush;
    map.leafs = Mem_AllocArray<bsp_leaf_t>(model.pool, count);
    leaf_faults_t faults;
    // A compiler gives each leaf a list of its own. Leafs of 28 bytes that all took the same long run would each be
    // gone through whenever the tree is.
    size_t surfaces_listed = 0;
    for (int i = 0; i < count; i++) {
        bsp_leaf_t& leaf = map.leafs[i];
        leaf.contents = in.i32();
        in.require(leaf.contents < 0, "bad leaf contents"); // hull 0 would take it for a node
        const int visofs = in.i32();
        leaf.bounds = ReadShortBox(in);
        const int first = in.u16(), surface_count = in.u16();
        leaf.ambientsoundlevels = {in.u8(), in.u8(), in.u8(), in.u8()};

        leaf.surfaces = LeafSurfaces(first, surface_count, leafsurfaces, faults.ranges);
        surfaces_listed += leaf.surfaces.size();
        if (surfaces_listed > leafsurfaces.size())
            Host_Error("Mod_Z1BSP_LoadLeafs: the leafs of %s list more than its %zu leafsurfaces", model.name.c_str(),
                       leafsurfaces.size());

        // Leaf 0 is all the solid space; those beyond the visleafs belong to submodels.
        leaf.clusterindex = i <= visleafs ? i - 1 : -1;
        LoadLeafVisibility(model, leaf, visofs, visibility, faults);
    }
}

bsp_cell_t* NodeChild(model_brush_t& map, uint16_t child, repeated_fault_t& faults)
{
    if (child < map.nodes.size())
        return &map.nodes[child];
    const int leaf = UINT16_MAX - child;
    if (IsValidIndex(leaf, map.leafs))
        return &map.leafs[leaf];
    if (faults.print_next())
        Con_Printf("Mod_Z1BSP_LoadNodes: invalid leaf index %i (file has only %i leafs)\n", leaf,
                   static_cast<int>(map.leafs.size()));
    return &map.leafs[0];
}

void Mod_Z1BSP_LoadNodes(model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, NODE_SIZE);
    model_brush_t& map = model.brush;
    map.nodes = Mem_AllocArray<bsp_node_t>(model.pool, count);
    repeated_fault_t faults("node children name missing leafs");
    for (bsp_node_t& node : map.nodes) {
        node.plane = &map.planes[in.index(map.planes.size())];
        node.children = {NodeChild(map, in.u16(), faults), NodeChild(map, in.u16(), faults)};
        node.bounds = ReadShortBox(in);
        node.firstsurface = in.u16();
        node.numsurfaces = in.u16();
        in.require(Mod_IsValidRange(node.firstsurface, node.numsurfaces, model.surfaces.size()),
                   "bad face range in a node");
    }
}

std::span<z1_clipnode_t> Mod_Z1BSP_LoadClipnodes(const model_t& model, bytes_t lump)
{
    auto [in, count] = Mod_OpenLump(model, lump, CLIPNODE_SIZE);
    const std::span<z1_clipnode_t> clipnodes = Mem_AllocArray<z1_clipnode_t>(model.pool, count);
    for (z1_clipnode_t& clipnode : clipnodes) {
        clipnode.planenum = in.i32();
        if (!IsValidIndex(clipnode.planenum, model.brush.planes))
            Host_Error("Corrupt clipping hull(out of range planenum)");
        for (int& child : clipnode.children) {
            child = in.u16();
            if (child >= count)
                child -= 65536;
        }
    }
    return clipnodes;
}

int ClipnodeNumber(const model_brush_t& map, const bsp_cell_t& cell)
{
    return cell.is_leaf() ? cell.as_leaf().contents : static_cast<int>(&cell.as_node() - map.nodes.data());
}

std::span<const hull_node_t> WithPlanes(const model_t& model, std::span<const z1_clipnode_t> clipnodes)
{
    const std::span<hull_node_t> nodes = Mem_AllocArray<hull_node_t>(model.pool, clipnodes.size());
    for (size_t i = 0; i < clipnodes.size(); i++)
        nodes[i] = {model.brush.planes[clipnodes[i].planenum], clipnodes[i].children};
    return nodes;
}

void MakeHulls(model_t& model, std::span<const z1_clipnode_t> clipnodes)
{
    model_brush_t& map = model.brush;
    const std::span<z1_clipnode_t> point_hull = Mem_AllocArray<z1_clipnode_t>(model.pool, map.nodes.size());
    for (size_t i = 0; i < point_hull.size(); i++) {
        const bsp_node_t& node = map.nodes[i];
        point_hull[i] = {static_cast<int>(node.plane - map.planes.data()),
                         {ClipnodeNumber(map, *node.children[0]), ClipnodeNumber(map, *node.children[1])}};
    }
    const hull_sizes_t& sizes = map.is_halflife ? HLBSP_HULLS : Z1BSP_HULLS;
    const std::span<const hull_node_t> nodes = WithPlanes(model, clipnodes);
    for (int i = 0; i < MAX_MAP_HULLS; i++)
        map.hulls[i] = {clipnodes, map.planes, nodes, CONTENTS_EMPTY, sizes[i].mins, sizes[i].maxs};
    map.hulls[0].clipnodes = point_hull;
    map.hulls[0].nodes = WithPlanes(model, point_hull);
}

// A clip node's longest path down, and the nodes below it counted once for each way down to them, as a trace walks
// them.
struct clipnode_reach_t {
    int height = 0; // 0 while not yet found
    size_t walk = 0;
};

// A tree of its own for each hull would have at most 65,535 nodes; compilers share equal subtrees, and a trace walks a
// shared subtree again for each way down to it, which could be millions of times in a file of a few hundred kilobytes.
constexpr size_t MAX_HULL_WALK = size_t{1} << 20;

// The reach of a clip node and all below it. Those found are kept in `reaches`.
clipnode_reach_t ClipnodeReach(const model_t& model, int index, int depth, std::span<clipnode_reach_t> reaches)
{
    if (index < 0)
        return {};
    clipnode_reach_t& reach = reaches[index];
    if (depth + std::max(reach.height, 1) > MAX_BSP_DEPTH)
        Host_Error("Mod_Z1BSP_Load: %s has a corrupt clipping hull", model.name.c_str());
    if (reach.height == 0) {
        const std::array<int, 2>& children = model.brush.hulls[1].clipnodes[index].children;
        const clipnode_reach_t front = ClipnodeReach(model, children[0], depth + 1, reaches),
                               back = ClipnodeReach(model, children[1], depth + 1, reaches);
        reach = {1 + std::max(front.height, back.height), std::min(1 + front.walk + back.walk, MAX_HULL_WALK + 1)};
    }
    if (reach.walk > MAX_HULL_WALK)
        Host_Error("Mod_Z1BSP_Load: %s has a corrupt clipping hull", model.name.c_str());
    return reach;
}

// What the model records' head nodes lead to, for all of them.
struct head_walks_t {
    std::vector<clipnode_reach_t> clipnodes;
    size_t cells = 0; // of the tree, gone through by each record from its head node
};

// Each record of a compiled map has a tree of its own. Records of 64 bytes that all took one large tree would each go
// through it.
constexpr size_t MAX_TREE_WALKS = 16; // for each node, leaf and record, on average

void SetHeadNodes(model_t& model, const std::array<int, MAX_MAP_HULLS>& headnodes, head_walks_t& walks,
                  size_t record_count)
{
    model_brush_t& map = model.brush;
    if (IsValidIndex(headnodes[0], map.nodes))
        map.root = &map.nodes[headnodes[0]];
    else if (IsValidIndex(~headnodes[0], map.leafs))
        map.root = &map.leafs[~headnodes[0]];
    else
        Host_Error("Mod_Z1BSP_Load: %s has an invalid head node %i", model.name.c_str(), headnodes[0]);
    walks.cells += Mod_BSP_SetNodeParents(model);
    if (walks.cells > MAX_TREE_WALKS * (map.nodes.size() + map.leafs.size() + record_count))
        Host_Error("Mod_Z1BSP_Load: %s has too many submodels over one tree",
                   (model.parent ? model.parent : &model)->name.c_str());
    map.hulls[0].firstclipnode = ClipnodeNumber(map, *map.root);

    // Compilers leave any number in the head node of a hull that they did not build.
    for (int i = 1; i < MAX_MAP_HULLS; i++) {
        const bool built = headnodes[i] < static_cast<int>(walks.clipnodes.size());
        map.hulls[i].firstclipnode = built ? headnodes[i] : CONTENTS_EMPTY;
        ClipnodeReach(model, map.hulls[i].firstclipnode, 0, walks.clipnodes);
    }
}

// Whether the visibility was compiled to let one see out of liquids. The clusters of open leafs are gathered first:
// a liquid leaf that looked at every leaf in turn made a file of a million leafs take minutes.
bool LiquidsSeeOut(const model_brush_t& map)
{
    if (map.pvs_data.empty())
        return true;
    std::vector<uint8_t> open(map.chainlength);
    for (const bsp_leaf_t& leaf : map.leafs) {
        if (leaf.contents == CONTENTS_EMPTY && leaf.clusterindex >= 0)
            Mod_SetBit(open, leaf.clusterindex);
    }
    for (const bsp_leaf_t& liquid : map.leafs) {
        if ((liquid.contents != CONTENTS_WATER && liquid.contents != CONTENTS_SLIME) || liquid.clusterindex < 0)
            continue;
        const bytes_t row = map.pvs_row(liquid.clusterindex);
        for (size_t i = 0; i < row.size(); i++) {
            if (row[i] & open[i])
                return true;
        }
    }
    return false;
}

void ListLightStyles(model_t& model)
{
    std::array<std::vector<int>, NO_LIGHTSTYLE> lit_by;
    for (int i = model.first_surface; i < model.first_surface + model.surface_count; i++) {
        for (uint8_t style : model.surfaces[i].lightmap_info->styles) {
            if (style != NO_LIGHTSTYLE)
                lit_by[style].push_back(i);
        }
    }
    std::vector<model_lightstyle_t> styles;
    for (int style = 0; style < NO_LIGHTSTYLE; style++) {
        if (!lit_by[style].empty())
            styles.push_back({style, 0, Mem_CopyArray(model.data_pool(), lit_by[style])});
    }
    model.brush.light_styles = Mem_CopyArray(model.data_pool(), styles);
}

std::array<bytes_t, LUMP_COUNT> ReadHeader(model_t& model, bytes_t file)
{
    byte_reader_t in(file, model.name.c_str());
    const int version = in.i32();
    if (version != Z1BSP_VERSION && version != HLBSP_VERSION)
        Host_Error("Mod_Z1BSP_Load: %s has wrong version number(%i should be %i(Zorva) or 30(HalfLife)",
                   model.name.c_str(), version, Z1BSP_VERSION);
    model.type = MODEL_Z1BSP;
    model.brush.is_halflife = version == HLBSP_VERSION;
    model.format_name = model.brush.is_halflife ? "HLBSP" : "Z1BSP";

    std::array<bytes_t, LUMP_COUNT> lumps;
    for (bytes_t& lump : lumps) {
        const int offset = in.i32(), length = in.i32();
        if (length != 0)
            lump = in.slice(offset, length).rest();
    }
    return lumps;
}

void LoadSurfaces(model_t& model, std::span<const bytes_t> lumps, size_t file_size)
{
    const std::vector<vec3_t> vertexes = Mod_Z1BSP_LoadVertexes(model, lumps[LUMP_VERTEXES]);
    const std::vector<edge_t> edges = Mod_Z1BSP_LoadEdges(model, lumps[LUMP_EDGES], static_cast<int>(vertexes.size()));
    z1_geometry_t geometry;
    geometry.corners = Mod_Z1BSP_LoadSurfedges(model, lumps[LUMP_SURFEDGES], edges, vertexes);
    Mod_Z1BSP_LoadTextures(model, lumps[LUMP_TEXTURES]);
    Mod_Z1BSP_LoadLighting(model, lumps[LUMP_LIGHTING]);
    Mod_Z1BSP_LoadPlanes(model, lumps[LUMP_PLANES]);
    geometry.texinfos = Mod_Z1BSP_LoadTexinfo(model, lumps[LUMP_TEXINFO]);
    geometry.file_size = file_size;
    Mod_Z1BSP_LoadFaces(model, lumps[LUMP_FACES], geometry);
}

// What a submodel has of its own beyond the world's share: its hulls' head nodes, light styles and collision.
void FinishSubmodel(model_t& submodel, const std::array<int, MAX_MAP_HULLS>& headnodes, head_walks_t& walks,
                    size_t record_count, const model_t& world)
{
    SetHeadNodes(submodel, headnodes, walks, record_count);
    if (submodel.surface_count == 0)
        Con_Printf("warning: empty submodel *%i in %s\n", submodel.brush.submodel_index, world.name.c_str());
    ListLightStyles(submodel);
    if (mod_z1bsp_polygoncollisions) {
        Mod_BuildSurfaceCollisionBIH(submodel);
        Mod_InstallBIHTraces(submodel);
    }
}

} // namespace

void Mod_Z1BSP_Load(model_t& model, bytes_t file)
{
    model_brush_t& map = model.brush;
    const std::array<bytes_t, LUMP_COUNT> lumps = ReadHeader(model, file);
    Mod_ChecksumLumps(model, file, lumps, {LUMP_VISIBILITY, LUMP_NODES, LUMP_LEAFS});
    Mod_StoreEntityText(model, lumps[LUMP_ENTITIES]);
    if (map.is_halflife && !host_dedicated)
        OpenTextureWads(map.entity_text);
    LoadSurfaces(model, lumps, file.size());

    const std::span<int> leafsurfaces = Mod_Z1BSP_LoadLeaffaces(model, lumps[LUMP_LEAFFACES]);
    const z1_submodels_t submodels = Mod_Z1BSP_LoadSubmodels(model, lumps[LUMP_MODELS]);
    Mod_Z1BSP_LoadLeafs(model, lumps[LUMP_LEAFS], leafsurfaces, lumps[LUMP_VISIBILITY], submodels.visleafs,
                        file.size());
    Mod_Z1BSP_LoadNodes(model, lumps[LUMP_NODES]);
    MakeHulls(model, Mod_Z1BSP_LoadClipnodes(model, lumps[LUMP_CLIPNODES]));
    map.water_vis = LiquidsSeeOut(map);

    head_walks_t walks{std::vector<clipnode_reach_t>(map.hulls[1].clipnodes.size())};
    const size_t record_count = submodels.ranges.size();
    SetHeadNodes(model, submodels.headnodes[0], walks, record_count);
    Mod_Z1BSP_BuildPortals(model, file.size());
    Mod_BuildMapShadowMesh(model);
    Mod_Z1BSP_InstallQueries(model);

    Mod_CreateSubmodels(model, submodels.ranges, [&](model_t& submodel) {
        FinishSubmodel(submodel, submodels.headnodes[submodel.brush.submodel_index], walks, record_count, model);
    });
    Mod_PrintMapStats(model, "z1bsp", "visleafs", "visleafportals");
}
