/*
 * Builds a model of bones, parts and frames from text statements, and draws pictures of such
 * models in software. Sculpt passes each statement to one sculptor_t, which gathers bones, meshes
 * and poses as they come, so a bone must be stated before whatever names it. When the statements
 * end, finish() moves the parts from their unturned pose into the first frame. Portrait poses a
 * shape, turns it toward the viewer and draws its triangles through one shared depth buffer.
 */
#include "bake/sculpt.h"

#include <cmath>
#include <cstdio>

#include "bake/bake.h"
#include "bake/materials.h"

namespace tools {
namespace {

constexpr double UNITS_PER_TILE = 24;

struct ring_t {
    xyz_t centre;
    double breadth, depth; // half sizes: along y, and the other way
};

std::string Mirrored(const std::string& bone)
{
    // Works one way: "l_arm" gives "r_arm", while "head" and "r_arm" come back unchanged.
    return bone.starts_with("l_") ? "r_" + bone.substr(2) : bone;
}

const material_t& FindSkin(std::string_view name)
{
    for (const material_t& material : SkinMaterials())
        if (material.name == name)
            return material;
    throw std::runtime_error("no skin is called \"" + std::string(name) + "\"");
}

// The corners of each ring, counter-clockwise about the direction in which the rings follow one another.
std::vector<std::vector<shape_vertex_t>> RingCorners(const std::vector<ring_t>& rings, int sides, int bone)
{
    const xyz_t axis = (rings.back().centre - rings[0].centre).unit();
    // The helper axis must not run along the part, or the cross product would shrink to nothing:
    // it is y, or x for a part within about 37 degrees of y. For an upright part `across` comes
    // out as y.
    const xyz_t up = axis.cross(AXES[std::abs(axis.y) > 0.8 ? 0 : 1]).unit(), across = up.cross(axis);
    double girth = 0, length = 0;
    // Approximates the way round an ellipse, and is exact for a circle. The widest ring serves
    // them all, so that the skin does not slant on a tapering part.
    for (const ring_t& ring : rings)
        girth = std::max(girth, (ring.breadth + ring.depth) * FULL_TURN / 2);

    std::vector<std::vector<shape_vertex_t>> corners(rings.size());
    for (size_t k = 0; k < rings.size(); k++) {
        const ring_t &ring = rings[k], &before = rings[k ? k - 1 : 0];
        length += std::hypot((ring.centre - before.centre).length(), ring.breadth - before.breadth);
        // One corner more than there are sides: the last lies where the first does, but with the
        // full girth as its s, so the skin does not run backwards across the closing side.
        for (int i = 0; i <= sides; i++) {
            const double angle = FULL_TURN * (i + 0.5) / sides + FULL_TURN / 4;
            const xyz_t spoke = across * (ring.breadth * std::cos(angle)) + up * (ring.depth * std::sin(angle));
            // Pushes the corners out until the middles of the sides touch the ellipse. With 4
            // sides the cosine of 45 degrees cancels out, and a box is exactly as wide as its
            // breadth says. It needs 3 sides or more, as 2 would divide by about 0.
            corners[k].push_back({ring.centre + spoke / std::cos(FULL_TURN / 2 / sides),
                                  girth * i / sides / UNITS_PER_TILE,
                                  length / UNITS_PER_TILE,
                                  {{bone, 1}}});
        }
    }
    return corners;
}

// Joins two rows of corners with triangles. Their vertices are their own, so the band's edges stay sharp.
void AddBand(shape_mesh_t& mesh, std::span<const shape_vertex_t> from, std::span<const shape_vertex_t> to)
{
    const int first = int(mesh.vertices.size()), count = int(from.size());
    mesh.vertices.insert(mesh.vertices.end(), from.begin(), from.end());
    mesh.vertices.insert(mesh.vertices.end(), to.begin(), to.end());
    // Both rows need the same length, as partners lie `count` apart. Two corners a row give
    // triangles 0 2 3 and 0 3 1, clockwise from outside, which is the side that DrawTriangle
    // draws.
    for (int i = first; i + 1 < first + count; i++) {
        mesh.triangles.push_back({i, i + count, i + count + 1});
        mesh.triangles.push_back({i, i + count + 1, i + 1});
    }
}

void AddCap(shape_mesh_t& mesh, std::vector<shape_vertex_t> corners, bool reversed)
{
    const int first = int(mesh.vertices.size());
    corners.pop_back();
    // Seen from outside, the corners at the start of a part run clockwise already; those at its
    // end have to be turned round.
    if (reversed)
        std::reverse(corners.begin(), corners.end());
    const xyz_t across = (corners[1].position - corners[0].position).unit();
    for (shape_vertex_t corner : corners) {
        const xyz_t offset = (corner.position - corners[0].position) / UNITS_PER_TILE;
        corner.s = offset.dot(across);
        // The distance from the line of the first edge. It has no sign, and needs none while the
        // corners lie on one side of that line.
        corner.t = offset.cross(across).length();
        mesh.vertices.push_back(corner);
    }
    for (int i = 2; i < int(corners.size()); i++)
        mesh.triangles.push_back({first, first + i - 1, first + i});
}

// Fewer than 3 sides make 3. Past the limit a part shows nothing more, and a slip (sides=80000) would make a file
// of many megabytes that no frame could draw in time.
int SideCount(const keys_t& options)
{
    constexpr int MOST_SIDES = 64;
    const double sides = options.number("sides", 8);
    // Negated, so that a value that is not a number is refused too.
    if (!(sides <= MOST_SIDES))
        throw std::runtime_error("a part has at most " + std::to_string(MOST_SIDES) + " sides");
    return std::max(int(std::max(sides, 0.0)), 3);
}

// The number after "frame" counts frames, and is no frame's index: "frame 0" would otherwise add nothing, unseen.
double FrameCount(words_t& words)
{
    if (words.rest.empty())
        return 1;
    const std::string text = words.rest.front();
    const double count = words.number();
    // Infinity passes this test, so the count stays a double until CheckFrameVertices has refused
    // what is too large for an int.
    if (!(count >= 1) || count != std::floor(count))
        throw std::runtime_error("a frame statement makes a whole number of frames, 1 or more, not " + text);
    return count;
}

// The engine refuses a model whose frames hold more vertices than this, all frames together, as too large: a slip
// (frame 31999 for frame 3) would otherwise bake a file of hundreds of megabytes that no game could load.
constexpr size_t MOST_FRAME_VERTICES = size_t{1} << 24;
// A game sends an entity's frame in 16 bits, so a frame past these would be shown as another, without a word.
constexpr size_t MOST_SENT_FRAMES = size_t{1} << 16;

void CheckFrameVertices(double frames, size_t vertices)
{
    // With 1000 vertices the first limit allows 16777 frames; at 256 vertices or fewer the second,
    // 65536, decides. Counting at least 1 vertex avoids a division by 0 when frames are stated
    // before parts.
    const size_t most = std::min(MOST_FRAME_VERTICES / std::max<size_t>(vertices, 1), MOST_SENT_FRAMES);
    if (frames <= double(most))
        return;
    char message[128];
    std::snprintf(message, sizeof message, "a model of %zu vertices has at most %zu frames, not %.10g", vertices, most,
                  frames);
    throw std::runtime_error(message);
}

// Holds the model while its statements are read. pivots[i] is the point that shape.bones[i] turns
// about, so both lists must grow together. A parent has to exist already, and so has a lower index
// than its children.
class sculptor_t {
public:
    void execute(words_t& words, const keys_t& options)
    {
        const std::string& keyword = words.word();
        constexpr std::string_view PART_OPTIONS[] = {"sides"};
        if (keyword == "part" || keyword == "pair")
            options.only(PART_OPTIONS);
        if (keyword == "bone")
            add_bone(words);
        else if (keyword == "part" || keyword == "pair") {
            add_parts(words, keyword == "pair", SideCount(options));
            CheckFrameVertices(double(std::max<size_t>(frames.size(), 1)), vertex_count());
        } else if (keyword == "stance")
            stance = turns(options);
        else if (keyword == "frame") {
            const double count = FrameCount(words);
            // Before the frames are made, which could take all the memory there is.
            CheckFrameVertices(double(frames.size()) + count, vertex_count());
            add_frames(int(count), turns(options));
        } else
            throw std::runtime_error("unknown statement \"" + keyword + "\"");
    }

    // Parts are given with no bone turned, but a shape holds them as they are in its first frame.
    shape_t finish()
    {
        if (shape.meshes.empty())
            throw std::runtime_error("1: a model needs a part");
        if (frames.empty())
            add_frames(1, {});
        // Two passing animations let PoseShape do the move: first the pose in which the parts were
        // given, then the first frame. Its last result has the positions to store.
        shape.animations = {{"frame", {pose({})}}};
        shape.animations.push_back({"first", {frames[0]}});
        const shape_frame_t first = PoseShape(shape).back();
        for (size_t i = 0; shape_mesh_t & mesh : shape.meshes)
            for (shape_vertex_t& vertex : mesh.vertices)
                vertex.position = first.positions[i++];
        shape.animations = {{"frame", frames}};
        return shape;
    }

private:
    // A frame's options name bones, and "move" the whole model.
    const keys_t& turns(const keys_t& options) const
    {
        for (const auto& [key, value] : options.pairs)
            if (key != "move")
                bone_index(key);
        return options;
    }

    size_t vertex_count() const
    {
        size_t count = 0;
        for (const shape_mesh_t& mesh : shape.meshes)
            count += mesh.vertices.size();
        return count;
    }

    int bone_index(const std::string& name) const
    {
        for (size_t i = 0; i < shape.bones.size(); i++)
            if (shape.bones[i].name == name)
                return int(i);
        throw std::runtime_error("no bone is called \"" + name + "\"");
    }

    void add_bone(words_t& words)
    {
        const std::string &name = words.word(), &parent = words.word();
        // Parts and frames would go on finding the first bone of the name, and this one would do nothing.
        for (const std::string& made : {name, Mirrored(name)})
            if (std::any_of(shape.bones.begin(), shape.bones.end(),
                            [&](const auto& bone) { return bone.name == made; }))
                throw std::runtime_error("there is already a bone called \"" + made + "\"");
        shape.bones.push_back({name, bone_index(parent)});
        pivots.push_back(words.point());
        if (Mirrored(name) != name) {
            shape.bones.push_back({Mirrored(name), bone_index(Mirrored(parent))});
            pivots.push_back(pivots.back() * xyz_t{1, -1, 1});
        }
    }

    void add_parts(words_t& words, bool pair, int sides)
    {
        const std::string& bone = words.word();
        const std::string material = std::string(SKIN_FOLDER).append(FindSkin(words.word()).name);
        auto mesh =
            std::find_if(shape.meshes.begin(), shape.meshes.end(), [&](auto& m) { return m.material == material; });
        if (mesh == shape.meshes.end())
            mesh = shape.meshes.insert(mesh, {material.substr(SKIN_FOLDER.size()), material});
        std::vector<ring_t> rings;
        // Braces evaluate from left to right, so a ring reads as point, breadth, depth. Two rings
        // are the least that give a direction. The floor of 0.03 keeps the corners of a pointed
        // tip from falling together.
        while (rings.size() < 2 || !words.rest.empty())
            rings.push_back({words.point(), std::max(0.03, words.number()), std::max(0.03, words.number())});
        AddLoft(*mesh, rings, sides, bone_index(bone));
        // Mirrors the rings, not the finished triangles: RingCorners then winds the twin afresh,
        // where mirrored triangles would face inward.
        for (ring_t& ring : rings)
            ring.centre.y *= -1;
        if (pair)
            AddLoft(*mesh, rings, std::max(sides, 3), bone_index(Mirrored(bone)));
    }

    // Up to six sides are facets; more make a round surface.
    static void AddLoft(shape_mesh_t& mesh, const std::vector<ring_t>& rings, int sides, int bone)
    {
        const auto corners = RingCorners(rings, sides, bone);
        // Strips one side wide share no vertices: 4 sides and 2 rings take 16, or 24 with both
        // caps. A single strip shares them round the part: 8 sides take 18, or 34 with caps.
        const int strip = sides <= 6 ? 1 : sides;
        for (size_t k = 1; k < corners.size(); k++)
            for (int i = 0; i < sides; i += strip)
                AddBand(mesh, std::span(corners[k - 1]).subspan(i, strip + 1),
                        std::span(corners[k]).subspan(i, strip + 1));
        if (rings.front().depth > 0.1)
            AddCap(mesh, corners.front(), false);
        if (rings.back().depth > 0.1)
            AddCap(mesh, corners.back(), true);
    }

    shape_pose_t pose(const keys_t& turns) const
    {
        shape_pose_t placements;
        for (size_t i = 0; const shape_bone_t& bone : shape.bones) {
            const xyz_t angles = turns.vector(bone.name);
            // A bone sits at its pivot relative to its parent's; one without a parent takes "move"
            // instead. The three angles turn about y, z and x, and the turn about x is applied
            // first.
            placements.push_back({bone.parent < 0 ? turns.vector("move") : pivots[i] - pivots[bone.parent],
                                  rotation_t::About(AXES[2], angles.y) * rotation_t::About(AXES[1], angles.x) *
                                      rotation_t::About(AXES[0], angles.z)});
            i++;
        }
        return placements;
    }

    // Several frames lead there in even steps from the frame before.
    void add_frames(int count, const keys_t& options)
    {
        // Builds on the stance, not on the frame before, so a bone left out here goes back to its
        // stance.
        keys_t target = stance;
        target.overlay(options);
        // Has the keys of both ends, so a bone turned before but absent from the target eases back
        // too. `frame 4` from 0 to 40 degrees gives 10, 20, 30 and 40.
        keys_t between = latest;
        between.overlay(target);
        for (int i = 1; i <= count; i++) {
            for (auto& [key, value] : between.pairs) {
                const xyz_t mixed = Mix(latest.vector(key), target.vector(key), double(i) / count);
                value = FormatNumbers({mixed.x, mixed.y, mixed.z});
            }
            frames.push_back(pose(between));
        }
        latest = target;
    }

    shape_t shape;
    std::vector<xyz_t> pivots = {xyz_t{}};
    std::vector<shape_pose_t> frames;
    // `latest` is where the last frame statement ended. It starts empty, so a first statement of
    // several frames leads from no bone turned.
    keys_t stance, latest;
};

// A corner as the viewer sees it: x rightward and y downward in pixels, z toward the viewer.
struct seen_corner_t {
    xyz_t place, normal, texture;
};

void DrawTriangle(canvas_t& canvas, std::vector<double>& depths, const std::array<seen_corner_t, 3>& corners,
                  const material_t& material, const colour_t& tint)
{
    const auto& [a, b, c] = corners;
    // Twice the area, with a sign. The loop below runs only when it is above 0, for a triangle
    // facing the viewer.
    const double area = (b.place - a.place).cross(c.place - a.place).z;
    extent_t box;
    for (const seen_corner_t& corner : corners)
        box.add(corner.place);
    for (int y = std::max(0, int(box.mins.y)); area > 0 && y < std::min<double>(canvas.height, box.maxs.y); y++)
        for (int x = std::max(0, int(box.mins.x)); x < std::min<double>(canvas.width, box.maxs.x); x++) {
            const xyz_t at = {x + 0.5, y + 0.5};
            const double u = (b.place - at).cross(c.place - at).z / area,
                         v = (c.place - at).cross(a.place - at).z / area;
            const auto blend = [&](xyz_t seen_corner_t::*field) {
                return corners[0].*field * u + corners[1].*field * v + corners[2].*field * (1 - u - v);
            };
            double& depth = depths[y * canvas.width + x];
            // A larger z is nearer; at equal depth the later triangle wins.
            if (u < 0 || v < 0 || u + v > 1 || blend(&seen_corner_t::place).z < depth)
                continue;
            depth = blend(&seen_corner_t::place).z;
            const xyz_t normal = blend(&seen_corner_t::normal).unit(), texture = blend(&seen_corner_t::texture);
            const texel_t texel = material.paint(Fraction(texture.x), Fraction(texture.y));
            const double key = std::max(0.0, normal.dot({-0.5, -0.6, 0.62})), rim = std::max(0.0, normal.x);
            const colour_t light = Rgb(0x60646C) + Rgb(0xFFE8C8) * (1.15 * key) + Rgb(0x4870B0) * rim;
            canvas.at(x,
                      y) = {texel.colour * tint * light + texel.glow + light * (0.3 * texel.gloss * std::pow(key, 12))};
        }
}

} // namespace

shape_t Sculpt(std::string_view source)
{
    sculptor_t sculptor;
    RunStatements(source, [&](words_t& words, const keys_t& options) { sculptor.execute(words, options); });
    return sculptor.finish();
}

canvas_t Portrait(const shape_t& shape, int width, int height, const portrait_t& view)
{
    constexpr int FINENESS = 3;
    const rotation_t turn = rotation_t::About(AXES[1], view.pitch) * rotation_t::About(AXES[2], -view.yaw);
    const auto seen = [&](const xyz_t& v) { return xyz_t{(turn * v).y, -(turn * v).z, (turn * v).x}; };
    shape_t posed = shape;
    // The vertices are held as in the first frame, so that frame has to lead; the wanted one
    // follows and comes back last. at() throws for a frame that does not exist.
    posed.animations = {{"", {shape.animations[0].frames[0], shape.animations[0].frames.at(view.frame)}}};
    const shape_frame_t frame = PoseShape(posed).back();
    extent_t window;
    // With top_share 0.25, the upper 14 units of a model 56 high set the window. Lower parts are
    // still drawn where they fall on the canvas.
    for (const xyz_t& position : frame.positions)
        if (frame.extent.maxs.z - position.z <= frame.extent.size().z * view.top_share)
            window.add(seen(position));
    // Leaves a pixel free on each side, and the tighter direction decides: a window of 49 by 66 in
    // a picture of 100 by 200 allows 2 and 3, so 2, or 6 on the finer canvas.
    const double scale = FINENESS * std::min((width - 2) / window.size().x, (height - 2) / window.size().y);

    canvas_t canvas = ClearCanvas(width * FINENESS, height * FINENESS);
    const xyz_t middle = {canvas.width / 2.0, canvas.height / 2.0};
    std::vector<double> depths(canvas.pixels.size(), -1e30);
    // Triangles count corners within their own mesh, but the posed positions run on through all
    // the meshes; `first` bridges the two.
    for (size_t first = 0; const shape_mesh_t& mesh : shape.meshes) {
        const auto corner = [&](int i) {
            return seen_corner_t{(seen(frame.positions[first + i]) - window.centre()) * scale + middle,
                                 seen(frame.normals[first + i]),
                                 {mesh.vertices[i].s, mesh.vertices[i].t}};
        };
        const colour_t tint = mesh.name == "shirt" ? view.shirt : mesh.name == "pants" ? view.pants : Rgb(0xFFFFFF);
        for (const auto [a, b, c] : mesh.triangles)
            DrawTriangle(canvas, depths, {corner(a), corner(b), corner(c)}, FindSkin(mesh.name), tint);
        first += mesh.vertices.size();
    }
    return Shrunk(canvas, FINENESS);
}

} // namespace tools
