// Skin frames: the set of textures that belongs to one surface image, shared by name.
// A frame keeps its address until the renderer stops, but keeps its textures only while each new map marks it used.
#pragma once

#include "core/math/vector.h"
#include "core/memory.h"
#include "core/text/string.h"
#include "fs/images/image.h"

struct render_texture_t;

// Tells apart images of one name that were handed over in memory. All zero for files.
struct skin_identity_t {
    int width = 0, height = 0;
    int crc = 0;

    bool operator==(const skin_identity_t&) const = default;
};

struct skin_frame_t {
    // Any of these may be null.
    render_texture_t* merged = nullptr; // the whole image, for when no player colours apply
    render_texture_t* base = nullptr;   // the image, without pants and shirt if it has those
    render_texture_t* pants = nullptr;
    render_texture_t* shirt = nullptr;
    render_texture_t* nmap = nullptr;
    render_texture_t* gloss = nullptr;
    render_texture_t* glow = nullptr;
    render_texture_t* fog = nullptr; // white, with the image's alpha
    render_texture_t* reflect = nullptr;

    fixed_string_t<128> name; // without an image extension
    int texture_flags = 0;
    skin_identity_t identity;
    bool has_alpha = false;
    vec4_t avg_color{};

    // An 8-bit skin keeps its pixels until the textures still to be made from them have been asked for.
    pool_vector_t<uint8_t> palette_pixels;
    bool has_colormapping = false;
    bool generate_base = false, generate_merged = false, generate_nmap = false, generate_glow = false;

    int load_sequence = 0; // of the last map that used it
    skin_frame_t* next = nullptr;

    bool loaded() const { return base || merged || !palette_pixels.empty(); }
};

// The loaders give the frame that is already loaded, if any; and null while the renderer is stopped, or without an
// image. `flags` are TEXFLAG_*.

// With its companions: name_norm or _bump, _glow or _luma, _gloss, _pants, _shirt and _reflect.
skin_frame_t* R_SkinFrame_LoadFromFiles(std::string_view name, int flags, bool complain);
skin_frame_t* R_SkinFrame_Load32bit(std::string_view name, int flags, image_view_t image);
// Indices into the game palette. No texture exists before R_SkinFrame_GenerateTextures.
skin_frame_t* R_SkinFrame_LoadZorvaSkin(std::string_view name, int flags, bool pants_and_shirt, bool glow,
                                        bytes_t indices, int width, int height);
// `alpha_palette` makes the fog mask.
skin_frame_t* R_SkinFrame_LoadEmbedded8bit(std::string_view name, int flags, bytes_t indices, int width, int height,
                                           const bgra_palette_t& palette, const bgra_palette_t& alpha_palette);
// Has no textures.
skin_frame_t* R_SkinFrame_LoadMissing();

// Makes what an 8-bit skin needs to be drawn with or without player colours, if it has not been made yet.
void R_SkinFrame_GenerateTextures(skin_frame_t& frame, bool colormapped);

// Marks the frame used. With `add`, or for the name of a dynamic texture, a frame that is not there is made.
skin_frame_t* R_SkinFrame_Find(std::string_view name, int flags, skin_identity_t identity, bool add);
// Walks the frames of one name, starting from null.
skin_frame_t* R_SkinFrame_FindNextByName(const skin_frame_t* last, std::string_view name);

// Accepts null.
void R_SkinFrame_MarkUsed(skin_frame_t* frame);
// Frames that are not marked between these two lose their textures.
void R_SkinFrame_PrepareForPurge();
void R_SkinFrame_Purge();
// Leaves it as if it had never been loaded.
void R_SkinFrame_Unload(skin_frame_t& frame);

// What the loaders do on the render path in force; settled when the renderer starts.
extern bool r_load_dds_cache, r_save_dds_cache;
extern bool r_load_normal_maps, r_load_gloss_maps, r_load_fog_masks;

void R_SkinFrames_Start();
void R_SkinFrames_Shutdown();
