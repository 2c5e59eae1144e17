// The client's own traces: through the world, the server's brush models and players, and the client program's entities.
#pragma once

#include "server/shared/game_world.h"

struct render_entity_t;

// What a trace can hit besides the world.
enum client_hit_t : unsigned {
    CLHIT_BRUSH_MODELS = 1,
    CLHIT_PLAYERS = 2,
    CLHIT_PROGRAM_ENTITIES = 4, // the client program's machine must be current
};

struct client_trace_t : trace_t {
    int network_entity = 0; // the server's entity that was hit; `ent` is the client program's
};

client_trace_t CL_Trace(const trace_request_t& request, unsigned hit);

inline client_trace_t CL_TraceBox(vec3_t start, const box_t& box, vec3_t end, int mask,
                                  unsigned hit = CLHIT_BRUSH_MODELS)
{
    return CL_Trace({.start = start, .end = end, .box = box, .mask = mask}, hit);
}

inline client_trace_t CL_TraceLine(vec3_t start, vec3_t end, int mask, unsigned hit = CLHIT_BRUSH_MODELS)
{
    return CL_TraceBox(start, {}, end, mask, hit);
}

inline client_trace_t CL_TracePoint(vec3_t point, int mask, unsigned hit = CLHIT_BRUSH_MODELS)
{
    return CL_TraceBox(point, {}, point, mask, hit);
}

// Whether `box` about `origin` lies inside the server's brush entity `number` where it stands now.
bool CL_BoxInBrushEntity(int number, vec3_t origin, const box_t& box, int mask);

// What the point lies in, of the world and the brush models.
inline int CL_PointSuperContents(vec3_t point)
{
    return CL_TracePoint(point, 0).startcontents;
}

struct cursor_trace_t {
    float fraction = 1;
    vec3_t impact{}, normal{};
    int entity = 0;
};

// Against the drawn shapes of the world and of the server's opaque entities.
cursor_trace_t CL_TraceCursorLine(vec3_t start, vec3_t end, const render_entity_t* ignored);

// A point nearby that is `radius` clear of the world; the point itself when the world cannot tell.
vec3_t CL_FindNonSolidLocation(vec3_t point, float radius);
