#include "progs/csprogs_fixture.h"

using testing::HasSubstr;

namespace {

// A floor of the program's own under the origin: a solid box 64 units wide whose top is at z 0.
constexpr const char* FLOOR = R"(
    var ground, crate: entity;
    fn MakeFloor()
    {
        ground = spawn();
        ground.solid = SOLID_BBOX;
        setorigin(ground, [0, 0, -8]);
        setsize(ground, [-32, -32, -8], [32, 32, 8]);
        crate = spawn();
        crate.solid = SOLID_BBOX;
        setorigin(crate, [0, 0, 100]);
        setsize(crate, [-4, -4, 0], [4, 4, 8]);
    }
)";

class ClientWorldTest : public ClientProgramTest {
protected:
    int Entity(const char* name) { return Global<prvm_entity_t>(name).number; }
};

TEST_F(ClientWorldTest, DropToFloorStandsOnTheEntityThatItHits)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var dropped, far_drop: float;
        fn Drop()
        {
            MakeFloor();
            self = crate;
            dropped = droptofloor();
            setorigin(crate, [1000, 0, 100]);
            far_drop = droptofloor();
        }
    )"),
              "");
    Run("Drop");
    EXPECT_EQ(Global("dropped"), 1);
    EXPECT_EQ(Global("far_drop"), 0);
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const prvm_edict_t& crate = prog->edicts[Entity("crate")];
    EXPECT_EQ(crate[cl_field.origin], (vec3_t{1000, 0, 100})) << "nothing below: left where it was";
    EXPECT_TRUE(SaturateToInt(crate[cl_field.flags]) & 512);
    EXPECT_EQ(crate[prog->field.groundentity].number, Entity("ground"));
}

TEST_F(ClientWorldTest, WalkingNeedsGroundOrFlightAndFindRadiusChainsFromTheTop)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var walked, flown: float;
        var flown_to: vector;
        var found: entity;
        fn Walk()
        {
            MakeFloor();
            self = crate;
            walked = walkmove(0, 8);
            crate.flags = FL_FLY;
            crate.enemy = ground;
            flown = walkmove(0, 8);
            flown_to = crate.origin;
            setorigin(crate, [0, 0, 0]);
            found = findradius([0, 0, 0], 20);
        }
    )"),
              "");
    EXPECT_EQ(Run("Walk"), "");
    EXPECT_EQ(Global("walked"), 0) << "neither on ground, flying nor swimming";
    // A flier far above its enemy also sinks a little.
    EXPECT_EQ(Global("flown"), 1);
    EXPECT_EQ(Global<vec3_t>("flown_to"), (vec3_t{8, 0, 92}));
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    // Both are within reach; the higher number leads, and the chain ends at the world.
    EXPECT_EQ(Entity("found"), Entity("crate"));
    EXPECT_EQ(prog->edicts[Entity("crate")][prog->field.chain].number, Entity("ground"));
    EXPECT_EQ(prog->edicts[Entity("ground")][prog->field.chain].number, 0);
}

TEST_F(ClientWorldTest, RefusedUsesOfEntitiesAndModels)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        fn WorldOrigin() { setorigin(world, [1, 2, 3]); }
        fn Unknown() { MakeFloor(); setmodel(crate, "progs/none.mdl"); }
        fn Style() { lightstyle(3, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"); }
        fn BadStyle() { lightstyle(256, "a"); }
        fn Backwards() { setsize(spawn(), [1, 1, 1], [0, 0, 0]); }
    )"),
              "");
    const struct {
        const char* function;
        const char* message;
    } cases[] = {
        {"WorldOrigin", "setorigin: can not modify world entity"},
        {"Unknown", "setmodel: model 'progs/none.mdl' not precached"},
        {"BadStyle", "VM_CL_lightstyle >= MAX_LIGHTSTYLES"},
        {"Style", ""},
    };
    for (const auto& c : cases)
        EXPECT_THAT(Run(c.function), HasSubstr(c.message)) << c.function;
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        EXPECT_EQ(prog->edicts[Entity("crate")][cl_field.maxs], (vec3_t{})) << "an unknown model leaves no box";
        EXPECT_EQ(prog->world()[cl_field.origin], (vec3_t{}));
    }
    EXPECT_EQ(cl.lightstyle[3].size(), 63u);

    EXPECT_THAT(Run("Backwards"), HasSubstr("SetMinMaxSize: backwards mins/maxs"));
    EXPECT_FALSE(CL_VM_Loaded()) << "a program error unloads the program";
}

} // namespace
