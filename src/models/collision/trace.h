// The result of a trace, and the entry points that trace a box, a line or a point against one model.
// No trace allocates or changes the model, so any thread may trace at any time.
#pragma once

#include "core/math/matrix4x4.h"
#include "models/animation.h"
#include "models/collision/contents.h"

struct cvar_t;
struct texture_t;

constexpr int TRACE_NO_ENTITY = -1;

struct trace_plane_t {
    vec3_t normal{};
    float dist = 0;
};

struct trace_t {
    // A move that hit nothing.
    trace_t() = default;
    explicit trace_t(int mask) : hitcontentsmask(mask) {}

    // Hull traces: the whole move lay in solid. Brushes and triangles: it began inside one and left it.
    bool allsolid = false;
    bool startsolid = false;            // began inside something in hitcontentsmask
    bool startsolid_brushmodel = false; // ... and that was a brush model (set by Collision_CombineTraces)
    bool inopen = false;                // passed through empty space (hull traces only)
    bool inwater = false;               // passed through liquid (hull traces only)
    bool start_classified = false;      // a hull trace has found the start's leaf

    double fraction = 1;          // of the move completed, backed off the surface
    double unnudged_fraction = 1; // orders hits; equals fraction under collision_prefernudgedfraction
    vec3_t endpos{};              // set by the entry points below, not by the model's own operations
    trace_plane_t plane;          // of the surface hit; zero when nothing was
    int ent = TRACE_NO_ENTITY;    // the number handed to Collision_CombineTraces with the hit

    int hitcontentsmask = 0; // the supercontents that stop this trace
    int startcontents = 0;   // of everything the start lies in, whether in the mask or not
    int hitcontents = 0;
    int hitz3surfaceflags = 0;
    const texture_t* hittexture = nullptr;

    double penetration_depth = 0; // when startsolid: the distance to the nearest face, 0 or negative
    vec3_t penetration_normal{};  // the way out through that face
};

// An entity as traces see it. Without a model that can be traced, it is the box.
struct collision_body_t {
    const model_t* model = nullptr;
    model_pose_t pose = {};
    box_t box{}; // in the body's own space
    int supercontents = SUPERCONTENTS_BODY;
    matrix4x4_t matrix = identity_matrix, inverse_matrix = identity_matrix; // body to world, and back
};

// Above 0, callers trace this much further than asked and then call Collision_ShortenTrace.
extern cvar_t collision_endposnudge;

// The steps that the traces of this thread have taken, which only grow: each node of a tree that a walk passes, each
// leaf it enters and each brush it tests, weighted to take about as long as one another (some 7 ns). What a trace
// takes grows with them, on a map of either family; a caller that wants to know reads them before and after.
extern thread_local constinit uint64_t collision_steps;

void Collision_Init();

// Points are in world space. The moving box stays aligned with the body's own axes.
trace_t Collision_TraceBoxAgainstModel(const collision_body_t& body, vec3_t start, const box_t& box, vec3_t end,
                                       int mask);
trace_t Collision_TraceLineAgainstModel(const collision_body_t& body, vec3_t start, vec3_t end, int mask);
trace_t Collision_TracePointAgainstModel(const collision_body_t& body, vec3_t point, int mask);

// Against a model in its own space. A null model, or one that cannot be traced, is missed.
trace_t Collision_TraceBoxAgainstWorld(const model_t* model, vec3_t start, const box_t& box, vec3_t end, int mask);
trace_t Collision_TraceLineAgainstWorld(const model_t* model, vec3_t start, vec3_t end, int mask);
trace_t Collision_TracePointAgainstWorld(const model_t* model, vec3_t point, int mask);

// What a trace reports of the thing it hits.
struct collision_material_t {
    int supercontents = 0;
    int z3surfaceflags = 0;
    const texture_t* texture = nullptr;
    // Of what lies behind a face that a trace sees alone: they stop the trace too, but are not reported as hit.
    int backing_supercontents = 0;

    int stopping_supercontents() const { return supercontents | backing_supercontents; }
};

// Against an axial box. These leave endpos unset.
trace_t Mod_TraceBoxObstacle(const box_t& obstacle, const collision_material_t& material, vec3_t start,
                             const box_t& box, vec3_t end, int mask);
trace_t Mod_TracePointObstacle(const box_t& obstacle, int supercontents, vec3_t point, int mask);

// Merges the trace against entity `touched` into the result. The nearest hit is kept; a tie goes to the later one.
void Collision_CombineTraces(trace_t& result, const trace_t& trace, int touched, bool is_brush_model);

// Takes a trace to an extended end point back to the caller's own `end`.
// The factor is the wanted length over the extended one.
void Collision_ShortenTrace(trace_t& trace, double shorten_factor, vec3_t end);
