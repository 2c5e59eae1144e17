// The server's word on the player's view and statistics, and on the time of each message.
#pragma once

#include "core/cvar.h"
#include "core/message.h"

extern cvar_t cl_nettimesyncfactor, cl_nettimesyncboundmode, cl_nettimesyncboundtolerance;

// `time` held between the previous and the newest server time. The newest can be the smaller, when the server's clock
// went back or a new level began: the newest wins then, as it is the time the world is at.
double CL_BoundToMessageTimes(double time, double previous, double newest);

// Keeps the last message's punch, velocity and zoom as the older pair, and starts the newest afresh.
void CL_ShiftViewHistory();

// The body of svc_clientdata.
void CL_ReadClientData(msg_reader_t& in);

// Moves the two newest server times on to `server_time`, and brings the client's clock between them.
void CL_SyncNetworkTime(double server_time);
