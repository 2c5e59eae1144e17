// The shares of `cl_static`: what outlasts a level.
#pragma once

#include "core/math/vector.h"
#include "core/message.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"

struct netconn_t;

enum class client_status_t {
    ca_dedicated = 1,
    ca_disconnected,
    ca_connected, // also while a demo plays
};
using enum client_status_t;

struct connection_state_t {
    client_status_t state = ca_disconnected;
    int signon = 0; // 0..SIGNONS
    protocolversion_t protocol = PROTOCOL_UNKNOWN;
    netconn_t* server_connection = nullptr; // null while disconnected or playing a demo
    uint32_t server_move_sequence = 0;      // the newest move that the server has run
    uint32_t player_move_sequence = 0;      // KV7: the move after which the server last told where the player is
    vec3_t player_move_velocity;            // and his velocity then
    bool player_move_onground = false;      // and whether he stood on the ground

    // An attempt to connect.
    bool connect_pending = false;
    int connect_tries_left = 0;
    double connect_next_send = 0;
    vqnetsocket_t connect_socket;
    vqnetaddress_t connect_peer;
    // This attempt has answered a challenge. The server accepts only that answer: an accept that comes before it
    // answers an attempt before this one, to a server that may have gone since (a level started anew in this process).
    bool connect_request_sent = false;
    // A challenge has been answered since the last request for one. Copies of it, which anyone may send in the
    // server's name, are not: each answer is many times their size, and goes to the server.
    bool challenge_answered = false;
};

inline constexpr int MAX_DEMOS = 8;

struct demo_state_t {
    std::array<fixed_string_t<16>, MAX_DEMOS> demo_list; // the loop that `startdemos` names
    int demo_list_next = 0;                              // -1 while the loop is off

    game_path_t demo_name;
    fs_file_t demo_file;
    bool demo_recording = false, demo_playing = false, demo_paused = false;
    int demo_cd_track = -1; // forced, unless -1

    // Of the client-side program that the recording holds; -1 for none.
    int64_t demo_cszc_size = -1;
    int demo_cszc_crc = -1;
};

// The one-second figures are taken over seconds of the demo's own time.
struct timedemo_state_t {
    bool timedemo = false;
    double timedemo_start_time = 0;
    int timedemo_frames = 0;
    double timedemo_second_end = 0, timedemo_second_start = 0, timedemo_second_frames = 0;
    double timedemo_second_min_fps = 0, timedemo_second_max_fps = 0, timedemo_second_avg_sum = 0;
    int timedemo_second_avg_count = 0;
};

// All zero when it is free.
struct download_ack_t {
    int start = 0, size = 0;
};

// What the ZW sign-on is fetching or checking.
enum class transfer_kind_t { none, skins = 2, models, sounds };

// The file that is coming over the game connection.
struct transfer_state_t {
    game_path_t transfer_name;          // empty when there is none
    uint8_t* transfer_buffer = nullptr; // in the long-term pool; under ZW it outlasts one file
    int transfer_length = 0;            // bytes so far
    int transfer_capacity = 0;          // the announced size; under ZW, only that of the buffer
    int transfer_reserved = 0;          // the buffer's size, which grows as the blocks come
    int64_t transfer_received = 0;      // the bytes of the engine transfer's blocks, those that came twice too
    int transfer_percent = 0;
    bool transfer_deflated = false;
    // Counts the transfers begun; under ZW, where the sign-on has got to within its phase.
    int transfer_chunk = 0;
    transfer_kind_t transfer_kind = transfer_kind_t::none;

    // The screen turns the bytes since `transfer_rate_time` into a rate, in bytes a second.
    int64_t transfer_rate_bytes = 0;
    int transfer_rate = 0;
    double transfer_rate_time = 0;

    std::array<download_ack_t, 4> download_acks; // go out with the next move
    // The loading's requests to the server for a file that have had neither a start nor a refusal yet. One of the
    // last level's may still be answered in the next.
    int download_answers_awaited = 0;

    // What the server has asked us to send it, in pieces.
    uint8_t* upload_data = nullptr; // in the long-term pool
    int upload_size = 0, upload_position = 0;
};
