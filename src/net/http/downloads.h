// Downloads over HTTP, HTTPS and FTP: packs and files into dlcache/, and small documents into memory.
// The server thread may begin and cancel downloads into memory, which there know nothing of the client's connection;
// the rest is for the main thread.
#pragma once

#include "core/bytes.h"
#include "core/cvar.h"
#include "net/http/reach.h"

extern cvar_t cl_curl_enabled;
extern cvar_t sv_curl_defaulturl;
extern cvar_t sv_curl_serverpackages;
extern cvar_t sv_curl_maxspeed;

// Any positive status is the HTTP status of a server error.
inline constexpr int CURLCBSTATUS_OK = 0;
inline constexpr int CURLCBSTATUS_FAILED = -1;
inline constexpr int CURLCBSTATUS_ABORTED = -2;

// Called once, with no lock held, after the download has left the queue. It may begin others, or abandon the frame.
using curl_callback_t = void (*)(int status, bytes_t received, void* data);

void Curl_Init_Commands();
void Curl_Init();
void Curl_Shutdown();
// Once a frame. Never blocks.
void Curl_Run();

struct curl_file_request_t {
    std::string url;           // an empty host stands for the game server's
    std::string name;          // under dlcache/; when empty, the URL's last part
    bool is_pack = false;      // mounted when whole
    bool for_this_map = false; // the level waits for it
    double max_speed = 0;      // KiB/s; 0 for no limit of its own
    bool for_server = false;   // the game server asked for it: it ends when the client leaves that server
};

// Both are true when the download was queued. The buffer must last until the callback; a longer document fails, and
// so does one from a host that `reach` leaves out (false at once when the URL names it by its address).
bool Curl_Begin_ToDisk(const curl_file_request_t& request);
bool Curl_Begin_ToMemory(std::string_view url, std::span<uint8_t> buffer, curl_callback_t callback, void* data,
                         curl_reach_t reach = curl_reach_t::anywhere, double max_speed = 0);

void Curl_CancelAll();
// The callback is not called.
void Curl_CancelByCallback(curl_callback_t callback, void* data);
bool Curl_AnyDownloads();

// The client leaves its server: the downloads that the server asked for end, what has come of them kept to be resumed,
// and those the player asked for go on. Then as Curl_ClearForThisMap. Neither happens while the client leaves only to
// come back once the downloads are done.
void Curl_LeaveServer();

// The downloads that the level waits for, and the commands that run when all have succeeded or one has failed.
bool Curl_HaveForThisMap();
void Curl_ClearForThisMap();
void Curl_SetDoneCommand(std::string_view command);
void Curl_SetErrorCommand(std::string_view command);
// Both become "cl_begindownloads".
void Curl_ResetDoneCommands();

struct curl_download_info_t {
    std::string filename;
    std::string url;
    double progress = 0; // 0..1; 0 while the size is unknown
    double speed = 0;    // bytes a second
    bool queued = false;
};

struct curl_summary_t {
    std::vector<curl_download_info_t> downloads; // newest first
    std::string when_done;                       // a line for the screen, or empty
};

// Downloads into memory are listed only for developers.
curl_summary_t Curl_GetDownloadInfo();
