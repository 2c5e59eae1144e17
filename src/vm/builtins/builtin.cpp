/*
 * Holds the argument checks and the statement accounting that builtins share. Failed checks end in
 * PRVM_Error, except VM_CheckLiveEdict, which warns and leaves it to the caller to return.
 */
#include "vm/builtins/builtin.h"

#include "vm/storage.h"

#include <algorithm>

void VM_WrongArgCount(const char* builtin, int min, int max)
{
    const zstring_t range = min == max ? COM_FormatTemp("%i", min) : COM_FormatTemp("%i to %i", min, max);
    PRVM_Error("%s wrong parameter count %i (%s expected ) !", builtin, prog->argc, range.c_str());
}

void VM_CheckEmptyString(std::string_view text)
{
    if (text.empty() || IsWhitespace(text[0]))
        PRVM_Error("%s: Bad string", prog->name());
}

zstring_t VM_ArgName(int index)
{
    const zstring_t name = VM_ArgString(index);
    VM_CheckEmptyString(name);
    return name;
}

line_string_t VM_VarString(int first)
{
    line_string_t joined;
    for (int index = first; index < prog->argc; index++)
        joined += VM_ArgString(index);
    return joined;
}

void VM_CheckFieldOffset(int offset, int words, const char* builtin)
{
    // The last valid offset depends on the size of the value: with 100 field words, a vector of 3
    // may start at 97 at most. Subtracting `words` avoids the overflow that adding it to a huge
    // offset could cause.
    if (offset < 0 || offset > prog->entityfields - words)
        PRVM_Error("%s: %s attempted to use an invalid field (%i)", builtin, prog->name(), offset);
}

bool VM_CheckLiveEdict(const prvm_edict_t& ent, const char* builtin, const char* verb)
{
    const bool live = ent.number != 0 && !ent.free;
    if (!live)
        VM_Warning("%s: can not %s %s entity\n", builtin, verb, ent.number == 0 ? "world" : "free");
    return live;
}

void VM_ChargeStatements(size_t units)
{
    int64_t& limit = prog->storage->statement_limit;
    // Capped before the cast, so a huge count cannot turn negative and raise the limit.
    limit -= static_cast<int64_t>(std::min<size_t>(units, PRVM_RUNAWAY_STATEMENTS));
}
