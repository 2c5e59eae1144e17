// String numbers of the current machine: constants of the program, temp strings, texts that the engine lends to the
// program, and zone strings, which the program allocates and frees.
#pragma once

#include "core/text/string.h"
#include "vm/values.h"

struct prvm_prog_t;

// Warns and gives the empty text for an invalid number. Texts never move, but the program may free a zone string:
// copy what must outlast a call into it.
zstring_t PRVM_GetString(prvm_string_t string);

// A copy that lasts until the end of the current run; outside a run, of the enclosing prvm_temp_scope_t.
prvm_string_t PRVM_SetTempString(std::string_view text);
// A temp string whose run is over. The engine leaves some in globals (the texture that the last trace hit), where a
// saved game meets them.
bool PRVM_IsReleasedTempString(prvm_string_t string);

// Lends the text itself, whose address must stay valid until the machine is reset. The program sees later changes
// to it. Null gives the null string.
prvm_string_t PRVM_SetEngineString(const char* text);
// Points a lent string at another text, and returns the old one.
const char* PRVM_ChangeEngineString(prvm_string_t string, const char* text);

// A copy that the program owns. It lasts until PRVM_FreeString, or until the machine is reset.
prvm_string_t PRVM_NewZoneString(std::string_view text);
void PRVM_FreeString(prvm_string_t string);

// Releases the temp strings that the current machine has made meanwhile. PRVM_Call has one of its own.
class [[nodiscard]] prvm_temp_scope_t {
public:
    prvm_temp_scope_t();
    ~prvm_temp_scope_t();
    prvm_temp_scope_t(const prvm_temp_scope_t&) = delete;
    prvm_temp_scope_t& operator=(const prvm_temp_scope_t&) = delete;

private:
    prvm_prog_t& machine;
    size_t used;
};
