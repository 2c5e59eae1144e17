/*
 * Fills the table of calls through which the model loaders reach textures, buffers and scene
 * values, and registers the module that drives their render side. Most entries are thin lambdas
 * that adapt arguments. Those that read globals do so at each call, so the table can be built
 * before the renderer starts and stays right across a restart.
 */
#include "render/model_services.h"

#include "models/model.h"
#include "platform/vid.h"
#include "render/backend/mesh.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/textures/builtin.h"
#include "render/textures/cubemap.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"

model_hooks_t R_ModelHooks()
{
    model_hooks_t hooks;

    hooks.skin_from_files = [](zstring_t name, int flags, bool complain) {
        return R_SkinFrame_LoadFromFiles(name, flags, complain);
    };
    hooks.skin_from_pixels = [](zstring_t name, int flags, bytes_t pixels, int width, int height) {
        return R_SkinFrame_Load32bit(name, flags, {width, height, Image_Pixels(pixels)});
    };
    hooks.skin_from_indices = [](zstring_t name, int flags, bool pants_and_shirt, bool glow, bytes_t indices, int width,
                                 int height) {
        return R_SkinFrame_LoadZorvaSkin(name, flags, pants_and_shirt, glow, indices, width, height);
    };
    hooks.missing_skin = R_SkinFrame_LoadMissing;
    // No skin counts as one without alpha.
    hooks.skin_has_alpha = [](const skin_frame_t* skin) { return skin && skin->has_alpha; };
    hooks.mark_skin_used = R_SkinFrame_MarkUsed;

    hooks.cubemap = [](zstring_t name) { return R_GetCubemap(name); };
    // Wrapped rather than stored as a value, since the texture may be made anew when the renderer
    // restarts.
    hooks.blankbump_texture = [] { return r_tex_blankbump; };
    hooks.alloc_texture_pool = R_AllocTexturePool;
    // Works on its own copy of the pointer, so the caller's is left unchanged and must not be used
    // again.
    hooks.free_texture_pool = [](texture_pool_t* pool) { R_FreeTexturePool(pool); };
    hooks.load_texture = [](texture_pool_t* pool, zstring_t name, int width, int height, bytes_t pixels, int flags) {
        return R_LoadTexture2D(pool, name, width, height, pixels, PIXELTYPE_BGRA, flags);
    };
    // Falls back to 2048 while vid holds no limit, that is, while max_tex_2d is 0.
    hooks.max_texture_size = [] { return vid.max_tex_2d ? static_cast<int>(vid.max_tex_2d) : 2048; };

    hooks.buffers_supported = [] { return vid.caps.arb_vertex_buffer_object; };
    hooks.create_buffer = [](mesh_buffer_kind_t kind, bytes_t data, zstring_t name) {
        // Whatever is not VERTICES is bound as an element buffer.
        const GLenum target = kind == mesh_buffer_kind_t::VERTICES ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
        return R_Mesh_CreateStaticBufferObject(target, std::as_bytes(data), name);
    };
    hooks.destroy_buffer = R_Mesh_DestroyBufferObject;

    // The style indexes the scene's array directly, here and below, so it must lie within it.
    hooks.lightstyle_value = [](int style) -> int { return r_refresh.scene.lightstyle_values[style]; };
    hooks.rtlightstyle_value = [](int style) { return r_refresh.scene.rtlightstyle_values[style]; };
    // An empty name stands for having no level.
    hooks.client_world_name = [] {
        return r_refresh.client.world_model ? r_refresh.client.world_model->name.view() : zstring_t();
    };
    return hooks;
}

void Mod_RenderInit()
{
    R_RegisterModule("Models", Mod_RenderStart, Mod_RenderShutdown, Mod_RenderNewMap);
}
