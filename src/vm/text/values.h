// Single values of the current machine as text.
#pragma once

#include "vm/prog.h"

// `value` points to the one or three words of a value of that type.

// The form that reads back, with the backslash escapes of a quoted string. A string's text is read no further than its
// first `longest` characters: the caller that keeps only the start need not go through a megabyte.
std::string PRVM_SaveValueString(prvm_type_t type, const prvm_word_t* value, size_t longest = SIZE_MAX);
// The form for people.
std::string PRVM_DisplayValueString(prvm_type_t type, const prvm_word_t* value);

// Whether all the words are 0.
bool PRVM_IsZeroValue(prvm_type_t type, const prvm_word_t* value);

// Stores the value of a text in a field of `ent`, or in a global when that is null. Says why when it cannot.
bool PRVM_ED_ParseEpair(prvm_edict_t* ent, const prvm_def_t& def, std::string_view text, bool parse_backslashes);

// Whether the name ends in _x, _y or _z, as those do that the compiler gives to the parts of a vector.
bool PRVM_IsComponentName(std::string_view name);
// Whether a field definition is one of those parts: a float named for a vector field and lying within it. Saves and
// listings leave those to the vector; a float that is merely named like one (drift_x, charge_b) is a field of its own.
bool PRVM_IsVectorComponentField(const prvm_def_t& def);

// The field definitions without the placeholder at their head.
inline std::span<const prvm_def_t> PRVM_NamedFields()
{
    return prog->fielddefs.subspan(prog->fielddefs.empty() ? 0 : 1);
}

// Between a text and its form inside the quotes of a saved game.
std::string PRVM_EscapeString(std::string_view text);
std::string PRVM_UnescapeString(std::string_view text);
