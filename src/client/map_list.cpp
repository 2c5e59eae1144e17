/*
 * Lists the maps whose names start with a prefix, printing each one's format and title and
 * returning the names. GetMapList searches for the files, ReadSummary takes the format and the
 * start of the entity text from each, and WorldTitle picks the title out of that text. An .ent
 * file beside a map takes the place of its own entity text. A map that cannot be read is still
 * listed and returned.
 */
#include "client/map_list.h"

#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "core/text/tokenizer.h"
#include "core/text/utf8.h"
#include "fs/file.h"
#include "fs/search.h"

namespace {

constexpr std::string_view MAP_DIRECTORY = "maps/";
constexpr int SHORTEST_ENTITY_LUMP = 10;
constexpr size_t FIRST_ENTITY_READ = 4096, LONGEST_ENTITY_READ = 1 << 20;

// The defaults stand for a file that could not be opened or whose version is unknown. Entities
// without a value are printed as an error, while an empty title is not.
struct map_summary_t {
    const char* format = "??";
    std::optional<std::string> entities;
};

// The same number means different things with and without the magic, so both decide. Null means an
// unknown format.
const char* FormatLabel(bool has_magic, int version)
{
    if (has_magic)
        return version == 38 ? "Z2" : version >= 46 && version <= 48 ? "Z3" : nullptr;
    return version == 29 ? "Z1" : version == 30 ? "HL" : nullptr;
}

struct world_title_t {
    std::string title;
    bool cut; // the text ended inside the first entity, so that more of it could give another title
};

// The title is in the first entity.
world_title_t WorldTitle(std::string_view entities, bool print_pairs)
{
    // Drops the opening brace; keys and values then alternate until the closing brace or the end
    // of the text.
    COM_ParseToken_Simple(entities);
    while (const auto key_token = COM_ParseToken_Simple(entities)) {
        const std::string key(*key_token);
        const auto value = key == "}" ? std::nullopt : COM_ParseToken_Simple(entities);
        if (!value)
            break;
        if (print_pairs)
            Con_DevPrintf("key: %s %s\n", key.c_str(), value->c_str());
        // The title is cut to 1023 bytes at a character boundary, so no UTF-8 sequence is split.
        if (key == "message")
            return {std::string(value->substr(0, UTF8_WholeCharsLength(*value, 1023))), entities.empty()};
    }
    return {{}, entities.empty()};
}

// The lump can be large, and a listing reads every map: it is read in growing steps until it holds the first entity
// whole.
std::string ReadFirstEntity(fs_file_t& file, size_t length)
{
    std::string text;
    // The step doubles and is added to what is there, so the text grows to 4096, 12288, then 28672
    // bytes. Reading also ends on a short read or at the full length.
    for (size_t step = FIRST_ENTITY_READ;; step *= 2) {
        const size_t start = text.size(), wanted = std::min(start + step, length);
        text.resize(wanted);
        text.resize(start + FS_Read(file, {reinterpret_cast<uint8_t*>(text.data()) + start, wanted - start}));
        if (text.size() < wanted || wanted == length || !WorldTitle(text, false).cut)
            return text;
    }
}

// Reads only the header and the entity lump, which is the first in every format.
map_summary_t ReadSummary(const std::string& path)
{
    fs_file_t file = FS_OpenVirtualFile(path, true);
    if (!file)
        return {};
    // Magic, version, offset and length take 16 bytes; without the magic the last three take 12.
    uint8_t header[16];
    byte_reader_t in(bytes_t(header, FS_Read(file, header)));
    const bool has_magic = AsText(in.rest()).starts_with("IBSP");
    in.skip(has_magic ? 4 : 0);
    const char* format = FormatLabel(has_magic, in.i32());
    if (!format)
        return {};

    const int offset = in.count(FS_FileSize(file));
    // The bound is what the file holds after the offset, not the whole file size.
    const int length = in.count(FS_FileSize(file) - offset);
    // The format is known by now, so it is still shown when the lump is unusable.
    if (!in.ok() || length < SHORTEST_ENTITY_LUMP || !FS_Seek(file, offset))
        return {format};

    return {format, ReadFirstEntity(file, std::min<size_t>(length, LONGEST_ENTITY_READ))};
}

void Con_Maps_f()
{
    if (Cmd_Argc() > 2)
        Con_Print("usage: maps [mapnameprefix]\n");
    else
        GetMapList(Cmd_Argv(1));
}

} // namespace

stringlist_t GetMapList(std::string_view prefix)
{
    const stringlist_t paths = FS_Search(std::string(MAP_DIRECTORY).append(prefix).append("*.bsp"), true);
    if (paths.size() > 1)
        Con_Printf("^1 %i maps found :\n", static_cast<int>(paths.size()));

    stringlist_t names;
    for (const std::string& path : paths) {
        const std::string stem = FS_StripExtension(path);
        map_summary_t summary = ReadSummary(path);
        // Loaded even if the summary failed, so a map with unreadable entities can still show a
        // title.
        if (const fs_blob_t replacement = FS_LoadFile(stem + ".ent", true))
            summary.entities = replacement.text();

        // Cuts the directory from the front: maps/start becomes start.
        names.push_back(stem.substr(MAP_DIRECTORY.size()));
        Con_Printf("%16s (%s) %s\n", names.back().c_str(), summary.format,
                   summary.entities ? WorldTitle(*summary.entities, developer_extra.integer != 0).title.c_str()
                                    : "^1**ERROR**^7");
    }
    if (!names.empty())
        Con_Print("\n");
    return names;
}

void MapList_Init()
{
    Cmd_AddCommand("maps", Con_Maps_f, "list information about available maps");
}
