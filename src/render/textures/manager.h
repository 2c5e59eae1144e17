// What the texture manager's own files share.
#pragma once

#include "core/expandable_array.h"
#include "core/function_ref.h"
#include "render/textures/texture.h"

// How pixels of one type are given to GL and kept there.
struct textypeinfo_t {
    pixel_type_t pixel_type;
    int input_bytes;    // for each pixel
    float memory_bytes; // for each texel, as an estimate
    GLint internal_format;
    GLenum format; // 0 for compressed blocks
    GLenum data_type;
};

const textypeinfo_t& R_GetTexTypeInfo(pixel_type_t type, int flags);

// Every texture and every pool; empty while the module is stopped.
struct texture_pool_t {};
extern mem_expandablearray_t<render_texture_t> r_textures;
extern mem_expandablearray_t<texture_pool_t> r_texture_pools;

// A record with a GL name but no storage yet.
render_texture_t& R_NewTexture(texture_pool_t* pool, std::string_view name, texture_target_t target,
                               const textypeinfo_t& type, int flags);

// The size at which GL will hold a texture.
texture_size_t R_CalcTextureSize(texture_target_t target, int flags, texture_size_t input);
texture_size_t R_NextMipSize(texture_size_t size);

// Calls `send`, which gives the texture being edited all its levels, and takes the texture for stored only when GL had
// the memory for them; when it had not, that is printed under the name of `caller`.
void R_StoreLevels(render_texture_t& texture, const char* caller, function_ref_t<void()> send);
// Replaces every level and side; with black when there are no pixels.
void R_Upload(render_texture_t& texture, bytes_t pixels);
// Replaces a rectangle of level 0, in a texture that is stored as it was supplied.
void R_UploadRectangle(render_texture_t& texture, bytes_t pixels, int x, int y, int width, int height);
// Sends GL what changed of the CPU copy: only those rectangles where the texture allows it, else the whole copy.
void R_UploadFromCopy(render_texture_t& texture, std::span<const texture_rect_t> changed);

// Binds a texture to unit 0 for direct GL calls, and puts back what the backend had there.
class [[nodiscard]] texture_edit_t {
public:
    explicit texture_edit_t(const render_texture_t& texture);
    ~texture_edit_t();
    texture_edit_t(const texture_edit_t&) = delete;
    texture_edit_t& operator=(const texture_edit_t&) = delete;

private:
    texture_target_t target;
};

// Sets the wrapping and filtering of the texture being edited.
void R_ApplyTextureSampling(const render_texture_t& texture);

void R_TextureSampling_Init();
void R_TextureStats_Init();
