// One step of a player's input, and its wire form in clc_move.
#pragma once

#include "core/message.h"

inline constexpr int BUTTON_ATTACK = 1 << 0;
inline constexpr int BUTTON_JUMP = 1 << 1;
inline constexpr int BUTTON_3 = 1 << 2; // buttons 4 to 8 follow
inline constexpr int BUTTON_CROUCH = 1 << 4;
inline constexpr int BUTTON_USE = 1 << 8;
inline constexpr int BUTTON_CHAT = 1 << 9;
inline constexpr int BUTTON_CURSOR = 1 << 10;
inline constexpr int BUTTON_9 = 1 << 11; // buttons 10 to 16 follow

struct move_command_t {
    vec3_t view_angles{};
    float forward_speed = 0;
    float side_speed = 0; // to the right
    float up_speed = 0;

    vec3_t cursor_screen{}; // x and y in -1..1
    vec3_t cursor_start{};
    vec3_t cursor_end{};
    vec3_t cursor_impact{};
    vec3_t cursor_normal{};
    float cursor_fraction = 0;
    int cursor_entitynumber = 0;

    double time = 0;
    int buttons = 0;
    int impulse = 0;
    uint32_t sequence = 0;

    // The server's own.
    double receive_time = 0;
    double client_time = 0; // `time` as it was sent
    bool applied = false;

    // The client's own.
    int duration_ms = 0;
    double frame_time = 0;
    bool predicted = false; // otherwise the sequence is sent as 0
    bool can_jump = false;
    bool jump = false;
    bool crouch = false;
};

// clc_move with its opcode. Not for ZW, whose moves are deltas.
void Protocol_WriteMove(sz_buffer_t& out, const move_command_t& move, protocolversion_t protocol);

// The body of clc_move. Floats that are not finite arrive as 0; the cursor's entity number is the caller's to check.
move_command_t Protocol_ReadMove(msg_reader_t& in, protocolversion_t protocol);
