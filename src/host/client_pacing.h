// How much time a client frame takes from the clock that the host owes the client, and how far it moves the game.
#pragma once

struct client_pacing_t {
    double owed = 0; // seconds of real time owed to the client; due while positive

    bool window_active = true;
    float maxfps = 0, maxidlefps = 0; // below 1: no cap
    float alwayssleep_ms = 0;         // with the cap of an active window
    bool timedemo = false;

    bool capturing = false, capture_realtime = false;
    double capture_frame_rate = 0;

    // What scales the game's clock.
    float timescale = 1;
    bool demo_playing = false, demo_paused = false;
    float slowmo = 1;
    float framerate = 0; // host_framerate: a fixed frame time when not 0
    bool paused = false; // the game, or a local one while the player is in a menu or the console
};

struct client_frame_times_t {
    double real = 0;   // taken from what is owed
    double client = 0; // added to the game's clock
    int sleep_microseconds = 0;
};

// Whether a client frame runs in this pass.
bool Host_ClientFrameDue(const client_pacing_t& pacing);
client_frame_times_t Host_ClientFrameTimes(const client_pacing_t& pacing);

// The moments that host_speeds measures between, in seconds of the engine's clock: before the client's work, after the
// screen, and after the sound, which is also where the server's share of the next frame begins.
struct speed_stamps_t {
    double input = 0, drawn = 0, sounded = 0;
};

// Microseconds. The server's share runs from the sound of the previous report, which may lie far back: one that does
// not fit shows as the largest number.
struct speed_report_t {
    int total, server, graphics, sound;
};

speed_report_t Host_MeasureSpeeds(double previous_sounded, const speed_stamps_t& stamps);
