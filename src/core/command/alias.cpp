// Aliases: named pieces of command text.
#include "core/command/listing.h"
#include "core/command/registry.h"
#include "core/console.h"

#include <algorithm>

pool_vector_t<cmd_alias_t> cmd_aliases;

namespace {

// Aliases that servers' lines may make. A server's text of a few bytes a line would otherwise grow the list, and the
// time each new alias and each command takes, for as long as it sends: a megabyte of such lines took a quarter of a
// minute. A game's own needs come to a few hundred.
constexpr size_t MAX_SERVER_ALIASES = 4096;

bool MadeByServer(const cmd_alias_t& alias)
{
    return alias.owner != cmd_owner_t::player;
}

auto LowerBound(std::string_view name)
{
    return std::partition_point(cmd_aliases.begin(), cmd_aliases.end(),
                                [&](const cmd_alias_t& alias) { return alias.name.view() < name; });
}

void Cmd_Alias_f()
{
    if (Cmd_Argc() == 1) {
        Con_Print("Current alias commands:\n");
        for (const cmd_alias_t& alias : cmd_aliases)
            Con_Printf("%s : %s", alias.name.c_str(), alias.value.c_str());
        return;
    }

    cmd_alias_t alias{.owner = Cmd_LineOwner()};
    if (!alias.name.append(Cmd_Argv(1))) {
        Con_Print("Alias name is too long\n");
        return;
    }
    for (int i = 2; i < Cmd_Argc(); i++)
        alias.value.append(Cmd_Argv(i)).append(" ");
    alias.value = alias.value.substr(0, line_string_t::capacity() - 1) + '\n';

    const auto place = LowerBound(alias.name);
    if (place != cmd_aliases.end() && place->name == alias.name) {
        // A server that runs the player's own script defines his aliases again as they are: they stay his.
        if (place->value == alias.value)
            alias.owner = std::min(alias.owner, place->owner);
        *place = std::move(alias);
        return;
    }
    if (MadeByServer(alias) &&
        static_cast<size_t>(std::ranges::count_if(cmd_aliases, MadeByServer)) >= MAX_SERVER_ALIASES) {
        Con_Printf("Alias %s not made: servers' lines may make no more than %zu aliases\n", alias.name.c_str(),
                   MAX_SERVER_ALIASES);
        return;
    }
    cmd_aliases.insert(place, std::move(alias));
}

void Cmd_Unalias_f()
{
    if (Cmd_Argc() == 1)
        Con_Print("unalias: Usage: unalias alias1 [alias2 ...]\n");
    for (int i = 1; i < Cmd_Argc(); i++) {
        if (std::erase_if(cmd_aliases, [&](const cmd_alias_t& alias) { return alias.name == Cmd_Argv(i); }) == 0)
            Con_Printf("unalias: %s alias not found\n", Cmd_Argv(i).c_str());
    }
}

} // namespace

const cmd_alias_t* Cmd_FindAlias(std::string_view name)
{
    for (const cmd_alias_t& alias : cmd_aliases) {
        if (EqualsNoCase(alias.name, name))
            return &alias;
    }
    return nullptr;
}

std::vector<zstring_t> Cmd_CompleteListAliases(std::string_view partial)
{
    std::vector<zstring_t> names;
    for (const cmd_alias_t& alias : cmd_aliases) {
        if (Completes(alias.name, partial))
            names.push_back(alias.name);
    }
    return names;
}

void Cmd_CompletePrintAliases(std::string_view partial)
{
    for (const cmd_alias_t& alias : cmd_aliases) {
        if (Completes(alias.name, partial))
            Con_Print(COM_Format("^5%s^7: %s", alias.name.c_str(), alias.value.c_str()));
    }
}

void Cmd_InitAliasCommands()
{
    Cmd_AddCommand(
        "alias", Cmd_Alias_f,
        "create a script function (parameters are passed in as $X (being X a number), $* for all parameters, "
        "$X- for all parameters starting from $X). Without arguments show the list of all alias");
    Cmd_AddCommand("unalias", Cmd_Unalias_f, "remove an alias");
}
