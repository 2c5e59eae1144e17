// The sample game's levels, played by movement commands.
#include "core/math/angles.h"
#include "server/physics/world.h"
#include "server/program.h"
#include "yard.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr double TICK = 1 / 72.0;

// The game's own bots would take the controls.
constexpr const char* NO_BOTS = "field is_waypoint: float; fn info_waypoint() {} fn RunBot() {}";

class Playthrough : public yard_t {
protected:
    void enter(const std::string& map)
    {
        game.write("maps/" + map + ".bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/" + map + ".bsp")));
        std::srand(1);
        start_level(map, {{"server/bots.zc", NO_BOTS}, {"game.zc", "include \"server/progs.zc\";"}});
        client = &sv_static.clients[0];
        SV_ConnectClient(*client, nullptr);
        SV_PutClientInGame(*client);
        player = client->edict();
        player.hitpoints() = FULL_HEALTH;
        player.shellcount() = 500;
    }

    sv_edict_t monster_in_sight() const
    {
        for (const sv_edict_t ent : prog->edicts_from(1))
            if (ent.has_flag(FL_MONSTER) && ent.hitpoints() > 0 && Distance(ent.origin(), player.origin()) < 150 &&
                SV_LineTrace(player.eye(), ent.center(), MOVE_NORMAL, player, VM_HitContentsMask(nullptr)).ent ==
                    ent.number())
                return ent;
        return {};
    }

    // Heads for the place, keeping its head above water and shooting the monsters that come near.
    void play_tick(float x, float y)
    {
        const sv_edict_t monster = monster_in_sight();
        const vec3_t way =
            monster ? monster.center() - player.eye() : vec3_t{x - player.origin().x, y - player.origin().y, 0};
        client->cmd = {.view_angles = Math_AnglesFromVectors(way),
                       .forward_speed = monster ? 0 : std::min(320.0f, 100 + 4 * Length(way)),
                       .buttons = (monster ? BUTTON_ATTACK : 0) | (player.immersionlevel() >= 2 ? BUTTON_JUMP : 0),
                       .receive_time = sv.time};
        player.activeweapon() = 1;
        log += tick(1, TICK);
        deepest = std::max(deepest, player.immersionlevel());
    }

    // Makes for the place until that is so.
    testing::AssertionResult press_on(float x, float y, function_ref_t<bool()> done)
    {
        for (const double deadline = sv.time + 20; !done(); play_tick(x, y))
            if (sv.time > deadline)
                return testing::AssertionFailure() << "stuck at " << testing::PrintToString(player.origin())
                                                   << " on the way to " << x << ' ' << y << '\n'
                                                   << log;
        return testing::AssertionSuccess();
    }

    testing::AssertionResult walk(std::initializer_list<vec2_t> route)
    {
        for (const vec2_t place : route) {
            const auto arrived = [&] {
                return std::hypot(place.x - player.origin().x, place.y - player.origin().y) < 12;
            };
            if (testing::AssertionResult result = press_on(place.x, place.y, arrived); !result)
                return result;
        }
        return testing::AssertionSuccess();
    }

    static constexpr float FULL_HEALTH = 5000;
    sv_client_t* client = nullptr;
    sv_edict_t player;
    float deepest = 0;
    std::string log;
};

TEST_F(Playthrough, TheKeepCanBeCrossedFromTheYardToTheExit)
{
    enter("start");

    // Up the steps and through the door that opens by itself. The one at the far end stays shut.
    ASSERT_TRUE(walk({{180, 0}, {560, 0}, {1340, 0}}));
    EXPECT_FALSE(press_on(1500, 0, [&] { return player.origin().x > 1390; }));

    // Down to the cistern, over the bridge with the mortar, to the button.
    ASSERT_TRUE(walk({{1008, 0}, {1008, -1056}, {1008, -1318}}));
    EXPECT_TRUE(SaturateToInt(player.itembits()) & 32);

    // Through the water, and out over the bank.
    ASSERT_TRUE(walk({{940, -1290}, {930, -1205}, {660, -1205}, {570, -1205}}));
    EXPECT_GE(deepest, 2);

    // Under the grate and up in the lift.
    ASSERT_TRUE(walk({{550, -1056}}));
    ASSERT_TRUE(press_on(360, -1056, [&] { return player.origin().z > 87; }));

    // The key, the teleporter, the sealed door and the exit.
    ASSERT_TRUE(walk({{-224, -1056}}));
    ASSERT_TRUE(press_on(-390, -1056, [&] { return player.origin().x > 900; }));
    ASSERT_TRUE(press_on(1680, 0, [&] { return player.movetype() == MOVETYPE_NONE; }));

    EXPECT_LT(player.hitpoints(), FULL_HEALTH);
    EXPECT_GE(SV_GlobalByName("killed_monsters"), 4);
    EXPECT_THAT(log, Not(HasSubstr("tuck")));
}

TEST_F(Playthrough, TheArenasPadsThrowPlayersOntoTheGallery)
{
    set(nomonsters, 1);
    enter("arena");
    int pads = 0;
    for (const sv_edict_t pad : prog->edicts_from(1)) {
        if (pad.is_free() || PRVM_GetString(pad.classname()) != "trigger_push")
            continue;
        pads++;
        player.origin() = {pad.center().x, pad.center().y, pad.mins().z + 32};
        player.velocity() = {};
        tick(3 * 72, TICK);
        EXPECT_NEAR(player.origin().z, 184, 1);
    }
    EXPECT_EQ(pads, 2);
}

} // namespace
