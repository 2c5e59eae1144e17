// Printing. Each whole line goes to the log, the console's history and the terminal. Any thread may print.
#pragma once

#include "core/bytes.h"

#include <string_view>

inline constexpr int CON_MASK_CHAT = 1;
inline constexpr int CON_MASK_INPUT = 2;
inline constexpr int CON_MASK_DEVELOPER = 4;
inline constexpr int CON_MASK_PRINT = 8;
inline constexpr int CON_MASK_HIDENOTIFY = 0x80;

// As the first byte of a line: chat, with its sound; and the chat colour alone.
inline constexpr char CON_CHAT_CODE = 1;
inline constexpr char CON_HIGHLIGHT_CODE = 2;

void Con_Print(std::string_view text);
[[gnu::format(printf, 1, 2)]] void Con_Printf(const char* format, ...);

// These always reach the log and the terminal; only the drawn console hides them while "developer" is 0.
void Con_DevPrint(std::string_view text);
[[gnu::format(printf, 1, 2)]] void Con_DevPrintf(const char* format, ...);

void Con_MaskPrint(int mask, std::string_view text);
[[gnu::format(printf, 2, 3)]] void Con_MaskPrintf(int mask, const char* format, ...);

void COM_HexDumpToConsole(bytes_t bytes);

// Characters across the drawn console.
extern int con_linewidth;

void Con_Init();
void Con_Shutdown();
