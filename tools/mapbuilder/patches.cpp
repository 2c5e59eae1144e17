#include "mapbuilder/patches.h"

#include <functional>

namespace tools {
namespace {

// Steps in which the strip's width is sought: along the edge, and away from it over the whole patch.
constexpr int SAMPLES_ALONG = 16, STEPS_AWAY = 512;

// One edge of a patch seen from that edge: control point `row` rows away from it at `along`, and the surface's (u, v)
// at t along the edge and s of the way across the patch.
struct patch_edge_t {
    int count; // control points along the edge
    std::function<xyz_t(int along, int row)> control;
    std::function<std::pair<double, double>(double t, double s)> at;
};

std::vector<patch_edge_t> Edges(const patch_t& patch)
{
    const int w = patch.width, h = patch.height;
    const auto& p = patch.points;
    return {
        {h, [&, w](int i, int j) { return p[i * w + j]; }, [](double t, double s) { return std::pair(s, t); }},
        {h, [&, w](int i, int j) { return p[i * w + w - 1 - j]; },
         [](double t, double s) { return std::pair(1 - s, t); }},
        {w, [&, w](int i, int j) { return p[j * w + i]; }, [](double t, double s) { return std::pair(t, s); }},
        {w, [&, w, h](int i, int j) { return p[(h - 1 - j) * w + i]; },
         [](double t, double s) { return std::pair(t, 1 - s); }},
    };
}

// The wall on which a straight edge and the next row of points lie, facing the side that the patch leaves it for.
std::optional<map_plane_t> WallOfEdge(const patch_edge_t& edge, const xyz_t& along)
{
    xyz_t normal;
    for (int i = 0; i < edge.count; i++) {
        if (along.cross(edge.control(i, 0) - edge.control(0, 0)).length() > ON_PLANE)
            return std::nullopt; // a curved edge
        if (const xyz_t n = along.cross(edge.control(i, 1) - edge.control(i, 0)); n.length() > normal.length())
            normal = n;
    }
    if (normal.length() < ON_PLANE)
        return std::nullopt;
    map_plane_t wall = map_plane_t::Through(edge.control(0, 0), normal.unit());
    bool front = false, back = false;
    for (int i = 0; i < edge.count; i++) {
        if (std::abs(wall.height(edge.control(i, 0))) > ON_PLANE ||
            std::abs(wall.height(edge.control(i, 1))) > ON_PLANE)
            return std::nullopt; // it leaves the wall at an angle, and so is soon far enough in front of it
        front |= wall.height(edge.control(i, 2)) > ON_PLANE;
        back |= wall.height(edge.control(i, 2)) < -ON_PLANE;
    }
    if (front == back)
        return std::nullopt; // flat on the wall, or through it
    return back ? -wall : wall;
}

// The direction across the wall in which the patch leaves its edge.
xyz_t InwardOnWall(const patch_edge_t& edge, const map_plane_t& wall, const xyz_t& along)
{
    const xyz_t inward = wall.normal.cross(along);
    const int middle = edge.count / 2;
    return inward.dot(edge.control(middle, 1) - edge.control(middle, 0)) < 0 ? -inward : inward;
}

// How far in from the edge, at the narrowest, the patch stays close enough in front of the wall to hide it.
double HiddenWidth(const patch_t& patch, const patch_edge_t& edge, const map_plane_t& wall, const xyz_t& first,
                   const xyz_t& inward)
{
    double width = 1e30;
    for (int i = 0; i <= SAMPLES_ALONG; i++) {
        const double t = double(i) / SAMPLES_ALONG;
        double reached = 0;
        for (int step = 1; step <= STEPS_AWAY; step++) {
            const auto [u, v] = edge.at(t, double(step) / STEPS_AWAY);
            const xyz_t on = PatchPoint(patch, u, v);
            if (wall.height(on) < -ON_PLANE || wall.height(on) >= HIDING_HEIGHT)
                break;
            reached = (on - first).dot(inward);
        }
        width = std::min(width, reached);
    }
    return width;
}

std::optional<hidden_strip_t> StripOfEdge(const patch_t& patch, const patch_edge_t& edge)
{
    const xyz_t first = edge.control(0, 0), last = edge.control(edge.count - 1, 0);
    const xyz_t along = (last - first).unit();
    if ((last - first).length() < ON_PLANE)
        return std::nullopt;
    const std::optional<map_plane_t> wall = WallOfEdge(edge, along);
    if (!wall)
        return std::nullopt;
    // Seen from the wall's side, the patch must show its back: its front then hides the wall.
    const auto [u, v] = edge.at(0.5, 1.0 / STEPS_AWAY);
    if (PatchNormal(patch, u, v).dot(wall->normal) <= 0)
        return std::nullopt;

    const xyz_t inward = InwardOnWall(edge, *wall, along);
    const double width = HiddenWidth(patch, edge, *wall, first, inward);
    if (width <= ON_PLANE)
        return std::nullopt;

    const auto across = [&](const xyz_t& normal, const xyz_t& through) {
        return map_plane_t{normal, normal.dot(through)};
    };
    const polygon_t corners = {first, last, last + inward * width, first + inward * width};
    return hidden_strip_t{
        *wall,
        {across(-along, first), across(along, last), across(-inward, first), across(inward, first + inward * width)},
        Extent(corners).grown(ON_PLANE)};
}

// Adds to `kept` the parts of a polygon on the strip's wall that lie outside the strip.
void CutStrip(const polygon_t& polygon, const hidden_strip_t& strip, std::vector<polygon_t>& kept)
{
    if (!Extent(polygon).grown(ON_PLANE).touches(strip.box)) {
        kept.push_back(polygon);
        return;
    }
    const size_t before = kept.size();
    polygon_t inside = polygon;
    for (const map_plane_t& side : strip.sides) {
        const reach_t reach = Reach(inside, side);
        if (reach == FRONT) {
            kept.resize(before);
            kept.push_back(polygon);
            return;
        }
        if (reach == ACROSS) {
            kept.push_back(PartBehind(inside, -side));
            inside = PartBehind(inside, side);
        }
    }
}

} // namespace

xyz_t PatchPoint(const patch_t& patch, double u, double v)
{
    const auto locate = [](double along, int points) {
        const int span = std::clamp(int(along * (points / 2)), 0, points / 2 - 1);
        const double t = along * (points / 2) - span;
        return std::pair(2 * span, xyz_t{(1 - t) * (1 - t), 2 * t * (1 - t), t * t});
    };
    const auto [column, across] = locate(u, patch.width);
    const auto [row, up] = locate(v, patch.height);
    xyz_t point;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            point += patch.points[(row + y) * patch.width + column + x] * (across[x] * up[y]);
    return point;
}

xyz_t PatchNormal(const patch_t& patch, double u, double v)
{
    constexpr double STEP = 1e-3;
    const xyz_t right = PatchPoint(patch, u + STEP, v) - PatchPoint(patch, u - STEP, v);
    return right.cross(PatchPoint(patch, u, v + STEP) - PatchPoint(patch, u, v - STEP)).unit();
}

std::vector<hidden_strip_t> HiddenStrips(std::span<const patch_t> patches)
{
    std::vector<hidden_strip_t> strips;
    for (const patch_t& patch : patches)
        for (const patch_edge_t& edge : Edges(patch))
            if (std::optional<hidden_strip_t> strip = StripOfEdge(patch, edge))
                strips.push_back(std::move(*strip));
    return strips;
}

std::vector<polygon_t> UncoveredParts(const face_t& face, std::span<const hidden_strip_t> strips)
{
    std::vector<polygon_t> parts = {face.polygon};
    for (const hidden_strip_t& strip : strips) {
        if (!strip.wall.same(face.plane))
            continue;
        std::vector<polygon_t> left;
        for (const polygon_t& part : parts)
            CutStrip(part, strip, left);
        parts = std::move(left);
    }
    return parts;
}

} // namespace tools
