// Free-form polygons that the client-side program draws: at once in the 2D stage, otherwise stored in its machine's
// builder until the next scene render queues them as transparent surfaces. Main thread only.
#pragma once

#include <string_view>

void VM_CL_R_PolygonBegin();
void VM_CL_R_PolygonVertex();
void VM_CL_R_PolygonEnd();

// Registers the renderer module that forgets, when the renderer stops, the polygons of every machine whose textures it
// frees. Between the renderer's own modules.
void VM_Polygons_Init();
// Forgets the current machine's polygons and frees their memory. For the init and reset hooks of the client-side and
// menu machines.
void VM_Polygons_Reset();
// After a scene render of the current machine: its stored polygons have been drawn.
void VM_Polygons_Clear();

// How many triangles the current machine has stored.
int VM_Polygons_TriangleCount();

// The engine's own polygons, for debugging, on a builder of their own: a picture of the 2D cache (none: white), a draw
// flag, then each vertex's position, texture coordinate and colour. Misuse is told on the console.
void Debug_PolygonBegin(std::string_view picname, int drawflag);
void Debug_PolygonVertex(float x, float y, float z, float s, float t, float r, float g, float b, float a);
void Debug_PolygonEnd();
// How many triangles the debug builder holds.
int Debug_PolygonTriangleCount();
