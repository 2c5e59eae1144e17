// The client-side program, as the rest of the engine calls it. Without a loaded program every call does nothing.
#pragma once

// Whether the program took the key.
bool CL_VM_InputEvent(bool down, int key, int character);
