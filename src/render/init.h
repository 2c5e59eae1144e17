// Start-up of everything that draws.
#pragma once

// Registers the cvars, commands and modules of the renderer and the lighting, once, after R_Modules_Init. Modules
// start in the order of registration, so those of the status bar and the particles are registered in between, by
// `init_presentation`.
void Render_Init(void (*init_presentation)() = [] {});
