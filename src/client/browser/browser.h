// Web pages on textures named "_dynamic/gecko/<name>", drawn by a runtime outside the program. This platform has no
// such runtime, so here no browser is ever made.
#pragma once

#include "core/math/vector.h"
#include "core/text/string.h"
#include "vm/prog.h"

#include <optional>

struct gecko_instance_t;

// The runtime's own numbers.
enum class gecko_button_event_t { down, up, press, double_click };

// Registers the gecko_ commands and the module "CL_Gecko".
void CL_Gecko_Init();
void CL_Gecko_Shutdown();
// Once a host frame: notices the pages that have changed.
void CL_Gecko_Frame();

// The page's queries go to the owner's program; the console's browsers have no owner. Null on failure.
gecko_instance_t* CL_Gecko_CreateBrowser(zstring_t name, std::optional<prvm_machine_t> owner);
gecko_instance_t* CL_Gecko_FindBrowser(zstring_t name);
void CL_Gecko_PurgeOwner(prvm_machine_t owner);

// All of these accept null.
void CL_Gecko_DestroyBrowser(gecko_instance_t* instance);
void CL_Gecko_NavigateToURI(gecko_instance_t* instance, zstring_t uri);
// A size that no picture could have changes nothing.
void CL_Gecko_Resize(gecko_instance_t* instance, int width, int height);
// The share of the texture that the page covers; zero without a page.
vec2_t CL_Gecko_GetTextureExtent(const gecko_instance_t* instance);
// In fractions of the page's size.
void CL_Gecko_Event_CursorMove(gecko_instance_t* instance, float x, float y);
// Whether the page took it.
bool CL_Gecko_Event_Key(gecko_instance_t* instance, unsigned key, gecko_button_event_t event);
