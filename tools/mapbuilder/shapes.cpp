#include "mapbuilder/shapes.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tools {
namespace {

using planes_t = std::vector<map_plane_t>;

// "x", "+x", "-y", ...
xyz_t Direction(const std::string& name)
{
    if (name.empty() || name.back() < 'x' || name.back() > 'z')
        throw std::runtime_error("\"" + name + "\" is not an axis");
    return AXES[name.back() - 'x'] * (name[0] == '-' ? -1 : 1);
}

planes_t Box(const extent_t& box)
{
    planes_t planes;
    for (const side_t& side : convex_t::FromBox(box).sides)
        planes.push_back(side.plane);
    return planes;
}

// Cuts a box with a plane given in the space where the box runs from -1 to 1.
void Cut(planes_t& planes, const extent_t& box, const xyz_t& point, const xyz_t& normal)
{
    const xyz_t half = box.size() / 2;
    planes.push_back(
        map_plane_t::Through(box.centre() + point * half, {normal.x / half.x, normal.y / half.y, normal.z / half.z}));
}

planes_t Ramp(const extent_t& box, const keys_t& options)
{
    planes_t planes = Box(box);
    Cut(planes, box, {}, Direction(options.text("up", "z")) - Direction(options.text("rise", "x")));
    return planes;
}

// A shape's count of flat sides round its curve; more than the limit would take minutes to build and show nothing more.
int SideCount(const keys_t& options, int otherwise, int least, const std::string& shape)
{
    constexpr int MOST_SIDES = 64;
    const double sides = options.number("sides", otherwise);
    if (!(sides >= least && sides <= MOST_SIDES))
        throw std::runtime_error(shape + " has " + std::to_string(least) + " to " + std::to_string(MOST_SIDES) +
                                 " sides");
    return int(sides);
}

planes_t Prism(const extent_t& box, const keys_t& options)
{
    const int sides = SideCount(options, 8, 3, "a prism");
    const double narrowing = (1 - options.number("taper", 1)) / 2;
    const xyz_t axis = Direction(options.text("axis", "z")), first = {axis.z, axis.x, axis.y};
    planes_t planes = Box(box);
    for (int i = 0; i < sides; i++) {
        const xyz_t outward = rotation_t::About(axis, 360.0 * i / sides) * first;
        Cut(planes, box, outward - axis, outward + axis * narrowing);
    }
    return planes;
}

// A pointed arch: each half is a sixth of a circle, in straight pieces.
planes_t Arch(const extent_t& box, const keys_t& options)
{
    const int pieces = SideCount(options, 6, 2, "an arch") / 2;
    const xyz_t across = Direction(options.text("axis", "x")).cross(AXES[2]);
    const double width = std::abs(box.size().dot(across));
    const double crown = 2 * options.number("crown", width / 2) / box.size().z;
    planes_t planes = Box(box);
    for (const xyz_t& outward : {across, -across}) {
        const auto point = [&](int i) {
            const double angle = FULL_TURN / 6 * i / pieces;
            const double rise = std::sin(angle) / std::sin(FULL_TURN / 6);
            return outward * (2 * std::cos(angle) - 1) + AXES[2] * (1 - crown + crown * rise);
        };
        for (int i = 0; i < pieces; i++) {
            const xyz_t along = point(i + 1) - point(i);
            Cut(planes, box, point(i), outward * along.z - AXES[2] * along.dot(outward));
        }
    }
    return planes;
}

std::vector<planes_t> Stairs(const extent_t& box, const keys_t& options)
{
    // Tested before it becomes an int, which a number such as 1e10 does not fit. The tallest stairs that a map has room
    // for make as many steps as the limit when no count is given; a slip of the keyboard (steps=100000000) would make
    // brushes until the builder ran out of memory.
    constexpr double DEFAULT_STEP_HEIGHT = 16;
    constexpr double MOST_STEPS = 2 * MOST_COORDINATE / DEFAULT_STEP_HEIGHT;
    const double count = options.number("steps", std::ceil(box.size().z / DEFAULT_STEP_HEIGHT));
    if (!(count >= 1))
        throw std::runtime_error("stairs need 1 step or more");
    if (!(count <= MOST_STEPS))
        throw std::runtime_error("stairs have at most " + std::to_string(int(MOST_STEPS)) + " steps");
    const int steps = int(count);
    const xyz_t rise = Direction(options.text("rise", "x"));
    std::vector<planes_t> brushes;
    for (int i = 0; i < steps; i++) {
        const double from = 2.0 * i / steps - 1, to = 2.0 * (i + 1) / steps - 1;
        planes_t& planes = brushes.emplace_back(Box(box));
        Cut(planes, box, rise * from, -rise);
        Cut(planes, box, rise * to, rise);
        Cut(planes, box, AXES[2] * to, AXES[2]);
    }
    return brushes;
}

} // namespace

std::vector<planes_t> ShapePlanes(std::string_view shape, const extent_t& box, const keys_t& options)
{
    if (shape == "box")
        return {Box(box)};
    if (shape == "ramp")
        return {Ramp(box, options)};
    if (shape == "prism")
        return {Prism(box, options)};
    if (shape == "arch")
        return {Arch(box, options)};
    if (shape == "stairs")
        return Stairs(box, options);
    return {};
}

} // namespace tools
