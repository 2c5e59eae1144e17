// The line being typed after messagemode, messagemode2 or commandmode.
#pragma once

#include "core/text/string.h"

enum class chat_kind_t { command, everyone, team };

extern chat_kind_t chat_kind;
extern line_string_t chat_text; // UTF-8

// Registers those three commands.
void Key_InitChatLine();
void Key_ChatInput(int key, int character);
