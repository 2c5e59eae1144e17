#include "fs/images/wad.h"

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/text/string.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/images/palette.h"

#include <algorithm>
#include <optional>

namespace {

constexpr size_t WAD_HEADER_SIZE = 12;
constexpr size_t LUMP_ENTRY_SIZE = 32;
constexpr size_t LUMP_NAME_SIZE = 16;
constexpr int MAX_TEXTURE_LUMPS = 65536;
// Maps name a few. Each stays open with its table, which 2 KB of deflated data can make 2 MB.
constexpr size_t MAX_TEXTURE_WADS = 64;

struct wad_header_t {
    std::string_view id;
    int lump_count;
    uint32_t table_offset;
};

struct lump_t {
    uint32_t offset;
    uint32_t size;
};

struct texture_wad_t {
    std::string name; // as the map gave it
    fs_file_t file;
    fs_blob_t table;
};

fs_blob_t gfx_wad;
bytes_t gfx_table; // inside gfx_wad
// The files' generation in which gfx.wad was last looked for and not loaded: every picture that is neither an image
// nor a lump file asks for it, and each search would go through every root.
std::optional<unsigned> gfx_wad_failed_in;
std::vector<texture_wad_t> texture_wads;

wad_header_t ReadHeader(byte_reader_t in)
{
    return {in.text(4), in.i32(), in.u32()};
}

std::optional<lump_t> FindLump(bytes_t table, std::string_view name)
{
    name = name.substr(0, LUMP_NAME_SIZE);
    for (byte_reader_t in(table); !in.at_end();) {
        const lump_t lump{in.u32(), in.u32()};
        in.skip(8); // unpacked size, type, compression, padding
        if (EqualsNoCase(in.text(LUMP_NAME_SIZE), name))
            return lump;
    }
    return std::nullopt;
}

void LoadGfxWad()
{
    fs_blob_t file = FS_LoadFile("gfx.wad", false, fs_mempool);
    if (!file)
        return;
    byte_reader_t in(file.bytes());
    const wad_header_t header = ReadHeader(in);
    if (header.id != "WAD2") {
        Con_Print("gfx.wad doesn't have WAD2 id\n");
        return;
    }
    gfx_table = in.records(header.table_offset, header.lump_count, LUMP_ENTRY_SIZE).rest();
    if (!in.ok())
        Con_Print("gfx.wad has a damaged lump table\n");
    gfx_wad = std::move(file);
}

// Tests false when the file does not hold that much.
fs_blob_t ReadBlock(fs_file_t& file, int64_t offset, int64_t size, mem_pool_t* pool)
{
    if (offset + size > FS_FileSize(file) || !FS_Seek(file, offset))
        return {};
    fs_blob_t block(size, pool);
    return FS_Read(file, block.bytes()) == block.size() ? std::move(block) : fs_blob_t();
}

fs_blob_t ReadTextureTable(fs_file_t& file, const char* name)
{
    const fs_blob_t start = ReadBlock(file, 0, WAD_HEADER_SIZE, tempmempool);
    const wad_header_t header = ReadHeader(byte_reader_t(start.bytes()));
    if (!start)
        Con_Print("W_LoadTextureWadFile: unable to read wad header\n");
    else if (header.id != "WAD3")
        Con_Printf("W_LoadTextureWadFile: Wad file %s doesn't have WAD3 id\n", name);
    else if (header.lump_count < 1 || header.lump_count > MAX_TEXTURE_LUMPS)
        Con_Printf("W_LoadTextureWadFile: invalid number of lumps (%i)\n", header.lump_count);
    else if (!FS_Seek(file, header.table_offset))
        Con_Print("W_LoadTextureWadFile: unable to seek to lump table\n");
    else if (fs_blob_t table = ReadBlock(file, header.table_offset, header.lump_count * LUMP_ENTRY_SIZE, fs_mempool))
        return table;
    else
        Con_Print("W_LoadTextureWadFile: unable to read lump table\n");
    return {};
}

} // namespace

bytes_t W_GetLumpName(std::string_view name)
{
    // The generation is taken before the search, so that a file that comes during it is looked for again.
    if (const unsigned generation = FS_FilesGeneration(); !gfx_wad && gfx_wad_failed_in != generation) {
        LoadGfxWad();
        if (!gfx_wad)
            gfx_wad_failed_in = generation;
    }
    const std::optional<lump_t> lump = FindLump(gfx_table, name);
    return lump ? byte_reader_t(gfx_wad.bytes()).slice(lump->offset, lump->size).rest() : bytes_t();
}

void W_LoadTextureWadFile(std::string_view name, bool complain)
{
    // The first wad to hold a texture gives it, so a wad named again adds nothing; a map that named one wad thousands
    // of times would keep a file and a table open for each.
    if (std::any_of(texture_wads.begin(), texture_wads.end(),
                    [&](const texture_wad_t& wad) { return EqualsNoCase(wad.name, name); }))
        return;
    if (texture_wads.size() >= MAX_TEXTURE_WADS) {
        if (complain)
            Con_Printf("W_LoadTextureWadFile: too many texture wads, %s is not loaded\n", std::string(name).c_str());
        return;
    }
    const std::string shown(name);
    fs_file_t file = FS_OpenVirtualFile(name);
    if (!file) {
        if (complain)
            Con_Printf("W_LoadTextureWadFile: couldn't find %s\n", shown.c_str());
        return;
    }
    if (fs_blob_t table = ReadTextureTable(file, shown.c_str()))
        texture_wads.push_back({shown, std::move(file), std::move(table)});
}

std::optional<image_t> W_GetTexture(std::string_view name)
{
    for (texture_wad_t& wad : texture_wads) {
        const std::optional<lump_t> lump = FindLump(wad.table.bytes(), name);
        if (!lump)
            continue;
        std::optional<image_t> image =
            W_ConvertWAD3TextureBGRA(ReadBlock(wad.file, lump->offset, lump->size, tempmempool).bytes());
        if (!image)
            Con_Print("W_GetTexture: corrupt WAD3 file\n");
        return image;
    }
    return std::nullopt;
}

std::optional<image_t> W_ConvertWAD3TextureBGRA(bytes_t miptex)
{
    byte_reader_t in(miptex);
    const bool masked = in.text(LUMP_NAME_SIZE).starts_with('{');
    const int width = in.i32();
    const int height = in.i32();
    if (!Image_IsValidSize(width, height))
        return std::nullopt;

    // Four mip levels make 85/64 of the first; a count of colours stands between them and the palette.
    in.seek(in.u32());
    const bytes_t levels = in.bytes(size_t(width) * height * 85 / 64);
    in.skip(2);
    bgra_palette_t palette = Palette_FromRGB(in.bytes(PALETTE_RGB_SIZE));
    if (!in.ok())
        return std::nullopt;
    if (masked)
        palette.back() = {};
    return Image_FromIndices(levels, width, height, palette);
}

void W_UnloadAll()
{
    gfx_table = {};
    gfx_wad = {};
    gfx_wad_failed_in.reset();
    texture_wads.clear();
}

void W_UnloadTextureWads()
{
    texture_wads.clear();
}
