// What a client takes from the servers it joins and from their downloads: effect scripts.
#include "fuzz.h"

#include "presentation/particles/scripts.h"
#include "support/game_dir.h"

#include <cstring>

namespace {

test::game_dir_t* game; // to the end of the process: static destruction would outlive the file system

// Parsed on top of the built-in names, as a map's own script is; the tables start afresh each time.
void EffectScript(bytes_t input)
{
    CL_Particles_LoadEffectScripts();
    CL_Particles_ParseEffectScript(AsText(input), "effectinfo.txt");
}

seeds_t Text(const char* text)
{
    return {{text, text + std::strlen(text)}};
}

const fuzz_row_t ROWS[] = {
    {"effect script", EffectScript,
     [] {
         return Text("effect TE_SPARK\ncountabsolute 4\ntype spark\ncolor 0x903010 0xFFD030\nsize 0.5 1\n"
                     "alpha 256 256 1024\nvelocityjitter 64 64 64\ntime 0.5 1.5\nunderwater\n"
                     "effect fuzz_trail\ntrailspacing 8\ntype smoke\ntex 0 8\nlightradius 100\n"
                     "lightcolor 1 0.5 0.2\nstaincolor 0x808080 0x404040\nrotate 0 360 -30 30\n// note\n");
     }},
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] { game = new test::game_dir_t; },
    ROWS,
};
