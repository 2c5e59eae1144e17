/*
 * Puts the state of the current machine into words: single statements with their operands, whole
 * functions, the call stack and the report of a crash. PRVM_PrintState shows the last statements
 * and then the stack, and serves both PRVM_Crash and, if asked for, VM_Warning. Statements and
 * calls are read live from prog and its storage, so a crash has to be printed before the stacks
 * are emptied. Flags kept per thread stop a crash dump or a backtrace from starting another one
 * inside itself.
 */
#include "vm/debug/trace.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "core/scope.h"
#include "vm/hooks.h"
#include "vm/storage.h"
#include "vm/text/values.h"

#include <algorithm>

cvar_t prvm_tracezc{0, "prvm_tracezc", "0",
                    "prints every ZorvaC statement as it is executed (only for really thorough debugging!)"};
cvar_t prvm_statementprofiling{0, "prvm_statementprofiling", "0",
                               "counts how many times each ZorvaC statement has been executed, these counts are "
                               "displayed in prvm_printfunction output (if enabled)"};

thread_local constinit const char* prvm_caller_info = nullptr;
thread_local constinit bool prvm_writing_crash_dump = false;

namespace {

using enum prvm_op_t;

cvar_t prvm_backtraceforwarnings{0, "prvm_backtraceforwarnings", "0", "print a backtrace for warnings too"};
cvar_t prvm_errordump{0, "prvm_errordump", "0", "write a savegame on crash to crash-server.dmp"};

// clang-format off
constexpr const char* OPCODE_NAMES[] = {
    "^5DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV", "ADD_F", "ADD_V", "SUB_F", "SUB_V",
    "^2EQ_F", "^2EQ_V", "^2EQ_S", "^2EQ_E", "^2EQ_FNC", "^2NE_F", "^2NE_V", "^2NE_S", "^2NE_E", "^2NE_FNC",
    "^2LE", "^2GE", "^2LT", "^2GT",
    "^6FIELD_F", "^6FIELD_V", "^6FIELD_S", "^6FIELD_ENT", "^6FIELD_FLD", "^6FIELD_FNC", "^1ADDRESS",
    "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD", "STORE_FNC",
    "^1STOREP_F", "^1STOREP_V", "^1STOREP_S", "^1STOREP_ENT", "^1STOREP_FLD", "^1STOREP_FNC",
    "^5RETURN", "^2NOT_F", "^2NOT_V", "^2NOT_S", "^2NOT_ENT", "^2NOT_FNC", "^5IF", "^5IFNOT",
    "^3CALL0", "^3CALL1", "^3CALL2", "^3CALL3", "^3CALL4", "^3CALL5", "^3CALL6", "^3CALL7", "^3CALL8",
    "^1STATE", "^5GOTO", "^2AND", "^2OR", "BITAND", "BITOR",
};
// clang-format on
static_assert(std::size(OPCODE_NAMES) == PRVM_NUM_OPS);

constexpr int OPCODE_COLUMNS = 10;
constexpr int REPORTED_STATEMENTS = 8;

using operand_text_t = fixed_string_t<128>;

// An offset without a definition is shown by its number, as GLOBAL120.
operand_text_t PRVM_GlobalNameString(int offset)
{
    const prvm_def_t* def = PRVM_ED_GlobalAtOfs(offset);
    return operand_text_t(def ? def->name : COM_FormatTemp("GLOBAL%i", offset));
}

operand_text_t PRVM_GlobalWithValueString(int offset)
{
    operand_text_t text = PRVM_GlobalNameString(offset);
    // The value is formatted by the type in the definition. Without one there is no type to go by,
    // and the name stands alone.
    if (const prvm_def_t* def = PRVM_ED_GlobalAtOfs(offset))
        text.appendf(" (=%s)", PRVM_DisplayValueString(def->type, prog->globals.words + offset).c_str());
    return text;
}

// The cases test ranges of opcodes, so they depend on the order of prvm_op_t. Jumps are shown as
// absolute statement numbers: a GOTO at 40 with a distance of -12 gives s28.
std::string OperandsText(const prvm_statement_t& statement, int index)
{
    if (statement.op == GOTO)
        return COM_Format("s%i", index + statement.jump_distance());
    if (statement.is_between(IF, IFNOT))
        return COM_Format("%s, s%i", PRVM_GlobalWithValueString(statement.a).c_str(),
                          index + statement.jump_distance());
    // The destination is shown by name only, since its present value is what the statement
    // replaces.
    if (statement.is_between(STORE_F, STORE_FNC))
        return COM_Format("%s, %s", PRVM_GlobalWithValueString(statement.a).c_str(),
                          PRVM_GlobalNameString(statement.b).c_str());

    // When a field is read or its address taken, the second operand selects the field, so its name
    // is enough.
    const auto describe_b = statement.is_between(FIELD_F, ADDRESS) ? PRVM_GlobalNameString : PRVM_GlobalWithValueString;
    std::string text;
    // Offset 0 counts as an operand that is not there.
    if (statement.a)
        text += PRVM_GlobalWithValueString(statement.a).view();
    if (statement.b)
        text.append(", ").append(describe_b(statement.b).view());
    if (statement.c)
        text.append(", ").append(PRVM_GlobalNameString(statement.c).view());
    return text;
}

// The function supplies only the file name. The index is a position in the whole program, not
// within the function.
void PrintStatementOf(const prvm_loaded_function_t& function, int index)
{
    const prvm_storage_t& storage = *prog->storage;
    const prvm_statement_t& statement = prog->statements[index];

    std::string line = COM_Format("s%i: ", index);
    if (!storage.statement_linenums.empty())
        line += COM_Format("%s:%i: ", function.file, storage.statement_linenums[index]);
    if (prvm_statementprofiling)
        line += COM_Format("%7.0f ", static_cast<double>(storage.statement_profile[index]));
    if (statement.is_known()) {
        // The table is indexed by opcode, so its names must keep the order of prvm_op_t; the
        // assertion below the table compares only the number of entries.
        const char* name = OPCODE_NAMES[static_cast<int>(statement.op)];
        // A leading colour code takes two characters but no room on screen, so such names are
        // padded to 12 instead of 10. ^2EQ_F gets six blanks and still fills ten visible columns.
        line += COM_Format("%-*s ", OPCODE_COLUMNS + (name[0] == '^' ? 2 : 0), name);
    }
    Con_Print(line + OperandsText(statement, index) + "\n");
}

// A function has no recorded length: it ends where the next begins.
int EndOfFunction(const prvm_loaded_function_t& function)
{
    // The last function ends with the program. The others are all looked at, with no reliance on
    // their order: with starts at 240, 100 and 160, the function at 100 ends at 160.
    auto end = static_cast<int>(prog->statements.size());
    for (const prvm_loaded_function_t& other : prog->functions) {
        if (other.first_statement > function.first_statement)
            end = std::min(end, other.first_statement);
    }
    return end;
}

// Refers to the function inside prog, so it must not outlive the loaded program.
struct call_t {
    const prvm_loaded_function_t& function;
    int statement; // within the function
};

// For a level from 1, the outermost call, to prog->depth.
call_t ActiveCall(int level)
{
    // The stack holds only the places of calls that are waiting for a callee. Where the innermost
    // call stands is in prog itself.
    const prvm_stack_t place = level == prog->depth ? prvm_stack_t{prog->current_function, prog->current_statement, {}}
                                                    : prog->storage->stack[level];
    // Statement 1234 of a function that starts at 1200 becomes 34. To find it in the output of
    // PRVM_PrintFunction, which numbers statements through the whole program, add the function's
    // first statement again.
    return {*place.function, place.statement - place.function->first_statement};
}

void PRVM_PrintFunction_f()
{
    if (Cmd_Argc() != 3) {
        Con_Print("usage: prvm_printfunction <program name> <function name>\n");
        return;
    }
    const prvm_scope_t scope;
    if (PRVM_SetProgFromString(Cmd_Argv(1)))
        PRVM_PrintFunction(Cmd_Argv(2));
}

} // namespace

void PRVM_InitTracing()
{
    Cmd_AddCommand("prvm_printfunction", PRVM_PrintFunction_f,
                   "prints a disassembly (ZorvaC instructions) of the specified function in the selected VM (server, "
                   "client, menu)");
    Cvar_RegisterVariables({&prvm_tracezc, &prvm_statementprofiling, &prvm_backtraceforwarnings, &prvm_errordump});
}

void PRVM_PrintStatement(const prvm_statement_t& statement)
{
    // The index comes from the address, so the argument must be the element of prog->statements
    // itself and not a copy. A function must be current as well.
    PrintStatementOf(*prog->current_function, static_cast<int>(&statement - prog->statements.data()));
}

void PRVM_PrintFunction(zstring_t name)
{
    const prvm_loaded_function_t* function = PRVM_ED_FindFunction(name);
    if (!function) {
        Con_Printf("%s progs: no function named %s\n", prog->name(), name.c_str());
        return;
    }
    if (function->is_builtin()) {
        Con_Printf("%s progs: function %s is builtin #%i\n", prog->name(), name.c_str(),
                   static_cast<int>(function->builtin_number()));
        return;
    }

    const int end = EndOfFunction(*function);
    Con_Printf("%s progs: disassembly of function %s (statements %i-%i, locals %i-%i):\n", prog->name(), name.c_str(),
               function->first_statement, end, function->parm_start, function->parm_start + function->locals - 1);
    for (int index = function->first_statement; index < end; index++) {
        PrintStatementOf(*function, index);
        // Cleared after its line is printed, and also while profiling is off, so the array needs
        // an entry for each statement.
        prog->storage->statement_profile[index] = 0;
    }
}

void PRVM_StackTrace()
{
    for (int level = prog->depth; level > 0; level--) {
        const call_t call = ActiveCall(level);
        Con_Printf("%12s : %s : statement %i\n", call.function.file, call.function.name, call.statement);
    }
}

fixed_string_t<128> PRVM_ShortStackTrace()
{
    // Can be called with no machine selected, unlike PRVM_StackTrace.
    if (!prog)
        return fixed_string_t<128>("<NO PROG>");
    fixed_string_t<128> text;
    text.appendf("(%s) ", prog->name());
    // Stops when the text is full. As the innermost calls come first, a deep stack loses its
    // outermost ones.
    for (int level = prog->depth; level > 0 && text.room() > 0; level--) {
        const call_t call = ActiveCall(level);
        text.appendf("%s:%s(%i) ", call.function.file, call.function.name, call.statement);
    }
    return text;
}

void PRVM_PrintState()
{
    if (prvm_caller_info)
        Con_Printf("Caller-provided information: %s\n", prvm_caller_info);
    if (const prvm_loaded_function_t* function = prog->current_function) {
        const int last = prog->current_statement;
        // Up to eight statements, the current one last, but none from before the function. If it
        // starts at 100, a stop at 120 shows 113 to 120 and a stop at 105 shows 100 to 105. These
        // are neighbours in the code, not a record of the path taken through jumps.
        for (int index = std::max(last - (REPORTED_STATEMENTS - 1), function->first_statement); index <= last; index++)
            PrintStatementOf(*function, index);
    } else {
        Con_Print("null function executing??\n");
    }
    PRVM_StackTrace();
}

void PRVM_Crash()
{
    if (!prog || !prog->loaded)
        return;
    prvm_prog_t& machine = *prog;
    // Done before the printing and saving, so that it holds however this function is left.
    machine.func.SV_Shutdown = {};
    if (machine.depth > 0) {
        Con_Printf("ZorvaC crash report for %s:\n", machine.name());
        PRVM_PrintState();
    }

    // Set up after the report, which needs the stack, and run on every way out, after the dump has
    // been tried. The temp strings go with the calls.
    const scope_exit_t empty_stacks([&machine] {
        PRVM_UnwindTo(machine, 0);
        machine.temp_strings_used = 0;
    });
    // Saving a damaged machine may itself raise an error.
    if (prvm_errordump && !prvm_writing_crash_dump) {
        // A crash raised by the saving comes back into PRVM_Crash on this thread, finds the flag
        // set and tries no second dump. The guard restores the flag even when an exception passes.
        const scoped_value_t guard(prvm_writing_crash_dump, true);
        try {
            vm_hooks.write_crash_dump(COM_Format("crash-%s.dmp", machine.name()));
        } catch (const frame_abort_t& failure) {
            // The failure ends here as a printed line, so the caller can go on with the error that
            // brought it here.
            Con_Printf("The crash dump of %s was not written: %s\n", machine.name(), failure.message);
        }
    }
}

void VM_Warning(const char* format, ...)
{
    char message[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(message, format, args);
    va_end(args);
    Con_DevPrint(message);

    // Printing an operand may itself warn.
    static thread_local bool in_backtrace = false;
    // A warning may come with no machine selected, and then only its message is printed. One
    // raised during a backtrace prints its message too, but starts no further backtrace.
    if (prvm_backtraceforwarnings && prog && !in_backtrace) {
        const scoped_value_t guard(in_backtrace, true);
        PRVM_PrintState();
    }
}
