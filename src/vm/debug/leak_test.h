// Finding what a program allocated and then lost track of.
#pragma once

#include "core/cvar.h"

extern cvar_t prvm_leaktest;
extern cvar_t prvm_leaktest_ignore_classnames;

// Where the program stands, to be kept with what it is allocating. Null unless the test is active and it is running.
const char* PRVM_CaptureOrigin();
// Frees an origin, which may be null, and makes it null.
void PRVM_ForgetOrigin(const char*& origin);

void PRVM_LeakTest();
