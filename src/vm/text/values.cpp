/*
 * Turns single values of the machine into text and back. Saving and displaying share the same
 * switch on type, and the display form hands the types it has no form of its own for to the saved
 * one. Parsing goes the other way: it picks the word by the definition's offset, in the entity or
 * in the globals, and a helper for the type fills it. Names of functions and fields are looked up
 * in the current program, so `prog` must be set before most of these are called.
 */
#include "vm/text/values.h"

#include "core/console.h"
#include "vm/storage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view BLANKS = " \t\r\n";

std::string FunctionName(int number)
{
    return IsValidIndex(number, prog->functions) ? prog->functions[number].name : COM_Format("bad function %i", number);
}

// A failed find gives npos, for which substr would throw; clamped to the size, it gives an empty
// text, which ends ParseVector's loop.
std::string_view From(std::string_view text, size_t position)
{
    return text.substr(std::min(position, text.size()));
}

// Components without a number keep their value.
void ParseVector(prvm_word_t* components, std::string_view text)
{
    for (int i = 0; i < 3; i++) {
        text = From(text, text.find_first_not_of(BLANKS));
        if (text.empty())
            return;
        // With 7 8 9 stored, the text "1 2" leaves 1 2 9: the third round finds nothing but the
        // end and returns.
        components[i].real = COM_ToFloat(text);
        text = From(text, text.find_first_of(BLANKS));
    }
}

// The entity need not have been read yet.
int ParseEntity(std::string_view text)
{
    const int number = COM_ToInt(text);
    if (!PRVM_MEM_EnsureEdict(number) && number > 0)
        Con_Printf("PRVM_ED_ParseEpair: ev_entity reference too large (edict %u >= MAX_EDICTS %u) on %s\n",
                   static_cast<unsigned>(number), static_cast<unsigned>(prog->settings.edict_limit), prog->name());
    // What is stored is the number of the entity that the lookup gives, not the number read from
    // the text.
    return PRVM_EDICT_NUM(number).number;
}

// Takes the form that PRVM_SaveValueString writes, a dot and the field's name, and stores the
// field's offset. On failure the word keeps its old value.
bool ParseField(prvm_word_t& word, const std::string& text)
{
    if (!text.starts_with('.')) {
        Con_DevPrintf("PRVM_ED_ParseEpair: Bogus field name %s in %s\n", text.c_str(), prog->name());
        return false;
    }
    const prvm_def_t* field = PRVM_ED_FindField(From(text, 1));
    if (!field) {
        Con_DevPrintf("PRVM_ED_ParseEpair: Can't find field %s in %s\n", text.c_str(), prog->name());
        return false;
    }
    word.integer = field->ofs;
    return true;
}

bool ParseFunction(prvm_word_t& word, const std::string& text)
{
    if (!PRVM_ED_FindFunction(text)) {
        Con_Printf("PRVM_ED_ParseEpair: Can't find function %s in %s\n", text.c_str(), prog->name());
        return false;
    }
    word.integer = PRVM_ED_FindFunctionNumber(text).number;
    return true;
}

// What a released temp string said is gone, and it would read back as nothing anyway.
std::string SavedString(prvm_string_t string, size_t longest)
{
    if (PRVM_IsReleasedTempString(string))
        return {};
    const char* text = PRVM_StringText(string);
    // The cut comes before the escaping, so it cannot split an escape, and the result may be up to
    // twice `longest`.
    return PRVM_EscapeString({text, strnlen(text, longest)});
}

} // namespace

std::string PRVM_EscapeString(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '"' || c == '\\')
            escaped += '\\';
        escaped += c == '\n' ? 'n' : c == '\r' ? 'r' : c;
    }
    return escaped;
}

std::string PRVM_UnescapeString(std::string_view text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash at the very end has nothing to escape and stays. Before any character but n
        // and r it is just dropped: \" gives a quote, \q gives q.
        const bool escaped = text[i] == '\\' && i + 1 < text.size();
        const char c = escaped ? text[++i] : text[i];
        plain += escaped && c == 'n' ? '\n' : escaped && c == 'r' ? '\r' : c;
    }
    return plain;
}

std::string PRVM_SaveValueString(prvm_type_t type, const prvm_word_t* value, size_t longest)
{
    switch (type) {
    case ev_void: return "void";
    case ev_string: return SavedString({value->integer}, longest);
    // Nine significant digits are enough for any finite 32-bit float to read back as the same
    // value.
    case ev_float: return COM_Format("%.9g", value->real);
    case ev_vector: return COM_Format("%.9g %.9g %.9g", value[0].real, value[1].real, value[2].real);
    case ev_entity: return std::to_string(PRVM_EDICT_NUM(value->integer).number);
    case ev_function: return FunctionName(value->integer);
    case ev_field: {
        const prvm_def_t* field = PRVM_ED_FieldAtOfs(value->integer);
        return field ? COM_Format(".%s", field->name) : COM_Format("bad field %i", value->integer);
    }
    default: return COM_Format("bad type %i", type);
    }
}

std::string PRVM_DisplayValueString(prvm_type_t type, const prvm_word_t* value)
{
    switch (type) {
    case ev_string: return std::string(PRVM_GetString({value->integer}).substr(0, MAX_INPUTLINE - 1));
    case ev_float: return COM_Format("%10.4f", value->real);
    case ev_vector: return COM_Format("'%10.4f %10.4f %10.4f'", value[0].real, value[1].real, value[2].real);
    case ev_function: return FunctionName(value->integer) + "()";
    case ev_pointer: return "pointer";
    case ev_entity: {
        const bool valid = value->integer >= 0 && value->integer < prog->allocated_edicts;
        return COM_Format(valid ? "entity %i" : "entity %i (invalid!)", value->integer);
    }
    default: return PRVM_SaveValueString(type, value);
    }
}

bool PRVM_IsZeroValue(prvm_type_t type, const prvm_word_t* value)
{
    // Compares bits, not numbers, so a float of -0 is not zero here. The second and third words
    // are read only for a vector, as other types have just one.
    return value[0].integer == 0 && (type != ev_vector || (value[1].integer == 0 && value[2].integer == 0));
}

bool PRVM_IsComponentName(std::string_view name)
{
    return name.ends_with("_x") || name.ends_with("_y") || name.ends_with("_z");
}

bool PRVM_IsVectorComponentField(const prvm_def_t& def)
{
    const std::string_view name = def.name;
    if (def.type != ev_float || !PRVM_IsComponentName(name))
        return false;
    const prvm_def_t* vector = PRVM_ED_FindField(name.substr(0, name.size() - 2));
    // The last letter gives the place: for a vector at offset 10, the _y part must lie at 10 + 1 =
    // 11. A float elsewhere is a field of its own, whatever its name.
    return vector && vector->type == ev_vector && def.ofs == vector->ofs + (name.back() - 'x');
}

bool PRVM_ED_ParseEpair(prvm_edict_t* ent, const prvm_def_t& def, std::string_view text, bool parse_backslashes)
{
    prvm_word_t* value = (ent ? ent->words : prog->globals.words) + def.ofs;
    switch (def.type) {
    case ev_string:
        // Without parse_backslashes the text is stored as it stands, backslashes included.
        value->integer =
            (parse_backslashes ? PRVM_NewZoneString(PRVM_UnescapeString(text)) : PRVM_NewZoneString(text)).number;
        return true;
    case ev_float: value->real = COM_ToFloat(text); return true;
    case ev_vector: ParseVector(value, text); return true;
    case ev_entity: value->integer = ParseEntity(text); return true;
    case ev_field: return ParseField(*value, std::string(text));
    case ev_function: return ParseFunction(*value, std::string(text));
    default:
        // The type and the saved flag are held apart in the definition; the message joins them
        // into one number again.
        Con_Printf("PRVM_ED_ParseEpair: Unknown key->type %i for key \"%s\" on %s\n",
                   def.type | (def.saved ? DEF_SAVEGLOBAL : 0), def.name, prog->name());
        return false;
    }
}
