// Calling into the current machine's program. Runs may nest, up to PRVM_MAX_DEPTH calls in all.
#pragma once

#include "vm/prog.h"

#include <type_traits>

inline constexpr int PRVM_MAX_DEPTH = 1023;
inline constexpr int PRVM_LOCALSTACK_WORDS = 16384;
// Taken jumps in one run.
inline constexpr int PRVM_RUNAWAY_JUMPS = 10000000;
// Statements in a run that the engine started, the runs nested in it included: a loop of long straight runs, or calls
// that fan out without a jump, would otherwise go on for hours within the limit of jumps. About a second of work.
inline constexpr int64_t PRVM_RUNAWAY_STATEMENTS = 500000000;

// What becomes of the temp strings that a run made, when it ends.
enum class prvm_temp_strings_t {
    released,
    kept, // for the run that started it: the program called a function by name, and reads what it returned
};

// Runs a function with whatever the argument words hold. `missing` is the error for a number that names none.
void PRVM_ExecuteProgram(prvm_func_t function, const char* missing,
                         prvm_temp_strings_t temp_strings = prvm_temp_strings_t::released);

// The argument and result words hold each type in turn, so they are only ever copied. A vector is read a word at a
// time, as the program has just stored it: one wider load would wait for those stores to be written out.
template <prvm_value T>
T PRVM_LoadWords(int offset)
{
    if constexpr (std::is_same_v<T, vec3_t>) {
        const prvm_word_t* words = prog->globals.words + offset;
        return {words[0].real, words[1].real, words[2].real};
    }
    T value;
    std::memcpy(&value, prog->globals.words + offset, sizeof value);
    return value;
}

template <prvm_value T>
void PRVM_StoreWords(int offset, const T& value)
{
    std::memcpy(prog->globals.words + offset, &value, sizeof value);
}

// Any number or bool becomes a float, any text a temp string, a prvm_edict_t its entity.
template <typename T>
void PRVM_SetParm(int index, const T& value)
{
    const int offset = PRVM_OFS_PARM0 + 3 * index;
    if constexpr (std::is_arithmetic_v<T>)
        PRVM_StoreWords(offset, static_cast<float>(value));
    else if constexpr (prvm_value<T>)
        PRVM_StoreWords(offset, value);
    else if constexpr (std::is_convertible_v<const T&, prvm_entity_t>)
        PRVM_StoreWords<prvm_entity_t>(offset, value);
    else
        PRVM_StoreWords(offset, PRVM_SetTempString(value));
}

// What the last run returned. A temp string that it made is gone by now.
template <prvm_value T = float>
T PRVM_Result()
{
    return PRVM_LoadWords<T>(PRVM_OFS_RETURN);
}

// Runs a function with the arguments, converted as by PRVM_SetParm.
template <typename... Args>
void PRVM_Call(prvm_func_t function, const char* missing, const Args&... args)
{
    static_assert(sizeof...(args) <= PRVM_MAX_PARMS);
    const prvm_temp_scope_t temp_strings;
    [[maybe_unused]] int index = 0;
    (PRVM_SetParm(index++, args), ...);
    PRVM_ExecuteProgram(function, missing);
}

// For error hooks: prints the crash report if calls are active, writes the dump if one is wanted, forgets the
// program's SV_Shutdown and empties the stacks. The machine stays loaded and current. Does nothing without one.
void PRVM_Crash();
