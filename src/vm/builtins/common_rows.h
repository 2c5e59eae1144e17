// The builtins that every machine numbers alike: text, mathematics, extensions and program reflection. Each
// machine's table adds its own rows to these.
#pragma once

#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

// Pairs builtin numbers with functions, for a machine to pass to PRVM_BuiltinTable beside its own
// rows. The highest number is 627, so a table needs at least 628 slots, and a machine that reuses
// a number from here does not compile. Two numbers may share a function, as 229 and 230 do. A
// number absent here, such as 225, stays null unless the machine supplies it.
inline constexpr prvm_builtin_row_t VM_COMMON_BUILTIN_ROWS[] = {
    {221, VM_strstrofs},
    {222, VM_str2chr},
    {223, VM_chr2str},
    {224, VM_strconv},
    {226, VM_infoadd},
    {227, VM_infoget},
    {228, VM_strncmp},
    {229, VM_strncasecmp},
    {230, VM_strncasecmp},
    {471, VM_asin},
    {472, VM_acos},
    {473, VM_atan},
    {474, VM_atan2},
    {475, VM_tan},
    {476, VM_strlennocol},
    {477, VM_strdecolorize},
    {478, VM_strftime},
    {479, VM_tokenizebyseparator},
    {480, VM_strtolower},
    {481, VM_strtoupper},
    {484, VM_strreplace},
    {485, VM_strreplace_nocase},
    {494, VM_hash},
    {495, VM_cvar_type},
    {503, VM_whichpack},
    {510, VM_uri_escape},
    {511, VM_uri_unescape},
    {512, VM_etof},
    {513, VM_uri_get},
    {514, VM_tokenize_asconsole},
    {515, VM_argv_startpos},
    {516, VM_argv_endpos},
    {517, VM_buf_cvarlist},
    {518, VM_cvar_description},
    {532, VM_log},
    {605, VM_callfunction},
    {606, VM_writetofile},
    {607, VM_isfunction},
    {613, VM_parseentitydata},
    {627, VM_sprintf},
};
