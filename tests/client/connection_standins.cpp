// Weak stand-ins for the particle and location functions that the client calls, so that these tests also link and
// run where those are not part of the program. Where they are, their own definitions take the place of these.
#include "client/client.h"
#include "client/locations.h"
#include "core/message.h"
#include "presentation/particles/effects.h"
#include "presentation/particles/particles.h"

[[gnu::weak]] void CL_Particles_Clear() {}
[[gnu::weak]] void CL_Locs_Reload_f() {}
[[gnu::weak]] void CL_ParticleEffect(const effect_request_t&) {}
[[gnu::weak]] void CL_ParticleExplosion(const vec3_t&) {}
[[gnu::weak]] void CL_ParticleExplosion2(const vec3_t&, int, int) {}
[[gnu::weak]] void CL_ParticleCube(const box_t&, const vec3_t&, int, int, float, float) {}
[[gnu::weak]] void CL_ParticleRain(const box_t&, const vec3_t&, int, int, precipitation_t) {}
[[gnu::weak]] void CL_EntityParticles(const client_entity_t&) {}

// It must still read its message: origin, direction, count and colour.
[[gnu::weak]] void CL_ParseParticleEffect(msg_reader_t& in)
{
    MSG_ReadVector(in, cl_static.protocol);
    for (int i = 0; i < 5; i++)
        MSG_ReadByte(in);
}
