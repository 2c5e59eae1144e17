// Entities and globals of the current machine as blocks of "key" "value" pairs, as in maps and saved games.
// Malformed text is an error of the machine.
#pragma once

#include "vm/prog.h"

#include <optional>

class fs_file_t;

// In a map a backslash cannot protect a quote, and two keys are named as map editors name them; in a saved game every
// key and string reads back as it was written. A program's text may be either: what writetofile wrote, whose quotes
// are protected as in a saved game, or one made like a map's, whose keys are taken as a map's.
enum class entity_text_t { map, saved_game, program };

// With both braces. False when the write failed.
bool PRVM_ED_Write(fs_file_t& file, const prvm_edict_t& ent);
// What PRVM_ED_Write writes.
std::string PRVM_ED_Text(const prvm_edict_t& ent);
bool PRVM_ED_WriteGlobals(fs_file_t& file);

// Takes a token off a saved game's text. A quoted one may be of any length, and comes with its escapes undone.
std::optional<std::string> PRVM_ParseSavedString(std::string_view& text);

// These take the pairs and the closing brace off `text`; the caller has taken the opening one.
// A block without any pair leaves the entity marked free, unless it is the world or a reserved one.
void PRVM_ED_ParseEdict(std::string_view& text, prvm_edict_t& ent, entity_text_t kind);
void PRVM_ED_ParseGlobals(std::string_view& text);

// Reads every entity of a map's text, or of another kind, and runs its spawn function. The text must not be one of the
// program's strings.
void PRVM_ED_LoadFromFile(std::string_view text, entity_text_t kind = entity_text_t::map);
