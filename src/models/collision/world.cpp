#include "models/collision/world.h"

#include "core/console.h"
#include "core/host_state.h"
#include "models/collision/trace.h"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace {

cvar_t sv_areagrid_mingridsize{CVAR_NOTIFY, "sv_areagrid_mingridsize", "128",
                               "narrowest column of the area grid, in units"};

constexpr int GRID_SIZE = 128;
constexpr int LINKS_PER_ENTITY = std::extent_v<decltype(world_entity_t::lists)>;
constexpr int MAX_ENTITY_NUMBER = 1 << 20;

// One list for each column, and one, walked by every query, for entities that are too large or leave the grid.
constexpr int OUTSIDE_LIST = GRID_SIZE * GRID_SIZE;
constexpr int LIST_COUNT = OUTSIDE_LIST + 1;

// Room for this many entries before the first link allocates; lists move on as they grow, so some of it is lost.
constexpr size_t FIRST_ENTRIES = 4096;
constexpr int FIRST_LIST_CAPACITY = 4;

// A list closes its holes once they are more than this share of it: every query walks them, and a crowd that moves
// each tick is traced through as often as it is relinked.
constexpr int HOLES_CLOSED_AT = 16; // a sixteenth

// Both ends are included. Whatever lies off the grid is at -1 or GRID_SIZE.
struct columns_t {
    int min_x, min_y, max_x, max_y;

    bool fit_an_entity() const
    {
        return min_x >= 0 && min_y >= 0 && max_x < GRID_SIZE && max_y < GRID_SIZE &&
               (max_x - min_x + 1) * (max_y - min_y + 1) <= LINKS_PER_ENTITY;
    }

    template <typename Visit>
    void for_each_list(Visit visit) const
    {
        for (int y = std::max(min_y, 0); y <= std::min(max_y, GRID_SIZE - 1); y++)
            for (int x = std::max(min_x, 0); x <= std::min(max_x, GRID_SIZE - 1); x++)
                visit(y * GRID_SIZE + x, x, y);
    }
};

columns_t ColumnsOf(const world_t& world, const box_t& box)
{
    const auto column = [](float position) {
        return position >= 0 ? static_cast<int>(std::min<float>(position, GRID_SIZE)) : -1;
    };
    const vec3_t low = (box.mins + world.bias) * world.scale, high = (box.maxs + world.bias) * world.scale;
    return {column(low.x), column(low.y), column(high.x), column(high.y)};
}

// As box_t::overlaps, with every comparison made.
bool Touches(const box_t& a, const box_t& b)
{
    return (a.mins.x <= b.maxs.x) & (a.maxs.x >= b.mins.x) & (a.mins.y <= b.maxs.y) & (a.maxs.y >= b.mins.y) &
           (a.mins.z <= b.maxs.z) & (a.maxs.z >= b.mins.z);
}

std::span<world_entry_t> EntriesOf(world_t& world, const world_list_t& list)
{
    return std::span(world.entries).subspan(list.start, list.count);
}

// A list's run when it is laid out afresh: its entries, rounded up to a power of two.
int RoomFor(int count)
{
    return count ? std::max(FIRST_LIST_CAPACITY, static_cast<int>(std::bit_ceil<unsigned>(count))) : 0;
}

// Lays every list out afresh in the spare entries, with room to grow at the end, and swaps the two: the runs
// that grown lists left behind are given back without allocating, unless the lists themselves have grown.
void World_PackLists(world_t& world, int grown, int grown_capacity)
{
    const auto capacity_of = [&](int number) {
        return number == grown ? grown_capacity : RoomFor(world.lists[number].count);
    };
    size_t total = 0;
    for (int number = 0; number < LIST_COUNT; number++)
        total += capacity_of(number);

    pool_vector_t<world_entry_t>& packed = world.spare_entries;
    packed.clear();
    packed.reserve(std::bit_ceil(std::max(2 * total, FIRST_ENTRIES)));
    for (int number = 0; number < LIST_COUNT; number++) {
        world_list_t& list = world.lists[number];
        const int start = static_cast<int>(packed.size());
        packed.insert(packed.end(), world.entries.begin() + list.start,
                      world.entries.begin() + list.start + list.count);
        packed.resize(start + capacity_of(number));
        list.start = start;
        list.capacity = capacity_of(number);
    }
    std::swap(world.entries, world.spare_entries);
}

// Moves the list to a run twice as long at the end of the entries.
void World_GrowList(world_t& world, int number)
{
    world_list_t& list = world.lists[number];
    const int capacity = std::max(2 * list.capacity, FIRST_LIST_CAPACITY);
    if (world.entries.size() + capacity > world.entries.capacity()) {
        World_PackLists(world, number, capacity);
        return;
    }
    const int start = static_cast<int>(world.entries.size());
    world.entries.resize(world.entries.size() + capacity);
    std::copy_n(world.entries.begin() + list.start, list.count, world.entries.begin() + start);
    list.start = start;
    list.capacity = capacity;
}

// Returns where in the list the entry went.
int World_AppendEntry(world_t& world, int list_number, const world_entry_t& entry)
{
    world_list_t& list = world.lists[list_number];
    if (list.count == list.capacity)
        World_GrowList(world, list_number);
    world.entries[list.start + list.count] = entry;
    return list.count++;
}

// Moves the entries down over the holes, keeping their order, and tells each entity where its entry is now.
void World_CloseHoles(world_t& world, int list_number)
{
    world_list_t& list = world.lists[list_number];
    const std::span<world_entry_t> entries = EntriesOf(world, list);
    int kept = 0;
    for (const world_entry_t& entry : entries) {
        if (entry.first_x == WORLD_HOLE)
            continue;
        world_entity_t& record = world.entities[entry.entity];
        const auto link = std::find(record.lists, record.lists + record.link_count, list_number);
        record.positions[link - record.lists] = kept;
        entries[kept++] = entry;
    }
    list.count = kept;
    list.holes = 0;
}

// Keeps the order of the others.
void World_RemoveEntry(world_t& world, int list_number, int position)
{
    world_list_t& list = world.lists[list_number];
    const std::span<world_entry_t> entries = EntriesOf(world, list);
    if (position == list.count - 1) {
        list.count--;
        while (list.count > 0 && entries[list.count - 1].first_x == WORLD_HOLE) {
            list.count--;
            list.holes--;
        }
        return;
    }
    entries[position].first_x = entries[position].first_y = WORLD_HOLE;
    if (++list.holes * HOLES_CLOSED_AT > list.count)
        World_CloseHoles(world, list_number);
}

void World_ClearLists(world_t& world)
{
    world.lists.assign(LIST_COUNT, {});
    world.entries.clear();
    world.entries.reserve(FIRST_ENTRIES);
}

} // namespace

void World_Init()
{
    Collision_Init();
    Cvar_RegisterVariable(sv_areagrid_mingridsize);
}

void World_SetSize(world_t& world, std::string_view filename, const box_t& bounds)
{
    world.filename = filename;
    world.bounds = bounds;

    const vec3_t size = Max(bounds.size(), vec3_t::all(std::max(sv_areagrid_mingridsize.value * GRID_SIZE, 1.0f)));
    const box_t grid{(bounds.mins + bounds.maxs - size) * 0.5f, (bounds.mins + bounds.maxs + size) * 0.5f};
    world.bias = -grid.mins;
    world.scale = {GRID_SIZE / size.x, GRID_SIZE / size.y, GRID_SIZE / size.z};

    world.entities.clear();
    World_ClearLists(world);

    if (developer_extra)
        Con_DevPrintf(
            "areagrid settings: divisions %ix%ix1 : box %f %f %f : %f %f %f size %f %f %f grid %f %f %f (mingrid %f)\n",
            GRID_SIZE, GRID_SIZE, grid.mins.x, grid.mins.y, grid.mins.z, grid.maxs.x, grid.maxs.y, grid.maxs.z, size.x,
            size.y, size.z, size.x / GRID_SIZE, size.y / GRID_SIZE, size.z / GRID_SIZE, sv_areagrid_mingridsize.value);
}

void World_LinkEdict(world_t& world, int entity, const box_t& box)
{
    if (entity == 0 || world.lists.empty())
        return;
    if (entity < 0 || entity > MAX_ENTITY_NUMBER) {
        Con_Printf("World_LinkEdict_AreaGrid: invalid edict %i\n", entity);
        return;
    }

    World_UnlinkEdict(world, entity);
    if (!IsValidIndex(entity, world.entities))
        world.entities.resize(entity + 1);

    world_entity_t& record = world.entities[entity];
    record.box = box;
    const columns_t columns = ColumnsOf(world, box);
    world_entry_t entry{box, entity, -1, -1};
    if (columns.fit_an_entity()) {
        columns.for_each_list([&](int list, int, int) { record.lists[record.link_count++] = list; });
        entry.first_x = static_cast<int16_t>(columns.min_x);
        entry.first_y = static_cast<int16_t>(columns.min_y);
    } else {
        record.lists[record.link_count++] = OUTSIDE_LIST;
    }
    for (int link = 0; link < record.link_count; link++)
        record.positions[link] = World_AppendEntry(world, record.lists[link], entry);
}

void World_UnlinkEdict(world_t& world, int entity)
{
    if (!IsValidIndex(entity, world.entities))
        return;
    world_entity_t& record = world.entities[entity];
    for (int link = 0; link < record.link_count; link++)
        World_RemoveEntry(world, record.lists[link], record.positions[link]);
    record.link_count = 0;
}

void World_UnlinkAll(world_t& world)
{
    for (world_entity_t& record : world.entities)
        record.link_count = 0;
    if (!world.lists.empty())
        World_ClearLists(world);
}

box_t World_EntityBox(const world_t& world, int entity)
{
    return IsValidIndex(entity, world.entities) ? world.entities[entity].box : box_t{};
}

// Each entity is listed once: where the query walks several of its columns, it is taken from the first it walks.
size_t World_EntitiesInBox(world_t& world, const box_t& box, std::span<int> list)
{
    world.stats.calls++;
    if (world.lists.empty())
        return 0;

    const columns_t columns = ColumnsOf(world, box);
    const int low_x = std::max(columns.min_x, 0), low_y = std::max(columns.min_y, 0);
    size_t count = 0;
    int64_t lists = 0, seen = 0; // kept apart from the world, which the list's stores could reach
    const auto gather = [&](int list_number, int x, int y) {
        lists++;
        const int from_x = x < 0 ? -1 : low_x, from_y = y < 0 ? -1 : low_y;
        // Without branches on the boxes, which would go either way: the next number is written in any case, and
        // counted only when it overlaps.
        for (const world_entry_t& entry : EntriesOf(world, world.lists[list_number])) {
            const int first =
                int{x == std::max<int>(entry.first_x, from_x)} & int{y == std::max<int>(entry.first_y, from_y)};
            seen += first;
            if (count < list.size())
                list[count] = entry.entity;
            count += first & int{Touches(entry.box, box)};
        }
    };
    gather(OUTSIDE_LIST, -1, -1);
    columns.for_each_list(gather);
    world.stats.nodes += lists;
    world.stats.entities += seen;
    return count;
}

void World_PrintAreaStats(world_t& world, const char* world_name)
{
    const auto stats = std::exchange(world.stats, {});
    const double calls = static_cast<double>(std::max<int64_t>(stats.calls, 1));
    Con_Printf("%s areagrid check stats: %lld calls %lld nodes (%f per call) %lld entities (%f per call)\n", world_name,
               static_cast<long long>(stats.calls), static_cast<long long>(stats.nodes), stats.nodes / calls,
               static_cast<long long>(stats.entities), stats.entities / calls);
}
