// The area grid of a collision world: which entities have a box that touches a given box.
// Entities are known by number only. A world is used by one thread at a time.
#pragma once

#include "core/math/vector.h"
#include "core/memory.h"
#include "core/text/string.h"

// An entity's place in one list of the grid. The box is a copy, so that a query reads one array from end to end.
struct world_entry_t {
    box_t box;
    int entity;
    // The entity's lowest column on each axis, -1 in the outside list. A query that walks several of the entity's
    // columns takes it from the first of them, the lowest of those on both axes. A hole that an entity left has
    // both at WORLD_HOLE, which no query takes.
    int16_t first_x, first_y;
};
inline constexpr int16_t WORLD_HOLE = INT16_MAX;

// A list of entries in linking order: a run of world_t::entries, holes included. An entity that leaves the list
// leaves a hole, so that unlinking costs the same however long the list; the list closes its holes when they are a
// sixteenth of it.
struct world_list_t {
    int start = 0, count = 0, capacity = 0;
    int holes = 0;
};

struct world_entity_t {
    box_t box{}; // as last linked
    int link_count = 0;
    int lists[16]{};     // the lists it is in
    int positions[16]{}; // and where in each, counted from the list's start
};

struct world_t {
    fixed_string_t<128> filename; // of the world model
    box_t bounds{};

    // The rest is the grid's own.
    vec3_t bias{}, scale{};                     // take a point to its column
    pool_vector_t<world_list_t> lists;          // one for each column, then the one for the rest
    pool_vector_t<world_entry_t> entries;       // a list that outgrows its run moves to a larger one at the end
    pool_vector_t<world_entry_t> spare_entries; // where the lists are laid out afresh when the entries are full
    pool_vector_t<world_entity_t> entities;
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
