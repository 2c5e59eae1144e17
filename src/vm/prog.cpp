/*
 * Keeps the script machines and the thread's pointer to the current one, which nearly everything
 * here works through. PRVM_InitProg clears a slot and gives it a pool and a storage;
 * PRVM_Prog_Reset takes them down again, and PRVM_SetProg switches only to a machine that is
 * loaded. Errors run through PRVM_Error to the hook of the current machine. The lookups by name
 * and offset go through indexes in the storage and find nothing that is not entered there.
 */
#include "vm/prog.h"

#include "core/console.h"
#include "core/error.h"
#include "core/system.h"
#include "vm/autocvars.h"
#include "vm/debug/inspect.h"
#include "vm/debug/leak_test.h"
#include "vm/debug/profile.h"
#include "vm/debug/trace.h"
#include "vm/hooks.h"
#include "vm/loader/translation.h"
#include "vm/storage.h"

#include <algorithm>
#include <atomic>

prvm_prog_t prvm_prog_list[PRVM_NUM_MACHINES];
// Null on each new thread until a machine is chosen there. The machines themselves are shared
// between threads; only this choice is not.
thread_local constinit prvm_prog_t* prog = nullptr;
vm_hooks_t vm_hooks;

namespace {

constexpr size_t MAX_MACHINE_BYTES = 1 << 30;

// Atomic because each thread has its own current machine and may start one. The first number given
// out is 1.
std::atomic<int> last_instance_number;

// Closes what the program left open.
void VM_Cmd_Reset()
{
    vm_hooks.close_media(PRVM_CurrentProgNumber());
    PRVM_MEM_FreeEdicts();
    // The storage was built by placement new in the pool's memory, so its destructor has to be run
    // before the pool is freed.
    pool_ptr_t<prvm_storage_t>(prog->storage).reset();
}

// The index maps a name to a position in the table, so it must have been built from that same
// table.
template <typename T>
T* FindByName(const prvm_name_index_t prvm_storage_t::*index, std::span<T> table, std::string_view name)
{
    const prvm_name_index_t& names = prog->storage->*index;
    const auto found = names.find(name);
    return found != names.end() ? &table[found->second] : nullptr;
}

const prvm_def_t* FindByOffset(std::span<const prvm_def_t> defs, const pool_vector_t<int>& index, int offset)
{
    // A negative entry marks an offset that has no definition.
    if (!IsValidIndex(offset, index) || index[offset] < 0)
        return nullptr;
    return &defs[index[offset]];
}

} // namespace

void PRVM_Init()
{
    PRVM_InitInspectionCommands();
    PRVM_InitProfiler();
    PRVM_InitTracing();
    PRVM_InitEdictVariables();
    PRVM_InitInterpreter();
    Cvar_RegisterVariables({&prvm_language, &prvm_leaktest, &prvm_leaktest_ignore_classnames});
}

void PRVM_InitProg(prvm_machine_t machine, const prvm_settings_t& settings)
{
    if (!IsValidIndex(static_cast<int>(machine), prvm_prog_list))
        Sys_Error("PRVM_InitProg: Invalid program number %i", machine);
    prog = &prvm_prog_list[machine];
    PRVM_Prog_Reset();

    // Only after the reset, which still needs the old settings for their hook and then wipes the
    // whole slot.
    prog->settings = settings;
    prog->instance_number = ++last_instance_number;
    prog->pool = Mem_AllocPool(settings.pool_name);
    prog->storage = new (Mem_Alloc(prog->pool, sizeof(prvm_storage_t))) prvm_storage_t;
    // Fixed for the life of this machine, so changing the cvar later does not affect the test at
    // its reset.
    prog->storage->leaktest_active = static_cast<bool>(prvm_leaktest);
}

void PRVM_Prog_Reset()
{
    // Held by reference because the calls below may make another machine current; `prog` is set
    // back before the teardown, which works on it.
    prvm_prog_t& machine = *prog;
    if (machine.loaded) {
        if (machine.storage->leaktest_active)
            PRVM_LeakTest();
        machine.settings.reset_cmd_hook();
        prog = &machine;
    }
    // Separate from the test above: a machine whose loading failed has a storage to take down but
    // was never loaded.
    if (machine.storage)
        VM_Cmd_Reset();
    Mem_FreePool(machine.pool);
    // Drops the pointers into the freed pool, and with them the name and the loaded mark.
    machine = {};
    machine.start_time = Sys_DoubleTime();
}

bool PRVM_ProgLoaded(prvm_machine_t machine)
{
    return IsValidIndex(static_cast<int>(machine), prvm_prog_list) && prvm_prog_list[machine].loaded;
}

prvm_machine_t PRVM_CurrentProgNumber()
{
    // The position in the array is the enum's value. `prog` must point into the array, so this is
    // not to be called without a current machine.
    return static_cast<prvm_machine_t>(prog - prvm_prog_list);
}

void PRVM_SetProg(prvm_machine_t machine)
{
    if (!IsValidIndex(static_cast<int>(machine), prvm_prog_list))
        PRVM_Error("Invalid program number %i", machine);
    if (!PRVM_ProgLoaded(machine))
        PRVM_Error("%i not loaded !", machine);
    // Reached only when both checks pass; until then the old machine stays current, and its hook
    // gets the error.
    prog = &prvm_prog_list[machine];
    PRVM_UpdateAutocvars();
}

bool PRVM_SetProgFromString(zstring_t name)
{
    constexpr std::string_view usual_names[PRVM_NUM_MACHINES] = {"server", "client", "menu"};
    for (const prvm_machine_t machine : {PRVM_SERVERPROG, PRVM_CLIENTPROG, PRVM_MENUPROG}) {
        const char* given_name = prvm_prog_list[machine].name();
        // A name given by the host replaces the usual one, which then no longer matches. A reset
        // machine has no name and answers to the usual one.
        if (name != (given_name ? given_name : usual_names[machine]))
            continue;
        if (!PRVM_ProgLoaded(machine)) {
            Con_Printf("%s not loaded !\n", name.c_str());
            return false;
        }
        PRVM_SetProg(machine);
        return true;
    }
    Con_Printf("Invalid program name %s !\n", name.c_str());
    return false;
}

void PRVM_DefaultErrorHook(const char* message)
{
    // The report comes first because Host_Error does not return.
    PRVM_Crash();
    Host_Error("%s", message);
}

void PRVM_Error(const char* format, ...)
{
    char message[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(message, format, args);
    va_end(args);

    // Without a machine there is no hook to ask. The default one does not return, so `prog` is not
    // null below.
    if (!prog)
        PRVM_DefaultErrorHook(message);
    // The default hook would call PRVM_Crash and begin another report inside the one being
    // written, so the hook is bypassed and the message is thrown.
    if (prvm_writing_crash_dump) {
        frame_abort_t abort;
        COM_Snprintf(abort.message, "%s", message);
        throw abort;
    }
    prog->settings.error_hook(message);
    // Reached only if a hook returns; callers count on PRVM_Error never coming back.
    Host_AbortCurrentFrame();
}

void PRVM_CheckMemory(size_t extra)
{
    if (Mem_PoolSize(prog->pool) + prog->storage->edict_fields.size() + extra > MAX_MACHINE_BYTES)
        PRVM_Error("%s: ran out of memory (refusing to grow over %zuMB)", prog->name(), MAX_MACHINE_BYTES >> 20);
}

void PRVM_CheckBudget(size_t used, size_t extra, size_t budget, const char* what)
{
    // Arranged so that nothing can wrap, even with a budget of SIZE_MAX: extra is known to fit
    // before it is subtracted. With a budget of 100 and 30 more wanted, 70 in use passes and 71
    // does not.
    if (extra <= budget && used <= budget - extra)
        return;
    // Whole megabytes are printed as such, and any other budget in bytes, since the shift would
    // round it down.
    if (budget % (1 << 20) == 0)
        PRVM_Error("%s: ran out of %s (refusing to hold over %zuMB)", prog->name(), what, budget >> 20);
    PRVM_Error("%s: ran out of %s (refusing to hold over %zu bytes)", prog->name(), what, budget);
}

char* PRVM_CopyText(std::string_view text)
{
    PRVM_CheckMemory(text.size());
    return Mem_StrDup(prog->pool, text);
}

const prvm_def_t* PRVM_ED_FindField(std::string_view name)
{
    return FindByName(&prvm_storage_t::field_index, prog->fielddefs, name);
}

const prvm_def_t* PRVM_ED_FindGlobal(std::string_view name)
{
    return FindByName(&prvm_storage_t::global_index, prog->globaldefs, name);
}

prvm_loaded_function_t* PRVM_ED_FindFunction(std::string_view name)
{
    return FindByName(&prvm_storage_t::function_index, prog->functions, name);
}

int PRVM_ED_FindFieldOffset(std::string_view name)
{
    const prvm_def_t* def = PRVM_ED_FindField(name);
    // Zero is a valid offset, so -1 stands for a missing name.
    return def ? def->ofs : -1;
}

int PRVM_ED_FindGlobalOffset(std::string_view name)
{
    const prvm_def_t* def = PRVM_ED_FindGlobal(name);
    return def ? def->ofs : -1;
}

prvm_func_t PRVM_ED_FindFunctionNumber(std::string_view name)
{
    const prvm_loaded_function_t* function = PRVM_ED_FindFunction(name);
    // The number is the function's position in the table. A missing name gives 0, the null
    // function.
    return {function ? static_cast<int32_t>(function - prog->functions.data()) : 0};
}

const prvm_def_t* PRVM_ED_FieldAtOfs(int offset)
{
    return FindByOffset(prog->fielddefs, prog->storage->field_at_offset, offset);
}

const prvm_def_t* PRVM_ED_GlobalAtOfs(int offset)
{
    return FindByOffset(prog->globaldefs, prog->storage->global_at_offset, offset);
}
