// What the file system's tests share.
#pragma once

#include "fs/file.h"
#include "fs/gamedir.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "writers/archives.h"

#include <cstdlib>
#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using tools::ToBytes;

inline std::string Loaded(std::string_view name)
{
    const fs_blob_t file = FS_LoadFile(name);
    return file ? std::string(file.text()) : "<none>";
}

inline bool Shell(const std::string& directory, const std::string& command)
{
    return std::system(("cd '" + directory + "' && " + command).c_str()) == 0;
}

// Bytes that compress to about half, with no period that could hide a wrong offset.
inline tools::bytes_t Noise(size_t size)
{
    tools::bytes_t bytes(size);
    uint32_t state = 1;
    for (uint8_t& byte : bytes)
        byte = (state = state * 1664525 + 1013904223) >> 28;
    return bytes;
}
