// The skins of mesh and skeletal models: one texture for each surface in each skin frame.
#pragma once

#include "models/formats/mesh_source.h"

// For skins from image files, and from pixels inside a model.
int Mod_Alias_SkinFlags();
int Mod_Alias_EmbeddedSkinFlags();

// Gives the model these skins, with as many cleared textures as their frames need.
void Mod_Alias_AllocSkins(model_t& model, std::span<const model_scene_t> skins);
// `count` skins of one frame each.
void Mod_Alias_AllocSkins(model_t& model, size_t count);

// From the shader or image of that name; false when there is neither.
bool Mod_Alias_TextureFromName(model_t& model, texture_t& texture, std::string_view name, bool warn);
// A null skin frame stands for the missing one.
void Mod_Alias_TextureFromSkinFrame(texture_t& texture, skin_frame_t* skin);

// Makes all skins: from the model's skin files if it has any.
void Mod_Alias_LoadSkins(model_t& model, std::span<const mesh_part_t> parts, own_skins_t own_skins);

// The image file that replaces one of the `frame_count` pictures of a group inside a model or sprite.
std::string Mod_EmbeddedImageName(const model_t& model, int group, int frame, int frame_count);
