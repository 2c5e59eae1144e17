// The client-side program, as the rest of the engine calls it. Without a loaded program a call does nothing, or does
// the engine's own work where it says so. Main thread only. An error in the program unloads it, disconnects and
// abandons the frame.
#pragma once

#include "core/math/matrix4x4.h"
#include "core/math/plane.h"
#include "core/text/string.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct msg_reader_t;

// Once the world model is loaded: loads the program that the server announced, if any. May disconnect.
void CL_VM_Init();
// Whether a file of that checksum and size is the program that the server asks for; a server that gives no size (-1)
// asks for the checksum alone.
bool CL_VM_IsRequiredProgram(int crc, int64_t size, int required_crc, int required_size);
// Where a copy of that version fetched from a server is kept: under its size and checksum. Without a size, a pattern
// with "*" for the size.
std::string CL_VM_CachedProgramName(int required_crc, int required_size);
// The copies fetched that may be that version, each still to be checked: without a size, those of any size.
std::vector<std::string> CL_VM_CachedPrograms(int required_crc, int required_size);
// At a disconnect, and before `cl` is cleared.
void CL_VM_ShutDown();
bool CL_VM_Loaded();
// The client machine's error hook: unloads the program, disconnects and abandons the frame.
[[noreturn, gnu::format(printf, 1, 2)]] void CL_VM_Error(const char* format, ...);

// Whether the program drew the view; if not, the engine draws its own.
bool CL_VM_UpdateView();

// These four return whether the program took the event.
bool CL_VM_InputEvent(bool down, int key, int character);
bool CL_VM_ConsoleCommand(zstring_t line);
bool CL_VM_Parse_TempEntity(msg_reader_t& message); // if not taken, the message is where it was
bool CL_VM_Event_Sound(int sound, int channel, int entity, vec3_t origin, float volume, float attenuation);

// Whatever the program does not handle goes to the command buffer, the console or the screen.
void CL_VM_Parse_StuffCmd(zstring_t text);
void CL_VM_Parse_Print(zstring_t text);
void CL_VM_Parse_CenterPrint(zstring_t text);

// The body of svc_cszcentities. A Host_Error without a program.
void CSZC_ReadEntities(msg_reader_t& message);

// These only set the program's globals.
void CL_VM_UpdateIntermissionState(int intermission);
void CL_VM_UpdateShowingScoresState(bool showing);
void CL_VM_UpdateDmgGlobals(int take, int save, vec3_t origin);
void CL_VM_UpdateNetworkTimes(double newest, double previous);
void CL_VM_ResetTraceResults(); // once a frame

// Lets the camera_transform function of the program's entity change a camera view; false if it has none.
bool CL_VM_TransformView(int entity, matrix4x4_t& view_matrix, plane_t& clip_plane, vec3_t& visible_origin);
// Queues the polygons that the program has stored for the scene being drawn.
void VM_CL_AddPolygonsToMeshQueue();

// `entity` is the program's number plus MAX_EDICTS. Nothing for a free entity.
std::optional<vec3_t> CL_VM_GetEntitySoundOrigin(int entity);
// The listener that the program has set since the last call, which the sound update prefers to the view.
std::optional<matrix4x4_t> CL_VM_TakeListener();
