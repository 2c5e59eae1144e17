// A map as its text describes it.
#pragma once

#include <functional>

#include "mapbuilder/convex.h"
#include "mapbuilder/statements.h"

namespace tools {

enum class contents_t { empty, solid, water, slime, lava, sky, clip };

inline bool IsOpaque(contents_t contents)
{
    return contents == contents_t::solid || contents == contents_t::sky;
}

// What a texture's name asks for.
contents_t ContentsOfTexture(std::string_view texture);

// How a texture lies on a side: a point's texel is (s.height(point), t.height(point)).
struct paint_t {
    std::string texture;
    map_plane_t s, t;
    double size = 64; // texels in one repeat

    bool lit() const { return ContentsOfTexture(texture) == contents_t::solid && texture != "trigger"; }
};

struct map_brush_t {
    convex_t shape;
    contents_t contents = contents_t::solid; // empty: it carves
    std::vector<paint_t> paints;             // one for each side, or none
};

// Later brushes replace earlier ones; liquids then fill what is left empty.
struct volume_t {
    contents_t outside = contents_t::empty;
    std::vector<map_brush_t> structure, liquids, clips;

    contents_t contents_at(const xyz_t& point) const;
    extent_t extent() const;
};

// The brushes of a volume by the columns of a grid laid over it, each column in the volume's order, so that what holds
// a point is looked for among the few brushes of its column rather than among all those of a large map. It keeps
// pointers into the volume.
class brush_columns_t {
public:
    explicit brush_columns_t(const volume_t& volume);

    // The last structure brush that holds the point, if any.
    const map_brush_t* holding(const xyz_t& point) const { return last_holding(structure, point); }

    // As volume_t::contents_at().
    contents_t contents_at(const xyz_t& point) const;

private:
    static constexpr int COLUMNS = 128; // on a side
    using columns_t = std::vector<std::vector<const map_brush_t*>>;

    int cell(double coordinate, int axis) const;
    const map_brush_t* last_holding(const columns_t& columns, const xyz_t& point) const;

    contents_t outside;
    extent_t extent;
    double width; // of a column
    columns_t structure, liquids;
};

// A grid of quadratic Bezier patches. Its front is where the rows run rightward and follow one another upward.
struct patch_t {
    std::string texture;
    double repeat = 64; // units in one repeat of the texture
    int width = 0, height = 0;
    std::vector<xyz_t> points;
    int line = 0; // of its statement
};

struct map_source_t {
    std::vector<keys_t> entities;  // the world first
    std::vector<int> entity_lines; // of each entity's statement; a placed one's in its part; the world's is 1
    std::vector<volume_t> models;  // likewise
    std::vector<patch_t> patches;
    std::vector<std::string> warnings; // "LINE: warning: ...", each for a slip that leaves a level that still works

    std::string entity_text() const;
};

// Given `known`, a texture that it does not know is a mistake in the source, reported at its line; so is a texture's
// name longer than the map's format holds, which would be cut to another name.
using texture_check_t = std::function<bool(std::string_view texture)>;
map_source_t ParseMap(std::string_view text, const texture_check_t& known = {},
                      size_t longest_texture_name = std::string::npos);

} // namespace tools
