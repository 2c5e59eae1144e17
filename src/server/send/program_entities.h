// Entities that the server program sends itself, through their SendEntity function, to the client-side program.
// The engine decides when, and remembers what each frame carried in case it is lost.
#pragma once

#include "core/memory.h"
#include "core/message.h"

#include <array>

inline constexpr int CSZC_SEND_ALL = 0xFFFFFF;

// What one client has of them. Good for one level.
struct cszc_entities_t {
    enum class scope_t : uint8_t { absent, held, in_view };

    struct entity_t {
        int sendflags = CSZC_SEND_ALL; // still to deliver
        scope_t scope = scope_t::absent;
        bool ever_sent = false;
        int recovered = 0; // used only inside EntityFrameCSZC_LostFrame
    };

    struct frame_t {
        struct entry_t {
            int number;
            int sent_flags; // -1 for a removal
        };

        int frame_number = -1; // when free
        pool_vector_t<entry_t> entries;
    };

    pool_vector_t<entity_t> entities; // by number, up to the highest that was ever in view
    std::array<frame_t, 64> frames;
    size_t next_frame = 0; // the oldest
    // Where the next frame begins: at the first entity that the last one had no room for, so that those of higher
    // numbers are not held back for as long as those of lower numbers keep changing. 1 when all went.
    int first_to_write = 1;
    // Since all was called for again and until the next frame is written: a frame older than the log, lost too, needs
    // nothing more.
    bool all_called_for = false;

    void add_sendflags(int number, int flags);
    void entity_freed(int number);
};

// `numbers` are those in view, rising. True when svc_cszcentities was written.
bool EntityFrameCSZC_WriteFrame(cszc_entities_t& state, int viewer, sz_buffer_t& out, int maxsize,
                                std::span<const int> numbers, int frame_number);
void EntityFrameCSZC_LostFrame(cszc_entities_t& state, int frame_number);
