// The loaders of mesh, skeletal and sprite models. Each fills a cleared record that has its name and pool,
// or refuses the file with Host_Error.
#pragma once

#include "core/bytes.h"

struct cvar_t;
struct model_t;

extern cvar_t r_labelsprites_scale;
extern cvar_t r_labelsprites_roundtopixels;

// These register the variables of their formats.
void Mod_Alias_Init();
void Mod_Sprite_Setup();

void Mod_KYPO_Load(model_t& model, bytes_t file);
void Mod_KYP2_Load(model_t& model, bytes_t file);
void Mod_KYP3_Load(model_t& model, bytes_t file);
void Mod_TESSARKMODEL_Load(model_t& model, bytes_t file);
void Mod_GRIMHOLLOWMODEL_Load(model_t& model, bytes_t file);
void Mod_PSKMODEL_Load(model_t& model, bytes_t file);
void Mod_INTERZORVAMODEL_Load(model_t& model, bytes_t file);
void Mod_KYSP_Load(model_t& model, bytes_t file);
void Mod_KYS2_Load(model_t& model, bytes_t file);
