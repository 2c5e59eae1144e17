// The collision and visibility operations that loaders put into a model's slots. All work in the model's own space.
#pragma once

#include "models/collision/trace.h"

struct light_sample_t;

extern cvar_t r_novis;
extern cvar_t mod_collision_bih;
extern cvar_t mod_z1bsp_polygoncollisions;
extern cvar_t mod_z3bsp_curves_collisions;

// Registers the variables above, and the others that choose how maps are traced.
void Mod_RegisterCollisionVariables();

// Each fills all the slots of its kind.

// The leaf and visibility queries, and the search for a free spot, that both map families share.
void Mod_BSP_InstallQueries(model_t& model);
// Hull traces, contents, hull sizes, light, ambient sound and line of sight; and the shared queries.
void Mod_Z1BSP_InstallQueries(model_t& model);
// Brush and patch traces, contents and line of sight; and the shared queries. Light is left to the loader.
void Mod_Z3BSP_InstallQueries(model_t& model);
// Box and line traces through the model's hierarchy, in place of those it has.
void Mod_InstallBIHTraces(model_t& model);
// The same, and point queries that find nothing: a mesh has no inside.
void Mod_InstallMeshTraces(model_t& model);
// Box and line traces that pose the mesh each time.
void Mod_InstallAnimatedMeshTraces(model_t& model);

// Builds model.collision_bih from the model's own surfaces and brushes: with
// `use_render_surfaces` from all the drawn triangles, else from brushes, patches and mesh-collision materials.
void Mod_BuildCollisionBIH(model_t& model, bool use_render_surfaces);

inline void Mod_BuildSurfaceCollisionBIH(model_t& model)
{
    Mod_BuildCollisionBIH(model, true);
}

// The material that hull traces report for these supercontents: "solid", "sky", "*lava", "*slime" or "*water".
const texture_t& Mod_Z1BSP_ContentsTexture(int supercontents);

// Whether the model's own line trace meets nothing opaque.
bool Mod_TracedLineOfSight(const model_t& model, vec3_t start, vec3_t end);
// The light baked into the Z1BSP floor under a point.
light_sample_t Mod_Z1BSP_SampleLight(const model_t& model, vec3_t point);
