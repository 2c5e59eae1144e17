#include "server/precache.h"

#include "core/console.h"
#include "core/scope.h"
#include "core/text/tokenizer.h"
#include "net/protocol/effects.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "server/send/broadcast.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

#include <algorithm>

namespace {

// The names that the server numbers, the empty one first. Clients know more, but the program is given no number past
// these.
constexpr size_t MAX_SERVER_EFFECT_NAMES = 256;
// What comparing a name of the list takes, in statements: about what it costs.
constexpr size_t NAME_COMPARISON_STATEMENTS = 2;

// What differs between models and sounds.
struct precache_list_t {
    std::span<game_path_t> names;
    int first_searched;
    int wire_bit;
    const char* function;
    const char* builtin;
    const char* limit_name;
    void (*added)(int index);
};

bool MayAdd(const precache_list_t& list, const char* name, precache_t mode)
{
    if (mode == precache_t::look_up) {
        Con_Printf("%s(\"%s\"): not precached\n", list.function, name);
        return false;
    }
    // The older protocols have no message for a name added while the level runs.
    const bool late_names_unknown = Protocol_IsKV(sv.protocol, 1, 5) || Protocol_IsZorvaFamily(sv.protocol);
    if (sv.loadstate == load_state_t::running && late_names_unknown) {
        Con_Printf("%s(\"%s\"): %s can only be done in spawn functions\n", list.function, name, list.builtin);
        return false;
    }
    if (mode == precache_t::add_and_warn)
        Con_Printf("%s(\"%s\"): not precached (fix your code), precaching anyway\n", list.function, name);
    return true;
}

// A client that is still signing on had the lists in its greeting, and is sent the reliable broadcast only once it is
// put into the game: it is told now, after its greeting.
void AnnounceLateName(int number, const game_path_t& name)
{
    const auto announce = [&](sz_buffer_t& out) {
        MSG_WriteByte(out, svc_precache);
        MSG_WriteShort(out, number);
        MSG_WriteString(out, name);
    };
    announce(sv.reliablebroadcast);
    for (sv_client_t& client : sv_static.clients) {
        if (client.connection && !SV_HearsReliableBroadcast(client))
            announce(client.connection->message);
    }
}

int FindOrAdd(const precache_list_t& list, std::string_view whole_name, precache_t mode)
{
    const game_path_t name(whole_name);
    if (name.empty())
        return 0;

    const int capacity = static_cast<int>(list.names.size());
    const int limit = Protocol_IsZorvaFamily(sv.protocol) ? 256 : capacity;
    // A program's run of look-ups in a long list would otherwise hold the server for minutes within the limits.
    int index = list.first_searched;
    const scope_exit_t charge([&] { VM_ChargeStatements((index - list.first_searched) * NAME_COMPARISON_STATEMENTS); });
    for (; index < limit && !list.names[index].empty(); index++) {
        if (list.names[index] == name)
            return index;
    }
    if (index == limit) {
        Con_Printf("%s(\"%s\"): i (%i) == %s (%i)\n", list.function, name.c_str(), index, list.limit_name, capacity);
        return 0;
    }
    if (!MayAdd(list, name.c_str(), mode))
        return 0;

    list.names[index] = name;
    list.added(index);
    if (sv.loadstate == load_state_t::running)
        AnnounceLateName(index + list.wire_bit, name);
    return index;
}

void ModelAdded(int index)
{
    if (Thread_IsMain())
        SV_LoadPrecachedModel(index);
    else
        sv.models_to_load.push_back(index);
}

int FindEffect(std::string_view name)
{
    const auto found = std::find(sv.effect_names.begin(), sv.effect_names.end(), name);
    return found == sv.effect_names.end() ? 0 : static_cast<int>(found - sv.effect_names.begin());
}

void ReadEffectNames(zstring_t filename)
{
    const fs_blob_t file = FS_LoadFile(filename, true);
    std::string_view text = file.text();
    for (int line = 1; !text.empty(); line++) {
        std::vector<std::string> words;
        while (const auto token = COM_ParseToken_Simple(text, newlines_t::as_token)) {
            if (*token == "\n")
                break;
            words.emplace_back(*token);
        }
        if (words.size() != 2 || words[0] != "effect" || words[1].empty() || FindEffect(words[1]))
            continue;
        if (sv.effect_names.size() == MAX_SERVER_EFFECT_NAMES)
            return Con_Printf("%s:%i: too many effects!\n", filename.c_str(), line);
        sv.effect_names.push_back(words[1]);
    }
}

} // namespace

int SV_ModelIndex(std::string_view name, precache_t mode)
{
    return FindOrAdd({sv.model_precache, 2, 0, "SV_ModelIndex", "precache_model", "MAX_MODELS", ModelAdded}, name,
                     mode);
}

int SV_SoundIndex(std::string_view name, precache_t mode)
{
    return FindOrAdd(
        {sv.sound_precache, 1, PRECACHE_SOUND_BIT, "SV_SoundIndex", "precache_sound", "MAX_SOUNDS", [](int) {}}, name,
        mode);
}

int SV_EffectNameIndex(std::string_view name)
{
    if (sv.effect_names.empty()) {
        sv.effect_names.assign(builtin_effect_names.begin(), builtin_effect_names.end());
        ReadEffectNames("effectinfo.txt");
        ReadEffectNames(COM_Format("maps/%s_effectinfo.txt", sv.levelname.c_str()));
    }
    return FindEffect(name);
}

// A spelling of a model's file that the program gave already is that model, under the index of each spelling.
void SV_LoadPrecachedModel(int index)
{
    const zstring_t name = sv.model_precache[index];
    model_t* const same = Mod_SameModelSpelledOtherwise({sv.models}, name);
    sv.models[index] =
        same ? same : Mod_LoadModelByName(name, true, false, name.starts_with('*') ? sv.mapfilename.view() : "");
}
