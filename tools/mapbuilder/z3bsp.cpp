/*
 * Turns map source into the bytes of an IBSP file. The writer parses the map and builds the drawn
 * tree and the lighting when it is constructed; write() then appends records to one buffer per
 * lump and joins the buffers behind a header. Face, brush and vertex numbers come from the sizes
 * of those buffers, so the order of appending decides what an index in the file means. Models go
 * before the tree, the planes and the light map pages, because putting them fills all three.
 */
#include "mapbuilder/lighting.h"
#include "mapbuilder/mapbuilder.h"
#include "mapbuilder/parallel.h"
#include "mapbuilder/patches.h"

namespace tools {
namespace {

// The values are places in the file's directory: lump i has its entry at byte 8 + 8 * i, so
// LIGHTMAPS, 14, is at 120. In another order the loader would read one lump as another.
enum lump_t {
    ENTITIES,
    TEXTURES,
    PLANES,
    NODES,
    LEAVES,
    LEAF_FACES,
    LEAF_BRUSHES,
    MODELS,
    BRUSHES,
    BRUSH_SIDES,
    VERTICES,
    TRIANGLES,
    EFFECTS,
    FACES,
    LIGHTMAPS,
    LIGHT_GRID,
    VISIBILITY,
    LUMP_COUNT
};

enum face_type_t { POLYGON = 1, PATCH = 2 };

// Bytes of one record as the functions below write it, and they must change together. A vertex is
// 12 for the position, 8 and 8 for two pairs of coordinates, 12 for the normal and 4 for the
// colour: 44.
constexpr size_t BRUSH_SIZE = 12, VERTEX_SIZE = 44, FACE_SIZE = 104;
constexpr size_t TEXTURE_NAME_SIZE = 64; // with the prefix; the loader ends a name at a zero byte, or here
constexpr int PAGE_SIZE = 128;

struct material_flags_t {
    int surface, contents;
};

// The three liquids share their surface flags and differ in contents; sky and the default share
// contents and differ in surface flags.
material_flags_t MaterialFlags(std::string_view texture)
{
    constexpr int NO_IMPACT = 0x10, NO_MARKS = 0x20, NO_DRAW = 0x80, NO_LIGHTMAP = 0x400, SKY = 0x4;
    constexpr int TRANSLUCENT = 0x20000000;
    switch (ContentsOfTexture(texture)) {
    case contents_t::water: return {NO_MARKS, 0x20 | TRANSLUCENT};
    case contents_t::slime: return {NO_MARKS, 0x10 | TRANSLUCENT};
    case contents_t::lava: return {NO_MARKS, 0x8 | TRANSLUCENT};
    case contents_t::clip: return {NO_DRAW, 0x30000 | TRANSLUCENT};
    case contents_t::sky: return {SKY | NO_IMPACT | NO_MARKS | NO_LIGHTMAP, 1};
    default: return {0, 1};
    }
}

// Rounds outwards, so that the box in whole numbers still holds the real one: -3.5 to 7.2 becomes
// -4 to 8.
void PutBox(output_t& out, const extent_t& box)
{
    for (int axis = 0; axis < 3; axis++)
        out.u32(int(std::floor(box.mins[axis])));
    for (int axis = 0; axis < 3; axis++)
        out.u32(int(std::ceil(box.maxs[axis])));
}

// The lengths of the middle row and the middle column.
std::pair<double, double> PatchSize(const patch_t& patch)
{
    // A power of two, so t adds up to exactly 1 after 32 steps and no rounding error brings a
    // 33rd.
    constexpr double STEP = 1.0 / 32;
    double width = 0, height = 0;
    for (double t = 0; t < 1; t += STEP) {
        width += (PatchPoint(patch, t + STEP, 0.5) - PatchPoint(patch, t, 0.5)).length();
        height += (PatchPoint(patch, 0.5, t + STEP) - PatchPoint(patch, 0.5, t)).length();
    }
    return {width, height};
}

// Packs light maps into pages, shelf by shelf.
class light_pages_t {
public:
    // Page -1 stands for no light map, and goes into the face record as it is.
    struct spot_t {
        int page = -1, x = 0, y = 0;
    };

    // Takes the first shelf with enough width left that is at least as high as the map and at most
    // half as high again: a map 10 high goes on shelves of 10 to 15, so low maps don't use up high
    // shelves. Shelves of earlier pages stay in the search. A map must be no larger than a page,
    // and just its first layer is stored.
    spot_t add(const light_map_t& map)
    {
        if (map.layers.empty())
            return {};
        auto shelf = std::find_if(shelves.begin(), shelves.end(), [&](const shelf_t& s) {
            return s.free.x + map.width <= PAGE_SIZE && s.height >= map.height && s.height <= map.height * 3 / 2;
        });
        // The new shelf goes to the end of the list, where open_shelf() looks for the newest one.
        if (shelf == shelves.end())
            shelf = shelves.insert(shelf, open_shelf(map.height));
        const spot_t spot = shelf->free;
        shelf->free.x += map.width;
        for (int y = 0; y < map.height; y++)
            for (int x = 0; x < map.width; x++)
                pages[spot.page].at(spot.x + x, spot.y + y) = map.layers[0].samples[y * map.width + x];
        return spot;
    }

    // With directions, a page of colours is followed by a page of directions, so the colours of
    // page p are at 2 * p in the lump; put_face_record() doubles its page numbers to match.
    void put(output_t& out, bool with_directions) const
    {
        for (const raster_t<light_sample_t>& page : pages) {
            for (const light_sample_t& sample : page.pixels)
                PutColour(out, sample.colour);
            if (with_directions)
                for (const light_sample_t& sample : page.pixels)
                    PutLightDirection(out, sample.direction);
        }
    }

private:
    struct shelf_t {
        spot_t free;
        int height;
    };

    shelf_t open_shelf(int height)
    {
        // Without shelves the top is put at the page's end, which makes the first shelf open the
        // first page. Later, a shelf at 100 that is 20 high gives 120; one of 10 more would end at
        // 130, past 128, and starts a new page at 0.
        int top = shelves.empty() ? PAGE_SIZE : shelves.back().free.y + shelves.back().height;
        if (top + height > PAGE_SIZE) {
            pages.push_back(raster_t<light_sample_t>::Filled(PAGE_SIZE, PAGE_SIZE));
            top = 0;
        }
        return {{int(pages.size()) - 1, 0, top}, height};
    }

    std::vector<raster_t<light_sample_t>> pages;
    std::vector<shelf_t> shelves;
};

class z3bsp_writer_t {
public:
    // The parser gets the length that the prefix leaves for a name: 55 of 64 with a prefix of 9.
    // The min() keeps the unsigned subtraction from wrapping round. Members are initialised in the
    // order of their declaration, which must stay: the world needs the map, and the lighting needs
    // both.
    z3bsp_writer_t(std::string_view source, const z3bsp_options_t& options)
        : map(ParseMap(source, {}, TEXTURE_NAME_SIZE - std::min(options.texture_prefix.size(), TEXTURE_NAME_SIZE))),
          options(options), world(BuildDrawnTree(map.models[0], map.patches)),
          lighting(map, world, false, options.shadowless), leaf_brushes(world.leaves.size())
    {
    }

    bytes_t write()
    {
        if (lighting.has_light())
            check_light_grid();
        // The world goes first because put_tree() writes the leaves' face numbers unchanged: face
        // i of its tree has to be face i of the file.
        put_model(map.models[0], world);
        for (size_t i = 1; i < map.models.size(); i++)
            put_model(map.models[i], BuildDrawnTree(map.models[i]));
        put_tree();
        // Brush sides and nodes ask the table for their planes' indices while they are written, so
        // the planes can be put only after both.
        for (const map_plane_t& plane : planes.planes)
            lumps[PLANES].f32(plane.normal).f32(plane.dist);
        pages.put(lumps[LIGHTMAPS], options.deluxe);
        if (lighting.has_light())
            put_light_grid();
        if (options.visibility)
            put_visibility();
        // Has to come before entity_text(), or the key would not reach the file.
        if (options.deluxe)
            map.entities[0].set("deluxeMaps", "1");
        lumps[ENTITIES].text(map.entity_text()).u8(0);

        output_t out;
        out.text("IBSP").u32(options.version).zeros(8 * (LUMP_COUNT + 1)); // version 47 has one more, empty
        for (int i = 0; i < LUMP_COUNT; i++)
            out.lump(8 + 8 * i, lumps[i].bytes);
        return out.bytes;
    }

private:
    using spot_t = light_pages_t::spot_t;

    // Asked before a record is begun, these give the number it will get; put_patch() and
    // put_brush() list that number in the leaves.
    size_t face_count() const { return lumps[FACES].size() / FACE_SIZE; }
    size_t brush_count() const { return lumps[BRUSHES].size() / BRUSH_SIZE; }

    void put_model(const volume_t& volume, const tree_t& tree)
    {
        // Told by address: patches belong to the world's own tree, not to those built for the
        // other models.
        const bool is_world = &tree == &world;
        const size_t first_face = face_count(), first_brush = brush_count();
        const std::vector<light_map_t> light_maps = lighting.light_faces(tree.faces);
        for (size_t i = 0; i < tree.faces.size(); i++)
            put_polygon(tree.faces[i], light_maps[i]);
        if (is_world)
            for (const patch_t& patch : map.patches)
                put_patch(patch);

        const tree_faces_t faces(tree);
        for (const convex_t& piece : SolidPieces(volume))
            put_brush(piece, nullptr, faces);
        for (const std::vector<map_brush_t>* brushes : {&volume.liquids, &volume.clips})
            for (const map_brush_t& brush : *brushes)
                put_brush(brush.shape, &brush.paints[0], faces);

        // The model claims whatever was appended since first_face and first_brush were taken, so
        // models must be put one after another, never interleaved.
        output_t& out = lumps[MODELS];
        out.f32(volume.extent().mins).f32(volume.extent().maxs);
        out.u32(first_face).u32(face_count() - first_face).u32(first_brush).u32(brush_count() - first_brush);
    }

    size_t texture_index(const std::string& name)
    {
        // The list and the lump grow together, so a place in one is the index in the other. A
        // leading '*' counts for the search and the flags but is not written: "*lava" with the
        // prefix "textures/" becomes "textures/lava".
        const size_t index = std::find(textures.begin(), textures.end(), name) - textures.begin();
        if (index == textures.size()) {
            const material_flags_t flags = MaterialFlags(name);
            textures.push_back(name);
            lumps[TEXTURES].name(options.texture_prefix + name.substr(name[0] == '*'), TEXTURE_NAME_SIZE);
            lumps[TEXTURES].u32(flags.surface).u32(flags.contents);
        }
        return index;
    }

    // The vertices and triangles must follow.
    output_t& put_face_record(const std::string& texture, face_type_t type, size_t vertices, size_t triangles,
                              spot_t spot)
    {
        // The first vertex and the first triangle index are the present ends of their lumps, which
        // is why those must follow. This writes 96 of the 104 bytes; the caller must append the
        // last 8, zeros for a polygon or the control points' columns and rows for a patch.
        output_t& out = lumps[FACES];
        out.u32(texture_index(texture)).u32(-1).u32(type).u32(lumps[VERTICES].size() / VERTEX_SIZE).u32(vertices);
        out.u32(lumps[TRIANGLES].size() / 4).u32(3 * triangles);
        // With directions page 3 becomes 6, while -1 stays -1.
        return out.u32(spot.page > 0 && options.deluxe ? 2 * spot.page : spot.page).zeros(64);
    }

    void put_vertex(const surface_point_t& point, double s, double t, spot_t spot, double light_s, double light_t)
    {
        output_t& out = lumps[VERTICES];
        out.f32(point.position).f32(s).f32(t);
        // The light coordinates count samples from the map's own corner; the half leads to the
        // middle of a sample. With spot.x 10 and light_s 3 the result is 13.5 / 128.
        out.f32((spot.x + light_s + 0.5) / PAGE_SIZE).f32((spot.y + light_t + 0.5) / PAGE_SIZE);
        out.f32(point.normal).u8(128).u8(128).u8(128).u8(255);
    }

    void put_polygon(const face_t& face, const light_map_t& light_map)
    {
        const paint_t& paint = *face.paint;
        const spot_t spot = pages.add(light_map);
        put_face_record(paint.texture, POLYGON, face.polygon.size(), face.polygon.size() - 2, spot).zeros(8);
        for (const xyz_t& point : face.polygon) {
            // Both are in texels here: over paint.size they give the texture coordinate, over
            // TEXELS_PER_SAMPLE the sample, from which the map's first one is taken away.
            const double s = paint.s.height(point), t = paint.t.height(point);
            put_vertex({point, face.plane.normal}, s / paint.size, t / paint.size, spot,
                       s / TEXELS_PER_SAMPLE - light_map.first_s, t / TEXELS_PER_SAMPLE - light_map.first_t);
        }
        // A fan round the first corner, which needs a convex polygon: five corners give 0 1 2, 0 2
        // 3 and 0 3 4, counted from the face's first vertex.
        for (size_t i = 2; i < face.polygon.size(); i++)
            lumps[TRIANGLES].u32(0).u32(i - 1).u32(i);
    }

    light_map_t light_patch(const patch_t& patch, double width, double height) const
    {
        // One sample for 8 units, so a width of 100 gets 12. Fewer than 2 would make inset()
        // divide by zero; 64 fits on a page.
        light_map_t light_map = {0, 0, std::clamp(int(width / 8), 2, 64), std::clamp(int(height / 8), 2, 64)};
        // Moves the outermost samples a quarter of a step inwards, off the patch's very edge: of 5
        // samples the first is at 0.25 / 4 = 0.0625 and the last at 0.9375.
        const auto inset = [](int i, int count) { return std::clamp<double>(i, 0.25, count - 1.25) / (count - 1); };
        std::vector<surface_point_t> points;
        for (int y = 0; y < light_map.height; y++)
            for (int x = 0; x < light_map.width; x++) {
                const double u = inset(x, light_map.width), v = inset(y, light_map.height);
                points.push_back({PatchPoint(patch, u, v) + PatchNormal(patch, u, v), PatchNormal(patch, u, v)});
            }
        if (lighting.has_light())
            light_map.layers = lighting.light_points(points);
        return light_map;
    }

    void put_patch(const patch_t& patch)
    {
        // Must come before the face record is begun, so that face_count() is this patch's number.
        // The curve stays within the box of its control points.
        visit_leaves(0, convex_t::FromBox(Extent(patch.points).grown(1)),
                     [&](int leaf) { world.leaves[leaf].faces.push_back(int(face_count())); });
        const auto [width, height] = PatchSize(patch);
        const light_map_t light_map = light_patch(patch, width, height);
        const spot_t spot = pages.add(light_map);
        put_face_record(patch.texture, PATCH, patch.points.size(), 0, spot).u32(patch.width).u32(patch.height);
        for (int i = 0; i < patch.width * patch.height; i++) {
            // Control points are spread evenly over 0 to 1, row by row: 5 columns have u at 0,
            // 0.25, 0.5, 0.75 and 1. The light coordinates use the same u and v as light_patch().
            const double u = double(i % patch.width) / (patch.width - 1),
                         v = double(i / patch.width) / (patch.height - 1);
            put_vertex({patch.points[i], PatchNormal(patch, u, v)}, u * width / patch.repeat,
                       -v * height / patch.repeat, spot, u * (light_map.width - 1), v * (light_map.height - 1));
        }
    }

    void visit_leaves(int child, const convex_t& solid, const auto& visit) const
    {
        // A negative child is the complement of a leaf's index: -1 is leaf 0, -3 is leaf 2.
        if (child < 0)
            return visit(~child);
        // For a plane at 64, the front is tested at 63 and the back at 65, so a box that ends at
        // 64 enters both.
        const tree_node_t& node = world.nodes[child];
        // What only touches the plane goes to both sides.
        if (solid.reach({node.plane.normal, node.plane.dist - 1}) & FRONT)
            visit_leaves(node.children[0], solid, visit);
        if (solid.reach({node.plane.normal, node.plane.dist + 1}) & BACK)
            visit_leaves(node.children[1], solid, visit);
    }

    // A tree's faces by their planes, for the textures of the solid pieces' sides.
    struct tree_faces_t {
        // A reference, so the tree must outlive this; the temporary ones from write() last until
        // put_model() returns.
        const tree_t& tree;
        plane_slices_t planes;
        int first_lit;

        explicit tree_faces_t(const tree_t& tree) : tree(tree)
        {
            for (size_t i = 0; i < tree.faces.size(); i++)
                planes.add(tree.faces[i].plane, int(i));
            const auto lit = std::find_if(tree.faces.begin(), tree.faces.end(), [](auto& f) { return f.paint->lit(); });
            first_lit = lit == tree.faces.end() ? -1 : int(lit - tree.faces.begin());
        }
    };

    // The texture of the largest face that shows on a side of a solid piece, or else any solid one. Only the faces of
    // the side's plane can show on it; of the others the first lit one stands for them all.
    static const std::string& SideTexture(const tree_faces_t& faces, const convex_t& piece, const map_plane_t* side)
    {
        std::vector<int> candidates;
        if (faces.first_lit >= 0)
            candidates.push_back(faces.first_lit);
        if (side)
            faces.planes.search(*side, [&](int i) {
                if (faces.tree.faces[i].plane.same(*side))
                    candidates.push_back(i);
                return true;
            });
        // The first lit face may also have been found by its plane. In rising order, with the
        // strict comparison below, the lowest face wins a tie.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // Throws for a tree without faces, where there is no texture to take.
        const face_t* best = &faces.tree.faces.at(0);
        double best_score = -1;
        for (const int i : candidates) {
            const face_t& face = faces.tree.faces[i];
            // The centre of the face is moved an eighth of a unit into the piece, since a face on
            // the same plane may lie on another piece and a point right on the boundary would be a
            // doubtful test.
            const bool shows =
                side && face.plane.same(*side) && piece.contains(Centre(face.polygon) - side->normal / 8);
            if (const double score = shows ? Area(face.polygon) : face.paint->lit() - 1; score > best_score) {
                best = &face;
                best_score = score;
            }
        }
        return best->paint->texture;
    }

    // Without a paint, a solid piece.
    void put_brush(const convex_t& shape, const paint_t* paint, const tree_faces_t& faces)
    {
        // Comes before the brush record is begun, for the number. Other models' brushes are found
        // by the range in their model record, not through leaves.
        if (&faces.tree == &world)
            visit_leaves(0, shape, [&](int leaf) { leaf_brushes[leaf].push_back(int(brush_count())); });
        const auto texture = [&](const map_plane_t* side) {
            return texture_index(paint ? paint->texture : SideTexture(faces, shape, side));
        };
        const std::vector<map_plane_t> sides = shape.bevelled_planes();
        // Sides have four more bytes in version 48, written as zeros.
        const size_t side_size = options.version == 48 ? 12 : 8;
        // Without a side no plane can match, so a solid piece as a whole takes the texture of the
        // first lit face.
        lumps[BRUSHES].u32(lumps[BRUSH_SIDES].size() / side_size).u32(sides.size()).u32(texture(nullptr));
        for (const map_plane_t& side : sides)
            lumps[BRUSH_SIDES].u32(planes.index(side)).u32(texture(&side)).zeros(side_size - 8);
    }

    void put_tree()
    {
        // Children go out unchanged, as the file also marks a leaf by its complement.
        for (const tree_node_t& node : world.nodes)
            PutBox(lumps[NODES].u32(planes.index(node.plane)).u32(node.children[0]).u32(node.children[1]), node.extent);
        const auto put_list = [&](lump_t lump, const std::vector<int>& list) {
            // The start of a list is the end of its lump before the list is added. Both calls for
            // a leaf continue the record begun by PutBox(), faces first and brushes second.
            lumps[LEAVES].u32(lumps[lump].size() / 4).u32(list.size());
            for (const int index : list)
                lumps[lump].u32(index);
        };
        for (size_t i = 0; const tree_leaf_t& leaf : world.leaves) {
            PutBox(lumps[LEAVES].u32(leaf.cluster).u32(leaf.cluster < 0 ? -1 : 0), leaf.extent);
            put_list(LEAF_FACES, leaf.faces);
            put_list(LEAF_BRUSHES, leaf_brushes[i++]);
        }
    }

    // A grid point inside a wall takes the light of the nearest open spot, or models near walls would darken.
    light_sample_t light_near(const xyz_t& point, const xyz_t& cell) const
    {
        // Parts of a cell, with the shortest reach first and upwards before sideways. In cells of
        // 64 by 64 by 128 the first try is 3.84 above the point and the longest sideways one 57.6
        // away. If all thirty are in walls, the sample stays empty.
        constexpr xyz_t NUDGES[] = {{0, 0, 1}, {1, 0, 0},  {-1, 0, 0}, {0, 1, 0},   {0, -1, 0},
                                    {1, 1, 1}, {1, -1, 1}, {-1, 1, 1}, {-1, -1, 1}, {0, 0, -1}};
        for (const double reach : {0.03, 0.4, 0.9})
            for (const xyz_t& nudge : NUDGES)
                if (const xyz_t spot = point + nudge * cell * reach; !IsOpaque(world.leaf_at(spot).contents))
                    return lighting.light_in_space(spot);
        return {};
    }

    // A cell a hundredth of a unit wide, though finite and above 0, would lay more samples over the smallest room than
    // memory holds, each worked out before any is written; the most is far more than the cells of the default size
    // over a map of the widest room and of a city's height. Told before the light maps, which take long.
    void check_light_grid() const
    {
        constexpr double MOST_CELLS = 1 << 24;
        const xyz_t cell = map.entities[0].vector("gridsize", {64, 64, 128});
        const extent_t bounds = map.models[0].extent();
        double cells = 1;
        // Counts the multiples of the cell within the bounds, and must agree with the loops of
        // put_light_grid(): -100 to 200 in cells of 64 gives 3 + 1 + 1 = 5. The product is a
        // double because tiny cells would overflow an integer.
        for (int axis = 0; axis < 3; axis++)
            cells *= std::max(0.0, std::floor(bounds.maxs[axis] / cell[axis]) -
                                       std::ceil(bounds.mins[axis] / cell[axis]) + 1);
        // Put this way round, a count that is not a number fails too.
        if (cells <= MOST_CELLS)
            return;
        const std::string most = " the " + std::to_string(int(MOST_CELLS)) + " that the builder makes: give ";
        if (map.entities[0].text("gridsize").empty()) // which a map as wide as a map goes and taller than 2000 needs
            throw std::runtime_error("1: the light grid's own cells of " + FormatNumbers({cell.x, cell.y, cell.z}) +
                                     " lay more over the map than" + most + "the world a gridsize of larger cells");
        throw std::runtime_error("1: gridsize=\"" + map.entities[0].text("gridsize") +
                                 "\" lays more cells of the light grid over the map than" + most + "it larger cells");
    }

    void put_light_grid()
    {
        const xyz_t cell = map.entities[0].vector("gridsize", {64, 64, 128});
        const extent_t bounds = map.models[0].extent();
        std::vector<xyz_t> points;
        // The loader finds a sample by its place, so x must run fastest and z slowest. Counting
        // cells and multiplying, rather than adding up widths, keeps rounding errors from growing.
        for (double z = std::ceil(bounds.mins.z / cell.z); z * cell.z <= bounds.maxs.z; z++)
            for (double y = std::ceil(bounds.mins.y / cell.y); y * cell.y <= bounds.maxs.y; y++)
                for (double x = std::ceil(bounds.mins.x / cell.x); x * cell.x <= bounds.maxs.x; x++)
                    points.push_back(xyz_t{x, y, z} * cell);
        std::vector<light_sample_t> samples(points.size());
        // Each call fills its own slot, so the threads share no element and the order holds
        // whichever ends first.
        ForEachIndex(points.size(), [&](size_t i) { samples[i] = light_near(points[i], cell); });
        for (const light_sample_t& sample : samples) {
            // Splits the light in two: a sample of 100 adds 30 to the ambient light and leaves 70
            // to come from its direction.
            PutColour(lumps[LIGHT_GRID], lighting.ambient + sample.colour * 0.3);
            PutColour(lumps[LIGHT_GRID], sample.colour * 0.7);
            lumps[LIGHT_GRID].direction(sample.direction.unit());
        }
    }

    void put_visibility()
    {
        const std::vector<bytes_t> rows = FindVisibility(world);
        // The first row's length is given for all, since a row is found by multiplying its number
        // by that length.
        lumps[VISIBILITY].u32(rows.size()).u32(rows[0].size());
        for (const bytes_t& row : rows)
            lumps[VISIBILITY].append(row);
    }

    map_source_t map;
    // The caller's object, which must outlive the writer.
    const z3bsp_options_t& options;
    // Not const, as put_patch() adds the patches to its leaves.
    tree_t world;
    const lighting_t lighting;

    // Runs parallel to world.leaves.
    std::vector<std::vector<int>> leaf_brushes;
    std::vector<std::string> textures;
    plane_table_t planes;
    light_pages_t pages;
    std::vector<output_t> lumps = std::vector<output_t>(LUMP_COUNT);
};

} // namespace

bytes_t BuildZ3BSP(std::string_view source, const z3bsp_options_t& options)
{
    return z3bsp_writer_t(source, options).write();
}

} // namespace tools
