// Vertex animation: posing the models that store whole frames of vertices.
#pragma once

#include "models/animation.h"

// 162 directions spread evenly over the sphere.
extern const std::array<vec3_t, 162> vertex_normal_table;

// animate_vertices of the morph formats. Nothing is written when no frame has weight, and nothing is renormalised.
void Mod_Morph_AnimateVertices(const model_t& model, const model_pose_t& pose, const posed_vertices_t& out);

// A unit vector from its angles to the z axis and around it, in 256ths of a turn.
vec3_t Mod_DirectionFromAngles(uint8_t polar, uint8_t azimuth);

// Stores the angles nearest to a unit normal.
void Mod_Morph_PackNormal(morph_vertex_t& vertex, vec3_t normal);
