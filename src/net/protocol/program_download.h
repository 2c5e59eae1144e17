// The client-side program as a series of server messages, so that a demo can carry it.
#pragma once

#include "core/message.h"

// Replaces the contents of `out` with message `packet` (from 0) of an in-band download of the file. False past the
// last one, and always under ZW.
bool CL_VM_GetDownloadPacket(zstring_t name, bytes_t file, int crc, int packet, sz_buffer_t& out,
                             protocolversion_t protocol);
