// The shares of `cl` that the server's messages fill: clock, players, precaches and entities.
#pragma once

#include "client/entity.h"
#include "core/text/file_name.h"
#include "net/entities/stream.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/stats.h"

#include <bit>

struct sfx_t;

struct level_clock_t {
    std::array<double, 2> mtime{}; // the server times of the newest message and the one before
    double time = 0, oldtime = 0;  // of this frame and the last; the host advances them
    double real_frametime = 0;
    double last_message_time = 0; // on the host's clock
    bool paused = false;
};

enum intermission_t { INTERMISSION_NONE, INTERMISSION_SCORES, INTERMISSION_FINALE, INTERMISSION_CUTSCENE };
inline constexpr int GAME_COOP = 0;
inline constexpr int GAME_DEATHMATCH = 1;

struct level_info_t {
    fixed_string_t<40> levelname; // its title
    int gametype = GAME_COOP;
    bool is_local_game = false; // single player on a server in this process; the host sets it
    intermission_t intermission = INTERMISSION_NONE;
    double completed_time = 0;
    int cdtrack = 0, looptrack = 0;
    std::array<fixed_string_t<MAX_STYLESTRING>, MAX_LIGHTSTYLES> lightstyle;
};

using userinfo_t = fixed_string_t<MAX_USERINFO_STRING>;

struct scoreboard_t {
    fixed_string_t<128> name; // empty for a free slot
    int frags = 0;
    int colors = 0; // shirt * 16 + pants
    int ping = 0, packetloss = 0, movementloss = 0;
    float entertime = 0;

    // Only ZW servers tell these.
    int userid = 0;
    userinfo_t userinfo;
    bool spectator = false;
    fixed_string_t<8> team;
    fixed_string_t<128> skin;
};

// The scoreboard asks for a ping report, which is then kept off the console.
enum class ping_report_t { none, requested, hiding };

// Where the printed reports of the server have got to: its ping report, and the output of its status command.
enum class print_parse_t { none, ping_lines, status_header, status_players, status_address };

struct player_state_t {
    int maxclients = 0;
    std::span<scoreboard_t> scores; // `maxclients` of them; entity n is slot n - 1
    ping_report_t ping_report_state = ping_report_t::none;
    double last_ping_request = 0; // on the host's clock
    print_parse_t print_parse_mode = print_parse_t::none;
    int print_parse_player = 0; // the scoreboard slot that the next report line is about

    // All three are valid indices of cl.entities, but need not be players.
    int view_entity = 0;        // what the view follows
    int player_entity = 0;      // the last player that it followed
    int real_player_entity = 0; // the first thing that it followed

    // A level's first client data can come before its stats; until then the view is not zoomed.
    stat_values_t stats = [] {
        stat_values_t unzoomed{};
        unzoomed[STAT_VIEWZOOM] = DEFAULT_VIEWZOOM;
        return unzoomed;
    }();
    int previous_items = 0, active_weapon = 0;
    std::array<float, 32> item_pickup_time{}; // by bit of STAT_ITEMS
    float weapon_switch_time = 0;
    float faceanimtime = 0; // the face shows pain until then
    vec3_t last_death_origin{};

    float stat_float(int stat) const { return std::bit_cast<float>(stats[stat]); }
    // Null unless the entity is a player.
    scoreboard_t* score_of_entity(int entity) const
    {
        return entity >= 1 && entity <= maxclients ? &scores[entity - 1] : nullptr;
    }
};

inline constexpr int MAX_NAMED_BEAM_MODELS = 64;

// Index 0 is never used, and model 1 is the map. A list of names ends at the first empty one.
struct precache_state_t {
    std::array<game_path_t, MAX_MODELS> model_name;
    std::array<game_path_t, MAX_SOUNDS> sound_name;
    std::array<model_t*, MAX_MODELS> model_precache{};
    std::array<sfx_t*, MAX_SOUNDS> sound_precache{};

    model_t* world_model = nullptr; // null until the map is loaded, and after a disconnect
    model_t *model_bolt = nullptr, *model_bolt2 = nullptr, *model_bolt3 = nullptr, *model_beam = nullptr;
    sfx_t *sfx_wizhit = nullptr, *sfx_knighthit = nullptr, *sfx_tink1 = nullptr, *sfx_r_exp3 = nullptr;
    sfx_t *sfx_ric1 = nullptr, *sfx_ric2 = nullptr, *sfx_ric3 = nullptr;
    bool has_talk2_sound = false;
    // The models that the server's beams named by file, at most MAX_NAMED_BEAM_MODELS a level: a server that named a
    // new one in every beam would otherwise grow the model list without end.
    std::array<model_t*, MAX_NAMED_BEAM_MODELS> named_beam_models{};
    int named_beam_model_count = 0;

    // How far loading has come. The counts are one above the highest index.
    int model_count = 0, model_load_next = 0, model_download_next = 0;
    int sound_count = 0, sound_load_next = 0, sound_download_next = 0;
    bool csprogs_download_pending = false, csprogs_load_pending = false;
    bool load_begun = false, load_finished = false;
    // The loading asked the server for a model or a sound, and waits for it: a stop then passes over that file.
    bool fetch_requested = false;
};

inline constexpr int MAX_STATIC_ENTITIES = 1024;
// No more static sounds than this can play at once.
inline constexpr int MAX_WAITING_STATIC_SOUNDS = 512;

// A static sound that came before its sound had data: it starts if that sound is loaded later in the level.
struct waiting_static_sound_t {
    int sound = 0; // index into sound_precache
    vec3_t origin{};
    float volume = 0;      // 0..1
    float attenuation = 0; // in 64ths, as sent
};

struct entity_lists_t {
    entity_array_t<client_entity_t> entities; // at least 256 from CL_Init on; entity 0 is the world
    std::array<bool, MAX_EDICTS> entities_in_use{};
    int num_entities = 0; // above every number in use; 0 without a level

    std::span<client_entity_t> static_entities; // room for MAX_STATIC_ENTITIES
    int num_static_entities = 0;
    pool_vector_t<waiting_static_sound_t> waiting_static_sounds; // at most MAX_WAITING_STATIC_SOUNDS

    pool_vector_t<int> brushmodel_entities; // the numbers of this frame's doors, lifts and the like
    client_entity_t view_model_entity;

    entity_reader_t entity_reader;                        // the frames of every protocol but ZW
    struct entityframezw_database_t* zw_frames = nullptr; // in the level pool, from the first ZW list on
};

// What the client-side program tells the engine.
struct program_state_t {
    bool draw_world = true, draw_engine_sbar = true, draw_crosshair = true;
    float sensitivity_scale = 1;
    bool program_wants_pointer = false;                     // the mouse moves a pointer for it, not the view
    std::array<model_t*, MAX_MODELS> cszc_model_precache{}; // entry i is model index -1 - i
    entity_array_t<render_entity_t> cszc_render_entities;
};

struct zw_nail_t {
    vec3_t origin, angles;
};

// What only ZW servers send.
struct zw_state_t {
    int zw_server_count = 0;
    userinfo_t zw_server_info;
    int zw_team_play = 0;
    int zw_model_spike = 0, zw_model_player = 0, zw_model_flag = 0, zw_model_s_explod = 0; // indices
    vec3_t zw_intermission_position{}, zw_intermission_view{};
    float zw_weapon_kick = 0; // degrees of pitch
    std::array<zw_nail_t, 256> zw_nail_list{};
    int zw_nail_count = 0;
};
