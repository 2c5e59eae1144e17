// The client predicts with its own traces: against the same world, doors and players they must stop where the
// server's do.
#include "client/client.h"
#include "client/collision.h"
#include "client/world/update.h"
#include "core/scope.h"
#include "models/collision/operations.h"
#include "server/physics/world.h"
#include "server/physics/yard.h"
#include "support/random_points.h"

#include <map>

namespace {

constexpr int PLAYER_MASK = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY | SUPERCONTENTS_PLAYERCLIP;
constexpr int MONSTER_MASK = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY | SUPERCONTENTS_MONSTERCLIP;
constexpr int MISSILE_MASK = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY | SUPERCONTENTS_CORPSE;

constexpr int DOOR_MODEL = 2;

class ClientAndServerTraces : public yard_t {
protected:
    ClientAndServerTraces() { pool = Mem_AllocPool("trace agreement test"); }
    ~ClientAndServerTraces() override
    {
        cl = {};
        Mem_FreePool(pool);
    }

    // The client as the server's last message left it: the world, a turned door drawn at its scale, and another player.
    void mirror(const sv_edict_t& door, const sv_edict_t& player)
    {
        cl = {};
        cl.entities.grow_to_hold(15, pool);
        cl.num_entities = 16;
        cl.world_model = sv.worldmodel;
        cl.brushmodel_entities = pool_vector_t<int>(pool_allocator_t<int>(pool));

        // Placed by the client's own update, from what the server would send of it.
        client_entity_t& entity = cl.entities[door->number];
        entity.current_state.active = ACTIVE_NETWORK;
        entity.current_state.modelindex = DOOR_MODEL;
        entity.current_state.scale = SaturateToInt<uint8_t>(door.scale() * 16);
        entity.new_origin = door.origin();
        entity.new_angles = door.angles();
        cl.model_precache[DOOR_MODEL] = sv.models[DOOR_MODEL];
        CL_UpdateNetworkEntity(entity, 1, false);
        cl.entities_in_use[door->number] = true;
        cl.brushmodel_entities.push_back(door->number);

        scores[player->number - 1].name = "other";
        cl.scores = scores;
        cl.maxclients = 2;
        cl.player_entity = 2;
        cl.player_stand_box = PLAYER_BOX;
        cl.entities_in_use[player->number] = true;
        cl.entities[player->number].current_state.active = ACTIVE_NETWORK;
        cl.entities[player->number].render.matrix = Matrix4x4_CreateTranslate(player.origin());
    }

    mem_pool_t* pool;
    scoreboard_t scores[2];
};

// What the client program's traces ask for by kind of move: players are monsters to MOVE_NOMONSTERS.
unsigned NetworkHits(int type)
{
    if (type == MOVE_WORLDONLY)
        return 0;
    return CLHIT_BRUSH_MODELS | (type == MOVE_NOMONSTERS ? 0u : CLHIT_PLAYERS);
}

// The server names what a move starts inside, the client only what it meets on the way.
int EntityMet(const trace_t& trace, int network_entity)
{
    if (network_entity)
        return network_entity;
    return trace.fraction < 1 ? 0 : TRACE_NO_ENTITY;
}

// A door's scale is for drawing: the server moves everything past it as if it were 1, and so must the client.
TEST_F(ClientAndServerTraces, EveryKindOfMoveStopsAlike)
{
    const scoped_value_t<int> restore(mod_collision_bih.integer, 1);
    for (const auto& [format, door_scale] : {std::pair{map_format_t::z1bsp, 1.0f},
                                             {map_format_t::z3bsp, 1.0f},
                                             {map_format_t::z1bsp, 0.5f},
                                             {map_format_t::z3bsp, 2.0f},
                                             // Too small for the sixteenths it is sent in: it arrives as 0.
                                             {map_format_t::z1bsp, 0.05f}}) {
        start("", format);
        const sv_edict_t door = spawn_slab({0, 300, 100});
        door.angles() = {0, 30, 0};
        door.scale() = door_scale;
        SV_LinkEdict(door);
        const sv_edict_t player = join({-200, 0, 0}).edict();
        SV_LinkEdict(player);
        mirror(door, player);

        const box_t yard{{-600, -600, 2}, {600, 600, 400}};
        random_points_t random;
        std::map<int, int> stopped_by;
        for (int i = 0; i < 12000; i++) {
            mod_collision_bih.integer = i & 1;
            const vec3_t start = random.in(yard), end = i % 3 == 0 ? start : random.in(yard);
            const box_t box = i & 2 ? PLAYER_BOX : box_t{};
            const int type = (i / 4) % 4;
            const int mask = std::array{PLAYER_MASK, MONSTER_MASK, MISSILE_MASK}[(i / 16) % 3];
            SCOPED_TRACE(testing::Message() << "format " << int(format) << " door scale " << door_scale << " move " << i
                                            << " type " << type << " mask " << mask << " hierarchy " << (i & 1));

            const trace_t server = SV_Trace({start, end, box, type, nullptr, mask});
            const client_trace_t client =
                CL_Trace({.start = start, .end = end, .box = box, .type = type, .mask = mask}, NetworkHits(type));
            ASSERT_EQ(client.fraction, server.fraction);
            ASSERT_EQ(client.endpos, server.endpos);
            ASSERT_EQ(client.plane.normal, server.plane.normal);
            ASSERT_EQ(client.plane.dist, server.plane.dist);
            ASSERT_EQ(client.hitcontents, server.hitcontents);
            ASSERT_EQ(client.startcontents, server.startcontents);
            ASSERT_EQ(client.startsolid, server.startsolid);
            ASSERT_EQ(client.allsolid, server.allsolid);
            stopped_by[server.fraction < 1 ? server.ent : TRACE_NO_ENTITY]++;
            if (!server.startsolid) {
                ASSERT_EQ(EntityMet(client, client.network_entity), server.ent);
            }
        }
        for (const int met : {0, door->number, player->number})
            EXPECT_GT(stopped_by[met], 20)
                << "format " << int(format) << " door scale " << door_scale << " entity " << met;
    }
}

// Prediction asks whether the player stands inside a door that is moving into him.
TEST_F(ClientAndServerTraces, AScaledDoorHoldsThePlayerOnlyWhereTheServerHasIt)
{
    start("", map_format_t::z1bsp);
    const sv_edict_t door = spawn_slab({0, 300, 100});
    door.angles() = {0, 30, 0};
    door.scale() = 2;
    SV_LinkEdict(door);
    const sv_edict_t player = join({-200, 0, 0}).edict();
    mirror(door, player);

    // The slab is 128 across and 16 deep about its origin: it is drawn twice that size, but met at its own.
    const matrix4x4_t placed = Matrix4x4_CreateFromOriginAnglesScale(door.origin(), door.angles(), 1);
    const box_t small = box_t::around({}, 1);
    const vec3_t in_both = Matrix4x4_Transform(placed, {32, 0, -8});
    const vec3_t only_drawn = Matrix4x4_Transform(placed, {96, 0, -8});
    EXPECT_TRUE(CL_BoxInBrushEntity(door->number, in_both, small, PLAYER_MASK));
    EXPECT_FALSE(CL_BoxInBrushEntity(door->number, only_drawn, small, PLAYER_MASK));
    EXPECT_EQ(SV_Trace({only_drawn, only_drawn, small, MOVE_NORMAL, nullptr, PLAYER_MASK}).startsolid, false);
}

} // namespace
