// Showing where a program stands: statements, the call stack and the crash report.
#pragma once

#include "core/cvar.h"
#include "vm/prog.h"

// About the statements that printing a line takes. A program's own printing counts it against its run's limit, so that
// a loop of it ends as soon as a loop of statements would.
inline constexpr size_t PRVM_LINE_STATEMENTS = 256;

extern cvar_t prvm_tracezc;
extern cvar_t prvm_statementprofiling;

// What the engine is in the middle of, for the crash report; usually null.
extern thread_local constinit const char* prvm_caller_info;
// While PRVM_Crash saves the failed machine. An error of the machine then stops only the saving, so that it does not
// take the place of the error being reported.
extern thread_local constinit bool prvm_writing_crash_dump;

// One of prog->statements, with the present values of its operands.
void PRVM_PrintStatement(const prvm_statement_t& statement);
// Also clears the execution counts that it shows.
void PRVM_PrintFunction(zstring_t name);

// Innermost call first.
void PRVM_StackTrace();
fixed_string_t<128> PRVM_ShortStackTrace();

// The last statements and the stack.
void PRVM_PrintState();

void PRVM_InitTracing();
