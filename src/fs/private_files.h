// The player's files that no server may have: those that may hold passwords, or the addresses of other players.
#pragma once

#include <string_view>

enum class private_file_t {
    none,
    script,         // .cfg and .rc, which may set passwords
    console_record, // the input history and the logs
    address_record, // the addresses of the players whom the client has seen
    saved_game,     // the entity fields of every player, among them the address each played from
    server_demo,    // what a server sent one of its players, which tells of all the others
};

private_file_t FS_PrivateFileKind(std::string_view name);

// Whether a name is under dlcache/, where what was fetched for a server goes, in any letter case: a file system that
// ignores case takes them all for the one folder.
bool FS_IsInDownloadCache(std::string_view name);
