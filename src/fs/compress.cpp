/*
 * Packs and unpacks raw deflate data in memory through zlib. Both directions work in a scratch
 * block from tempmempool and copy the result into the caller's pool only once it is known to be
 * complete, at its exact size. Any failure prints a message and returns an empty blob.
 */
#include "fs/compress.h"

#include "core/console.h"
#include "fs/streams/inflater.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int DEFLATE_MEMORY_LEVEL = 8;
constexpr size_t FIRST_INFLATE_SIZE = 2048;

// A block of `size` bytes that begins with `content`.
fs_blob_t BlobStartingWith(bytes_t content, size_t size, mem_pool_t* pool)
{
    fs_blob_t blob(size, pool);
    std::copy(content.begin(), content.end(), blob.data());
    return blob;
}

const char* InflateErrorText(int result)
{
    switch (result) {
    case Z_STREAM_ERROR: return "FS_Inflate: stream error!\n";
    case Z_DATA_ERROR: return "FS_Inflate: data error!\n";
    case Z_MEM_ERROR: return "FS_Inflate: mem error!\n";
    case Z_BUF_ERROR: return "FS_Inflate: buf error!\n";
    default: return "FS_Inflate: unknown error!\n";
    }
}

} // namespace

fs_blob_t FS_Deflate(bytes_t data, int level, mem_pool_t* pool)
{
    z_stream zlib = {};
    // The size is tested first, so on that path no zlib state has been set up that would need
    // deflateEnd.
    if (data.size() > INT_MAX || deflateInit2(&zlib, level < 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, -MAX_WBITS,
                                              DEFLATE_MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        Con_Print("FS_Deflate: deflate init error!\n");
        return {};
    }

    // deflateBound gives the worst case for these settings, so a single deflate call with Z_FINISH
    // can complete the stream.
    fs_blob_t output(deflateBound(&zlib, data.size()), tempmempool);
    zlib.next_in = data.data();
    zlib.avail_in = data.size();
    zlib.next_out = output.data();
    zlib.avail_out = output.size();
    const bool finished = deflate(&zlib, Z_FINISH) == Z_STREAM_END;
    const size_t size = zlib.total_out;
    const bool ended = deflateEnd(&zlib) == Z_OK;

    if (!finished)
        Con_Print("FS_Deflate: deflate failed!\n");
    else if (!ended)
        Con_Print("FS_Deflate: deflateEnd failed\n");
    else if (size >= data.size())
        Con_Print("FS_Deflate: deflate is useless on this data!\n");
    else
        return BlobStartingWith(output.bytes().first(size), size, pool);
    return {};
}

fs_blob_t FS_Inflate(bytes_t data, mem_pool_t* pool, size_t limit)
{
    inflater_t zlib;
    if (!zlib.ready) {
        Con_Print("FS_Inflate: inflate init error!\n");
        return {};
    }
    zlib.next_in = data.data();
    // zlib counts its input in 32 bits.
    zlib.avail_in = std::min<size_t>(data.size(), UINT_MAX);

    // One byte of room beyond the limit shows whether the data goes on.
    limit = std::min(limit, FS_MAX_INFLATED_SIZE);
    fs_blob_t output;
    int result = Z_OK;
    while (result == Z_OK && zlib.total_out <= limit) {
        if (zlib.avail_out == 0) {
            // The size doubles from 2048 until that would reach the limit, then becomes limit + 1:
            // for a limit of 5000 it goes 2048, 4096, 5001. The cap on `limit` above keeps the
            // addition from overflowing.
            const size_t doubled = std::max(2 * output.size(), FIRST_INFLATE_SIZE);
            output = BlobStartingWith(output.bytes(), doubled < limit ? doubled : limit + 1, tempmempool);
            // The content has moved to a new block, so zlib's output pointer must be set again
            // behind what is already written.
            zlib.next_out = output.data() + zlib.total_out;
            zlib.avail_out = output.size() - zlib.total_out;
        }
        // Data that breaks off early ends the loop as well: with no input left and no progress
        // possible, inflate returns Z_BUF_ERROR.
        result = inflate(&zlib, Z_NO_FLUSH);
    }

    // Tested before the result, because a stream that ends exactly one byte over the limit reports
    // Z_STREAM_END and must still be refused.
    if (zlib.total_out > limit)
        Con_Printf("FS_Inflate: the data expands to more than %zu bytes!\n", limit);
    else if (result != Z_STREAM_END)
        Con_Print(InflateErrorText(result));
    else
        return BlobStartingWith(output.bytes().first(zlib.total_out), zlib.total_out, pool);
    Con_Printf("Error after inflating %u bytes\n", unsigned(zlib.total_in));
    return {};
}
