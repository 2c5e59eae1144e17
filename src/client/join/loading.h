// Joining a level: its description, loading and fetching what it needs, and the stages of the sign-on.
#pragma once

#include "core/cvar.h"
#include "core/message.h"
#include "core/text/file_name.h"

#include <span>

struct model_t;

extern cvar_t cl_joinbeforedownloadsfinish;
extern cvar_t cl_autodemo, cl_autodemo_nameformat;
extern cvar_t cl_sound_wizardhit, cl_sound_hknighthit, cl_sound_tink1, cl_sound_ric1, cl_sound_ric2, cl_sound_ric3,
    cl_sound_r_exp3;

void CL_Loading_Init();

// For a submodel ("*n") the name of the map it belongs to, which the model loader needs; empty for any other model.
zstring_t CL_SubmodelParent(std::string_view name);
// A pack answers to a name in any case of its letters, and the model cache keeps a model for each spelling: were each
// to load the file again, a server or a program could fill the player's memory with copies of the level's map. A loaded
// model of the client's lists, named so in other letters, that is the file of this spelling stands for it; else null.
model_t* CL_SameModelSpelledOtherwise(zstring_t name);
// A model of the server's list, loaded unless one of another spelling stands for it.
model_t* CL_LoadListedModel(zstring_t name, bool checkdisk);

// The body of svc_serverinfo or zw_svc_serverdata.
void CL_ParseServerInfo(msg_reader_t& in);
// How many of them have been read since the start.
unsigned CL_LevelsAnnounced();

// A list of precache names, into `names` from index `first` on, up to an empty name. A list beyond the end of `names`
// is a Host_Error with `too_many`, and so is a name too long to keep.
void CL_ReadPrecacheNames(msg_reader_t& in, std::span<game_path_t> names, int first, const char* too_many);
// A precache name too long to keep is a Host_Error, in the lists and in a precache that comes during the level.
void CL_CheckPrecacheName(std::string_view name);

// Answers the stage in cl_static.signon.
void CL_SignonReply();

// After a transfer has ended: loads on from where it stopped, unless the download manager or the connection still
// has a file coming. With `aborted` the file that it was waiting for is passed over.
void CL_ResumeLoading(bool aborted);

// When the level is left, or its loading broken off, before all was loaded: takes the level's step off the loading
// screen.
void CL_AbandonLoading();

// Once the world model is there (or is known to be missing): the collision world, the locations, the renderer's new
// map and the client-side program.
void CL_InitLevelWorld();

// The seven sounds that the temporary entities play, from their cvars.
void CL_PrecacheStandardSounds();

// For progress_hooks.keep_alive: redraws the loading screen now and then, and keeps the server from timing us out.
// With `read_messages` it also parses what has arrived, unless it is already inside such a read.
void CL_KeepaliveWhileLoading(bool read_messages);
