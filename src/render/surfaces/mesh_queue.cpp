#include "render/surfaces/mesh_queue.h"

#include "render/gl_main.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

namespace {

// One for each unit of depth, or for more when the farthest piece needs it.
constexpr int BUCKET_COUNT = 4096;
constexpr int LAST_BUCKET = BUCKET_COUNT - 1;
constexpr size_t MIN_CAPACITY = 1024;

// Pieces can be drawn together when they agree in this.
struct drawer_t {
    meshqueue_callback_t callback;
    const render_entity_t* entity;
    const rtlight_t* light;

    bool operator==(const drawer_t&) const = default;
};

struct meshqueue_entry_t {
    drawer_t drawer;
    int number;
    float distance;
};

struct {
    std::span<meshqueue_entry_t> entries;
    std::span<meshqueue_entry_t> sorted; // far to near, as large as `entries`
    size_t count = 0;
    float view_distance = 0; // of the eye, along the view's direction
    float max_distance = 0;
} queue;

void Grow()
{
    const size_t capacity = std::max(MIN_CAPACITY, 2 * queue.count);
    auto larger = Mem_AllocArray<meshqueue_entry_t>(r_renderer_pool, capacity);
    std::copy(queue.entries.begin(), queue.entries.end(), larger.begin());
    Mem_FreeArray(queue.entries);
    Mem_FreeArray(queue.sorted);
    queue.entries = larger;
    queue.sorted = Mem_AllocArray<meshqueue_entry_t>(r_renderer_pool, capacity);
}

// A counting sort by bucket, farthest first; each bucket keeps the order of queueing. The pieces are copied rather
// than linked, so that drawing reads them in order instead of chasing each one through memory.
std::span<const meshqueue_entry_t> SortFarToNear()
{
    const float scale = queue.max_distance > LAST_BUCKET ? LAST_BUCKET / queue.max_distance : 1;
    auto bucket_of = [scale](const meshqueue_entry_t& entry) {
        return static_cast<int>(Clamp(entry.distance * scale, 0, LAST_BUCKET));
    };
    const std::span<const meshqueue_entry_t> entries = queue.entries.first(queue.count);
    std::array<uint32_t, BUCKET_COUNT> next{}; // where the next piece of each bucket goes
    for (const meshqueue_entry_t& entry : entries)
        next[size_t(bucket_of(entry))]++;
    uint32_t start = 0;
    for (int bucket = LAST_BUCKET; bucket >= 0; bucket--)
        start += std::exchange(next[size_t(bucket)], start);
    for (const meshqueue_entry_t& entry : entries)
        queue.sorted[next[size_t(bucket_of(entry))]++] = entry;
    return queue.sorted.first(queue.count);
}

class batcher_t {
public:
    void add(const meshqueue_entry_t& entry)
    {
        if (count == numbers.size() || entry.drawer != drawer)
            flush();
        drawer = entry.drawer;
        numbers[count++] = entry.number;
    }

    void flush()
    {
        if (count > 0)
            drawer.callback(drawer.entity, drawer.light, {numbers.data(), std::exchange(count, 0)});
    }

private:
    drawer_t drawer{};
    std::array<int, MESHQUEUE_MAX_BATCH> numbers;
    size_t count = 0;
};

} // namespace

void R_MeshQueue_BeginScene()
{
    queue.count = 0;
    queue.view_distance = Dot(r_refresh.view.origin, r_refresh.view.forward);
    queue.max_distance = 0;
}

void R_MeshQueue_AddTransparent(const vec3_t& center, meshqueue_callback_t callback, const render_entity_t* entity,
                                int number, const rtlight_t* light)
{
    if (queue.count == queue.entries.size())
        Grow();
    const float distance = Dot(center, r_refresh.view.forward) - queue.view_distance;
    queue.entries[queue.count++] = {{callback, entity, light}, number, distance};
    // One piece at no finite depth would squeeze all others into the nearest unit.
    if (std::isfinite(distance))
        queue.max_distance = std::max(queue.max_distance, distance);
}

void R_MeshQueue_RenderTransparent()
{
    if (queue.count == 0)
        return;

    batcher_t batcher;
    for (const meshqueue_entry_t& entry : SortFarToNear())
        batcher.add(entry);
    batcher.flush();
    queue.count = 0;
}
