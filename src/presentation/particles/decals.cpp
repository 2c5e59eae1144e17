#include "presentation/particles/decals.h"

#include "client/client.h"
#include "client/collision.h"
#include "core/math/random.h"
#include "models/bsp.h"
#include "models/collision/contents.h"
#include "models/material.h"
#include "models/model.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/state.h"
#include "presentation/particles/textures.h"
#include "render/cvars/effects.h"
#include "render/refresh.h"
#include "render/surfaces/decal_queue.h"
#include "render/surfaces/mesh_queue.h"

#include <cmath>

namespace {

constexpr int POINT_DECAL_TRIES = 32;
constexpr int MASK_DECAL_SURFACE = SUPERCONTENTS_SOLID | SUPERCONTENTS_SKY;

// The count of decals made wraps round in a long level, so serials are compared by their difference: a decal is let go
// once more than cl_decals_max newer ones exist, long before that difference could wrap.
int NextSerial(int serial)
{
    return int(uint32_t(serial) + 1);
}

uint32_t DecalsSince(int serial)
{
    return uint32_t(cl_particle_system.decal_sequence) - uint32_t(serial);
}

vec4_t TexCoords(int tex)
{
    const particletexture_t& t = R_ParticleTexture(tex);
    return {t.s1, t.t1, t.s2, t.t2};
}

// What is taken off an opacity of no number each frame leaves it no number, so such a decal never faded, and it was
// drawn in a colour of no number; one of endless size was drawn with corners of no number.
bool IsFiniteDecal(const surface_decal_t& decal)
{
    return IsFinite(decal.origin) && IsFinite(decal.normal) && std::isfinite(decal.size) && std::isfinite(decal.alpha);
}

render_entity_t* DecalOwner(int entity)
{
    client_entity_t* owner = cl.entities.find(entity);
    return owner && owner->render.allow_decals ? &owner->render : nullptr;
}

void PlaceOnOwner(particledecal_t& decal, const render_entity_t& owner)
{
    decal.ownermodelref = owner.model;
    decal.localorigin = Matrix4x4_Transform(owner.inverse_matrix, decal.origin);
    decal.localnormal = Matrix4x4_Transform3x3(owner.inverse_matrix, decal.normal);
}

void PlaceOnWorld(particledecal_t& decal)
{
    const model_t* world = cl.world_model;
    if (!world || !world->ops.point_in_leaf)
        return;
    const bsp_leaf_t* leaf = world->ops.point_in_leaf(*world, decal.origin);
    decal.cluster = leaf ? leaf->clusterindex : -1;
}

// False when the decal is to go.
bool FollowOwner(particledecal_t& decal)
{
    if (decal.owner == 0)
        return true;
    const client_entity_t* owner = cl.entities.find(decal.owner);
    if (!owner || owner->render.model != decal.ownermodelref)
        return false;
    decal.origin = Matrix4x4_Transform(owner->render.matrix, decal.localorigin);
    decal.normal = Matrix4x4_Transform3x3(owner->render.matrix, decal.localnormal);
    return true;
}

// A decal on an entity that has left the game (broken, or gone out of sight) would hang where it was last; it is kept
// for when the entity comes back.
bool OwnerPresent(const particledecal_t& decal)
{
    const client_entity_t* owner = cl.entities.find(decal.owner);
    return decal.owner == 0 || (owner && owner->active());
}

bool ClusterVisible(int cluster)
{
    if (!cl_decals_visculling || cluster <= DECAL_NO_CLUSTER)
        return true;
    const auto& bits = r_refresh.view_cache.world_pvs_bits;
    return cluster >= 0 && size_t(cluster >> 3) < bits.size() && (bits[cluster >> 3] & (1 << (cluster & 7)));
}

void Queue(const particledecal_t& decal, int slot, float reach)
{
    const vec3_t eye = r_refresh.view.origin;
    if (!r_drawdecals || !ClusterVisible(decal.cluster) || !(Dot(decal.normal, decal.origin) < Dot(decal.normal, eye)))
        return;
    const float distance = decal.size * reach;
    if (DistanceSquared(decal.origin, eye) < distance * distance)
        R_MeshQueue_AddTransparent(decal.origin, R_Decals_DrawBatch, nullptr, slot);
}

} // namespace

void CL_SpawnSurfaceDecal(const surface_decal_t& request)
{
    render_entity_t* owner = cl_decals && IsFiniteDecal(request) ? DecalOwner(request.entity) : nullptr;
    if (!owner)
        return;
    const particle_color_t color = CL_MixColors(request.color);
    if (cl_decals_newsystem) {
        R_DecalSystem_QueueDecal({.origin = request.origin,
                                  .normal = request.normal,
                                  .color = Vec4(color.floats() / 255.0f, request.alpha / 255),
                                  .texcoord = TexCoords(request.tex),
                                  .size = request.size});
        return;
    }

    particledecal_t* decal = cl_particle_system.decals.take();
    if (!decal)
        return;
    decal->serial = std::exchange(cl_particle_system.decal_sequence, NextSerial(cl_particle_system.decal_sequence));
    decal->type = DECAL_TYPE;
    decal->tex = int16_t(request.tex & 255);
    decal->origin = request.origin + request.normal * cl_decals_bias.value;
    decal->normal = request.normal;
    decal->size = request.size;
    decal->alpha = request.alpha;
    decal->color = color;
    decal->cluster = DECAL_NO_CLUSTER;
    decal->spawntime = float(cl.time);
    decal->owner = request.entity;
    if (request.entity != 0)
        PlaceOnOwner(*decal, *owner);
    else
        PlaceOnWorld(*decal);
}

void CL_SpawnPointDecal(const surface_decal_t& request, float reach)
{
    // Each try is a trace, for nothing where no decal could be made: an effect may hold thousands of decal blocks.
    if (!cl_decals || (!cl_decals_newsystem && cl_particle_system.decals.full()))
        return;
    float best = 10;
    client_trace_t hit;
    for (int i = 0; i < POINT_DECAL_TRIES; i++) {
        const vec3_t end = request.origin + Random_InUnitSphere() * reach;
        const client_trace_t trace =
            CL_Trace({.start = request.origin, .end = end, .type = MOVE_NOMONSTERS, .mask = MASK_DECAL_SURFACE},
                     CLHIT_BRUSH_MODELS);
        if (trace.fraction < best && !(trace.hitz3surfaceflags & Z3SURFACEFLAG_NOMARKS)) {
            best = float(trace.fraction);
            hit = trace;
        }
    }
    if (best >= 1)
        return;
    surface_decal_t decal = request;
    decal.entity = hit.network_entity;
    decal.origin = hit.endpos;
    decal.normal = hit.plane.normal;
    CL_SpawnSurfaceDecal(decal);
}

void CL_ImmediateStain(const particle_t& p)
{
    if (!cl_decals_newsystem || !cl_decals)
        return;
    const vec3_t normal = Normalized(p.velocity);
    if (p.staintex >= 0)
        R_DecalSystem_QueueDecal({.origin = p.origin,
                                  .normal = normal,
                                  .color = Vec4(vec3_t::all(1) - p.staincolor.floats() / 255.0f, p.stainalpha / 255),
                                  .texcoord = TexCoords(p.staintex),
                                  .size = p.stainsize});
    if (p.type == particle_type_t::blood)
        R_DecalSystem_QueueDecal({.origin = p.origin,
                                  .normal = normal,
                                  .color = Vec4(p.color.floats() / 255.0f, p.alpha / 255),
                                  .texcoord = TexCoords(PARTICLETEX_BLOOD_DECAL + (Random_Int() & 7)),
                                  .size = p.size * 2});
}

void R_DrawDecals()
{
    slot_array_t<particledecal_t>& decals = cl_particle_system.decals;
    const float frametime = decals.advance(cl.time);
    if (decals.count == 0)
        return;

    const int keep = std::max(cl_decals_max.integer, 0);
    const float fadestep = frametime * 256 / R_DecalFadeTime();
    const float lifetime = R_DecalLifeTime();
    const float reach = r_drawdecals_drawdistance.value * r_refresh.view.quality;
    for (int i = 0; i < decals.count; i++) {
        particledecal_t& decal = decals.slots[i];
        if (decals.IsFree(decal))
            continue;
        const bool superseded = DecalsSince(decal.serial) > uint32_t(keep);
        const bool faded = decal.spawntime + lifetime < cl.time && (decal.alpha -= fadestep) <= 0;
        if (superseded || faded || !FollowOwner(decal)) {
            decals.release(i);
            continue;
        }
        if (OwnerPresent(decal))
            Queue(decal, i, reach);
    }
    // Room for the decals kept and as many new ones in a frame is enough: a newer one lets an older go. The top slot
    // taken says nothing of how many are, and under a flood the array would double every frame to its largest.
    decals.end_frame(CL_ParticlePool(), int(std::min<int64_t>(2 * int64_t(keep), decals.MAX_CAPACITY)));
}
