#include "render/textures/cubemap.h"

#include "core/console.h"
#include "core/host_state.h"
#include "fs/images/allocate.h"
#include "fs/images/load.h"
#include "render/cvars/textures.h"
#include "render/gl_main.h"
#include "render/textures/builtin.h"
#include "render/textures/texture.h"

#include <algorithm>

namespace {

constexpr size_t MAX_CUBEMAPS = 1024;

struct cubemap_face_t {
    const char* suffix;
    image_flips_t flips = {};
};

// The faces +x, -x, +y, -y, +z, -z.
using cubemap_convention_t = std::array<cubemap_face_t, 6>;

constexpr cubemap_convention_t conventions[] = {
    {{{"px"}, {"nx"}, {"py"}, {"ny"}, {"pz"}, {"nz"}}},
    {{{"posx"}, {"negx"}, {"posy"}, {"negy"}, {"posz"}, {"negz"}}},
    // The images of a sky box, which stand upright as seen from inside.
    {{{"rt", {.x = true, .diagonal = true}},
      {"lf", {.y = true, .diagonal = true}},
      {"ft", {.x = true, .y = true}},
      {"bk"},
      {"up", {.x = true, .diagonal = true}},
      {"dn", {.x = true, .diagonal = true}}}},
};

struct cubemap_entry_t {
    std::string name;
    render_texture_t* texture; // null: it did not load
};

pool_vector_t<cubemap_entry_t> r_cubemap_cache;

// Six faces of that size, held as one image; empty, with a message, when that would be larger than an image may be.
// A small file can decode to a face of the largest size an image may have.
image_t AllocateCube(const std::string& path, int size)
{
    std::optional<image_t> cube = Image_TryAllocate(size, size * 6);
    if (!cube) {
        Con_Printf("Cubemap image \"%s\" (%ix%i) is too large for a cubemap.\n", path.c_str(), size, size);
        return {};
    }
    return std::move(*cube);
}

// The faces one below the other, at the size of the first that loads; empty when none does.
image_t LoadFaces(const std::string& name, const cubemap_convention_t& convention)
{
    image_t cube;
    for (size_t face = 0; face < convention.size(); face++) {
        const std::string path = name + convention[face].suffix;
        const auto image = Image_LoadPixelsBGRA(path, {.convert_srgb = bool(r_texture_convertsRGB_cubemap)});
        if (!image)
            continue;
        if (image->width != image->height || (cube.width != 0 && image->width != cube.width)) {
            Con_Printf("Cubemap image \"%s\" (%ix%i) is not square, OpenGL requires square cubemaps.\n", path.c_str(),
                       image->width, image->height);
            continue;
        }
        if (cube.width == 0)
            cube = AllocateCube(path, image->width);
        if (cube.width == 0)
            continue;
        const image_t turned = Image_Flipped(*image, convention[face].flips);
        std::copy(turned.pixels.begin(), turned.pixels.end(), &cube.at(0, face * cube.width));
    }
    return cube;
}

void ReportMissing(const std::string& name)
{
    Con_DevPrintf("failed to load cubemap \"%s\"\n", name.c_str());
    if (!developer_loading)
        return;
    Con_Print("(tried tried images ");
    const char* separator = "";
    for (const cubemap_convention_t& convention : conventions) {
        for (const cubemap_face_t& face : convention)
            Con_Printf("%s\"%s%s.tga\"", std::exchange(separator, ", "), name.c_str(), face.suffix);
    }
    Con_Print(" and was unable to find any of them).\n");
}

} // namespace

render_texture_t* R_LoadCubemap(std::string_view base_name)
{
    const std::string name(base_name);
    for (const cubemap_convention_t& convention : conventions) {
        const image_t cube = LoadFaces(name, convention);
        if (cube.pixels.empty())
            continue;
        if (developer_loading)
            Con_Printf("loading cubemap \"%s\"\n", name.c_str());
        // Clamped, or each edge of a face would be filtered with its opposite one.
        const int flags =
            TEXFLAG_FORCELINEAR | TEXFLAG_CLAMP | (gl_texturecompression_lightcubemaps ? TEXFLAG_COMPRESS : 0);
        return R_LoadTextureCubeMap(r_renderer_texture_pool, name, cube.width, cube.bytes(), PIXELTYPE_BGRA, flags);
    }
    ReportMissing(name);
    return nullptr;
}

render_texture_t* R_GetCubemap(std::string_view name)
{
    for (const cubemap_entry_t& entry : r_cubemap_cache) {
        if (EqualsNoCase(entry.name, name))
            return entry.texture ? entry.texture : r_tex_whitecube;
    }
    if (name.empty() || !r_renderer_texture_pool || r_cubemap_cache.size() == MAX_CUBEMAPS)
        return r_tex_whitecube;
    r_cubemap_cache.push_back({std::string(name), R_LoadCubemap(name)});
    return r_cubemap_cache.back().texture;
}

void R_FreeCubemaps()
{
    for (const cubemap_entry_t& entry : r_cubemap_cache) {
        if (developer_loading)
            Con_Printf("unloading cubemap \"%s\"\n", entry.name.c_str());
        R_PurgeTexture(entry.texture);
    }
    r_cubemap_cache.clear();
}
