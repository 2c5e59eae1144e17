// Console variables: named texts with a numeric view, a default and a description.
#pragma once

#include "core/cmd.h"
#include "core/text/string.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

inline constexpr uint32_t CVAR_SAVE = 1;                // written to config.cfg
inline constexpr uint32_t CVAR_NOTIFY = 2;              // changes are announced to the players
inline constexpr uint32_t CVAR_READONLY = 4;            // the console cannot change it; code can
inline constexpr uint32_t CVAR_USERINFO = 16;           // part of the client's user information
inline constexpr uint32_t CVAR_PRIVATE = 32;            // never shown or expanded
inline constexpr uint32_t CVAR_NZUSERINFOHACK = 64;     // changes are acted on by name
inline constexpr uint32_t CVAR_NORESETTODEFAULTS = 128; // cvar_resettodefaults_* leave it alone
inline constexpr uint32_t CVAR_PLAYERS_OWN = 256;       // where the player's text or secrets go: no server sets it
inline constexpr uint32_t CVAR_SERVERS_GAME_ONLY = 512; // a server's value is for its game: see Cvar_PlayersString
inline constexpr uint32_t CVAR_DEFAULTSET = 1u << 30;   // its default has been locked
inline constexpr uint32_t CVAR_ALLOCATED = 1u << 31;    // made at run time

// What stands for a private value wherever one would be shown.
inline constexpr const char* CVAR_MASKED_VALUE = "********";

// Ties a cvar to a global of one script machine's program.
struct cvar_binding_t {
    int instance = 0; // of the machine, when the binding was made
    int global = -1;
    int string_slot = 0;
};

// Defined beside the code that reads it, and readable from then on, registered or not:
//     cvar_t r_example{CVAR_SAVE, "r_example", "1", "what it does"};
struct cvar_t {
    cvar_t(uint32_t flags, const char* name, const char* initial_value, const char* description);
    cvar_t(const cvar_t&) = delete;
    cvar_t& operator=(const cvar_t&) = delete;

    // Whether the integer view is not 0.
    explicit operator bool() const { return integer != 0; }

    uint32_t flags;
    int integer;
    float value;
    zstring_t string; // stays valid until the change after the next
    zstring_t name;
    zstring_t default_string;
    zstring_t description;
    cvar_binding_t bindings[3]; // server, client, menu
    cvar_t* next = nullptr;     // in name order

    // The registry's own.
    cvar_t* next_in_hash = nullptr;
    char* owned_string = nullptr;
    char* retired_string = nullptr;
    char* owned_default = nullptr;
    char* owned_description = nullptr;
    // Of a saved cvar or one for a server's game only, while a value that a server set holds: config.cfg and the
    // player's own game keep to it.
    char* players_value = nullptr;
    // Whose line gave the value: text into which it is expanded is as much theirs.
    cmd_owner_t value_owner = cmd_owner_t::player;
};

// The first of all cvars, in byte order of their names.
extern cvar_t* cvar_vars;

// Takes over value and default from a cvar of that name that was made at run time.
void Cvar_RegisterVariable(cvar_t& var);
void Cvar_RegisterVariables(std::initializer_list<cvar_t*> vars);

// Sets a cvar and adds `flags`, creating it if need be. Null when the name is empty or a command's.
cvar_t* Cvar_Get(zstring_t name, std::string_view value, uint32_t flags, const char* description = nullptr);

cvar_t* Cvar_FindVar(std::string_view name);
// The next cvar after the named one (the first, for an empty name) with one of `needed_flags`, or any for 0.
cvar_t* Cvar_FindVarAfter(std::string_view name, uint32_t needed_flags);

// `fallback`, or an empty text, when there is no such cvar.
float Cvar_VariableValue(std::string_view name, float fallback = 0);
zstring_t Cvar_VariableString(std::string_view name);
zstring_t Cvar_VariableDefString(std::string_view name);
zstring_t Cvar_VariableDescription(std::string_view name);

// None of these minds CVAR_READONLY.
void Cvar_SetQuick(cvar_t& var, std::string_view value);
void Cvar_SetValueQuick(cvar_t& var, float value);
void Cvar_Set(zstring_t name, std::string_view value);
void Cvar_SetValue(zstring_t name, float value);
void Cvar_SetDefault(cvar_t& var, std::string_view value);

// The main thread reads settings without the lock, so a change made on another thread (the server's, by its program)
// waits for the main thread, which stores it and tells of it here. Under server_mutex, once a frame.
void Cvar_StoreHandedOver();
// The value as the latest change gave it, though that change may still wait for the main thread. Off the main thread,
// the text is valid until the next change, while the caller holds server_mutex.
zstring_t Cvar_LatestString(const cvar_t& var);
float Cvar_LatestValue(const cvar_t& var);

// Put right a value that its reader cannot use, so that it is also saved that way. A correction is nobody's choice: a
// value that a server set stays the server's, and config.cfg keeps the player's own.
void Cvar_Correct(cvar_t& var, std::string_view value);
void Cvar_CorrectValue(cvar_t& var, float value);
void Cvar_Bound(cvar_t& var, float low, float high);

// Sets a value that follows from other cvars' values, such as an effect switched off because they leave it unusable.
// When one of `reasons` holds a value that a server set, the change is the server's as well. A null reason is nobody's.
void Cvar_SetValueBecause(cvar_t& var, float value, std::initializer_list<const cvar_t*> reasons);

// What may be printed of the value and the default.
const char* Cvar_ShownValue(const cvar_t& var);
// The value that the player or his configs gave, whatever a server's line has set since.
zstring_t Cvar_PlayersString(const cvar_t& var);
const char* Cvar_ShownDefault(const cvar_t& var);
// `format` takes the name, those two, and the description.
void Cvar_PrintDescribed(const char* format, const cvar_t& var);

// A command line with what it would give to a private cvar masked, for logs and the input history.
std::string Cvar_MaskPrivateValues(std::string_view line);

// Whether the command being executed may not change the cvar: it is read-only, or it is the player's own and the line
// is the server's. Says so, after `prefix`.
bool Cvar_RefusesCommand(const cvar_t& var, const char* prefix = "");

// Makes a cvar for the command being executed, as Cvar_Get would: a server's line makes it unsaved, and only as long as
// its lines have not made too many this run (which it says, after `prefix`). Null when none was made.
cvar_t* Cvar_GetForCommand(zstring_t name, std::string_view value, uint32_t flags, const char* description,
                           const char* prefix = "");

// Handles the command being executed if its first word names a cvar.
bool Cvar_Command();
void Cvar_InitCommands();
void Cvar_UnlockDefaults();

// The lines of config.cfg that restore the saved cvars.
std::string Cvar_WriteVariables();

// The names that begin with `partial`, ignoring case; none for an empty text.
std::vector<zstring_t> Cvar_CompleteListVariables(std::string_view partial);
void Cvar_CompletePrintVariables(std::string_view partial);
