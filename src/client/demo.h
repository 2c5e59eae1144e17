// Demos: files of the server's messages, each with the view angles of its moment.
#pragma once

#include "core/bytes.h"
#include "core/text/string.h"
#include "fs/blob.h"

void CL_Demo_Init();

// Once a host frame, after NetConn_ClientFrame: parses the records that are due.
void CL_ReadDemoMessage();
void CL_StopPlayback();
// Queues the next demo of the loop.
void CL_NextDemo();

// Ends the recording that is running, if any, and begins one.
void CL_StartRecording(zstring_t file_name, int cd_track = -1);
void CL_Stop_f();
void CL_WriteDemoMessage(bytes_t message);

// To put records in front of those already recorded: cut, write them, paste.
fs_blob_t CL_CutDemo();
void CL_PasteDemo(const fs_blob_t& cut);
