// The owner of a zlib stream that inflates raw deflate data.
#pragma once

#define ZLIB_CONST
#include <zlib.h>

class inflater_t : public z_stream {
public:
    inflater_t() : z_stream(), ready(inflateInit2(this, -MAX_WBITS) == Z_OK) {}
    ~inflater_t()
    {
        if (ready)
            inflateEnd(this);
    }
    inflater_t(const inflater_t&) = delete;
    inflater_t& operator=(const inflater_t&) = delete;

    const bool ready;
};
