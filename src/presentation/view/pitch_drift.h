// What the camera needs of the pitch drift; its public calls are in view.h.
#pragma once

void V_PitchDrift_Init();
