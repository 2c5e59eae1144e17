// The console's side of cvars: setting, listing, resetting and completing them.
#include "core/cmd.h"
#include "core/command/listing.h"
#include "core/console.h"
#include "core/host_state.h"

namespace {

// Cvars that servers' lines may make in a run. They last as long as the run, and a few bytes of "set" make one of
// hundreds: a megabyte of such lines took 35 MB and seven seconds. A game's own needs come to a few hundred.
constexpr int MAX_SERVER_CVARS = 4096;
int server_cvars_made = 0;

void SetFromArguments(const char* prefix, const char* command, uint32_t flags)
{
    if (Cmd_Argc() < 3) {
        Con_Printf("%swrong number of parameters, usage: %s <variablename> <value> [<description>]\n", prefix, command);
        return;
    }
    const cvar_t* var = Cvar_FindVar(Cmd_Argv(1));
    if (var && Cvar_RefusesCommand(*var, prefix))
        return;
    Cvar_GetForCommand(Cmd_Argv(1), Cmd_Argv(2), flags, Cmd_Argc() > 3 ? Cmd_Argv(3).c_str() : nullptr, prefix);
}

void Cvar_Set_f()
{
    SetFromArguments("Set: ", "set", 0);
}

void Cvar_SetA_f()
{
    SetFromArguments("SetA: ", "seta", CVAR_SAVE);
}

void Cvar_List_f()
{
    name_filter_t filter(Cmd_Argv(1));
    for (const cvar_t* var = cvar_vars; var; var = var->next) {
        if (filter.accept(var->name))
            Cvar_PrintDescribed("%s is \"%s\" [\"%s\"] %s\n", *var);
    }
    if (filter.takes_all())
        Con_Printf("%i cvar(s)\n", filter.count());
    else
        Con_Printf("%s\n", filter.summary("cvar").c_str());
}

// A server's line would make the values it set the defaults, which the player's own reset then gives him and saves.
void Cvar_LockDefaults_f()
{
    if (Cmd_RefusedForServer())
        return;
    for (cvar_t* var = cvar_vars; var; var = var->next) {
        if (var->flags & CVAR_DEFAULTSET)
            continue;
        var->flags |= CVAR_DEFAULTSET;
        if (var->default_string != var->string)
            Cvar_SetDefault(*var, var->string);
    }
}

// Resets the cvars that have all of `Needed` and none of `Excluded`. A server's line leaves the player's own alone, as
// it may not set them: a default may be wider than the player's value (all addresses, a plain password).
template <uint32_t Needed, uint32_t Excluded>
void Cvar_ResetToDefaults_f()
{
    const uint32_t kept = CVAR_NORESETTODEFAULTS | (Cmd_FromServer() ? CVAR_PLAYERS_OWN : 0);
    for (cvar_t* var = cvar_vars; var; var = var->next) {
        if ((var->flags & (Needed | Excluded | kept)) == Needed)
            Cvar_SetQuick(*var, var->default_string);
    }
}

zstring_t ToggledValue(const cvar_t& var)
{
    if (Cmd_Argc() == 2)
        return var ? "0" : "1";
    // The value as a number, not as a whole one: 0.5 is no 0, which would keep "toggle volume 0.5" at 0 for good.
    if (Cmd_Argc() == 3)
        return var || var.value == COM_ToFloat(Cmd_Argv(2)) ? "0" : Cmd_Argv(2);
    for (int i = 2; i < Cmd_Argc() - 1; i++) {
        if (Cmd_Argv(i) == var.string)
            return Cmd_Argv(i + 1);
    }
    return Cmd_Argv(2);
}

void Cmd_Toggle_f()
{
    if (Cmd_Argc() == 1) {
        Con_Print("Toggle Console Variable - Usage\n"
                  "  toggle <variable> - toggles between 0 and 1\n"
                  "  toggle <variable> <value> - toggles between 0 and <value>\n"
                  "  toggle <variable> [string 1] [string 2]...[string n] - cycles through all strings\n");
        return;
    }
    cvar_t* var = Cvar_FindVar(Cmd_Argv(1));
    if (!var)
        Con_Printf("ERROR : CVar '%s' not found\n", Cmd_Argv(1).c_str());
    else if (!Cvar_RefusesCommand(*var))
        Cvar_SetQuick(*var, ToggledValue(*var));
}

} // namespace

bool Cvar_RefusesCommand(const cvar_t& var, const char* prefix)
{
    if (var.flags & CVAR_READONLY)
        Con_Printf("%s%s is read-only\n", prefix, var.name.c_str());
    else if (var.flags & CVAR_PLAYERS_OWN && Cmd_FromServer())
        Con_Printf("%s%s is not for the server to set\n", prefix, var.name.c_str());
    else
        return false;
    return true;
}

// Not through the print's own format buffer, which a long value fills: the line feed would be cut off, and the next
// line of a listing run onto this one.
void Cvar_PrintDescribed(const char* format, const cvar_t& var)
{
    Con_Print(
        COM_Format(format, var.name.c_str(), Cvar_ShownValue(var), Cvar_ShownDefault(var), var.description.c_str()));
}

cvar_t* Cvar_GetForCommand(zstring_t name, std::string_view value, uint32_t flags, const char* description,
                           const char* prefix)
{
    const bool is_new = !Cvar_FindVar(name);
    if (is_new && Cmd_FromServer() && server_cvars_made >= MAX_SERVER_CVARS) {
        Con_Printf("%s%s not made: servers' lines may make no more than %i cvars\n", prefix, name.c_str(),
                   MAX_SERVER_CVARS);
        return nullptr;
    }
    if (developer_extra)
        Con_DevPrint(prefix);
    // Nor may the server have a cvar saved that the player never had.
    cvar_t* var = Cvar_Get(name, value, Cmd_FromServer() ? flags & ~CVAR_SAVE : flags, description);
    if (var && is_new && Cmd_FromServer())
        server_cvars_made++;
    return var;
}

bool Cvar_Command()
{
    cvar_t* var = Cvar_FindVar(Cmd_Argv(0));
    if (!var)
        return false;
    if (Cmd_Argc() == 1) {
        Con_Print(COM_Format("\"%s\" is \"%s\" [\"%s\"]\n", var->name.c_str(), Cvar_ShownValue(*var),
                             Cvar_ShownDefault(*var)));
        return true;
    }

    if (developer_extra)
        Con_DevPrint("Cvar_Command: ");
    if (Cvar_RefusesCommand(*var))
        return true;
    Cvar_SetQuick(*var, Cmd_Argv(1));
    if (developer_extra)
        Con_DevPrint("\n");
    return true;
}

void Cvar_UnlockDefaults()
{
    for (cvar_t* var = cvar_vars; var; var = var->next)
        var->flags &= ~CVAR_DEFAULTSET;
}

// The server thread makes cvars in its tick, which the main thread's completion must not walk into.
std::vector<zstring_t> Cvar_CompleteListVariables(std::string_view partial)
{
    const lock_guard_t lock(server_mutex);
    std::vector<zstring_t> names;
    for (const cvar_t* var = cvar_vars; var; var = var->next) {
        if (Completes(var->name, partial))
            names.push_back(var->name);
    }
    return names;
}

void Cvar_CompletePrintVariables(std::string_view partial)
{
    const lock_guard_t lock(server_mutex);
    for (const cvar_t* var = cvar_vars; var; var = var->next) {
        if (Completes(var->name, partial))
            Cvar_PrintDescribed("^3%s^7 is \"%s\" [\"%s\"] %s\n", *var);
    }
}

void Cvar_InitCommands()
{
    Cmd_AddCommand("set", Cvar_Set_f, "create or change the value of a console variable");
    Cmd_AddCommand("seta", Cvar_SetA_f,
                   "create or change the value of a console variable that will be saved to config.cfg");
    Cmd_AddCommand(
        "cvarlist", Cvar_List_f,
        "lists all console variables beginning with the specified prefix or matching the specified wildcard pattern");
    Cmd_AddCommand("cvar_lockdefaults", Cvar_LockDefaults_f,
                   "stores the current values of all cvars into their default values, only used once during startup "
                   "after parsing default.cfg");
    Cmd_AddCommand("cvar_resettodefaults_all", Cvar_ResetToDefaults_f<0, 0>,
                   "sets all cvars to their locked default values");
    Cmd_AddCommand(
        "cvar_resettodefaults_nosaveonly", Cvar_ResetToDefaults_f<0, CVAR_SAVE>,
        "sets all non-saved cvars to their locked default values (variables that will not be saved to config.cfg)");
    Cmd_AddCommand("cvar_resettodefaults_saveonly", Cvar_ResetToDefaults_f<CVAR_SAVE, 0>,
                   "sets all saved cvars to their locked default values (variables that will be saved to config.cfg)");
    Cmd_AddCommand("toggle", Cmd_Toggle_f, "toggles a console variable's values (use for more info)");
}
