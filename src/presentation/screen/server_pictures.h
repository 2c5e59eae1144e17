// Pictures that the server shows and hides by label.
#pragma once

#include "core/message.h"

// The bodies of svc_showlmp and svc_hidelmp.
void SHOWLMP_decodeshow(msg_reader_t& in);
void SHOWLMP_decodehide(msg_reader_t& in);

// When the client's level state is cleared.
void SHOWLMP_clear();
void SHOWLMP_drawall();
