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

// Faults of one kind that a reader repairs or passes over record by record: the first few are printed in full, the
// rest counted, so that millions of faulty records of a few bytes do not spend seconds on the console. How many were
// left out is printed when it goes.
class repeated_fault_t {
public:
    explicit repeated_fault_t(const char* what) : what(what) {}
    repeated_fault_t(const repeated_fault_t&) = delete;
    repeated_fault_t& operator=(const repeated_fault_t&) = delete;
    ~repeated_fault_t();

    // Whether this one is to be printed.
    bool print_next() { return ++count <= MAX_PRINTED; }

private:
    static constexpr int MAX_PRINTED = 16;
    const char* what; // "...", as in "%i more ..."
    int count = 0;
};

void COM_HexDumpToConsole(bytes_t bytes);

// Characters across the drawn console.
extern int con_linewidth;

void Con_Init();
void Con_Shutdown();
