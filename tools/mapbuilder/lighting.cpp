/*
 * Works out how much light, and from where, falls on faces and on points in space. The constructor
 * gathers the lamps, meshes of the patches that cast shadows, and boxes of the sky faces on each
 * tree node. light_faces then takes each face through light_face, which lays out a grid of
 * samples, and light_points, which adds ambient light and each lamp's share from shine into one
 * layer per style. Shadows come from trace, which walks the tree, together with patch_fraction,
 * which tests the patch meshes. The Put functions turn results into bytes.
 */
#include "mapbuilder/lighting.h"

#include <atomic>
#include <tuple>

#include "mapbuilder/parallel.h"
#include "mapbuilder/patches.h"

namespace tools {
namespace {

// Atomic because the work that light_faces hands to ForEachIndex adds to it. It runs on over all
// calls and is not reset.
std::atomic<size_t> faces_lit = 0;

constexpr double SURFACE_GAP = 0.5;
constexpr double LAMP_RADIUS = 4, SUN_RADIUS = 0.012; // they soften the shadows
constexpr double CORNER_SHADE_RANGE = 56;

// A patch's triangles are at most this many units across, which keeps a curve of a radius of 100 units or more within
// a fifth of a unit of them; their samples stand a unit in front of it.
constexpr double PATCH_STEP = 12;
constexpr int MOST_PATCH_STEPS = 64, PATCH_BLOCK = 8; // steps along an axis; of a block, each way
// A ray meets no patch this close to its start, which is near the patch of its own sample, or a face that a patch
// stands on.
constexpr double PATCH_CLEARANCE = 0.25;
// The fraction of a segment that meets no patch: beyond its end.
constexpr double NO_CROSSING = 2;

// Lamps are tested at the corners of a tetrahedron.
constexpr xyz_t SPREAD[4] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, -1}, {-1, 1, -1}};

// Ranks the layers by brightness in light_points.
double Total(const light_layer_t& layer)
{
    double total = 0;
    for (const light_sample_t& sample : layer.samples)
        total += sample.colour.largest();
    return total;
}

// Gives the point itself if it is more than SURFACE_GAP inside every edge, or else a spot just
// inside the nearest part of the outline.
xyz_t NearestInside(const face_t& face, const xyz_t& point)
{
    xyz_t nearest;
    double distance = 1e30;
    bool inside = true;
    for (size_t i = 0; i < face.polygon.size(); i++) {
        const xyz_t from = face.polygon[i], edge = face.polygon[(i + 1) % face.polygon.size()] - from;
        // With corners clockwise from the front, normal x edge points out of the face, so inside
        // is negative.
        inside = inside && face.plane.normal.cross(edge).unit().dot(point - from) < -SURFACE_GAP;
        // The tiny addend keeps an edge of no length from dividing by zero.
        const xyz_t on_edge = from + edge * std::clamp(edge.dot(point - from) / (edge.dot(edge) + 1e-9), 0.0, 1.0);
        if (const double away = (on_edge - point).dot(on_edge - point); away < distance) {
            nearest = on_edge;
            distance = away;
        }
    }
    if (inside)
        return point;
    // One unit in from the outline toward the centre, or the centre itself if that is nearer, so
    // that a small face is not overshot.
    const xyz_t inward = Centre(face.polygon) - nearest;
    return nearest + inward * std::min(1.0, 1 / (inward.length() + 1e-9));
}

// The samples that cover a face along one texture axis, as a reader of the file's floats will count them.
std::pair<int, int> SampleRange(const polygon_t& polygon, const map_plane_t& axis)
{
    // The sums are done in float on purpose: in double, a corner close to a sample could round the
    // other way and give a count that the reader does not share.
    float low = 1e30f, high = -1e30f;
    for (const xyz_t& p : polygon) {
        const xyz_t& n = axis.normal;
        const float texel =
            float(p.x) * float(n.x) + float(p.y) * float(n.y) + float(p.z) * float(n.z) - float(axis.dist);
        low = std::min(low, texel);
        high = std::max(high, texel);
    }
    // Both ends are rounded outward and both count. A face from 2.3 to 5.1 samples gets first 2,
    // last 6, and so 5 samples.
    const int first = int(std::floor(low / TEXELS_PER_SAMPLE));
    return {first, int(std::ceil(high / TEXELS_PER_SAMPLE)) - first + 1};
}

// How many triangles' steps a patch takes along u (or v): enough for its longest row (or column).
int PatchSteps(const patch_t& patch, bool along_u)
{
    // The curve is measured as 32 chords along both borders and the middle.
    constexpr int MEASURE = 32;
    double longest = 0;
    for (const double across : {0.0, 0.5, 1.0}) {
        double length = 0;
        for (int i = 0; i < MEASURE; i++) {
            const double a = double(i) / MEASURE, b = double(i + 1) / MEASURE;
            length += along_u ? (PatchPoint(patch, b, across) - PatchPoint(patch, a, across)).length()
                              : (PatchPoint(patch, across, b) - PatchPoint(patch, across, a)).length();
        }
        longest = std::max(longest, length);
    }
    // A longest row of 100 units takes 9 steps. Past 64 * 12 = 768 units the cap holds and the
    // steps grow longer instead.
    return std::clamp(int(std::ceil(longest / PATCH_STEP)), 2, MOST_PATCH_STEPS);
}

// Whether the segment from `from` to `to` passes through the box.
bool SegmentMeetsBox(const xyz_t& from, const xyz_t& to, const extent_t& box)
{
    // The part of the segment that is between the box's two planes on every axis so far. From 0 to
    // 10 past a box at 4..6 it is 0.4..0.6 on that axis; once the ends pass each other, there is
    // no common part.
    double enter = 0, leave = 1;
    for (int axis = 0; axis < 3; axis++) {
        const double step = to[axis] - from[axis];
        // Level with this axis, the segment would divide by zero; it is between the planes all
        // along or not at all.
        if (step == 0) {
            if (from[axis] < box.mins[axis] || from[axis] > box.maxs[axis])
                return false;
            continue;
        }
        const double a = (box.mins[axis] - from[axis]) / step, b = (box.maxs[axis] - from[axis]) / step;
        enter = std::max(enter, std::min(a, b));
        leave = std::min(leave, std::max(a, b));
        if (enter > leave)
            return false;
    }
    return true;
}

// How far along the segment it crosses the triangle, from either side: 0..1, or else above 1.
double CrossingFraction(const xyz_t& from, const xyz_t& to, const std::array<xyz_t, 3>& triangle)
{
    const xyz_t step = to - from, edge1 = triangle[1] - triangle[0], edge2 = triangle[2] - triangle[0];
    const xyz_t across = step.cross(edge2);
    const double determinant = edge1.dot(across);
    if (std::abs(determinant) < 1e-12) // the segment runs along the triangle's plane
        return NO_CROSSING;
    const xyz_t offset = from - triangle[0];
    // u and v are the crossing's shares of the two edges; the point is in the triangle when
    // neither is negative and their sum is at most 1. Dividing by the signed determinant makes
    // both sides of the triangle count.
    const double u = offset.dot(across) / determinant;
    const xyz_t up = offset.cross(edge1);
    const double v = step.dot(up) / determinant;
    if (u < 0 || v < 0 || u + v > 1)
        return NO_CROSSING;
    const double fraction = edge2.dot(up) / determinant;
    // A crossing behind the start counts as none. One beyond the end keeps its fraction above 1,
    // so callers compare with 1 rather than with NO_CROSSING.
    return fraction >= 0 ? fraction : NO_CROSSING;
}

// Whether a step from the open point `from` to the closed point `to` goes through sky: a sky brush, or a side
// painted with sky of the carving that holds `from`.
bool StepsIntoSky(const brush_columns_t& world, const xyz_t& from, const xyz_t& to)
{
    if (world.contents_at(to) == contents_t::sky)
        return true;
    if (const map_brush_t* brush = world.holding(from))
        for (size_t i = 0; i < brush->shape.sides.size() && i < brush->paints.size(); i++)
            if (brush->shape.sides[i].plane.height(to) > 0 &&
                ContentsOfTexture(brush->paints[i].texture) == contents_t::sky)
                return true;
    return false;
}

} // namespace

// Far out toward the sun from the middle of the open space that sees the sky toward it, so that its rays cross the
// map nearly as parallel as the sun's.
std::optional<xyz_t> SunLampOrigin(const volume_t& volume, const xyz_t& toward_sun)
{
    constexpr double GRID = 128, STEP = 16;
    constexpr double MAP_SIZES_AWAY = 8; // its rays through the map then part by an eighth of a radian at most
    const extent_t extent = volume.extent();
    const brush_columns_t world(volume);
    xyz_t middle;
    int sunlit = 0;
    for (double x = extent.mins.x + GRID / 2; x < extent.maxs.x; x += GRID)
        for (double y = extent.mins.y + GRID / 2; y < extent.maxs.y; y += GRID)
            for (double z = extent.mins.z + GRID / 2; z < extent.maxs.z; z += GRID) {
                const xyz_t start = {x, y, z};
                xyz_t at = start, next = at + toward_sun * STEP;
                // Only open grid points count. Each walks toward the sun until the next step would
                // leave the open space or the extent, and `at` keeps the last open point.
                // `toward_sun` must be of unit length for the steps to be 16 units.
                if (world.contents_at(at) != contents_t::empty)
                    continue;
                for (; extent.touches({next, next}) && world.contents_at(next) == contents_t::empty;
                     next += toward_sun * STEP)
                    at = next;
                if (StepsIntoSky(world, at, next)) {
                    // It is the starting point that is averaged, not the place where the sky was
                    // met, so the middle is that of the sunlit space.
                    middle += start;
                    sunlit++;
                }
            }
    // With no sunlit point there is no middle to take, and shine falls back on the plain direction
    // of the sun.
    if (sunlit == 0)
        return {};
    return middle / double(sunlit) + toward_sun * (extent.size().length() * MAP_SIZES_AWAY);
}

xyz_t LampColour(const keys_t& lamp)
{
    return lamp.vector("_color", {1, 1, 1}) * (2 * LIGHT_MAP_UNIT * lamp.number("_power", 1));
}

double LampFalloff(double distance)
{
    constexpr double LINEAR_SCALE = 2, DIVIDE_BIAS = 1;
    // `distance` is a fraction of the lamp's range. Written this way round, the test also gives 0
    // for a distance that is not a number.
    if (!(distance < 1))
        return 0;
    // Full brightness holds up to about 0.41 of the range, where the clamp lets go; at 0.5 it is 1
    // / 1.25 = 0.8, and it reaches 0 at the full range.
    return std::clamp((1 - distance) * LINEAR_SCALE / (distance * distance + DIVIDE_BIAS), 0.0, 1.0);
}

void light_sample_t::add(const xyz_t& more, const xyz_t& toward)
{
    colour += more;
    // Each direction weighs as much as the light that comes from it, so the sum leans toward the
    // brightest source. It is not of unit length.
    direction += toward * more.largest();
}

lighting_t::lighting_t(const map_source_t& map, const tree_t& world, bool styles,
                       const std::set<std::string>& shadowless)
    : ambient(map.entities[0].vector("ambient")), world(world)
{
    // The first entity holds the settings for the whole map, and the first model is the one
    // searched for sunlit space, so both must exist.
    if (const xyz_t sunlight = map.entities[0].vector("_sunlight"); sunlight.largest() > 0) {
        const xyz_t toward_sun = map.entities[0].vector("_sun", AXES[2]).unit();
        // A range of 0 marks the sun, and its origin is then a direction, not a place.
        lamps.push_back({toward_sun, sunlight, 0, 0, SunLampOrigin(map.models[0], toward_sun)});
    }
    for (const keys_t& entity : map.entities)
        if (entity.text("classname").starts_with("light"))
            lamps.push_back({entity.vector("origin"), LampColour(entity), std::max(1.0, entity.number("light", 300)),
                             styles ? int(entity.number("style")) : 0});
    for (const patch_t& patch : map.patches)
        if (!shadowless.contains(patch.texture))
            patches.push_back(mesh_of(patch));
    // The boxes of all nodes lie in one list, in the order of the nodes: those of node n run from
    // sky_box_starts[n] up to sky_box_starts[n + 1].
    for (const tree_node_t& node : world.nodes) {
        sky_box_starts.push_back(sky_boxes.size());
        const auto first = world.faces.begin() + node.first_face;
        for (auto face = first; face != first + node.face_count; ++face)
            if (face->paint && face->paint->texture.starts_with("sky"))
                sky_boxes.push_back(Extent(face->polygon).grown(1));
    }
    // One start more than there are nodes, so that the last node's range has an end as well.
    sky_box_starts.push_back(sky_boxes.size());
}

lighting_t::patch_mesh_t lighting_t::mesh_of(const patch_t& patch)
{
    const int columns = PatchSteps(patch, true), rows = PatchSteps(patch, false);
    std::vector<xyz_t> grid;
    // Steps make one more row and column of points than of squares. Neighbouring triangles share
    // these points, so no ray slips between them.
    for (int row = 0; row <= rows; row++)
        for (int column = 0; column <= columns; column++)
            grid.push_back(PatchPoint(patch, double(column) / columns, double(row) / rows));
    const auto at = [&](int column, int row) { return grid[size_t(row * (columns + 1) + column)]; };
    patch_mesh_t mesh;
    // Blocks let a ray skip up to 128 triangles with one test of a box. With 20 columns and 9 rows
    // there are six blocks, the last only 4 wide and 1 high.
    for (int top = 0; top < rows; top += PATCH_BLOCK)
        for (int left = 0; left < columns; left += PATCH_BLOCK) {
            patch_block_t& block = mesh.blocks.emplace_back();
            for (int row = top; row < std::min(rows, top + PATCH_BLOCK); row++)
                for (int column = left; column < std::min(columns, left + PATCH_BLOCK); column++) {
                    const xyz_t a = at(column, row), b = at(column + 1, row), c = at(column + 1, row + 1),
                                d = at(column, row + 1);
                    block.triangles.push_back({a, b, c});
                    block.triangles.push_back({a, c, d});
                    for (const xyz_t& corner : {a, b, c, d})
                        block.box.add(corner);
                }
            mesh.box.add(block.box);
        }
    return mesh;
}

double lighting_t::patch_fraction(const xyz_t& from, const xyz_t& to) const
{
    // The clearance as a fraction of this segment: 0.0025 for one of 100 units. For segments of
    // 0.25 or shorter it is 1, so no crossing within them counts.
    const double clearance = PATCH_CLEARANCE / std::max((to - from).length(), PATCH_CLEARANCE);
    double nearest = NO_CROSSING;
    for (const patch_mesh_t& mesh : patches) {
        // Grown, as the box of a flat patch has no thickness and rounding could make a ray miss
        // it.
        if (!SegmentMeetsBox(from, to, mesh.box.grown(ON_PLANE)))
            continue;
        for (const patch_block_t& block : mesh.blocks) {
            if (!SegmentMeetsBox(from, to, block.box.grown(ON_PLANE)))
                continue;
            for (const std::array<xyz_t, 3>& triangle : block.triangles)
                if (const double fraction = CrossingFraction(from, to, triangle);
                    fraction > clearance && fraction < nearest)
                    nearest = fraction;
        }
    }
    return nearest;
}

// Follows the segment through the tree from near to far and tells whether it enters something
// opaque; `hit` is then the last plane crossed and the point of entry. If the start is itself in
// an opaque leaf, no plane is crossed and `hit` stays as the caller set it. When the result is
// false, `hit` may hold a crossing that stopped nothing.
bool lighting_t::trace(int child, const xyz_t& from, const xyz_t& to, hit_t& hit) const
{
    xyz_t start = from;
    while (child >= 0) {
        const tree_node_t& node = world.nodes[child];
        const double a = node.plane.height(start), b = node.plane.height(to);
        if ((a < 0) != (b < 0)) {
            // The heights have different signs, so a - b is not zero. With a = 3 and b = -1 the
            // crossing lies at three quarters.
            const xyz_t crossing = start + (to - start) * (a / (a - b));
            // The near part must come first, or an obstacle further on could be reported in place
            // of the nearest.
            if (trace(node.children[a < 0], start, crossing, hit))
                return true;
            hit = {child, crossing};
            start = crossing;
        }
        child = node.children[b < 0];
    }
    // Negative children are leaves, stored as the complement of their number.
    return IsOpaque(world.leaves[~child].contents);
}

bool lighting_t::blocked(const xyz_t& from, const xyz_t& to) const
{
    hit_t hit;
    return trace(0, from, to, hit) || patch_fraction(from, to) <= 1;
}

bool lighting_t::sees_sky(const xyz_t& from, const xyz_t& direction) const
{
    hit_t hit;
    const xyz_t far = from + direction * 65536;
    // Nothing opaque within 65536 units counts as open sky, unless a patch is in the way.
    if (!trace(0, from, far, hit))
        return patch_fraction(from, far) > 1;
    // With no node the ray began inside something opaque. Patches matter only as far as the point
    // where the tree stopped the ray.
    if (hit.node < 0 || patch_fraction(from, hit.point) <= 1)
        return false;
    const auto first = sky_boxes.begin() + std::ptrdiff_t(sky_box_starts[size_t(hit.node)]);
    const auto last = sky_boxes.begin() + std::ptrdiff_t(sky_box_starts[size_t(hit.node) + 1]);
    // The tree tells only that the ray ended on this node's plane; the boxes tell whether there is
    // sky at that spot.
    return std::any_of(first, last, [&](const extent_t& box) { return box.touches({hit.point, hit.point}); });
}

// A point without a normal takes light from every side.
light_sample_t lighting_t::shine(const lamp_t& lamp, const surface_point_t& point) const
{
    const bool sun = lamp.range == 0;
    const xyz_t offset = !sun            ? lamp.origin - point.position
                         : lamp.stand_in ? *lamp.stand_in - point.position
                                         : lamp.origin;
    const xyz_t toward = offset.unit();
    const double nearness = sun ? 1 : LampFalloff(offset.length() / lamp.range);
    const double facing = point.normal == xyz_t{} ? 1 : toward.dot(point.normal);
    // Leaves before any ray is cast, as the rays are the costly part.
    if (nearness <= 0 || facing <= 0)
        return {};

    const auto reaches = [&](int i) {
        return sun ? sees_sky(point.position, toward + SPREAD[i] * SUN_RADIUS)
                   : !blocked(point.position, lamp.origin + SPREAD[i] * LAMP_RADIUS);
    };
    // Two rays go first. If they agree, their result counts double, for 0 or 4; only if they
    // differ, at the edge of a shadow, are the other two cast. One of the first pair and one of
    // the second give 2 of 4, half the light.
    int rays = reaches(0) + reaches(1);
    rays += rays == 1 ? reaches(2) + reaches(3) : rays;
    light_sample_t sample;
    sample.add(lamp.colour * (nearness * facing * rays / 4), toward);
    return sample;
}

// 1 on an open floor, less in corners.
double lighting_t::openness(const surface_point_t& point) const
{
    // The axis after the normal's largest one cannot be parallel to the normal, so the product has
    // a length. The point must have a normal.
    const xyz_t right = AXES[(map_plane_t{point.normal}.major_axis() + 1) % 3].cross(point.normal).unit();
    const xyz_t up = point.normal.cross(right);
    double open = 1;
    for (const xyz_t& sideways : {right, up, -right, -up}) {
        // Four feelers, each about 56 units long and rising some 26 degrees from the surface, so
        // that the floor itself does not stop them.
        const xyz_t end = point.position + (sideways * 0.9 + point.normal * 0.44) * CORNER_SHADE_RANGE;
        hit_t hit = {-1, point.position};
        const bool walled = trace(0, point.position, end, hit);
        const xyz_t stop = walled ? hit.point : end;
        const double fraction = patch_fraction(point.position, stop);
        // Whichever is nearer counts, patch or wall, as the fraction is taken of the way to the
        // wall.
        if (walled || fraction <= 1) {
            const xyz_t near = fraction <= 1 ? point.position + (stop - point.position) * fraction : stop;
            // An obstacle at the point itself leaves 0.55, one 28 units off 0.775. The four
            // directions multiply, so a point closed in on all sides keeps about 0.09.
            open *= 0.55 + 0.45 * (near - point.position).length() / CORNER_SHADE_RANGE;
        }
    }
    return open;
}

std::vector<light_layer_t> lighting_t::light_points(const std::vector<surface_point_t>& points) const
{
    // Style 0 comes first even if no lamp uses it, and it takes the ambient light.
    std::vector<light_layer_t> layers = {{0, std::vector<light_sample_t>(points.size())}};
    extent_t extent;
    for (size_t i = 0; i < points.size(); i++) {
        extent.add(points[i].position);
        if (ambient.largest() > 0)
            layers[0].samples[i].add(ambient * openness(points[i]), points[i].normal);
    }
    for (const lamp_t& lamp : lamps) {
        // A lamp whose range does not reach the box around all the points is passed over whole.
        // The sun has no range and is not tested.
        if (lamp.range > 0 && !extent.grown(lamp.range).touches({lamp.origin, lamp.origin}))
            continue;
        auto layer = std::find_if(layers.begin(), layers.end(), [&](auto& l) { return l.style == lamp.style; });
        if (layer == layers.end())
            layer = layers.insert(layer, {lamp.style, std::vector<light_sample_t>(points.size())});
        for (size_t i = 0; i < points.size(); i++) {
            const light_sample_t more = shine(lamp, points[i]);
            // Added directly and not through add(), because shine has weighted the direction
            // already.
            layer->samples[i].colour += more.colour;
            layer->samples[i].direction += more.direction;
        }
    }
    // The first layer stays in its place whatever its brightness; the others go from bright to
    // dark, and equal ones keep the order of their lamps.
    std::stable_sort(layers.begin() + 1, layers.end(), [](auto& a, auto& b) { return Total(a) > Total(b); });
    // At most four layers remain, and those that add next to nothing go too. The darkest is at the
    // back, so dropping from there is enough, and the first layer is kept.
    while (layers.size() > 4 || (layers.size() > 1 && Total(layers.back()) < 1))
        layers.pop_back();
    return layers;
}

// A sample beyond the face's edge stays where it is, so that neighbours agree, unless a wall is in the way.
xyz_t lighting_t::sample_position(const face_t& face, double s, double t) const
{
    const xyz_t &n = face.plane.normal, &s_axis = face.paint->s.normal, &t_axis = face.paint->t.normal;
    // The point where three planes meet: the face's own and those on which the texture coordinates
    // are s and t. The texture axes must not be edge-on to the face, or the divisor is zero.
    const xyz_t point = (s_axis.cross(t_axis) * face.plane.dist + t_axis.cross(n) * (s + face.paint->s.dist) +
                         n.cross(s_axis) * (t + face.paint->t.dist)) /
                        n.dot(s_axis.cross(t_axis));
    const xyz_t lifted = point + n * SURFACE_GAP, inside = NearestInside(face, point) + n * SURFACE_GAP;
    // The test runs from the spot inside the face to a little past the sample, so one that would
    // sit right against a wall is pulled back too.
    return inside == lifted || blocked(inside, lifted + (lifted - inside).unit() * SURFACE_GAP) ? inside : lifted;
}

light_map_t lighting_t::light_face(const face_t& face) const
{
    light_map_t map;
    std::tie(map.first_s, map.width) = SampleRange(face.polygon, face.paint->s);
    std::tie(map.first_t, map.height) = SampleRange(face.polygon, face.paint->t);
    std::vector<surface_point_t> points;
    // Row by row with s running fastest: the sample for s and t is number (t - first_t) * width +
    // s - first_s.
    for (int t = map.first_t; t < map.first_t + map.height; t++)
        for (int s = map.first_s; s < map.first_s + map.width; s++)
            points.push_back({sample_position(face, s * TEXELS_PER_SAMPLE, t * TEXELS_PER_SAMPLE), face.plane.normal});
    map.layers = light_points(points);
    return map;
}

std::vector<light_map_t> lighting_t::light_faces(const std::vector<face_t>& faces) const
{
    std::vector<light_map_t> maps(faces.size());
    // Each call writes only its own element of `maps`, which has its full size beforehand, so
    // calls need no lock. Maps stay in step with the faces, and a face that is not lit keeps an
    // empty one.
    ForEachIndex(faces.size(), [&](size_t i) {
        if (has_light() && faces[i].paint->lit()) {
            maps[i] = light_face(faces[i]);
            faces_lit++;
        }
    });
    return maps;
}

size_t FacesLit()
{
    return faces_lit;
}

light_sample_t lighting_t::light_in_space(const xyz_t& point) const
{
    light_sample_t sample;
    for (const lamp_t& lamp : lamps) {
        // No normal is given, so light counts from every side. Ambient light is not included.
        const light_sample_t more = shine(lamp, {point});
        // shine's direction is already weighted by brightness; unit() takes that off, or add()
        // would weight it twice.
        sample.add(more.colour, more.direction.unit());
    }
    return sample;
}

void PutColour(output_t& out, const xyz_t& colour)
{
    // Too bright a colour is scaled as a whole, which keeps its hue: 510, 255, 0 becomes 255, 128,
    // 0 and not 255, 255, 0.
    const xyz_t limited = colour * (255 / std::max(255.0, colour.largest()));
    for (int channel = 0; channel < 3; channel++)
        out.bytes.push_back(uint8_t(std::max(0.0, limited[channel]) + 0.5));
}

void PutLightDirection(output_t& out, const xyz_t& direction)
{
    // Maps -1..1 to 1..255 with 128 for zero, so straight up is 128, 128, 255. No channel passes
    // 255, so PutColour does not scale it.
    PutColour(out, direction.unit() * 127 + xyz_t{128, 128, 128});
}

} // namespace tools
