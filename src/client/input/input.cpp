/*
 * Turns keys, joystick and mouse into the view angles and the speeds of cl.current_move.
 * CL_ApplyInput fixes the order: the keys set the speeds, the joystick and mouse add to them, and
 * a last pass of key turning brings the angles within limits before any clipping to keyboard
 * states. The mouse may move a screen cursor instead, which CL_UpdateClientCursor bounds and
 * projects into the world. Button fractions are used up by reading, so the order of the readers
 * matters.
 */
#include "client/input/input.h"

#include "client/client.h"
#include "client/collision.h"
#include "client/cvars.h"
#include "client/input/buttons.h"
#include "client/keys/keys.h"
#include "client/movement/prediction.h"
#include "core/cmd.h"
#include "core/math/angles.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "presentation/view/view.h"
#include "render/cvars/scene.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

namespace {

cvar_t cl_movecliptokeyboard{0, "cl_movecliptokeyboard", "0",
                             "if set to 1, any move is clipped to the nine keyboard states; if set to 2, only the "
                             "direction is clipped, not the amount"};
cvar_t in_pitch_min{0, "in_pitch_min", "-90", "how far downward you can aim (zorva used -70"};
cvar_t in_pitch_max{0, "in_pitch_max", "90", "how far upward you can aim (zorva used 80"};
cvar_t m_filter{CVAR_SAVE, "m_filter", "0", "smoothes mouse movement, less responsive but smoother aiming"};
cvar_t m_accelerate{CVAR_SAVE, "m_accelerate", "1", "mouse acceleration factor (try 2)"};
cvar_t m_accelerate_minspeed{CVAR_SAVE, "m_accelerate_minspeed", "5000", "below this speed, no acceleration is done"};
cvar_t m_accelerate_maxspeed{CVAR_SAVE, "m_accelerate_maxspeed", "10000",
                             "above this speed, full acceleration is done"};
cvar_t m_accelerate_filter{CVAR_SAVE, "m_accelerate_filter", "0.1", "mouse acceleration factor filtering"};

constexpr float CURSOR_RAY_LENGTH = 1000000;

float FrameTime()
{
    return static_cast<float>(cl.real_frametime);
}

float RunFactor(const cvar_t& factor)
{
    return in_buttons.speed.held() ? factor.value : 1;
}

// From -1 to 1.
float Axis(input_button_t& positive, input_button_t& negative)
{
    return IN_ButtonFraction(positive) - IN_ButtonFraction(negative);
}

// Into [-180, 180).
float SignedAngle(float degrees)
{
    // For example, 270 becomes -90, and 180 becomes -180.
    degrees = Math_AngleMod(degrees);
    return degrees >= 180 ? degrees - 360 : degrees;
}

// A turn that comes to no finite number, from a speed or a factor that is none, turns nothing: the view stays where it
// was and the other ways of turning go on working.
void Turn(float& angle, float degrees)
{
    if (std::isfinite(degrees))
        angle += degrees;
}

// A limit that is not a number bounds nothing.
float PitchLimit(const cvar_t& limit, float none)
{
    return std::isnan(limit.value) ? none : limit.value;
}

void CL_TurnViewByKeys()
{
    // Key speeds are in degrees per second, so they are scaled by the frame's length.
    const float time = FrameTime() * RunFactor(cl_anglespeedkey);
    vec3_t& angles = cl.viewangles;

    if (!in_buttons.strafe.held())
        Turn(angles[YAW], time * cl_yawspeed.value * Axis(in_buttons.left, in_buttons.right));
    // With klook the forward and back buttons tilt the view, and MoveByKeys leaves them alone.
    // Pitch grows downward, so back looks down.
    if (in_buttons.klook.held()) {
        V_StopPitchDrift();
        Turn(angles[PITCH], time * cl_pitchspeed.value * Axis(in_buttons.back, in_buttons.forward));
    }
    // Kept in variables because the first read clears the edges, and the drift test below needs
    // the same values.
    const float up = IN_ButtonFraction(in_buttons.lookup), down = IN_ButtonFraction(in_buttons.lookdown);
    Turn(angles[PITCH], time * cl_pitchspeed.value * (down - up));
    if (up != 0 || down != 0)
        V_StopPitchDrift();

    // Pitch is wrapped before it is bounded: 350 becomes -10 and stays a slight upward look, where
    // bounding alone would throw it to the lower limit.
    angles[PITCH] = Clamp(SignedAngle(angles[PITCH]), PitchLimit(in_pitch_min, -180), PitchLimit(in_pitch_max, 180));
    angles[YAW] = Clamp(SignedAngle(angles[YAW]), -180, 180);
    angles[ROLL] = Clamp(angles[ROLL], -180, 180);
}

void MoveByKeys(move_command_t& move)
{
    float side = Axis(in_buttons.moveright, in_buttons.moveleft), forward_speed = 0;
    // While strafing, left and right slide the player; CL_TurnViewByKeys does not turn by them
    // then.
    if (in_buttons.strafe.held())
        side += Axis(in_buttons.right, in_buttons.left);
    if (!in_buttons.klook.held())
        forward_speed = cl_forwardspeed.value * IN_ButtonFraction(in_buttons.forward) -
                        cl_backspeed.value * IN_ButtonFraction(in_buttons.back);

    const float factor = RunFactor(cl_movespeedkey);
    // These assignments discard the last move's speeds, so this has to run before the joystick and
    // mouse add theirs.
    move.forward_speed = factor * forward_speed;
    move.side_speed = factor * cl_sidespeed.value * side;
    move.up_speed = factor * cl_upspeed.value * Axis(in_buttons.moveup, in_buttons.movedown);
}

void MoveByJoystick(move_command_t& move, const joystick_move_t& joystick)
{
    move.forward_speed += cl_forwardspeed.value * joystick.forward;
    move.side_speed += cl_sidespeed.value * joystick.side;
    move.up_speed += cl_upspeed.value * joystick.up;
    // A stick gives a rate of turning, hence the frame time. Mouse motion is already a distance
    // and is not scaled by it.
    Turn(cl.viewangles[PITCH], FrameTime() * cl_pitchspeed.value * joystick.pitch);
    Turn(cl.viewangles[YAW], FrameTime() * cl_yawspeed.value * joystick.yaw);
}

float MouseAcceleration(vec2_t motion)
{
    // Carried from frame to frame, in mouse units per second.
    static float average_speed;
    // Also keeps a frame of no length out of the divisions below.
    if (m_accelerate.value <= 1 || FrameTime() <= 0)
        return 1;

    // The share of the new speed in the average: a frame of 0.01 s with a filter of 0.1 s gives
    // 0.1. A filter of 0 or less follows the current speed at once.
    const float weight = m_accelerate_filter.value > 0 ? Clamp(FrameTime() / m_accelerate_filter.value, 0, 1) : 1;
    average_speed = Lerp(average_speed, std::hypot(motion.x, motion.y) / FrameTime(), weight);
    const float slow = std::max(1.0f, m_accelerate_minspeed.value);
    // The lower speed is raised to 1, but the full one is reckoned from the lower speed as set, so it can lie at or
    // below the lower: every speed above the lower one then has the whole factor.
    const float fast = std::max(m_accelerate_minspeed.value + 1, m_accelerate_maxspeed.value);
    if (average_speed <= slow)
        return 1;
    if (average_speed >= fast)
        return m_accelerate.value;
    // With speeds of 5000 and 10000 and m_accelerate 2, an average of 7500 lies halfway and gives
    // 1.5.
    return Lerp(1.0f, m_accelerate.value, (average_speed - slow) / (fast - slow));
}

// In place, since the script programs read the motion too.
void ConditionMouseMotion()
{
    static vec2_t previous;
    const vec2_t raw{in_mouse_dx, in_mouse_dy};
    const vec2_t accelerated = raw * MouseAcceleration(raw);
    // Averages with the last frame's unfiltered motion, so each movement is spread evenly over two
    // frames.
    vec2_t motion = m_filter ? (accelerated + previous) * 0.5f : accelerated;
    previous = accelerated;
    // Motion in a skipped frame is dropped, and clearing `previous` keeps the filter from bringing
    // it back in the next one.
    if (in_mouse_skip > 0) {
        in_mouse_skip--;
        motion = previous = {};
    }
    in_mouse_dx = motion.x;
    in_mouse_dy = motion.y;
}

void MoveByMouse(move_command_t& move)
{
    const vec2_t motion = vec2_t{in_mouse_dx, in_mouse_dy} * (sensitivity.value * cl.sensitivity_scale);
    const bool strafing = in_buttons.strafe.held(), looking = in_buttons.mlook.held() || freelook;
    const bool taken = !Key_GameHasKeys() || cl.program_wants_pointer, pointing = cl_velkorcursor.integer > 0;
    // Drift stops even when the motion is taken below, so the view does not level itself in the
    // meantime.
    if (taken || pointing || strafing || looking)
        V_StopPitchDrift();
    if (taken)
        return;

    if (pointing) {
        // Moves the cursor by a fraction of the screen: 100 units across a width of 1000 add 0.1.
        // The bounds are applied later, in CL_UpdateClientCursor.
        move.cursor_screen += {motion.x / std::max(vid.width, 1), motion.y / std::max(vid.height, 1), 0};
        return;
    }

    // Yaw grows to the left, so moving the mouse right subtracts from it. The zoom scales turning
    // but not strafing.
    if (strafing || (looking && lookstrafe))
        move.side_speed += m_side.value * motion.x;
    else
        Turn(cl.viewangles[YAW], -m_yaw.value * motion.x * cl.viewzoom);

    // Vertical motion looks, or else climbs when strafing with cl_noclip_view, or else walks.
    if (looking && !strafing)
        Turn(cl.viewangles[PITCH], m_pitch.value * motion.y * cl.viewzoom);
    else if (strafing && cl_noclip_view)
        move.up_speed -= m_forward.value * motion.y;
    else
        move.forward_speed -= m_forward.value * motion.y;
}

void SnapDirection(float& forward, float& side)
{
    // A zero or an equal pair already points in one of the eight directions.
    if (forward == 0 || side == 0 || std::abs(forward) == std::abs(side))
        return;
    // An axis is dropped when it is at most half of the other. The total speed is kept: 300 and
    // 100 become about 316 and 0, while 300 and 200 become about 255 each.
    const bool ahead = std::abs(side) < 2 * std::abs(forward), across = std::abs(forward) < 2 * std::abs(side);
    const float speed = std::hypot(forward, side) * (ahead && across ? std::sqrt(0.5f) : 1);
    forward = ahead ? std::copysign(speed, forward) : 0;
    side = across ? std::copysign(speed, side) : 0;
}

float SnapSpeed(float speed, const cvar_t& positive, const cvar_t& negative)
{
    // The run factor matches that of MoveByKeys, so full key speed is left unchanged.
    const float highest = positive.value * RunFactor(cl_movespeedkey),
                lowest = -negative.value * RunFactor(cl_movespeedkey);
    // Half speed is the threshold: with a highest of 400, 200 becomes 400 and 199 becomes 0.
    return speed >= highest / 2 ? highest : speed <= lowest / 2 ? lowest : 0;
}

void ClipToKeyboard(move_command_t& move)
{
    // Up speed is not clipped in either mode.
    if (cl_movecliptokeyboard.integer == 2) {
        SnapDirection(move.forward_speed, move.side_speed);
    } else if (cl_movecliptokeyboard) {
        move.forward_speed = SnapSpeed(move.forward_speed, cl_forwardspeed, cl_backspeed);
        move.side_speed = SnapSpeed(move.side_speed, cl_sidespeed, cl_sidespeed);
    }
}

float Mirror()
{
    return v_flipped ? -1 : 1;
}

void Force_Centerview_f()
{
    // Levels the view at once, without a drift.
    cl.viewangles[PITCH] = 0;
}

} // namespace

void CL_ApplyInput()
{
    move_command_t& move = cl.current_move;
    CL_TurnViewByKeys();

    // In a flipped view, yaw is negated here and again after the devices have been read, which
    // reverses their turning: from 30, a turn of 5 goes through -30 and -25 to 25. The two lines
    // must stay a pair.
    cl.viewangles[YAW] *= Mirror();
    MoveByKeys(move);
    MoveByJoystick(move, IN_Move());
    // Must come before MoveByMouse, which reads the motion conditioned here.
    ConditionMouseMotion();
    MoveByMouse(move);
    cl.viewangles[YAW] *= Mirror();
    move.side_speed *= Mirror();

    // This bounds what the mouse did. It also turns by the held keys once more, which saved speeds rely on.
    CL_TurnViewByKeys();
    ClipToKeyboard(move);
}

void CL_UpdateClientCursor()
{
    move_command_t& move = cl.current_move;
    const render_view_t& view = r_refresh.view;

    // Without the cursor mode the reach is 0, which pins the cursor to the center and sends the
    // ray straight ahead.
    const float reach = cl_velkorcursor.integer > 0 ? 1 : 0;
    move.cursor_screen = {Clamp(move.cursor_screen.x, -reach, reach), Clamp(move.cursor_screen.y, -reach, reach), 1};
    // In view space x is forward, y left and z up, while the screen runs right and down, hence the
    // minus signs. A cursor at 1 or -1 lies on the edge of the frustum.
    const vec3_t direction{1, -Mirror() * move.cursor_screen.x * view.frustum_x,
                           -move.cursor_screen.y * view.frustum_y};
    move.cursor_start = Matrix4x4_OriginFromMatrix(view.matrix);
    move.cursor_end = Matrix4x4_Transform(view.matrix, direction * CURSOR_RAY_LENGTH);

    const render_entity_t* own_body = chase_active || cl.intermission ? &cl.entities[cl.player_entity].render : nullptr;
    // Without a trace the impact is the far end of the ray, and the other fields keep their
    // defaults.
    const cursor_trace_t hit = cl_velkorcursor_notrace
                                   ? cursor_trace_t{.impact = move.cursor_end}
                                   : CL_TraceCursorLine(move.cursor_start, move.cursor_end, own_body);
    move.cursor_fraction = hit.fraction;
    move.cursor_impact = hit.impact;
    move.cursor_normal = hit.normal;
    move.cursor_entitynumber = hit.entity;
}

void CL_InitInput()
{
    IN_InitButtons();
    IN_InitWeaponCommands();
    CL_InitMoveSending();
    CL_Movement_Init();
    Cmd_AddCommand("force_centerview", Force_Centerview_f, "recenters view (stops looking up/down)");
    // A cvar added at the top of the file has to be listed here to be registered.
    Cvar_RegisterVariables({&cl_movecliptokeyboard, &in_pitch_min, &in_pitch_max, &m_filter, &m_accelerate,
                            &m_accelerate_minspeed, &m_accelerate_maxspeed, &m_accelerate_filter});
}
