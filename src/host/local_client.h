// What the frame loop and the host's commands ask of the client in this process. The defaults are the answers of a
// dedicated server, which has none.
#pragma once

struct model_t;

struct local_client_t {
    // At the top of each pass of the loop, also of those that only sleep: input events and the local-game flag.
    void (*begin_pass)() = [] {};
    void (*before_commands)() = [] {};
    // Runs a frame if one is due, and returns how much of the real time `owed` to the client is left.
    double (*frame)(double owed) = [](double owed) { return owed; };
    void (*frame_abandoned)() = [] {};

    bool (*playing_demo)() = [] { return false; };
    bool (*timing_demo)() = [] { return false; };
    bool (*connecting)() = [] { return false; };
    // Connected to this process's own server, as its only player.
    bool (*in_local_game)() = [] { return false; };
    // Connected to a server of another process.
    bool (*on_other_server)() = [] { return false; };
    // The menu or the console has the keys.
    bool (*away_from_game)() = [] { return false; };
    bool (*in_intermission)() = [] { return false; };

    void (*disconnect)() = [] {};
    void (*stop_demo_loop)() = [] {};
    void (*give_keys_to_game)() = [] {};
    // Connects to "local:1", unless there is a connection already.
    void (*join_local_server)() = [] {};

    // Its entry for that precache index; null when there is none.
    model_t** (*model_slot)(int index) = [](int) -> model_t** { return nullptr; };
};

extern local_client_t local_client;

// The client's clock, in seconds, which the console stamps its lines with. On any thread but the main one it is the
// clock as the last client frame left it.
double Host_ClientTime();

// Registers the frame-rate caps, the quality adaptation and host_speeds, which a dedicated server lists too.
void Host_ClientFrame_Init();
// Gives the loop the client of this process.
void Host_InstallLocalClient();
