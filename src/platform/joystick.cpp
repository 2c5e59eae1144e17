// Opening the joysticks and reading the axes of the chosen one. Buttons come through the event pump.
#include "core/console.h"
#include "core/numeric.h"
#include "platform/window.h"

#include <SDL.h>
#include <cmath>
#include <utility>

cvar_t joy_enable{CVAR_SAVE, "joy_enable", "1", "enables joystick support"};

namespace {

constexpr int MAX_JOYSTICKS = 8;

// What the engine found: no reset of the settings may undo it.
cvar_t joy_detected{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "joy_detected", "1",
                    "number of joysticks detected by engine"};
cvar_t joy_index{0, "joy_index", "0", "selects which joystick to use if you have multiple"};

struct axis_t {
    float joystick_move_t::*result;
    cvar_t number;
    cvar_t dead_zone;
    cvar_t sensitivity;
};

constexpr const char* DEAD_ZONE_HELP = "deadzone tolerance, suggested values are in the range 0 to 0.01";
constexpr const char* SENSITIVITY_HELP = "movement multiplier";

axis_t axes[] = {
    {&joystick_move_t::forward,
     {0, "joy_axisforward", "1", "which joystick axis to query for forward/backward movement"},
     {0, "joy_deadzoneforward", "0", DEAD_ZONE_HELP},
     {0, "joy_sensitivityforward", "-1", SENSITIVITY_HELP}},
    {&joystick_move_t::side,
     {0, "joy_axisside", "0", "which joystick axis to query for right/left movement"},
     {0, "joy_deadzoneside", "0", DEAD_ZONE_HELP},
     {0, "joy_sensitivityside", "1", SENSITIVITY_HELP}},
    {&joystick_move_t::up,
     {0, "joy_axisup", "-1", "which joystick axis to query for up/down movement"},
     {0, "joy_deadzoneup", "0", DEAD_ZONE_HELP},
     {0, "joy_sensitivityup", "1", SENSITIVITY_HELP}},
    {&joystick_move_t::pitch,
     {0, "joy_axispitch", "3", "which joystick axis to query for looking up/down"},
     {0, "joy_deadzonepitch", "0", DEAD_ZONE_HELP},
     {0, "joy_sensitivitypitch", "1", SENSITIVITY_HELP}},
    {&joystick_move_t::yaw,
     {0, "joy_axisyaw", "2", "which joystick axis to query for looking right/left"},
     {0, "joy_deadzoneyaw", "0", DEAD_ZONE_HELP},
     {0, "joy_sensitivityyaw", "-1", SENSITIVITY_HELP}},
};

// Null where there is none, or it would not open.
std::array<SDL_Joystick*, MAX_JOYSTICKS> joysticks;

// While the window is without the focus, SDL lets a stick move back toward its centre but not away from it: one held as
// the player turned to another window, or let go to rest a little past its centre, keeps the reading it had for as long
// as he is away, and would turn and walk him there unseen.
bool window_focused = true;

float ReadAxis(SDL_Joystick* joystick, const axis_t& axis)
{
    if (axis.number.integer < 0 || axis.number.integer >= SDL_JoystickNumAxes(joystick))
        return 0;
    const float value = Clamp(SDL_JoystickGetAxis(joystick, axis.number.integer) / float(SDL_JOYSTICK_AXIS_MAX), -1, 1);
    return std::abs(value) < axis.dead_zone.value ? 0 : value * axis.sensitivity.value;
}

} // namespace

void IN_InitJoysticks()
{
    Cvar_RegisterVariables({&joy_detected, &joy_enable, &joy_index});
    for (axis_t& axis : axes)
        Cvar_RegisterVariables({&axis.number, &axis.dead_zone, &axis.sensitivity});
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        Con_Printf("Failed to init SDL joystick subsystem: %s\n", SDL_GetError());
}

void IN_OpenJoysticks()
{
    window_focused = true;
    const int count = Clamp(SDL_NumJoysticks(), 0, MAX_JOYSTICKS);
    Cvar_SetValueQuick(joy_detected, count);
    Con_Printf("%d SDL joystick(s) found:\n", count);
    for (int i = 0; i < count; i++) {
        SDL_Joystick* joystick = joysticks[i] = SDL_JoystickOpen(i);
        if (!joystick) {
            Con_Printf("joystick #%i: open failed: %s\n", i, SDL_GetError());
            continue;
        }
        const char* name = SDL_JoystickName(joystick);
        Con_Printf("joystick #%i: opened \"%s\" with %i axes, %i buttons, %i balls\n", i, name ? name : "",
                   SDL_JoystickNumAxes(joystick), SDL_JoystickNumButtons(joystick), SDL_JoystickNumBalls(joystick));
    }
}

void IN_CloseJoysticks()
{
    for (SDL_Joystick*& joystick : joysticks) {
        if (joystick)
            SDL_JoystickClose(std::exchange(joystick, nullptr));
    }
}

void IN_SetJoystickFocus(bool focused)
{
    window_focused = focused;
}

joystick_move_t IN_ReadJoystick()
{
    SDL_Joystick* joystick = IsValidIndex(joy_index.integer, joysticks) ? joysticks[joy_index.integer] : nullptr;
    if (!joystick || !joy_enable || !window_focused)
        return {};

    for (int ball = 0; ball < SDL_JoystickNumBalls(joystick); ball++) {
        int dx = 0, dy = 0;
        SDL_JoystickGetBall(joystick, ball, &dx, &dy);
        in_mouse_dx += dx;
        in_mouse_dy += dy;
    }
    joystick_move_t move;
    for (const axis_t& axis : axes)
        move.*axis.result = ReadAxis(joystick, axis);
    return move;
}
