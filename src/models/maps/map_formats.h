// The loaders of maps and of static OBJ models; see models/loader.h for what a loader is given.
#pragma once

#include "models/loader.h"

extern cvar_t mod_z3bsp_nolightmaps;

// Registers the variables of the map formats.
void Mod_Brush_Setup();

void Mod_Z1BSP_Load(model_t& model, bytes_t file);
void Mod_IBSP_Load(model_t& model, bytes_t file);
void Mod_LoadWavefrontOBJ(model_t& model, bytes_t file);
