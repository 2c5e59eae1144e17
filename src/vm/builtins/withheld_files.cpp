#include "vm/builtins/withheld_files.h"

#include "fs/private_files.h"
#include "vm/prog.h"

// The client's program comes from the server, which must not read the player's scripts (they may set passwords), the
// console's history and logs, the addresses of the players the client has seen, saved games, or the demos that the
// player's own server recorded of others.
bool VM_IsWithheldFile(std::string_view name)
{
    const bool private_file =
        PRVM_CurrentProgNumber() == PRVM_CLIENTPROG && FS_PrivateFileKind(name) != private_file_t::none;
    return private_file || VM_IsWithheldDownload(name);
}

// A server may fetch into the cache from wherever the player's machine reaches, its local network too; reading the
// file back would hand the program what uri_get refuses it. The packs that came that way are read through what they
// hold, under other names.
bool VM_IsWithheldDownload(std::string_view name)
{
    return prog->local_network_refused && FS_IsInDownloadCache(name);
}
