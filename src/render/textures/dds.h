// Textures kept as DirectDraw Surface files, so that they need not be decoded and compressed again.
#pragma once

#include "core/math/vector.h"
#include "render/textures/texture.h"

#include <optional>

enum dds_save_error_t {
    DDS_NO_TEXTURE = -1,
    DDS_BAD_DRIVER = -2,
    DDS_NOT_COMPRESSED = -3,
    DDS_TOO_LARGE = -4,
    DDS_WRITE_FAILED = -5,
};

// Reads a 2D texture back from GL. Returns the size of the file, or a dds_save_error_t.
int R_DDS_SaveTexture(render_texture_t* texture, zstring_t file_name, bool skip_uncompressed);

// What loading makes of a file before any of it goes to GL. Null when the file is unusable, which is reported.
struct dds_contents_t {
    pixel_type_t type;
    bool has_alpha;
    size_t levels; // those that the file holds whole, from its full size down
    texture_size_t size;
    vec4_t average_color;
};
std::optional<dds_contents_t> R_DDS_ReadContents(bytes_t file, zstring_t name);

// The file decides on TEXFLAG_ALPHA and TEXFLAG_MIPMAP. Null when it is missing, which is only logged, or unusable.
render_texture_t* R_DDS_LoadTexture(texture_pool_t* pool, zstring_t file_name, int flags,
                                    vec4_t* average_color = nullptr);
