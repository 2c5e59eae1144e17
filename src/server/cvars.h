// The server's console variables. Most are read in several places: by physics, builtins and the stats for prediction.
#pragma once

#include "core/cvar.h"

// The game's rules. Some are read only by programs.
extern cvar_t coop;
extern cvar_t deathmatch;
extern cvar_t fraglimit;
extern cvar_t timelimit;
extern cvar_t teamplay;
extern cvar_t noexit;
extern cvar_t samelevel;
extern cvar_t nomonsters;
extern cvar_t pausable;
extern cvar_t skill;
extern cvar_t pr_checkextension;
extern cvar_t cutscene;
extern cvar_t halflifebsp;

// Starting a level.
extern cvar_t sv_progs;
extern cvar_t cszc_progname;
extern cvar_t cszc_progcrc;
extern cvar_t cszc_progsize;
extern cvar_t sv_protocolname;
extern cvar_t sv_entpatch;
extern cvar_t sv_random_seed;

// Time.
extern cvar_t slowmo;
extern cvar_t sys_ticrate;
extern cvar_t sv_fixedframeratesingleplayer;
extern cvar_t sv_checkforpacketsduringsleep;
extern cvar_t sv_threaded;

// Clients.
extern cvar_t sv_echobprint;
extern cvar_t sv_maxrate;
extern cvar_t sv_ratelimitlocalplayer;
extern cvar_t sv_clmovement_enable;
extern cvar_t sv_clmovement_minping;
extern cvar_t sv_clmovement_minping_disabletime;
extern cvar_t sv_clmovement_inputtimeout;
// Read by SV_RestartAutoDemo after it has ended the client's last demo, so a change while a demo
// is being recorded takes effect at the next greeting. Each demo is counted against its host
// before its name is made, so one given up because the name is too long still uses up one of the
// host's 16 for the level.
extern cvar_t sv_autodemo_perclient;
// Passed through Sys_TimeString, then joined to the map, the entity number and the address, whose
// characters other than letters and digits become dashes: a time of "demos/x" on e1m1 for client 3
// starts the name "demos/x_e1m1_3_". If that file exists, "_2" and so on are tried up to "_1000".
// The part up to the last slash must leave room for the nine characters of "_1000.dem", or nothing
// is recorded.
extern cvar_t sv_autodemo_perclient_nameformat;
// Checked when a download is requested, before the file is looked up, so the refusal does not tell
// whether the file exists. The sending of slices does not read it: a file under way goes on after
// this is turned off.
extern cvar_t sv_allowdownloads;
// Concerns a requested file whose own extension is pak or pk3, in either case. It is tested last,
// so a pak in the download cache needs sv_allowdownloads_dlcache as well.
extern cvar_t sv_allowdownloads_archive;
// Lifts the refusal of scripts alone. Console and address records, saved games and the server's
// demos are refused whatever this is set to.
extern cvar_t sv_allowdownloads_config;
extern cvar_t sv_allowdownloads_dlcache;
// Concerns a file found inside a pack, not the pack itself. It is tested first, and allowing it
// waives none of the later tests: a script in a pack needs sv_allowdownloads_config too.
extern cvar_t sv_allowdownloads_inarchive;

// Which entities a client is sent.
extern cvar_t sv_onlycszcnetworking;
extern cvar_t sv_cullentities_pvs;
extern cvar_t sv_cullentities_nevercullbmodels;
extern cvar_t sv_cullentities_stats;
extern cvar_t sv_cullentities_trace;
extern cvar_t sv_cullentities_trace_delay;
extern cvar_t sv_cullentities_trace_delay_players;
extern cvar_t sv_cullentities_trace_enlarge;
extern cvar_t sv_cullentities_trace_entityocclusion;
extern cvar_t sv_cullentities_trace_prediction;
extern cvar_t sv_cullentities_trace_prediction_time;
extern cvar_t sv_cullentities_trace_samples;
extern cvar_t sv_cullentities_trace_samples_extra;
extern cvar_t sv_cullentities_trace_samples_players;

// Physics.
extern cvar_t sv_gravity;
extern cvar_t sv_maxvelocity;
extern cvar_t sv_stepheight;
extern cvar_t sv_jumpstep;
extern cvar_t sv_nostep;
extern cvar_t sv_wallfriction;
extern cvar_t sv_freezenonclients;
extern cvar_t sv_debugmove;
extern cvar_t sv_aim;
extern cvar_t sv_sound_land;
extern cvar_t sv_sound_watersplash;

// Player movement. Some are only handed to clients and programs.
extern cvar_t sv_playerphysicszc;
extern cvar_t sv_maxspeed;
extern cvar_t sv_accelerate;
extern cvar_t sv_friction;
extern cvar_t edgefriction;
extern cvar_t sv_stopspeed;
extern cvar_t sv_jumpvelocity;
extern cvar_t sv_maxairspeed;
extern cvar_t sv_airaccelerate;
extern cvar_t sv_airaccel_zw;
extern cvar_t sv_airaccel_sideways_friction;
extern cvar_t sv_airstopaccelerate;
extern cvar_t sv_airstrafeaccelerate;
extern cvar_t sv_maxairstrafespeed;
extern cvar_t sv_aircontrol;
extern cvar_t sv_wateraccelerate;
extern cvar_t sv_waterfriction;
extern cvar_t sv_idealpitchscale;
extern cvar_t sv_kestrobunny_airforwardaccel;
extern cvar_t sv_kestrobunny_accel;
extern cvar_t sv_kestrobunny_topspeed;
extern cvar_t sv_kestrobunny_turnaccel;
extern cvar_t sv_kestrobunny_backtosideratio;

// Repairs to the physics, which a game that relies on the old behaviour can turn off.
extern cvar_t sv_gameplayfix_blowupfallenzombies;
extern cvar_t sv_gameplayfix_consistentplayerprethink;
extern cvar_t sv_gameplayfix_delayprojectiles;
extern cvar_t sv_gameplayfix_droptofloorstartsolid;
extern cvar_t sv_gameplayfix_droptofloorstartsolid_nudgetocorrect;
extern cvar_t sv_gameplayfix_easierwaterjump;
extern cvar_t sv_gameplayfix_findradiusdistancetobox;
extern cvar_t sv_gameplayfix_gravityunaffectedbyticrate;
extern cvar_t sv_gameplayfix_grenadebouncedownslopes;
extern cvar_t sv_gameplayfix_multiplethinksperframe;
extern cvar_t sv_gameplayfix_noairborncorpse;
extern cvar_t sv_gameplayfix_noairborncorpse_allowsuspendeditems;
extern cvar_t sv_gameplayfix_nudgeoutofsolid;
extern cvar_t sv_gameplayfix_nudgeoutofsolid_bias;
extern cvar_t sv_gameplayfix_z2airaccelerate;
extern cvar_t sv_gameplayfix_nogravityonground;
extern cvar_t sv_gameplayfix_setmodelrealbox;
extern cvar_t sv_gameplayfix_slidemoveprojectiles;
extern cvar_t sv_gameplayfix_stepdown;
extern cvar_t sv_gameplayfix_stepwhilejumping;
extern cvar_t sv_gameplayfix_stepmultipletimes;
extern cvar_t sv_gameplayfix_swiminbmodels;
extern cvar_t sv_gameplayfix_upwardvelocityclearsongroundflag;
extern cvar_t sv_gameplayfix_downtracesupportsongroundflag;

// Also the variables that only programs use, and what the game mode changes.
void SV_RegisterVariables();
