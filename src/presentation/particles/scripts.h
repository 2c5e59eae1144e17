// Effects as data: the names that effect numbers stand for, and the blocks of effectinfo.txt that describe them.
#pragma once

#include "core/text/string.h"
#include "net/protocol/limits.h"
#include "presentation/particles/spawn.h"

#include <optional>

inline constexpr int MAX_PARTICLEEFFECTINFO = 8192;

inline constexpr int PARTICLEEFFECT_UNDERWATER = 1;
inline constexpr int PARTICLEEFFECT_NOTUNDERWATER = 2;

// One block of a script. Ranges are a first value and a last (for textures, one past the last).
struct particleeffectinfo_t {
    int effectnameindex = 0;        // 0 ends the table
    int flags = 0;                  // PARTICLEEFFECT_*
    double particleaccumulator = 0; // the fraction of a particle carried to the next spawn
    float countabsolute = 0, count = 0;
    float trailspacing = 0; // above 0, one particle every this many units along a trail
    particle_type_t particletype = particle_type_t::alphastatic;
    particle_blend_t blendmode = particle_blend_t::alpha;
    particle_orientation_t orientation = particle_orientation_t::billboard;
    std::array<int, 2> color = {0xFFFFFF, 0xFFFFFF};
    std::array<int, 2> tex = {PARTICLETEX_PLAIN, PARTICLETEX_PLAIN};
    std::array<float, 2> size = {1, 1};
    float sizeincrease = 0;
    std::array<float, 3> alpha = {0, 256, 256}; // a range, and the fade per second
    std::array<float, 2> time = {9999, 9999};
    float gravity = 0, bounce = 0, airfriction = 0, liquidfriction = 0;
    float stretchfactor = 1;
    vec3_t originoffset{}, velocityoffset{}, originjitter{}, velocityjitter{};
    float velocitymultiplier = 0;
    float lightradius = 0, lightradiusfade = 0, lighttime = 9999;
    vec3_t lightcolor{1, 1, 1};
    int lightshadow = 1, lightcubemapnum = 0;
    std::array<int, 2> staincolor = {-1, -1};
    std::array<int, 2> staintex = {-1, -1};
    std::array<float, 2> stainalpha = {1, 1}, stainsize = {2, 2};
    std::array<float, 4> rotate = {0, 360, 0, 0}; // start angle range, spin range
};

extern std::array<fixed_string_t<64>, MAX_PARTICLEEFFECTNAME> particleeffectname;
extern std::array<particleeffectinfo_t, MAX_PARTICLEEFFECTINFO> particleeffectinfo;

// Starts both tables afresh with the built-in names, then reads effectinfo.txt and the current map's own script.
void CL_Particles_LoadEffectScripts();
// Adds the blocks of one file. Errors name the file and the line.
void CL_Particles_ParseEffectScript(std::string_view text, std::string_view file_name);
std::optional<zstring_t> CL_ParticleEffectNameByIndex(int number);
