/*
 * Answers what a moving box, a line or a point meets on the client, in two ways. CL_Trace and
 * CL_BoxInBrushEntity use collision shapes: they build a sweep and clip it to one body after
 * another, with brush entities taken at scale 1. CL_TraceCursorLine instead goes by what is drawn,
 * testing each candidate's box and then its mesh. All of them read the current level from `cl`,
 * and entity positions come from the render matrices, so the answers are as fresh as the last
 * update of those.
 */
#include "client/collision.h"

#include "client/client.h"
#include "client/world/update.h"
#include "core/game_mode.h"
#include "models/model.h"
#include "render/cvars/scene.h"
#include "server/shared/sweep.h"

namespace {

// One game marks those who only watch by their frags.
bool IsSpectator(const scoreboard_t* player)
{
    // A null score counts as a player who takes part, so callers need not check for one.
    return gamemode == GAME_VAELIX && player && (player->frags == -666 || player->frags == -616);
}

// A server's brush entity stands where it is drawn, but its scale is only for drawing: the server moves everything
// past it as if the scale were 1, and what the client foresees must agree with that.
struct brush_obstacle_t {
    collision_body_t body;
    box_t bounds; // in world space
};

// At scale 1 the drawn matrices and bounds serve as they are. Otherwise the scale is divided out
// again about the entity's origin, in the matrix, its inverse and the bounds alike.
brush_obstacle_t BrushObstacle(const client_entity_t& entity)
{
    const render_entity_t& render = entity.render;
    brush_obstacle_t obstacle{{render.model, render, {}, 0, render.matrix, render.inverse_matrix}, render.bounds()};
    const float scale = CL_ScaleFromWire(entity.current_state.scale);
    if (scale == 1)
        return obstacle;

    const float unscale = 1 / scale;
    Matrix4x4_Scale(obstacle.body.matrix, unscale, 1);
    obstacle.body.inverse_matrix = Matrix4x4_Invert_Simple(obstacle.body.matrix);
    const vec3_t origin = Matrix4x4_OriginFromMatrix(render.matrix);
    // With the origin at 100, a drawn edge at 164 and scale 2, the edge moves to 100 + 64 * 0.5 =
    // 132.
    obstacle.bounds = {origin + (render.mins - origin) * unscale, origin + (render.maxs - origin) * unscale};
    return obstacle;
}

void ClipToBrushModels(sweep_t& sweep, int& hit_entity)
{
    for (const int number : cl.brushmodel_entities) {
        const brush_obstacle_t obstacle = BrushObstacle(cl.entities[number]);
        // The bounds test spares a full clip for models out of reach. A later model that clips the
        // sweep replaces an earlier one as the entity hit.
        if (obstacle.bounds.overlaps(sweep.bounds()) && sweep.clip_to_body(obstacle.body, TRACE_NO_ENTITY, true))
            hit_entity = number;
    }
}

void ClipToPlayers(sweep_t& sweep, int& hit_entity)
{
    // When the local player is a spectator, no players are clipped against at all.
    if (IsSpectator(cl.score_of_entity(cl.player_entity)))
        return;
    // Player entities are numbered from 1; slot 0 is the world.
    for (int number = 1; number <= cl.maxclients; number++) {
        const scoreboard_t* player = cl.score_of_entity(number);
        const vec3_t origin = Matrix4x4_OriginFromMatrix(cl.entities[number].render.matrix);
        // Out of view, a player is drawn nowhere, and stands where it was last seen, or at the origin.
        const bool in_view = cl.entities_in_use[number] && cl.entities[number].active();
        if (number == cl.player_entity || !in_view || player->name.empty() || IsSpectator(player) ||
            !cl.player_stand_box.translated(origin).overlaps(sweep.bounds()))
            continue;

        // The body is only moved, never turned, so the box stays aligned with the axes. The
        // standing box is used for crouching players too.
        const collision_body_t body{.box = cl.player_stand_box,
                                    .matrix = Matrix4x4_CreateTranslate(origin),
                                    .inverse_matrix = Matrix4x4_CreateTranslate(-origin)};
        if (sweep.clip_to_body(body, TRACE_NO_ENTITY, false))
            hit_entity = number;
    }
}

bool CursorCanHit(const client_entity_t& entity)
{
    const render_entity_t& render = entity.render;
    // An exterior model can be hit only while the chase camera is active.
    if (!render.model || !render.model->ops.trace_line || ((render.flags & RENDER_EXTERIORMODEL) && !chase_active))
        return false;
    const bool opaque = render.alpha >= 1 && !(render.effects & (EF_ADDITIVE | EF_NODEPTHTEST));
    // Translucent or additive entities let the cursor through unless their network state marks
    // them selectable.
    return opaque || (entity.current_state.effects & EF_SELECTABLE);
}

} // namespace

client_trace_t CL_Trace(const trace_request_t& request, unsigned hit)
{
    sweep_t sweep(request, cl.world_model, sweep_t::missile_point_reach_t::point);
    int network_entity = 0;
    if (request.type != MOVE_WORLDONLY) {
        if (hit & CLHIT_BRUSH_MODELS)
            ClipToBrushModels(sweep, network_entity);
        if (hit & CLHIT_PLAYERS)
            ClipToPlayers(sweep, network_entity);
        // Comes last: if a program entity clips what is left of the sweep, the network entity
        // found before it is no longer the one hit, and its number goes back to 0.
        if ((hit & CLHIT_PROGRAM_ENTITIES) && sweep.clip_to_entities(cl.world, sweep_t::mesh_pitch_t::as_given))
            network_entity = 0;
    }
    return {sweep.result(), network_entity};
}

bool CL_BoxInBrushEntity(int number, vec3_t origin, const box_t& box, int mask)
{
    const brush_obstacle_t obstacle = BrushObstacle(cl.entities[number]);
    if (!obstacle.body.model || !obstacle.bounds.overlaps(box.translated(origin)))
        return false;
    // A sweep of no length and without a world: the only question is whether it starts inside this
    // one body.
    sweep_t sweep({.start = origin, .end = origin, .box = box, .mask = mask}, nullptr);
    sweep.clip_to_body(obstacle.body, TRACE_NO_ENTITY, true);
    return sweep.result().startsolid;
}

cursor_trace_t CL_TraceCursorLine(vec3_t start, vec3_t end, const render_entity_t* ignored)
{
    if (collision_endposnudge.value > 0)
        end += Normalized(end - start) * collision_endposnudge.value;

    trace_t best = Collision_TraceLineAgainstWorld(cl.world_model, start, end, SUPERCONTENTS_SOLID);
    cursor_trace_t result{.normal = best.plane.normal};
    // Entities entirely behind the world's hit fall outside this box. It is not shrunk again when
    // an entity is hit.
    const box_t reach{Min(start, best.endpos), Max(start, best.endpos)};

    for (int number = 0; number < cl.num_entities; number++) {
        const render_entity_t& entity = cl.entities[number].render;
        if (!cl.entities_in_use[number] || &entity == ignored || !entity.bounds().overlaps(reach) ||
            !CursorCanHit(cl.entities[number]))
            continue;

        // The box first, which spares posing the mesh of most entities.
        const vec3_t local_start = Matrix4x4_Transform(entity.inverse_matrix, start);
        // Both ends go through the same transform, so a fraction along the local line means the
        // same as along the world one and can be compared with `best`.
        const vec3_t local_end = Matrix4x4_Transform(entity.inverse_matrix, end);
        const trace_t box_hit = Mod_TraceBoxObstacle(entity.model->normal_bounds(), {SUPERCONTENTS_SOLID}, local_start,
                                                     {}, local_end, SUPERCONTENTS_SOLID);
        // With `best` at 0.4, a box first met at 0.6 cannot hold a nearer mesh. A line starting
        // inside the box says nothing about the mesh, so that one is traced regardless.
        if (!box_hit.startsolid && box_hit.unnudged_fraction > best.unnudged_fraction)
            continue;

        const trace_t hit =
            entity.model->ops.trace_line(*entity.model, entity, local_start, local_end, SUPERCONTENTS_SOLID);
        // On a tie the earlier hit stays, and so the world wins over an entity at the same
        // fraction.
        if (hit.unnudged_fraction < best.unnudged_fraction) {
            best = hit;
            // The mesh trace gives its normal in the entity's own space, so it is turned into
            // world space here; `best` keeps the local one.
            result.normal = Matrix4x4_Transform3x3(entity.matrix, hit.plane.normal);
            result.entity = number;
        }
    }

    // Clamped so that the impact point lies between `start` and `end`.
    result.fraction = Clamp(static_cast<float>(best.fraction), 0, 1);
    result.impact = Lerp(start, end, result.fraction);
    return result;
}

vec3_t CL_FindNonSolidLocation(vec3_t point, float radius)
{
    const model_t* world = cl.world_model;
    return world && world->ops.find_non_solid_location ? world->ops.find_non_solid_location(*world, point, radius)
                                                       : point;
}
