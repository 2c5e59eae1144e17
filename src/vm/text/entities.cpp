#include "vm/text/entities.h"

#include "core/console.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/tokenizer.h"
#include "vm/autocvars.h"
#include "vm/debug/inspect.h"
#include "vm/debug/trace.h"
#include "vm/storage.h"
#include "vm/text/values.h"

namespace {

constexpr size_t MAX_YAW_LENGTH = 31;

// Names come from the program file, and are escaped as strings are; a string's save form has its escapes already.
void AppendPair(std::string& block, const prvm_def_t& def, const prvm_word_t* words, const std::string& caller_info)
{
    const scoped_value_t info(prvm_caller_info, caller_info.c_str());
    const std::string value = PRVM_SaveValueString(def.type, words + def.ofs);
    const bool is_name = def.type == ev_function || def.type == ev_field;
    block.append("\"").append(PRVM_EscapeString(def.name)).append("\" \"");
    block.append(is_name ? PRVM_EscapeString(value) : value).append("\"\n");
}

// A written name of a field, global or function without its escapes. A file written before names had them holds
// each as it is, which is taken first when it names one.
std::string SavedName(const std::string& text, const auto& names_one)
{
    if (names_one(text))
        return text;
    std::string plain = PRVM_UnescapeString(text);
    return names_one(plain) ? plain : text;
}

bool IsField(std::string_view name)
{
    return PRVM_ED_FindField(name) != nullptr;
}

std::string SavedValue(const prvm_def_t& def, const std::string& text)
{
    if (def.type == ev_function)
        return SavedName(text, [](std::string_view name) { return PRVM_ED_FindFunction(name) != nullptr; });
    if (def.type == ev_field)
        return SavedName(text, [](std::string_view name) { return name.starts_with('.') && IsField(name.substr(1)); });
    return text;
}

// Values of the other types could not be read back.
bool HasSaveForm(prvm_type_t type)
{
    return type >= ev_string && type <= ev_function;
}

// A number that a program stored in a function or a field field may name nothing; its save form would stop the load.
// Left out, it reads back as none, as the null function and the null field are saved.
bool NamesNothing(prvm_type_t type, const prvm_word_t& value)
{
    return (type == ev_function && !IsValidIndex(value.integer, prog->functions)) ||
           (type == ev_field && !PRVM_ED_FieldAtOfs(value.integer));
}

// Its escapes are still in it.
struct word_t {
    std::string text;
    bool quoted;

    bool is_brace(char brace) const { return !quoted && text.starts_with(brace); }
};

std::optional<word_t> TakeWord(std::string_view& text, entity_text_t kind)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (kind == entity_text_t::map || CharAt(text, start) != '"') {
        const auto token = COM_ParseToken_Simple(text);
        return token ? std::optional<word_t>({std::string(*token), token->quoted}) : std::nullopt;
    }

    size_t end = start + 1;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    word_t word{std::string(text.substr(start + 1, end - start - 1)), true};
    text.remove_prefix(std::min(end + 1, text.size()));
    return word;
}

struct pair_t {
    std::string key, value;
};

// Nothing at the closing brace. `reader` begins the error messages.
std::optional<pair_t> TakePair(std::string_view& text, entity_text_t kind, const char* reader)
{
    const auto next = [&] {
        auto word = TakeWord(text, kind);
        if (!word)
            PRVM_Error("%s: EOF without closing brace", reader);
        return std::move(*word);
    };

    word_t key = next();
    if (key.is_brace('}'))
        return std::nullopt;
    if (developer_entityparsing)
        Con_Printf("Key: \"%s\"", key.text.c_str());
    word_t value = next();
    if (developer_entityparsing)
        Con_Printf(" \"%s\"\n", value.text.c_str());
    if (value.is_brace('}'))
        PRVM_Error("%s: closing brace without data", reader);
    return pair_t{std::move(key.text), std::move(value.text)};
}

// Map editors have their own names for two fields, and leave spaces after keys.
void NormalizeKey(pair_t& pair)
{
    if (pair.key == "angle")
        pair = {"angles", COM_Format("0 %s 0", pair.value.substr(0, MAX_YAW_LENGTH).c_str())};
    else if (pair.key == "light")
        pair.key = "light_lev";
    pair.key.erase(pair.key.find_last_not_of(' ') + 1);
}

enum class spawn_result_t { inhibited, rejected, died, spawned };

// Does nothing when the program lacks the function.
void RunAsSelf(const prvm_edict_t& ent, prvm_func_t function, const char* missing)
{
    if (function) {
        prog->globals[prog->global.self] = ent;
        PRVM_Call(function, missing);
    }
}

// A builtin is none: the engine cannot run one, and a map may name a class like one by chance.
prvm_func_t FindProgramFunction(std::string_view name)
{
    const prvm_func_t function = PRVM_ED_FindFunctionNumber(name);
    return function && !prog->functions[function.number].is_builtin() ? function : prvm_func_t{};
}

prvm_func_t FindSpawnFunction(std::string_view classname)
{
    const prvm_func_t prefixed = FindProgramFunction(std::string("spawnfunc_").append(classname));
    return prefixed || prog->global.require_spawnfunc_prefix ? prefixed : FindProgramFunction(classname);
}

// What a map's entities lack, printed for the first few of them and then counted.
struct spawn_faults_t {
    repeated_fault_t unknown_keys{"keys are not fields"}, no_classname{"entities have no classname"},
        no_spawn_function{"entities have no spawn function"};
};

void ParseEdict(std::string_view& text, prvm_edict_t& ent, entity_text_t kind, repeated_fault_t& unknown_keys)
{
    bool is_empty = true;
    while (auto pair = TakePair(text, kind, "PRVM_ED_ParseEdict")) {
        is_empty = false;
        const bool map_keys = kind != entity_text_t::saved_game;
        if (map_keys)
            NormalizeKey(*pair);
        // In a map, keys that begin with an underscore are notes for the map tools.
        if (pair->key.empty() || (map_keys && pair->key.starts_with('_')))
            continue;

        // What PRVM_ED_Text wrote, which a program may read back too.
        const bool written = kind != entity_text_t::map;
        if (written)
            pair->key = SavedName(pair->key, IsField);
        const bool is_path_list = map_keys && pair->key == "wad";
        const prvm_def_t* def = PRVM_ED_FindField(pair->key);
        if (def && written)
            pair->value = SavedValue(*def, pair->value);
        if (!def) {
            if (unknown_keys.print_next())
                Con_DevPrintf("%s: '%s' is not a field\n", prog->name(), pair->key.c_str());
        } else if (!PRVM_ED_ParseEpair(&ent, *def, pair->value, !is_path_list)) {
            PRVM_Error("PRVM_ED_ParseEdict: parse error");
        }
    }
    // Like PRVM_ED_Free, leaves the world and the reserved entities in use.
    if (is_empty && ent.number > prog->settings.reserved_edicts)
        PRVM_ED_MarkFree(ent);
}

// False when the entity has nothing to be spawned by.
bool RunSpawnFunction(const prvm_edict_t& ent, spawn_faults_t& faults)
{
    const prvm_string_t classname = ent[prog->field.classname];
    if (!classname) {
        if (faults.no_classname.print_next()) {
            Con_Print("No classname for:\n");
            PRVM_ED_Print(ent);
        }
        return false;
    }
    if (const prvm_func_t function = FindSpawnFunction(PRVM_GetString(classname))) {
        RunAsSelf(ent, function, "");
        return true;
    }
    if (const prvm_func_t fallback = prog->func.SV_OnEntityNoSpawnFunction) {
        RunAsSelf(ent, fallback, "ZC function SV_OnEntityNoSpawnFunction is missing");
        return true;
    }
    if (developer && faults.no_spawn_function.print_next()) {
        Con_Print("No spawn function for:\n");
        PRVM_ED_Print(ent);
    }
    return false;
}

spawn_result_t Spawn(prvm_edict_t& ent, spawn_faults_t& faults)
{
    if (!prog->settings.load_edict_hook(ent)) {
        PRVM_ED_Free(ent);
        return spawn_result_t::inhibited;
    }
    if (prog->global.self)
        RunAsSelf(ent, prog->func.SV_OnEntityPreSpawnFunction, "ZC function SV_OnEntityPreSpawnFunction is missing");
    if (ent.free)
        return spawn_result_t::inhibited;
    if (!prog->global.self)
        return spawn_result_t::spawned;

    if (prog->field.classname && !RunSpawnFunction(ent, faults)) {
        PRVM_ED_Free(ent);
        return spawn_result_t::rejected;
    }
    if (!ent.free)
        RunAsSelf(ent, prog->func.SV_OnEntityPostSpawnFunction, "ZC function SV_OnEntityPostSpawnFunction is missing");
    return ent.free ? spawn_result_t::died : spawn_result_t::spawned;
}

prvm_edict_t& NextMapEdict()
{
    if (std::exchange(prog->load_into_world, false))
        return prog->world();
    prvm_edict_t& ent = PRVM_ED_Alloc();
    std::fill_n(ent.words, prog->entityfields, prvm_word_t{});
    return ent;
}

} // namespace

bool PRVM_ED_Write(fs_file_t& file, const prvm_edict_t& ent)
{
    return FS_Print(file, PRVM_ED_Text(ent));
}

std::string PRVM_ED_Text(const prvm_edict_t& ent)
{
    std::string block = "{\n";
    for (const prvm_def_t& def : ent.free ? std::span<const prvm_def_t>() : PRVM_NamedFields()) {
        if (developer_entityparsing)
            Con_Printf("PRVM_ED_Write: at entity %d field %s\n", ent.number, def.name);
        if (!PRVM_IsZeroValue(def.type, ent.words + def.ofs) && HasSaveForm(def.type) &&
            !NamesNothing(def.type, ent.words[def.ofs]) && !PRVM_IsVectorComponentField(def))
            AppendPair(block, def, ent.words, COM_Format("PRVM_ED_Write, ent=%d, name=%s", ent.number, def.name));
    }
    return block + "}\n";
}

bool PRVM_ED_WriteGlobals(fs_file_t& file)
{
    std::string block = "{\n";
    for (const prvm_def_t& def : prog->globaldefs) {
        if (!def.saved || (def.type != ev_string && def.type != ev_float && def.type != ev_entity))
            continue;
        if (developer_entityparsing)
            Con_Printf("PRVM_ED_WriteGlobals: at global %s\n", def.name);
        AppendPair(block, def, prog->globals.words, COM_Format("PRVM_ED_WriteGlobals, name=%s", def.name));
    }
    return FS_Print(file, block + "}\n");
}

std::optional<std::string> PRVM_ParseSavedString(std::string_view& text)
{
    const auto word = TakeWord(text, entity_text_t::saved_game);
    return word ? std::optional(PRVM_UnescapeString(word->text)) : std::nullopt;
}

void PRVM_ED_ParseGlobals(std::string_view& text)
{
    while (auto pair = TakePair(text, entity_text_t::saved_game, "PRVM_ED_ParseGlobals")) {
        pair->key = SavedName(pair->key, [](std::string_view name) { return PRVM_ED_FindGlobal(name) != nullptr; });
        const prvm_def_t* def = PRVM_ED_FindGlobal(pair->key);
        if (!def)
            Con_DevPrintf("'%s' is not a global on %s\n", pair->key.c_str(), prog->name());
        else if (!PRVM_ED_ParseEpair(nullptr, *def, pair->value, true))
            PRVM_Error("PRVM_ED_ParseGlobals: parse error");
    }
    PRVM_RebindAutocvars();
}

void PRVM_ED_ParseEdict(std::string_view& text, prvm_edict_t& ent, entity_text_t kind)
{
    repeated_fault_t unknown_keys("keys are not fields");
    ParseEdict(text, ent, kind, unknown_keys);
}

void PRVM_ED_LoadFromFile(std::string_view text, entity_text_t kind)
{
    const scoped_value_t reuse(prvm_reuse_anytime, true);
    int parsed = 0, inhibited = 0, spawned = 0, died = 0;
    spawn_faults_t faults;
    while (const auto word = TakeWord(text, kind)) {
        if (!word->is_brace('{'))
            PRVM_Error("PRVM_ED_LoadFromFile: %s: found %s when expecting {", prog->name(), word->text.c_str());
        prvm_edict_t& ent = NextMapEdict();
        ParseEdict(text, ent, kind, faults.unknown_keys);

        const spawn_result_t result = Spawn(ent, faults);
        parsed++;
        inhibited += result == spawn_result_t::inhibited;
        spawned += result == spawn_result_t::spawned || result == spawn_result_t::died;
        died += result == spawn_result_t::died;
    }
    Con_DevPrintf("%s: %i new entities parsed, %i new inhibited, %i (%i new) spawned (whereas %i removed self, %i "
                  "stayed)\n",
                  prog->name(), parsed, inhibited, prog->num_edicts, spawned, died, spawned - died);
}
