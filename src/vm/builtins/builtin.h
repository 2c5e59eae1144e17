// What a builtin is made of. It reads its arguments from the current machine and leaves its result there:
//     void VM_vlen()
//     {
//         VM_ExpectArgs(1);
//         VM_ReturnFloat(Length(VM_ArgVector(0)));
//     }
// One that sets no result returns whatever the last call did. PRVM_Error stops the program; VM_Warning does not.
#pragma once

#include "vm/execute.h"

#include <array>

struct prvm_builtin_row_t {
    size_t number;
    prvm_builtin_t function;
};

// The table for prvm_settings_t::builtins. A number that is too high or is given twice does not compile.
//     constexpr auto table = PRVM_BuiltinTable<631>({{1, VM_makevectors}, {6, VM_break}});
template <size_t Slots, size_t Rows>
consteval std::array<prvm_builtin_t, Slots> PRVM_BuiltinTable(const prvm_builtin_row_t (&rows)[Rows])
{
    std::array<prvm_builtin_t, Slots> table{};
    std::array<bool, Slots> taken{};
    for (const prvm_builtin_row_t& row : rows) {
        if (taken.at(row.number))
            throw "a builtin number is given twice";
        taken[row.number] = true;
        table[row.number] = row.function;
    }
    return table;
}

// The same from a machine's own rows and lists of rows that it shares with other machines.
template <size_t Slots, size_t Rows, size_t... SharedRows>
consteval std::array<prvm_builtin_t, Slots> PRVM_BuiltinTable(const prvm_builtin_row_t (&rows)[Rows],
                                                              const prvm_builtin_row_t (&... shared)[SharedRows])
{
    prvm_builtin_row_t all[Rows + (SharedRows + ...)]{};
    size_t count = 0;
    const auto append = [&](const auto& list) {
        for (const prvm_builtin_row_t& row : list)
            all[count++] = row;
    };
    append(rows);
    (append(shared), ...);
    return PRVM_BuiltinTable<Slots>(all);
}

inline int VM_ArgCount()
{
    return prog->argc;
}

[[noreturn]] void VM_WrongArgCount(const char* builtin, int min, int max);

// It is an error, in the name of the calling function unless another is given, if the count is outside the range.
inline void VM_ExpectArgs(int min, int max, const char* builtin = __builtin_FUNCTION())
{
    if (prog->argc < min || prog->argc > max) [[unlikely]]
        VM_WrongArgCount(builtin, min, max);
}

inline void VM_ExpectArgs(int count, const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(count, count, builtin);
}

// An argument as it stands. Any index below PRVM_MAX_PARMS is safe to read. A call into the program overwrites them.
template <prvm_value T>
T VM_Arg(int index)
{
    return PRVM_LoadWords<T>(PRVM_OFS_PARM0 + 3 * index);
}

inline float VM_ArgFloat(int index)
{
    return VM_Arg<float>(index);
}

// The float, truncated and saturated.
inline int VM_ArgInt(int index)
{
    return SaturateToInt(VM_ArgFloat(index));
}

inline bool VM_ArgBool(int index)
{
    return VM_ArgFloat(index) != 0;
}

inline vec3_t VM_ArgVector(int index)
{
    return VM_Arg<vec3_t>(index);
}

// Counts work that grows with what the program stored, such as the entries of a buffer walked, against the run's limit
// of statements, one statement a unit: a call is counted as a few, and a loop of such calls would otherwise go on for
// hours within every limit. The run is stopped at its next call or jump.
void VM_ChargeStatements(size_t units);

// Finding a string's end counts against the run's limit of statements, a statement for each 32 bytes, about what it
// takes: a program's constant may be a megabyte long.
inline zstring_t VM_ArgString(int index)
{
    constexpr size_t SCANNED_BYTES_PER_STATEMENT = 32;
    const zstring_t text = PRVM_GetString(VM_Arg<prvm_string_t>(index));
    VM_ChargeStatements(text.size() / SCANNED_BYTES_PER_STATEMENT);
    return text;
}

// It is an error if the text is empty or begins with white space.
void VM_CheckEmptyString(std::string_view text);

// A string that passes that check.
zstring_t VM_ArgName(int index);

// The strings from argument `first` on, joined and cut to fit. The result is 16 KB: keep it with `const auto`, and
// not across a call into the program, which may nest a thousand deep.
line_string_t VM_VarString(int first);

inline prvm_edict_t& VM_ArgEdict(int index, source_position_t at = source_position_t::here())
{
    return PRVM_EDICT_NUM(VM_Arg<prvm_entity_t>(index), at);
}

// It is an error unless `words` words from `offset` on lie inside an entity.
void VM_CheckFieldOffset(int offset, int words, const char* builtin = __builtin_FUNCTION());

// A field that the program names, checked in that way.
template <prvm_value T>
prvm_field_t<T> VM_ArgField(int index, const char* builtin = __builtin_FUNCTION())
{
    const int offset = VM_Arg<int32_t>(index);
    VM_CheckFieldOffset(offset, PRVM_WORDS<T>, builtin);
    return {offset};
}

// False for the world and for a free entity, after the warning "<builtin>: can not <verb> world entity".
bool VM_CheckLiveEdict(const prvm_edict_t& ent, const char* builtin, const char* verb = "modify");

// A result as it stands: VM_Return(prvm_string_t{}) is the null string.
template <prvm_value T>
void VM_Return(const T& value)
{
    PRVM_StoreWords(PRVM_OFS_RETURN, value);
}

// Any number, or a bool.
template <typename Number>
requires std::is_arithmetic_v<Number>
void VM_ReturnFloat(Number value)
{
    VM_Return(static_cast<float>(value));
}

inline void VM_ReturnVector(const vec3_t& value)
{
    VM_Return(value);
}

// Takes a prvm_edict_t too; {} is the world.
inline void VM_ReturnEdict(prvm_entity_t entity)
{
    VM_Return(entity);
}

// As a temp string, cut at 16,383 bytes.
inline void VM_ReturnString(std::string_view text)
{
    VM_Return(PRVM_SetTempString(text.substr(0, MAX_INPUTLINE - 1)));
}

// Charges the calling function in the profile with as much work as `cost` ordinary builtins do.
inline void VM_AddCost(int cost)
{
    if (prog->current_function)
        prog->current_function->own.builtins += cost;
    prog->executed.builtins += cost;
}

// A string argument that the builtin goes through from its first byte to its last, whatever it keeps of it. Each byte
// counts as a statement: a program's constant may be a megabyte long.
inline zstring_t VM_ArgWalkedString(int index)
{
    const zstring_t text = VM_ArgString(index);
    VM_ChargeStatements(text.size());
    return text;
}
// The joined strings of the arguments from `first` on, for a builtin that goes through each of their bytes and may give
// back little or nothing, so that no limit of temporary strings stops a loop of it: a byte counts as a statement.
inline line_string_t VM_WalkedVarString(int first)
{
    line_string_t text = VM_VarString(first);
    VM_ChargeStatements(text.size());
    return text;
}
// How many of the first bytes of `start` the text begins with, compared by `same(char, char)`. Each byte compared
// counts as a statement: a search that matches all but its last byte at every place of a text compares millions in a
// call.
template <typename Same>
size_t VM_MatchedLength(std::string_view text, std::string_view start, Same same)
{
    size_t matched = 0;
    while (matched < start.size() && matched < text.size() && same(text[matched], start[matched]))
        matched++;
    VM_ChargeStatements(matched + 1);
    return matched;
}
inline bool VM_SameByte(char a, char b)
{
    return a == b;
}
// What reading or writing a character of a file or of entity text costs, in statements: about what it takes.
inline constexpr size_t VM_CHARACTER_STATEMENTS = 8;
// What printing a character on the console costs, in statements: about what it takes. A loop that printed 16 KB a call
// went on for minutes within the limit of jumps, and filled the log by gigabytes.
inline constexpr size_t VM_PRINTED_CHARACTER_STATEMENTS = 8;
