// Joining a level: its description, loading and fetching what it needs, and the stages of the sign-on.
#pragma once

#include "core/message.h"

void CL_Loading_Init();

// The body of svc_serverinfo or zw_svc_serverdata.
void CL_ParseServerInfo(msg_reader_t& in);

// Answers the stage in cl_static.signon.
void CL_SignonReply();

// Loads on from where it stopped, unless a download is still awaited. With `aborted` the file that it was waiting
// for is passed over.
void CL_ResumeLoading(bool aborted);

// For progress_hooks.keep_alive: redraws the loading screen now and then, and keeps the server from timing us out.
void CL_KeepaliveWhileLoading(bool read_messages);
