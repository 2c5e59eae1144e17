// Fields reached by their index, and entities read from text.
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/builtins/withheld_files.h"
#include "vm/text/entities.h"
#include "vm/text/values.h"

namespace {

constexpr int LOAD_NOT_FOUND = -1;
constexpr int LOAD_BAD_NAME = -4;

// The definition whose index is argument 0, or null after a warning.
const prvm_def_t* IndexedField(const char* builtin = __builtin_FUNCTION())
{
    const int index = VM_ArgInt(0);
    if (IsValidIndex(index, prog->fielddefs))
        return &prog->fielddefs[index];
    VM_Warning("%s: %s: field index out of bounds\n", builtin, prog->name());
    return nullptr;
}

// The entity in argument 1, or null after a warning.
prvm_edict_t* FieldOwner()
{
    prvm_edict_t& ent = VM_ArgEdict(1);
    if (!ent.free)
        return &ent;
    VM_Warning("VM_entityfielddata: %s: entity %i is free !\n", prog->name(), ent.number);
    return nullptr;
}

} // namespace

void VM_entityfieldcount()
{
    VM_ReturnFloat(prog->fielddefs.size());
}

void VM_entityfieldname()
{
    const prvm_def_t* def = IndexedField();
    VM_Return(def ? def->s_name : PRVM_SetTempString(""));
}

void VM_entityfieldtype()
{
    const prvm_def_t* def = IndexedField();
    VM_ReturnFloat(def ? def->type : -1);
}

void VM_entityfielddata()
{
    const prvm_def_t* def = IndexedField();
    const prvm_edict_t* ent = def ? FieldOwner() : nullptr;
    const bool has_value = ent && !PRVM_IsZeroValue(def->type, ent->words + def->ofs);
    // As much of a string as the result can hold: escaping only lengthens it.
    VM_ReturnString(has_value ? PRVM_SaveValueString(def->type, ent->words + def->ofs, MAX_INPUTLINE) : "");
}

void VM_setentityfielddata()
{
    const prvm_def_t* def = IndexedField("VM_entityfielddata");
    prvm_edict_t* ent = def ? FieldOwner() : nullptr;
    if (!ent)
        return VM_ReturnFloat(false);
    // The text is read as an entity's text is: a number may follow a megabyte of blanks.
    const zstring_t text = VM_ArgString(2);
    VM_ChargeStatements(text.size() * VM_CHARACTER_STATEMENTS);
    VM_ReturnFloat(PRVM_ED_ParseEpair(ent, *def, text, false));
}

// The argument is the text itself, not a file's name.
void VM_loadentsfromfile()
{
    VM_ExpectArgs(1);
    // A copy: a spawn function may free the string.
    const std::string text(VM_ArgString(0));
    VM_ChargeStatements(text.size() * VM_CHARACTER_STATEMENTS);
    PRVM_ED_LoadFromFile(text);
}

void VM_loadfromfile()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgString(0);
    if (FS_CheckNastyPath(name)) {
        VM_ReturnFloat(LOAD_BAD_NAME);
        return VM_Warning(
            "VM_loadfromfile: %s dangerous or non-portable filename \"%s\" not allowed. (contains : or \\ "
            "or begins with .. or /)\n",
            prog->name(), name.c_str());
    }
    // A saved game is entity text too; the server's client-side program may not read the player's.
    const fs_blob_t file = VM_IsWithheldFile(name) ? fs_blob_t() : FS_LoadFile(name);
    VM_ChargeStatements(file.text().size() * VM_CHARACTER_STATEMENTS);
    // Read as parseentitydata reads: a file that writetofile wrote gives back its entities whole.
    PRVM_ED_LoadFromFile(file.text(), entity_text_t::program);
    VM_ReturnFloat(file ? 0 : LOAD_NOT_FOUND);
}

void VM_parseentitydata()
{
    VM_ExpectArgs(2);
    prvm_edict_t& ent = VM_ArgEdict(0);
    if (ent.free)
        PRVM_Error("VM_parseentitydata: %s: Can only set already spawned entities (entity %i is free)!", prog->name(),
                   ent.number);
    const zstring_t whole = VM_ArgString(1);
    std::string_view text = whole;
    if (const auto brace = COM_ParseToken_Simple(text); !brace || brace->quoted || !brace->starts_with('{'))
        PRVM_Error("VM_parseentitydata: %s: Couldn't parse entity data:\n%s", prog->name(), std::string(text).c_str());
    PRVM_ED_ParseEdict(text, ent, entity_text_t::program);
    VM_ChargeStatements((whole.size() - text.size()) * VM_CHARACTER_STATEMENTS);
}
