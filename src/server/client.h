// The client slots, and talking to the players in them. Slot i owns entity i + 1.
#pragma once

#include "core/text/file_name.h"
#include "fs/file.h"
#include "net/entities/stream.h"
#include "net/protocol/move_command.h"
#include "net/protocol/stats.h"
#include "net/transport/connection.h"
#include "server/edict.h"
#include "server/send/program_entities.h"

#include <string>

using player_name_t = fixed_string_t<64>;
// A slot's name until its client gives one.
inline constexpr std::string_view UNCONNECTED_NAME = "unconnected";
using spawn_parms_t = std::array<float, NUM_SPAWN_PARMS>;

inline constexpr int NET_UNLIMITED_RATE = 1000000000;
// The score by which that game marks those who only watch.
inline constexpr int VAELIX_SPECTATOR_FRAGS = -666;

// While signing on, the client gets one batch of reliable data for each command that it sends.
enum class signon_send_t { normal, sending, held_back };

// Which of the last moves arrived.
struct move_log_t {
    static constexpr int SIZE = 256;

    std::bitset<SIZE> lost; // by sequence modulo SIZE
    uint32_t last_sequence = 0;
};

struct pending_greeting_t {
    uint32_t mark = 0;
    protocolversion_t protocol = PROTOCOL_UNKNOWN; // none when no greeting waits here
};

struct sv_download_t {
    fs_file_t file; // closed when there is no download
    game_path_t name;
    int64_t expected = 0; // the position that the client must acknowledge next
    int64_t sent = 0;     // the end of the furthest data sent: nothing beyond it can have arrived
    // When the server last went back to `expected`, and how far it had sent by then (0 once the client acknowledged
    // data sent after it): acknowledgements of that data are still on the way for about a round trip.
    double went_back_at = 0; // host_realtime
    int64_t sent_before_going_back = 0;
    // Slices past `expected` that the client acknowledged, as [start, end) in order, apart and not touching: after
    // going back the server sends only what lies between them.
    pool_vector_t<std::pair<int64_t, int64_t>> acknowledged;
    bool started = false;
};

// The command that ended the last download that the client started, and the mark of the reliable message that carries
// it. The server forgets the download as it writes this, yet the client waits for it: a greeting that empties the
// message before it goes out writes it again.
struct sv_download_end_t {
    uint32_t mark = 0;
    fixed_string_t<MAX_GAMEPATH + 64> command; // empty when there is none
};

// The announcements of a file (cl_downloadbegin) that will reach the client, or have, and that it has not yet answered
// with sv_startdownload. It answers each in turn, so only the answer to the last is for the file now under way.
struct sv_download_begins_t {
    int unanswered = 0;
    uint32_t mark = 0;       // of the reliable message that carries the latest
    int in_that_message = 0; // how many of them it carries
};

// Broadcasts that wait for room in the client's datagrams.
struct unreliable_queue_t {
    struct message_t {
        int end;          // in bytes
        double queued_at; // host_realtime
    };

    pool_vector_t<uint8_t> bytes;
    pool_vector_t<message_t> messages;
};

// Something that a client may have some of at once, and earns back at a rate a second: how much is spent, when that
// was last counted, and how many times it was refused since the last time it was granted.
struct client_allowance_t {
    double spent = 0;
    double counted_at = 0;
    int refused = 0;

    // Spends one, or counts a refusal when none is left.
    bool take(double at_once, double per_second);
};

struct sv_client_t {
    bool active = false;
    bool connectcalled = false;  // ClientConnect has run, so ClientDisconnect is due
    bool spawn_received = false; // its "spawn" command, on this level
    bool spawned = false;        // signed on and in the game
    signon_send_t signonsend = signon_send_t::normal;
    bool prespawn_answered = false; // the level's signon data went out to it
    bool greeted_again = false;     // on the level it was greeted on, as it connected again from its port

    netconn_t* connection = nullptr; // null for a bot
    int rate = 0;                    // bytes a second
    double connectedat = 0;          // these three are on the host_realtime clock
    double nextkeepalive = 0;
    double next_name_change = 0;
    // What it may cause at once, and earns back over time: the console lines that what it sends causes, and the
    // commands that it has the server run.
    client_allowance_t console_lines, commands;

    // What it sends is read in this protocol. A level's protocol takes over once the client has had the level's
    // greeting: until then the client still speaks the one before.
    protocolversion_t protocol = PROTOCOL_UNKNOWN;
    // Greetings that the client may not have had yet, by their marks in the connection's reliable stream: one in
    // flight, and a later one waiting for it.
    std::array<pending_greeting_t, 2> greetings{};

    move_command_t cmd;
    uint32_t movesequence = 0; // of the last move that was run at once
    move_log_t movement_log;
    double clmovement_disabletimeout = 0;
    float clmovement_inputtimeout = 0; // while positive, the client's own moves drive it and the tick does not
    double tick_moved_until = 0;       // the time of its moves up to which the tick has moved it by the last one
    // The latest time of its moves that it has been moved to or left to the tick at, on the clock of its moves: a move
    // left to the tick takes the server's time in `cmd`, which runs ahead of that clock by the client's ping.
    double move_clock = 0;
    float ping = 0; // seconds
    std::optional<vec3_t> viewangles_request;

    spawn_parms_t spawnparms{};
    // The "last" ones are what everybody has been told.
    player_name_t name, lastname;
    int colors = 0, lastcolors = 0; // top * 16 + bottom
    int frags = 0, lastfrags = 0;
    game_path_t playermodel, playerskin;
    address_text_t netaddress;

    int clientcamera = 0;
    game_path_t weaponmodel;
    int weaponmodelindex = 0;
    client_stats_t stats;
    entity_writer_t entity_writer{PROTOCOL_UNKNOWN};
    cszc_entities_t cszc;
    pool_vector_t<double> seenuntil; // by entity number: how long trace culling still counts it as seen
    int empty_frames = 0;            // in a row
    unreliable_queue_t unreliable;

    sv_download_t download;
    sv_download_end_t download_end;
    sv_download_begins_t download_begins;
    fs_file_t demofile;

    int slot() const;
    int entity_number() const { return slot() + 1; }
    sv_edict_t edict() const { return prog->edicts[entity_number()]; }
};

// Whose command is being executed; null for the console. Like all of the server, it is guarded by server_mutex.
extern sv_client_t* host_client;

// The active slot that owns this entity, or null.
sv_client_t* SV_ClientOfEntity(int number);
// The first of that name, ignoring case, or null.
sv_client_t* SV_ClientNamed(std::string_view name);
int SV_CountActiveClients();
// With the port; "botclient" for a bot.
zstring_t SV_ClientAddress(const sv_client_t& client);

// These need the server machine to be current.
// Without a connection it makes a bot, which is in the game at once.
void SV_ConnectClient(sv_client_t& client, netconn_t* connection);
// A greeting that takes the place of one of the same level that has not gone out, as a loaded game's does of the
// level's own, goes on with the demo that the first began.
enum class greeting_t { of_level, replacing_unsent };
// The greeting, with which signing on begins.
void SV_SendServerinfo(sv_client_t& client, greeting_t greeting = greeting_t::of_level);
// The protocol that the client speaks now; see `sv_client_t::protocol`.
protocolversion_t SV_ClientProtocol(sv_client_t& client);
// Hands the client's spawn parameters to the program, and runs ClientConnect and PutClientInServer.
void SV_PutClientInGame(sv_client_t& client);
// Frees the slot. With `crash` the connection is taken for dead, and gets no goodbye.
void SV_DropClient(sv_client_t& client, bool crash = false);
// The part of that which needs no program: closes the connection and the files, and leaves the slot in use.
void SV_CloseClient(sv_client_t& client, bool crash);
// After a saved game was loaded: lets it run once nobody is still signing on.
void SV_UnpauseWhenAllRejoined();

// In the slot and in its entity, with the team that goes with them.
void SV_SetClientColors(sv_client_t& client, int colors);
// Where the client is connected from, "null/botclient" for a bot, in the slot and in its entity.
void SV_SetClientAddress(sv_client_t& client);
// Name, score and colours.
void SV_WriteScoreboardEntry(sz_buffer_t& out, const sv_client_t& client);
// A player's name as one line of the console, its line ends as spaces: a program may give one with line ends, and its
// second line would pass for any other line.
std::string SV_NameOnOneLine(std::string_view name);
// Each tells everybody, if there is news.
void SV_AnnounceName(sv_client_t& client);
void SV_AnnounceColors(sv_client_t& client);
// Turns a set `forceviewangles` into a request for the next datagram.
void SV_NoteForcedViewAngles(sv_client_t& client);

// None of these does anything for a bot.
void SV_ClientPrint(sv_client_t& client, std::string_view text);
// A player's chat line for this client, left out while the client's reliable stream holds much else.
void SV_ClientPrintChat(sv_client_t& client, std::string_view text);
[[gnu::format(printf, 2, 3)]] void SV_ClientPrintf(sv_client_t& client, const char* format, ...);
// Has the client execute console commands.
void SV_ClientCommands(sv_client_t& client, std::string_view text);
// Returns whether it printed the text on the console too, as a dedicated server does.
bool SV_BroadcastPrint(std::string_view text);
// Whether a line that the client's chat or commands cause may go to the console (and the log) now. The line that is
// printed after some were left out is preceded by their count.
bool SV_MayPrintFromClient(sv_client_t& client);
// Prints how many of the client's commands were refused since the last count, when any were.
void SV_NoteIgnoredCommands(sv_client_t& client);
[[gnu::format(printf, 1, 2)]] void SV_BroadcastPrintf(const char* format, ...);

// Runs a line as a command that this client sent.
void SV_ExecuteClientCommand(sv_client_t& client, std::string_view line);
