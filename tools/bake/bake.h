// Makes the sample game's files from the sources under sample/. The same sources always give the same bytes.
#pragma once

#include <filesystem>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "bake/canvas.h"
#include "mapbuilder/statements.h"
#include "writers/archives.h"
#include "writers/shape.h"

namespace tools {

using path_t = std::filesystem::path;

// Named from the game directory.
using files_t = std::vector<archive_entry_t>;

// All throw std::runtime_error, naming the file and the line, on a mistake in a source.
files_t BakeTextures(std::vector<mip_texture_t>& embedded); // also gives the 8-bit copies that go into maps
files_t BakeSkins();
files_t BakeSky();
files_t BakeBackdrops();
files_t BakeSprites();
files_t BakeHud(const path_t& sample);
files_t BakeMenus(const path_t& sample);
files_t BakeSounds(const path_t& source);
// The map's texture names must be among the embedded textures or, in a Z3BSP map, name a shader ("textures/pad") or
// the image of an embedded one. The patches of a shader that is `shadowless` throw no shadows in its light maps.
files_t BakeMap(const path_t& source, const std::vector<mip_texture_t>& textures, const std::set<std::string>& shaders,
                const std::set<std::string>& shadowless = {});
// The names of the shaders that a script defines, as the engine reads them; and of those that leave their surfaces
// without shadows.
std::set<std::string> ShaderNames(std::string_view script);
std::set<std::string> ShadowlessShaderNames(std::string_view script);

// The two layers of a scrolling sky, side by side.
canvas_t CloudLayers();

std::string ReadSource(const path_t& path);

// Calls parse(text), and puts the file's name before what it throws.
auto ParseSource(const path_t& path, const auto& parse)
{
    const std::string text = ReadSource(path);
    try {
        return parse(text);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path.string() + ":" + error.what());
    }
}

// Calls execute(words, options) for each statement, or execute(words, options, line) for one that keeps the line for
// a later message, and puts the line number before what it throws.
void RunStatements(std::string_view text, const auto& execute)
{
    for (const statement_t& statement : ReadStatements(text))
        try {
            words_t words = {statement.words};
            if constexpr (std::is_invocable_v<decltype(execute), words_t&, const keys_t&, int>)
                execute(words, statement.options, statement.line);
            else
                execute(words, statement.options);
            words.finish();
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::to_string(statement.line) + ": " + error.what());
        }
}

// Everything, named from the base directory.
files_t BakeSample(const path_t& sample);

// Writes the files under the base directory, and removes those that the last call wrote and this one does not. All
// else there, such as a player's saves, stays.
void WriteBaked(const files_t& files, const path_t& base);

} // namespace tools
