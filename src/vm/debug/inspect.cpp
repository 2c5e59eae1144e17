/*
 * Console commands that print, change and copy out the entities and globals of one virtual
 * machine, or call its GameCommand function. A handler opens a prvm_scope_t, makes the machine
 * named by its first argument current, and only then resolves the other arguments, because every
 * lookup here reads the current `prog`. Commands that store a value or copy one out also ask
 * RefusedForTheLine, which depends on that selection too. The argument helpers print their own
 * complaint and return null, so a handler just does nothing more.
 */
#include "vm/debug/inspect.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/text/wildcard.h"
#include "vm/execute.h"
#include "vm/storage.h"
#include "vm/text/values.h"

#include <algorithm>

namespace {

// In bytes, and without the dots that mark a cut: a text of 300 bytes shows as 256 and "...", one
// of exactly 256 shows whole.
constexpr size_t MAX_SHOWN_LENGTH = 256;

std::string Shortened(std::string_view text)
{
    return text.size() > MAX_SHOWN_LENGTH ? std::string(text.substr(0, MAX_SHOWN_LENGTH)) + "..." : std::string(text);
}

// Listings show a vector whole, and not its parts again.
bool IsListed(const prvm_def_t& def)
{
    return !PRVM_IsVectorComponentField(def);
}

// An empty wildcard matches everything. The handlers rely on this when they pass on an optional
// argument without checking that it was given.
bool Matches(std::string_view name, std::string_view wildcard)
{
    return wildcard.empty() || Match_Pattern(name, wildcard, letter_case_t::ignore);
}

// The predicate is asked only about entities in use, so it need not test for free slots itself.
int CountActiveEdicts(std::span<const prvm_edict_t> edicts, auto&& predicate)
{
    return static_cast<int>(std::count_if(edicts.begin(), edicts.end(),
                                          [&](const prvm_edict_t& ent) { return !ent.free && predicate(ent); }));
}

// The labels stand in the order of the type numbers, so a new type has to be added at its own
// number. All are nine characters wide, which keeps the names in prvm_fields in one column.
zstring_t TypeLabel(prvm_type_t type)
{
    constexpr const char* labels[] = {"void     ", "string   ", "float    ", "vector   ",
                                      "entity   ", "field    ", "function ", "pointer  "};
    return type < std::size(labels) ? labels[type] : COM_FormatTemp("bad type %i ", type);
}

// Whether SelectMachine adds a message of its own when no machine has the given name.
enum class complain_t { no, about_name };

// Checks the argument count, and makes the machine current that the first argument names. Says what is wrong.
bool SelectMachine(int min_argc, int max_argc, const char* usage, complain_t complain = complain_t::no)
{
    // The count includes the command itself: a minimum of 3 means a program name and one argument
    // more.
    if (Cmd_Argc() < min_argc || Cmd_Argc() > max_argc) {
        Con_Print(usage);
        return false;
    }
    if (PRVM_SetProgFromString(Cmd_Argv(1)))
        return true;
    if (complain == complain_t::about_name)
        Con_Printf("Wrong program name %s !\n", Cmd_Argv(1).c_str());
    return false;
}

// A remote server's line may change or copy out the values of its own client-side program only: those of the player's
// menu or game may steer what they later do for the player.
bool RefusedForTheLine()
{
    // Judges the current machine, so it must come after SelectMachine; the handlers ensure this by
    // joining the two with ||, which also skips it when the selection failed.
    return PRVM_CurrentProgNumber() != PRVM_CLIENTPROG && Cmd_RefusedForRemoteServer();
}

// Looks in the current machine. Null means that the message is already printed.
const prvm_def_t* GlobalArgument(int index)
{
    const prvm_def_t* def = PRVM_ED_FindGlobal(Cmd_Argv(index));
    if (!def)
        Con_Printf("No global '%s' in %s!\n", Cmd_Argv(index).c_str(), Cmd_Argv(1).c_str());
    return def;
}

const prvm_def_t* FieldArgument(int index)
{
    const prvm_def_t* def = PRVM_ED_FindField(Cmd_Argv(index));
    if (!def)
        Con_Printf("Key %s not found !\n", Cmd_Argv(index).c_str());
    return def;
}

// A slip at the console is no reason to stop the program.
prvm_edict_t* EdictArgument(int index, int limit)
{
    // `limit` is one past the highest number allowed. Printing passes num_edicts, while reading
    // and storing a field pass allocated_edicts, which also lets them at slots beyond num_edicts.
    const int number = COM_ToInt(Cmd_Argv(index));
    if (number >= 0 && number < limit)
        return &prog->edicts[number];
    Con_Print("Bad edict number\n");
    return nullptr;
}

// An entity number that no entity can have would end the program in the middle of the store; refuse it first.
void StoreValue(prvm_edict_t* ent, const prvm_def_t& def, zstring_t text)
{
    // The bound is the most entities the machine may ever have, not those allocated so far, so a
    // reference to a slot without memory yet is accepted.
    if (def.type == ev_entity) {
        const int number = COM_ToInt(text);
        if (number < 0 || number >= prog->settings.edict_limit) {
            Con_Print("Bad edict number\n");
            return;
        }
    }
    // `ent` is null when the definition is a global.
    PRVM_ED_ParseEpair(ent, def, text, true);
}

// Into the cvar that the argument names, or onto the console when there is no such argument. A server's line makes
// cvars here only as far as its allowance goes, as it does with set.
void DeliverValue(const char* command, const prvm_def_t& def, const prvm_word_t* words, int cvar_argument)
{
    // The program may have put any number there. Its save form would stop the program, as it must in a saved game;
    // a look at it must not.
    if (const int number = words[def.ofs].integer;
        def.type == ev_entity && (number < 0 || number >= prog->allocated_edicts)) {
        Con_Print("Bad edict number\n");
        return;
    }
    // The save form, not the display form that prvm_global and prvm_edict print.
    const std::string text = PRVM_SaveValueString(def.type, words + def.ofs);
    const zstring_t name = Cmd_Argv(cvar_argument);
    // The argument count decides, not whether the name is empty.
    if (cvar_argument >= Cmd_Argc()) {
        Con_Printf("%s\n", text.c_str());
        return;
    }
    const std::string prefix = COM_Format("%s: ", command);
    // A cvar that exists may refuse the change, and then keeps its value. A name that is not yet a
    // cvar has nothing to ask and goes straight to Cvar_GetForCommand.
    const cvar_t* var = Cvar_FindVar(name);
    if (!var || !Cvar_RefusesCommand(*var, prefix.c_str()))
        Cvar_GetForCommand(name, text, 0, nullptr, prefix.c_str());
}

void PRVM_Edict_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(3, 4, "prvm_edict <program name> <edict number> <optional field name wildcard>\n"))
        return;
    if (const prvm_edict_t* ent = EdictArgument(2, prog->num_edicts))
        PRVM_ED_Print(*ent, Cmd_Argv(3));
}

void PRVM_Edicts_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(2, 3, "prvm_edicts <program name> <optional field name wildcard>\n"))
        return;
    prog->storage->coredump_frame.reset();
    Con_Printf("%s: %i entities\n", prog->name(), prog->num_edicts);
    // Free slots are included; PRVM_ED_Print gives each of them a single line.
    for (const prvm_edict_t& ent : prog->edicts_from(0))
        PRVM_ED_Print(ent, Cmd_Argv(2));
}

void PRVM_EdictCount_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(2, 2, "prvm_count <program name>\n"))
        return;
    // A machine with a hook of its own prints its count that way, and neither line below appears.
    if (prog->settings.count_edicts_hook) {
        prog->settings.count_edicts_hook();
        return;
    }
    Con_Printf("num_edicts:%3i\n", prog->num_edicts);
    // The predicate accepts everything, so this counts the slots that are not free. With 10 slots
    // of which 3 are free, the lines show 10 and 7.
    Con_Printf("active    :%3i\n", CountActiveEdicts(prog->edicts_from(0), [](const prvm_edict_t&) { return true; }));
}

void PRVM_Fields_f()
{
    const prvm_scope_t scope;
    if (SelectMachine(2, 2, "prvm_fields <program name>\n"))
        PRVM_ED_FieldStats();
}

void PRVM_Globals_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(2, 3, "prvm_globals <program name> <optional name wildcard>\n"))
        return;
    Con_Printf("%s :", prog->name());
    int culled = 0;
    for (const prvm_def_t& def : prog->globaldefs) {
        if (Matches(def.name, Cmd_Argv(2)))
            Con_Printf("%s\n", def.name);
        else
            culled++;
    }
    // numglobals counts words of 4 bytes, not names: 1000 of them make 4000 bytes. It need not
    // equal the names printed plus those culled.
    Con_Printf("%i global variables, %i culled, totalling %i bytes\n", prog->numglobals, culled, prog->numglobals * 4);
}

void PRVM_Global_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(3, 3, "prvm_global <program name> <global name>\n"))
        return;
    if (const prvm_def_t* def = GlobalArgument(2))
        Con_Printf("%s: %s\n", def->name, PRVM_DisplayValueString(def->type, prog->globals.words + def->ofs).c_str());
}

void PRVM_GlobalSet_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(4, 4, "prvm_globalset <program name> <global name> <value>\n") || RefusedForTheLine())
        return;
    if (const prvm_def_t* def = GlobalArgument(2))
        StoreValue(nullptr, *def, Cmd_Argv(3));
}

void PRVM_EdictSet_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(5, 5, "prvm_edictset <program name> <edict number> <field> <value>\n", complain_t::about_name) ||
        RefusedForTheLine())
        return;
    prvm_edict_t* ent = EdictArgument(2, prog->allocated_edicts);
    // The field is looked up only for a valid entity, so a bad number gives one message and not
    // two.
    if (const prvm_def_t* def = ent ? FieldArgument(3) : nullptr)
        StoreValue(ent, *def, Cmd_Argv(4));
}

void PRVM_EdictGet_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(4, 5, "prvm_edictget <program name> <edict number> <field> [<cvar>]\n",
                       complain_t::about_name) ||
        RefusedForTheLine())
        return;
    const prvm_edict_t* ent = EdictArgument(2, prog->allocated_edicts);
    // The cvar is argument 4 here but 3 in prvm_globalget, which has no entity number before it.
    if (const prvm_def_t* def = ent ? FieldArgument(3) : nullptr)
        DeliverValue("prvm_edictget", *def, ent->words, 4);
}

void PRVM_GlobalGet_f()
{
    const prvm_scope_t scope;
    if (!SelectMachine(3, 4, "prvm_globalget <program name> <global> [<cvar>]\n", complain_t::about_name) ||
        RefusedForTheLine())
        return;
    // A global's offset counts from the start of the globals, a field's from the start of its
    // entity's words; DeliverValue adds it to whichever base it is given.
    if (const prvm_def_t* def = GlobalArgument(2))
        DeliverValue("prvm_globalget", *def, prog->globals.words, 3);
}

// The order of the tests matters: `prog` is the named machine only once the first has passed, and
// a stopped program must not be called even if it has a GameCommand. The rest of the command line
// goes to the function as one string.
void PRVM_RunGameCommand(const char* machine_name)
{
    const prvm_scope_t scope;
    if (!PRVM_SetProgFromString(machine_name))
        Con_Printf("%s program not loaded.\n", machine_name);
    else if (prog->stopped)
        Con_Printf("%s program stopped after an error.\n", machine_name);
    else if (!prog->func.GameCommand)
        Con_Printf("%s program do not support GameCommand!\n", machine_name);
    else
        PRVM_Call(prog->func.GameCommand, "ZC function GameCommand is missing", Cmd_Args());
}

void PRVM_SvCmd_f()
{
    PRVM_RunGameCommand("server");
}

void PRVM_ClCmd_f()
{
    PRVM_RunGameCommand("client");
}

void PRVM_MenuCmd_f()
{
    PRVM_RunGameCommand("menu");
}

} // namespace

void PRVM_ED_Print(const prvm_edict_t& ent, std::string_view wildcard)
{
    // The fields of a free entity are not shown, whatever they still hold.
    if (ent.free) {
        Con_Printf("%s: FREE\n", prog->name());
        return;
    }
    Con_Printf("\n%s EDICT %i:\n", prog->name(), ent.number);
    for (const prvm_def_t& def : PRVM_NamedFields()) {
        const prvm_word_t* value = ent.words + def.ofs;
        // The value is turned into text only for fields that pass all three tests. A vector that
        // is not zero appears once, on one line, without lines for its components.
        if (!PRVM_IsZeroValue(def.type, value) && IsListed(def) && Matches(def.name, wildcard))
            Con_Printf("%-14s %s\n", Shortened(def.name).c_str(),
                       Shortened(PRVM_DisplayValueString(def.type, value)).c_str());
    }
}

void PRVM_ED_PrintNumber(int number, std::string_view wildcard)
{
    PRVM_ED_Print(PRVM_EDICT_NUM(number), wildcard);
}

void PRVM_ED_FieldStats()
{
    // Every slot that has memory counts, also those beyond num_edicts that prvm_edictset may have written.
    const std::span<const prvm_edict_t> allocated(prog->edicts, prog->allocated_edicts);
    int fields_in_use = 0;
    size_t used_bytes = 0;
    for (const prvm_def_t& def : prog->fielddefs) {
        if (!IsListed(def))
            continue;
        // The first definition is only a placeholder. It is still listed, but always with 0 users,
        // so that it adds nothing to the totals.
        const bool is_placeholder = &def == prog->fielddefs.data();
        const int users = CountActiveEdicts(allocated, [&](const prvm_edict_t& ent) {
            return !is_placeholder && !PRVM_IsZeroValue(def.type, ent.words + def.ofs);
        });
        Con_Printf("%s%-25s%5d\n", TypeLabel(def.type).c_str(), Shortened(def.name).c_str(), users);
        // A field counts in full as soon as one entity has a value in it: a vector of three words
        // adds 12 bytes, however many entities use it.
        if (users > 0) {
            fields_in_use++;
            used_bytes += def.words() * sizeof(prvm_word_t);
        }
    }
    // entityfields counts words, so a vector takes three of them, while the number in use counts
    // it once. With 100 words and 50 allocated entities this gives 400 bytes each and 20000 in
    // total.
    const size_t bytes = prog->entityfields * sizeof(prvm_word_t);
    Con_Printf("%s: %i entity fields (%i in use), totalling %zu bytes per edict (%zu in use), %i edicts allocated, %zu "
               "bytes total spent on edict fields (%zu needed)\n",
               prog->name(), prog->entityfields, fields_in_use, bytes, used_bytes, prog->allocated_edicts,
               bytes * prog->allocated_edicts, used_bytes * prog->allocated_edicts);
}

void PRVM_InitInspectionCommands()
{
    constexpr struct {
        const char* name;
        command_handler_t handler;
        const char* description;
    } commands[] = {
        {"prvm_edict", PRVM_Edict_f, "print all data about an entity number in the selected VM (server, client, menu)"},
        {"prvm_edicts", PRVM_Edicts_f, "prints all data about all entities in the selected VM (server, client, menu)"},
        {"prvm_edictcount", PRVM_EdictCount_f,
         "prints number of active entities in the selected VM (server, client, menu)"},
        {"prvm_fields", PRVM_Fields_f,
         "prints usage statistics on properties (how many entities have non-zero values) in the selected VM (server, "
         "client, menu)"},
        {"prvm_globals", PRVM_Globals_f, "prints all global variables in the selected VM (server, client, menu)"},
        {"prvm_global", PRVM_Global_f,
         "prints value of a specified global variable in the selected VM (server, client, menu)"},
        {"prvm_globalset", PRVM_GlobalSet_f,
         "sets value of a specified global variable in the selected VM (server, client, menu)"},
        {"prvm_edictset", PRVM_EdictSet_f,
         "changes value of a specified property of a specified entity in the selected VM (server, client, menu)"},
        {"prvm_edictget", PRVM_EdictGet_f,
         "retrieves the value of a specified property of a specified entity in the selected VM (server, client menu) "
         "into a cvar or to the console"},
        {"prvm_globalget", PRVM_GlobalGet_f,
         "retrieves the value of a specified global variable in the selected VM (server, client menu) into a cvar or "
         "to the console"},
        {"cl_cmd", PRVM_ClCmd_f, "calls the client ZC function GameCommand with the supplied string as argument"},
        {"menu_cmd", PRVM_MenuCmd_f, "calls the menu ZC function GameCommand with the supplied string as argument"},
        {"sv_cmd", PRVM_SvCmd_f, "calls the server ZC function GameCommand with the supplied string as argument"},
    };
    // The table ends with this function, but the names and descriptions are string literals, so
    // pointers to them stay valid afterwards.
    for (const auto& command : commands)
        Cmd_AddCommand(command.name, command.handler, command.description);
}
