// The sky and the fog that a map asks for.
#pragma once

#include <string_view>

// Resets both, then applies the keys of the first entity in the text of the client's world.
void CL_ParseWorldspawnKeys(std::string_view entities);
