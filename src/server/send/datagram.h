// The server's output of each tick.
#pragma once

// The datagram of the protocols that allow no larger, and so the most that a broadcast message may take.
inline constexpr int SV_SMALLEST_DATAGRAM = 1024;

// Tells everybody of changed names, colours and scores, and sends each client a datagram if its rate allows.
// Needs the server machine to be current.
void SV_SendClientMessages();

// Raises sv_maxrate to the least rate that a client may be given. On the main thread only, as every change of a
// setting.
void SV_CorrectMaxRate();
