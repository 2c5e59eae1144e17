/*
 * Loads a program file into the current machine, in steps that build on one another. The file is
 * read into the machine's tables, which are indexed by name and by offset; then required names and
 * statements are checked, and the code is threaded for the interpreter. Known names are bound and
 * entities allocated before the machine counts as loaded. A failure before that point resets the
 * machine.
 */
#include "core/scope.h"
#include "vm/autocvars.h"
#include "vm/loader/program_file.h"
#include "vm/loader/translation.h"
#include "vm/storage.h"
#include "vm/threaded_code.h"

namespace {

template <typename T>
prvm_name_index_t IndexNames(std::span<T> table)
{
    // Of entries with the same name, try_emplace keeps the first: for a, b, a, the index gives 0
    // for a.
    prvm_name_index_t index(table.size());
    for (size_t i = 0; i < table.size(); i++)
        index.try_emplace(table[i].name, static_cast<int>(i));
    return index;
}

// A search by offset is made at run time too, for every store into the world that warns, and must not take longer the
// more definitions a program brings.
void IndexOffsets(std::span<const prvm_def_t> defs, pool_vector_t<int>& index)
{
    for (size_t i = 0; i < defs.size(); i++) {
        const auto offset = static_cast<size_t>(defs[i].ofs);
        // Gaps are filled with -1 and the first definition at an offset wins: offsets 0, 1, 1, 4
        // give 0, 1, -1, -1, 3.
        if (offset >= index.size())
            index.resize(offset + 1, -1);
        if (index[offset] < 0)
            index[offset] = static_cast<int>(i);
    }
}

template <typename Find>
void CheckRequiredNames(std::span<const char* const> names, Find find, zstring_t filename)
{
    for (const char* name : names) {
        if (!find(name))
            PRVM_Error("%s: %s not found in %s", prog->name(), name, filename.c_str());
    }
}

// A program may declare a known name with another type. It stays unbound if the engine's type would not fit there.
template <typename T>
int OffsetOf(const prvm_def_t* def, int available_words)
{
    // Only the room is checked, not the declared type, so a float also binds to the first word of
    // a vector.
    return def && def->ofs + PRVM_WORDS<T> <= available_words ? def->ofs : -1;
}

void BindKnownNames()
{
#define X(type, name) prog->field.name = {OffsetOf<type>(PRVM_ED_FindField(#name), prog->entityfields)};
    PRVM_KNOWN_FIELDS(X)
#undef X
#define X(type, name) prog->global.name = {OffsetOf<type>(PRVM_ED_FindGlobal(#name), prog->numglobals)};
    PRVM_KNOWN_GLOBALS(X)
#undef X
#define X(name) prog->func.name = PRVM_ED_FindFunctionNumber(#name);
    PRVM_KNOWN_FUNCTIONS(X)
#undef X
}

} // namespace

void PRVM_LoadProgs(zstring_t filename)
{
    prvm_prog_t& machine = *prog;
    if (machine.loaded)
        PRVM_Error("PRVM_LoadProgs: there is already a %s program loaded!", machine.name());

    // PRVM_Prog_Reset works on the current machine, and an error may leave another one current, so
    // this one is put back for the reset.
    const scope_exit_t discard_failure([&machine] {
        if (!machine.loaded) {
            const scoped_value_t current(prog, &machine);
            PRVM_Prog_Reset();
        }
    });

    PRVM_ReadProgram(filename, FS_LoadFile(filename).bytes());
    prvm_storage_t& storage = *machine.storage;
    storage.field_index = IndexNames(machine.fielddefs);
    storage.global_index = IndexNames(machine.globaldefs);
    storage.function_index = IndexNames(machine.functions);
    IndexOffsets(machine.fielddefs, storage.field_at_offset);
    IndexOffsets(machine.globaldefs, storage.global_at_offset);
    CheckRequiredNames(machine.settings.required_functions, PRVM_ED_FindFunction, filename);
    CheckRequiredNames(machine.settings.required_globals, PRVM_ED_FindGlobal, filename);
    // Must precede threading: the interpreter uses operands and jump targets without checking them
    // again.
    PRVM_CheckStatements();
    // Both loops of the interpreter share statement numbers, so threaded code must keep every
    // statement at its original index.
    storage.threaded_code = PRVM_ThreadStatements(machine.statements, machine.functions, machine.pool);

    PRVM_LoadLineNumbers(filename);
    PRVM_TranslateStrings(filename);
    PRVM_BindAutocvars();
    BindKnownNames();
    PRVM_MEM_AllocEdicts();
    // Set before the hook, so a failure in the hook no longer resets the machine.
    machine.loaded = true;
    machine.settings.init_cmd_hook();
}
