// How an image is to be turned into a GPU texture. The loaders ask with these; the renderer obeys.
#pragma once

constexpr int TEXFLAG_ALPHA = 0x1; // keep the image's transparency
constexpr int TEXFLAG_MIPMAP = 0x2;
constexpr int TEXFLAG_CLAMP = 0x20;
constexpr int TEXFLAG_FORCENEAREST = 0x40;
constexpr int TEXFLAG_FORCELINEAR = 0x80;
constexpr int TEXFLAG_PICMIP = 0x100; // gl_picmip and gl_max_size may shrink it
constexpr int TEXFLAG_COMPRESS = 0x200;
constexpr int TEXFLAG_PERSISTENT = 0x400;    // survives the purge at a new map
constexpr int TEXFLAG_COMPARE = 0x800;       // depth textures: sample with comparison
constexpr int TEXFLAG_LOWPRECISION = 0x1000; // depth textures: 16 bits
constexpr int TEXFLAG_ALLOWUPDATES = 0x2000;
constexpr int TEXFLAG_DYNAMIC = 0x80000; // has an update callback
