// Console commands and variables.
#include "core/cmd.h"
#include "core/cvar.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

namespace {

// The bits of VM_cvar_type's result.
enum {
    CVAR_TYPE_EXISTS = 1,
    CVAR_TYPE_SAVED = 2,
    CVAR_TYPE_PRIVATE = 4,
    CVAR_TYPE_ENGINE = 8,
    CVAR_TYPE_DESCRIBED = 16,
    CVAR_TYPE_READONLY = 32,
};

constexpr int MAX_PROGRAM_CVAR_FLAGS = 255;

// What the command buffer prints when it refuses a text.
constexpr std::string_view OVERFLOW_LINE = "Cbuf_AddText: overflow\n";

// The cvar that all the arguments name together, or null.
const cvar_t* NamedCvar(const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(1, 8, builtin);
    const auto name = VM_VarString(0);
    VM_CheckEmptyString(name);
    return Cvar_FindVar(name);
}

const cvar_t* PublicCvar(const char* builtin = __builtin_FUNCTION())
{
    const cvar_t* var = NamedCvar(builtin);
    return var && !(var->flags & CVAR_PRIVATE) ? var : nullptr;
}

// The client-side program's cvars are its server's, made as that server's set and seta make them.
const cvar_t* MadeCvar(zstring_t name, std::string_view value, int flags)
{
    constexpr const char* prefix = "VM_registercvar: ";
    if (PRVM_CurrentProgNumber() != PRVM_CLIENTPROG)
        return Cvar_GetForCommand(name, value, flags, nullptr, prefix);
    const auto as_server = Cmd_RunAsServer();
    return Cvar_GetForCommand(name, value, flags, nullptr, prefix);
}

} // namespace

// The client's program comes from the server, and speaks for it. Each byte queued counts as a statement, about what
// marking the server's lines takes: of 16 KB, that took 45 microseconds a call, which the limit of statements did not
// see, also when the buffer was too full to take it.
void VM_localcmd()
{
    VM_ExpectArgs(1, 8);
    const auto text = VM_VarString(0);
    VM_ChargeStatements(text.size());
    const bool queued = PRVM_CurrentProgNumber() == PRVM_CLIENTPROG ? Cbuf_AddServerText(text) : Cbuf_AddText(text);
    // A full buffer says so on the console for each text it refuses, as print would.
    if (!queued)
        VM_ChargeStatements(OVERFLOW_LINE.size() * VM_PRINTED_CHARACTER_STATEMENTS);
}

void VM_cvar()
{
    const cvar_t* var = PublicCvar();
    VM_ReturnFloat(var ? Cvar_LatestValue(*var) : 0);
}

void VM_cvar_string()
{
    const cvar_t* var = PublicCvar();
    VM_ReturnString(var ? Cvar_LatestString(*var) : "");
}

void VM_cvar_defstring()
{
    const cvar_t* var = PublicCvar();
    VM_ReturnString(var ? var->default_string : "");
}

void VM_cvar_description()
{
    const cvar_t* var = NamedCvar();
    VM_ReturnString(var ? var->description : "");
}

void VM_cvar_type()
{
    const cvar_t* var = NamedCvar("VM_cvar");
    if (!var)
        return VM_ReturnFloat(0);
    VM_ReturnFloat(CVAR_TYPE_EXISTS | (var->flags & CVAR_SAVE ? CVAR_TYPE_SAVED : 0) |
                   (var->flags & CVAR_PRIVATE ? CVAR_TYPE_PRIVATE : 0) |
                   (var->flags & CVAR_ALLOCATED ? 0 : CVAR_TYPE_ENGINE) |
                   (var->description != "custom cvar" ? CVAR_TYPE_DESCRIBED : 0) |
                   (var->flags & CVAR_READONLY ? CVAR_TYPE_READONLY : 0));
}

void VM_cvar_set()
{
    VM_ExpectArgs(2, 8);
    // A copy: the name may be the text of the very autocvar that is about to change.
    const line_string_t name(VM_ArgName(0));
    const cvar_t* var = Cvar_FindVar(name);
    // What the engine reports (the driver, the game directory) is no program's to change, as it is not the console's.
    if (var && var->flags & CVAR_READONLY)
        return VM_Warning("VM_cvar_set: %s is read-only\n", name.c_str());
    if (PRVM_CurrentProgNumber() != PRVM_CLIENTPROG)
        return Cvar_Set(name, VM_VarString(1));
    // The client-side program is the server's, and so are the values it sets.
    if (var && var->flags & CVAR_PLAYERS_OWN)
        return VM_Warning("VM_cvar_set: %s is not for %s to set\n", name.c_str(), prog->name());
    const auto as_server = Cmd_RunAsServer();
    Cvar_Set(name, VM_VarString(1));
}

void VM_registercvar()
{
    VM_ExpectArgs(2, 3);
    const zstring_t name = VM_ArgString(0);
    const int flags = VM_ArgCount() == 3 ? VM_ArgInt(2) : 0;
    VM_ReturnFloat(false);
    if (flags < 0 || flags > MAX_PROGRAM_CVAR_FLAGS || Cvar_FindVar(name))
        return;
    if (Cmd_Exists(name))
        return VM_Warning("VM_registercvar: %s is a command\n", name.c_str());
    VM_ReturnFloat(MadeCvar(name, VM_ArgString(1), flags) != nullptr);
}
