// The builtins that any machine's table may list. Those that need the server, models or the network are in server/,
// those that need the client in progs/.
#pragma once

// For prvm_settings_t::extensions: of the server and client-side machines, and of the menu machine.
extern const char* const vm_game_extensions;
extern const char* const vm_menu_extensions;

// Printing, errors and debugging.
void VM_print();
void VM_dprint();
void VM_error();
void VM_objecterror();
void VM_eprint();
void VM_coredump();
void VM_stackdump();
void VM_crash();
void VM_break();
void VM_traceon();
void VM_traceoff();

// The console and its variables.
void VM_localcmd();
void VM_cvar();
void VM_cvar_type();
void VM_cvar_string();
void VM_cvar_defstring();
void VM_cvar_description();
void VM_cvar_set();
void VM_registercvar();

// Numbers.
void VM_fabs();
void VM_sin();
void VM_cos();
void VM_tan();
void VM_asin();
void VM_acos();
void VM_atan();
void VM_atan2();
void VM_sqrt();
void VM_pow();
void VM_log();
void VM_floor();
void VM_ceil();
void VM_rint();
void VM_min();
void VM_max();
void VM_bound();
void VM_bitshift();
void VM_module();
void VM_random();

// Vectors and angles.
void VM_normalize();
void VM_vlen();
void VM_vectoyaw();
void VM_vectoangles();
void VM_randomvec();
void VM_makevectors();
void VM_vectorvectors();
void VM_changeyaw();
void VM_changepitch();

// Conversions.
void VM_ftos();
void VM_vtos();
void VM_etos();
void VM_stof();
void VM_stov();
void VM_itof();
void VM_ftoe();
void VM_etof();
void VM_chr();
void VM_chr2str();
void VM_str2chr();

// Entities.
void VM_spawn();
void VM_remove();
void VM_wasfreed();
void VM_nextent();
void VM_find();
void VM_findfloat();
void VM_findflags();
void VM_findchain();
void VM_findchainfloat();
void VM_findchainflags();

// Entities as text.
void VM_entityfieldcount();
void VM_entityfieldname();
void VM_entityfieldtype();
void VM_entityfielddata();
void VM_setentityfielddata();
void VM_loadentsfromfile();
void VM_loadfromfile();
void VM_parseentitydata();

// Strings.
void VM_strlen();
void VM_strlennocol();
void VM_strdecolorize();
void VM_uncolorstring();
void VM_strtolower();
void VM_strtoupper();
void VM_strconv();
void VM_strcat();
void VM_strpad();
void VM_substring();
void VM_strreplace();
void VM_strreplace_nocase();
void VM_strstrofs();
void VM_strncmp();
void VM_strncasecmp();
void VM_strzone();
void VM_strunzone();
void VM_sprintf();

// Encodings, and lists within a string.
void VM_uri_escape();
void VM_uri_unescape();
void VM_hash();
void VM_infoadd();
void VM_infoget();
void VM_altstr_count();
void VM_altstr_prepare();
void VM_altstr_get();
void VM_altstr_set();
void VM_altstr_ins();

// Tokens.
void VM_tokenize();
void VM_tokenize_asconsole();
void VM_tokenizebyseparator();
void VM_argv();
void VM_argv_startpos();
void VM_argv_endpos();

// String buffers.
void VM_buf_create();
void VM_buf_del();
void VM_buf_getsize();
void VM_buf_copy();
void VM_buf_sort();
void VM_buf_implode();
void VM_buf_cvarlist();
void VM_bufstr_get();
void VM_bufstr_set();
void VM_bufstr_add();
void VM_bufstr_free();

// Files and searches.
void VM_fopen();
void VM_fclose();
void VM_fgets();
void VM_fputs();
void VM_writetofile();
void VM_search_begin();
void VM_search_end();
void VM_search_getsize();
void VM_search_getfilename();
void VM_whichpack();
void VM_precache_file();

// The engine and the program itself.
void VM_checkextension();
void VM_gettime();
void VM_strftime();
void VM_getostype();
void VM_callfunction();
void VM_isfunction();
