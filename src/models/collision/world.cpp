#include "models/collision/world.h"

#include "core/console.h"
#include "core/host_state.h"
#include "models/collision/trace.h"

#include <algorithm>

namespace {

cvar_t sv_areagrid_mingridsize{CVAR_NOTIFY, "sv_areagrid_mingridsize", "128",
                               "narrowest column of the area grid, in units"};

constexpr int GRID_SIZE = 128;
constexpr int LINKS_PER_ENTITY = 16;
constexpr int MAX_ENTITY_NUMBER = 1 << 20;

// One list for each column, and one, walked by every query, for entities that are too large or leave the grid.
constexpr int OUTSIDE_LIST = GRID_SIZE * GRID_SIZE;
constexpr int LIST_COUNT = OUTSIDE_LIST + 1;

int FirstLinkOf(int entity)
{
    return LIST_COUNT + entity * LINKS_PER_ENTITY;
}

int EntityOf(int link)
{
    return (link - LIST_COUNT) / LINKS_PER_ENTITY;
}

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
                visit(y * GRID_SIZE + x);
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

void World_InsertLinkBefore(std::span<link_t> links, int link, int before)
{
    links[link] = {links[before].previous, before};
    links[links[link].previous].next = link;
    links[before].previous = link;
}

void World_UnlinkNode(std::span<link_t> links, int link)
{
    links[links[link].previous].next = links[link].next;
    links[links[link].next].previous = links[link].previous;
}

unsigned NextQueryStamp(world_t& world)
{
    if (++world.querystamp == 0) {
        for (world_entity_t& entity : world.entities)
            entity.querystamp = 0;
        world.querystamp = 1;
    }
    return world.querystamp;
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
    world.links.resize(LIST_COUNT);
    for (int head = 0; head < LIST_COUNT; head++)
        world.links[head] = {head, head};

    if (developer_extra)
        Con_DevPrintf(
            "areagrid settings: divisions %ix%ix1 : box %f %f %f : %f %f %f size %f %f %f grid %f %f %f (mingrid %f)\n",
            GRID_SIZE, GRID_SIZE, grid.mins.x, grid.mins.y, grid.mins.z, grid.maxs.x, grid.maxs.y, grid.maxs.z, size.x,
            size.y, size.z, size.x / GRID_SIZE, size.y / GRID_SIZE, size.z / GRID_SIZE, sv_areagrid_mingridsize.value);
}

void World_LinkEdict(world_t& world, int entity, const box_t& box)
{
    if (entity == 0 || world.links.empty())
        return;
    if (entity < 0 || entity > MAX_ENTITY_NUMBER) {
        Con_Printf("World_LinkEdict_AreaGrid: invalid edict %i\n", entity);
        return;
    }

    World_UnlinkEdict(world, entity);
    if (!IsValidIndex(entity, world.entities)) {
        world.entities.resize(entity + 1);
        world.links.resize(FirstLinkOf(entity + 1));
    }

    world_entity_t& record = world.entities[entity];
    record.box = box;
    const auto append = [&](int list) {
        World_InsertLinkBefore(world.links, FirstLinkOf(entity) + record.link_count++, list);
    };
    const columns_t columns = ColumnsOf(world, box);
    if (columns.fit_an_entity())
        columns.for_each_list(append);
    else
        append(OUTSIDE_LIST);
}

void World_UnlinkEdict(world_t& world, int entity)
{
    if (!IsValidIndex(entity, world.entities))
        return;
    for (int& count = world.entities[entity].link_count; count > 0; count--)
        World_UnlinkNode(world.links, FirstLinkOf(entity) + count - 1);
}

void World_UnlinkAll(world_t& world)
{
    for (int entity = 0; entity < std::ssize(world.entities); entity++)
        World_UnlinkEdict(world, entity);
}

box_t World_EntityBox(const world_t& world, int entity)
{
    return IsValidIndex(entity, world.entities) ? world.entities[entity].box : box_t{};
}

size_t World_EntitiesInBox(world_t& world, const box_t& box, std::span<int> list)
{
    world.stats.calls++;
    if (world.links.empty())
        return 0;

    const unsigned stamp = NextQueryStamp(world);
    size_t count = 0;
    const auto gather = [&](int head) {
        world.stats.nodes++;
        for (int link = world.links[head].next; link != head; link = world.links[link].next) {
            world_entity_t& entity = world.entities[EntityOf(link)];
            if (std::exchange(entity.querystamp, stamp) == stamp)
                continue;
            world.stats.entities++;
            if (!entity.box.overlaps(box))
                continue;
            if (count < list.size())
                list[count] = EntityOf(link);
            count++;
        }
    };
    gather(OUTSIDE_LIST);
    ColumnsOf(world, box).for_each_list(gather);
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
