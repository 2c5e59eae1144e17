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

// A grid of quadratic Bezier patches. Its front is where the rows run rightward and follow one another upward.
struct patch_t {
    std::string texture;
    double repeat = 64; // units in one repeat of the texture
    int width = 0, height = 0;
    std::vector<xyz_t> points;
    int line = 0; // of its statement
};

struct map_source_t {
    std::vector<keys_t> entities; // the world first
    std::vector<volume_t> models; // likewise
    std::vector<patch_t> patches;

    std::string entity_text() const;
};

// Given `known`, a texture that it does not know is a mistake in the source, reported at its line.
using texture_check_t = std::function<bool(std::string_view texture)>;
map_source_t ParseMap(std::string_view text, const texture_check_t& known = {});

} // namespace tools
