/*
 * Defines the shared hook table, callable from the start through its defaults.
 */
#include "audio/hooks.h"

audio_hooks_t audio_hooks;
