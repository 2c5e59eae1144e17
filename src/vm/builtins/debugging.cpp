// Printing, raising errors, and looking into a running program.
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/debug/inspect.h"
#include "vm/debug/trace.h"
#include "vm/storage.h"
#include "vm/text/values.h"

namespace {

// What listing an entity takes, in statements: a look at each field, a line for each one that is set, as for a line of
// a stack dump, and the bytes of each string, which is read whole and may be a program's constant of a megabyte.
void ChargeListing(const prvm_edict_t& ent)
{
    if (ent.free)
        return;
    size_t statements = 0;
    for (const prvm_def_t& def : PRVM_NamedFields()) {
        const prvm_word_t* value = ent.words + def.ofs;
        statements += 1 + (PRVM_IsZeroValue(def.type, value) ? 0 : PRVM_LINE_STATEMENTS);
        if (def.type == ev_string && value->integer != 0)
            statements += PRVM_GetString({value->integer}).size();
    }
    VM_ChargeStatements(statements);
}

} // namespace

void VM_print()
{
    const auto text = VM_VarString(0);
    VM_ChargeStatements(text.size() * VM_PRINTED_CHARACTER_STATEMENTS);
    Con_Print(text);
}

// The text reaches the log and the terminal whatever "developer" is, and costs what print's does.
void VM_dprint()
{
    VM_ExpectArgs(1, 8);
    const auto text = VM_VarString(0);
    VM_ChargeStatements(text.size() * VM_PRINTED_CHARACTER_STATEMENTS);
    Con_DevPrint(text);
}

void VM_error()
{
    const auto message = VM_VarString(0);
    const char* function = prog->current_function->name;
    Con_Printf("======%s ERROR in %s:\n%s\n", prog->name(), function, message.c_str());
    if (const prvm_entity_t* self = prog->globals.find(prog->global.self))
        PRVM_ED_PrintNumber(self->number);
    PRVM_Error("%s: Program error in function %s:\n%s\nTip: read above for entity information\n", prog->name(),
               function, message.c_str());
}

// Costs the program its `self`, but not its life.
void VM_objecterror()
{
    const auto message = VM_VarString(0);
    Con_Print("======OBJECT ERROR======\n");
    if (!prog->global.self)
        PRVM_Error("VM_objecterror: self not defined !");
    prvm_edict_t& self = PRVM_EDICT_NUM(prog->globals[prog->global.self]);
    ChargeListing(self);
    PRVM_ED_Print(self);
    PRVM_ED_Free(self);
    Con_Printf("%s OBJECT ERROR in %s:\n%s\nTip: read above for entity information\n", prog->name(),
               prog->current_function->name, message.c_str());
}

void VM_eprint()
{
    VM_ExpectArgs(1);
    const prvm_edict_t& ent = VM_ArgEdict(0);
    ChargeListing(ent);
    PRVM_ED_Print(ent);
}

// Another listing queued before the first has run would list the same, and each lists every entity: a loop of calls
// held the next frame for thousands of listings. One left in a buffer that was cleared waits no longer than its frame.
void VM_coredump()
{
    VM_ExpectArgs(0);
    std::optional<int64_t>& queued = prog->storage->coredump_frame;
    if (queued == host_framecount)
        return;
    queued = host_framecount;
    Cbuf_AddText(COM_Format("prvm_edicts %s\n", prog->name()));
}

// A line for each call, and calls nest a thousand deep: a loop of dumps would otherwise print for hours within the
// run's limit of statements. A line counts as about the statements that printing it takes.
void VM_stackdump()
{
    VM_ExpectArgs(0);
    VM_ChargeStatements(static_cast<size_t>(prog->depth) * PRVM_LINE_STATEMENTS);
    PRVM_StackTrace();
}

void VM_crash()
{
    VM_ExpectArgs(0);
    PRVM_Error("Crash called by %s", prog->name());
}

void VM_break()
{
    PRVM_Error("%s: break statement", prog->name());
}

void VM_traceon()
{
    VM_ExpectArgs(0);
    prog->trace = true;
}

void VM_traceoff()
{
    VM_ExpectArgs(0);
    prog->trace = false;
}
