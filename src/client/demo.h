// Demos: files of the server's messages, each with the view angles of its moment.
#pragma once

#include "core/bytes.h"
#include "core/function_ref.h"
#include "core/math/vector.h"
#include "core/message.h"
#include "core/text/string.h"
#include "fs/blob.h"

#include <optional>

void CL_Demo_Init();

// Once a host frame, after NetConn_ClientFrame: parses the records that are due.
void CL_ReadDemoMessage();
// The same, handing each record's message to `parse`.
void CL_ReadDemoMessages(function_ref_t<void(msg_reader_t&)> parse);
void CL_StopPlayback();
// Queues the next demo of the loop.
void CL_NextDemo();

// Who began a recording, which its announcement says.
enum class recording_start_t { command, automatic };

// Ends the recording that is running, if any, and begins one.
void CL_StartRecording(zstring_t file_name, int cd_track = -1, recording_start_t start = recording_start_t::command);
void CL_Stop_f();
void CL_WriteDemoMessage(bytes_t message);

// Opens a demo for playing and reads its first line, once the client has let go of any game. False, with a message,
// when it cannot be opened.
bool CL_BeginPlayback(zstring_t file_name);

struct demo_record_t {
    vec3_t viewangles;
    bytes_t message; // good until the next record is read
};
// The next record of the demo being played, past the skipped ones. Nothing at the end of the file, or where a record
// is cut short, which is also printed. A record too long for a message is a Host_Error.
std::optional<demo_record_t> CL_ReadDemoRecord();
// The same, calling `skipped` after each record that it passes over.
std::optional<demo_record_t> CL_ReadDemoRecord(function_ref_t<void()> skipped);

// To put records in front of those already recorded: cut, write them, paste.
fs_blob_t CL_CutDemo();
void CL_PasteDemo(const fs_blob_t& cut);
