/*
 * Defines the shared table of host calls, which do nothing until replaced.
 */
#include "client/hooks.h"

client_hooks_t client_hooks;
