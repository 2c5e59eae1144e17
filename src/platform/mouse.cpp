// Grabbing the mouse and reading its motion.
#include "platform/window.h"

#include <SDL.h>
#include <optional>
#include <utility>

float in_mouse_dx, in_mouse_dy;
float in_pointer_x, in_pointer_y;
int in_mouse_skip;
int vid_centre_x = 50, vid_centre_y = 50;

namespace {

cvar_t vid_stick_mouse{CVAR_SAVE, "vid_stick_mouse", "0", "have the mouse stuck in the center of the screen"};

bool grabbed;
bool relative_mode_works;
bool cursor_hidden;
// Where the pointer was before it was last moved back to the centre, relative to that.
std::optional<SDL_Point> stuck_offset;

SDL_Point TakeRelativeMotion()
{
    SDL_Point motion;
    SDL_GetRelativeMouseState(&motion.x, &motion.y);
    return motion;
}

SDL_Point PointerPosition()
{
    SDL_Point position;
    SDL_GetMouseState(&position.x, &position.y);
    return position;
}

// In place of relative mode: the pointer is put back in the centre every frame, and that jump taken out of the motion.
SDL_Point TakeStuckMotion()
{
    const SDL_Point centre{vid_centre_x, vid_centre_y};
    if (!stuck_offset) {
        SDL_WarpMouseInWindow(vid_window, centre.x, centre.y);
        TakeRelativeMotion();
        stuck_offset = SDL_Point{0, 0};
        return {0, 0};
    }
    const SDL_Point motion = TakeRelativeMotion();
    const SDL_Point pointer = PointerPosition();
    const SDL_Point jump = std::exchange(*stuck_offset, {pointer.x - centre.x, pointer.y - centre.y});
    SDL_WarpMouseInWindow(vid_window, centre.x, centre.y);
    return {motion.x + jump.x, motion.y + jump.y};
}

} // namespace

void IN_InitMouse()
{
    Cvar_RegisterVariable(vid_stick_mouse);
}

void IN_SkipMouseFrames()
{
    in_mouse_skip = 2;
}

void VID_SetMouse(bool relative, bool hide_cursor)
{
    if (!vid_window)
        return;
    if (std::exchange(grabbed, relative) != relative) {
        IN_SkipMouseFrames();
        stuck_offset.reset();
        relative_mode_works = SDL_SetRelativeMouseMode(SDL_bool(relative)) == 0;
        SDL_SetWindowGrab(vid_window, SDL_bool(relative));
    }
    if (std::exchange(cursor_hidden, hide_cursor) != hide_cursor)
        SDL_ShowCursor(hide_cursor ? SDL_DISABLE : SDL_ENABLE);
}

joystick_move_t IN_Move()
{
    if (grabbed) {
        const SDL_Point motion = relative_mode_works || !vid_stick_mouse ? TakeRelativeMotion() : TakeStuckMotion();
        in_mouse_dx = motion.x;
        in_mouse_dy = motion.y;
    }
    const SDL_Point pointer = PointerPosition();
    in_pointer_x = pointer.x;
    in_pointer_y = pointer.y;
    return IN_ReadJoystick();
}
