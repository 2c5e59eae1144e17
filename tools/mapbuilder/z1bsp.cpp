#include <array>
#include <map>
#include <stdexcept>

#include "mapbuilder/lighting.h"
#include "mapbuilder/mapbuilder.h"

namespace tools {
namespace {

enum lump_t {
    ENTITIES,
    PLANES,
    TEXTURES,
    VERTICES,
    VISIBILITY,
    NODES,
    TEXINFO,
    FACES,
    LIGHTING,
    CLIP_NODES,
    LEAVES,
    LEAF_FACES,
    EDGES,
    SURFACE_EDGES,
    MODELS,
    LUMP_COUNT
};

constexpr size_t NODE_SIZE = 24, FACE_SIZE = 20, CLIP_NODE_SIZE = 8, LEAF_SIZE = 28;
constexpr size_t TEXTURE_NAME_SIZE = 16; // the loader ends a name at a zero byte, or here

std::vector<extent_t> HullBoxes(int version)
{
    if (version == 30)
        return {{{-16, -16, -36}, {16, 16, 36}}, {{-32, -32, -32}, {32, 32, 32}}, {{-16, -16, -18}, {16, 16, 18}}};
    return {{{-16, -16, -24}, {16, 16, 32}}, {{-32, -32, -24}, {32, 32, 64}}};
}

int ContentsNumber(contents_t contents)
{
    return -1 - int(contents);
}

// What the format's fields of 16 bits (or of 15, for a node's children) can hold. A map beyond any of them is refused
// with all that it overflows, and by how much, so that whoever made it knows what to cut.
enum class field_t {
    nodes,
    leaves,
    faces,
    faces_on_a_plane,
    corners_of_a_face,
    leaf_faces,
    faces_in_a_leaf,
    clip_nodes,
    planes,
    texinfo,
    vertices,
    COUNT
};

struct field_limit_t {
    const char* what;
    size_t most;
};

constexpr field_limit_t FIELD_LIMITS[] = {
    {"nodes", 32768},
    {"leaves", 32768},
    {"faces", 65535},
    {"faces on one plane of a node", 65535},
    {"corners of one face", 65535},
    {"leaf faces", 65535}, // the lists of faces that the leaves mark, one after another
    {"faces marked by one leaf", 65535},
    {"clip nodes", 65520}, // the numbers above are contents
    {"planes", 65535},
    {"texinfo", 65535}, // the ways in which the textures lie on the faces
    {"vertices", 65535},
};
static_assert(std::size(FIELD_LIMITS) == size_t(field_t::COUNT));

// The most that the map needs of each field, as the writer fills them.
class field_needs_t {
public:
    // Of a number that counts from 0; returns it.
    size_t index(field_t field, size_t index) { return count(field, index + 1) - 1; }

    size_t count(field_t field, size_t count)
    {
        size_t& most = needed[size_t(field)];
        most = std::max(most, count);
        return count;
    }

    // Throws, naming every field that the map overflows, but those `unknown` as yet.
    void check(std::initializer_list<field_t> unknown = {}) const
    {
        std::string overflows;
        for (size_t i = 0; i < needed.size(); i++)
            if (needed[i] > FIELD_LIMITS[i].most &&
                std::find(unknown.begin(), unknown.end(), field_t(i)) == unknown.end())
                overflows += (overflows.empty() ? "" : ", ") + std::to_string(needed[i]) + " " + FIELD_LIMITS[i].what +
                             " (at most " + std::to_string(FIELD_LIMITS[i].most) + ")";
        if (!overflows.empty())
            throw std::runtime_error("1: the map is too large for the Z1BSP format: " + overflows);
    }

private:
    std::array<size_t, size_t(field_t::COUNT)> needed{};
};

// The format keeps boxes as 16-bit integers. Shapes lie within +-32000, but the open space around a map that stands in
// the void reaches further, and would wrap round to the other side.
void PutBox(output_t& out, const extent_t& box)
{
    const auto coordinate = [](double value) { return int(std::clamp(value, -32768.0, 32767.0)); };
    for (int axis = 0; axis < 3; axis++)
        out.u16(coordinate(std::floor(box.mins[axis])));
    for (int axis = 0; axis < 3; axis++)
        out.u16(coordinate(std::ceil(box.maxs[axis])));
}

void PutCompressedRow(output_t& out, const bytes_t& row)
{
    for (size_t i = 0; i < row.size();) {
        size_t zeros = 0;
        while (zeros < 255 && i + zeros < row.size() && row[i + zeros] == 0)
            zeros++;
        zeros ? out.u8(0).u8(zeros) : out.u8(row[i]);
        i += std::max<size_t>(zeros, 1);
    }
}

indexed_t Checks(const std::string& name)
{
    indexed_t picture = name.starts_with("sky") ? indexed_t::Filled(256, 128) : indexed_t::Filled(64, 64);
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            picture.at(x, y) = (x ^ y) & 16 ? 12 : 4;
    return picture;
}

// Where the sound of water or of wind comes from.
std::vector<xyz_t> SoundSources(const tree_t& tree, contents_t contents)
{
    std::vector<xyz_t> sources;
    for (const face_t& face : tree.faces)
        if (ContentsOfTexture(face.paint->texture) == contents)
            sources.push_back(Centre(face.polygon));
    return sources;
}

int SoundLevel(const std::vector<xyz_t>& sources, const xyz_t& listener, double range)
{
    double level = 0;
    for (const xyz_t& source : sources)
        level = std::max(level, 1 - (source - listener).length() / range);
    return int(255 * std::min(1.0, 2 * level));
}

class z1bsp_writer_t {
public:
    // `trees` are the models' drawn trees, the world's first.
    z1bsp_writer_t(const map_source_t& map, const std::vector<tree_t>& trees, const z1bsp_options_t& options)
        : map(map), options(options), trees(trees), lighting(map, trees[0], true)
    {
        lumps[LEAVES].u32(ContentsNumber(contents_t::solid)).u32(-1).zeros(20); // all solid space shares leaf 0
        lumps[EDGES].u32(0);                                                    // edge 0 could not be negated
    }

    // Refuses a map whose drawn parts alone are beyond the format's fields, before the hulls are made, which take
    // the most time after the light and the visibility. The planes and clip nodes are known only with the hulls.
    void check_drawn_parts()
    {
        for (const tree_t& tree : trees)
            put_drawn_part(tree);
        needs.check({field_t::planes, field_t::clip_nodes});
    }

    // The visibility and the light, which take nearly all of a large map's build, come last, once the map is known to
    // fit the format's fields.
    z1bsp_files_t write()
    {
        for (size_t i = 0; i < trees.size(); i++)
            put_model(map.models[i], trees[i]);
        lumps[ENTITIES].text(map.entity_text()).u8(0);
        for (const map_plane_t& plane : planes.planes)
            lumps[PLANES].f32(plane.normal).f32(plane.dist).u32(plane.major_axis() + (plane.axial() ? 0 : 3));
        put_textures();
        needs.check();

        put_visibility();
        lit.text("ZLIT").u32(1);
        dlit = lit;
        for (const unlit_model_t& model : unlit)
            put_light_maps(model);

        output_t out;
        out.u32(options.version).zeros(8 * LUMP_COUNT);
        for (int i = 0; i < LUMP_COUNT; i++)
            out.lump(4 + 8 * i, lumps[i].bytes);
        if (options.version == 30)
            return {out.bytes};
        return {out.bytes, lit.bytes, dlit.bytes};
    }

private:
    // The faces of a model, as the tree numbers them, and where their records begin.
    struct unlit_model_t {
        const tree_t* tree;
        std::vector<std::pair<size_t, size_t>> faces; // record, face
    };

    void put_model(const volume_t& volume, const tree_t& tree)
    {
        const auto [first_node, first_face] = put_drawn_part(tree);
        output_t& out = lumps[MODELS];
        out.f32(volume.extent().mins).f32(volume.extent().maxs).zeros(12).u32(first_node);
        const std::vector<convex_t> pieces = SolidPieces(volume);
        const std::vector<extent_t> boxes = HullBoxes(options.version);
        for (const extent_t& box : boxes) {
            volume_t grown = GrowByBox(volume, pieces, box);
            grown.clips.push_back({convex_t::FromBox(volume.extent())}); // gives a size to a model of mere liquid
            out.u32(put_hull(BuildHullTree(grown)));
        }
        out.zeros(4 * (3 - boxes.size())).u32(tree.cluster_count).u32(first_face).u32(tree.faces.size());
    }

    // Its nodes, leaves and faces; returns the numbers of its first node and face.
    std::pair<size_t, size_t> put_drawn_part(const tree_t& tree)
    {
        const size_t first_node = lumps[NODES].size() / NODE_SIZE, first_face = lumps[FACES].size() / FACE_SIZE;
        put_nodes(tree, first_node, first_face, lumps[LEAVES].size() / LEAF_SIZE);
        put_leaves(tree, first_face);
        unlit_model_t& model = unlit.emplace_back(unlit_model_t{&tree, {}});
        for (const tree_node_t& node : tree.nodes)
            for (int i = node.first_face; i < node.first_face + node.face_count; i++) {
                model.faces.push_back({lumps[FACES].size(), size_t(i)});
                put_face(tree.faces[i], node.plane);
            }
        return {first_node, first_face};
    }

    void put_nodes(const tree_t& tree, size_t first_node, size_t first_face, size_t first_leaf)
    {
        output_t& out = lumps[NODES];
        for (const tree_node_t& node : tree.nodes) {
            needs.index(field_t::nodes, out.size() / NODE_SIZE); // a model's first is no child, but counts as one
            out.u32(planes.index(node.plane));
            for (const int child : node.children) {
                if (child >= 0)
                    out.u16(needs.index(field_t::nodes, first_node + child));
                else if (const int cluster = tree.leaves[~child].cluster; cluster >= 0)
                    out.u16(65535 - needs.index(field_t::leaves, first_leaf + cluster));
                else
                    out.u16(65535);
            }
            PutBox(out, node.extent);
            out.u16(needs.index(field_t::faces, first_face + node.first_face));
            out.u16(needs.count(field_t::faces_on_a_plane, node.face_count));
        }
    }

    void put_leaves(const tree_t& tree, size_t first_face)
    {
        const std::vector<xyz_t> water = SoundSources(tree, contents_t::water),
                                 wind = SoundSources(tree, contents_t::sky);
        output_t& out = lumps[LEAVES];
        for (const tree_leaf_t& leaf : tree.leaves) {
            if (leaf.cluster < 0)
                continue;
            if (&tree == &trees[0])
                world_leaves.push_back({out.size(), size_t(leaf.cluster)});
            out.u32(ContentsNumber(leaf.contents)).u32(-1); // no visibility, unless put_visibility finds it
            PutBox(out, leaf.extent);
            out.u16(needs.index(field_t::leaf_faces, lumps[LEAF_FACES].size() / 2));
            out.u16(needs.count(field_t::faces_in_a_leaf, leaf.faces.size()));
            out.u8(SoundLevel(water, leaf.extent.centre(), 512)).u8(SoundLevel(wind, leaf.extent.centre(), 896)).u16(0);
            for (const int face : leaf.faces)
                lumps[LEAF_FACES].u16(needs.index(field_t::faces, first_face + face));
        }
    }

    void put_visibility()
    {
        const auto rows = options.visibility ? FindVisibility(trees[0]) : std::vector<bytes_t>();
        if (rows.empty())
            return;
        for (const auto& [record, cluster] : world_leaves) {
            lumps[LEAVES].patch32(record + 4, lumps[VISIBILITY].size());
            PutCompressedRow(lumps[VISIBILITY], rows[cluster]);
        }
    }

    size_t put_hull(const tree_t& hull)
    {
        output_t& out = lumps[CLIP_NODES];
        const size_t first = out.size() / CLIP_NODE_SIZE;
        for (const tree_node_t& node : hull.nodes) {
            needs.index(field_t::clip_nodes, out.size() / CLIP_NODE_SIZE); // as for the nodes
            out.u32(planes.index(node.plane));
            for (const int child : node.children)
                out.u16(child >= 0 ? int(needs.index(field_t::clip_nodes, first + child))
                                   : ContentsNumber(hull.leaves[~child].contents));
        }
        return first;
    }

    // With no light; put_light_maps fills it in.
    void put_face(const face_t& face, const map_plane_t& node_plane)
    {
        output_t& out = lumps[FACES];
        out.u16(needs.index(field_t::planes, planes.index(node_plane)))
            .u16(face.plane.normal.dot(node_plane.normal) < 0);
        out.u32(lumps[SURFACE_EDGES].size() / 4).u16(needs.count(field_t::corners_of_a_face, face.polygon.size()));
        out.u16(needs.index(field_t::texinfo, texinfo_index(*face.paint)));
        out.u32(-1).u32(-1); // four styles of 255, and no light

        for (size_t i = 0; i < face.polygon.size(); i++)
            put_edge(face.polygon[i], face.polygon[(i + 1) % face.polygon.size()]);
    }

    void put_light_maps(const unlit_model_t& model)
    {
        constexpr size_t STYLES = 12, LIGHT = 16; // within a face's record
        const std::vector<light_map_t> light_maps = lighting.light_faces(model.tree->faces);
        for (const auto& [record, face] : model.faces) {
            const light_map_t& light_map = light_maps[face];
            if (light_map.layers.empty())
                continue;
            for (size_t i = 0; i < light_map.layers.size() && i < 4; i++)
                lumps[FACES].bytes[record + STYLES + i] = uint8_t(light_map.layers[i].style);
            lumps[FACES].patch32(record + LIGHT, lumps[LIGHTING].size());
            for (const light_layer_t& layer : light_map.layers)
                for (const light_sample_t& sample : layer.samples)
                    put_light(model.tree->faces[face], sample);
        }
    }

    void put_edge(const xyz_t& start, const xyz_t& end)
    {
        const size_t from = vertex_index(start), to = vertex_index(end);
        if (const auto reverse = edges.find({to, from}); reverse != edges.end()) {
            lumps[SURFACE_EDGES].u32(-reverse->second);
            return;
        }
        lumps[SURFACE_EDGES].u32(edges[{from, to}] = int(lumps[EDGES].size() / 4));
        lumps[EDGES].u16(needs.index(field_t::vertices, from)).u16(needs.index(field_t::vertices, to));
    }

    void put_light(const face_t& face, const light_sample_t& sample)
    {
        if (options.version == 30)
            return PutColour(lumps[LIGHTING], sample.colour * 2);
        lumps[LIGHTING].u8(std::min(255L, std::lround(sample.colour.largest())));
        PutColour(lit, sample.colour);

        // In the face's own frame: the texture's right, its up, and the normal.
        const xyz_t& normal = face.plane.normal;
        const auto along = [&](const xyz_t& axis) {
            return sample.direction.dot((axis - normal * axis.dot(normal)).unit());
        };
        PutLightDirection(dlit,
                          {along(face.paint->s.normal), -along(face.paint->t.normal), sample.direction.dot(normal)});
    }

    // Of a record in a lump, which gets it appended if it is new.
    size_t record_index(lump_t lump, const output_t& record)
    {
        const auto [known, added] = records.try_emplace(record.bytes, lumps[lump].size() / record.size());
        if (added)
            lumps[lump].append(record.bytes);
        return known->second;
    }

    size_t vertex_index(const xyz_t& point) { return record_index(VERTICES, output_t().f32(point + xyz_t{})); }

    size_t texinfo_index(const paint_t& paint)
    {
        const auto named = [&](const mip_texture_t& t) { return t.name == paint.texture; };
        auto texture = std::find_if(textures.begin(), textures.end(), named);
        if (texture == textures.end()) {
            embed(paint.texture);
            texture = std::find_if(textures.begin(), textures.end(), named);
        }
        output_t record;
        record.f32(paint.s.normal).f32(-paint.s.dist).f32(paint.t.normal).f32(-paint.t.dist);
        return record_index(TEXINFO, record.u32(texture - textures.begin()).u32(!paint.lit()));
    }

    // Only what the map paints with is embedded, in the order that it is first used; with a frame of an animation
    // ("+0lava"), the other frames offered ("+1lava", "+alava"), which the engine finds by name.
    void embed(const std::string& name)
    {
        const auto offered = std::find_if(options.textures.begin(), options.textures.end(),
                                          [&](const mip_texture_t& t) { return t.name == name; });
        if (offered == options.textures.end()) {
            textures.push_back({name, Checks(name)});
            return;
        }
        textures.push_back(*offered);
        if (name.size() < 2 || name[0] != '+')
            return;
        for (const mip_texture_t& frame : options.textures) {
            const bool other_frame = frame.name.size() == name.size() && frame.name[0] == '+' &&
                                     frame.name.compare(2, std::string::npos, name, 2) == 0 && frame.name != name;
            if (other_frame &&
                std::none_of(textures.begin(), textures.end(), [&](auto& t) { return t.name == frame.name; }))
                textures.push_back(frame);
        }
    }

    void put_textures()
    {
        output_t& out = lumps[TEXTURES];
        out.u32(textures.size()).zeros(4 * textures.size());
        for (size_t i = 0; i < textures.size(); i++) {
            out.point_here(4 + 4 * i);
            out.append(WriteMipTexture(textures[i], options.version == 30 ? &options.palette : nullptr));
        }
    }

    const map_source_t& map;
    const z1bsp_options_t& options;
    const std::vector<tree_t>& trees;
    const lighting_t lighting;

    std::vector<mip_texture_t> textures;
    plane_table_t planes;
    std::map<bytes_t, size_t> records;
    std::map<std::pair<size_t, size_t>, int> edges;
    std::vector<output_t> lumps = std::vector<output_t>(LUMP_COUNT);
    output_t lit, dlit;
    field_needs_t needs;
    std::vector<unlit_model_t> unlit;
    std::vector<std::pair<size_t, size_t>> world_leaves; // record, cluster
};

} // namespace

z1bsp_files_t BuildZ1BSP(std::string_view source, const z1bsp_options_t& options)
{
    if (const std::vector<patch_t> patches = ParseMap(source).patches; !patches.empty())
        throw std::runtime_error(std::to_string(patches[0].line) + ": a patch needs a Z3BSP map (world _format=z3bsp)");
    const map_source_t map = ParseMap(source, {}, TEXTURE_NAME_SIZE);
    std::vector<tree_t> trees;
    for (const volume_t& model : map.models) {
        trees.push_back(BuildDrawnTree(model));
        // Sky is a contents of this format's leaves, which its traces and point contents read; a Z3BSP map has it only
        // as a flag of the surfaces, which its brushes' sides already carry.
        FillRockBehindSky(trees.back(), model);
    }
    z1bsp_writer_t(map, trees, options).check_drawn_parts();
    return z1bsp_writer_t(map, trees, options).write();
}

} // namespace tools
