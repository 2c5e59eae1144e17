// What the renderer does for the model loaders, which lie below it.
#pragma once

#include "models/hooks.h"

// The value for model_hooks in a program that draws.
model_hooks_t R_ModelHooks();

// Registers the module "Models", after every module that a model's loading needs.
void Mod_RenderInit();
