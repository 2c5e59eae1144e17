#include "progs/csprogs_fixture.h"

#include "client/world/effects.h"
#include "fs/gamedir.h"
#include "lighting/rtlight.h"
#include "models/model.h"
#include "net/protocol/effects.h"
#include "progs/client/entities.h"
#include "render/cvars/shading.h"
#include "render/refresh.h"
#include "writers/archives.h"
#include "writers/models.h"

#include <limits>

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

    // The error of loading the floor's program or of making the floor, if any.
    std::string MakeFloor()
    {
        const std::string error = Load(std::string(FLOOR));
        return error.empty() ? Run("MakeFloor") : error;
    }

    // The floor's crate, given the model in the first slot and made ready to be drawn. The client program is in scope.
    prvm_edict_t& DrawnCrate()
    {
        prvm_edict_t& crate = prog->edicts[Entity("crate")];
        crate[cl_field.modelindex] = -1;
        CL_VM_InitEntity(crate);
        return crate;
    }
};

// A loaded model in the first slot of the program's precache, and a scene to draw into, while it lives.
class drawn_model_t {
public:
    drawn_model_t()
    {
        model.loaded = true;
        cl.cszc_model_precache[0] = &model;
        r_refresh.scene.allocate(cl_static.level_pool, 8, 4);
    }
    ~drawn_model_t()
    {
        r_refresh.scene = {};
        cl.cszc_model_precache[0] = nullptr;
    }
    drawn_model_t(const drawn_model_t&) = delete;
    drawn_model_t& operator=(const drawn_model_t&) = delete;

private:
    model_t model;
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

// The server's entities are no entities of the program's: what stands on another player stands on the world.
TEST_F(ClientWorldTest, DropToFloorOntoAnotherPlayerStandsOnTheWorld)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var dropped: float;
        fn Drop() { MakeFloor(); self = crate; crate.groundentity = crate; dropped = droptofloor(); }
    )"),
              "");
    constexpr int OTHER_PLAYER = 2;
    std::array<scoreboard_t, 2> players;
    players[OTHER_PLAYER - 1].name = "other";
    cl.scores = players;
    cl.maxclients = 2;
    cl.player_entity = 1;
    cl.player_stand_box = {{-16, -16, -24}, {16, 16, 32}};
    cl.entities.grow_to_hold(OTHER_PLAYER, cl_static.level_pool);
    cl.entities_in_use[OTHER_PLAYER] = true;
    cl.entities[OTHER_PLAYER].current_state.active = ACTIVE_NETWORK;
    cl.entities[OTHER_PLAYER].render.matrix = Matrix4x4_CreateTranslate({0, 0, 40});

    EXPECT_EQ(Run("Drop"), "");
    EXPECT_EQ(Global("dropped"), 1);
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        const prvm_edict_t& crate = prog->edicts[Entity("crate")];
        EXPECT_NEAR(crate[cl_field.origin].z, 72, 0.1) << "on the other player's head";
        EXPECT_TRUE(SaturateToInt(crate[cl_field.flags]) & 512);
        EXPECT_EQ(crate[prog->field.groundentity].number, 0);
    }
    cl.entities = {};
    cl.entities_in_use[OTHER_PLAYER] = false;
    cl.scores = {};
    cl.maxclients = 0;
    cl.player_entity = 0;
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
    Mod_Init(); // for the precache of a model that is not there
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var missing = -9;
        var unnamed = -9;
        fn WorldOrigin() { setorigin(world, [1, 2, 3]); }
        fn Missing() { missing = precache_model("progs/none.mdl"); }
        fn Unnamed() { unnamed = precache_model(""); }
        fn Unknown() { MakeFloor(); setmodel(crate, "progs/none.mdl"); }
        fn Style() { lightstyle(3, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"); }
        fn BadStyle() { lightstyle(256, "a"); }
        fn NeverSpawned() { setorigin(ftoe(300), [1, 2, 3]); }
        fn Backwards() { setsize(spawn(), [1, 1, 1], [0, 0, 0]); }
    )"),
              "");
    const struct {
        const char* function;
        const char* message;
    } cases[] = {
        {"WorldOrigin", "setorigin: can not modify world entity"},
        {"Missing", "VM_CL_precache_model: model \"progs/none.mdl\" not found"},
        // Not a broken caller to the model cache, which would end the frame.
        {"Unnamed", "VM_CL_precache_model: model \"\" not found"},
        // Not taken into the program's list by the failed precache either.
        {"Unknown", "setmodel: model 'progs/none.mdl' not precached"},
        {"BadStyle", "VM_CL_lightstyle >= MAX_LIGHTSTYLES"},
        {"NeverSpawned", ""},
        {"Style", ""},
    };
    for (const auto& c : cases)
        EXPECT_THAT(Run(c.function), HasSubstr(c.message)) << c.function;
    EXPECT_EQ(Global("missing"), 0) << "a model that is not there has no number";
    EXPECT_EQ(Global("unnamed"), 0);
    EXPECT_TRUE(CL_VM_Loaded()) << "the machine starts with room for 512 entities, which a program may name";
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        EXPECT_EQ(prog->edicts[Entity("crate")][cl_field.maxs], (vec3_t{})) << "an unknown model leaves no box";
        EXPECT_EQ(prog->world()[cl_field.origin], (vec3_t{}));
    }
    EXPECT_EQ(cl.lightstyle[3].size(), 63u);

    EXPECT_THAT(Run("Backwards"), HasSubstr("SetMinMaxSize: backwards mins/maxs"));
    EXPECT_FALSE(CL_VM_Loaded()) << "a program error unloads the program";
}

// Each name that finds no file leaves a record in the model cache until the level ends: a server's program that made up
// names without end would take ever more of the player's memory, and each look-up ever longer.
TEST_F(ClientWorldTest, ModelsThatAreNotThereAreAskedForOnlySoOften)
{
    Mod_Init();
    ASSERT_EQ(Load(R"(
        fn Many()
        {
            var asked = 0;
            while asked < 5000 { precache_model(strcat("progs/made", ftos(asked), ".mdl")); asked = asked + 1; }
        }
        fn Again() { precache_model("progs/made0.mdl"); }
    )"),
              "");
    const std::string many = Run("Many");
    EXPECT_THAT(many, HasSubstr("VM_CL_precache_model: model \"progs/made4095.mdl\" not found"));
    EXPECT_THAT(many, testing::Not(HasSubstr("progs/made4095.mdl\" not looked for")));
    EXPECT_THAT(many, HasSubstr("VM_CL_precache_model: model \"progs/made4096.mdl\" not looked for: the client program "
                                "has asked for 4096 models that are not there"));
    EXPECT_THAT(Run("Again"), HasSubstr("VM_CL_precache_model: model \"progs/made0.mdl\" not found"));
}

} // namespace

namespace {

TEST_F(ClientWorldTest, EntitiesAreLinkedWithTheirOwnBoxesEvenWithoutABrushModel)
{
    ASSERT_EQ(Load(R"(
        var plain, door: entity;
        fn Link()
        {
            plain = spawn();
            plain.solid = SOLID_BBOX;
            setsize(plain, [-16, -16, -16], [16, 16, 16]);
            setorigin(plain, [0, 0, 0]);
            door = spawn();
            door.solid = SOLID_BSP;
            setsize(door, [-8, -8, -8], [8, 8, 8]);
            setorigin(door, [100, 0, 0]);
        }
    )"),
              "");
    const std::string printed = Run("Link");
    EXPECT_THAT(printed, HasSubstr(COM_Format("edict %i: SOLID_BSP with invalid modelindex!\n", Entity("door"))));

    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const prvm_edict_t& plain = prog->edicts[Entity("plain")];
    EXPECT_EQ(plain[cl_field.absmin], (vec3_t{-16, -16, -16})) << "not widened";
    EXPECT_EQ(plain[cl_field.absmax], (vec3_t{16, 16, 16}));
    const prvm_edict_t& door = prog->edicts[Entity("door")];
    EXPECT_EQ(door[cl_field.absmin], (vec3_t{92, -8, -8}));
    EXPECT_EQ(door[cl_field.absmax], (vec3_t{108, 8, 8}));
}

TEST_F(ClientWorldTest, TracesHitTheProgramsEntitiesAndTossesPutEverythingBack)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        var hit: entity;
        var hit_fraction, toss_fraction: float;
        var toss_end: vector;
        fn Trace()
        {
            MakeFloor();
            traceline([0, 0, 64], [0, 0, -64], MOVE_NORMAL, null);
            hit = trace_ent;
            hit_fraction = trace_fraction;
            crate.velocity = [0, 0, 0];
            crate.avelocity = [0, 90, 0];
            setorigin(crate, [0, 0, 100]);
            tracetoss(crate, null);
            toss_fraction = trace_fraction;
            toss_end = trace_endpos;
        }
    )"),
              "");
    cl.move_vars.gravity = 800;
    EXPECT_EQ(Run("Trace"), "");
    EXPECT_EQ(Entity("hit"), Entity("ground"));
    EXPECT_NEAR(Global("hit_fraction"), 0.5f, 1e-3) << "the top of the ground, halfway down";
    EXPECT_LT(Global("toss_fraction"), 1) << "it lands on the ground";
    EXPECT_NEAR(Global<vec3_t>("toss_end").z, 0, 0.1);

    const prvm_scope_t scope(PRVM_CLIENTPROG);
    const prvm_edict_t& crate = prog->edicts[Entity("crate")];
    EXPECT_EQ(crate[cl_field.origin], (vec3_t{0, 0, 100}));
    EXPECT_EQ(crate[cl_field.angles], (vec3_t{}));
    EXPECT_EQ(crate[cl_field.velocity], (vec3_t{}));
}

// A missile's point trace meets a monster with its grown box only when the monster lies about the point itself.
TEST_F(ClientWorldTest, AMissilePointTraceLooksForMonstersOnlyAboutThePoint)
{
    ASSERT_EQ(Load(R"(
        var beside, near: float;
        fn StartsIn(point: vector) -> float
        {
            traceline(point, point, MOVE_MISSILE, null);
            return trace_startsolid;
        }
        fn Trace()
        {
            var monster = spawn();
            monster.solid = SOLID_SLIDEBOX;
            monster.flags = FL_MONSTER;
            setorigin(monster, [0, 0, 0]);
            setsize(monster, [-16, -16, -16], [16, 16, 16]);
            beside = StartsIn([26, 0, 0]);
            near = StartsIn([16.5, 0, 0]);
        }
    )"),
              "");
    EXPECT_EQ(Run("Trace"), "");
    EXPECT_EQ(Global("beside"), 0) << "10 units off, the monster is not gathered";
    EXPECT_EQ(Global("near"), 1) << "half a unit off, it is, and met by the grown box";
}

TEST_F(ClientWorldTest, SoundsComeFromTheEntityAndCamerasMayLeaveTheViewAlone)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        fn StillCamera(origin: vector, angles: vector) -> vector { return origin; }
        fn Camera() { MakeFloor(); crate.camera_transform = StillCamera; }
    )"),
              "");
    EXPECT_EQ(Run("Camera"), "");
    const int crate = Entity("crate");
    EXPECT_EQ(CL_VM_GetEntitySoundOrigin(CL_PROGRAM_ENTITY_BASE + crate), (vec3_t{0, 0, 100}));

    // A brush model's box is in world space about its origin: its sounds come from the middle of that box.
    for (const bool brush : {false, true}) {
        model_t model;
        model.loaded = true;
        model.is_brush_model = brush;
        model.normal_mins = {-10, -10, 0};
        model.normal_maxs = {30, 10, 40};
        cl.cszc_model_precache[0] = &model;
        prvm_prog_list[PRVM_CLIENTPROG].edicts[crate][cl_field.modelindex] = -1;
        const vec3_t expected = brush ? vec3_t{10, 0, 120} : vec3_t{0, 0, 100};
        EXPECT_EQ(CL_VM_GetEntitySoundOrigin(CL_PROGRAM_ENTITY_BASE + crate), expected);
        prvm_prog_list[PRVM_CLIENTPROG].edicts[crate][cl_field.modelindex] = 0;
        cl.cszc_model_precache[0] = nullptr;
    }

    const matrix4x4_t view = Matrix4x4_CreateFromOriginAnglesScale({10, 20, 30}, {15, 40, 0}, 1);
    matrix4x4_t transformed = view;
    plane_t plane{{0, 0, 1}, 5};
    vec3_t visible{};
    EXPECT_TRUE(CL_VM_TransformView(crate, transformed, plane, visible));
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            EXPECT_NEAR(transformed.m[row][column], view.m[row][column], 1e-4) << row << " " << column;
    EXPECT_NEAR(plane.normal.z, 1, 1e-4);
    EXPECT_NEAR(plane.dist, 5, 1e-3);
    EXPECT_NEAR(visible.x, 10, 1e-4);
    EXPECT_FALSE(CL_VM_TransformView(Entity("ground"), transformed, plane, visible)) << "no camera function";
}

// The renderer runs a camera's function amid drawing the scene: the function may not change that scene, nor draw one
// within it.
TEST_F(ClientWorldTest, ACamerasFunctionLeavesTheSceneBeingDrawnAsItIs)
{
    ASSERT_EQ(Load(std::string(FLOOR) + R"(
        fn Meddle(origin: vector, angles: vector) -> vector
        {
            addentity(crate);
            addentities(1);
            adddynamiclight(origin, 100, [1, 1, 1]);
            clearscene();
            renderscene();
            return origin;
        }
        fn Camera() { MakeFloor(); crate.camera_transform = Meddle; crate.drawmask = 1; }
        fn Draw() { clearscene(); addentity(crate); }
    )"),
              "");
    EXPECT_EQ(Run("Camera"), "");
    const drawn_model_t drawn;
    {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        DrawnCrate();
    }
    EXPECT_EQ(Run("Draw"), "");
    ASSERT_EQ(r_refresh.scene.entity_count, 1);

    matrix4x4_t view = identity_matrix;
    plane_t plane{{0, 0, 1}, 5};
    vec3_t visible{};
    const std::string printed =
        test::Printed([&] { EXPECT_TRUE(CL_VM_TransformView(Entity("crate"), view, plane, visible)); });
    EXPECT_EQ(r_refresh.scene.entity_count, 1);
    EXPECT_EQ(r_refresh.scene.light_count, 0);
    for (const char* builtin : {"VM_CL_R_AddEntity", "VM_CL_R_AddEntities", "VM_CL_R_AddDynamicLight",
                                "VM_CL_R_ClearScene", "VM_CL_R_RenderScene"})
        EXPECT_THAT(printed, HasSubstr(COM_Format("%s: client may not change the scene", builtin))) << printed;

    // Outside a camera's function they work again.
    EXPECT_EQ(Run("Draw"), "");
}

// A light that reaches endlessly far, or further than a float's square, reaches as far as a light may, also in a mirror
// image: an endless radius made its matrix no numbers, and it lit nothing.
TEST_F(ClientWorldTest, ADynamicLightOfAnEndlessRadiusReachesAsFarAsALightMay)
{
    ASSERT_EQ(Load(R"(
        var radius: float;
        fn Light() { makevectors([0, 30, 0]); adddynamiclight([0, 0, 64], radius, [1, 1, 1]); }
    )"),
              "");
    const drawn_model_t scene;
    const float inf = std::numeric_limits<float>::infinity();
    for (const float radius : {inf, -inf, 3e38f}) {
        r_refresh.scene.clear_lists();
        Global("radius") = radius;
        EXPECT_EQ(Run("Light"), "");
        ASSERT_EQ(r_refresh.scene.light_count, 1);
        const rtlight_t& light = *r_refresh.scene.lights()[0];
        EXPECT_NEAR(light.radius, MAX_LIGHT_RADIUS, MAX_LIGHT_RADIUS * 1e-6) << radius;
        for (int column = 0; column < 4; column++) {
            EXPECT_TRUE(IsFinite(light.lighttoworld.column(column))) << radius << " " << column;
            EXPECT_TRUE(IsFinite(light.worldtolight.column(column))) << radius << " " << column;
        }
        EXPECT_EQ(light.origin, (vec3_t{0, 0, 64}));
    }
}

// A flash of an endless radius fades from the farthest reach over its lifetime: its decay, the radius over the
// lifetime, came to endless too, its radius to no number, and it lit nothing.
TEST_F(ClientWorldTest, AFlashOfAnEndlessRadiusFadesFromAsFarAsALightMay)
{
    ASSERT_EQ(Load(R"(
        var radius: float;
        fn Flash() { te_customflash([0, 0, 64], radius, 1, [1, 1, 1]); }
    )"),
              "");
    const float inf = std::numeric_limits<float>::infinity();
    for (const float radius : {inf, 3e38f}) {
        CL_Effects_Clear();
        cl.time = 10;
        Global("radius") = radius;
        EXPECT_EQ(Run("Flash"), "");
        for (const double age : {0.0, 0.5}) {
            r_refresh.scene.clear_lists();
            cl.time = 10 + age;
            CL_RelinkLightFlashes();
            ASSERT_EQ(r_refresh.scene.light_count, 1) << radius << " " << age;
            const rtlight_t& light = *r_refresh.scene.lights()[0];
            EXPECT_NEAR(light.radius, MAX_LIGHT_RADIUS * (1 - age), MAX_LIGHT_RADIUS * 1e-6) << radius << " " << age;
            for (int column = 0; column < 4; column++)
                EXPECT_TRUE(IsFinite(light.lighttoworld.column(column))) << radius << " " << age << " " << column;
        }
    }
    CL_Effects_Clear();
    r_refresh.scene.clear_lists();
}

// Full-bright entities are not lit, unless entities are to be lit alike, when they are lit and evened out. The
// effects are those of this frame alone.
TEST_F(ClientWorldTest, FullBrightEntitiesAreLitOnlyToEvenThemOut)
{
    ASSERT_EQ(MakeFloor(), "");
    const drawn_model_t model;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    prvm_edict_t& crate = DrawnCrate();

    const struct {
        uint32_t effects;
        int renderflags;
        int fullbright, equalize;
        uint32_t lighting;
    } cases[] = {
        {0, 0, 0, 0, RENDER_LIGHT},
        {0, 0, 0, 1, RENDER_LIGHT},
        {EF_FULLBRIGHT, 0, 0, 0, 0},
        {EF_FULLBRIGHT, 0, 0, 1, RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT},
        {0, RF_PROGRAM_FULLBRIGHT, 0, 1, RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT},
        {EF_FULLBRIGHT, 0, 1, 1, 0},
        {0, 0, 0, 0, RENDER_LIGHT}, // the effects of the last frame are gone
    };
    for (const auto& c : cases) {
        crate[cl_field.effects] = static_cast<float>(c.effects);
        crate.set(prog->field.renderflags, static_cast<float>(c.renderflags));
        Cvar_SetValueQuick(r_fullbright, static_cast<float>(c.fullbright));
        Cvar_SetValueQuick(r_equalize_entities_fullbright, static_cast<float>(c.equalize));
        r_refresh.scene.clear_lists();
        ASSERT_TRUE(CSZC_AddRenderEntity(crate, crate.number));
        const uint32_t flags = cl.cszc_render_entities[crate.number].flags;
        EXPECT_EQ(flags & (RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT), c.lighting)
            << c.effects << " " << c.renderflags << " " << c.fullbright << " " << c.equalize;
    }
    Cvar_SetValueQuick(r_fullbright, 0);
    Cvar_SetValueQuick(r_equalize_entities_fullbright, 0);
}

// A static entity is lit by the rule of the program's drawn entities, casts a shadow when it is opaque and has none
// of the effects that forbid one, and takes three render flags from its effects. A full list takes none, and the
// program's entity goes all the same.
TEST_F(ClientWorldTest, StaticEntitiesAreLitAndFlaggedByTheirEffects)
{
    ASSERT_EQ(Load(std::string(FLOOR) + "fn MakeCrateStatic() { makestatic(crate); }"), "");
    const drawn_model_t model;
    std::array<client_entity_t, 1> statics;
    cl.static_entities = statics;

    constexpr uint32_t LIGHT = RENDER_LIGHT, SHADOW = RENDER_SHADOW;
    const struct {
        uint32_t effects;
        float alpha;
        int fullbright, equalize;
        uint32_t flags;
    } cases[] = {
        {0, 0, 0, 0, LIGHT | SHADOW},
        {0, 0.5f, 0, 0, LIGHT},
        {EF_FULLBRIGHT, 1, 0, 0, SHADOW},
        {EF_FULLBRIGHT, 1, 0, 1, LIGHT | RENDER_DYNAMICMODELLIGHT | SHADOW},
        {EF_FULLBRIGHT, 1, 1, 1, SHADOW},
        {0, 1, 1, 0, SHADOW},
        {EF_NOSHADOW, 1, 0, 0, LIGHT},
        {EF_ADDITIVE, 1, 0, 0, LIGHT | RENDER_ADDITIVE},
        {EF_NODEPTHTEST, 1, 0, 0, LIGHT | RENDER_NODEPTHTEST},
        {EF_DOUBLESIDED, 1, 0, 0, LIGHT | SHADOW | RENDER_DOUBLESIDED},
        {EF_NOSELFSHADOW, 1, 0, 0, LIGHT | SHADOW},
    };
    constexpr uint32_t SHOWN = RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT | RENDER_SHADOW | RENDER_ADDITIVE |
                               RENDER_NODEPTHTEST | RENDER_DOUBLESIDED | RENDER_NOSELFSHADOW;
    for (const auto& c : cases) {
        ASSERT_EQ(Run("MakeFloor"), "");
        {
            const prvm_scope_t scope(PRVM_CLIENTPROG);
            prvm_edict_t& crate = prog->edicts[Entity("crate")];
            crate[cl_field.modelindex] = -1;
            crate[cl_field.effects] = static_cast<float>(c.effects);
            crate.set(prog->field.alpha, c.alpha);
        }
        Cvar_SetValueQuick(r_fullbright, static_cast<float>(c.fullbright));
        Cvar_SetValueQuick(r_equalize_entities_fullbright, static_cast<float>(c.equalize));
        cl.num_static_entities = 0;
        ASSERT_EQ(Run("MakeCrateStatic"), "");
        ASSERT_EQ(cl.num_static_entities, 1);
        EXPECT_EQ(statics[0].render.flags & SHOWN, c.flags)
            << c.effects << " " << c.alpha << " " << c.fullbright << " " << c.equalize;
    }
    Cvar_SetValueQuick(r_fullbright, 0);
    Cvar_SetValueQuick(r_equalize_entities_fullbright, 0);

    ASSERT_EQ(Run("MakeFloor"), "");
    const int crate = Entity("crate");
    EXPECT_EQ(Run("MakeCrateStatic"), "Too many static entities");
    EXPECT_EQ(cl.num_static_entities, 1);
    EXPECT_TRUE(prvm_prog_list[PRVM_CLIENTPROG].edicts[crate].free);
    cl.static_entities = {};
    cl.num_static_entities = 0;
}

// An entity keeps its render entity from frame to frame, but not the sorting offset of a frame whose flags asked for
// one.
TEST_F(ClientWorldTest, ASortingOffsetLastsAsLongAsItsFlag)
{
    ASSERT_EQ(MakeFloor(), "");
    const drawn_model_t model;
    Global("transparent_offset") = 500;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    prvm_edict_t& crate = DrawnCrate();

    const struct {
        int renderflags;
        float offset;
    } frames[] = {{RF_PROGRAM_USETRANSPARENTOFFSET, 500}, {0, 0}, {RF_PROGRAM_USETRANSPARENTOFFSET, 500}};
    for (const auto& frame : frames) {
        crate.set(prog->field.renderflags, static_cast<float>(frame.renderflags));
        r_refresh.scene.clear_lists();
        ASSERT_TRUE(CSZC_AddRenderEntity(crate, crate.number));
        EXPECT_EQ(cl.cszc_render_entities[crate.number].transparent_offset, frame.offset) << frame.renderflags;
    }
}

// 0 stands for the usual tint, and so does a NaN, which would otherwise draw noise on the fixed-function paths.
TEST_F(ClientWorldTest, TintsThatAreNoNumbersDrawAsTheUsualOnes)
{
    ASSERT_EQ(MakeFloor(), "");
    const drawn_model_t model;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    prvm_edict_t& crate = DrawnCrate();

    constexpr float NAN_ = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float alpha;
        vec3_t tint;
        float drawn_alpha;
        vec3_t drawn_tint;
    } cases[] = {
        {0, {0, 0, 0}, 1, {1, 1, 1}},
        {0.5f, {2, 0.5f, 0}, 0.5f, {2, 0.5f, 0}},
        {-1, {-1, 1e30f, 3}, -1, {-1, 1e30f, 3}},
        {NAN_, {NAN_, NAN_, NAN_}, 1, {1, 1, 1}},
        {NAN_, {NAN_, 0.5f, 2}, 1, {0, 0.5f, 2}},
    };
    for (const auto& c : cases) {
        crate.set(prog->field.alpha, c.alpha);
        crate.set(prog->field.colormod, c.tint);
        crate.set(prog->field.glowmod, c.tint);
        r_refresh.scene.clear_lists();
        ASSERT_TRUE(CSZC_AddRenderEntity(crate, crate.number));
        const render_entity_t& render = cl.cszc_render_entities[crate.number];
        EXPECT_EQ(render.alpha, c.drawn_alpha) << c.alpha;
        EXPECT_EQ(render.colormod, c.drawn_tint) << c.tint.x << " " << c.tint.y;
        EXPECT_EQ(render.glowmod, c.drawn_tint) << c.tint.x << " " << c.tint.y;
    }
}

// A loop of attachments is cut off with a message, and the tag is then where the entity would be without it.
TEST_F(ClientWorldTest, AnEntityAttachedToItselfStaysWhereItIs)
{
    ASSERT_EQ(Load(R"(
        var looped: entity;
        var tag_place: vector;
        fn Loop()
        {
            looped = spawn();
            looped.modelindex = -1;
            setorigin(looped, [10, 20, 30]);
            looped.tag_entity = looped;
            tag_place = gettaginfo(looped, 0);
        }
    )"),
              "");
    const drawn_model_t model;

    EXPECT_THAT(Run("Loop"), HasSubstr("runaway loop at attachment chain"));
    EXPECT_EQ(Global<vec3_t>("tag_place"), (vec3_t{})) << "the identity, not the loop followed 256 times";
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    prvm_edict_t& looped = prog->edicts[Entity("looped")];
    ASSERT_TRUE(CSZC_AddRenderEntity(looped, looped.number));
    EXPECT_EQ(Matrix4x4_OriginFromMatrix(cl.cszc_render_entities[looped.number].matrix), (vec3_t{10, 20, 30}));
}

// Each draw of an entity on a loop of attachments follows it 256 times: a loop of draws is stopped within the limit of
// statements, and one of an entity attached to another is not.
TEST_F(ClientWorldTest, DrawingAnAttachedEntityCountsTheLinksItFollowsAgainstTheLimitOfStatements)
{
    ASSERT_EQ(Load(R"(
        fn Draw(attached_to_itself: float)
        {
            var e = spawn(); e.modelindex = -1;
            e.tag_entity = attached_to_itself ? e : spawn();
            for var i = 0; i < 100000; i++ { clearscene(); addentity(e); }
            print("done\n");
        }
        fn Loop() { Draw(1); }
        fn Pair() { Draw(0); }
    )"),
              "");
    const drawn_model_t model;
    EXPECT_THAT(Run("Loop"), HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    EXPECT_THAT(Run("Pair"), testing::EndsWith("done\n"));
}

// A pack answers to a name in any case of its letters: each spelling of a model there is the same model, loaded once,
// or a server's program could fill the player's memory with copies of the level's map. A spelling that the program
// precached is its name for the model from then on.
TEST_F(ClientWorldTest, SpellingsOfAModelInAPackAreOneModel)
{
    Mod_Init();
    tools::shape_t shape;
    shape.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
    const auto model = tools::WriteIZM(shape);
    game.write_bytes("pak0.pk3", tools::WritePk3({{"progs/box.izm", model}}));
    FS_Rescan();
    ASSERT_EQ(Load(R"(
        var plain, shouted, again, mixed: float;
        var boxed, unnamed: entity;
        var shouted_name, plain_name: string;
        fn Precache()
        {
            plain = precache_model("progs/box.izm");
            shouted = precache_model("PROGS/BOX.IZM");
            again = precache_model("PROGS/BOX.IZM");
            mixed = precache_model("Progs/Box.izm");
            boxed = spawn();
            setmodel(boxed, "PROGS/BOX.IZM");
            unnamed = spawn();
            setmodel(unnamed, "");
            shouted_name = modelnameforindex(shouted);
            plain_name = modelnameforindex(plain);
        }
    )"),
              "");
    EXPECT_THAT(Run("Precache"), testing::Not(HasSubstr("'PROGS/BOX.IZM' not precached")));
    const model_t* loaded = CL_GetModelByIndex(SaturateToInt(Global("plain")));
    ASSERT_NE(loaded, nullptr);
    for (const char* spelling : {"shouted", "mixed"})
        EXPECT_EQ(CL_GetModelByIndex(SaturateToInt(Global(spelling))), loaded) << spelling;
    EXPECT_EQ(Global("again"), Global("shouted"));
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    EXPECT_EQ(prog->edicts[Entity("boxed")][cl_field.modelindex], Global("shouted"));
    EXPECT_EQ(prog->edicts[Entity("unnamed")][cl_field.modelindex], 0);
    EXPECT_EQ(std::string(PRVM_GetString(prog->edicts[Entity("boxed")][cl_field.model])), "PROGS/BOX.IZM");
    EXPECT_EQ(Text("shouted_name"), "PROGS/BOX.IZM");
    EXPECT_EQ(Text("plain_name"), "progs/box.izm");
}

// One model of a pack, loaded, that the server lists in slots 2 and 3 under two spellings, while it lives. The
// program's own list is empty from the start and at the end.
class box_listed_twice_t {
public:
    explicit box_listed_twice_t(test::game_dir_t& game)
    {
        Mod_Init();
        // Models that an earlier test left under these names would stand in for this pack's.
        Mod_ClearUsed();
        Mod_PurgeUnused();
        tools::shape_t shape;
        shape.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
        game.write_bytes("pak0.pk3", tools::WritePk3({{"progs/box.izm", tools::WriteIZM(shape)}}));
        FS_Rescan();
        model = Mod_LoadModelByName("progs/box.izm", false, false);
        cl.model_name[2] = "progs/box.izm";
        cl.model_name[3] = "PROGS/BOX.IZM";
        cl.model_precache[2] = cl.model_precache[3] = model;
        cl.cszc_model_precache.fill(nullptr);
    }
    ~box_listed_twice_t()
    {
        cl.model_name[2] = cl.model_name[3] = "";
        cl.model_precache[2] = cl.model_precache[3] = nullptr;
        cl.cszc_model_precache.fill(nullptr);
    }
    box_listed_twice_t(const box_listed_twice_t&) = delete;
    box_listed_twice_t& operator=(const box_listed_twice_t&) = delete;

    model_t* model = nullptr;
};

// The server's list may name one model of a pack under two spellings: each finds its own index, and is its name.
TEST_F(ClientWorldTest, EachSpellingOfTheServersListNamesItsOwnIndex)
{
    const box_listed_twice_t listed(game);
    model_t* const box = listed.model;
    ASSERT_TRUE(box && box->loaded);
    // The program's own spelling of it is an entry of its own list, which the server's spellings do not name.
    ASSERT_EQ(Load(R"(
        var boxed, plain, mixed: entity;
        var shouted_name: string;
        var own: float;
        fn Place()
        {
            boxed = spawn();
            setmodel(boxed, "PROGS/BOX.IZM");
            shouted_name = modelnameforindex(3);
            own = precache_model("Progs/Box.izm");
            plain = spawn();
            setmodel(plain, "progs/box.izm");
            mixed = spawn();
            setmodel(mixed, "Progs/Box.izm");
        }
    )"),
              "");
    EXPECT_THAT(Run("Place"), testing::Not(HasSubstr("not precached")));
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    EXPECT_EQ(prog->edicts[Entity("boxed")][cl_field.modelindex], 3);
    EXPECT_EQ(std::string(PRVM_GetString(prog->edicts[Entity("boxed")][cl_field.model])), "PROGS/BOX.IZM");
    EXPECT_EQ(Text("shouted_name"), "PROGS/BOX.IZM");
    EXPECT_EQ(CL_GetModelByIndex(SaturateToInt(Global("own"))), box);
    EXPECT_EQ(prog->edicts[Entity("plain")][cl_field.modelindex], 2);
    EXPECT_EQ(std::string(PRVM_GetString(prog->edicts[Entity("plain")][cl_field.model])), "progs/box.izm");
    EXPECT_EQ(prog->edicts[Entity("mixed")][cl_field.modelindex], Global("own"));
    EXPECT_EQ(std::string(PRVM_GetString(prog->edicts[Entity("mixed")][cl_field.model])), "Progs/Box.izm");
}

// The sign-on makes a record for each name of the server's list; one that another spelling stands for stays empty. The
// program that precaches that name is given the loaded model, not a copy of it.
TEST_F(ClientWorldTest, APrecacheOfASpellingOfTheServersListLoadsNoCopy)
{
    const box_listed_twice_t listed(game);
    model_t* const box = listed.model;
    ASSERT_TRUE(box && box->loaded);
    const model_t* empty = Mod_ForName("PROGS/BOX.IZM");
    ASSERT_FALSE(empty->loaded);
    ASSERT_EQ(Load(R"(
        var shouted: float;
        fn Precache() { shouted = precache_model("PROGS/BOX.IZM"); }
    )"),
              "");
    EXPECT_EQ(Run("Precache"), "");
    EXPECT_EQ(CL_GetModelByIndex(SaturateToInt(Global("shouted"))), box);
    EXPECT_FALSE(empty->loaded);
}

// A model of many bones, which a server may send: a matrix for each of its bones is 38 KB.
void WriteManyBonedModel(test::game_dir_t& game)
{
    tools::shape_t shape;
    shape.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
    shape.bones.resize(600, {"bone", 0});
    shape.bones[0] = {"root", -1};
    for (size_t i = 1; i < shape.bones.size(); i++)
        shape.bones[i].name = "bone" + std::to_string(i);
    shape.animations = {{"still", {tools::shape_pose_t(shape.bones.size())}}};
    game.write_bytes("many_bones.izm", tools::WriteIZM(shape));
}

// Each skeleton object holds a matrix for every bone of its model, and a program may make 32768 of them: of a model of
// many bones they would take gigabytes. They count against the machine's memory, as its strings and entities do.
TEST_F(ClientWorldTest, SkeletonObjectsCountAgainstTheMachinesMemory)
{
    Mod_Init();
    WriteManyBonedModel(game);
    ASSERT_EQ(Load(R"(
        var made: float;
        fn Make()
        {
            var m = precache_model("many_bones.izm");
            for var i = 0; i < 10000 && made < 32768; i++ { if !skeleton_create(m) { return; } made = made + 1; }
        }
    )"),
              "");
    // A few thousand at a time, each within a run's limit of statements.
    std::string printed;
    for (int run = 0; run < 4 && CL_VM_Loaded(); run++)
        printed += Run("Make");
    EXPECT_THAT(printed, HasSubstr("client: ran out of memory (refusing to grow over 1024MB)"));
    EXPECT_FALSE(CL_VM_Loaded());
    EXPECT_GT(Global("made"), 1000) << "a program makes many skeletons of such a model";
    EXPECT_LT(Global("made"), 32768);
}

// So does the pose that each entity drawn with such a model keeps, and a scene holds every entity of the program.
TEST_F(ClientWorldTest, PosesOfDrawnEntitiesCountAgainstTheMachinesMemory)
{
    Mod_Init();
    WriteManyBonedModel(game);
    ASSERT_EQ(Load(R"(
        fn Spawn()
        {
            var m = precache_model("many_bones.izm");
            for var i = 0; i < 32000; i++ { var e = spawn(); e.modelindex = m; }
        }
    )"),
              "");
    Run("Spawn"); // which says the model's skin is missing, the first time
    ASSERT_TRUE(CL_VM_Loaded());
    r_refresh.scene.allocate(cl_static.level_pool, MAX_EDICTS, 4);
    int drawn = 0;
    const std::string error = test::HostErrorOf([&] {
        const prvm_scope_t scope(PRVM_CLIENTPROG);
        for (int number = 1; number < prog->num_edicts; number++)
            drawn += CSZC_AddRenderEntity(prog->edicts[number], number);
    });
    r_refresh.scene = {};
    EXPECT_THAT(error, HasSubstr("client: ran out of memory (refusing to grow over 1024MB)"));
    EXPECT_GT(drawn, 1000);
    EXPECT_LT(drawn, 32000);
}

// Every bone of a model costs the work of posing it, and a model may have thousands: loops of calls that pose such a
// model are stopped by the run's limit of statements, as loops of statements are, rather than going on for hours.
TEST_F(ClientWorldTest, PosingAModelOfManyBonesCountsAgainstTheRunsLimit)
{
    Mod_Init();
    WriteManyBonedModel(game);
    const std::string source = R"(
        var calls: float;
        fn Build()
        {
            var m = precache_model("many_bones.izm");
            var e = spawn(); e.modelindex = m;
            var s = skeleton_create(m);
            for calls = 0; calls < 40000; calls++ { skeleton_build(s, e, m, 0.5, 1, 600); }
        }
        fn Tag()
        {
            var e = spawn(); e.modelindex = precache_model("many_bones.izm");
            for calls = 0; calls < 40000; calls++ { gettaginfo(e, 600); }
        }
        fn Find()
        {
            var e = spawn(); e.modelindex = precache_model("many_bones.izm");
            for calls = 0; calls < 40000; calls++ { gettagindex(e, "none"); }
        }
    )";
    for (const char* function : {"Build", "Tag", "Find"}) {
        ASSERT_EQ(Load(source), "");
        EXPECT_THAT(Run(function), HasSubstr("runaway loop counter hit limit of 500000000 statements")) << function;
        EXPECT_LT(Global("calls"), 40000) << function;
    }
}

} // namespace
