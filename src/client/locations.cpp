/*
 * Keeps a list of named places on the map, read from a .loc file or added by command, and finds
 * the one nearest to a position for chat text and for drawing. File text goes line by line through
 * ReadLine and ReadNumbers into CL_Locs_AddNode, which the add command calls too, so corners are
 * ordered and names are ended in one place. A point is stored as a box of no size, and that alone
 * decides how a marker is written back. Reloading and saving need a connected client with a world
 * model, since the file is named after the map.
 */
#include "client/locations.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "models/model.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <tuple>

namespace {

// Points are written in eighths of a unit.
constexpr float POINT_UNITS = 8;
// Limits the names read from a file and the encoded text of a point; CL_Locs_AddNode itself does
// not apply it.
constexpr size_t MAX_NAME = 16383;

// How the names of points are written in a file: these words stand for the texts.
constexpr std::pair<std::string_view, std::string_view> name_words[] = {
    {"$loc_name_separator", " "}, {"$loc_name_ssg", "SSG"}, {"$loc_name_sng", "SNG"}, {"$loc_name_ng", "NG"},
    {"$loc_name_gl", "GL"},       {"$loc_name_rl", "RL"},   {"$loc_name_lg", "LG"},   {"$loc_name_ga", "GA"},
    {"$loc_name_ya", "YA"},       {"$loc_name_ra", "RA"},   {"$loc_name_mh", "MEGA"},
};
// The order in which the texts are tried when a name is written.
constexpr std::pair<std::string_view, std::string_view> text_words[] = {
    {"SSG", "$loc_name_ssg"}, {"NG", "$loc_name_ng"},   {"SNG", "$loc_name_sng"}, {"GL", "$loc_name_gl"},
    {"RL", "$loc_name_rl"},   {"LG", "$loc_name_lg"},   {"GA", "$loc_name_ga"},   {"YA", "$loc_name_ya"},
    {"RA", "$loc_name_ra"},   {"MEGA", "$loc_name_mh"},
};

// In file and creation order; a std::list, so that a marker keeps its address while others come and go.
std::list<cl_location_t> locations;
// Backs the span that CL_Locs_Boxes returns, so it must outlive the call; the next call overwrites
// it.
std::vector<location_box_t> shown_boxes;

// Exact comparison is enough, because a point is added with the same vector for both corners. A
// box given two equal corners counts as a point and is saved as one.
bool IsPoint(const cl_location_t& location)
{
    return location.box.mins == location.box.maxs;
}

// Ties and near hits go to the earlier marker, so the order of the list matters. Returns end()
// only for an empty list.
std::list<cl_location_t>::iterator Nearest(const vec3_t& position)
{
    auto best = locations.end();
    float best_distance = 0;
    for (auto it = locations.begin(); it != locations.end(); ++it) {
        // A marker at no number is farther than any other, or it would name every place after it.
        float d = DistanceSquared(position, it->box.nearest_point(position));
        if (std::isnan(d))
            d = std::numeric_limits<float>::infinity();
        // The first marker is taken whatever its distance, so that even one at infinity is found
        // when there is no other.
        if (best == locations.end() || d < best_distance) {
            best = it;
            best_distance = d;
            // The distance is squared, but below 1 that still means within one unit. The search
            // stops there: with the position inside two overlapping boxes, both at distance 0, the
            // first in the list wins.
            if (d < 1)
                break;
        }
    }
    return best;
}

// Replaces each known word by its text and copies other characters as they are:
// "Upper$loc_name_separator$loc_name_rl" becomes "Upper RL". The cut to MAX_NAME comes after
// decoding, so it counts the characters of the finished name.
std::string DecodePointName(std::string_view text)
{
    std::string name;
    while (!text.empty()) {
        const auto word = std::ranges::find_if(name_words, [&](const auto& w) { return text.starts_with(w.first); });
        if (word != std::end(name_words)) {
            name += word->second;
            text.remove_prefix(word->first.size());
        } else {
            name += text.front();
            text.remove_prefix(1);
        }
    }
    return name.substr(0, MAX_NAME);
}

// At most MAX_NAME characters, cut before a word that would pass them: a word cut short would read back as text of
// its own.
std::string EncodePointName(std::string_view name)
{
    std::string text;
    while (!name.empty()) {
        // A match may lie inside a longer word: "RAMP" is written as "$loc_name_raMP", which
        // decodes to "RAMP" again. "SNG" is matched whole at its S, so the "NG" within it is never
        // tried.
        const auto word = std::ranges::find_if(text_words, [&](const auto& w) { return name.starts_with(w.first); });
        // What is taken off the name and what is written for it differ in length, so they are kept
        // apart; by default both are the one character.
        std::string_view piece = name.substr(0, 1), written = piece;
        if (name.front() == ' ')
            written = "$loc_name_separator";
        else if (word != std::end(text_words))
            std::tie(piece, written) = *word;
        if (text.size() + written.size() > MAX_NAME)
            break;
        text += written;
        name.remove_prefix(piece.size());
    }
    return text;
}

bool IsBlank(char c)
{
    // The zero byte counts as blank here, so Trimmed drops it from both ends of a line.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0;
}

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

// The numbers at the start of a line. Only the first `count` values were read, the others stay 0,
// and `rest` is what follows them with leading blanks skipped.
struct loc_numbers_t {
    std::array<float, 6> values{};
    int count = 0;
    std::string_view rest;
};

// Three numbers, or six when a comma follows one of them.
loc_numbers_t ReadNumbers(std::string_view line)
{
    loc_numbers_t numbers;
    // atof needs text that ends in a zero byte, which a view into the file does not promise.
    const std::string copy(line);
    size_t at = 0;
    for (int wanted = 3; numbers.count < wanted && at < copy.size();) {
        // Whatever stands before the next blank or comma uses up one number, and a word that is no
        // number gives 0.
        numbers.values[numbers.count++] = static_cast<float>(std::atof(copy.c_str() + at));
        while (at < copy.size() && !IsBlank(copy[at]) && copy[at] != ',')
            at++;
        // In 0,0,0,64,64,32,"bridge" the first comma raises the goal from 3 to 6. The comma after
        // the sixth number is skipped as well, which leaves the rest starting at the quote.
        if (at < copy.size() && copy[at] == ',') {
            wanted = 6;
            at++;
        }
        while (at < copy.size() && IsBlank(copy[at]))
            at++;
    }
    // Offsets are the same in the copy and the line, but the rest must be cut from the line: the
    // copy is gone when this returns.
    numbers.rest = line.substr(at);
    return numbers;
}

// Adds one marker from a line, as a box for six numbers and a quoted name, or as a point for three
// numbers. Blank lines, comments and lines of neither form add nothing.
void ReadLine(std::string_view line)
{
    line = Trimmed(line);
    if (line.empty() || line.starts_with("//"))
        return;
    const loc_numbers_t numbers = ReadNumbers(line);
    const auto& v = numbers.values;
    if (numbers.count == 6 && numbers.rest.starts_with('"')) {
        const std::string_view quoted = numbers.rest.substr(1);
        // The line is already trimmed, so its last character is the closing quote and is dropped;
        // quotes inside the name stay.
        const std::string_view name = quoted.substr(0, quoted.empty() ? 0 : quoted.size() - 1);
        CL_Locs_AddNode({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, name.substr(0, MAX_NAME));
    } else if (numbers.count == 3) {
        const vec3_t point = vec3_t{v[0], v[1], v[2]} * (1 / POINT_UNITS);
        CL_Locs_AddNode(point, point, DecodePointName(numbers.rest));
    }
}

void ReadLocFile(std::string_view text)
{
    while (!text.empty()) {
        // Either character ends a line, so a "\r\n" pair yields an extra empty line, which
        // ReadLine skips.
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        ReadLine(text.substr(0, end));
        // The last line may have no line end; then end + 1 would pass the end of the text, which
        // remove_prefix does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// Callers must check this before LocFileName, which reads the world model without a test of its
// own.
bool LevelIsLoaded()
{
    if (cl_static.state == ca_connected && cl.world_model)
        return true;
    Con_Print("No level loaded!\n");
    return false;
}

std::string LocFileName()
{
    // The map maps/start.bsp gives maps/start.loc. With the extension the name has at most 127
    // characters.
    return FS_StripExtension(cl.world_model->name.view()).substr(0, 123) + ".loc";
}

// Called only when the list holds at least one real box; a list of points alone is saved without a
// header.
void WriteBoxHeader(fs_file_t& file, const std::string& name)
{
    FS_Printf(file, "// %s %s saved by %s\n// x,y,z,x,y,z,\"name\"\n\n", name.c_str(),
              Sys_TimeString("%Y-%m-%d").c_str(), engineversion.c_str());
    if (std::ranges::any_of(locations, IsPoint))
        Con_Print("Warning: writing loc file containing a mixture of olbix-style points and prozorva-style boxes may "
                  "not work in olbix or prozorva!\n");
}

void WriteLocation(fs_file_t& file, const cl_location_t& location)
{
    const box_t& box = location.box;
    if (!IsPoint(location)) {
        // Corners keep one decimal, so a box may come back up to 0.05 units off, while a point is
        // rounded to the nearest eighth.
        FS_Printf(file, "%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,\"%s\"\n", box.mins.x, box.mins.y, box.mins.z, box.maxs.x,
                  box.maxs.y, box.maxs.z, location.name.c_str());
        return;
    }
    const vec3_t p = box.mins * POINT_UNITS;
    FS_Printf(file, "%.0f %.0f %.0f %s\n", p.x, p.y, p.z, EncodePointName(location.name).c_str());
}

void CL_Locs_Save_f()
{
    // The server could have the player's markers cleared and saved over.
    if (Cmd_RefusedForServer())
        return;
    // Checked before the file is opened, so saving an empty list does not replace an existing
    // file.
    if (locations.empty()) {
        Con_Print("No loc points/boxes exist!\n");
        return;
    }
    if (!LevelIsLoaded())
        return;
    const std::string name = LocFileName();
    // The markers were made by hand: a save that fails keeps the file as it was, and is silent.
    fs_file_t file = FS_OpenReplacement(name);
    if (!file)
        return;
    if (!std::ranges::all_of(locations, IsPoint))
        WriteBoxHeader(file, name);
    for (const cl_location_t& location : locations)
        WriteLocation(file, location);
    FS_Close(file);
}

void CL_Locs_Add_f()
{
    const int argc = Cmd_Argc();
    // The command itself counts: 1 + 3 + 1 arguments for a point, 1 + 6 + 1 for a box. A name with
    // spaces must therefore be quoted.
    if (argc != 5 && argc != 8) {
        Con_Printf("usage: %s x y z[ x y z] name\n", Cmd_Argv(0).c_str());
        return;
    }
    const auto number = [](int i) { return static_cast<float>(std::atof(Cmd_Argv(i).c_str())); };
    const vec3_t corner{number(1), number(2), number(3)};
    // A single corner is used twice, which is what makes the marker a point. Coordinates are whole
    // units here, not eighths as in the file.
    const vec3_t opposite = argc == 8 ? vec3_t{number(4), number(5), number(6)} : corner;
    CL_Locs_AddNode(corner, opposite, Cmd_Argv(argc - 1));
}

void CL_Locs_RemoveNearest_f()
{
    if (locations.empty()) {
        Con_Print("no loc point or box found for your location\n");
        return;
    }
    // The list is not empty here, so the search returns a marker and not null.
    CL_Locs_FreeNode(CL_Locs_FindNearest(Matrix4x4_OriginFromMatrix(r_refresh.view.matrix)));
}

} // namespace

void CL_Locs_Init()
{
    Cmd_AddCommand("locs_add", CL_Locs_Add_f,
                   "add a point or box location (usage: x y z[ x y z] \"name\", if two sets of xyz are supplied it is "
                   "a box, otherwise point)");
    Cmd_AddCommand("locs_removenearest", CL_Locs_RemoveNearest_f,
                   "remove the nearest point or box (note: you need to be very near a box to remove it)");
    Cmd_AddCommand("locs_clear", CL_Locs_Clear_f, "remove all loc points/boxes");
    Cmd_AddCommand("locs_reload", CL_Locs_Reload_f, "reload .loc file for this map");
    Cmd_AddCommand("locs_save", CL_Locs_Save_f,
                   "save .loc file for this map containing currently defined points and boxes");
}

void CL_Locs_AddNode(const vec3_t& corner, const vec3_t& opposite, std::string_view name)
{
    // A name ends at a zero byte, as it would for every reader of it: one held within it would end a chat line there,
    // and what the player wrote after the place would not be sent.
    name = name.substr(0, name.find('\0'));
    // Sorting each axis lets the corners come in either order: 64 0 0 and 0 32 8 are stored as 0 0
    // 0 and 64 32 8.
    locations.push_back({{Min(corner, opposite), Max(corner, opposite)}, std::string(name)});
}

void CL_Locs_FreeNode(const cl_location_t* node)
{
    // Nodes are matched by address, not by content, so of two equal markers only the given one
    // goes. Null matches none and is reported.
    const auto it = std::ranges::find_if(locations, [&](const cl_location_t& location) { return &location == node; });
    if (it == locations.end()) {
        Con_Printf("CL_Locs_FreeNode: no such node! (%p)\n", static_cast<const void*>(node));
        return;
    }
    locations.erase(it);
}

void CL_Locs_Clear_f()
{
    locations.clear();
}

void CL_Locs_Reload_f()
{
    if (!LevelIsLoaded())
        return;
    // Cleared only once a level is known, so that without one the markers stay. With a level they
    // are gone even if no file is found.
    CL_Locs_Clear_f();
    fs_blob_t file = FS_LoadFile(LocFileName(), true);
    if (!file) {
        // The second place is tried only when the file beside the map did not load: for
        // maps/start.bsp it is locs/start.loc.
        const std::string base = FS_StripExtension(FS_FileWithoutPath(cl.world_model->name.view()));
        file = FS_LoadFile(COM_Format("locs/%s.loc", base.c_str()), true);
    }
    if (file)
        ReadLocFile(file.text());
}

const cl_location_t* CL_Locs_FindNearest(const vec3_t& position)
{
    const auto nearest = Nearest(position);
    return nearest == locations.end() ? nullptr : &*nearest;
}

std::string CL_Locs_FormatLocation(const vec3_t& position)
{
    if (const cl_location_t* nearest = CL_Locs_FindNearest(position))
        return nearest->name;
    // With no markers at all, a position of 100 -20 8 reads "LOC=100:-20:8".
    return COM_Format("LOC=%.0f:%.0f:%.0f", position.x, position.y, position.z);
}

std::span<const location_box_t> CL_Locs_Boxes()
{
    const cl_location_t* nearest = CL_Locs_FindNearest(Matrix4x4_OriginFromMatrix(r_refresh.view.matrix));
    shown_boxes.clear();
    // Nearest is decided by address, so at most one box is marked, even where several are equally
    // close.
    for (const cl_location_t& location : locations)
        shown_boxes.push_back({location.box, &location == nearest});
    return shown_boxes;
}
