// The program file format.
#pragma once

#include "core/bytes.h"
#include "core/text/string.h"

// Fills the current machine's tables from the file, and appends the host's fields. Everything that the interpreter
// takes on trust is checked here; what is out of order is an error of the machine.
void PRVM_ReadProgram(zstring_t filename, bytes_t file);

// Refuses operands and jumps outside the tables, and a last statement that would run on past the end. Comes after
// the host's required names are found, so that a program that lacks one is refused for that.
void PRVM_CheckStatements();

// From the .lno file beside the program, if there is one that fits it.
void PRVM_LoadLineNumbers(zstring_t program_filename);
