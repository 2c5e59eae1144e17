#include "presentation/particles/scripts.h"

#include "client/client.h"
#include "core/console.h"
#include "core/text/file_name.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "fs/search.h"
#include "net/protocol/effects.h"

#include <algorithm>
#include <cstdlib>

std::array<fixed_string_t<64>, MAX_PARTICLEEFFECTNAME> particleeffectname;
std::array<particleeffectinfo_t, MAX_PARTICLEEFFECTINFO> particleeffectinfo;

namespace {

constexpr int MAX_LINE_TOKENS = 16;

// Of particleeffectinfo, since the tables were cleared.
int effect_records_used = 0;

// A slot shows as much of a name as it holds, but the server numbers names whole: a block that repeats a longer name
// must not take another number, nor may two long names that begin alike share one, or every later number would be out
// of step with the server's. Here, by slot, the whole of each name that is longer than a slot holds; empty for the
// others.
pool_vector_t<std::string> long_effect_names;

bool FitsASlot(std::string_view name)
{
    return name.size() <= particleeffectname[0].capacity();
}

bool SlotHolds(int slot, std::string_view name)
{
    if (IsValidIndex(slot, long_effect_names) && !long_effect_names[slot].empty())
        return long_effect_names[slot] == name;
    return FitsASlot(name) && particleeffectname[slot] == name;
}

void PutInSlot(int slot, std::string_view name)
{
    particleeffectname[slot] = name.substr(0, std::min(name.size(), particleeffectname[0].capacity()));
    if (FitsASlot(name))
        return;
    long_effect_names.resize(MAX_PARTICLEEFFECTNAME);
    long_effect_names[slot] = name;
}

// Each word whole: an effect's name counts to its last character, as the server numbers it.
struct script_line_t {
    std::array<std::string, MAX_LINE_TOKENS> words;
    int count = 0;

    std::string_view word(int i) const { return words[i]; }
    float f(int i) const { return COM_ToFloat(word(i)); }
    // Decimal, 0x hexadecimal or 0 octal.
    int i(int index) const { return SaturateToInt(double(std::strtoll(words[index].c_str(), nullptr, 0))); }
    vec3_t v(int i) const { return {f(i), f(i + 1), f(i + 2)}; }
};

using keyword_handler_t = void (*)(particleeffectinfo_t& info, const script_line_t& line);

struct keyword_t {
    const char* name;
    int tokens; // with the keyword; 0 for any number
    keyword_handler_t handle;
};

template <size_t N>
void ReadFloats(std::array<float, N>& out, const script_line_t& line)
{
    for (size_t k = 0; k < N; k++)
        out[k] = line.f(int(k) + 1);
}

void ReadInts(std::array<int, 2>& out, const script_line_t& line)
{
    out = {line.i(1), line.i(2)};
}

void CopyTypeDefaults(particleeffectinfo_t& info)
{
    const particletype_t& row = particle_types[size_t(info.particletype)];
    info.blendmode = row.blendmode;
    info.orientation = row.orientation;
}

// Each keyword's handler reads its values from tokens 1 on.
// clang-format off
constexpr keyword_t keywords[] = {
    {"countabsolute", 2, [](auto& e, const auto& l) { e.countabsolute = l.f(1); }},
    {"count", 2, [](auto& e, const auto& l) { e.count = l.f(1); }},
    {"sizeincrease", 2, [](auto& e, const auto& l) { e.sizeincrease = l.f(1); }},
    {"gravity", 2, [](auto& e, const auto& l) { e.gravity = l.f(1); }},
    {"bounce", 2, [](auto& e, const auto& l) { e.bounce = l.f(1); }},
    {"airfriction", 2, [](auto& e, const auto& l) { e.airfriction = l.f(1); }},
    {"liquidfriction", 2, [](auto& e, const auto& l) { e.liquidfriction = l.f(1); }},
    {"velocitymultiplier", 2, [](auto& e, const auto& l) { e.velocitymultiplier = l.f(1); }},
    {"lightradius", 2, [](auto& e, const auto& l) { e.lightradius = l.f(1); }},
    {"lightradiusfade", 2, [](auto& e, const auto& l) { e.lightradiusfade = l.f(1); }},
    {"lighttime", 2, [](auto& e, const auto& l) { e.lighttime = l.f(1); }},
    {"stretchfactor", 2, [](auto& e, const auto& l) { e.stretchfactor = l.f(1); }},
    {"lightshadow", 2, [](auto& e, const auto& l) { e.lightshadow = l.i(1) != 0; }},
    {"lightcubemapnum", 2, [](auto& e, const auto& l) { e.lightcubemapnum = l.i(1); }},
    {"trailspacing", 2, [](auto& e, const auto& l) {
        e.trailspacing = l.f(1);
        if (e.trailspacing > 0)
            e.count = 1 / e.trailspacing;
    }},
    {"color", 3, [](auto& e, const auto& l) { ReadInts(e.color, l); }},
    {"tex", 3, [](auto& e, const auto& l) { ReadInts(e.tex, l); }},
    {"staincolor", 3, [](auto& e, const auto& l) { ReadInts(e.staincolor, l); }},
    {"staintex", 3, [](auto& e, const auto& l) { ReadInts(e.staintex, l); }},
    {"size", 3, [](auto& e, const auto& l) { ReadFloats(e.size, l); }},
    {"time", 3, [](auto& e, const auto& l) { ReadFloats(e.time, l); }},
    {"stainalpha", 3, [](auto& e, const auto& l) { ReadFloats(e.stainalpha, l); }},
    {"stainsize", 3, [](auto& e, const auto& l) { ReadFloats(e.stainsize, l); }},
    {"alpha", 4, [](auto& e, const auto& l) { ReadFloats(e.alpha, l); }},
    {"originoffset", 4, [](auto& e, const auto& l) { e.originoffset = l.v(1); }},
    {"velocityoffset", 4, [](auto& e, const auto& l) { e.velocityoffset = l.v(1); }},
    {"originjitter", 4, [](auto& e, const auto& l) { e.originjitter = l.v(1); }},
    {"velocityjitter", 4, [](auto& e, const auto& l) { e.velocityjitter = l.v(1); }},
    {"lightcolor", 4, [](auto& e, const auto& l) { e.lightcolor = l.v(1); }},
    {"rotate", 5, [](auto& e, const auto& l) { ReadFloats(e.rotate, l); }},
    {"underwater", 1, [](auto& e, const auto&) { e.flags |= PARTICLEEFFECT_UNDERWATER; }},
    {"notunderwater", 1, [](auto& e, const auto&) { e.flags |= PARTICLEEFFECT_NOTUNDERWATER; }},
    {"stainless", 0, [](auto& e, const auto&) {
        e.staincolor = {-1, -1};
        e.staintex[0] = -2;
        e.stainalpha = {1, 1};
        e.stainsize = {2, 2};
    }},
};
// clang-format on

constexpr std::pair<const char*, particle_blend_t> blend_names[] = {
    {"alpha", particle_blend_t::alpha}, {"add", particle_blend_t::add}, {"invmod", particle_blend_t::invmod}};
constexpr std::pair<const char*, particle_orientation_t> orientation_names[] = {
    {"billboard", particle_orientation_t::billboard},
    {"spark", particle_orientation_t::spark},
    {"oriented", particle_orientation_t::oriented},
    {"beam", particle_orientation_t::horizontal_beam}};

template <typename T, size_t N>
std::optional<T> Lookup(const std::pair<const char*, T> (&names)[N], std::string_view word)
{
    for (const auto& [name, value] : names)
        if (word == name)
            return value;
    return std::nullopt;
}

class script_parser_t {
public:
    script_parser_t(std::string_view text, std::string_view file_name) : whole(text), text(text), file_name(file_name)
    {
    }

    void run()
    {
        while (read_line()) {
            if (line.count > 0 && !apply())
                return name_the_rest();
            count_line_ends();
        }
    }

private:
    // The server numbers the effect lines of the whole file, also those past a line that ends the parse here: their
    // names take their numbers, with no block, so that the names after them keep the server's numbers.
    void name_the_rest()
    {
        while (read_line()) {
            const bool names = line.count == 2 && line.word(0) == "effect" && !line.word(1).empty();
            if (names && NameSlot(line.word(1)) == 0)
                return;
        }
    }

    // False at the end of the text with nothing read.
    bool read_line()
    {
        line.count = 0;
        int tokens = 0;
        for (;;) {
            const std::optional<token_t> token = COM_ParseToken_Simple(text, newlines_t::as_token);
            if (!token)
                return tokens > 0;
            if (!token->quoted && std::string_view(*token) == "\n")
                return true;
            if (line.count < MAX_LINE_TOKENS)
                line.words[line.count++] = std::string_view(*token);
            tokens++;
        }
    }

    // Line numbers are the file's own: a block comment or a quoted string may span lines that give no line token.
    void count_line_ends()
    {
        const size_t end = whole.size() - text.size();
        for (; read_up_to < end; read_up_to++) {
            const char c = whole[read_up_to];
            const bool lone_return = c == '\r' && (read_up_to + 1 == whole.size() || whole[read_up_to + 1] != '\n');
            line_number += c == '\n' || lone_return;
        }
    }

    void complain(const std::string& message) const
    {
        Con_Printf("%.*s:%i: %s", int(file_name.size()), file_name.data(), line_number, message.c_str());
    }

    bool wrong_count(std::string_view keyword, int wanted) const
    {
        if (line.count == wanted)
            return false;
        complain(COM_Format("error while parsing: %.*s given %i parameters, should be %i parameters\n",
                            int(keyword.size()), keyword.data(), line.count, wanted));
        return true;
    }

    // False when the parse of this file stops.
    bool apply()
    {
        const std::string_view keyword = line.word(0);
        if (keyword == "effect")
            return !wrong_count(keyword, 2) && open_effect(line.word(1));
        if (!current) {
            complain(COM_Format("command %.*s encountered before effect\n", int(keyword.size()), keyword.data()));
            return false;
        }
        if (keyword == "type" || keyword == "blend" || keyword == "orientation")
            return !wrong_count(keyword, 2) && (set_choice(keyword, line.word(1)), true);
        for (const keyword_t& known : keywords) {
            if (keyword != known.name)
                continue;
            if (known.tokens != 0 && wrong_count(keyword, known.tokens))
                return false;
            known.handle(*current, line);
            return true;
        }
        complain(COM_Format("skipping unknown command %.*s\n", int(keyword.size()), keyword.data()));
        return true;
    }

    bool open_effect(std::string_view name)
    {
        // No one can ask for an effect without a name, and the server numbers none: its lines are read and dropped.
        if (name.empty()) {
            complain("effect without a name\n");
            current = &nameless;
            return true;
        }
        const int number = NameSlot(name);
        if (number == 0 || effect_records_used >= MAX_PARTICLEEFFECTINFO) {
            complain("too many effects!\n");
            return false;
        }
        current = &particleeffectinfo[effect_records_used++];
        *current = particleeffectinfo_t{};
        current->effectnameindex = number;
        CopyTypeDefaults(*current);
        return true;
    }

    void set_choice(std::string_view keyword, std::string_view value)
    {
        const int length = int(value.size());
        if (keyword == "type") {
            if (const std::optional<int> type = TypeNumber(value)) {
                current->particletype = particle_type_t(*type);
                if (current->particletype == particle_type_t::blood)
                    current->gravity = 1;
            } else {
                complain(COM_Format("unrecognized particle type %.*s\n", length, value.data()));
            }
            CopyTypeDefaults(*current);
        } else if (keyword == "blend") {
            if (const auto blend = Lookup(blend_names, value))
                current->blendmode = *blend;
            else
                complain(COM_Format("unrecognized blendmode %.*s\n", length, value.data()));
        } else if (const auto orientation = Lookup(orientation_names, value)) {
            current->orientation = *orientation;
        } else {
            complain(COM_Format("unrecognized orientation %.*s\n", length, value.data()));
        }
    }

    static std::optional<int> TypeNumber(std::string_view name)
    {
        for (size_t i = 1; i < particle_types.size(); i++)
            if (name == particle_types[i].name)
                return int(i);
        return std::nullopt;
    }

    // The slot that holds the name, or the first empty one, which takes it; 0 when the table is full.
    static int NameSlot(std::string_view name)
    {
        for (int i = 1; i < MAX_PARTICLEEFFECTNAME; i++) {
            if (particleeffectname[i].empty()) {
                PutInSlot(i, name);
                return i;
            }
            if (SlotHolds(i, name))
                return i;
        }
        return 0;
    }

    std::string_view whole;
    std::string_view text; // what is left to read
    size_t read_up_to = 0; // of the whole, the part whose line ends are counted
    std::string_view file_name;
    int line_number = 1;
    script_line_t line;
    particleeffectinfo_t* current = nullptr;
    particleeffectinfo_t nameless;
};

void LoadScript(std::string_view name)
{
    const fs_blob_t file = FS_LoadFile(name, true);
    if (file)
        CL_Particles_ParseEffectScript(file.text(), name);
}

// The server numbers a map's effects by the map's name, the path of its file within maps/ (which may have folders);
// older maps' scripts go by the title.
void LoadMapScript()
{
    constexpr std::string_view MAPS = "maps/";
    const std::string path = FS_StripExtension(cl.model_name[1].view());
    const std::string_view map =
        path.starts_with(MAPS) ? std::string_view(path).substr(MAPS.size()) : FS_FileWithoutPath(path);
    if (!map.empty()) {
        const std::string name = COM_Format("maps/%.*s_effectinfo.txt", int(map.size()), map.data());
        if (!FS_CheckNastyPath(name) && FS_FileExists(name)) {
            LoadScript(name);
            return;
        }
    }
    // The title is the server's, and often no file name at all (a colon, say): then there is no such script.
    const std::string by_title = COM_Format("maps/%s_effectinfo.txt", cl.levelname.c_str());
    if (!FS_CheckNastyPath(by_title))
        LoadScript(by_title);
}

} // namespace

void CL_Particles_ParseEffectScript(std::string_view text, std::string_view file_name)
{
    script_parser_t(text, file_name).run();
}

void CL_Particles_LoadEffectScripts()
{
    particleeffectname.fill({});
    long_effect_names.clear();
    particleeffectinfo.fill({});
    effect_records_used = 0;
    for (int i = 1; i < EFFECT_TOTAL; i++)
        particleeffectname[i] = builtin_effect_names[i];
    LoadScript("effectinfo.txt");
    LoadMapScript();
}

int CL_ParticleEffectIndexForName(std::string_view name)
{
    for (int i = 1; i < MAX_PARTICLEEFFECTNAME && !particleeffectname[i].empty(); i++)
        if (SlotHolds(i, name))
            return i;
    return 0;
}

std::optional<zstring_t> CL_ParticleEffectNameByIndex(int number)
{
    if (number < 1 || number >= MAX_PARTICLEEFFECTNAME)
        return std::nullopt;
    return particleeffectname[number].view();
}
