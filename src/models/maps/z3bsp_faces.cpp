// The faces of a Z3BSP map become surfaces: polygons and meshes as they are, patches tessellated.
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "models/collision/bih.h"
#include "models/hooks.h"
#include "models/maps/patch.h"
#include "models/maps/z3bsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numeric>

namespace {

// Turns the face records of a Z3BSP map into the model's surfaces, its draw mesh and the collision
// meshes of its curves. The records are read and checked, and patches get levels of detail that
// are then matched between neighbours. Array sizes follow from those levels, so allocation comes
// next, and a last pass fills the arrays face by face. Two running totals, used and
// collision_used, say where the next face writes, which ties that pass to one face after another.
// A refused face keeps its surface and a texture but gets no geometry.
cvar_t r_subdivisions_tolerance{
    0, "r_subdivisions_tolerance", "4",
    "maximum error tolerance on curve subdivision for rendering purposes (in other words, the curves will be given as "
    "many polygons as necessary to represent curves at this quality)"};
cvar_t r_subdivisions_mintess{0, "r_subdivisions_mintess", "0",
                              "minimum number of subdivisions (values above 0 will smooth curves that don't need it)"};
cvar_t r_subdivisions_maxtess{
    0, "r_subdivisions_maxtess", "1024",
    "maximum number of subdivisions (prevents curves beyond a certain detail level, limits smoothing)"};
// prepare_patch compares a patch's control points with the lower of this and the collision limit.
// With the defaults that is 4225, and the count must stay below it: 63x65 (4095) passes, 65x65
// (4225) does not.
cvar_t r_subdivisions_maxvertices{0, "r_subdivisions_maxvertices", "65536",
                                  "maximum vertices allowed per subdivided curve"};
cvar_t r_subdivisions_collision_tolerance{0, "r_subdivisions_collision_tolerance", "15",
                                          "maximum error tolerance on curve subdivision for collision purposes "
                                          "(usually a larger error tolerance than for rendering)"};
cvar_t r_subdivisions_collision_mintess{
    0, "r_subdivisions_collision_mintess", "0",
    "minimum number of subdivisions (values above 0 will smooth curves that don't need it)"};
cvar_t r_subdivisions_collision_maxtess{
    0, "r_subdivisions_collision_maxtess", "1024",
    "maximum number of subdivisions (prevents curves beyond a certain detail level, limits smoothing)"};
cvar_t r_subdivisions_collision_maxvertices{0, "r_subdivisions_collision_maxvertices", "4225",
                                            "maximum vertices allowed per subdivided curve"};
// Read once per patch while loading and stored with the surface, so a change takes effect at the
// next map load.
cvar_t mod_z3bsp_curves_collisions_stride{0, "mod_z3bsp_curves_collisions_stride", "16",
                                          "collisions against curves: optimize performance by doing a combined "
                                          "collision check for this triangle amount first (-1 avoids any box tests)"};
cvar_t mod_z3bsp_curves_stride{0, "mod_z3bsp_curves_stride", "16",
                               "particle effect collisions against curves: optimize performance by doing a combined "
                               "collision check for this triangle amount first (-1 avoids any box tests)"};

// Holds whatever the variables say: an r_subdivisions_maxtess of 5000 still gives no level above
// 1024.
constexpr int MAX_PATCH_LEVEL = 1024;
// 8388608 triangles, so the map's collision elements, three for each, number at most 25165824 and
// their indices fit an int.
constexpr size_t MAX_COLLISION_TRIANGLES = 1 << 23;
// What the tessellated curves of one map may take while the map loads: of the mesh, the collision meshes and what is
// made of them. Curves bent as a map's author bends them come to a few megabytes even in a large map, but every face
// may reuse one grid of control points at the highest level its tolerance asks for: a hundred kilobytes of faces
// would otherwise cost gigabytes.
constexpr size_t MAX_CURVE_BYTES = size_t{256} << 20;
// Of the mesh: position, s, t and normal, texture and lightmap coordinates, colour; elements of 32 and 16 bits. Of the
// shadow mesh made of the drawn triangles: the position, gathered and kept, with its hash link; the elements gathered
// and kept, the neighbours, and the edges sorted to find them (16 bytes each).
constexpr size_t DRAWN_VERTEX_BYTES =
    4 * sizeof(vec3_t) + 2 * sizeof(vec2_t) + sizeof(vec4_t) + 2 * sizeof(vec3_t) + sizeof(int);
// With 4-byte ints a triangle takes 3 * (4 + 2) = 18 bytes of elements and 3 * (12 + 16) = 84 for
// the shadow mesh, 102 in all. The 8192 triangles of a 65x65 grid thus cost 835584 bytes before
// any vertex is counted. An array newly kept per triangle belongs in this sum, or MAX_CURVE_BYTES
// stops bounding the memory.
constexpr size_t DRAWN_TRIANGLE_BYTES = 3 * (sizeof(int) + sizeof(uint16_t)) + 3 * (3 * sizeof(int) + 16);
// The surface's own collision elements and the map's; the vertices are shared. The collision hierarchy holds a leaf
// for each triangle, sorted from an item, and a node for every few leafs.
constexpr size_t COLLISION_VERTEX_BYTES = sizeof(vec3_t);
// The factor 2 is for the two copies of the elements that build_collision_mesh writes. In a tree
// whose nodes have BIH_WIDTH children, each node adds BIH_WIDTH - 1 ends, hence the share of a
// node per triangle.
constexpr size_t COLLISION_TRIANGLE_BYTES =
    2 * 3 * sizeof(int) + sizeof(bih_leaf_t) + sizeof(bih_item_t) + sizeof(bih_node_t) / (BIH_WIDTH - 1);

// Values as stored in the file. set_texture tests for a known type with the range from
// FACE_POLYGON to FACE_FLARE, so the values must stay contiguous with those two at the ends.
enum face_type_t { FACE_POLYGON = 1, FACE_PATCH, FACE_MESH, FACE_FLARE };

// One record of the lump plus what loading works out about it. The members up to lightmap stand in
// the order of the file, because ReadFace fills them by position.
struct face_t {
    // Index in the lump and also in model.surfaces.
    int number;
    int texture, effect, type;
    int first_vertex, vertex_count, first_element, element_count;
    int lightmap;
    std::array<uint32_t, 6> patch_key; // only patches with the same key can be neighbours
    // Its size comes from the file unchecked; the points and levels are set by prepare_patch, so
    // they mean something only once is_patch() is true.
    z3_patch_t patch;
    bool accepted = false;

    // False for a patch that was refused, which keeps its unset levels and points out of matching,
    // sizing and tessellation.
    bool is_patch() const { return accepted && type == FACE_PATCH; }
    // The key is compared as numbers: one that is not a number equals none.
    bool has_comparable_key() const
    {
        return std::none_of(patch_key.begin(), patch_key.end(),
                            [](uint32_t word) { return std::isnan(std::bit_cast<float>(word)); });
    }
};

struct mesh_size_t {
    size_t vertices = 0, triangles = 0;

    void operator+=(const mesh_size_t& other) { *this = {vertices + other.vertices, triangles + other.triangles}; }
};

mesh_size_t GridSize(const z3_patch_t& patch, patch_levels_t levels)
{
    // A grid of 5x3 points has 15 vertices and 4 * 2 cells of two triangles each, so 16 triangles.
    // The size_t factors come first so that the products are not computed as int.
    const patch_size_t grid = Z3Patch_TessellatedSize(patch.size, levels);
    return {static_cast<size_t>(grid[0]) * grid[1], size_t{2} * (grid[0] - 1) * (grid[1] - 1)};
}

// Both allocate and build_surface take their sizes from here, so that what is reserved is what
// gets filled. For patches it counts the triangles before thin ones are dropped, and it must be
// asked only after the levels are matched.
mesh_size_t DrawnSize(const face_t& face)
{
    if (face.is_patch())
        return GridSize(face.patch, face.patch.render_levels);
    // A face with vertices but no elements, or with fewer than three vertices, counts as empty in
    // both, so its vertices take no room in the mesh either.
    if (!face.accepted || face.vertex_count < 3 || face.element_count == 0)
        return {};
    return {static_cast<size_t>(face.vertex_count), static_cast<size_t>(face.element_count / 3)};
}

face_t ReadFace(byte_reader_t& in, int number)
{
    // Members of a braced list are initialised from left to right, so the eight reads happen in
    // file order. They cover 32 bytes; with 28 skipped, 24 of key, 12 skipped and 8 of patch size
    // the record comes to Z3_FACE_SIZE, 104.
    face_t face{number, in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), in.i32(), {}, {}};
    in.skip(28);
    // The key is kept as bits so that it can be ordered in a map even when a word is not a number.
    // Adding zero makes both zeros the same bits, and has_comparable_key drops the rest of the
    // cases where bits and numbers disagree.
    for (uint32_t& word : face.patch_key)
        word = std::bit_cast<uint32_t>(in.f32() + 0.0f); // -0 is 0
    in.skip(12);
    face.patch.size = {in.i32(), in.i32()};
    return face;
}

patch_levels_t ChooseLevels(const z3_patch_t& patch, const cvar_t& tolerance, const cvar_t& lowest,
                            const cvar_t& highest)
{
    // The variables clamp first and the fixed range last, so a negative or huge setting cannot
    // push a level out of 0 to MAX_PATCH_LEVEL. The two axes are chosen independently.
    const auto level = [&](int axis) {
        return Clamp(Clamp(Z3Patch_LevelForTolerance(patch, axis, tolerance.value), lowest.integer, highest.integer), 0,
                     MAX_PATCH_LEVEL);
    };
    return {level(0), level(1)};
}

// The points that matching may compare, over every sweep, before it gives up on the map. Patches spread over a map
// meet a few neighbours each; faces that all lie on one another would meet every other, as many times as the square
// of their number.
class match_budget_t {
public:
    explicit match_budget_t(const char* map) : map(map) {}

    void spend(size_t comparisons)
    {
        // Tested before the subtraction, because left is unsigned and would wrap round to a huge
        // budget.
        if (comparisons > left)
            Host_Error("Mod_Z3BSP_LoadFaces: the curves of %s lie on one another too often", map);
        left -= comparisons;
    }

private:
    static constexpr size_t MAX_MATCH_COMPARISONS = size_t{1} << 28;

    // Borrowed, not copied: the name must outlive the budget.
    const char* map;
    size_t left = MAX_MATCH_COMPARISONS;
};

// For each patch, the earlier ones in the list whose boxes overlap its own, in list order: no other can share an edge
// with it. The boxes are swept along x.
std::vector<std::vector<uint32_t>> OverlappingEarlier(std::span<z3_patch_t* const> patches, match_budget_t& budget)
{
    std::vector<box_t> boxes(patches.size());
    std::transform(patches.begin(), patches.end(), boxes.begin(),
                   [](const z3_patch_t* patch) { return Z3Patch_MatchBounds(*patch); });
    // Indices are sorted rather than the boxes, so that each entry still tells the patch's place
    // in the list.
    std::vector<uint32_t> by_x(patches.size());
    std::iota(by_x.begin(), by_x.end(), 0);
    std::stable_sort(by_x.begin(), by_x.end(),
                     [&](uint32_t a, uint32_t b) { return boxes[a].mins.x < boxes[b].mins.x; });

    std::vector<std::vector<uint32_t>> earlier(patches.size());
    for (size_t k = 0; k < by_x.size(); k++) {
        const box_t& box = boxes[by_x[k]];
        // Boxes further on begin at a larger x still, so the first one that begins past this box's
        // end finishes the search. With x ranges 0 to 10, 5 to 15 and 12 to 20, the first box is
        // tested against the second only, and the second against the third.
        for (size_t m = k + 1; m < by_x.size() && boxes[by_x[m]].mins.x <= box.maxs.x; m++) {
            // Charged for box tests that fail as well, since many boxes sharing an x range cost
            // time even when they are apart in y or z.
            budget.spend(1);
            if (box.overlaps(boxes[by_x[m]])) {
                // The sweep meets a pair in order of x; this puts it back in list order, so that
                // the pair is filed under the later patch. A pair is met once, as m starts past k.
                const auto [first, second] = std::minmax(by_x[k], by_x[m]);
                // Paid ahead for the first sweep, so that the lists too stay within the budget.
                budget.spend(Z3Patch_MatchCost(*patches[first], *patches[second]));
                earlier[second].push_back(first);
            }
        }
    }
    // Entries arrived in order of x, while MatchPatchLevels is to visit them in list order.
    for (std::vector<uint32_t>& list : earlier)
        std::sort(list.begin(), list.end());
    return earlier;
}

// Runs between the choice of levels and allocate: the array sizes are computed from the levels
// this may change.
void MatchPatchLevels(std::span<face_t> faces, const char* map)
{
    // Holds pointers into faces, which therefore must not grow or move until matching is done.
    // Keys are visited in sorted order, so the same map gives the same result on every load.
    std::map<std::array<uint32_t, 6>, std::vector<z3_patch_t*>> groups;
    for (face_t& face : faces) {
        if (face.is_patch() && face.has_comparable_key())
            groups[face.patch_key].push_back(&face.patch);
    }
    // One budget for the whole map, so splitting the patches over many keys does not buy more
    // comparisons.
    match_budget_t budget(map);
    for (const auto& [key, patches] : groups) {
        const std::vector<std::vector<uint32_t>> earlier = OverlappingEarlier(patches, budget);
        // The exchange clears the flag before a sweep, so there is at least one, and another
        // follows whenever a match raised something. This is needed because a patch raised by a
        // later neighbour may no longer agree with one it was matched to before: in a row of
        // three, a change that starts at the last pair reaches the first patch a sweep later.
        for (bool raised = true; std::exchange(raised, false);) {
            for (size_t i = 0; i < patches.size(); i++) {
                for (const uint32_t j : earlier[i]) {
                    budget.spend(Z3Patch_MatchCost(*patches[j], *patches[i]));
                    raised |= Z3Patch_MatchEdgeLevels(*patches[j], *patches[i]);
                }
            }
        }
    }
}

// Box number i bounds the triangles from i * stride on. The elements index the given vertices from
// their start, so drawn curves pass the whole mesh's vertices and collision curves just their own.
std::span<box_t> Mod_Z3BSP_BuildTriangleBoxes(mem_pool_t* pool, std::span<const vec3_t> vertices,
                                              std::span<const int> elements, int stride)
{
    // No boxes at all is the meaning of a stride like -1; this also keeps the division below from
    // being by zero.
    if (stride < 1)
        return {};
    const size_t elements_per_box = size_t{3} * stride;
    // Rounded up, so the last box may cover fewer triangles. At a stride of 16 a box takes 48
    // elements; 100 triangles are 300 elements, giving (300 + 47) / 48 = 7 boxes, the last with 4
    // triangles.
    const std::span<box_t> boxes =
        Mem_AllocArray<box_t>(pool, (elements.size() + elements_per_box - 1) / elements_per_box);
    // An inverted box holds nothing, so the first point added sets both corners. A box left at
    // zero would stretch to the origin.
    std::fill(boxes.begin(), boxes.end(), box_t::inverted());
    for (size_t i = 0; i < elements.size(); i++)
        boxes[i / elements_per_box].add(vertices[elements[i]]);
    return boxes;
}

class face_loader_t {
public:
    face_loader_t(model_t& model, const z3_geometry_t& geometry, std::span<const z3_lightmap_t> lightmaps)
        : model(model), mesh(model.mesh), geometry(geometry), lightmaps(lightmaps)
    {
    }

    void load(std::span<face_t> faces)
    {
        // Comes before the checks, which already write textures, effects and lightmaps into the
        // surfaces. Refused faces get one too, so that face numbers and surface indices stay the
        // same.
        model.surfaces = Mem_AllocArray<model_surface_t>(model.pool, faces.size());
        // set_material goes first because the messages of check_geometry name the surface's
        // texture.
        for (face_t& face : faces)
            face.accepted = set_material(face) && check_geometry(face);
        MatchPatchLevels(faces, model.name.c_str());
        allocate(faces);

        for (const face_t& face : faces)
            build_surface(face);
        // Patches have lost their degenerate triangles.
        mesh.triangle_count = static_cast<int>(used.triangles);
        // The arrays were allocated for the triangles before dropping; the kept ones were packed
        // to the front, so the tail is cut off. The vertices need no cut, as those of dropped
        // triangles stay.
        mesh.elements32 = mesh.elements32.first(3 * used.triangles);
        // The 16-bit array may be shorter than the other, and taking more than it holds would run
        // past its end.
        mesh.elements16 = mesh.elements16.first(std::min(mesh.elements16.size(), mesh.elements32.size()));
        model.brush.bih_collision_elements = model.brush.bih_collision_elements.first(3 * collision_used.triangles);

        // Needs the final triangles, so it follows the trimming, as does filling the short
        // elements.
        Mod_BuildTangents(0, mesh.vertex_count, mesh.vertex3f, mesh.texcoord2f, mesh.normal3f, mesh.elements32,
                          mesh.svector3f, mesh.tvector3f, true);
        Mod_FillShortElements(mesh);
    }

private:
    model_surface_t& surface_of(const face_t& face) const { return model.surfaces[face.number]; }

    // How messages about a face begin.
    std::string about(const face_t& face) const
    {
        return COM_Format("Mod_Z3BSP_LoadFaces: face #%i (texture \"%s\")", face.number,
                          surface_of(face).texture->name.c_str());
    }

    // A face of an unknown type or texture is hidden; the others take their effect and lightmap as well.
    bool set_material(const face_t& face)
    {
        if (!set_texture(face))
            return false;
        set_effect(face);
        set_lightmap(face);
        return true;
    }

    bool set_texture(const face_t& face)
    {
        model_surface_t& surface = surface_of(face);
        // The hidden texture lies just past the real ones, so its index is their number.
        // model.textures.size() would not do, since it grows by one below after the first bad
        // face: with 10 textures, index 10 must be refused for later faces too.
        const int texture_count = model.texture_index(geometry.hidden_texture);
        const bool known_type = face.type >= FACE_POLYGON && face.type <= FACE_FLARE;
        if (known_type && face.texture >= 0 && face.texture < texture_count) {
            surface.texture = &model.textures[face.texture];
            return true;
        }
        if (!known_type) {
            if (faults.unknown_type.print_next())
                Con_DevPrintf("Mod_Z3BSP_LoadFaces: face #%i: unknown face type %i\n", face.number, face.type);
        } else if (faults.texture.print_next()) {
            Con_DevPrintf("Mod_Z3BSP_LoadFaces: face #%i: invalid textureindex %i (%i textures)\n", face.number,
                          face.texture, texture_count);
        }
        // Extends the span over the hidden texture, now that a surface uses it. Doing so again for
        // another face changes nothing.
        model.textures = {model.textures.data(), geometry.hidden_texture + 1};
        surface.texture = geometry.hidden_texture;
        return false;
    }

    void set_effect(const face_t& face)
    {
        const std::span<z3_effect_t> effects = model.brush.effects;
        // An index of -1 means no effect and passes silently. Other bad indices leave the surface
        // without one too, but do not get the face refused.
        if (IsValidIndex(face.effect, effects))
            surface_of(face).effect = &effects[face.effect];
        else if (face.effect != -1 && developer_extra && faults.effect.print_next())
            Con_DevPrintf("%s: invalid effectindex %i (%i effects)\n", about(face).c_str(), face.effect,
                          static_cast<int>(effects.size()));
    }

    void set_lightmap(const face_t& face)
    {
        model_surface_t& surface = surface_of(face);
        if (IsValidIndex(face.lightmap, lightmaps)) {
            surface.lightmap_texture = lightmaps[face.lightmap].texture;
            surface.deluxemap_texture = lightmaps[face.lightmap].deluxemap;
        } else if (face.lightmap >= 0 && !lightmaps.empty() && faults.lightmap.print_next()) {
            Con_Printf("%s: invalid lightmapindex %i (%i lightmaps)\n", about(face).c_str(), face.lightmap,
                       static_cast<int>(lightmaps.size()));
        }
        // Also covers lightmaps that came without a deluxemap, so a surface leaves here with the
        // blank texture rather than none.
        if (!surface.deluxemap_texture)
            surface.deluxemap_texture = model_hooks.blankbump_texture();
    }

    bool check_geometry(face_t& face)
    {
        // The order matters: the ranges are proven before prepare_patch takes a view of the
        // positions. A patch has to pass the element test as well, although its triangles are made
        // from its grid and not from the file's elements.
        if (face.element_count % 3 != 0) {
            if (faults.element_count.print_next())
                Con_Printf("%s: numelements %i is not a multiple of 3\n", about(face).c_str(), face.element_count);
        } else if (!Mod_IsValidRange(face.first_vertex, face.vertex_count, geometry.positions.size())) {
            if (faults.vertex_range.print_next())
                Con_Printf("%s: invalid vertex range %i : %i (%i vertices)\n", about(face).c_str(), face.first_vertex,
                           Mod_RangeEnd(face.first_vertex, face.vertex_count),
                           static_cast<int>(geometry.positions.size()));
        } else if (!Mod_IsValidRange(face.first_element, face.element_count, geometry.elements.size())) {
            if (faults.element_range.print_next())
                Con_Printf("%s: invalid element range %i : %i (%i elements)\n", about(face).c_str(), face.first_element,
                           Mod_RangeEnd(face.first_element, face.element_count),
                           static_cast<int>(geometry.elements.size()));
        } else if (face.type != FACE_FLARE) {
            return face.type != FACE_PATCH || prepare_patch(face);
        } else if (developer_extra && faults.flare.print_next()) {
            Con_DevPrintf("%s: Z3FACETYPE_FLARE not supported (yet)\n", about(face).c_str());
        }
        return false;
    }

    bool prepare_patch(face_t& face)
    {
        z3_patch_t& patch = face.patch;
        const int width = patch.size[0], height = patch.size[1];
        // Curve pieces of three points share their end points, so a side has an odd number of
        // points, at least 3. The product is taken in 64 bits because sizes straight from the
        // file, such as 65537x65537, overflow an int.
        if (width < 3 || height < 3 || width % 2 == 0 || height % 2 == 0 ||
            int64_t{width} * height != face.vertex_count ||
            face.vertex_count >=
                std::min(r_subdivisions_maxvertices.integer, r_subdivisions_collision_maxvertices.integer)) {
            if (faults.patch_size.print_next())
                Con_Printf("%s: invalid patchsize %ix%i\n", about(face).c_str(), width, height);
            return false;
        }
        // A view, not a copy, set before the levels are chosen from the patch.
        // build_collision_mesh reads it again, so the geometry must stay in place until the load
        // is over.
        patch.points = std::span(geometry.positions).subspan(face.first_vertex, face.vertex_count);
        patch.render_levels =
            ChooseLevels(patch, r_subdivisions_tolerance, r_subdivisions_mintess, r_subdivisions_maxtess);
        patch.collision_levels = ChooseLevels(patch, r_subdivisions_collision_tolerance,
                                              r_subdivisions_collision_mintess, r_subdivisions_collision_maxtess);
        return true;
    }

    void allocate(std::span<const face_t> faces)
    {
        mesh_size_t drawn, flat, collision;
        // Kept apart from the totals of flat faces, which are limited by the size of the file's
        // own arrays instead.
        size_t curve_bytes = 0; // refused as soon as it passes the limit, so no sum overflows
        for (const face_t& face : faces) {
            const mesh_size_t shown = DrawnSize(face);
            drawn += shown;
            if (!face.is_patch()) {
                flat += shown;
                continue;
            }
            const mesh_size_t hit = GridSize(face.patch, face.patch.collision_levels);
            collision += hit;
            curve_bytes += shown.vertices * DRAWN_VERTEX_BYTES + shown.triangles * DRAWN_TRIANGLE_BYTES +
                           hit.vertices * COLLISION_VERTEX_BYTES + hit.triangles * COLLISION_TRIANGLE_BYTES;
            if (curve_bytes > MAX_CURVE_BYTES)
                Host_Error("Mod_Z3BSP_LoadFaces: the curves of %s would take more than %zu MB", model.name.c_str(),
                           MAX_CURVE_BYTES >> 20);
        }
        // A compiler gives each flat face vertices and elements of its own. Faces of a hundred bytes that all drew the
        // same long run of them would make a mesh of gigabytes.
        if (flat.vertices > geometry.positions.size() || 3 * flat.triangles > geometry.elements.size())
            Host_Error(
                "Mod_Z3BSP_LoadFaces: the faces of %s draw %zu vertices and %zu elements, more than its %zu and %zu",
                model.name.c_str(), flat.vertices, 3 * flat.triangles, geometry.positions.size(),
                geometry.elements.size());
        if (collision.triangles > MAX_COLLISION_TRIANGLES)
            Host_Error("Mod_Z3BSP_LoadFaces: the curves of %s have too many triangles", model.name.c_str());
        // Assigns through the reference, so the arrays become those of model.mesh.
        mesh = Mod_AllocMeshArrays(model.pool, drawn.vertices, drawn.triangles,
                                   {.lightmap_texcoords = true, .vertex_colors = true});
        model.brush.bih_collision_vertices = Mem_AllocArray<vec3_t>(model.pool, collision.vertices);
        model.brush.bih_collision_elements = Mem_AllocArray<int>(model.pool, 3 * collision.triangles);
    }

    // Called once for each vertex array with the same grid and levels, so that vertex number n
    // means the same point in all. The range was checked against the positions only: the other
    // sources must be as long.
    template <typename T>
    void fill_vertices(const face_t& face, std::span<T> array, const std::vector<T>& source) const
    {
        const std::span<const T> in = std::span(source).subspan(face.first_vertex, face.vertex_count);
        if (face.is_patch())
            Z3Patch_Tessellate(array.subspan(used.vertices), in, face.patch.size, face.patch.render_levels);
        else
            std::copy(in.begin(), in.end(), array.begin() + used.vertices);
    }

    void build_surface(const face_t& face)
    {
        // Fills the vertices before the triangles, since dropping thin triangles looks at the
        // positions, and moves the totals on at the very end, since the helpers write at the old
        // ones.
        model_surface_t& surface = surface_of(face);
        if (const mesh_size_t size = DrawnSize(face); size.vertices > 0) {
            surface.first_vertex = static_cast<int>(used.vertices);
            surface.vertex_count = static_cast<int>(size.vertices);
            surface.first_triangle = static_cast<int>(used.triangles);
            surface.triangle_count = static_cast<int>(size.triangles);
            fill_vertices(face, mesh.vertex3f, geometry.positions);
            fill_vertices(face, mesh.normal3f, geometry.normals);
            fill_vertices(face, mesh.texcoord2f, geometry.texcoords);
            fill_vertices(face, mesh.lightmap_texcoord2f, geometry.lightmap_texcoords);
            fill_vertices(face, mesh.lightmap_color4f, geometry.colors);
            if (face.is_patch())
                triangulate_patch(face);
            else
                copy_elements(face);
            // set_lightmap sets this texture only for an index within lightmaps, so the lookup
            // needs no check of its own.
            if (surface.lightmap_texture)
                move_into_lightmap(surface, lightmaps[face.lightmap]);
            // A curve's collision points, tessellated at a level of their own, may stand beyond the drawn ones.
            box_t bounds = Math_BoxFromPoints(surface.vertices(mesh));
            for (const vec3_t& point : surface.collision_vertices)
                bounds.add(point);
            surface.bounds = bounds.expanded(1);
            // The triangle count is read back from the surface because triangulate_patch lowers
            // it. If 4 of 32 triangles were dropped, the total rises by 28 and the next face
            // writes over the 4 left behind.
            used += {size.vertices, static_cast<size_t>(surface.triangle_count)};
        }
        // Faces refused earlier arrive here empty and are counted again; a patch whose triangles
        // were all dropped has vertices but is counted below.
        if (surface.vertex_count == 0 && faults.no_vertices.print_next())
            Con_Printf("Mod_Z3BSP_LoadFaces: surface %d has no vertices, ignoring\n", face.number);
        if (surface.triangle_count == 0 && faults.no_triangles.print_next())
            Con_Printf("Mod_Z3BSP_LoadFaces: surface %d has no triangles, ignoring\n", face.number);
    }

    void copy_elements(const face_t& face)
    {
        const model_surface_t& surface = surface_of(face);
        const std::span<const int> in = std::span(geometry.elements).subspan(face.first_element, face.element_count);
        const auto is_invalid = [&](int element) { return element >= face.vertex_count; };
        // Elements count from the face's first vertex in the file and are moved to its place in
        // the mesh. One at or past vertex_count becomes the first vertex: with first_vertex 100
        // and 4 vertices, 0 2 7 turns into 100 102 100, a triangle without area.
        std::transform(in.begin(), in.end(), surface.elements(mesh).begin(),
                       [&](int element) { return surface.first_vertex + (is_invalid(element) ? 0 : element); });

        const int invalid = static_cast<int>(std::count_if(in.begin(), in.end(), is_invalid));
        if (invalid > 0 && faults.elements.print_next()) {
            Con_Printf("Mod_Z3BSP_LoadFaces: Warning: face #%i has %i invalid elements, type = %i, texture->name = "
                       "\"%s\", texture->surfaceflags = %i, firstvertex = %i, numvertices = %i, firstelement = %i, "
                       "numelements = %i, elements list:\n",
                       face.number, invalid, face.type, surface.texture->name.c_str(), surface.texture->surfaceflags,
                       face.first_vertex, face.vertex_count, face.first_element, face.element_count);
            std::string list;
            for (int element : in)
                list.append(" ").append(std::to_string(element));
            Con_Print(list.append("\n"));
        }
    }

    void triangulate_patch(const face_t& face)
    {
        model_surface_t& surface = surface_of(face);
        const z3_patch_t& patch = face.patch;
        // Remembered for the messages, as the count is replaced when thin triangles go.
        const int all = surface.triangle_count;
        Z3Patch_TriangleElements(surface.elements(mesh), Z3Patch_TessellatedSize(patch.size, patch.render_levels),
                                 surface.first_vertex);
        surface.triangle_count = Mod_DropThinTriangles(surface.elements(mesh), mesh.vertex3f);
        surface.render_stride = mod_z3bsp_curves_stride.integer;
        // Built after the dropping, so that the boxes group the triangles that remain. The
        // elements already count from the start of the mesh, hence all its vertices.
        surface.render_boxes =
            Mod_Z3BSP_BuildTriangleBoxes(model.pool, mesh.vertex3f, surface.elements(mesh), surface.render_stride);
        build_collision_mesh(surface, patch);
        if (!developer_extra)
            return;

        const int width = patch.size[0], height = patch.size[1], dropped = all - surface.triangle_count;
        if (dropped > 0)
            Con_DevPrintf("Mod_Z3BSP_LoadFaces: %ix%i curve subdivided to %i vertices / %i triangles, %i degenerate "
                          "triangles removed (leaving %i)\n",
                          width, height, surface.vertex_count, all, dropped, surface.triangle_count);
        else
            Con_DevPrintf("Mod_Z3BSP_LoadFaces: %ix%i curve subdivided to %i vertices / %i triangles\n", width, height,
                          surface.vertex_count, all);
        const int all_collision = static_cast<int>(GridSize(patch, patch.collision_levels).triangles);
        Con_DevPrintf("Mod_Z3BSP_LoadFaces: %ix%i curve became %i:%i vertices / %i:%i triangles (%i:%i degenerate)\n",
                      width, height, surface.vertex_count, static_cast<int>(surface.collision_vertices.size()), all,
                      all_collision, dropped, all_collision - surface.collision_triangle_count());
    }

    // The surface's vertices are its share of the map's; the elements are kept once for each way of counting.
    void build_collision_mesh(model_surface_t& surface, const z3_patch_t& patch)
    {
        const mesh_size_t size = GridSize(patch, patch.collision_levels);
        const std::span<vec3_t> vertices =
            model.brush.bih_collision_vertices.subspan(collision_used.vertices, size.vertices);
        // Made anew from the control points at the collision levels; it does not reuse the drawn
        // vertices.
        Z3Patch_Tessellate(vertices, patch.points, patch.size, patch.collision_levels);
        // Comes before thin triangles are dropped, because snapping can itself flatten a triangle.
        Mod_SnapToGrid(vertices, 1);
        std::span<int> elements = Mem_AllocArray<int>(model.pool, 3 * size.triangles);
        Z3Patch_TriangleElements(elements, Z3Patch_TessellatedSize(patch.size, patch.collision_levels), 0);
        // Only the kept part is handed on; the rest of the allocation stays unused in the pool.
        elements = elements.first(size_t{3} * Mod_DropThinTriangles(elements, vertices));

        surface.collision_vertices = vertices;
        surface.collision_elements = elements;
        surface.collision_stride = mod_z3bsp_curves_collisions_stride.integer;
        surface.collision_boxes =
            Mod_Z3BSP_BuildTriangleBoxes(model.pool, vertices, elements, surface.collision_stride);
        surface.bih_first_collision_triangle = static_cast<int>(collision_used.triangles);
        // The surface's elements count from its own first vertex, the map's from the start of the
        // shared array. With 200 collision vertices before this patch, element 3 is stored there
        // as 203.
        std::transform(elements.begin(), elements.end(),
                       model.brush.bih_collision_elements.begin() + 3 * collision_used.triangles,
                       [&](int element) { return element + static_cast<int>(collision_used.vertices); });
        collision_used += {size.vertices, elements.size() / 3};
    }

    void move_into_lightmap(const model_surface_t& surface, const z3_lightmap_t& lightmap) const
    {
        // Maps coordinates within the face's own lightmap to its part of the merged texture. With
        // origin (0.5, 0) and scale (0.25, 0.25), (0.4, 0.8) becomes (0.6, 0.2). It must run once
        // per surface, as a second run would shrink and move them again.
        for (vec2_t& st : mesh.lightmap_texcoord2f.subspan(surface.first_vertex, surface.vertex_count))
            st = lightmap.origin + vec2_t{st.x * lightmap.scale.x, st.y * lightmap.scale.y};
    }

    model_t& model;
    // Refers to model.mesh, so whatever is written here is already in the model.
    mesh_t& mesh;
    const z3_geometry_t& geometry;
    std::span<const z3_lightmap_t> lightmaps;
    mesh_size_t used, collision_used; // so far, of the mesh and of the map's collision mesh

    // Each kind of faulty face is printed for the first few faces that have it, then counted.
    struct {
        repeated_fault_t unknown_type{"faces have unknown types"}, texture{"faces have invalid texture indices"},
            effect{"faces have invalid effect indices"}, lightmap{"faces have invalid lightmap indices"},
            element_count{"faces have element counts that are not a multiple of 3"},
            vertex_range{"faces have invalid vertex ranges"}, element_range{"faces have invalid element ranges"},
            flare{"flare faces are not supported"}, patch_size{"patches have invalid sizes"},
            no_vertices{"surfaces have no vertices"}, no_triangles{"surfaces have no triangles"},
            elements{"faces have invalid elements"};
    } faults;
};

} // namespace

// Names every variable defined at the top; a new one has to be added here as well.
void Mod_Z3BSP_RegisterPatchVariables()
{
    Cvar_RegisterVariables(
        {&r_subdivisions_tolerance, &r_subdivisions_mintess, &r_subdivisions_maxtess, &r_subdivisions_maxvertices,
         &r_subdivisions_collision_tolerance, &r_subdivisions_collision_mintess, &r_subdivisions_collision_maxtess,
         &r_subdivisions_collision_maxvertices, &mod_z3bsp_curves_collisions_stride, &mod_z3bsp_curves_stride});
}

void Mod_Z3BSP_LoadFaces(model_t& model, bytes_t lump, const z3_geometry_t& geometry,
                         std::span<const z3_lightmap_t> lightmaps)
{
    // The reader moves on with each record, so the faces must be read in order for their numbers
    // to be right.
    auto [in, count] = Mod_OpenLump(model, lump, Z3_FACE_SIZE);
    std::vector<face_t> faces;
    faces.reserve(count);
    for (int i = 0; i < count; i++)
        faces.push_back(ReadFace(in, i));
    // The loader lives for this statement only. It takes the faces as a span and changes them, and
    // the vector is not touched again until it is done.
    face_loader_t(model, geometry, lightmaps).load(faces);
}
