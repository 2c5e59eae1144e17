// The steps of ending a level that its start, and loading a saved game, share with the shutdown.
#pragma once

// Unloads the program and empties `sv`. The clients stay.
void SV_ClearLevel();
// Ends whatever there is of a level without asking the program, and sends the clients away.
void SV_AbandonLevel();
