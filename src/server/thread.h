// The server's own thread. It reads the packets and runs the ticks, holding server_mutex except while it sleeps.
// Console commands, the start of a level and the loading of models stay on the main thread.
#pragma once

// Only if sv_threaded is set.
void SV_StartThread();
// May be called with server_mutex held, and from the thread itself.
void SV_StopThread();
bool SV_ThreadRunning();

// Once a frame on the main thread, under server_mutex: does what the server thread has left for it.
void SV_RunMainThreadWork();
