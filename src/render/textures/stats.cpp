// r_texturestats.
#include "render/textures/manager.h"

#include "core/cmd.h"
#include "core/console.h"

namespace {

// Reports how much memory textures take, as an estimate worked out from their sizes and not a
// figure read from GL. R_TextureStats_Print goes through the pools, adds each texture of a pool to
// that pool's totals and to the overall ones, and prints what its three switches ask for; the
// console command turns them all on. Stored textures enter both the full sum and the uploaded one,
// and PrintTotals shows the difference as what still waits.
struct texture_totals_t {
    struct sum_t {
        int count = 0;
        size_t gl_bytes = 0;
        size_t input_bytes = 0;

        void add(size_t gl, size_t input) { *this = {count + 1, gl_bytes + gl, input_bytes + input}; }
    };
    sum_t all, uploaded;

    void add(const render_texture_t& texture, size_t gl_bytes)
    {
        all.add(gl_bytes, texture.input_bytes);
        if (texture.stored)
            uploaded.add(gl_bytes, texture.input_bytes);
    }
};

size_t R_CalcTextureMemory(const render_texture_t& texture)
{
    texture_size_t size = texture.upload_size;
    size_t texels = size.texels();
    // Adds the smaller levels down to a single texel: a 4 by 4 texture has 16 + 4 + 1 = 21 texels,
    // which at 4 bytes each makes 84 bytes for each side.
    while ((texture.flags & TEXFLAG_MIPMAP) && size.texels() > 1) {
        size = R_NextMipSize(size);
        texels += size.texels();
    }
    return static_cast<size_t>(double(texels) * texture.type->memory_bytes) * texture.sides();
}

int Kibibytes(size_t bytes)
{
    // Rounds up, so 1 byte shows as 1 and 1025 bytes as 2, while 0 stays 0.
    return static_cast<int>((bytes + 1023) / 1024);
}

// A texture made without pixels that collects its updates waits for its first use to reach GL.
void PrintTotals(const char* title, const texture_totals_t& totals)
{
    using sum_t = texture_totals_t::sum_t;
    const sum_t& all = totals.all;
    const sum_t& uploaded = totals.uploaded;
    // The subtractions cannot wrap below zero, since a texture enters `uploaded` only together
    // with `all`.
    const sum_t waiting{all.count - uploaded.count, all.gl_bytes - uploaded.gl_bytes,
                        all.input_bytes - uploaded.input_bytes};
    const auto megabytes = [](size_t bytes) { return bytes / 1048576.0; };
    Con_Printf("%s total: %i (%.3fMB, %.3fMB original), uploaded %i (%.3fMB, %.3fMB original), upload on demand %i "
               "(%.3fMB, %.3fMB original)\n",
               title, all.count, megabytes(all.gl_bytes), megabytes(all.input_bytes), uploaded.count,
               megabytes(uploaded.gl_bytes), megabytes(uploaded.input_bytes), waiting.count,
               megabytes(waiting.gl_bytes), megabytes(waiting.input_bytes));
}

void PrintTexture(const render_texture_t& texture, size_t gl_bytes)
{
    const bool stored = texture.stored;
    Con_Printf("%c%4i%c %4i  %s %s %s %s\n", stored ? '[' : ' ', Kibibytes(gl_bytes), stored ? ']' : ' ',
               Kibibytes(texture.input_bytes), stored ? "loaded" : "      ",
               texture.flags & TEXFLAG_MIPMAP ? "mip" : "   ", texture.flags & TEXFLAG_ALPHA ? "alpha" : "     ",
               texture.name.c_str());
}

void R_TextureStats_f()
{
    R_TextureStats_Print(true, true, true);
}

} // namespace

void R_TextureStats_Init()
{
    Cmd_AddCommand("r_texturestats", R_TextureStats_f,
                   "print information about all loaded textures and some statistics");
}

void R_TextureStats_Print(bool each_texture, bool each_pool, bool total)
{
    if (each_texture)
        Con_Print("glsize input loaded mip alpha name\n");

    texture_totals_t all;
    for (const texture_pool_t& pool : r_texture_pools) {
        texture_totals_t in_pool;
        for (const render_texture_t& texture : r_textures) {
            // Pools are told apart by address alone, so the outer loop has to take them by
            // reference: the address of a copy would match no texture.
            if (texture.pool != &pool)
                continue;
            const size_t gl_bytes = R_CalcTextureMemory(texture);
            in_pool.add(texture, gl_bytes);
            // Summed whatever the switches say, so the overall total is complete even when neither
            // textures nor pools are printed.
            all.add(texture, gl_bytes);
            if (each_texture)
                PrintTexture(texture, gl_bytes);
        }
        if (each_pool)
            PrintTotals(COM_FormatTemp("texturepool %10p", static_cast<const void*>(&pool)).c_str(), in_pool);
    }
    if (total)
        PrintTotals("textures", all);
}
