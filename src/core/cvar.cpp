#include "core/cvar.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/text/tokenizer.h"
#include "core/thread.h"

#include <algorithm>
#include <string>

cvar_t* cvar_vars;

namespace {

constexpr const char* CUSTOM_DESCRIPTION = "custom cvar";

cvar_t* cvar_hashtable[1 << 16];

// Script programs look cvars up, and create them, on both the main and the server thread.
constinit mutex_t registry_mutex;

// A change made on another thread, which waits for the main thread to store it: that thread reads settings without the
// lock. Each is kept, in order, so that the players are told of each as they would be without the thread, unless the
// main thread changes the cvar first. Under server_mutex.
struct handed_over_t {
    cvar_t* var;
    std::string value;
    bool as_server;
};
std::vector<handed_over_t> handed_over;

// The latest change of the cvar that waits.
const handed_over_t* HandedOver(const cvar_t& var)
{
    const auto found = std::find_if(handed_over.rbegin(), handed_over.rend(),
                                    [&](const handed_over_t& change) { return change.var == &var; });
    return found == handed_over.rend() ? nullptr : &*found;
}

void ForgetHandedOver(const cvar_t& var)
{
    std::erase_if(handed_over, [&](const handed_over_t& change) { return change.var == &var; });
}

cvar_t*& HashSlot(std::string_view name)
{
    return cvar_hashtable[CRC_Block(AsBytes(name))];
}

cvar_t*& SortedLink(std::string_view name)
{
    cvar_t** link = &cvar_vars;
    while (*link && (*link)->name < name)
        link = &(*link)->next;
    return *link;
}

void Link(cvar_t& var)
{
    lock_guard_t lock(registry_mutex);
    var.next = std::exchange(SortedLink(var.name), &var);
    var.next_in_hash = std::exchange(HashSlot(var.name), &var);
}

void Unlink(const cvar_t& var)
{
    lock_guard_t lock(registry_mutex);
    SortedLink(var.name) = var.next;
    cvar_t** link = &HashSlot(var.name);
    while (*link != &var)
        link = &(*link)->next_in_hash;
    *link = var.next_in_hash;
}

void FreeText(const char* text)
{
    if (text)
        Mem_Free(text);
}

zstring_t ReplaceText(char*& owner, std::string_view text)
{
    FreeText(std::exchange(owner, Mem_StrDup(zonemempool, text)));
    return owner;
}

fixed_string_t<64> FormatValue(float value)
{
    fixed_string_t<64> text;
    if (const int whole = SaturateToInt(value); static_cast<double>(whole) == value)
        text.appendf("%i", whole);
    else
        text.appendf("%f", value);
    return text;
}

// The former text is kept for one more change, for whoever is reading it now.
void StoreValue(cvar_t& var, std::string_view text)
{
    var.string = ReplaceText(var.retired_string, text);
    std::swap(var.owned_string, var.retired_string);
    var.value = COM_ToFloat(var.string);
    var.integer = SaturateToInt(var.value);
}

// What a server sets lasts for the run, as its bindings do: the player's next start has the player's own value, and so
// has the player's own game where the server's value is for its game only.
void KeepPlayersValue(cvar_t& var)
{
    if (!(var.flags & (CVAR_SAVE | CVAR_SERVERS_GAME_ONLY)))
        return;
    if (!Cmd_FromServer())
        FreeText(std::exchange(var.players_value, nullptr));
    else if (!var.players_value)
        var.players_value = Mem_StrDup(zonemempool, var.string);
}

// The server thread reads settings throughout its tick, and a change retires the text before last: so the menus,
// the script programs and the console change them only while the server stands between ticks.
void Cvar_SetQuick_Internal(cvar_t& var, std::string_view text)
{
    const lock_guard_t lock(server_mutex);
    // The server thread's program reads its own change back at once, from the hand-over and its own globals.
    if (!Thread_IsMain()) {
        handed_over.push_back({&var, std::string(text), Cmd_FromServer()});
        core_hooks.cvar_handed_over(var, text);
        return;
    }
    // This change comes after those that wait, which are not told of: storing them first could free the very text
    // that is being set.
    ForgetHandedOver(var);
    if (var.string == text) {
        // The player who sets the value that the server set changes nothing now, but makes the value the player's own.
        if (var.players_value && !Cmd_FromServer())
            FreeText(std::exchange(var.players_value, nullptr));
        var.value_owner = std::min(var.value_owner, Cmd_LineOwner());
        return;
    }
    KeepPlayersValue(var);
    StoreValue(var, text);
    var.value_owner = Cmd_LineOwner();
    core_hooks.cvar_changed(var);
}

void TakeOver(cvar_t& var, cvar_t& allocated)
{
    var.flags |= allocated.flags & ~CVAR_ALLOCATED;
    StoreValue(var, allocated.string);
    var.value_owner = allocated.value_owner;
    Cvar_SetDefault(var, allocated.default_string);
    std::copy(std::begin(allocated.bindings), std::end(allocated.bindings), var.bindings);
    FreeText(std::exchange(var.players_value, std::exchange(allocated.players_value, nullptr)));

    for (handed_over_t& change : handed_over) {
        if (change.var == &allocated)
            change.var = &var;
    }

    // Its value's text stays: a program may hold it as the string of a bound global.
    Unlink(allocated);
    FreeText(allocated.retired_string);
    FreeText(allocated.owned_default);
    FreeText(allocated.owned_description);
    FreeText(allocated.name.c_str());
    Mem_Free(&allocated);
}

// As the server when the change follows from a value that a server set, so that config.cfg keeps the player's own.
void SetQuickAsServerIf(bool servers, cvar_t& var, std::string_view value)
{
    if (!servers)
        return Cvar_SetQuick(var, value);
    const auto as_server = Cmd_RunAsServer();
    Cvar_SetQuick(var, value);
}

bool IsPrivate(const cvar_t* var)
{
    return var && (var->flags & CVAR_PRIVATE);
}

// An empty secret shows as empty: that none is set is no secret, and stars would say one is.
std::string ShownText(const cvar_t* var, std::string_view text)
{
    return std::string(IsPrivate(var) && !text.empty() ? CVAR_MASKED_VALUE : text);
}

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> names)
{
    return std::any_of(names.begin(), names.end(), [word](std::string_view name) { return EqualsNoCase(word, name); });
}

// Where the value starts, when the command gives one to a private cvar: here, or on the server that a remote console
// command is for.
std::optional<size_t> PrivateValueStart(std::string_view command)
{
    std::string_view rest = command.substr(command.starts_with('+'));
    auto word = COM_ParseToken_Console(rest);
    if (word && IsOneOf(*word, {"rcon", "srcon", "pzrcon"}))
        word = COM_ParseToken_Console(rest);
    if (word && IsOneOf(*word, {"set", "seta", "toggle"}))
        word = COM_ParseToken_Console(rest);
    if (!word || !IsPrivate(Cvar_FindVar(*word)))
        return {};
    const size_t start = command.size() - rest.size();
    return COM_ParseToken_Console(rest) ? std::optional(start) : std::nullopt;
}

} // namespace

cvar_t::cvar_t(uint32_t flags, const char* name, const char* initial_value, const char* description)
    : flags(flags), integer(SaturateToInt(COM_ToFloat(initial_value))), value(COM_ToFloat(initial_value)),
      string(initial_value), name(name), default_string(initial_value), description(description)
{
}

void Cvar_RegisterVariable(cvar_t& var)
{
    // As in Cvar_Get.
    const lock_guard_t lock(server_mutex);
    if (developer_extra)
        Con_DevPrintf("Cvar_RegisterVariable({\"%s\", \"%s\", %i});\n", var.name.c_str(), Cvar_ShownValue(var),
                      var.flags);

    if (cvar_t* existing = Cvar_FindVar(var.name)) {
        if (!(existing->flags & CVAR_ALLOCATED)) {
            Con_DevPrintf("Can't register variable %s, already defined\n", var.name.c_str());
            return;
        }
        if (developer_extra)
            Con_DevPrintf("...  replacing existing allocated cvar {\"%s\", \"%s\", %i}\n", var.name.c_str(),
                          ShownText(&var, existing->string).c_str(), existing->flags);
        TakeOver(var, *existing);
    } else if (Cmd_Exists(var.name)) {
        Con_Printf("Cvar_RegisterVariable: %s is a command\n", var.name.c_str());
        return;
    } else if (var.default_string != var.string) {
        Cvar_SetDefault(var, var.string);
    }
    Link(var);
}

void Cvar_RegisterVariables(std::initializer_list<cvar_t*> vars)
{
    for (cvar_t* var : vars)
        Cvar_RegisterVariable(*var);
}

cvar_t* Cvar_Get(zstring_t name, std::string_view value, uint32_t flags, const char* description)
{
    // The list changes only while the server stands between ticks, or in the tick on the server's own thread.
    const lock_guard_t lock(server_mutex);
    cvar_t* var = Cvar_FindVar(name);
    if (developer_extra)
        Con_DevPrintf("Cvar_Get(\"%s\", \"%s\", %i);\n", name.c_str(), ShownText(var, value).c_str(), flags);

    if (var) {
        if (flags & ~var->flags)
            var->flags |= flags;
        Cvar_SetQuick_Internal(*var, value);
    } else if (name.empty()) {
        Con_Print("Cvar_Get: invalid variable name\n");
        return nullptr;
    } else if (Cmd_Exists(name)) {
        Con_Printf("Cvar_Get: %s is a command\n", name.c_str());
        return nullptr;
    } else {
        var = new (Mem_Alloc(zonemempool, sizeof(cvar_t)))
            cvar_t(flags | CVAR_ALLOCATED, Mem_StrDup(zonemempool, name), "", CUSTOM_DESCRIPTION);
        StoreValue(*var, value);
        var->value_owner = Cmd_LineOwner();
        Cvar_SetDefault(*var, value);
        Link(*var);
    }

    if (description && (var->flags & CVAR_ALLOCATED))
        var->description = ReplaceText(var->owned_description, *description ? description : CUSTOM_DESCRIPTION);
    return var;
}

cvar_t* Cvar_FindVar(std::string_view name)
{
    lock_guard_t lock(registry_mutex);
    cvar_t* var = HashSlot(name);
    while (var && var->name != name)
        var = var->next_in_hash;
    return var;
}

cvar_t* Cvar_FindVarAfter(std::string_view name, uint32_t needed_flags)
{
    lock_guard_t lock(registry_mutex);
    const cvar_t* previous = Cvar_FindVar(name);
    cvar_t* var = name.empty() ? cvar_vars : previous ? previous->next : nullptr;
    while (var && needed_flags && !(var->flags & needed_flags))
        var = var->next;
    return var;
}

float Cvar_VariableValue(std::string_view name, float fallback)
{
    const cvar_t* var = Cvar_FindVar(name);
    return var ? var->value : fallback;
}

zstring_t Cvar_VariableString(std::string_view name)
{
    const cvar_t* var = Cvar_FindVar(name);
    return var ? var->string : "";
}

zstring_t Cvar_VariableDefString(std::string_view name)
{
    const cvar_t* var = Cvar_FindVar(name);
    return var ? var->default_string : "";
}

zstring_t Cvar_VariableDescription(std::string_view name)
{
    const cvar_t* var = Cvar_FindVar(name);
    return var ? var->description : "";
}

void Cvar_SetQuick(cvar_t& var, std::string_view value)
{
    if (developer_extra)
        Con_DevPrintf("Cvar_SetQuick({\"%s\", \"%s\", %i, \"%s\"}, \"%s\");\n", var.name.c_str(), Cvar_ShownValue(var),
                      var.flags, Cvar_ShownDefault(var), ShownText(&var, value).c_str());
    Cvar_SetQuick_Internal(var, value);
}

void Cvar_SetValueQuick(cvar_t& var, float value)
{
    Cvar_SetQuick(var, FormatValue(value));
}

void Cvar_Correct(cvar_t& var, std::string_view value)
{
    SetQuickAsServerIf(var.players_value != nullptr, var, value);
}

void Cvar_CorrectValue(cvar_t& var, float value)
{
    Cvar_Correct(var, FormatValue(value));
}

void Cvar_Bound(cvar_t& var, float low, float high)
{
    if (const float bounded = Clamp(var.value, low, high); bounded != var.value)
        Cvar_CorrectValue(var, bounded);
}

void Cvar_SetValueBecause(cvar_t& var, float value, std::initializer_list<const cvar_t*> reasons)
{
    const bool servers = std::any_of(reasons.begin(), reasons.end(),
                                     [](const cvar_t* reason) { return reason && reason->players_value; });
    SetQuickAsServerIf(servers, var, FormatValue(value));
}

void Cvar_Set(zstring_t name, std::string_view value)
{
    if (cvar_t* var = Cvar_FindVar(name))
        Cvar_SetQuick(*var, value);
    else
        Con_Printf("Cvar_Set: variable %s not found\n", name.c_str());
}

void Cvar_SetValue(zstring_t name, float value)
{
    if (cvar_t* var = Cvar_FindVar(name))
        Cvar_SetValueQuick(*var, value);
    else
        Con_Printf("Cvar_Set: variable %s not found\n", name.c_str());
}

void Cvar_StoreHandedOver()
{
    const lock_guard_t lock(server_mutex);
    for (const handed_over_t& change : std::exchange(handed_over, {})) {
        if (!change.as_server) {
            Cvar_SetQuick_Internal(*change.var, change.value);
            continue;
        }
        const auto as_server = Cmd_RunAsServer();
        Cvar_SetQuick_Internal(*change.var, change.value);
    }
}

zstring_t Cvar_LatestString(const cvar_t& var)
{
    if (Thread_IsMain())
        return var.string;
    const lock_guard_t lock(server_mutex);
    const handed_over_t* change = HandedOver(var);
    return change ? zstring_t(change->value) : var.string;
}

// A cvar's value is always its text's number.
float Cvar_LatestValue(const cvar_t& var)
{
    return Thread_IsMain() ? var.value : COM_ToFloat(Cvar_LatestString(var));
}

void Cvar_SetDefault(cvar_t& var, std::string_view value)
{
    var.default_string = ReplaceText(var.owned_default, value);
}

const char* Cvar_ShownValue(const cvar_t& var)
{
    return IsPrivate(&var) && !var.string.empty() ? CVAR_MASKED_VALUE : var.string.c_str();
}

zstring_t Cvar_PlayersString(const cvar_t& var)
{
    return var.players_value ? zstring_t(var.players_value) : var.string;
}

const char* Cvar_ShownDefault(const cvar_t& var)
{
    return IsPrivate(&var) && !var.default_string.empty() ? CVAR_MASKED_VALUE : var.default_string.c_str();
}

std::string Cvar_MaskPrivateValues(std::string_view line)
{
    std::string masked;
    while (!line.empty()) {
        const std::string_view command = line.substr(0, Cmd_LineLength(line));
        if (const auto start = PrivateValueStart(command))
            masked.append(command.substr(0, *start)).append(" ").append(CVAR_MASKED_VALUE);
        else
            masked += command;
        masked += line.substr(command.size(), 1);
        line.remove_prefix(std::min(command.size() + 1, line.size()));
    }
    return masked;
}

std::string Cvar_WriteVariables()
{
    std::string lines;
    for (const cvar_t* var = cvar_vars; var; var = var->next) {
        const bool allocated = var->flags & CVAR_ALLOCATED;
        const std::string_view value = var->players_value ? var->players_value : std::string_view(var->string);
        // A secret stays out of the file, though `seta` asked for it: the file is not kept as one.
        const bool saved = (var->flags & CVAR_SAVE) && !(var->flags & CVAR_PRIVATE);
        if (saved && (allocated || value != std::string_view(var->default_string)))
            lines += COM_Format("%s\"%s\" \"%s\"\n", allocated ? "seta " : "", Cmd_QuoteString(var->name).c_str(),
                                Cmd_QuoteString(value).c_str());
    }
    return lines;
}
