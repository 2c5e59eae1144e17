// The share of `cl` that belongs to the player's own movement: commands, their acknowledgement, and prediction.
#pragma once

#include "net/protocol/move_command.h"

#include <array>

// The constants of the player physics, as the server has them.
struct move_vars_t {
    uint32_t flags = 0; // MOVEFLAG_*
    float wallfriction = 0, waterfriction = 0, friction = 0, edgefriction = 0;
    float timescale = 0, ticrate = 0;
    float gravity = 0, entgravity = 0;
    float stopspeed = 0, maxspeed = 0, spectatormaxspeed = 0, maxairspeed = 0;
    float accelerate = 0, airaccelerate = 0, wateraccelerate = 0;
    float jumpvelocity = 0, stepheight = 0;
    float airaccel_zw = 0, airaccel_sideways_friction = 0;
    float airstopaccelerate = 0, airstrafeaccelerate = 0, maxairstrafespeed = 0, aircontrol = 0;
    float kestrobunny_airforwardaccel = 0, kestrobunny_accel = 0, kestrobunny_topspeed = 0;
    float kestrobunny_turnaccel = 0, kestrobunny_backtosideratio = 0;
};

inline constexpr int MOVE_QUEUE_SIZE = 128;
inline constexpr int RECEIVED_FRAME_RING = 32;
inline constexpr int ZW_SNAPSHOTS = 64;

struct received_frame_t {
    int number = 0;
    uint32_t move_sequence = 0; // of the move being built when it arrived
};

struct movement_state_t {
    move_command_t current_move;
    std::array<move_command_t, MOVE_QUEUE_SIZE> move_queue; // newest first
    double last_move_packet_time = 0;
    // The last move that went out. The queue stands still while the server is silent, and its move 1 is then an older
    // one.
    move_command_t last_sent_move;
    std::array<received_frame_t, RECEIVED_FRAME_RING> received_frames;
    int received_frame_position = 0; // where the next is written

    // The last ZW entity list that can be a base (0 for none), and the base that each packet asked for (-1 for none).
    uint32_t zw_valid_sequence = 0;
    std::array<int, ZW_SNAPSHOTS> zw_delta_sequence{};

    move_vars_t move_vars;
    box_t player_stand_box{}, player_crouch_box{};

    bool prediction_active = false; // the last prediction replayed moves
    bool prediction_replay = false; // a new one is wanted
    vec3_t predicted_origin{};
    vec3_t movement_velocity{}; // predicted; what the view bobs and rolls by
    // The door, lift or train that the player stood on after the last replay (0 for none), and where the replay carried
    // it: the picture shows it there under him, as far ahead of the messages as he is.
    int ridden_mover = 0;
    vec3_t ridden_mover_origin{};
    bool onground = false, was_onground = false, inwater = false;
    double landing_time = 0, last_on_ground_time = 0;
};
