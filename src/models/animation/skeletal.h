// Skinning: posing the models whose vertices follow bones. Any thread may pose any model.
#pragma once

#include "models/animation.h"

// animate_vertices of the skeletal formats. Directions are not renormalised.
void Mod_Skeletal_PoseMesh(const model_t& model, const model_pose_t& pose, const posed_vertices_t& out);

// Frees the calling thread's scratch matrices.
void Mod_Skeletal_ReleaseBuffers();

void Mod_RegisterSkeletalVariables();
