// Static light: lamps, a sun and ambient light, with the shadows of the world's brushes.
#pragma once

#include <array>
#include <optional>
#include <set>

#include "mapbuilder/tree.h"

namespace tools {

inline constexpr int TEXELS_PER_SAMPLE = 16;

// The light map value that shows a texture as it is: the engine draws light maps at twice their bytes over 255. A
// real-time light of colour 1 gives as much.
inline constexpr double LIGHT_MAP_UNIT = 127.5;

// How much of a lamp reaches a point `distance` radii from it, as the engine's real-time lights fade with their
// default settings: all of it to about 40% of the reach, then less, and none at its end.
double LampFalloff(double distance);

// Where the sun's real-time stand-in hangs, for a map that shows the sky toward the sun. The light maps take the sun's
// light along the stand-in's rays, which part by an eighth of a radian at most across the map, so that both shade
// alike where a shadow's edge grazes the rock.
std::optional<xyz_t> SunLampOrigin(const volume_t& volume, const xyz_t& toward_sun);

// A lamp entity's colour in light map values, before its falloff. Its real-time light is this over LIGHT_MAP_UNIT.
xyz_t LampColour(const keys_t& lamp);

struct light_sample_t {
    xyz_t colour;    // 128 is normal
    xyz_t direction; // toward the light; longer for more of it

    void add(const xyz_t& more, const xyz_t& toward);
};

// The samples of one light style, row by row.
struct light_layer_t {
    int style = 0;
    std::vector<light_sample_t> samples;
};

struct light_map_t {
    int first_s = 0, first_t = 0; // the first sample's texel, divided by TEXELS_PER_SAMPLE
    int width = 0, height = 0;
    std::vector<light_layer_t> layers; // style 0 first; at most four
};

struct surface_point_t {
    xyz_t position, normal;
};

class lighting_t {
public:
    // Keeps a reference to the tree. Without `styles` all light counts as style 0. The patches of the map throw
    // shadows, but for those painted with a texture that is `shadowless`.
    lighting_t(const map_source_t& map, const tree_t& world, bool styles, const std::set<std::string>& shadowless = {});

    bool has_light() const { return !lamps.empty() || ambient.largest() > 0; }

    // One for each face; it has no layers if the face takes no light.
    std::vector<light_map_t> light_faces(const std::vector<face_t>& faces) const;
    std::vector<light_layer_t> light_points(const std::vector<surface_point_t>& points) const;

    // What reaches a point in the open from all sides, less the ambient light.
    light_sample_t light_in_space(const xyz_t& point) const;

    xyz_t ambient;

private:
    struct lamp_t {
        xyz_t origin; // of the sun: the direction to it
        xyz_t colour;
        double range = 0; // 0 for the sun
        int style = 0;
        std::optional<xyz_t> stand_in; // of the sun: see SunLampOrigin()
    };
    struct hit_t {
        int node = -1; // none: the start is in solid
        xyz_t point;
    };
    // A patch as flat triangles, in blocks with their boxes, for rays to meet.
    struct patch_block_t {
        extent_t box;
        std::vector<std::array<xyz_t, 3>> triangles;
    };
    struct patch_mesh_t {
        extent_t box;
        std::vector<patch_block_t> blocks;
    };

    static patch_mesh_t mesh_of(const patch_t& patch);
    bool trace(int child, const xyz_t& from, const xyz_t& to, hit_t& hit) const;
    // How far along from `from` to `to`, 0..1, the first patch lies; above 1 when none does.
    double patch_fraction(const xyz_t& from, const xyz_t& to) const;
    bool blocked(const xyz_t& from, const xyz_t& to) const;
    bool sees_sky(const xyz_t& from, const xyz_t& direction) const;
    light_sample_t shine(const lamp_t& lamp, const surface_point_t& point) const;
    double openness(const surface_point_t& point) const;
    xyz_t sample_position(const face_t& face, double s, double t) const;
    light_map_t light_face(const face_t& face) const;

    const tree_t& world;
    // The boxes, a unit larger each way, of the sky faces of each node: those of node n from sky_box_starts[n] up to
    // sky_box_starts[n + 1]. A plane that runs under many rooms holds faces across the map, and most are not sky.
    std::vector<extent_t> sky_boxes;
    std::vector<size_t> sky_box_starts;
    std::vector<lamp_t> lamps;
    std::vector<patch_mesh_t> patches;
};

// How many faces have been given light in this program so far, on any thread. Lighting takes nearly all of a large
// map's build, so a map that is refused must be refused before it is lit; the builders' tests hold them to that.
size_t FacesLit();

// Red, green and blue; a colour that is too bright keeps its hue.
void PutColour(output_t& out, const xyz_t& colour);

// A direction as three bytes around 128.
void PutLightDirection(output_t& out, const xyz_t& direction);

} // namespace tools
