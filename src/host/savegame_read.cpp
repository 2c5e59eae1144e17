// Loading a saved game. The file is taken apart and checked before the running level is touched.
#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "core/scope.h"
#include "core/text/tokenizer.h"
#include "host/commands/commands.h"
#include "host/local_client.h"
#include "host/savegame.h"
#include "server/physics/physics.h"
#include "server/precache.h"
#include "server/server.h"
#include "vm/builtins/string_buffers.h"
#include "vm/text/entities.h"

#include <algorithm>
#include <cmath>

namespace {

// The views point into the file's text.
struct saved_game_t {
    spawn_parms_t spawnparms{};
    int skill = 0;
    std::string levelname;
    float time = 0;
    std::vector<std::string> lightstyles;
    // Each from behind its opening brace.
    std::string_view globals;
    std::vector<std::string_view> entities;
    std::optional<std::string_view> extension;
};

void Trace(const char* step)
{
    if (developer_entityparsing)
        Con_Printf("Host_Loadgame_f: %s\n", step);
}

std::optional<token_t> NextToken(std::string_view& text, newlines_t newlines = newlines_t::skip)
{
    return COM_ParseToken_Simple(text, newlines, escapes_t::parse);
}

// Empty at the end.
zstring_t NextWord(std::string_view& text)
{
    return NextToken(text).value_or(token_t{});
}

// A text that the writer quoted has the escapes of a saved string, which the tokenizer's own would read a carriage
// return of as an r; one that it did not stands as it is.
bool IsQuotedNext(std::string_view text)
{
    return CharAt(text, text.find_first_not_of(" \t\r\n")) == '"';
}

std::string NextText(std::string_view& text)
{
    if (IsQuotedNext(text))
        return PRVM_ParseSavedString(text).value_or("");
    return std::string(NextWord(text));
}

bool IsBrace(const token_t& token, std::string_view brace)
{
    return !token.quoted && token == brace;
}

// Leaves the text behind the brace that opens the globals.
bool ReadHeader(std::string_view& text, saved_game_t& game)
{
    Trace("loading description");
    NextWord(text);
    for (float& parm : game.spawnparms)
        parm = COM_ToFloat(NextWord(text));
    game.skill = SaturateToInt(COM_ToDouble(NextWord(text)) + 0.5);
    Trace("loading mapname");
    game.levelname = NextText(text);
    Trace("loading time");
    game.time = COM_ToFloat(NextWord(text));

    Trace("loading light styles");
    for (;;) {
        if (IsQuotedNext(text)) {
            std::string style = NextText(text);
            if (game.lightstyles.size() < MAX_LIGHTSTYLES)
                game.lightstyles.push_back(std::move(style));
            continue;
        }
        const auto token = NextToken(text);
        if (!token)
            return false;
        if (IsBrace(*token, "{")) {
            Trace("skipping until globals");
            return std::isfinite(game.time);
        }
        if (game.lightstyles.size() < MAX_LIGHTSTYLES)
            game.lightstyles.emplace_back(*token);
    }
}

// Pairs up to a closing brace.
std::optional<std::string_view> TakeBlock(std::string_view& text)
{
    const std::string_view start = text;
    for (bool at_key = true; const auto token = NextToken(text); at_key = !at_key) {
        if (IsBrace(*token, "{") || (IsBrace(*token, "}") && !at_key))
            break;
        if (IsBrace(*token, "}"))
            return start.substr(0, start.size() - text.size());
    }
    return {};
}

// Returns what is wrong with it, or null.
const char* ReadBody(std::string_view text, saved_game_t& game)
{
    const auto globals = TakeBlock(text);
    if (!globals)
        return "the globals are incomplete";
    game.globals = *globals;

    for (;;) {
        text.remove_prefix(std::min(text.size(), text.find_first_not_of("\r\n")));
        if (text.starts_with("/*\n") || text.starts_with("/*\r")) {
            Trace("skipping until extended data");
            const size_t end = text.rfind("\n*/");
            if (end == std::string_view::npos)
                return "the extended data is incomplete";
            game.extension = text.substr(2, end - 1);
            break;
        }
        const auto token = NextToken(text);
        if (!token)
            break;
        if (!IsBrace(*token, "{"))
            return "First token isn't a brace";
        const auto entity = TakeBlock(text);
        if (!entity)
            return "an entity is incomplete";
        game.entities.push_back(*entity);
        // One more than any level holds is refused as the entities are restored; the rest of a file of millions of
        // blocks need not be kept.
        if (std::ssize(game.entities) > MAX_EDICTS)
            break;
    }
    return game.entities.empty() ? "it has no entities" : nullptr;
}

std::optional<saved_game_t> ReadSavedGame(std::string_view text)
{
    Trace("loading version");
    if (const int version = COM_ToInt(NextWord(text)); version != SAVEGAME_VERSION) {
        Con_Printf("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return {};
    }
    saved_game_t game;
    if (const char* damage = ReadHeader(text, game) ? ReadBody(text, game) : "the header is incomplete") {
        Con_Printf("Savegame is damaged: %s\n", damage);
        return {};
    }
    return game;
}

void RestoreEntities(const saved_game_t& game)
{
    const int count = static_cast<int>(game.entities.size());
    if (!PRVM_MEM_EnsureEdict(count - 1))
        Host_Error("Host_PerformLoadGame: too many edicts in save file (reached MAX_EDICTS %i)",
                   prog->settings.edict_limit);
    // A game that was saved with fewer slots may have fewer entities than there are players now.
    const int in_use = std::max(count, sv_static.maxclients + 1);
    for (prvm_edict_t& ent : prog->edicts_from(count)) {
        if (ent.number < in_use)
            PRVM_ED_ClearEdict(ent);
        else
            PRVM_ED_Free(ent);
    }
    prog->num_edicts = in_use;

    for (int number = 0; number < count; number++) {
        Trace(COM_FormatTemp("loading edict %d", number).c_str());
        const sv_edict_t ent = SV_Edict(number);
        std::fill_n(ent->words, prog->entityfields, prvm_word_t{});
        ent->free = false;
        ent.priv() = {.has_moved = true};
        std::string_view text = game.entities[number];
        PRVM_ED_ParseEdict(text, *ent, entity_text_t::saved_game);
        // Its saved contents were found where it stands; checking again, as after a move, would change its immersion.
        if (ent.liquidcontents() != 0)
            ent.priv().water_check_origin = ent.origin();
        if (number <= sv_static.maxclients)
            ent->free = false;
    }
}

void RestoreListEntry(std::string_view& line, auto& list, const char* what)
{
    const int index = COM_ToInt(NextWord(line));
    const std::string text = NextText(line);
    if (IsValidIndex(index, list))
        list[index] = text;
    else
        Con_Printf("unsupported %s %i \"%s\"\n", what, index, text.c_str());
}

void RestoreBufferString(std::string_view& line)
{
    const int number = COM_ToInt(NextWord(line));
    const int index = COM_ToInt(NextWord(line));
    // Any index that a buffer held comes back: a program that appends may pass the highest one that it can set.
    prvm_stringbuffer_t* buffer = index >= 0 ? PRVM_RestoreStringBuffer(number) : nullptr;
    if (!buffer)
        return Con_Printf("cant write string %i into buffer %i\n", index, number);
    buffer->flags |= STRINGBUFFER_SAVED;
    buffer->set(index, PRVM_ParseSavedString(line).value_or(""));
}

void RestoreExtension(std::string_view text)
{
    Trace("loading extended data");
    Con_Print("Loading extended Grimhollow savegame\n");
    sv.lightstyles.fill({});
    sv.model_precache.fill({});
    sv.sound_precache.fill({});
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        const zstring_t keyword = NextWord(line);
        if (keyword == "sv.lightstyles")
            RestoreListEntry(line, sv.lightstyles, "lightstyle");
        else if (keyword == "sv.model_precache")
            RestoreListEntry(line, sv.model_precache, "model");
        else if (keyword == "sv.sound_precache")
            RestoreListEntry(line, sv.sound_precache, "sound");
        else if (keyword == "sv.bufstr")
            RestoreBufferString(line);
    }

    sv.models.fill(nullptr);
    for (int index = 1; index < MAX_MODELS; index++) {
        if (!sv.model_precache[index].empty())
            SV_LoadPrecachedModel(index);
    }
}

// Over a freshly spawned level.
void Restore(const saved_game_t& game)
{
    const sv_vm_scope_t scope;
    sv.paused = sv.loadgame = true;
    sv.time = game.time;
    sv_static.clients[0].spawnparms = game.spawnparms;
    for (size_t style = 0; style < game.lightstyles.size(); style++)
        sv.lightstyles[style] = game.lightstyles[style];

    Trace("loading globals");
    std::string_view globals = game.globals;
    PRVM_ED_ParseGlobals(globals);
    // The header's time has six decimals; the program's is the same one with all its digits.
    if (std::abs(sv_globals.time() - game.time) < 2e-6f)
        sv.time = sv_globals.time();
    RestoreEntities(game);
    // The saved players' addresses were those of the players then in the slots.
    for (sv_client_t& client : sv_static.clients) {
        if (client.active)
            SV_SetClientAddress(client);
    }
    if (game.extension)
        RestoreExtension(*game.extension);

    // Only now, since an entity's box may depend on a model that the extension has named.
    World_UnlinkAll(sv.world);
    for (const sv_edict_t ent : prog->edicts_from(1)) {
        const scoped_value_t saved_mins(ent.absolutemins(), ent.absolutemins());
        const scoped_value_t saved_maxs(ent.absolutemaxs(), ent.absolutemaxs());
        SV_LinkEdict(ent);
    }
    // Their greeting listed what the fresh level had precached.
    for (sv_client_t& client : sv_static.clients) {
        if (client.connection)
            SV_SendServerinfo(client, greeting_t::replacing_unsent);
    }
    // Bots are back in the game already, so a game of bots alone goes on at once; one with nobody in it waits for
    // the first player, who takes up the saved one.
    if (SV_CountActiveClients() > 0)
        SV_UnpauseWhenAllRejoined();
}

} // namespace

void Host_Loadgame_f()
{
    // The server's lines may name a file that the server itself sent, in place or in dlcache/: the player would leave
    // its game for a local one, played by the player's own program from the state the server wrote, whose commands
    // run as the player's. A level's own program may still load with localcmd, whose lines are the player's.
    if (Cmd_RefusedForServer())
        return;
    if (Cmd_Argc() != 2)
        return Con_Print("load <savename> : load a game\n");
    const std::string filename = FS_DefaultExtension(Cmd_Argv(1), ".sav");
    Con_Printf("Loading game from %s...\n", filename.c_str());
    if (local_client.playing_demo())
        local_client.disconnect();
    local_client.stop_demo_loop();

    const fs_blob_t file = FS_LoadFile(filename);
    if (!file)
        return Con_Print("ERROR: couldn't open.\n");
    const auto game = ReadSavedGame(file.text());
    if (!game)
        return;

    // The loaded game waits for its player, who would otherwise stay where they were; a level that is gone does not.
    if (!SV_LevelExists(game->levelname))
        return Con_Print("Couldn't load map\n");
    if (local_client.on_other_server())
        local_client.disconnect();
    Trace("spawning server");
    Cvar_SetValueQuick(skill, static_cast<float>(game->skill));
    if (!Host_StartLevel(game->levelname))
        return Con_Print("Couldn't load map\n");
    Restore(*game);
    Trace("finished");
    local_client.join_local_server();
}
