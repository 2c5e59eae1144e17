/*
 * Works out where the camera and the first-person weapon are in each frame, and keeps the kick
 * that damage gives the view. V_CalcRefdef starts from the view entity's position and the player's
 * view angles, smooths the height over stairs, then hands the result to either the first-person or
 * the chase camera. Both write their answer as matrices, which the rest of the frame reads. Damage
 * messages arrive separately: V_ParseDamage stores a kick, V_CalcRefdef runs its time down, and
 * V_DamageKick turns what is left into angles.
 */
#include "presentation/view/view.h"

#include "client/client.h"
#include "client/collision.h"
#include "core/game_mode.h"
#include "core/math/angles.h"
#include "net/protocol/view.h"
#include "presentation/view/color_shifts.h"
#include "presentation/view/pitch_drift.h"
#include "progs/client/program.h"
#include "render/cvars/scene.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

matrix4x4_t viewmodel_matrix = identity_matrix;

cvar_t crosshair{CVAR_SAVE, "crosshair", "0", "selects crosshair to use (0 is none)"};
cvar_t cl_bob{CVAR_SAVE, "cl_bob", "0.02", "view bobbing amount"};
cvar_t cl_bobcycle{CVAR_SAVE, "cl_bobcycle", "0.6", "view bobbing speed"};
cvar_t cl_bobup{CVAR_SAVE, "cl_bobup", "0.5",
                "view bobbing adjustment that makes the up or down swing of the bob last longer"};
cvar_t cl_stairsmoothspeed{CVAR_SAVE, "cl_stairsmoothspeed", "160",
                           "how fast your view moves upward/downward when running up/down stairs"};
cvar_t v_idlescale{0, "v_idlescale", "0", "how much of the zorva 'drunken view' effect to use"};

namespace {

cvar_t v_iyaw_cycle{0, "v_iyaw_cycle", "2", "v_idlescale yaw speed"};
cvar_t v_iroll_cycle{0, "v_iroll_cycle", "0.5", "v_idlescale roll speed"};
cvar_t v_ipitch_cycle{0, "v_ipitch_cycle", "1", "v_idlescale pitch speed"};
cvar_t v_iyaw_level{0, "v_iyaw_level", "0.3", "v_idlescale yaw amount"};
cvar_t v_iroll_level{0, "v_iroll_level", "0.1", "v_idlescale roll amount"};
cvar_t v_ipitch_level{0, "v_ipitch_level", "0.3", "v_idlescale pitch amount"};

cvar_t cl_bobmodel{CVAR_SAVE, "cl_bobmodel", "1", "enables gun bobbing"};
cvar_t cl_bobmodel_side{CVAR_SAVE, "cl_bobmodel_side", "0.15", "gun bobbing sideways sway amount"};
cvar_t cl_bobmodel_up{CVAR_SAVE, "cl_bobmodel_up", "0.06", "gun bobbing upward movement amount"};
cvar_t cl_bobmodel_speed{CVAR_SAVE, "cl_bobmodel_speed", "7", "gun bobbing speed"};

cvar_t v_kicktime{0, "v_kicktime", "0.5", "how long a view kick from damage lasts"};
cvar_t v_kickroll{0, "v_kickroll", "0.6", "how much a view kick from damage rolls your view"};
cvar_t v_kickpitch{0, "v_kickpitch", "0.6", "how much a view kick from damage pitches your view"};

cvar_t chase_back{CVAR_SAVE, "chase_back", "48", "chase cam distance from the player"};
cvar_t chase_up{CVAR_SAVE, "chase_up", "24", "chase cam distance from the player"};
cvar_t chase_overhead{CVAR_SAVE, "chase_overhead", "0", "chase cam looks straight down if this is not zero"};
cvar_t chase_pitchangle{CVAR_SAVE, "chase_pitchangle", "55", "chase cam pitch angle"};
cvar_t chase_vexlin{0, "chase_vexlin", "0", "chase cam view from above (used only by Vexlin)"};

cvar_t v_deathtilt{0, "v_deathtilt", "1", "whether to use sideways view when dead"};
cvar_t v_deathtiltangle{0, "v_deathtiltangle", "80", "what roll angle to use when tilting the view while dead"};

// The smoothed height stays within this distance of the real one, however fast the player climbs
// or falls while on the ground.
constexpr float MAX_STAIR_LAG = 16;
// How far a chase camera stays from what it would run into.
constexpr float CHASE_CLEARANCE = 8;

struct camera_t {
    vec3_t origin, angles;
};

// The last damage's kick: seconds left, and its amplitudes in degrees.
float v_dmg_time, v_dmg_pitch, v_dmg_roll;

bool IsAlive()
{
    return cl.stats[STAT_HEALTH] > 0;
}

float GroundSpeed()
{
    return std::hypot(cl.movement_velocity.x, cl.movement_velocity.y);
}

float SmoothStairs(float height, float frame_time)
{
    float& smooth = cl.stairsmoothz;
    // With a speed of 160 and a frame of 0.05 seconds the step is 8. From 0 towards a height of 20
    // the view goes to 8; towards 32 it goes to 16, because it may not lag by more than 16.
    const float step = cl_stairsmoothspeed.value * frame_time;
    // In the air the view follows the player exactly, and the stored height is kept current so
    // that smoothing starts from the right place on landing.
    if (!cl.onground || cl_stairsmoothspeed.value <= 0)
        smooth = height;
    else if (smooth < height)
        smooth = Clamp(smooth + step, height - MAX_STAIR_LAG, height);
    else
        smooth = Clamp(smooth - step, height, height + MAX_STAIR_LAG);
    return smooth;
}

float ViewBob()
{
    // A cycle of zero would be a division by zero below.
    if (cl_bob.value == 0 || cl_bobcycle.value == 0)
        return 0;
    // The count of cycles is a single-precision value; the phase is what is left of it.
    const auto cycles = static_cast<float>(cl.time / cl_bobcycle.value);
    const double phase = cycles - std::trunc(cycles), up = cl_bobup.value;
    // The first part of the cycle, up to cl_bobup, is stretched over the rising half of the sine
    // and the rest over the falling half. With cl_bobup at 0.5, a phase of 0.25 gives a swing of 1
    // and a phase of 0.75 gives -1.
    const double swing = std::sin(PI * (phase < up ? phase / up : 1 + (phase - up) / (1 - up)));
    // At a speed of 320 and a cl_bob of 0.02 the base is 6.4, so the top of the swing is cut to 4,
    // while the bottom is 6.4 * -0.4 = -2.56.
    return Clamp(static_cast<float>(cl_bob.value * GroundSpeed() * (0.3 + 0.7 * swing)), -7, 4);
}

vec3_t WeaponBob(const vec3_t& angles)
{
    if (cl_bob.value == 0 || !cl_bobmodel)
        return {};

    // It fades out after a jump, and in again after the landing.
    constexpr double FADE_TIME = 0.2;
    // This is a share from 0 to 1 once clamped: 0.1 seconds after a landing, or after leaving the
    // ground, it is one half.
    const double footing =
        cl.onground ? (cl.time - cl.landing_time) / FADE_TIME : 1 - (cl.time - cl.last_on_ground_time) / FADE_TIME;
    const double amount = Clamp(footing, 0, 1) * std::min(GroundSpeed(), 400.0f) * 0.01 * cl_viewmodel_scale.value;
    const double phase = cl.time * cl_bobmodel_speed.value;
    const axes_t axes = Math_AngleVectors(angles);
    // The upward part runs at twice the rate of the sideways one, so the weapon is highest in the
    // middle of its sway and lowest at both ends.
    return axes.right * static_cast<float>(amount * cl_bobmodel_side.value * std::sin(phase)) +
           axes.up * static_cast<float>(amount * cl_bobmodel_up.value * std::cos(2 * phase));
}

vec3_t IdleSway()
{
    const auto wave = [](const cvar_t& cycle, const cvar_t& level) {
        return static_cast<float>(std::sin(cycle.value * cl.time)) * level.value;
    };
    // The order is pitch, yaw, roll, as in the angles this is added to. With v_idlescale at 0 the
    // whole sway vanishes.
    return vec3_t{wave(v_ipitch_cycle, v_ipitch_level), wave(v_iyaw_cycle, v_iyaw_level),
                  wave(v_iroll_cycle, v_iroll_level)} *
           v_idlescale.value;
}

camera_t FirstPersonCamera(camera_t eye)
{
    // The tilt replaces the roll, so it must come before the kicks and the strafing roll, which
    // are added to it.
    if (!IsAlive() && v_deathtilt)
        eye.angles[ROLL] = v_deathtiltangle.value;
    eye.angles += cl.punchangle + V_DamageKick();
    eye.angles[ROLL] += V_CalcRoll(cl.viewangles, cl.movement_velocity);
    eye.origin += cl.punchvector;
    if (IsAlive())
        eye.origin.z += ViewBob();
    return eye;
}

client_trace_t TraceCamera(const vec3_t& from, const vec3_t& to)
{
    return CL_TraceLine(from, to, SUPERCONTENTS_SOLID | SUPERCONTENTS_SKY | SUPERCONTENTS_BODY);
}

camera_t CameraBehind(const camera_t& eye, float distance)
{
    const vec3_t forward = Math_AngleVectors(eye.angles).forward;
    // The trace goes further than the wanted distance by the clearance, and the camera then comes
    // forward by the same amount. With nothing in the way and a distance of 48, it traces 56 back
    // and ends 48 back. Where a surface is hit, the normal moves it 4 more units off.
    const client_trace_t trace =
        TraceCamera(eye.origin, eye.origin - forward * (distance + CHASE_CLEARANCE) + vec3_t{0, 0, chase_up.value});
    return {trace.endpos + forward * CHASE_CLEARANCE + trace.plane.normal * 4, eye.angles};
}

// Under the lowest ceiling near its place.
camera_t CameraOverhead(const camera_t& eye)
{
    // Pitch is left out here, so looking up or down does not move the camera nearer or further.
    const axes_t axes = Math_AngleVectors({0, eye.angles[YAW], eye.angles[ROLL]});
    const vec3_t wanted = eye.origin - axes.forward * chase_back.value + axes.up * chase_up.value;
    vec3_t origin = TraceCamera(eye.origin, wanted).endpos;
    // A grid of 25 more traces, up to 16 units to each side, looks for ceilings that the single
    // central trace would miss. They can lower the camera but do not shift it sideways.
    constexpr float offsets[] = {-16, -8, 0, 8, 16};
    for (float x : offsets) {
        for (float y : offsets)
            origin.z = std::min(origin.z, TraceCamera(eye.origin, wanted + vec3_t{x, y, 0}).endpos.z);
    }
    origin.z -= CHASE_CLEARANCE;
    return {origin, {chase_pitchangle.value, eye.angles[YAW], eye.angles[ROLL]}};
}

camera_t ChaseCamera(const camera_t& eye)
{
    // The overhead camera takes precedence over the one of chase_vexlin, which looks straight down
    // from as much as 2048 units away.
    if (chase_overhead)
        return CameraOverhead(eye);
    if (Game_Has(GAMETRAIT_OVERHEAD_CHASE) && chase_vexlin)
        return CameraBehind({eye.origin, {90, eye.angles[YAW], eye.angles[ROLL]}}, 2048);
    return CameraBehind(eye, chase_back.value);
}

matrix4x4_t IntermissionView(matrix4x4_t entity)
{
    if (cl_static.protocol == PROTOCOL_ZW)
        return Matrix4x4_CreateFromOriginAnglesScale(cl.zw_intermission_position, cl.zw_intermission_view);
    // The matrix was passed by value, so raising it to eye height leaves the entity's own matrix
    // alone.
    Matrix4x4_AdjustOrigin(entity, {0, 0, static_cast<float>(cl.stats[STAT_VIEWHEIGHT])});
    return entity;
}

} // namespace

void V_Init()
{
    V_ColorShifts_Init();
    V_PitchDrift_Init();
    Cvar_RegisterVariables({&v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level, &v_iroll_level,
                            &v_ipitch_level, &v_idlescale, &crosshair});
    Cvar_RegisterVariables(
        {&cl_bob, &cl_bobcycle, &cl_bobup, &cl_bobmodel, &cl_bobmodel_side, &cl_bobmodel_up, &cl_bobmodel_speed});
    Cvar_RegisterVariables(
        {&v_kicktime, &v_kickroll, &v_kickpitch, &cl_stairsmoothspeed, &v_deathtilt, &v_deathtiltangle});
    Cvar_RegisterVariables({&chase_back, &chase_up, &chase_overhead, &chase_pitchangle});
    // Where the game lacks this trait the variable is not registered, and ChaseCamera tests the
    // trait before reading it.
    if (Game_Has(GAMETRAIT_OVERHEAD_CHASE))
        Cvar_RegisterVariable(chase_vexlin);
}

void V_CalcRefdef()
{
    // Both matrices are reset before the early return, so that outside a game no camera of an
    // earlier frame is left over.
    r_refresh.view.matrix = viewmodel_matrix = identity_matrix;
    if (!CL_InGame())
        return;

    const matrix4x4_t& entity = cl.entities[cl.view_entity].render.matrix;
    // The limits keep a clock that jumps back from giving a negative step, and a long stall from
    // finishing the stair smoothing and the kick at once.
    const auto frame_time = static_cast<float>(Clamp(cl.time - cl.calcrefdef_prevtime, 0, 0.1));
    cl.calcrefdef_prevtime = cl.time;
    if (v_dmg_time > 0)
        v_dmg_time -= frame_time;

    if (cl.intermission) {
        // Intermission skips bobbing, kicks and the chase camera, and leaves cl.calcrefdef_origin
        // and cl.calcrefdef_angles as they were.
        r_refresh.view.matrix = viewmodel_matrix = IntermissionView(entity);
        return;
    }

    camera_t eye{Matrix4x4_OriginFromMatrix(entity), cl.viewangles};
    eye.origin.z = SmoothStairs(eye.origin.z, frame_time) + static_cast<float>(cl.stats[STAT_VIEWHEIGHT]);
    eye.angles[PITCH] += cl.zw_weapon_kick;

    const camera_t camera = chase_active ? ChaseCamera(eye) : FirstPersonCamera(eye);
    const vec3_t weapon_origin = !chase_active && IsAlive() ? camera.origin + WeaponBob(camera.angles) : vec3_t{};
    // The idle sway goes into the view matrix alone. The weapon and the stored angles are without
    // it, so the weapon appears to drift against the view.
    r_refresh.view.matrix = Matrix4x4_CreateFromOriginAnglesScale(camera.origin, camera.angles + IdleSway());
    viewmodel_matrix = Matrix4x4_CreateFromOriginAnglesScale(weapon_origin, camera.angles, cl_viewmodel_scale.value);
    cl.calcrefdef_origin = camera.origin;
    cl.calcrefdef_angles = camera.angles;
}

void V_ParseDamage(msg_reader_t& in)
{
    // The reads must keep this order, armour, blood, then source, since each one moves the message
    // on.
    const int armor = MSG_ReadByte(in), blood = MSG_ReadByte(in);
    const vec3_t source = MSG_ReadVector(in, cl_static.protocol);
    CL_VM_UpdateDmgGlobals(blood, armor, source);

    // Armour 10 and blood 30 give a strength of 20; light hits are raised to 10, so that they are
    // still noticed.
    const float strength = std::max(static_cast<float>(armor + blood) / 2, 10.0f);
    V_FlashDamage(armor, blood, strength);
    cl.faceanimtime = static_cast<float>(cl.time + 0.2);

    if (const client_entity_t* victim = cl.entities.find(cl.view_entity); victim && victim->active()) {
        // The inverse matrix brings the source into the victim's own space, so x tells front from
        // back and y tells one side from the other. A strength of 20 from straight ahead gives a
        // pitch of 20 * 0.6 = 12 degrees.
        const vec3_t push = Normalized(Matrix4x4_Transform(victim->render.inverse_matrix, source)) * strength;
        // A direction that is not finite leaves the previous kick as it is, and keeps bad numbers
        // out of the view angles.
        if (IsFinite(push)) {
            v_dmg_time = v_kicktime.value;
            v_dmg_pitch = push.x * v_kickpitch.value;
            v_dmg_roll = push.y * v_kickroll.value;
        }
    }
}

vec3_t V_DamageKick()
{
    // Written so that a time that is not a number (from such a v_kicktime) counts as no kick left.
    if (!(v_dmg_time > 0) || !(v_kicktime.value > 0))
        return {};
    // The kick shrinks evenly: with half of v_kicktime left, half of the angles remain.
    return vec3_t{v_dmg_pitch, 0, v_dmg_roll} * (v_dmg_time / v_kicktime.value);
}
