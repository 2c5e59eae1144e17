// Seeds for the picture and wad rows of the file target: a valid file of each variant that the decoders take, so
// that the fuzzer starts inside each of their branches.
#pragma once

#include "fuzz.h"

seeds_t TGASeeds();
seeds_t PCXSeeds();
seeds_t WALSeeds();
seeds_t PNGSeeds();
seeds_t JPEGSeeds();
seeds_t WAD3TextureSeeds();
seeds_t DDSSeeds();
// Whole wads: texture wads of the Half-Life kind, and gfx.wad.
seeds_t TextureWadSeeds();
seeds_t GfxWadSeeds();
