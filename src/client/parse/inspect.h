// The reports that the server prints and the client reads: ping times for the scoreboard, and the players'
// addresses in the output of `status`, which are kept in a log.
#pragma once

#include "core/cvar.h"
#include "core/text/string.h"

extern cvar_t cl_iplog_name;

// Whether the text is to be shown.
bool CL_InspectPrint(std::string_view text);

// With `check_existing` an entry that is already there is not added again; with `add_to_file` it is also appended to
// the log file.
void CL_IPLog_Add(std::string_view address, std::string_view name, bool check_existing, bool add_to_file);
void CL_IPLog_List_f();
// Forgets the entries, so that the file is read again when next needed.
void CL_IPLog_Clear();
