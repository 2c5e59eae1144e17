// Where the world's lights come from: files named after the client's world model, or the map's own entities.
#pragma once

#include "core/cvar.h"

// Registered by the editor.
extern cvar_t r_editlights_zorvalightsizescale;

// These three add to the list. A bad line is reported and ends its file.
void R_Shadow_LoadRTLightsFile();
void R_Shadow_ImportLightsFile();
void R_Shadow_ImportLightEntities();

// Replaces the list by the first of them that has a light. Needs a world.
void R_Shadow_ReloadWorldLights();
// The same, unless the lights in memory are this map's, perhaps edited.
void R_Shadow_LoadLightsOfNewMap();

// An empty list leaves the file as it is.
void R_Shadow_SaveRTLightsFile();
