// Raw deflate streams, a whole block at a time. A failure is printed and gives a blob that tests false.
#pragma once

#include "fs/blob.h"

inline constexpr size_t FS_MAX_INFLATED_SIZE = size_t(1) << 30;
// No deflate stream expands further: each byte it is given makes at most about this many.
inline constexpr uint64_t FS_MAX_INFLATION_RATIO = 1032;

constexpr bool FS_HasZlib()
{
    return true;
}

// Fails when the result would be no smaller. A negative level is zlib's default.
fs_blob_t FS_Deflate(bytes_t data, int level = -1, mem_pool_t* pool = tempmempool);
fs_blob_t FS_Inflate(bytes_t data, mem_pool_t* pool = tempmempool, size_t limit = FS_MAX_INFLATED_SIZE);
