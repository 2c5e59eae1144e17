// mod_generatelightmaps: bakes the world's real-time lights into the loaded map. Nothing is written to disk.
#pragma once

// Registers the command and its cvars.
void Mod_GenerateLightmaps_Init();
