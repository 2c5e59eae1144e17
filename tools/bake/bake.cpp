#include "bake/bake.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "bake/palette.h"
#include "bake/sculpt.h"
#include "compiler/compile.h"
#include "mapbuilder/lighting.h"
#include "mapbuilder/mapbuilder.h"
#include "mapbuilder/parallel.h"
#include "mapbuilder/source.h"
#include "writers/models.h"

namespace tools {
namespace {

std::vector<path_t> ListSources(const path_t& folder, std::string_view extension = {})
{
    std::vector<path_t> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

files_t CopyFolder(const path_t& folder)
{
    files_t files;
    for (const path_t& path : ListSources(folder))
        files.push_back({path.lexically_relative(folder).string(), ToBytes(ReadSource(path))});
    return files;
}

files_t BakeProgram(const path_t& scripts, const path_t& entry)
{
    const zorvac::result_t result = zorvac::CompileFile(entry.string(), {scripts.string()});
    if (!result.ok())
        throw std::runtime_error(result.ErrorText());
    return {{entry.stem().string() + ".dat", result.program}, {entry.stem().string() + ".lno", result.line_numbers}};
}

files_t BakePalette()
{
    return {{"gfx/palette.lmp", WritePalette(GamePalette())},
            {"gfx/colormap.lmp", WriteColormap(GamePalette(), FULLBRIGHT_COLOURS)}};
}

files_t BakeModel(const path_t& source)
{
    const shape_t shape = ParseSource(source, Sculpt);
    try {
        return {{"progs/" + source.stem().string() + ".mdl", WriteKYP3(shape)}};
    } catch (const std::runtime_error& error) { // the shape as a whole, which has no line of its own
        throw std::runtime_error(source.string() + ": " + error.what());
    }
}

// The map's lamps again, for real-time lighting, which leaves out the light maps. They stand where the light maps
// have them and are as bright, as the light maps fade with distance as the engine's lights do; those marked `_live`
// also shine over the light maps. The sun and the ambient light, which only the light maps hold, come as two lamps far
// out toward the sun whose reach is so long that their light falls evenly over the whole map: the sun casts shadows,
// the ambient light lights every side alike.
bytes_t WorldLights(const map_source_t& map)
{
    constexpr int WITH_LIGHT_MAPS = 1, IN_REAL_TIME_MODE = 2;
    constexpr double LIGHT_MAP_TO_LAMP = 1 / LIGHT_MAP_UNIT;
    constexpr double EVEN_REACH = 2.5; // the falloff is flat to 40% of the reach
    std::string text;
    for (const keys_t& lamp : map.entities) {
        if (!lamp.text("classname").starts_with("light"))
            continue;
        const xyz_t at = lamp.vector("origin"), colour = LampColour(lamp) * LIGHT_MAP_TO_LAMP;
        const double flags = IN_REAL_TIME_MODE | (lamp.number("_live") != 0 ? WITH_LIGHT_MAPS : 0);
        text += FormatNumbers(
            {at.x, at.y, at.z, lamp.number("light", 300), colour.x, colour.y, colour.z, lamp.number("style")});
        text += " \"\" " + FormatNumbers({lamp.number("_corona"), 0, 0, 0, 0.12, 0, 1, 1, flags}) + "\n";
    }

    const keys_t& world = map.entities[0];
    const xyz_t sunlight = world.vector("_sunlight") * LIGHT_MAP_TO_LAMP,
                ambient = world.vector("ambient") * LIGHT_MAP_TO_LAMP;
    if (sunlight.largest() <= 0 && ambient.largest() <= 0)
        return ToBytes(text);
    const std::optional<xyz_t> sky = SunLampOrigin(map.models[0], world.vector("_sun", AXES[2]).unit());
    if (!sky)
        return ToBytes(text);
    const extent_t extent = map.models[0].extent();
    const double reach = ((extent.centre() - *sky).length() + extent.size().length() / 2) * EVEN_REACH;
    const auto sky_lamp = [&](std::string_view shadow, const xyz_t& colour, double ambient_scale,
                              double diffuse_scale) {
        if (colour.largest() > 0)
            text += std::string(shadow) +
                    FormatNumbers({sky->x, sky->y, sky->z, reach, colour.x, colour.y, colour.z, 0}) + " \"\" " +
                    FormatNumbers({0, 0, 0, 0, 0.25, ambient_scale, diffuse_scale, diffuse_scale, IN_REAL_TIME_MODE}) +
                    "\n";
    };
    sky_lamp("", sunlight, 0, 1);
    sky_lamp("!", ambient, 1, 0);
    return ToBytes(text);
}

// What `names_in` finds in the shader scripts of the folder, all together.
std::set<std::string> ShaderNamesIn(const path_t& folder, std::set<std::string> (*names_in)(std::string_view))
{
    std::set<std::string> names;
    for (const path_t& path : ListSources(folder, ".shader"))
        names.merge(names_in(ReadSource(path)));
    return names;
}

// What a map may paint with, so that a misspelt name stops the bake rather than showing as checks: a Z1BSP map
// embeds the textures that the bake paints, and a Z3BSP map finds their images, or a shader, by name.
bool IsKnownTexture(std::string_view name, bool z3bsp, const std::vector<mip_texture_t>& textures,
                    const std::set<std::string>& shaders)
{
    if (name == "trigger" || name == "clip") // never drawn
        return true;
    const std::string plain(name.substr(z3bsp && name.starts_with('*')));
    return (z3bsp && shaders.contains("textures/" + plain)) ||
           std::any_of(textures.begin(), textures.end(), [&](const mip_texture_t& t) { return t.name == plain; });
}

// The sample's server program puts a player on one of these, and with none at the world's origin, as often as not
// inside the floor.
void RequireArrivals(const map_source_t& map)
{
    const bool has_arrival = std::any_of(map.entities.begin(), map.entities.end(), [](const keys_t& entity) {
        const std::string classname = entity.text("classname");
        return classname == "info_player_start" || classname == "info_player_deathmatch";
    });
    if (!has_arrival)
        throw std::runtime_error(
            "1: the map has no info_player_start or info_player_deathmatch for players to arrive at");
}

// What stands at an entity of a class as the sample's server program makes it: its box about the origin, how far above
// the origin the program puts it, and what becomes of it inside rock. None for a class without a body.
struct body_t {
    extent_t box;
    double lift;
    const char* fate;
};

std::optional<body_t> BodyOf(std::string_view classname)
{
    const extent_t person = {{-16, -16, -24}, {16, 16, 32}}, item = {{-16, -16, 0}, {16, 16, 56}};
    if (classname == "info_player_start" || classname == "info_player_deathmatch" ||
        classname == "info_teleport_destination")
        return body_t{person, 0, "a player who arrives there cannot move"};
    if (classname.starts_with("monster_"))
        return body_t{person, 1, "a monster there cannot move"};
    if (classname.starts_with("item_") || classname.starts_with("weapon_"))
        return body_t{item, 2, "an item there cannot fall to the floor"};
    return std::nullopt;
}

// Each player, monster and item that the level puts down, with its index, as `visit(index, body)`. A model of
// those classes is a mapper's own shape, not a body.
template <typename visit_t>
void ForEachBody(const map_source_t& map, visit_t visit)
{
    for (size_t i = 1; i < map.entities.size(); i++)
        if (const std::optional<body_t> body = BodyOf(map.entities[i].text("classname"));
            body && map.entities[i].text("model").empty())
            visit(i, *body);
}

// Whether a body put down at `origin` stands in what `hull` (the places its origin cannot go) fills. A body may rest
// on the floor, and so touch it.
bool IsStuck(const tree_t& hull, const body_t& body, const xyz_t& origin)
{
    constexpr double RESTING = 1.0 / 8;
    return hull.leaf_at(origin + AXES[2] * (body.lift + RESTING)).contents == contents_t::solid;
}

// A player, a monster or an item that the level puts in rock is stuck there.
void RequireRoomForBodies(const map_source_t& map)
{
    std::vector<std::pair<extent_t, tree_t>> hulls; // the places where the origin of a box cannot go, for each box
    const std::vector<convex_t> pieces = SolidPieces(map.models[0]);
    ForEachBody(map, [&](size_t i, const body_t& body) {
        auto hull = std::find_if(hulls.begin(), hulls.end(), [&](const auto& h) {
            return h.first.mins == body.box.mins && h.first.maxs == body.box.maxs;
        });
        if (hull == hulls.end())
            hull = hulls.insert(hull, {body.box, BuildHullTree(GrowByBox(map.models[0], pieces, body.box))});
        const keys_t& entity = map.entities[i];
        if (IsStuck(hull->second, body, entity.vector("origin")))
            throw std::runtime_error(std::to_string(map.entity_lines[i]) + ": " + entity.text("classname") + " at " +
                                     entity.text("origin") + " is inside rock: " + body.fate);
    });
}

// The models that a body bumps into: doors, lifts, buttons and walls, but not triggers. Each with the index of its
// entity. A model statement names its own; one that an entity's key names must be one of them.
std::vector<std::pair<size_t, size_t>> SolidModels(const map_source_t& map)
{
    std::vector<std::pair<size_t, size_t>> solid; // model, entity
    for (size_t i = 1; i < map.entities.size(); i++) {
        const std::string model = map.entities[i].text("model");
        if (!model.starts_with('*'))
            continue;
        size_t index = 0;
        const char* end = model.data() + model.size();
        if (const auto [stop, error] = std::from_chars(model.data() + 1, end, index);
            error != std::errc() || stop != end || index == 0 || index >= map.models.size())
            throw std::runtime_error(std::to_string(map.entity_lines[i]) + ": model=\"" + model +
                                     "\" names no model of this map, whose models are made by model statements");
        if (!map.entities[i].text("classname").starts_with("trigger"))
            solid.emplace_back(index, i);
    }
    return solid;
}

// A body that the level starts inside a door or a lift is as stuck as one in rock, whether or not the door opens.
void RequireRoomOutsideModels(const map_source_t& map)
{
    const std::vector<std::pair<size_t, size_t>> solid = SolidModels(map);
    std::map<std::pair<size_t, const char*>, tree_t> hulls; // of each model, for each kind of body
    ForEachBody(map, [&](size_t i, const body_t& body) {
        for (const auto& [model, owner] : solid) {
            auto hull = hulls.find({model, body.fate});
            if (hull == hulls.end()) {
                const volume_t& volume = map.models[model];
                hull = hulls
                           .emplace(std::pair(model, body.fate),
                                    BuildHullTree(GrowByBox(volume, SolidPieces(volume), body.box)))
                           .first;
            }
            const keys_t& entity = map.entities[i];
            if (IsStuck(hull->second, body, entity.vector("origin")))
                throw std::runtime_error(std::to_string(map.entity_lines[i]) + ": " + entity.text("classname") +
                                         " at " + entity.text("origin") + " is inside the " +
                                         map.entities[owner].text("classname") + " of line " +
                                         std::to_string(map.entity_lines[owner]) + ": " + body.fate);
        }
    });
}

// A lamp inside rock lights nothing, and a model wholly inside it is seen and reached by no one: the level works, so
// they are told but not refused. A model counts as inside when the middle of each of its brushes, and each corner
// drawn a unit toward that middle, is.
std::vector<std::string> ThingsInRock(const map_source_t& map)
{
    std::vector<std::string> warnings;
    const volume_t& world = map.models[0];
    const auto in_rock = [&](const xyz_t& point) { return IsOpaque(world.contents_at(point)); };
    for (size_t i = 1; i < map.entities.size(); i++) {
        const keys_t& entity = map.entities[i];
        const std::string at = std::to_string(map.entity_lines[i]) + ": warning: " + entity.text("classname");
        const xyz_t origin = entity.vector("origin");
        const auto deep_in_rock = [&] { // not on its face, where it still lights what is in front
            return in_rock(origin) && std::all_of(std::begin(AXES), std::end(AXES), [&](const xyz_t& axis) {
                       return in_rock(origin + axis) && in_rock(origin - axis);
                   });
        };
        if (entity.text("classname").starts_with("light") && entity.text("model").empty() && deep_in_rock())
            warnings.push_back(at + " at " + entity.text("origin") +
                               " is inside rock, where its light reaches nothing");
    }
    for (const auto& [model, owner] : SolidModels(map)) {
        bool inside = true;
        for (const std::vector<map_brush_t>* brushes :
             {&map.models[model].structure, &map.models[model].liquids, &map.models[model].clips})
            for (const map_brush_t& brush : *brushes) {
                const xyz_t middle = brush.shape.centre();
                inside = inside && in_rock(middle);
                for (const side_t& side : brush.shape.sides)
                    for (const xyz_t& corner : side.polygon)
                        inside = inside && in_rock(corner + (middle - corner).unit());
            }
        if (inside)
            warnings.push_back(std::to_string(map.entity_lines[owner]) +
                               ": warning: " + map.entities[owner].text("classname") +
                               " is inside rock, where no one can see or reach it");
    }
    return warnings;
}

// A trigger, a button or a door that fires a `target` that no entity is named by does nothing, and an exit to a map
// that the bake does not make cannot change the level (an exit without a map stays in its own); `maps` is the folder
// of the map sources.
void RequireWhatEntitiesName(const map_source_t& map, const path_t& maps)
{
    std::set<std::string> names;
    for (const keys_t& entity : map.entities)
        if (const std::string name = entity.text("targetname"); !name.empty())
            names.insert(name);
    for (size_t i = 1; i < map.entities.size(); i++) {
        const keys_t& entity = map.entities[i];
        const std::string at = std::to_string(map.entity_lines[i]) + ": " + entity.text("classname");
        if (const std::string target = entity.text("target"); !target.empty() && !names.contains(target))
            throw std::runtime_error(at + "'s target=" + target + " names no entity: none has targetname=" + target);
        if (const std::string next = entity.text("map"); entity.text("classname") == "trigger_exit" && !next.empty() &&
                                                         !std::filesystem::is_regular_file(maps / (next + ".txt")))
            throw std::runtime_error(at + "'s map=" + next + " names a map that the bake does not make: there is no " +
                                     (maps / (next + ".txt")).string());
    }
}

} // namespace

namespace {

// The words of a shader script: a quoted text, one of the marks that stand alone, or a run of other characters.
// Blanks and comments stand between them; a line's end is a word of its own, "\n", where the reader asks for it.
class script_words_t {
public:
    explicit script_words_t(std::string_view text) : text(text) {}

    std::optional<std::string> next(bool line_ends)
    {
        skip(line_ends);
        if (text.empty())
            return std::nullopt;
        const char first = take();
        if (first == '\r' || first == '\n') {
            if (first == '\r' && text.starts_with('\n'))
                take();
            return "\n";
        }
        if (first == '"' || first == '\'') {
            std::string quoted;
            for (char c; !text.empty() && (c = take()) != first;)
                quoted += c == '\\' && !text.empty() ? take() : c;
            return quoted;
        }
        std::string word(1, first);
        while (!is_mark(first) && !text.empty() && !is_blank(text.front()) && !is_mark(text.front()))
            word += take();
        return word;
    }

private:
    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool is_mark(char c) { return std::string_view("()[]{},:;").find(c) != std::string_view::npos; }

    char take()
    {
        const char c = text.front();
        text.remove_prefix(1);
        return c;
    }

    void skip(bool line_ends)
    {
        for (;;) {
            if (text.starts_with(' ') || text.starts_with('\t') ||
                (!line_ends && (text.starts_with('\r') || text.starts_with('\n'))))
                take();
            else if (text.starts_with("//"))
                text.remove_prefix(std::min(text.find_first_of("\r\n"), text.size()));
            else if (text.starts_with("/*"))
                text.remove_prefix(std::min(text.find("*/", 2), text.size() - 2) + 2); // or to the end
            else
                return;
        }
    }

    std::string_view text;
};

// Past the lines of a shader and its closing brace. A "{" that begins a line opens a layer, which the next "}"
// closes, wherever it stands; any other "{" is a word of its line. Whether the shader's own lines leave its surfaces
// without shadows, as the engine reads them: "kvnoshadow", or a "cull" of none of their sides that no "kvshadow"
// undoes.
bool ReadShaderBody(script_words_t& words)
{
    bool no_shadow = false, two_sided = false, force_shadow = false;
    std::vector<std::string> line;
    const auto end_line = [&] {
        std::transform(line.begin(), line.end(), line.begin(), [](std::string word) {
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
            return word;
        });
        no_shadow = no_shadow || (!line.empty() && line[0] == "kvnoshadow");
        force_shadow = force_shadow || (!line.empty() && line[0] == "kvshadow");
        two_sided = two_sided || (line.size() > 1 && line[0] == "cull" &&
                                  (line[1] == "none" || line[1] == "disable" || line[1] == "twosided"));
        line.clear();
    };
    for (std::optional<std::string> word; (word = words.next(true)) && *word != "}";) {
        if (*word == "{" && line.empty()) {
            while ((word = words.next(false)) && *word != "}") {
            }
        } else if (*word == "\n") {
            end_line();
        } else {
            line.push_back(*word);
        }
    }
    end_line();
    return no_shadow || (two_sided && !force_shadow);
}

// Each shader's name, and whether it leaves its surfaces without shadows.
std::vector<std::pair<std::string, bool>> ReadShaders(std::string_view script)
{
    std::vector<std::pair<std::string, bool>> shaders;
    script_words_t words(script.substr(0, script.find('\0'))); // where the engine's reading ends
    for (std::optional<std::string> name; (name = words.next(false));) {
        if (words.next(false) != "{") // the engine reads no further
            break;
        shaders.emplace_back(*name, ReadShaderBody(words));
    }
    return shaders;
}

} // namespace

std::set<std::string> ShaderNames(std::string_view script)
{
    std::set<std::string> names;
    for (const auto& [name, shadowless] : ReadShaders(script))
        names.insert(name);
    return names;
}

std::set<std::string> ShadowlessShaderNames(std::string_view script)
{
    std::set<std::string> names;
    for (const auto& [name, shadowless] : ReadShaders(script))
        if (shadowless)
            names.insert(name);
    return names;
}

// The engine loads no file larger than this: a map past it would bake, and never load.
constexpr size_t LARGEST_LOADED_FILE = size_t(1) << 30;

files_t RequireLoadable(files_t files)
{
    for (const archive_entry_t& file : files)
        if (file.content.size() > LARGEST_LOADED_FILE)
            throw std::runtime_error(" " + file.name + " comes to " + std::to_string(file.content.size()) +
                                     " bytes, more than the " + std::to_string(LARGEST_LOADED_FILE) +
                                     " of a file that the engine loads: make the map smaller");
    return files;
}

files_t BakeMap(const path_t& source, const std::vector<mip_texture_t>& textures, const std::set<std::string>& shaders,
                const std::set<std::string>& shadowless)
{
    const std::string name = "maps/" + source.stem().string();
    return ParseSource(source, [&](const std::string& text) -> files_t {
        const bool z3bsp = ParseMap(text).entities[0].text("_format") == "z3bsp";
        const map_source_t map =
            ParseMap(text, [&](std::string_view texture) { return IsKnownTexture(texture, z3bsp, textures, shaders); });
        RequireArrivals(map);
        RequireRoomForBodies(map);
        RequireRoomOutsideModels(map);
        RequireWhatEntitiesName(map, source.parent_path());
        std::vector<std::string> warnings = map.warnings;
        for (std::string& warning : ThingsInRock(map))
            warnings.push_back(std::move(warning));
        for (const std::string& warning : warnings) // one call a line, which the maps baked beside it do not cut
            std::fprintf(stderr, "%s:%s\n", source.string().c_str(), warning.c_str());
        const archive_entry_t lights = {name + ".rtlights", WorldLights(map)};
        if (z3bsp) {
            z3bsp_options_t options = {.deluxe = true, .texture_prefix = "textures/"};
            for (const std::string& shader : shadowless)
                if (shader.starts_with(options.texture_prefix))
                    options.shadowless.insert(shader.substr(options.texture_prefix.size()));
            return RequireLoadable({lights, {name + ".bsp", BuildZ3BSP(text, options)}});
        }
        const z1bsp_files_t built = BuildZ1BSP(text, {.textures = textures});
        return RequireLoadable(
            {lights, {name + ".bsp", built.bsp}, {name + ".lit", built.lit}, {name + ".dlit", built.dlit}});
    });
}

std::string ReadSource(const path_t& path)
{
    const std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

files_t BakeSample(const path_t& sample)
{
    struct job_t {
        std::function<files_t()> run;
        std::string game = "ky1";
        path_t source = {};    // that it bakes, if there is one
        bool replaces = false; // its files take the place of baked ones of their names
        files_t files;
    };
    // All of them are read. A folder of a mod's own sources alone would otherwise stop in the file system's words.
    for (const char* folder : {"maps", "models", "sounds", "scripts", "config", "files"})
        if (!std::filesystem::is_directory(sample / folder))
            throw std::runtime_error(sample.string() + " has no folder \"" + folder +
                                     "\": the bake takes the whole of sample/, with any sources added to it");
    std::vector<mip_texture_t> embedded;
    const files_t textures = BakeTextures(embedded);
    const std::set<std::string> shaders = ShaderNamesIn(sample / "files", ShaderNames),
                                shadowless = ShaderNamesIn(sample / "files", ShadowlessShaderNames);

    std::vector<job_t> jobs; // the slow ones first
    for (const path_t& source : ListSources(sample / "maps", ".txt"))
        jobs.push_back({[&, source] { return BakeMap(source, embedded, shaders, shadowless); }, "ky1", source});
    for (const path_t& source : ListSources(sample / "sounds", ".txt"))
        jobs.push_back({[source] { return BakeSounds(source); }, "ky1", source});
    for (const auto bake : {BakeBackdrops, BakeSky, BakeSkins, BakeSprites, BakePalette})
        jobs.push_back({bake});
    for (const auto bake : {BakeMenus, BakeHud})
        jobs.push_back({[&, bake] { return bake(sample); }});
    for (const path_t& source : ListSources(sample / "models", ".txt"))
        jobs.push_back({[source] { return BakeModel(source); }, "ky1", source});
    jobs.push_back({[&] { return BakeProgram(sample / "scripts", "server/progs.zc"); }});
    for (const char* entry : {"scripted/progs.zc", "scripted/csprogs.zc", "scripted/menu.zc"})
        jobs.push_back({[&, entry] { return BakeProgram(sample / "scripts", entry); }, "scripted"});
    jobs.push_back({[&] { return textures; }});
    // Last, so that a file of the sources' own is written over the baked one of its name.
    for (const char* folder : {"config", "files"})
        jobs.push_back({[&, folder] { return CopyFolder(sample / folder); }, "ky1", {}, true});
    ForEachIndex(jobs.size(), [&](size_t i) { jobs[i].files = jobs[i].run(); });

    // Two sources of one name in two folders, or two sound sources, may make one file: the later would take the
    // other's place without a word.
    std::map<std::string, path_t> made_by;
    files_t all;
    for (job_t& job : jobs)
        for (archive_entry_t& file : job.files) {
            const std::string name = job.game + "/" + file.name;
            if (const auto [first, is_new] = made_by.try_emplace(name, job.source); !is_new && !job.replaces)
                throw std::runtime_error(job.source.string() + ": makes " + name + ", which " + first->second.string() +
                                         " makes too: give one of them another name");
            all.push_back({name, std::move(file.content)});
        }
    return all;
}

namespace {

// What the last bake wrote, a name a line.
constexpr const char* MANIFEST = "baked.list";

void WriteFile(const path_t& path, const bytes_t& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    if (!out.write(reinterpret_cast<const char*>(content.data()), content.size()).flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void WriteBaked(const files_t& files, const path_t& base)
{
    std::set<std::string> stale;
    std::ifstream last(base / MANIFEST);
    for (std::string line; std::getline(last, line);)
        if (!line.empty())
            stale.insert(line);

    std::string manifest;
    for (const archive_entry_t& file : files) {
        WriteFile(base / file.name, file.content);
        stale.erase(file.name);
        manifest += file.name + "\n";
    }
    for (const std::string& name : stale) {
        std::error_code ignored;
        std::filesystem::remove(base / name, ignored);
    }
    WriteFile(base / MANIFEST, ToBytes(manifest));
}

} // namespace tools
