// The text files that accompany a model: its skins and its frame groups.
#include "core/console.h"
#include "core/host_state.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "models/loader.h"
#include "models/maps/map_loader.h"

#include <algorithm>

namespace {

constexpr int MAX_SKIN_FILES = 256;
constexpr size_t MAX_SKIN_LINE_WORDS = 10;
// A replacement takes 256 bytes, from as few as three of a file, and all the skin files of a model are kept until its
// textures are made: 16 MB of them in all, where a model has at most 8192 textures, each named by one line.
constexpr size_t MAX_SKIN_REPLACEMENTS = 65536;
constexpr float DEFAULT_GROUP_RATE = 20;

using words_t = std::vector<std::string>;

words_t ReadLine(std::string_view& text, std::optional<token_t> (*parse)(std::string_view&))
{
    words_t words;
    for (auto token = parse(text); token && *token != "\n"; token = parse(text))
        words.emplace_back(*token);
    return words;
}

// The first words of a skin line, each cut to what a replacement keeps, and how many words the line had.
struct skin_line_t {
    words_t words;
    size_t count = 0;
};

skin_line_t ReadSkinLine(std::string_view& text)
{
    constexpr size_t MAX_WORD = decltype(skinfile_replacement_t::mesh_name)::capacity();
    const auto parse = [](std::string_view& rest) { return COM_ParseToken_ZC(rest, newlines_t::as_token); };
    skin_line_t line;
    for (auto token = parse(text); token && *token != "\n"; token = parse(text)) {
        if (line.count++ < MAX_SKIN_LINE_WORDS)
            line.words.emplace_back(token->substr(0, MAX_WORD));
    }
    return line;
}

// A file may have millions of lines that it cannot parse: `faults` prints the first few.
void ParseSkinLine(skinfile_t& skin, const skin_line_t& read, const char* model_name, int number, int line,
                   repeated_fault_t& faults)
{
    const words_t& words = read.words;
    const auto replace = [&](const std::string& mesh, const std::string& material) {
        if (developer_loading)
            Con_Printf("Mod_LoadSkinFiles: parsed mesh \"%s\" shader replacement \"%s\"\n", mesh.c_str(),
                       material.c_str());
        skin.replacements.push_back({fixed_string_t<128>(mesh), fixed_string_t<128>(material)});
    };
    if (words.empty())
        return;

    if (read.count > MAX_SKIN_LINE_WORDS) {
        if (faults.print_next())
            Con_Printf("Mod_LoadSkinFiles: parsing error in file \"%s_%i.skin\" on line #%i: line with too many "
                       "statements, skipping\n",
                       model_name, number, line);
    } else if (words[0] == "replace") {
        if (words.size() == 3)
            replace(words[1], words[2]);
        else if (faults.print_next())
            Con_Printf(
                "Mod_LoadSkinFiles: parsing error in file \"%s_%i.skin\" on line #%i: wrong number of parameters to "
                "command \"%s\", see documentation in KV_GFX_SKINFILES extension in kvextensions.zc\n",
                model_name, number, line, words[0].c_str());
    } else if (words.size() > 1 && words[0].starts_with("tag_")) {
        // Tags cannot be renamed.
    } else if (words.size() > 1 && words[1] == ",") {
        replace(words[0], words.size() > 2 ? words[2] : "");
    } else if (faults.print_next()) {
        Con_Printf(
            "Mod_LoadSkinFiles: parsing error in file \"%s_%i.skin\" on line #%i: does not look like tag or mesh "
            "specification, or replace command, see documentation in KV_GFX_SKINFILES extension in kvextensions.zc\n",
            model_name, number, line);
    }
}

// First frame, frame count, then optionally the rate and whether it loops.
model_scene_t ParseFrameGroup(std::span<const std::string> words, int number, int pose_count)
{
    model_scene_t scene;
    scene.name.appendf("groupified_%d_anim", number);
    scene.first_frame = Clamp(COM_ToInt(words[0]), 0, pose_count - 1);
    scene.frame_count = Clamp(COM_ToInt(words[1]), 1, pose_count - scene.first_frame);
    scene.frame_rate = words.size() > 2 ? std::max(1.0f, COM_ToFloat(words[2])) : DEFAULT_GROUP_RATE;
    scene.loop = words.size() <= 3 || COM_ToInt(words[3]) != 0;
    return scene;
}

} // namespace

const skinfile_replacement_t* skinfile_t::find(std::string_view mesh_name) const
{
    const auto line = last_line_of.find(mesh_name);
    return line != last_line_of.end() ? &replacements[line->second] : nullptr;
}

void skinfile_t::index()
{
    last_line_of.clear();
    for (size_t i = 0; i < replacements.size(); i++)
        last_line_of[replacements[i].mesh_name.view()] = i;
}

skinfiles_t Mod_LoadSkinFiles(model_t& model)
{
    skinfiles_t skins(tempmempool);
    size_t room = MAX_SKIN_REPLACEMENTS;
    for (int number = 0; number < MAX_SKIN_FILES; number++) {
        const fs_blob_t file = FS_LoadFile(COM_Format("%s_%i.skin", model.name.c_str(), number), true);
        if (!file)
            break;
        skinfile_t& skin = skins.emplace_back();
        std::string_view text = file.text();
        const std::string unparsed = COM_Format("lines of %s_%i.skin could not be parsed", model.name.c_str(), number);
        repeated_fault_t faults(unparsed.c_str());
        for (int line = 0; !text.empty(); line++) {
            ParseSkinLine(skin, ReadSkinLine(text), model.name.c_str(), number, line, faults);
            if (skin.replacements.size() > room) {
                skin.replacements.pop_back();
                Con_Printf("Mod_LoadSkinFiles: parsing error in file \"%s_%i.skin\" on line #%i: more replacements "
                           "than the skin files of a model may have, skipping the rest\n",
                           model.name.c_str(), number, line);
                break;
            }
        }
        room -= skin.replacements.size();
        model.skin_count = number + 1;
    }
    for (skinfile_t& skin : skins)
        skin.index();
    return skins;
}

void Mod_LoadFrameGroups(model_t& model, std::string_view text)
{
    if (model.pose_count <= 0)
        return;

    constexpr size_t WORDS_PER_GROUP = 4;
    const auto parse = [](std::string_view& rest) { return COM_ParseToken_Simple(rest, newlines_t::as_token); };
    pool_vector_t<model_scene_t> scenes(tempmempool);
    // A file may have millions of such lines, of two bytes each: the first few are reported.
    constexpr const char* UNFINISHED = "lines of the framegroups file have no number of frames";
    const auto report_unfinished = [](repeated_fault_t& faults) {
        if (faults.print_next())
            Con_Printf("framegroups file: missing number of frames\n");
    };
    int unfinished = 0;
    {
        repeated_fault_t faults(UNFINISHED);
        while (!text.empty()) {
            const words_t line = ReadLine(text, parse);
            for (size_t at = 0; at < line.size(); at += WORDS_PER_GROUP) {
                if (at + 1 == line.size()) {
                    report_unfinished(faults);
                    unfinished++;
                } else {
                    scenes.push_back(ParseFrameGroup(std::span(line).subspan(at), static_cast<int>(scenes.size()),
                                                     model.pose_count));
                }
            }
        }
    }
    if (scenes.empty()) {
        Con_Printf("no scene found in framegroups file, aborting\n");
        return;
    }
    // An unfinished line is reported as the scenes are counted and again as they are stored, which a file of no scenes
    // never gets to.
    repeated_fault_t faults(UNFINISHED);
    for (int i = 0; i < unfinished; i++)
        report_unfinished(faults);
    model.frame_groups = Mem_CopyArray(model.pool, scenes);
    model.frame_count = static_cast<int>(scenes.size());
}
