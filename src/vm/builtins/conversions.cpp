// Between numbers, vectors, entities, characters and strings.
#include "core/cvar.h"
#include "core/math/numbers.h"
#include "core/text/utf8.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

namespace {

// Builtins that turn one kind of program value into another: each checks its argument count, reads
// its arguments and sets the return value, keeping no state between calls.
constexpr int MAX_EDICT_NUMBER = 32767;

} // namespace

void VM_ftos()
{
    VM_ExpectArgs(1);
    const float value = VM_ArgFloat(0);
    const int whole = SaturateToInt(value);
    // Compared as double, which holds an int exactly: 2.5 prints as "2.500000", and 2147483648,
    // saturated to 2147483647, still differs and takes the %f path.
    const bool is_whole = static_cast<double>(whole) == value;
    VM_ReturnString(is_whole ? zstring_t(std::to_string(whole)) : COM_FormatTemp("%f", value));
}

void VM_vtos()
{
    VM_ExpectArgs(1);
    const vec3_t v = VM_ArgVector(0);
    VM_ReturnString(COM_FormatTemp("'%5.1f %5.1f %5.1f'", v.x, v.y, v.z));
}

void VM_etos()
{
    VM_ExpectArgs(1);
    VM_ReturnString(COM_FormatTemp("entity %i", VM_ArgEdict(0).number));
}

void VM_stof()
{
    VM_ExpectArgs(1, 8);
    VM_ReturnFloat(COM_ToFloat(VM_VarString(0)));
}

void VM_stov()
{
    VM_ExpectArgs(1);
    VM_ReturnVector(Math_ParseVector(VM_ArgWalkedString(0)).value);
}

void VM_itof()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(VM_Arg<int32_t>(0));
}

void VM_ftoe()
{
    VM_ExpectArgs(1);
    const int number = VM_ArgInt(0);
    // The range is tested first, so that PRVM_EDICT_NUM gets only numbers from 0 to 32767; a free
    // or out-of-range entity becomes entity 0.
    const bool exists = number >= 0 && number <= MAX_EDICT_NUMBER && !PRVM_EDICT_NUM(number).free;
    VM_ReturnEdict({exists ? number : 0});
}

void VM_etof()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(VM_ArgEdict(0).number);
}

void VM_chr()
{
    VM_ExpectArgs(1);
    VM_ReturnString(UTF8_EncodeChar(VM_ArgInt(0)));
}

void VM_chr2str()
{
    VM_ExpectArgs(0, 8);
    // Four bytes, the longest UTF-8 character, for each possible argument, and one more.
    fixed_string_t<4 * PRVM_MAX_PARMS + 1> text;
    for (int index = 0; index < VM_ArgCount(); index++)
        text += UpToZero(UTF8_EncodeChar(VM_ArgInt(index)));
    VM_ReturnString(text);
}

void VM_str2chr()
{
    VM_ExpectArgs(2);
    const zstring_t text = VM_ArgWalkedString(0);
    const int index = VM_ArgInt(1);
    // A negative index leaves nothing to read and gives 0; in "abc", index 2 leaves "c" and gives
    // 99.
    const zstring_t rest = index >= 0 ? text.tail(UTF8_ByteLengthOfChars(text, index)) : "";
    if (!utf8_enable)
        return VM_ReturnFloat(static_cast<uint8_t>(CharAt(rest, 0)));
    const auto character = UTF8_GetChar(rest);
    VM_ReturnFloat(character ? character->code : 0);
}
