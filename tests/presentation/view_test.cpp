#include "client/client.h"
#include "client/cvars.h"
#include "core/scope.h"
#include "core/text/string.h"
#include "net/entities/state.h"
#include "platform/vid.h"
#include "presentation/screen/screen.h"
#include "presentation/screen/world_view.h"
#include "presentation/view/color_shifts.h"
#include "presentation/view/view.h"
#include "render/cvars/scene.h"
#include "render/refresh.h"
#include "support/console.h"

#include <gmock/gmock.h>

namespace {

constexpr int PLAYER = 1;

// A player standing in a level without a map, the view following it.
class View : public testing::Test {
protected:
    View()
    {
        [[maybe_unused]] static const bool once = (test::StartCore(), V_Init(), true);
        pool = Mem_AllocPool("view test");
        cl.entities = {};
        cl.entities.grow_to_hold(PLAYER, pool);
        cl.view_entity = PLAYER;
        cl.stats = {};
        cl.stats[STAT_HEALTH] = 100;
        cl.onground = true;
        cl.time = cl.calcrefdef_prevtime = 10;
        cl.stairsmoothz = 0;
        cl_static.state = ca_connected;
        cl_static.signon = SIGNONS;
        test::Console("cl_bob 0");
    }

    ~View() override
    {
        test::Console("cl_bob 0.02; cl_stairsmoothspeed 160");
        cl_static.state = ca_disconnected;
        cl_static.signon = 0;
        cl.entities = {};
        Mem_FreePool(pool);
    }

    // The height of the eye once the player stands at `height`, `seconds` after the last view.
    static float EyeHeight(float height, double seconds)
    {
        cl.entities[PLAYER].render.matrix = Matrix4x4_CreateTranslate({0, 0, height});
        cl.time += seconds;
        V_CalcRefdef();
        return Matrix4x4_OriginFromMatrix(r_refresh.view.matrix).z;
    }

    mem_pool_t* pool = nullptr;
};

TEST_F(View, StairsAreClimbedSmoothlyNeverMoreThanSixteenBehind)
{
    test::Console("cl_stairsmoothspeed 40");
    EXPECT_EQ(EyeHeight(0, 0.05), 0);
    const struct {
        double seconds;
        float eye;
    } steps[] = {
        {0.025, 8}, // 1 unit of climb would leave it 23 behind
        {0.05, 10}, // 40 units a second
        {1, 14},    // a long frame counts as a tenth of a second
        {-1, 14},   // and time running back as none
        {0.05, 16},
    };
    for (const auto& step : steps)
        EXPECT_FLOAT_EQ(EyeHeight(24, step.seconds), step.eye) << step.seconds;

    // Down again, from 16 below 24: the eye follows from at most 16 above.
    EXPECT_FLOAT_EQ(EyeHeight(-8, 0.05), 8);
    EXPECT_FLOAT_EQ(EyeHeight(-8, 0.05), 6);

    cl.onground = false;
    EXPECT_FLOAT_EQ(EyeHeight(24, 0.01), 24) << "in the air the eye is where the body is";
}

TEST_F(View, TheBobSwingsWithTheCycleAndStaysWithinFourUpAndSevenDown)
{
    cl.movement_velocity = {400, 0, 0};
    const struct {
        const char* bob;
        double time; // a quarter of a 0.6 s cycle in: the top of the swing; three quarters: its foot
        float eye;
    } cases[] = {
        {"0.005", 9.75, 2},     // 0.005 x 400
        {"0.02", 9.75, 4},      // 8, kept to 4
        {"0.02", 10.05, -3.2f}, // 0.3 x 8 - 0.7 x 8
        {"0.1", 10.05, -7},
        // 5000000.3 cycles, in single precision 5000000.5: half way, where the swing is 0 and the bob 0.3 x 2.
        {"0.005", 3000000.18, 0.6f}, // -16, kept to -7
    };
    for (const auto& c : cases) {
        test::Console(std::string("cl_bob ") + c.bob);
        cl.time = cl.calcrefdef_prevtime = c.time;
        V_CalcRefdef();
        EXPECT_NEAR(Matrix4x4_OriginFromMatrix(r_refresh.view.matrix).z, c.eye, 1e-3) << c.bob << " " << c.time;
    }
    cl.movement_velocity = {};
}

TEST_F(View, TheBlendMixesTheShiftsInOrderAndTheDeadFadeToDarkRed)
{
    const struct {
        cshift_t damage, command;
        int health;
        vec4_t blend;
        float faded = 0; // the death fade before this frame
    } cases[] = {
        {{}, {{0, 0, 255}, 51}, 100, {0, 0, 1, 0.2f}},
        // Half red, then half blue over it: (63.75, 0, 127.5) at alpha 0.75, divided by the alpha.
        {{{255, 0, 0}, 127.5f}, {{0, 0, 255}, 127.5f}, 100, {1 / 3.0f, 0, 2 / 3.0f, 0.75f}},
        {{}, {}, 0, {0.3f, 0, 0, 0.5f}},        // half a second of cl_deathfade 1
        {{}, {}, -666, {0, 0, 0, 0}},           // gibbed
        {{}, {}, -2342, {0, 0, 0, 0}},          // waiting for the next round
        {{}, {}, -5, {0.3f, 0, 0, 0.9f}, 0.8f}, // long dead: the fade stops at 0.9
    };
    Cvar_SetValueQuick(cl_deathfade, 1); // a client variable, which this test does not register
    for (const auto& c : cases) {
        cl.cshifts = {};
        cl.cshifts[CSHIFT_DAMAGE] = c.damage;
        test::Console(COM_Format("v_cshift %g %g %g %g", c.command.color.x, c.command.color.y, c.command.color.z,
                                 c.command.percent));
        cl.stats[STAT_HEALTH] = c.health;
        cl.deathfade = c.faded;
        cl.oldtime = cl.time - 0.5;
        V_CalcViewBlend();
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(r_refresh.viewblend[i], c.blend[i], 1e-4) << c.health << " " << i;
    }
    Cvar_SetValueQuick(cl_deathfade, 0);
    cl.cshifts = {};
    test::Console("v_cshift 0 0 0 0");
}

// The player stands at the origin facing along x, so the source's direction is its own.
TEST_F(View, DamageTintsByArmourAndBloodAndKicksAwayFromItsSource)
{
    cl.entities[PLAYER].current_state.active = ACTIVE_NETWORK;
    const struct {
        int armor, blood;
        vec3_t source;
        float percent_before;
        vec3_t color;
        float percent;
        vec3_t kick; // pitch, yaw, roll at its start
    } cases[] = {
        {0, 8, {100, 0, 0}, 0, {255, 0, 0}, 30, {6, 0, 0}},           // at least 10: 3 x 10, and 10 x 0.6
        {30, 10, {0, -50, 0}, 0, {200, 100, 100}, 60, {0, 0, -12}},   // more armour than blood
        {5, 40, {0, 0, 0}, 0, {220, 50, 50}, 67.5f, {0, 0, 0}},       // some armour; a source with no direction
        {0, 20, {60, 80, 0}, 140, {255, 0, 0}, 150, {3.6f, 0, 4.8f}}, // the tint is kept to 150
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 64> storage{};
        sz_buffer_t message(storage);
        MSG_WriteByte(message, c.armor);
        MSG_WriteByte(message, c.blood);
        MSG_WriteVector(message, c.source, cl_static.protocol);
        msg_reader_t in = MSG_BeginReading(message.bytes());
        cl.cshifts[CSHIFT_DAMAGE] = {{}, c.percent_before};

        V_ParseDamage(in);
        const cshift_t& tint = cl.cshifts[CSHIFT_DAMAGE];
        EXPECT_EQ(tint.color, c.color) << c.armor << " " << c.blood;
        EXPECT_FLOAT_EQ(tint.percent, c.percent) << c.armor << " " << c.blood;
        EXPECT_EQ(tint.fade_speed, 150);
        const vec3_t kick = V_DamageKick();
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(kick[i], c.kick[i], 1e-4) << c.armor << " " << c.blood << " " << i;
    }
    cl.cshifts = {};
}

// A kick time that is not a number gives no kick, and none is left behind once it is set right again.
TEST_F(View, AKickTimeThatIsNotANumberLeavesTheViewWhole)
{
    cl.entities[PLAYER].current_state.active = ACTIVE_NETWORK;
    test::Console("v_kicktime nan");
    std::array<uint8_t, 64> storage{};
    sz_buffer_t message(storage);
    MSG_WriteByte(message, 0);
    MSG_WriteByte(message, 20);
    MSG_WriteVector(message, {100, 0, 0}, cl_static.protocol);
    msg_reader_t in = MSG_BeginReading(message.bytes());
    V_ParseDamage(in);
    test::Console("v_kicktime 0.5");

    EXPECT_EQ(V_DamageKick(), vec3_t{});
    EyeHeight(0, 0.05);
    EXPECT_TRUE(IsFinite(Matrix4x4_Transform(r_refresh.view.matrix, {1, 1, 1})));
    cl.cshifts = {};
}

// The dead lie on their side, at v_deathtiltangle; the living, however little health they have, stand upright.
TEST_F(View, TheDeadSeeTheWorldTilted)
{
    const auto roll_of_view = [] {
        const vec3_t origin = Matrix4x4_OriginFromMatrix(r_refresh.view.matrix);
        const vec3_t up = Matrix4x4_Transform(r_refresh.view.matrix, {0, 0, 1}) - origin;
        return static_cast<float>(std::atan2(-up.y, up.z) * 180 / PI);
    };
    for (const auto& [health, roll] : {std::pair{1, 0.0f}, {0, 80.0f}, {-20, 80.0f}}) {
        cl.stats[STAT_HEALTH] = health;
        EyeHeight(0, 0.05);
        EXPECT_NEAR(roll_of_view(), roll, 1e-3) << health;
    }
}

// In open space the chase camera is chase_back behind the eye and chase_up above it, or, looking down from overhead,
// 8 below the height that it would reach. Its angles take in no punch, strafing roll or kick, and the weapon is left
// at the origin, out of sight.
TEST_F(View, TheChaseCameraSitsBehindAndAboveTheEyeWithTheAnglesAsTheyAre)
{
    cl.entities[PLAYER].current_state.active = ACTIVE_NETWORK;
    cl.stats[STAT_VIEWHEIGHT] = 22;
    cl.viewangles = {10, 90, 0}; // facing along y, a little down
    cl.punchangle = {-4, 0, 3};
    cl.movement_velocity = {300, 0, 0}; // strafing
    std::array<uint8_t, 64> storage{};
    sz_buffer_t message(storage);
    MSG_WriteByte(message, 0);
    MSG_WriteByte(message, 20);
    MSG_WriteVector(message, {100, 0, 0}, cl_static.protocol);
    msg_reader_t in = MSG_BeginReading(message.bytes());
    V_ParseDamage(in);
    Cvar_SetValueQuick(chase_active, 1); // a renderer variable, which this test does not register

    const float forward_y = std::cos(10 * PI / 180), forward_z = -std::sin(10 * PI / 180);
    const struct {
        const char* settings;
        vec3_t origin, angles;
    } cases[] = {
        {"chase_back 48; chase_up 24", {0, -48 * forward_y, 22 + 24 - 48 * forward_z}, {10, 90, 0}},
        {"chase_back 0; chase_up 0", {0, 0, 22}, {10, 90, 0}},
        // Overhead, the view's pitch is left out of the place and set to chase_pitchangle.
        {"chase_back 48; chase_up 24; chase_overhead 1", {0, -48, 22 + 24 - 8}, {55, 90, 0}},
    };
    for (const auto& c : cases) {
        test::Console(c.settings);
        EyeHeight(0, 0.01);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(cl.calcrefdef_origin[i], c.origin[i], 1e-3) << c.settings << " " << i;
            EXPECT_NEAR(cl.calcrefdef_angles[i], c.angles[i], 1e-3) << c.settings << " " << i;
        }
        EXPECT_EQ(Matrix4x4_OriginFromMatrix(viewmodel_matrix), vec3_t{}) << c.settings;
    }
    Cvar_SetValueQuick(chase_active, 0);
    test::Console("chase_back 48; chase_up 24; chase_overhead 0");
    cl.viewangles = cl.punchangle = cl.movement_velocity = {};
    cl.cshifts = {};
}

// A damage's kick lasts v_kicktime, fading as the frames pass; a frame counts for a tenth of a second at most.
TEST_F(View, AKickFadesOverTheKickTime)
{
    cl.entities[PLAYER].current_state.active = ACTIVE_NETWORK;
    std::array<uint8_t, 64> storage{};
    sz_buffer_t message(storage);
    MSG_WriteByte(message, 0);
    MSG_WriteByte(message, 20);
    MSG_WriteVector(message, {100, 0, 0}, cl_static.protocol);
    msg_reader_t in = MSG_BeginReading(message.bytes());
    V_ParseDamage(in);
    const vec3_t start = V_DamageKick();
    ASSERT_GT(start.x, 0);
    for (const double seconds : {0.1, 0.1, 0.05})
        EyeHeight(0, seconds);
    EXPECT_NEAR(V_DamageKick().x, start.x / 2, 1e-4);
    for (const double seconds : {0.1, 0.1, 0.1})
        EyeHeight(0, seconds);
    EXPECT_EQ(V_DamageKick(), vec3_t{});
    cl.cshifts = {};
}

// The pitch drifts back by the centring speed times the frame time, that speed growing by itself each second, and
// stops at the ideal pitch.
TEST_F(View, CenteringDriftsThePitchBackAndAnUnusableSpeedEndsItAtOnce)
{
    const struct {
        const char* speed;
        float pitch_before, pitch, pitchvel;
    } cases[] = {
        {"500", 30, 20, 510},   // 0.02 x 500, and the speed grows by 0.02 x 500
        {"500", -30, -20, 510}, // looking up, it comes down
        {"500", 5, 0, 0},       // a step past the ideal pitch ends there
        {"nan", 30, 0, 0},
    };
    cl.real_frametime = 0.02;
    cl.idealpitch = 0;
    for (const auto& c : cases) {
        test::Console(std::string("v_centerspeed ") + c.speed);
        cl.viewangles = {c.pitch_before, 0, 0};
        cl.nodrift = true;
        cl.laststop = cl.time - 1;
        V_CenterView_f();
        V_DriftPitch();
        EXPECT_FLOAT_EQ(cl.viewangles[PITCH], c.pitch) << c.speed << " " << c.pitch_before;
        EXPECT_FLOAT_EQ(cl.pitchvel, c.pitchvel) << c.speed << " " << c.pitch_before;
    }
    test::Console("v_centerspeed 500");
    cl.viewangles = {};
    cl.pitchvel = 0;
}

TEST_F(View, BonusFlashesTakeTheirLookFromTheArguments)
{
    const struct {
        const char* line;
        vec3_t color;
        float percent, fade;
    } cases[] = {
        {"bf", {215, 186, 69}, 50, 100},
        {"bf 1 0 0", {255, 0, 0}, 50, 100},
        {"bf 1 0 0 1 1", {255, 0, 0}, 255, 255},
    };
    for (const auto& c : cases) {
        cl.cshifts[CSHIFT_BONUS] = {};
        test::Console(c.line);
        const cshift_t& flash = cl.cshifts[CSHIFT_BONUS];
        EXPECT_EQ(flash.color, c.color) << c.line;
        EXPECT_EQ(flash.percent, c.percent) << c.line;
        EXPECT_EQ(flash.fade_speed, c.fade) << c.line;
    }

    cl.cshifts[CSHIFT_BONUS] = {};
    for (const char* wrong : {"bf 1 0", "bf 1 0 0 1 1 1"})
        EXPECT_EQ(test::Console(wrong), "usage:\nbf, or bf R G B [A [alphafade]]\n") << wrong;
    EXPECT_EQ(cl.cshifts[CSHIFT_BONUS].percent, 0);
}

// The damage and bonus tints fade by their speed each second, down to none: a fresh hit after a long fade shows whole.
TEST_F(View, FlashesFadeByTheirSpeedAndNoFurtherThanNone)
{
    cl.cshifts = {};
    cl.cshifts[CSHIFT_DAMAGE] = {{255, 0, 0}, 100, 150};
    cl.cshifts[CSHIFT_BONUS] = {{215, 186, 69}, 50, 100};
    cl.oldtime = cl.time - 0.5;
    V_FadeColorShifts();
    EXPECT_FLOAT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 25);
    EXPECT_FLOAT_EQ(cl.cshifts[CSHIFT_BONUS].percent, 0);
    cl.oldtime = cl.time - 10;
    V_FadeColorShifts();
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 0);
    V_FlashDamage(0, 10, 10);
    EXPECT_FLOAT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 30);
    cl.cshifts = {};
}

// A share of the window is its size times the setting in hundredths, cut to whole pixels.
TEST(ViewRect, TheViewAndTheZoomWindowTakeTheirShareOfTheWindow)
{
    [[maybe_unused]] static const bool once = (test::StartCore(), SCR_WorldView_Init(), true);
    const scoped_value_t width(vid.width, 800), height(vid.height, 600);
    const struct {
        float viewsize, letterbox;
        view_rect_t main;
    } cases[] = {
        {57, 0, {172, 129, 456, 342}}, // 800 x 0.57 is 456 and a little
        {100, 50, {0, 150, 800, 300}},
        {100, 100, {0, 300, 800, 0}},
        {120, -5, {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        Cvar_SetValueQuick(scr_viewsize, c.viewsize);
        Cvar_SetValueQuick(r_letterbox, c.letterbox);
        SCR_SetMainView(0);
        const render_view_t& view = r_refresh.view;
        EXPECT_EQ(view.x, c.main.x) << c.viewsize << " " << c.letterbox;
        EXPECT_EQ(view.y, c.main.y) << c.viewsize << " " << c.letterbox;
        EXPECT_EQ(view.width, c.main.width) << c.viewsize << " " << c.letterbox;
        EXPECT_EQ(view.height, c.main.height) << c.viewsize << " " << c.letterbox;
    }
    Cvar_SetValueQuick(scr_viewsize, 100);
    Cvar_SetValueQuick(r_letterbox, 0);

    // 57 / 100 is a little less than 0.57, and so is 800 times it; below 10 counts as 10.
    test::Console("scr_zoomwindow_viewsizex 57; scr_zoomwindow_viewsizey 5");
    SCR_SetZoomView();
    EXPECT_EQ(r_refresh.view.x, 172);
    EXPECT_EQ(r_refresh.view.y, 0);
    EXPECT_EQ(r_refresh.view.width, 455);
    EXPECT_EQ(r_refresh.view.height, 60);
    test::Console("scr_zoomwindow_viewsizex 20; scr_zoomwindow_viewsizey 20");
}

// The main view is as much wider for a pixel's height as the zoom window is narrower. A height that is none draws
// square pixels, where it gave an infinite or empty frustum that blanked the view.
TEST(ViewRect, APixelHeightShapesBothViewsAndOneThatIsNoHeightCountsAsSquare)
{
    [[maybe_unused]] static const bool once = (test::StartCore(), SCR_WorldView_Init(), true);
    const scoped_value_t width(vid.width, 800), height(vid.height, 600);
    const scoped_value_t zoom(cl.viewzoom, 1.0f);
    Cvar_SetQuick(scr_fov, "90");
    test::Console("scr_zoomwindow_fov 90; scr_zoomwindow_viewsizex 50; scr_zoomwindow_viewsizey 50");
    const struct {
        const char* pixel_height;
        float main_aspect, zoom_aspect; // frustum x over frustum y
    } cases[] = {
        {"1", 4 / 3.0f, 4 / 3.0f},     {"2", 2 / 3.0f, 8 / 3.0f},   {"0", 4 / 3.0f, 4 / 3.0f},
        {"-1", 4 / 3.0f, 4 / 3.0f},    {"nan", 4 / 3.0f, 4 / 3.0f}, {"inf", 4 / 3.0f, 4 / 3.0f},
        {"1e-40", 4 / 3.0f, 4 / 3.0f},
    };
    for (const auto& c : cases) {
        Cvar_SetQuick(vid_pixelheight, c.pixel_height);
        const render_view_t& view = r_refresh.view;
        SCR_SetMainView(0);
        EXPECT_FLOAT_EQ(view.frustum_y, 0.75f) << c.pixel_height;
        EXPECT_FLOAT_EQ(view.frustum_x / view.frustum_y, c.main_aspect) << c.pixel_height;
        SCR_SetZoomView();
        EXPECT_FLOAT_EQ(view.frustum_x / view.frustum_y, c.zoom_aspect) << c.pixel_height;
    }
    Cvar_SetQuick(vid_pixelheight, "1");
    test::Console("scr_zoomwindow_fov 20; scr_zoomwindow_viewsizex 20; scr_zoomwindow_viewsizey 20");
}

} // namespace
