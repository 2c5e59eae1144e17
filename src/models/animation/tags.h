// Attachment points: the bones of a skeletal model, or the tags of a morph model. Indices count from 0.
#pragma once

#include "models/animation.h"

#include <optional>

// Counts from 1, as scripts do; 0 when there is none of that name. Case is ignored.
int Mod_Alias_GetTagIndexForName(const model_t& model, std::string_view name);

// In the model's space. Nothing for an index out of range; the identity when the model has neither bones nor tags.
std::optional<matrix4x4_t> Mod_Alias_GetTagMatrix(const model_t& model, const model_pose_t& pose, int index);

struct tag_info_t {
    int parent = -1;
    zstring_t name;                      // belongs to the model
    matrix4x4_t local = identity_matrix; // relative to the parent
};

// Nothing for an index out of range, which any is when the model has neither bones nor tags.
std::optional<tag_info_t> Mod_Alias_GetTagInfo(const model_t& model, const model_pose_t& pose, int index);

// The weighted sum, not renormalised, of one of the model's bones relative to its parent.
matrix4x4_t Mod_Skeletal_BlendBone(const model_t& model, const frameblends_t& blend, int bone);

void Mod_RegisterTagVariables();
