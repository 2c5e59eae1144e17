// From buttons, mouse and joystick to the view angles and the move that is sent to the server.
#pragma once

// Registers the commands and variables of input/ and movement/, and force_centerview.
void CL_InitInput();

// Each once a frame: the first before the server's packets are read, the second after.
void CL_ApplyInput();
void CL_SendMove();

// For CL_InitInput.
void CL_InitMoveSending();
void IN_InitWeaponCommands();

// Aims the current move's cursor ray, and traces it.
void CL_UpdateClientCursor();

// Remembers an entity frame, to be acknowledged.
void CL_NewFrameReceived(int frame_number);

// For each new level.
void IN_ResetWeaponDefinitions();
