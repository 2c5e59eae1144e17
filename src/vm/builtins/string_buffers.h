// The current machine's string buffers: numbered arrays of texts that outlast a run.
#pragma once

#include "core/memory.h"
#include "core/text/string.h"

inline constexpr int PRVM_MAX_BUFFER_STRINGS = 1000000;
// In a buffer's flags: saved games hold it.
inline constexpr uint8_t STRINGBUFFER_SAVED = 1;

// An empty text is a missing entry; the last entry is never missing.
class prvm_stringbuffer_t {
public:
    prvm_stringbuffer_t();
    ~prvm_stringbuffer_t() { clear(); }
    prvm_stringbuffer_t(const prvm_stringbuffer_t&) = delete;
    prvm_stringbuffer_t& operator=(const prvm_stringbuffer_t&) = delete;

    size_t size() const { return strings.size(); }
    // Empty beyond the end.
    zstring_t get(size_t index) const { return index < size() && strings[index] ? strings[index] : ""; }
    // An index whose array would pass the machine's memory or the budget stops the program.
    void set(size_t index, std::string_view text);
    size_t first_missing() const;
    void clear();
    // By the first `length` bytes. Closes the gaps.
    void sort(size_t length, bool backward);

    uint8_t flags = 0;
    const char* allocation_origin = nullptr;

private:
    // Stops the program when the machine's buffers would pass their budget with `extra` bytes more.
    void charge(size_t extra);
    void refund(size_t bytes);

    pool_vector_t<char*> strings;
    size_t bytes = 0; // of the texts and the array, as the budget counts them
};

// One past the highest number that may name a buffer.
int PRVM_StringBufferLimit();
// Null when the number names none.
prvm_stringbuffer_t* PRVM_FindStringBuffer(int number);
// The same for loading a saved game: creates the buffer if need be. Null for an unreasonable number.
prvm_stringbuffer_t* PRVM_RestoreStringBuffer(int number);
