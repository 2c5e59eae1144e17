/*
 * Turns a volume's ordered brushes into the faces between differing contents, and into convex
 * solids. Where brushes overlap the later one wins: StructureFaces strikes from a side what later
 * brushes cover, then ResolveFront asks the earlier ones, last to first, what lies in front of the
 * rest. FindFaces joins the stretches of each side, and the functions after it change a list of
 * faces in place. SolidPieces replays the brushes as adding and carving, and GrowByBox widens the
 * result for a moving box. Faces point at the volume's paints, so the volume must outlive them.
 */
#include "mapbuilder/faces.h"

#include <span>
#include <tuple>

namespace tools {
namespace {

// How far the box of rock in SolidPieces reaches past the volume's extent on each side, so that a
// carving at the very edge still has rock behind it.
constexpr double SHELL_THICKNESS = 32;

// A stretch of a side, with its box. The brushes in front of a large side cut it into many stretches, each of which is
// then tested against the other brushes, so its box is kept rather than taken again each time.
struct stretch_t {
    polygon_t polygon;
    extent_t box; // grown by ON_PLANE

    // The parameter hides the member of the same name and has been moved from by the time the box
    // is taken, hence `this->polygon`. The polygon must stay declared before the box, as members
    // are initialised in the order of their declaration.
    explicit stretch_t(polygon_t polygon) : polygon(std::move(polygon)), box(Extent(this->polygon).grown(ON_PLANE)) {}
};

using stretches_t = std::vector<stretch_t>;

// Moves out of `stretches`, which lie on `plane`, the parts that have the solid directly in front of them.
stretches_t TakeCovered(stretches_t& stretches, const map_plane_t& plane, const convex_t& solid)
{
    // What is kept is gathered in a buffer that lasts from call to call, then moved back into a buffer that grows by
    // doubling: a large side's stretches take hundreds of kilobytes, which would otherwise come fresh from the system,
    // to be touched page by page, at nearly every call.
    thread_local stretches_t kept;
    kept.clear();
    stretches_t covered;
    if (std::none_of(stretches.begin(), stretches.end(),
                     [&](auto& stretch) { return stretch.box.touches(solid.extent); }))
        return covered;
    // A solid with a side on this very plane, facing the same way, lies behind the plane, so it
    // cannot be in front of the stretches. One that meets the plane from the front has the
    // opposite plane and passes this test.
    for (const side_t& side : solid.sides)
        if (side.plane.same(plane))
            return covered;
    kept.reserve(stretches.size());
    for (stretch_t& stretch : stretches) {
        if (!stretch.box.touches(solid.extent)) {
            kept.push_back(std::move(stretch));
            continue;
        }
        // A copy is cut, so that the stretch is still whole if the solid turns out to miss it.
        polygon_t inside = stretch.polygon;
        const size_t count_before = kept.size();
        for (const side_t& side : solid.sides) {
            const reach_t reach = Reach(inside, side.plane);
            // What sticks out past this side is outside the solid and is kept; the rest goes on to
            // the next side. A solid over the middle 16 units of a stretch 64 wide leaves two kept
            // pieces of 24 and one covered piece of 16.
            if (reach == ACROSS)
                kept.emplace_back(PartBehind(inside, -side.plane));
            if (reach & FRONT)
                inside = PartBehind(inside, side.plane);
        }
        // The boxes touched but the solid covers nothing. The pieces cut off on the way are
        // dropped and the stretch goes back uncut, or near misses would break it up for no gain.
        if (inside.empty()) {
            kept.erase(kept.begin() + count_before, kept.end());
            kept.push_back(std::move(stretch));
        } else {
            covered.emplace_back(std::move(inside));
        }
    }
    if (stretches.capacity() < kept.size())
        stretches.reserve(2 * kept.size());
    stretches.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return covered;
}

// Calls found(stretches, contents) for each stretch of a side, with what the brushes put in front of it.
void ResolveFront(stretches_t stretches, const map_plane_t& plane, const extent_t& extent,
                  std::span<const map_brush_t> brushes, contents_t outside, const auto& found)
{
    // The last brush goes first, because it overrides the earlier ones where they overlap. Each
    // takes its share out of `stretches`, so a part of the side is reported with the contents of
    // the last brush that covers it. `found` may be handed an empty list.
    for (auto brush = brushes.rbegin(); brush != brushes.rend() && !stretches.empty(); ++brush)
        if (brush->shape.extent.touches(extent))
            found(TakeCovered(stretches, plane, brush->shape), brush->contents);
    found(stretches, outside);
}

face_t Flipped(const face_t& face)
{
    // The corners are reversed along with the plane, to stay clockwise as seen from the new front.
    return {-face.plane, {face.polygon.rbegin(), face.polygon.rend()}, face.paint, face.against_sky};
}

// The parts of a stretch of rock's side that cover a side painted with sky of one of the carvings `earlier`.
std::vector<polygon_t> PartsAgainstSky(std::span<const map_brush_t> earlier, const map_plane_t& plane,
                                       const stretch_t& stretch)
{
    std::vector<polygon_t> parts;
    for (const map_brush_t& carving : earlier) {
        if (carving.contents != contents_t::empty || !carving.shape.extent.touches(stretch.box))
            continue;
        const std::vector<side_t>& sides = carving.shape.sides;
        for (size_t i = 0; i < sides.size() && i < carving.paints.size(); i++) {
            // Where the planes face the same way, rock and carving both lie behind them: the rock
            // stands inside the carving, flush against its painted side.
            if (!sides[i].plane.same(plane) || ContentsOfTexture(carving.paints[i].texture) != contents_t::sky)
                continue;
            polygon_t part = stretch.polygon;
            // The stretch already lies on side `i`, so only the other sides can narrow it to the
            // part that the carving's side covers.
            for (size_t j = 0; j < sides.size() && !part.empty(); j++)
                if (j != i)
                    part = PartBehind(part, sides[j].plane);
            if (!part.empty())
                parts.push_back(std::move(part));
        }
    }
    return parts;
}

// Of two brushes that meet at a surface, the later one paints it.
std::vector<face_t> StructureFaces(const volume_t& volume, size_t index, const side_t& side, const paint_t* paint)
{
    const std::span<const map_brush_t> brushes = volume.structure;
    const extent_t extent = Extent(side.polygon).grown(ON_PLANE);
    stretches_t exposed = {stretch_t(side.polygon)};
    for (const map_brush_t& later : brushes.subspan(index + 1))
        if (!exposed.empty() && later.shape.extent.touches(extent)) {
            // What is taken is dropped on purpose. A later brush in front paints the surface
            // itself, and one behind has replaced this brush's contents there. Both directions are
            // needed, as TakeCovered looks only to the front of the plane it is given.
            TakeCovered(exposed, side.plane, later.shape);
            TakeCovered(exposed, -side.plane, later.shape);
        }

    const contents_t behind = brushes[index].contents;
    std::vector<face_t> faces;
    // Later brushes have been dealt with, so only those before this one can decide what is in
    // front.
    ResolveFront(exposed, side.plane, extent, brushes.first(index), volume.outside,
                 [&](const stretches_t& stretches, contents_t in_front) {
                     // Rock against rock parts no contents and would give no face, so the parts
                     // against sky must be picked out before the return below.
                     if (in_front == behind && behind == contents_t::solid && paint) {
                         for (const stretch_t& stretch : stretches)
                             for (polygon_t& part : PartsAgainstSky(brushes.first(index), side.plane, stretch))
                                 faces.push_back({side.plane, std::move(part), paint, true});
                     }
                     if (in_front == behind)
                         return;
                     for (const stretch_t& stretch : stretches) {
                         // A surface between two opaque contents cannot be seen and gets no paint,
                         // but the face is still made.
                         const face_t face = {side.plane, stretch.polygon,
                                              IsOpaque(in_front) && IsOpaque(behind) ? nullptr : paint};
                         // A face must look into the open. An opaque brush is seen from outside,
                         // as its side already faces; a carving is seen from within, so its side
                         // is turned round.
                         faces.push_back(IsOpaque(behind) ? face : Flipped(face));
                     }
                 });
    return faces;
}

std::vector<face_t> LiquidFaces(const volume_t& volume, const map_brush_t& brush, const side_t& side,
                                const paint_t* paint)
{
    stretches_t exposed = {stretch_t(side.polygon)};
    for (const map_brush_t& other : volume.liquids) {
        // Liquid of the same kind in front means that the side is inside one body of liquid and is
        // no surface. The brush meets itself in this loop too, but its own side lies on the plane,
        // so TakeCovered takes nothing.
        if (other.contents == brush.contents)
            TakeCovered(exposed, side.plane, other.shape);
        // Addresses stand for order here, so `brush` must be an element of `volume.liquids` and
        // not a copy. Where two liquids overlap, the later one supplies the surface.
        if (&other > &brush)
            TakeCovered(exposed, -side.plane, other.shape);
    }
    // A stretch stays only if the structure is empty on both sides of it. The second pass starts
    // from what the first one left, so the side of a pool against its wall drops out in one of the
    // two.
    for (const map_plane_t& plane : {side.plane, -side.plane}) {
        stretches_t open;
        ResolveFront(exposed, plane, Extent(side.polygon).grown(ON_PLANE), volume.structure, volume.outside,
                     [&](const stretches_t& stretches, contents_t contents) {
                         if (contents == contents_t::empty)
                             open.insert(open.end(), stretches.begin(), stretches.end());
                     });
        exposed = open;
    }
    std::vector<face_t> faces;
    for (const stretch_t& stretch : exposed) {
        faces.push_back({side.plane, stretch.polygon, paint});
        faces.push_back(Flipped(faces.back()));
    }
    return faces;
}

} // namespace

std::vector<face_t> FindFaces(const volume_t& volume)
{
    std::vector<face_t> all;
    // Joining is done for one side at a time, which undoes cuts by brushes that proved not to
    // matter.
    const auto add = [&](std::vector<face_t> faces) {
        JoinFaces(faces);
        all.insert(all.end(), faces.begin(), faces.end());
    };
    for (size_t index = 0; index < volume.structure.size(); index++) {
        const map_brush_t& brush = volume.structure[index];
        // Paints match sides by index. A structure brush may have none at all, but a liquid needs
        // one for each side.
        for (size_t i = 0; i < brush.shape.sides.size(); i++)
            add(StructureFaces(volume, index, brush.shape.sides[i], brush.paints.empty() ? nullptr : &brush.paints[i]));
    }
    for (const map_brush_t& brush : volume.liquids)
        for (size_t i = 0; i < brush.shape.sides.size(); i++)
            add(LiquidFaces(volume, brush, brush.shape.sides[i], &brush.paints[i]));
    return all;
}

void JoinFaces(std::vector<face_t>& faces)
{
    // Two faces share an edge only where their boxes, grown by ON_PLANE, touch; the test spares most of the joins
    // tried.
    std::vector<face_t> done;
    std::vector<extent_t> boxes; // of those done
    for (face_t& face : faces) {
        extent_t box = Extent(face.polygon).grown(ON_PLANE);
        for (size_t other = 0; other < done.size();) {
            const bool alike = done[other].paint == face.paint && done[other].against_sky == face.against_sky &&
                               boxes[other].touches(box) && done[other].plane.same(face.plane);
            // The larger face may now fit some that it failed to join before, so the search starts
            // over. Each join takes one face out of `done`, so this ends. Paints are compared by
            // address, not by content.
            if (const auto joined = alike ? Join(face.polygon, done[other].polygon, face.plane.normal) : std::nullopt) {
                face.polygon = *joined;
                box = Extent(face.polygon).grown(ON_PLANE);
                done.erase(done.begin() + other);
                boxes.erase(boxes.begin() + other);
                other = 0;
            } else {
                ++other;
            }
        }
        done.push_back(std::move(face));
        boxes.push_back(box);
    }
    faces = std::move(done);
}

void SubdivideFaces(std::vector<face_t>& faces)
{
    // The list grows during the loop, so faces are reached by index and the size is read anew each
    // time. A far part added at the end gets its own turn and may be cut again. Each face needs a
    // paint here.
    for (size_t i = 0; i < faces.size(); i++)
        for (const map_plane_t& axis : {faces[i].paint->s, faces[i].paint->t}) {
            double lowest = 1e30;
            for (const xyz_t& point : faces[i].polygon)
                lowest = std::min(lowest, axis.height(point));
            // The cut falls on a multiple of 16 texels: a face that starts at 37 is cut at 32 +
            // 1024 = 1056, and one that starts at -5 at 1008.
            const map_plane_t cut = {axis.normal, axis.dist + std::floor(lowest / 16) * 16 + MAX_FACE_TEXELS};
            // A face is cut only if it reaches more than 32 texels past the cut, which spares it a
            // thin strip. The face from 37 stays whole up to 1088.
            if (Reach(faces[i].polygon, {cut.normal, cut.dist + 32}) != ACROSS)
                continue;
            faces.push_back({faces[i].plane, PartBehind(faces[i].polygon, -cut), faces[i].paint, faces[i].against_sky});
            faces[i].polygon = PartBehind(faces[i].polygon, cut);
        }
}

void StitchFaces(std::vector<face_t>& faces)
{
    constexpr double SAME_POINT = 0.05;
    const auto key = [](const xyz_t& point) { return point.x + point.y + point.z; };
    std::vector<xyz_t> corners;
    // All corners are gathered before any face changes, so the order of the faces does not matter.
    // Corners made by SubdivideFaces are found only if it has run before.
    for (const face_t& face : faces)
        corners.insert(corners.end(), face.polygon.begin(), face.polygon.end());
    // Sorting by the sum of the coordinates lets each edge search a short range. The ties are
    // broken by x and y to bring equal corners together for std::unique.
    std::sort(corners.begin(), corners.end(), [&](const xyz_t& a, const xyz_t& b) {
        return std::tuple(key(a), a.x, a.y) < std::tuple(key(b), b.x, b.y);
    });
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());

    for (face_t& face : faces) {
        polygon_t stitched;
        for (size_t i = 0; i < face.polygon.size(); i++) {
            const xyz_t from = face.polygon[i], to = face.polygon[(i + 1) % face.polygon.size()];
            const xyz_t along = (to - from).unit();
            // The sum changes evenly along an edge, so a corner on it has a sum between those of
            // its ends; the margin of 1 allows for corners slightly off the line.
            const double low = std::min(key(from), key(to)) - 1, high = std::max(key(from), key(to)) + 1;
            polygon_t found;
            auto corner = std::partition_point(corners.begin(), corners.end(), [&](auto& p) { return key(p) < low; });
            for (; corner != corners.end() && key(*corner) < high; ++corner)
                if (const xyz_t aside = along.cross(*corner - from); aside.dot(aside) < ON_PLANE * ON_PLANE)
                    found.push_back(*corner);
            // The sums may fall or stay level along the edge, so the corners must be put in the
            // edge's own order.
            std::sort(found.begin(), found.end(), [&](auto& a, auto& b) { return along.dot(a) < along.dot(b); });
            stitched.push_back(from);
            // Leaves out the edge's own ends, corners beyond them, and corners too close to the
            // last one added.
            for (const xyz_t& point : found)
                if (along.dot(point - stitched.back()) > SAME_POINT && along.dot(to - point) > SAME_POINT)
                    stitched.push_back(point);
        }
        face.polygon = std::move(stitched);
    }
}

std::vector<convex_t> SolidPieces(const volume_t& volume)
{
    std::vector<convex_t> pieces;
    if (volume.outside == contents_t::solid)
        pieces.push_back(convex_t::FromBox(volume.extent().grown(SHELL_THICKNESS)));
    for (const map_brush_t& brush : volume.structure) {
        // A carving cuts only the pieces before it, so a brush that comes later stands whole
        // inside the carved space. Added pieces are not cut against each other and may overlap.
        if (brush.contents != contents_t::empty) {
            pieces.push_back(brush.shape);
            continue;
        }
        std::vector<convex_t> carved;
        carved.reserve(pieces.size());
        for (convex_t& piece : pieces) {
            if (piece.extent.touches(brush.shape.extent))
                Subtract(piece, brush.shape, carved);
            else // as Subtract would leave it, without copying every piece for every carving
                carved.push_back(std::move(piece));
        }
        pieces = std::move(carved);
    }
    return pieces;
}

volume_t GrowByBox(const volume_t& volume, std::vector<convex_t> pieces, const extent_t& box)
{
    volume_t grown = {volume.outside};
    // The whole extent is opened first, and the grown pieces, coming later, fill it again where
    // the origin cannot go.
    if (volume.outside == contents_t::solid)
        grown.structure.push_back({convex_t::FromBox(volume.extent()), contents_t::empty});
    for (const map_brush_t& clip : volume.clips)
        pieces.push_back(clip.shape);
    for (const convex_t& piece : pieces) {
        std::vector<map_plane_t> planes = piece.bevelled_planes();
        // Moves each plane outward by the reach of the box's corner that meets it first. With mins
        // of -24 on z, a floor at height 0 moves to 24; with maxs of 32, a ceiling's plane moves
        // down by 32.
        for (map_plane_t& plane : planes)
            for (int axis = 0; axis < 3; axis++)
                plane.dist -= plane.normal[axis] * (plane.normal[axis] > 0 ? box.mins : box.maxs)[axis];
        grown.structure.push_back({convex_t::FromPlanes(planes)});
    }
    return grown;
}

} // namespace tools
