// The sizes that client and server must agree on.
#pragma once

#include <cstdint>

inline constexpr int MAX_EDICTS = 32768;
inline constexpr int MAX_MODELS = 8192;
inline constexpr int MAX_SOUNDS = 4096;
inline constexpr int MAX_LIGHTSTYLES = 256;
inline constexpr int MAX_STYLESTRING = 64;
inline constexpr int MAX_SCOREBOARD = 255;
inline constexpr int MAX_CL_STATS = 256;
inline constexpr int MAX_USERINFO_STRING = 1280;
inline constexpr int MAX_PARTICLEEFFECTNAME = 4096; // name 0 is never used

// The largest file that a server offers for download, and that a client accepts.
inline constexpr int64_t MAX_DOWNLOAD_SIZE = 1 << 30;
// How far a downloaded block may reach beyond the bytes that the download's blocks brought, for the client to keep it.
// A server sends its file in order, and after a loss goes back to what was lost, so that its blocks seldom lead what
// came by much more than what was on the way; a block far beyond would have the client's buffer grow to the announced
// size, up to a gigabyte, and its check at the end go over all of it, for the few bytes of one block. Going back, the
// server passes over only the blocks within this lead that the client acknowledged.
inline constexpr int64_t MAX_DOWNLOAD_LEAD = 4 << 20;

// The last sign-on stage: the client is in the game.
inline constexpr int SIGNONS = 4;

// The longest message of any kind.
inline constexpr int NET_MAXMESSAGE = 65536;
// The longest unreliable message that one UDP datagram can carry.
inline constexpr int NET_MAXUDPMESSAGE = 65499;
// The longest datagram that is unlikely to be split on its way.
inline constexpr int MAX_PACKETFRAGMENT = 1400;
// The rate, in bytes a second, for packets outside the paced stream: goodbyes and keep-alives.
inline constexpr int NET_DEFAULT_RATE = 10000;
inline constexpr int NET_MINRATE = 1000;

inline constexpr int DEFAULT_SERVER_PORT = 26000;
