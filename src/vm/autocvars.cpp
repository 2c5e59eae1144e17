/*
 * Ties globals to cvars while a program loads and carries later changes of those cvars into it.
 * Bind records in the cvar which global of which program instance follows it, and Assign does the
 * writing on every path. A change is posted to the mailbox of each bound machine, and
 * PRVM_UpdateAutocvars empties the mailbox of the current one. The instance number is compared
 * before a late write, so a binding left by an earlier program does not touch the globals of the
 * one loaded now.
 */
#include "vm/autocvars.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/thread.h"
#include "vm/storage.h"
#include "vm/text/values.h"

#include <atomic>
#include <unordered_set>

namespace {

constexpr std::string_view PREFIX = "autocvar_";
// Cvars that one program may create. Each is inserted in the sorted list of all, so many more would cost seconds,
// and they outlive the program.
constexpr size_t MAX_CREATED_CVARS = 10000;

struct change_t {
    cvar_binding_t binding;
    std::string text;
};

// A machine may be running on another thread when a cvar changes, so the new value waits here for it.
struct mailbox_t {
    mutex_t mutex;
    std::vector<change_t> changes;
    // Set and cleared under the mutex but read without it, so that a machine with nothing waiting
    // need not lock.
    std::atomic<bool> filled;
};
mailbox_t mailboxes[PRVM_NUM_MACHINES];

bool IsBindable(prvm_type_t type)
{
    return type == ev_float || type == ev_vector || type == ev_string;
}

// The machine keeps its own copy of a text, so that it never reads the cvar's memory.
void Assign(const cvar_binding_t& binding, std::string_view text)
{
    const prvm_def_t& def = prog->globaldefs[binding.global];
    if (def.type == ev_string) {
        // The global keeps one string number for as long as it is bound; only the text behind it
        // is replaced and the old text freed. The number is stored again because the program may
        // have set the global to another string.
        const prvm_string_t string{binding.string_slot};
        Mem_Free(PRVM_ChangeEngineString(string, Mem_StrDup(prog->pool, text)));
        PRVM_StoreWords(def.ofs, string);
        return;
    }
    // Cleared first, so that nothing of the old vector remains where the text gives no component.
    if (def.type == ev_vector)
        PRVM_StoreWords(def.ofs, vec3_t{});
    PRVM_ED_ParseEpair(nullptr, def, text, false);
}

std::string InitialText(const prvm_def_t& def)
{
    if (def.type == ev_string)
        return std::string(PRVM_GetString(PRVM_LoadWords<prvm_string_t>(def.ofs)));
    const float value = PRVM_LoadWords<float>(def.ofs);
    // Whole numbers are written without decimals: 5.0 becomes "5", while 0.5 truncates to 0,
    // differs from it and takes the general path below.
    if (def.type == ev_float && value == static_cast<float>(SaturateToInt(value)))
        return std::to_string(SaturateToInt(value));
    return PRVM_SaveValueString(def.type, prog->globals.words + def.ofs);
}

// The client-side program is its server's, so its cvars are made as that server's lines make them: unsaved, and only
// so many in a run, counted with theirs. Null when refused.
cvar_t* MadeCvar(zstring_t name, const prvm_def_t& def)
{
    if (PRVM_CurrentProgNumber() != PRVM_CLIENTPROG)
        return Cvar_Get(name, InitialText(def), 0);
    // Must live until the return, so that the cvar is made while commands count as the server's.
    const auto as_server = Cmd_RunAsServer();
    return Cvar_GetForCommand(name, InitialText(def), 0, nullptr, "PRVM_LoadProgs: ");
}

// Tells a refusal, which is tolerated, from an empty name or one already taken by a command, which
// ends the load with an error.
bool WasRefusedAsTheServers(zstring_t name)
{
    return PRVM_CurrentProgNumber() == PRVM_CLIENTPROG && !name.empty() && !Cmd_Exists(name);
}

void Bind(int index)
{
    const prvm_def_t& def = prog->globaldefs[index];
    // Points into the global's own name, past the 9 characters of the prefix: "autocvar_speed"
    // gives "speed". The caller has checked that the prefix is there.
    const zstring_t cvar_name = def.name + PREFIX.size();

    cvar_t* var = Cvar_FindVar(cvar_name);
    if (!var) {
        Con_Printf("PRVM_LoadProgs: no cvar for autocvar global %s in %s, creating...\n", def.name, prog->name());
    } else if (var->flags & CVAR_PRIVATE) {
        Con_Printf("PRVM_LoadProgs: private cvar for autocvar global %s in %s\n", def.name, prog->name());
        return;
    }
    // Tested before MadeCvar, so that a global of another type does not leave a useless cvar
    // behind.
    if (!IsBindable(def.type)) {
        Con_Printf("PRVM_LoadProgs: invalid type of autocvar global %s in %s\n", def.name, prog->name());
        return;
    }
    if (!var)
        var = MadeCvar(cvar_name, def);
    if (!var && WasRefusedAsTheServers(cvar_name))
        return; // the global keeps the program's own value
    if (!var)
        PRVM_Error("PRVM_LoadProgs: could not create cvar for autocvar global %s in %s", def.name, prog->name());

    cvar_binding_t& binding = var->bindings[PRVM_CurrentProgNumber()];
    // A string starts with an empty text of its own, which gives Assign a slot to replace; other
    // types have no slot.
    binding = {prog->instance_number, index,
               def.type == ev_string ? PRVM_NewEngineString(PRVM_CopyText("")).number : 0};
    Assign(binding, var->string);
}

void Post(mailbox_t& mailbox, const cvar_binding_t& binding, std::string_view text)
{
    const lock_guard_t lock(mailbox.mutex);
    // Only the latest text for a global is kept. A cvar set to 1, 2 and 3 before the machine looks
    // leaves one entry, "3", so the list cannot grow with the number of changes.
    std::erase_if(mailbox.changes, [&](const change_t& older) {
        return older.binding.global == binding.global && older.binding.instance == binding.instance;
    });
    mailbox.changes.push_back({binding, std::string(text)});
    mailbox.filled = true;
}

bool IsAutocvar(std::string_view name)
{
    return name.starts_with(PREFIX) && !PRVM_IsComponentName(name);
}

// Refused before the first is made.
void CheckCreatedCvars()
{
    // A set, so that a name declared twice counts once. Exactly 10000 names still pass.
    std::unordered_set<std::string_view> created;
    for (const prvm_def_t& def : prog->globaldefs) {
        if (IsAutocvar(def.name) && IsBindable(def.type) && !Cvar_FindVar(def.name + PREFIX.size()))
            created.insert(def.name);
    }
    if (created.size() > MAX_CREATED_CVARS)
        PRVM_Error("PRVM_LoadProgs: too many autocvar globals without a cvar (%zu, at most %zu) in %s", created.size(),
                   MAX_CREATED_CVARS, prog->name());
}

} // namespace

void PRVM_BindAutocvars()
{
    CheckCreatedCvars();
    for (size_t index = 0; index < prog->globaldefs.size(); index++) {
        if (IsAutocvar(prog->globaldefs[index].name))
            Bind(static_cast<int>(index));
    }
}

void PRVM_RebindAutocvars()
{
    const prvm_machine_t machine = PRVM_CurrentProgNumber();
    for (size_t index = 0; index < prog->globaldefs.size(); index++) {
        const prvm_def_t& def = prog->globaldefs[index];
        const cvar_t* var = IsAutocvar(def.name) ? Cvar_FindVar(def.name + PREFIX.size()) : nullptr;
        // A cvar holds one binding per machine, so both the instance and the index must match; a
        // global that was refused at load is left as the saved game set it.
        if (var && var->bindings[machine].instance == prog->instance_number &&
            var->bindings[machine].global == static_cast<int>(index))
            Assign(var->bindings[machine], var->string);
    }
}

void PRVM_CvarChanged(const cvar_t& var)
{
    for (int machine = 0; machine < PRVM_NUM_MACHINES; machine++) {
        if (var.bindings[machine].instance != 0)
            Post(mailboxes[machine], var.bindings[machine], var.string);
    }
    if (prog && prog->loaded)
        PRVM_UpdateAutocvars();
}

void PRVM_CvarHandedOver(const cvar_t& var, std::string_view value)
{
    if (!prog || !prog->loaded)
        return;
    // The cvar still holds its old text at this point, so the value comes from the caller and
    // skips the mailbox.
    const cvar_binding_t& binding = var.bindings[PRVM_CurrentProgNumber()];
    if (binding.instance == prog->instance_number)
        Assign(binding, value);
}

void PRVM_UpdateAutocvars()
{
    mailbox_t& mailbox = mailboxes[PRVM_CurrentProgNumber()];
    if (!mailbox.filled) [[likely]]
        return;

    const lock_guard_t lock(mailbox.mutex);
    for (const change_t& change : mailbox.changes) {
        if (change.binding.instance == prog->instance_number)
            Assign(change.binding, change.text);
    }
    // Emptied under the same lock as the reading, so a change posted meanwhile waits and sets the
    // flag again afterwards.
    mailbox.changes.clear();
    mailbox.filled = false;
}
