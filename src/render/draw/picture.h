// The pictures of the 2D layer, by name. A cachepic_t lasts until the renderer stops, but once the cache is full the
// slot of a picture that was not found may go to another name in a later frame: look it up again each frame, or ask
// for it with PIC_KEEP.
#pragma once

#include "core/text/file_name.h"
#include "fs/images/image.h"

struct render_texture_t;
struct texture_pool_t;

inline constexpr int MAX_CACHED_PICS = 1024;

// They count only when a name is first asked for.
inline constexpr unsigned PIC_AUTOLOAD = 1; // has a texture only while it is being drawn
inline constexpr unsigned PIC_QUIET = 2;    // no message when it is missing
inline constexpr unsigned PIC_NOCOMPRESSION = 4;
inline constexpr unsigned PIC_NOCLAMP = 8; // repeats
// Counts whenever it is passed: the caller keeps the pointer beyond the frame, so the slot never goes to another name.
inline constexpr unsigned PIC_KEEP = 16;

struct cachepic_t {
    int width = 0, height = 0; // as drawn by default; the texture may be finer
    game_path_t name;

    // The cache's own.
    render_texture_t* tex = nullptr; // null or stale at times: use Draw_GetPicTexture
    bool autoload = false;
    bool freed = false;   // by Draw_FreePic: read again by the next use
    bool missing = false; // nothing was found the last time it was read
    bool kept = false;    // asked for with PIC_KEEP
    unsigned flags = 0;   // as the name was first asked for
    int texflags = 0;
    unsigned lastused = 0;  // purge pass of the last texture fetch
    unsigned lastasked = 0; // purge pass in which it was last handed out
    cachepic_t* chain = nullptr;
};

// Null while the module is stopped.
extern texture_pool_t* draw_texture_pool;

// Never null: what cannot be loaded is shown as the "notexture" checkerboard.
cachepic_t* Draw_CachePic(std::string_view name, unsigned flags);
inline cachepic_t* Draw_CachePicDefault(std::string_view name)
{
    return Draw_CachePic(name, 0);
}

// Null for a null picture and after Draw_FreePic. Do not keep it beyond the frame.
render_texture_t* Draw_GetPicTexture(cachepic_t* pic);
// Whether the checkerboard stands in for it.
bool Draw_IsPicMissing(const cachepic_t* pic);

// Creates or replaces the picture of that name.
cachepic_t* Draw_NewPic(std::string_view name, image_view_t image, bool alpha);
// Gives the texture back. The name stays known, as a picture without size or texture until it is next used, which
// reads it again.
void Draw_FreePic(std::string_view name);
// Once for each screen update.
void Draw_FreeUnusedPics();

// For the module.
void Draw_StartPictures();
void Draw_StopPictures();
