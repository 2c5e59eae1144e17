// Skinning: posing the models whose vertices follow bones. Any thread may pose any model.
#pragma once

#include "models/animation.h"

// animate_vertices of the skeletal formats. Directions are not renormalised.
void Mod_Skeletal_PoseMesh(const model_t& model, const model_pose_t& pose, const posed_vertices_t& out);

// Takes one matrix for each bone from its parent's space into the model's.
void Mod_Skeletal_ConcatBones(std::span<const model_bone_t> bones, std::span<matrix4x4_t> matrices);
// The bone with its bottom row reset. A weighted sum of poses need not be affine: weights that add up to more than 1
// would scale that row, and with it whatever the bone is chained to, as far as the entity's place in the world.
matrix4x4_t Mod_Skeletal_Affine(matrix4x4_t bone);
// Brings each row of the rotation to unit length; a zero row stays zero.
void Mod_Skeletal_NormalizeRows(matrix4x4_t& matrix);
// One bone relative to its parent, as the mesh is posed for a blend of frames: the weighted sum with its rows brought
// back to unit length, so that a blend of two turns does not shrink the bone.
matrix4x4_t Mod_Skeletal_BlendBoneNormalized(const model_t& model, const frameblends_t& blend, int bone);

// Frees the calling thread's scratch matrices.
void Mod_Skeletal_ReleaseBuffers();

void Mod_RegisterSkeletalVariables();
