// A ring of text lines: the console's history, and that of its input line.
#pragma once

#include "core/memory.h"
#include "core/text/string.h"
#include "core/thread.h"

struct con_lineinfo_t {
    zstring_t text;
    int mask;
    double time; // the client's level time when it was added
    int height;  // in drawn lines; -1 until the display has measured it
};

struct conbuffer_t {
    std::span<char> text; // empty while the buffer is not in use
    std::span<con_lineinfo_t> lines;
    int first = 0;
    int count = 0;

    // Counted from the oldest.
    con_lineinfo_t& operator[](int index) const { return lines[(first + index) % lines.size()]; }
};

void ConBuffer_Init(conbuffer_t& buffer, size_t text_size, size_t max_lines, mem_pool_t* pool);
void ConBuffer_Shutdown(conbuffer_t& buffer);
void ConBuffer_Clear(conbuffer_t& buffer);

// Makes room by dropping the oldest lines.
void ConBuffer_AddLine(conbuffer_t& buffer, std::string_view text, int mask);
void ConBuffer_DeleteLine(conbuffer_t& buffer);
void ConBuffer_DeleteLastLine(conbuffer_t& buffer);

// Keeps the lines' ages when a new level has set the clock back.
void ConBuffer_FixTimes(conbuffer_t& buffer);

// The nearest line before (after) `start` with all of `must` and none of `must_not`, or -1. Backwards, a start of -1
// means the end.
int ConBuffer_FindPrevLine(const conbuffer_t& buffer, int must, int must_not, int start);
int ConBuffer_FindNextLine(const conbuffer_t& buffer, int must, int must_not, int start);
zstring_t ConBuffer_GetLine(const conbuffer_t& buffer, int index);

// What has been printed. Hold con_mutex to read it.
extern conbuffer_t con;
extern mutex_t con_mutex;

// When set, sees each text that this thread prints, as it was given.
extern thread_local void (*con_listener)(std::string_view text);

// Hides every line so far from the notify area.
void Con_ClearNotify();
