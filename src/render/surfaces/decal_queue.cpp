#include "render/surfaces/decal_queue.h"

#include "render/cvars/effects.h"
#include "render/entity.h"
#include "render/refresh.h"

#include <cmath>
#include <utility>

namespace {

std::array<decal_request_t, 1024> requests;
size_t request_count;

// A side of the box that is not a number keeps every point, so such a request would take whole triangles of every
// surface that it reaches.
bool IsFiniteRequest(const decal_request_t& request)
{
    return IsFinite(request.origin) && IsFinite(request.normal) && std::isfinite(request.size);
}

} // namespace

void R_DecalSystem_QueueDecal(const decal_request_t& request)
{
    if (!cl_decals_newsystem || request_count == requests.size() || !IsFiniteRequest(request))
        return;
    decal_request_t& queued = requests[request_count++];
    queued = request;
    // The count wraps round in a long level; decals are told apart by the difference of their numbers.
    int& sequence = r_refresh.client.decal_sequence;
    queued.decalsequence = std::exchange(sequence, int(uint32_t(sequence) + 1));
}

std::span<const decal_request_t> R_DecalSystem_TakeRequests()
{
    return {requests.data(), std::exchange(request_count, 0)};
}

void R_DecalSystem_Reset(decal_system_t& decals)
{
    if (decals.decals)
        Mem_Free(decals.decals);
    decals = {};
}
