// What a client takes from the servers it joins and from their downloads: effect scripts and cinematics.
#include "fuzz.h"

#include "client/cinematic/decoder.h"
#include "presentation/particles/scripts.h"
#include "support/game_dir.h"
#include "writers/media.h"

#include <cstring>

namespace {

test::game_dir_t* game; // to the end of the process: static destruction would outlive the file system

// Parsed on top of the built-in names, as a map's own script is; the tables start afresh each time.
void EffectScript(bytes_t input)
{
    CL_Particles_LoadEffectScripts();
    CL_Particles_ParseEffectScript(AsText(input), "effectinfo.txt");
}

constexpr int MAX_FRAMES = 8;
// Larger pictures are the player's to refuse; the fuzzer would only spend its memory on them here.
constexpr int64_t MAX_PIXELS = 4096 * 4096;

// Opened from the game directory and played forward a few frames, as the player does.
void Cinematic(bytes_t input)
{
    game->write_bytes("video/fuzz.kvv", input);
    kvv_stream_t* stream = kvvsimpledecode_open("video/fuzz.kvv");
    if (!stream)
        return;
    const int width = kvvsimpledecode_getwidth(stream), height = kvvsimpledecode_getheight(stream);
    if (width > 0 && height > 0 && int64_t{width} * height <= MAX_PIXELS) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        const kvv_layout_t layout{0x00FF0000, 0x0000FF00, 0x000000FF, 4, width * 4};
        for (int frame = 0; frame < MAX_FRAMES && kvvsimpledecode_video(stream, pixels, layout) == kvv_error_t::none;
             frame++) {
        }
        kvvsimpledecode_repaint(stream, pixels, layout);
    }
    kvvsimpledecode_close(stream);
}

tools::bitmap_t Squares(int width, int height, uint8_t shade)
{
    tools::bitmap_t picture = tools::bitmap_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = {uint8_t(x / 8 * 60), uint8_t(y / 8 * 90), uint8_t((x ^ y) % 3 * shade)};
    return picture;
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
    {"cinematic", Cinematic,
     [] {
         const tools::bytes_t video = tools::WriteCinematic({Squares(20, 12, 40), Squares(20, 12, 80)}, 15);
         return seeds_t{{video.begin(), video.end()}};
     }},
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] { game = new test::game_dir_t; },
    ROWS,
};
