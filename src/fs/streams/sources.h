// The kinds of open file. Each function returns null when it fails.
#pragma once

#include "fs/streams/descriptor.h"
#include "fs/streams/stream.h"

#include <memory>
#include <string>

using stream_ptr_t = std::unique_ptr<fs_stream_t>;

// Where an entry's bytes lie. The archive stays open for as long as any of its entries does.
struct archive_range_t {
    std::shared_ptr<const descriptor_t> archive;
    int64_t offset;
    int64_t size;
};

stream_ptr_t Stream_FromMemory(bytes_t data);
// Refuses a directory.
stream_ptr_t Stream_FromDescriptor(descriptor_t file, bool appends);
stream_ptr_t Stream_FromStored(archive_range_t range);
stream_ptr_t Stream_FromDeflated(archive_range_t range, int64_t inflated_size);
// See FS_OpenReplacement.
stream_ptr_t Stream_Replacing(std::string path);
