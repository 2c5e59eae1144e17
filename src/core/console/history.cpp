/*
 * Stores lines in two rings: their text in one block of characters, and a record for each that
 * points into it. Adding a line drops the oldest until FindRoom has an unbroken stretch for the
 * new one. Deleting moves only the count and the first index, so old text stays in place until it
 * is overwritten.
 */
#include "core/console/history.h"

#include "core/hooks.h"

namespace {

// Where `size` bytes fit in the ring of text, or null.
char* FindRoom(const conbuffer_t& buffer, size_t size)
{
    char* area = buffer.text.data();
    if (buffer.count == 0)
        return area;
    if (static_cast<size_t>(buffer.count) == buffer.lines.size())
        return nullptr;

    const zstring_t newest = buffer[buffer.count - 1].text;
    const size_t first = buffer[0].text.data() - area;
    const size_t end = newest.data() - area + newest.size() + 1;
    // Once the text has wrapped, only the gap before the oldest line is free. Otherwise the tail
    // is tried, then the start: in 100 bytes with the oldest at 30 and the end at 90, 20 bytes go
    // to 0.
    if (first >= end)
        return end + size <= first ? area + end : nullptr;
    return end + size <= buffer.text.size() ? area + end : size <= first ? area : nullptr;
}

int FindLine(const conbuffer_t& buffer, int must, int must_not, int start, int step)
{
    // `start` itself is not tested, so passing the last hit finds the one after it.
    for (int i = start + step; i >= 0 && i < buffer.count; i += step) {
        if ((buffer[i].mask & must) == must && !(buffer[i].mask & must_not))
            return i;
    }
    return -1;
}

} // namespace

void ConBuffer_Init(conbuffer_t& buffer, size_t text_size, size_t max_lines, mem_pool_t* pool)
{
    // Untouched until they are used, so that a dedicated server does not pay for them.
    auto* lines = static_cast<con_lineinfo_t*>(Mem_Alloc(pool, max_lines * sizeof(con_lineinfo_t)));
    buffer = {Mem_AllocArray<char>(pool, text_size), {lines, max_lines}};
}

void ConBuffer_Shutdown(conbuffer_t& buffer)
{
    Mem_FreeArray(buffer.text);
    Mem_FreeArray(buffer.lines);
    buffer = {};
}

void ConBuffer_Clear(conbuffer_t& buffer)
{
    buffer.count = 0;
}

void ConBuffer_AddLine(conbuffer_t& buffer, std::string_view text, int mask)
{
    if (buffer.text.empty())
        return;
    ConBuffer_FixTimes(buffer);
    // Keeps the end of an overlong text and a byte for its zero: of 10 characters, a block of 8
    // takes the last 7. So the loop below ends, at the latest when the ring is empty.
    if (text.size() >= buffer.text.size())
        text.remove_prefix(text.size() - buffer.text.size() + 1);

    char* room;
    while (!(room = FindRoom(buffer, text.size() + 1)))
        ConBuffer_DeleteLine(buffer);
    room[text.copy(room, text.size())] = 0;
    buffer[buffer.count++] = {{room, text.size()}, mask, core_hooks.client_time(), -1};
}

void ConBuffer_DeleteLine(conbuffer_t& buffer)
{
    if (buffer.count == 0)
        return;
    buffer.count--;
    buffer.first = static_cast<int>((buffer.first + 1) % buffer.lines.size());
}

void ConBuffer_DeleteLastLine(conbuffer_t& buffer)
{
    if (buffer.count > 0)
        buffer.count--;
}

void ConBuffer_FixTimes(conbuffer_t& buffer)
{
    // All lines move by the newest one's lead: with the clock at 3, times 50 and 58 become -5 and
    // 3.
    const double ahead = buffer.count > 0 ? buffer[buffer.count - 1].time - core_hooks.client_time() : 0;
    for (int i = 0; ahead > 0 && i < buffer.count; i++)
        buffer[i].time -= ahead;
}

int ConBuffer_FindPrevLine(const conbuffer_t& buffer, int must, int must_not, int start)
{
    return FindLine(buffer, must, must_not, start == -1 ? buffer.count : start, -1);
}

int ConBuffer_FindNextLine(const conbuffer_t& buffer, int must, int must_not, int start)
{
    return FindLine(buffer, must, must_not, start, 1);
}

zstring_t ConBuffer_GetLine(const conbuffer_t& buffer, int index)
{
    return index >= 0 && index < buffer.count ? buffer[index].text : "";
}
