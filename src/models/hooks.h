// The calls that models make upward. The defaults are those of a dedicated server: no images, textures or buffers.
#pragma once

#include "core/bytes.h"
#include "core/text/string.h"

struct render_texture_t;
struct skin_frame_t;
struct texture_pool_t;

enum class mesh_buffer_kind_t { VERTICES, ELEMENTS };

// `flags` are TEXFLAG_*. Pixels are blue, green, red, alpha unless they are called indices.
struct model_hooks_t {
    skin_frame_t* (*skin_from_files)(zstring_t name, int flags,
                                     bool complain) = [](zstring_t, int, bool) -> skin_frame_t* { return nullptr; };
    skin_frame_t* (*skin_from_pixels)(zstring_t name, int flags, bytes_t pixels, int width, int height) =
        [](zstring_t, int, bytes_t, int, int) -> skin_frame_t* { return nullptr; };
    // Indices into the game palette.
    skin_frame_t* (*skin_from_indices)(zstring_t name, int flags, bool pants_and_shirt, bool glow, bytes_t indices,
                                       int width, int height) = [](zstring_t, int, bool, bool, bytes_t, int,
                                                                   int) -> skin_frame_t* { return nullptr; };
    skin_frame_t* (*missing_skin)() = []() -> skin_frame_t* { return nullptr; };
    // These two are also given null.
    bool (*skin_has_alpha)(const skin_frame_t* skin) = [](const skin_frame_t*) { return false; };
    void (*mark_skin_used)(skin_frame_t* skin) = [](skin_frame_t*) {};

    render_texture_t* (*cubemap)(zstring_t name) = [](zstring_t) -> render_texture_t* { return nullptr; };
    // The flat normal map.
    render_texture_t* (*blankbump_texture)() = []() -> render_texture_t* { return nullptr; };

    texture_pool_t* (*alloc_texture_pool)() = []() -> texture_pool_t* { return nullptr; };
    void (*free_texture_pool)(texture_pool_t* pool) = [](texture_pool_t*) {};
    // Without pixels the texture is made empty.
    render_texture_t* (*load_texture)(texture_pool_t* pool, zstring_t name, int width, int height, bytes_t pixels,
                                      int flags) = [](texture_pool_t*, zstring_t, int, int, bytes_t,
                                                      int) -> render_texture_t* { return nullptr; };
    // The driver's largest 2D texture.
    int (*max_texture_size)() = [] { return 2048; };

    bool (*buffers_supported)() = [] { return false; };
    // A GL buffer name, or 0.
    unsigned (*create_buffer)(mesh_buffer_kind_t kind, bytes_t data, zstring_t name) = [](mesh_buffer_kind_t, bytes_t,
                                                                                          zstring_t) { return 0u; };
    void (*destroy_buffer)(unsigned buffer) = [](unsigned) {};

    // The scene's light styles (0..255): where 256 is normal brightness, and where 1 is.
    int (*lightstyle_value)(int style) = [](int) { return 256; };
    float (*rtlightstyle_value)(int style) = [](int) { return 1.0f; };

    // Empty when the client has no level.
    zstring_t (*client_world_name)() = [] { return zstring_t(); };
};
extern model_hooks_t model_hooks;
