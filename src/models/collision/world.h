// The area grid of a collision world: which entities have a box that touches a given box.
// Entities are known by number only. A world is used by one thread at a time.
#pragma once

#include "core/math/vector.h"
#include "core/memory.h"
#include "core/text/string.h"

// A node of a circular list, by index into world_t::links.
struct link_t {
    int previous, next;
};

struct world_entity_t {
    box_t box{}; // as last linked
    int link_count = 0;
    unsigned querystamp = 0; // of the last query that saw it
};

struct world_t {
    fixed_string_t<128> filename; // of the world model
    box_t bounds{};

    // The rest is the grid's own.
    vec3_t bias{}, scale{};      // take a point to its column
    pool_vector_t<link_t> links; // the heads of all lists, then each entity's nodes
    pool_vector_t<world_entity_t> entities;
    unsigned querystamp = 0;
    struct {
        int64_t calls = 0, nodes = 0, entities = 0;
    } stats;
};

// Registers the collision variables and sv_areagrid_mingridsize.
void World_Init();

// Makes an empty grid around the bounds. Until then nothing is linked and nothing found.
void World_SetSize(world_t& world, std::string_view filename, const box_t& bounds);

// Replaces the entity's links. Entity 0, the world itself, is never linked.
void World_LinkEdict(world_t& world, int entity, const box_t& box);
// The grid cannot tell that an entity has been freed: unlink it.
void World_UnlinkEdict(world_t& world, int entity);
void World_UnlinkAll(world_t& world);

// The box that the entity was last linked with; zero if it never was.
box_t World_EntityBox(const world_t& world, int entity);

// Lists the entities whose boxes overlap or touch `box`, each once. The count may exceed the list's size.
size_t World_EntitiesInBox(world_t& world, const box_t& box, std::span<int> list);

// Prints the statistics and resets them.
void World_PrintAreaStats(world_t& world, const char* world_name);
