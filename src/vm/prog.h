// The three script machines. Everything in this folder works on the thread's current one, `prog`. A host starts its
// machine so:
//     prvm_scope_t scope;
//     PRVM_InitProg(PRVM_MENUPROG, {.name = "menu", ...});
//     PRVM_LoadProgs("menu.dat");
// and enters it so:
//     prvm_scope_t scope(PRVM_MENUPROG);
//     prog->globals.set(prog->global.time, now);
//     PRVM_Call(prog->func.m_toggle, "m_toggle() required", mode);
#pragma once

#include "core/memory.h"
#include "vm/edict.h"
#include "vm/known_names.h"
#include "vm/program.h"
#include "vm/string_table.h"

#include <climits>
#include <cstdint>

enum prvm_machine_t { PRVM_SERVERPROG, PRVM_CLIENTPROG, PRVM_MENUPROG };
inline constexpr int PRVM_NUM_MACHINES = 3;

// See vm/builtins/builtin.h.
using prvm_builtin_t = void (*)();

struct prvm_required_field_t {
    prvm_type_t type;
    const char* name;
};

// Writes the crash report and raises Host_Error.
[[noreturn]] void PRVM_DefaultErrorHook(const char* message);

// What a program may take of the machine it runs on, beyond what it brings in its file. The defaults are the
// engine's own limits; a host whose program comes from elsewhere sets lower ones. Passing one is a program error,
// except for files, whose opening then fails as when every handle is taken.
struct prvm_budget_t {
    // Held at once. Each string counts 32 bytes more, for its slot.
    size_t zone_string_bytes = SIZE_MAX;
    // Made in one run.
    size_t temp_string_bytes = 256 << 20;
    // In existence at once, and what their texts and arrays hold; each text counts 32 bytes more.
    int string_buffers = INT_MAX;
    size_t string_buffer_bytes = SIZE_MAX;
    // At once; no more than the machine has handles.
    int open_files = 256;
    // How large the program may make the data/ folder that it writes in, each file and directory counting 4 KB more.
    size_t data_folder_bytes = SIZE_MAX;
    // The names that the open searches found, each counting as a string held.
    size_t search_name_bytes = SIZE_MAX;
    // Pages asked for with uri_get whose answers have not come; each holds its 16 KB buffer until then.
    int uri_requests = INT_MAX;
};

// What a host makes of its machine. The texts and tables must last as long as the machine does.
struct prvm_settings_t {
    const char* name = nullptr;
    const char* pool_name = "Progs"; // copied
    std::span<const prvm_builtin_t> builtins;
    const char* extensions = ""; // separated by spaces
    prvm_budget_t budget;

    // The accepted checksums of the system variables.
    uint16_t headercrc = 0;
    uint16_t headercrc2 = 0;
    // The words that the host reaches by fixed handles. A program with fewer is refused.
    int fixed_globals = 0;
    int fixed_fields = 0;
    std::span<const char* const> required_functions;
    std::span<const char* const> required_globals;
    // Appended to the program's own, which come first in a search by name.
    std::span<const prvm_required_field_t> extra_fields;

    int initial_edicts = 1;
    int edict_limit = 32768;
    int reserved_edicts = 0; // entities 1 to this one are, like the world, never freed or handed out
    prvm_private_data_t private_data;

    // After an entity's fields were cleared for a new use.
    void (*init_edict_hook)(prvm_edict_t& ent) = [](prvm_edict_t&) {};
    // Before an entity is marked free.
    void (*free_edict_hook)(prvm_edict_t& ent) = [](prvm_edict_t&) {};
    // After an entity of a map has been read; false removes it.
    bool (*load_edict_hook)(prvm_edict_t& ent) = [](prvm_edict_t&) { return true; };
    // Replaces the report of prvm_edictcount.
    void (*count_edicts_hook)() = nullptr;
    // At the end of a successful load, and before a loaded machine is reset.
    void (*init_cmd_hook)() = [] {};
    void (*reset_cmd_hook)() = [] {};
    // Gets every error, with the calls still on the stack for PRVM_Crash. Ends by abandoning the frame.
    void (*error_hook)(const char* message) = PRVM_DefaultErrorHook;
};

// Where a call was made.
struct prvm_stack_t {
    prvm_loaded_function_t* function;
    int statement;
    prvm_profile_counts_t executed; // the machine's counts at that moment
};

struct prvm_storage_t;

struct prvm_prog_t {
    prvm_settings_t settings;
    mem_pool_t* pool = nullptr; // for whatever is to last until the reset
    int instance_number = 0;    // new for each PRVM_InitProg of any machine
    double start_time = 0;
    bool loaded = false;
    uint16_t filecrc = 0;

    // For the host to set after loading.
    bool allow_world_writes = false; // otherwise they are made with a warning
    bool supports_state = false;     // the STATE opcode
    bool load_into_world = false;    // the next entity of a map fills entity 0
    // A remote server's or a demo's program: its downloads may not reach this machine or its local network.
    bool local_network_refused = false;
    // Given up after an error: kept for a look at its state, but no console line or fetched page is handed to it.
    bool stopped = false;

    // The names that the engine knows. A host may overwrite them with its fixed layout.
    prvm_known_fields_t field;
    prvm_known_globals_t global;
    prvm_known_functions_t func;

    prvm_words_t<prvm_global_t> globals;
    int numglobals = 0;

    prvm_edict_t* edicts = nullptr;
    int num_edicts = 0;       // one past the highest number handed out
    int first_free_edict = 0; // the entities past the reserved ones and below this number are all in use
    int allocated_edicts = 0; // those that have memory; the numbers that a program may use
    int entityfields = 0;     // words in each

    std::span<const prvm_statement_t> statements;
    std::span<const prvm_def_t> globaldefs;
    std::span<const prvm_def_t> fielddefs;
    std::span<prvm_loaded_function_t> functions;

    // The run in progress. The function and the statement are kept after it, for reports.
    int argc = 0;
    int depth = 0;
    bool trace = false;
    prvm_loaded_function_t* current_function = nullptr;
    int current_statement = 0;
    prvm_profile_counts_t executed;
    size_t temp_strings_used = 0;

    prvm_storage_t* storage = nullptr; // private to this folder

    const char* name() const { return settings.name; }
    prvm_edict_t& world() const { return edicts[0]; }
    // Free ones included, from number `first` up to the present num_edicts.
    std::span<prvm_edict_t> edicts_from(int first) const
    {
        return {edicts + (first < num_edicts ? first : num_edicts), edicts + num_edicts};
    }
};

extern prvm_prog_t prvm_prog_list[PRVM_NUM_MACHINES];
extern thread_local constinit prvm_prog_t* prog;

// Registers the commands and cvars.
void PRVM_Init();

// Resets the machine, makes it current and readies it for a program.
void PRVM_InitProg(prvm_machine_t machine, const prvm_settings_t& settings);
// A failure goes to the error hook, and leaves the machine empty.
void PRVM_LoadProgs(zstring_t filename);
// Unloads the current machine, closes what its program left open and frees its pool.
void PRVM_Prog_Reset();

bool PRVM_ProgLoaded(prvm_machine_t machine);
prvm_machine_t PRVM_CurrentProgNumber();
// It is an error if the machine is not loaded.
void PRVM_SetProg(prvm_machine_t machine);
// Says why when it cannot.
bool PRVM_SetProgFromString(zstring_t name);

// Makes the machine that was current before current again when the scope ends.
class [[nodiscard]] prvm_scope_t {
public:
    prvm_scope_t() = default;
    explicit prvm_scope_t(prvm_machine_t machine) { PRVM_SetProg(machine); }
    ~prvm_scope_t() { prog = previous; }
    prvm_scope_t(const prvm_scope_t&) = delete;
    prvm_scope_t& operator=(const prvm_scope_t&) = delete;

private:
    prvm_prog_t* previous = prog;
};

// Stops the program: hands the message to the machine's error hook.
[[noreturn, gnu::format(printf, 1, 2)]] void PRVM_Error(const char* format, ...);
// A developer message about something that the program did, with a backtrace if those are wanted.
[[gnu::format(printf, 1, 2)]] void VM_Warning(const char* format, ...);

[[noreturn]] void PRVM_EDICT_NUM_Error(int number, source_position_t at);

// It is an error if the number names no entity with memory. The entity may be a free one.
inline prvm_edict_t& PRVM_EDICT_NUM(int number, source_position_t at = source_position_t::here())
{
    if (static_cast<unsigned>(number) >= static_cast<unsigned>(prog->allocated_edicts)) [[unlikely]]
        PRVM_EDICT_NUM_Error(number, at);
    return prog->edicts[number];
}

inline prvm_edict_t& PRVM_EDICT_NUM(prvm_entity_t entity, source_position_t at = source_position_t::here())
{
    return PRVM_EDICT_NUM(entity.number, at);
}

// The first of that name or offset; null, -1 or the null function when there is none.
const prvm_def_t* PRVM_ED_FindField(std::string_view name);
const prvm_def_t* PRVM_ED_FindGlobal(std::string_view name);
prvm_loaded_function_t* PRVM_ED_FindFunction(std::string_view name);
int PRVM_ED_FindFieldOffset(std::string_view name);
int PRVM_ED_FindGlobalOffset(std::string_view name);
prvm_func_t PRVM_ED_FindFunctionNumber(std::string_view name);
const prvm_def_t* PRVM_ED_FieldAtOfs(int offset);
const prvm_def_t* PRVM_ED_GlobalAtOfs(int offset);
