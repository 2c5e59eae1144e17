// Writers of pak and pk3 packs and of wads.
#pragma once

#include <string>

#include "writers/pictures.h"

namespace tools {

struct archive_entry_t {
    std::string name;
    bytes_t content;
    bool deflate = true;  // pk3 only
    bool symlink = false; // pk3 only: the content is the link's target
};

bytes_t WritePak(const std::vector<archive_entry_t>& entries);
bytes_t WritePk3(const std::vector<archive_entry_t>& entries, std::string_view comment = {});

// The form of gfx.wad. A picture in it is a WriteLMP().
bytes_t WriteWad2(const std::vector<archive_entry_t>& lumps);

// A texture wad. Every texture gets its own copy of the palette.
bytes_t WriteWad3(const std::vector<mip_texture_t>& textures, const palette_t& palette);

} // namespace tools
