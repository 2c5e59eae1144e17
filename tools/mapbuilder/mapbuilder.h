// Builds maps from a short text; docs/modding.md describes it in full. One statement a line, options as key=value:
//
//     world message="A room" ambient="20 20 20"
//     room -256 -256 0  256 256 192  wall bottom=floor top=sky1      # hollowed out of solid rock
//     box -32 -32 0  32 32 192  pillar                               # later shapes replace earlier ones
//     box 128 128 0  256 256 32  *water                              # *water, *slime, *lava, sky and clip by name
//     ramp -256 0 0  -128 128 64  floor rise=-x
//     patch curve 3 3  0 0 0  64 0 0  128 0 0 ...                    # Z3BSP only
//     light 128 0 96  300 color="1 0.8 0.6" style=0                  # fades to nothing over 300 units
//     entity info_player_start -128 0 24 angle=0
//     model func_door angle=90                                       # becomes submodel *1
//         box 64 -32 0  72 32 96  door
//     end
//
// A map without a room stands in open space, and a map without any light has no light data.
#pragma once

#include <set>

#include "writers/pictures.h"

namespace tools {

struct z1bsp_options_t {
    int version = 29; // or 30
    // Those that the map paints with are embedded in it (with the other frames of an animated one). A name that is
    // not listed gets 64 x 64 checks of colours 4 and 12 (a sky: 256 x 128).
    std::vector<mip_texture_t> textures;
    palette_t palette = TestPalette(); // version 30 only
    bool visibility = true;
};

struct z1bsp_files_t {
    bytes_t bsp;
    bytes_t lit, dlit; // coloured light and light directions, for version 29; the map loads without them
};

struct z3bsp_options_t {
    int version = 46; // or 47 or 48
    bool visibility = true;
    bool deluxe = false;        // a map of light directions follows each lightmap
    std::string texture_prefix; // put before every texture's name
    // Textures whose patches throw no shadows in the light maps, as the engine's real-time lights leave them, by the
    // names that the source gives them.
    std::set<std::string> shadowless;
};

// Both throw std::runtime_error, whose text begins with the line number, on a mistake in the source.
z1bsp_files_t BuildZ1BSP(std::string_view source, const z1bsp_options_t& options = {});
bytes_t BuildZ3BSP(std::string_view source, const z3bsp_options_t& options = {});

} // namespace tools
