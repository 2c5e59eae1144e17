#include "fs/private_files.h"

#include "core/console/log.h"
#include "core/cvar.h"
#include "core/text/file_name.h"
#include "core/text/string.h"

namespace {

// Whether a file has the name a setting gives; a setting that names no file names none.
bool IsNamedBy(std::string_view file, std::string_view setting)
{
    const std::string_view named = FS_FileWithoutPath(setting);
    return !named.empty() && EqualsNoCase(file, named);
}

// The folder that a setting of names of the form "folder/%Y-%m..." puts its files in, with its slash; empty for none.
std::string_view FolderNamedBy(std::string_view setting)
{
    const std::string_view fixed = setting.substr(0, setting.find('%'));
    return fixed.substr(0, fixed.rfind('/') + 1);
}

bool IsInFolder(std::string_view name, std::string_view folder)
{
    return !folder.empty() && StartsWithNoCase(name, folder);
}

} // namespace

// The records come first: a log may have been given any name.
private_file_t FS_PrivateFileKind(std::string_view name)
{
    const std::string_view file = FS_FileWithoutPath(name);
    const std::string_view extension = FS_FileExtension(file);
    if (EqualsNoCase(file, "grimhollow_history.txt") || EqualsNoCase(extension, "log") ||
        IsNamedBy(file, log_file.string))
        return private_file_t::console_record;
    if (EqualsNoCase(file, "grimhollow_iplog.txt") || IsNamedBy(file, Cvar_VariableString("cl_iplog_name")))
        return private_file_t::address_record;
    if (EqualsNoCase(extension, "cfg") || EqualsNoCase(extension, "rc"))
        return private_file_t::script;
    // A crashing script machine may leave a saved game behind under the name crash-MACHINE.dmp.
    if (EqualsNoCase(extension, "sav") || EqualsNoCase(extension, "dmp"))
        return private_file_t::saved_game;
    // The default folder too, which holds what was recorded before the setting changed.
    if (IsInFolder(name, "sv_autodemos/") ||
        IsInFolder(name, FolderNamedBy(Cvar_VariableString("sv_autodemo_perclient_nameformat"))))
        return private_file_t::server_demo;
    return private_file_t::none;
}

bool FS_IsInDownloadCache(std::string_view name)
{
    return StartsWithNoCase(name, "dlcache/");
}
